// Animations and animation states: keyed values interpolated linearly (or held, "stepped"),
// tracks applied in order, mixes as a cross-fade from the previous entry, and keyed events sent to
// the state's listener when the track time passes them going forwards.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton.h"

namespace skeleton {
namespace {

// Index of the last key at or before `time` (-1 before the first).
int32_t key_at(const std::vector<float>& times, float time)
{
    // upper_bound finds the first key later than `time`, so the one before it is the key in force.
    // `times` must be sorted. Of several keys at one time the last wins: {0, 1, 1, 2} at time 1
    // gives 2.
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return int32_t(it - times.begin()) - 1;
}

// The interpolated values of a curve timeline at `time` (width floats into out).
void sample(const CurveTimeline& t, float time, float* out)
{
    const int32_t w = t.Width();
    int32_t k = key_at(t.times, time);
    if (k < 0) k = 0;
    const float* a = &t.values[size_t(k * w)];
    // The last key has no successor to blend with and a stepped key holds until the next, so both
    // return their own values unchanged.
    if (size_t(k + 1) >= t.times.size() || t.stepped[size_t(k)] != 0) {
        std::copy(a, a + w, out);
        return;
    }
    const float* b = &t.values[size_t((k + 1) * w)];
    const float span = t.times[size_t(k + 1)] - t.times[size_t(k)];
    // Two keys at one time would divide by zero, so f is then 0. Keys 10 at time 1 and 20 at time
    // 3 give f = 0.25 and the value 12.5 at time 1.5.
    const float f = span > 0 ? (time - t.times[size_t(k)]) / span : 0.0f;
    for (int32_t i = 0; i < w; ++i) out[i] = a[i] + (b[i] - a[i]) * f;
}

float mix(float from, float to, float alpha) { return from + (to - from) * alpha; }

}  // namespace

// Blends the skeleton's present pose toward the pose keyed at `time`: alpha 1 replaces what the
// timelines touch, less moves it part of the way. Since the result depends on the pose already
// there, the order of calls matters.
void ApplyAnimation(const Animation& animation, Skeleton* skeleton, float time, bool loop, float alpha)
{
    // fmod by a zero duration would give NaN, hence the check. A duration of 2 turns time 4.5 into
    // 0.5; without looping a time past the end stays on the last keys.
    if (loop && animation.duration > 0) time = std::fmod(time, animation.duration);
    if (time < 0) time = 0;
    for (const CurveTimeline& t : animation.curves) {
        // sample writes Width() floats here, so no timeline may be wider than 4.
        float v[4];
        sample(t, time, v);
        // `target` is a slot index for Rgba and a bone index for the other kinds, so this branch
        // must leave before the bone lookup.
        if (t.kind == CurveTimeline::Rgba) {
            Slot& s = skeleton->slots[size_t(t.target)];
            s.colour = {mix(s.colour.r, v[0], alpha), mix(s.colour.g, v[1], alpha), mix(s.colour.b, v[2], alpha),
                        mix(s.colour.a, v[3], alpha)};
            continue;
        }
        Bone& b = skeleton->bones[size_t(t.target)];
        switch (t.kind) {
        case CurveTimeline::Rotate: {
            // The shorter way round toward the keyed angle.
            float d = std::remainder(b.data->rotation + v[0] - b.rotation, 360.0f);
            // From 350 toward 10 the difference -340 becomes +20, so alpha 0.5 gives 360 rather
            // than swinging back to 180. The angle is not wrapped and may leave 0..360.
            b.rotation += d * alpha;
            break;
        }
        case CurveTimeline::Translate:
            // Translate keys, like rotate keys, are offsets added to the setup pose in b.data;
            // scale keys multiply it.
            b.x = mix(b.x, b.data->x + v[0], alpha);
            b.y = mix(b.y, b.data->y + v[1], alpha);
            break;
        case CurveTimeline::Scale:
            b.scaleX = mix(b.scaleX, b.data->scaleX * v[0], alpha);
            b.scaleY = mix(b.scaleY, b.data->scaleY * v[1], alpha);
            break;
        default:
            break;
        }
    }
    // Attachments cannot be blended, so they switch over halfway: below 0.5 the slots keep what
    // was applied before.
    if (alpha < 0.5f) return;
    for (const AttachmentTimeline& t : animation.attachments) {
        const int32_t k = key_at(t.times, time);
        // Before the first key the timeline has no say and the slot keeps its attachment.
        if (k < 0) continue;
        Slot& s = skeleton->slots[size_t(t.slot)];
        const std::string& name = t.names[size_t(k)];
        s.attachment = name.empty() ? nullptr : skeleton->GetAttachment(t.slot, name);
    }
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration)
{
    if (from == nullptr || to == nullptr) return;
    // The pair is ordered, so a mix from A to B says nothing about B to A.
    mixes_[{from, to}] = duration;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    auto it = mixes_.find({from, to});
    return it != mixes_.end() ? it->second : defaultMix;
}

// The returned entry belongs to the state. It dies when its track is cleared or replaced without a
// mix, or when the mix that fades it out ends.
TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    if (track < 0 || animation == nullptr) return nullptr;
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (TrackEntry* previous = tracks[size_t(track)].get()) {
        // With a mix duration of 0 the previous entry is not kept, and the assignment below
        // destroys it.
        entry->mixDuration = data->GetMix(previous->animation, animation);
        if (entry->mixDuration > 0) {
            previous->mixingFrom.reset();  // one level of mixing is kept
            entry->mixingFrom = std::move(tracks[size_t(track)]);
        }
    }
    tracks[size_t(track)] = std::move(entry);
    return tracks[size_t(track)].get();
}

void AnimationState::ClearTrack(int32_t track)
{
    if (track >= 0 && size_t(track) < tracks.size()) tracks[size_t(track)].reset();
}

TrackEntry* AnimationState::GetCurrent(int32_t track) const
{
    return track >= 0 && size_t(track) < tracks.size() ? tracks[size_t(track)].get() : nullptr;
}

// Moves the track times on, ends finished mixes and sends events. Bones and slots change only in
// Apply.
void AnimationState::Update(float delta)
{
    // Indexed rather than by iterator, because the listener may call SetAnimation and so make
    // `tracks` grow.
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackEntry* e = tracks[i].get();
        if (e == nullptr) continue;
        const float from = e->trackTime, to = from + delta;
        e->trackTime = to;
        if (e->mixingFrom != nullptr) {
            // The outgoing animation keeps playing while it fades, but only the current entry's
            // events are sent.
            e->mixingFrom->trackTime += delta;
            e->mixTime += delta;
            if (e->mixTime >= e->mixDuration) e->mixingFrom.reset();
        }
        const Animation* a = e->animation;
        if (delta <= 0 || a->events.empty() || listener == nullptr) continue;
        // Every occurrence of every keyed event in (from, to]; a looping animation repeats them
        // each duration. The listener may change the state, so keys are copied first.
        const std::vector<Event> keys = a->events;
        const float d = a->duration;
        const int32_t track = e->trackIndex;
        if (!e->loop || d <= 0) {
            for (const Event& k : keys) {
                // Open at `from` and closed at `to`: a key exactly on `to` fires now and not again
                // when that time is the next `from`.
                if (k.time > from && k.time <= to) {
                    listener(this, kStateEvent, e, &k);
                    if (GetCurrent(track) != e) return;  // the event code replaced the entry
                }
            }
            continue;
        }
        const float firstLoop = std::floor(from / d);
        const float lastLoop = std::floor(to / d);
        // With d = 2, from = 1.5 and to = 4.5, loops 0 to 2 are tried and a key at 0.5 fires for
        // 2.5 and 4.5. At most 64 loops are visited, which bounds the work of a huge delta.
        for (float loop = firstLoop; loop <= lastLoop && loop - firstLoop < 64.0f; loop += 1.0f) {
            for (const Event& k : keys) {
                const float t = loop * d + k.time;
                if (t > from && t <= to) {
                    listener(this, kStateEvent, e, &k);
                    if (GetCurrent(track) != e) return;  // the event code replaced the entry
                }
            }
        }
    }
}

// Later tracks are applied over earlier ones. In a mix the outgoing animation is applied in full
// first and the incoming one blended over it: 0.1 s into a 0.4 s mix gives alpha 0.25, which still
// shows the outgoing attachments.
void AnimationState::Apply(Skeleton* skeleton) const
{
    for (const auto& e : tracks) {
        if (e == nullptr) continue;
        if (e->mixingFrom != nullptr && e->mixDuration > 0) {
            ApplyAnimation(*e->mixingFrom->animation, skeleton, e->mixingFrom->trackTime, e->mixingFrom->loop, 1.0f);
            const float alpha = std::min(1.0f, e->mixTime / e->mixDuration);
            ApplyAnimation(*e->animation, skeleton, e->trackTime, e->loop, alpha);
        } else {
            ApplyAnimation(*e->animation, skeleton, e->trackTime, e->loop, 1.0f);
        }
    }
}

}  // namespace skeleton
