/*
 * Runs the sequences placed on the current room's elements. A pass over the element ids finds each
 * instance, creates its objects and sound emitters on its first turn, moves its head, evaluates
 * its tracks and queues what the head crossed; the queues are delivered after the whole list has
 * been walked. Objects and emitters are kept in the instance's instanceMap and soundMap under a
 * copy of the current sequence path, so the nesting of path scopes is part of each map key. World
 * and audio work goes through service function pointers that may be null and are tested before
 * each use.
 */
#include "sequences/sequence_room.h"

#include <vector>

#include "sequences/sequence_eval.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"

namespace {

std::vector<int32_t> g_passElements;  // the room pass's copy of the room's list (reused)

// Copies the element list of the current room (events may change the room's list meanwhile).
const std::vector<int32_t>& room_elements(std::vector<int32_t>& out)
{
    // Clearing first means that a missing service, a refused query or a null id pointer all give
    // an empty list, and the callers' loops do nothing.
    out.clear();
    const int32_t* ids = nullptr;
    int32_t count = 0;
    auto list = sequences::world_services().room_sequence_elements;
    if (list != nullptr && list(&ids, &count) && ids != nullptr) out.assign(ids, ids + count);
    return out;
}

// Resolves an element id to the instance it plays and fills the caller's view on the way. Null
// tells the caller to skip the element, for instance when it went away while the copied list was
// being walked.
CSequenceInstance* element_instance(int32_t elementId, sequences::ElementView* view)
{
    auto find = sequences::world_services().find_element;
    if (find == nullptr || !find(elementId, view)) return nullptr;
    return SequenceManager::GetInstance(view->instanceId);
}

// Null means that the pair has no sequence event, and the callers then do nothing. `single` picks
// the set: types 0, 1 and 12 exist for one instance, type 7 for the room-wide call, type 3 for
// both. So (3, 2) gives "event_step_end" either way, while (7, 75) with `single` true gives null.
const char* event_name(int32_t type, int32_t sub, bool single)
{
    if (type == 3) {
        switch (sub) {
        case 0: return "event_step";
        case 1: return "event_step_begin";
        case 2: return "event_step_end";
        default: return nullptr;
        }
    }
    if (!single && type == 7) return sub == 75 ? "event_async_system" : sub == 76 ? "event_broadcast_message" : nullptr;
    if (single) {
        switch (type) {
        case 0: return "event_create";
        case 1: return "event_destroy";
        case 12: return "event_clean_up";
        default: return nullptr;
        }
    }
    return nullptr;
}

// Walks the whole track tree below `first` (sub-tracks, clip-mask children, the sequences that
// nested sequence keys name) with each track, keyframe, key and nested sequence on the path, and
// calls fn(track, key) for every key of an audio or instance track.
template <typename Fn>
void walk_keys(CSequenceBaseTrack* first, Fn&& fn, int32_t depth = 0)
{
    // Sub-tracks and mask parts add to the depth as well as nested sequences, so levels 0 to 64
    // are walked and deeper ones are skipped without an error.
    if (depth > 64) return;  // nested sequences naming each other
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->prevSibling) {
        // The scopes last until the end of their block, so a path copied inside fn is the full
        // chain down to the key. A key reached through two different sequence keys therefore has
        // two paths and gets an entry for each.
        SequencePathScope trackScope(t);
        IKeyframeStore* store = t->GetEffectiveKeyframeStore();
        // Sequence tracks are read too, although fn is not called for their keys: those keys lead
        // to the nested tracks that need the walk.
        if (store != nullptr && (t->type == TRACK_AUDIO || t->type == TRACK_INSTANCE || t->type == TRACK_SEQUENCE)) {
            for (int32_t k = 0; k < store->GetKeyCount(); ++k) {
                Keyframe* kf = store->Get(k);
                SequencePathScope keyframeScope(kf);
                kf->channels.for_each([&](const auto& entry) {
                    SequencePathScope keyScope(entry.value);
                    if (t->type != TRACK_SEQUENCE) {
                        fn(t, entry.value);
                        return;
                    }
                    auto* data = static_cast<CSequenceTrackKey*>(entry.value);
                    CSequence* nested = SequenceManager::GetSequence(data->sequence);
                    // A sequence on the path already is not evaluated there again (nor its keys).
                    if (nested == nullptr || SequencePath_Contains(nested)) return;
                    SequencePathScope nestedScope(nested);
                    walk_keys(nested->tracksHead, fn, depth + 1);
                });
            }
        }
        // These walks run while the parent track's scope is still open, so the parent is part of
        // the path of everything below it.
        walk_keys(t->subTracksHead, fn, depth + 1);
        if (t->maskTrack != nullptr) walk_keys(t->maskTrack, fn, depth + 1);
        if (t->subjectTrack != nullptr) walk_keys(t->subjectTrack, fn, depth + 1);
    }
}

// Returns -1 when nothing can create the object. instance_exists refuses negative ids, so such an
// entry is later passed over without a special case.
int32_t create_instance(int32_t object, int32_t layerId, CSequenceInstance* creator)
{
    auto create = sequences::world_services().instance_create;
    return create != nullptr ? create(object, layerId, creator) : -1;
}

bool instance_exists(int32_t id)
{
    auto exists = sequences::world_services().instance_exists;
    return id >= 0 && exists != nullptr && exists(id);
}

}  // namespace

// Prepares the instance but makes none of its objects or emitters; UpdateRoomSequences does that
// on the first turn that finds `started` false.
CSequenceInstance* SequenceManager::NewElementInstance(int32_t sequence, float headPosition, float speedScale,
                                                       int32_t elementId)
{
    CSequenceInstance* in = NewInstance();
    if (in == nullptr) return nullptr;
    in->sequenceIndex = sequence;
    in->headPosition = headPosition;
    in->speedScale = speedScale;
    in->elementId = elementId;
    return in;
}

// With filter -3, replacement 12 stores objectOverride 12 and makes nothing yet; a later call with
// filter -1 meets that entry and creates object 12. Replacement 100005 is above 9999, so it is
// stored as the id of an existing instance with `created` false.
void SequenceInstance_CreateTrackInstances(CSequenceInstance* in, CSequence* sequence, int32_t filter,
                                           int32_t replacement, int32_t layerId)
{
    if (in == nullptr || sequence == nullptr) return;
    walk_keys(sequence->tracksHead, [&](CSequenceBaseTrack* track, CTrackKeyBase* data) {
        if (track->type != TRACK_INSTANCE) return;
        const int32_t object = static_cast<CInstanceTrackKey*>(data)->objectIndex;
        if (object == -1) return;
        // The path serves as the map key and, unlike `it`, stays usable when the create or destroy
        // call changes the map.
        SequencePath path = SequencePath_Copy();
        auto it = in->instanceMap.find(path);
        // Destroy and create events run game code, which may override this instance again and so
        // change the map: the entry is taken out before a destroy and looked up again after a
        // create.
        if (filter == -3 || filter == object) {
            if (it != in->instanceMap.end()) {
                // A copy, because the erase invalidates `it` while the id and the `created` flag
                // are still needed.
                const SequenceInstanceEntry old = it->second;
                in->instanceMap.erase(it);
                // An instance that was handed in by id has `created` false and is left alive; the
                // sequence just stops driving it.
                if (old.created && instance_exists(old.instanceId)) {
                    auto destroy = sequences::world_services().instance_destroy;
                    if (destroy != nullptr) destroy(old.instanceId);
                }
            }
            SequenceInstanceEntry e;
            e.key = data;
            e.objectOverride = replacement <= 9999 ? replacement : -1;
            e.instanceId = replacement > 9999 ? replacement : -1;
            e.created = replacement <= 9999;
            in->instanceMap.emplace(std::move(path), e);
        } else if (it != in->instanceMap.end()) {
            const int32_t override = it->second.objectOverride;
            if (override != -1 && it->second.instanceId == -1) {
                const int32_t made = create_instance(override, layerId, in);
                auto again = in->instanceMap.find(path);
                // The new id is stored only if the entry still asks for the same object and still
                // has no instance, since the create event may have replaced it.
                if (again != in->instanceMap.end() && again->second.objectOverride == override &&
                    again->second.instanceId == -1)
                    again->second.instanceId = made;
            }
        } else {
            SequenceInstanceEntry e;
            e.key = data;
            e.instanceId = create_instance(object, layerId, in);
            e.created = true;
            in->instanceMap.emplace(std::move(path), e);
        }
    });
}

void SequenceInstance_CreateAudioEmitters(CSequenceInstance* in, CSequence* sequence)
{
    if (in == nullptr || sequence == nullptr) return;
    walk_keys(sequence->tracksHead, [&](CSequenceBaseTrack* track, CTrackKeyBase* data) {
        if (track->type != TRACK_AUDIO || static_cast<CAudioTrackKey*>(data)->soundIndex == -1) return;
        SequencePath path = SequencePath_Copy();
        // An existing entry is kept, so a repeated call adds emitters for new paths alone.
        if (in->soundMap.count(path) != 0) return;
        auto create = sequences::audio_services().emitter_create;
        SequenceSoundEntry e;
        e.emitter = create != nullptr ? create() : -1;
        in->soundMap.emplace(std::move(path), e);
    });
}

// Entries can outlive the objects they name, so each id is checked before the link is changed.
void SequenceInstance_LinkInstances(CSequenceInstance* in, bool link)
{
    auto set = sequences::world_services().instance_link;
    if (in == nullptr || set == nullptr) return;
    for (const auto& entry : in->instanceMap)
        if (instance_exists(entry.second.instanceId)) set(entry.second.instanceId, link ? in : nullptr);
}

void SequenceInstance_Pause(CSequenceInstance* in)
{
    if (in == nullptr || in->paused) return;
    in->paused = true;
    const sequences::AudioServices& audio = sequences::audio_services();
    if (audio.is_paused == nullptr || audio.pause == nullptr) return;
    // A voice of -1 means that the key is not sounding. The flag was set before the audio services
    // were looked at, so an instance pauses even without them.
    for (const auto& entry : in->soundMap)
        if (entry.second.voice >= 0 && !audio.is_paused(entry.second.voice)) audio.pause(entry.second.voice);
}

void SequenceInstance_Resume(CSequenceInstance* in)
{
    if (in == nullptr || !in->paused) return;
    in->paused = false;
    const sequences::AudioServices& audio = sequences::audio_services();
    if (audio.is_paused == nullptr || audio.resume == nullptr) return;
    // Resumes whatever voice of this instance is reported as paused, not just those that
    // SequenceInstance_Pause stopped.
    for (const auto& entry : in->soundMap)
        if (entry.second.voice >= 0 && audio.is_paused(entry.second.voice)) audio.resume(entry.second.voice);
}

void SequenceManager::UpdateRoomSequences()
{
    // Must come before the loop, which fills these queues; clearing them any later would drop
    // messages and moments of this step.
    Sequence_ClearStepQueues();
    const float fps = sequences::game_fps();
    const sequences::WorldServices& w = sequences::world_services();
    for (int32_t elementId : room_elements(g_passElements)) {
        sequences::ElementView element;
        CSequenceInstance* in = element_instance(elementId, &element);
        if (in == nullptr) continue;
        // A paused instance still gets through until it has started, so its objects and emitters
        // are made. A non-zero force mask lets a paused or finished one through as well; the mask
        // is cleared after the evaluation.
        if (element.forceMask == 0 && ((in->paused && in->started) || in->finished)) continue;
        in->wrapped = false;
        if (!in->started) {
            CSequence* s = GetSequence(in->sequenceIndex);
            if (s != nullptr) {
                // Puts the top sequence on the path first, so the map keys begin with it and a
                // sequence key that names the top sequence again is skipped.
                SequencePathScope scope(s);
                SequenceInstance_CreateTrackInstances(in, s, -1, -1, element.layerId);
                SequenceInstance_CreateAudioEmitters(in, s);
            }
            // Set even when the sequence was not found, so the start is not tried again on later
            // steps.
            in->started = true;
        }
        // Looked up again because create events run game code, which may have given the instance
        // another sequence.
        CSequence* s = GetSequence(in->sequenceIndex);
        if (s == nullptr) continue;
        SequencePathScope scope(s);
        bool finishedNow = false;
        const bool playing = SequenceInstance_MoveHead(in, s, fps, &finishedNow);
        float world[16];
        SequenceElement_ComposeTransform(world, s, element);
        SequenceEvalContext context;
        context.element = &element;
        context.top = s;
        context.instance = in;
        context.fps = fps;
        SequenceManager_EvaluateTracks(context, &in->rootNode, in, world, nullptr, s->tracksHead, in->headPosition,
                                       in->previousHeadPosition, in->headDirection, false);
        // The tracks are evaluated whatever MoveHead returned; only the queueing depends on it.
        if (playing) {
            SequenceInstance_QueueMessages(in, s, elementId, fps);
            SequenceInstance_QueueMoments(in, s, fps);
        }
        if (finishedNow) {
            SequenceInstance_LinkInstances(in, false);
            auto stop = sequences::audio_services().stop;
            for (auto& entry : in->soundMap) {
                if (entry.second.voice >= 0 && stop != nullptr) stop(entry.second.voice);
                // With -1 stored, a later pause or resume passes the entry over. The map entries
                // themselves stay.
                entry.second.voice = -1;
            }
        }
        // Written on each evaluated turn, so a finished instance that was forced through and does
        // not finish again counts as running.
        in->finished = finishedNow;
        if (w.clear_force_mask != nullptr) w.clear_force_mask(elementId);
    }
    Sequence_DispatchMessageEvents();
    Sequence_RunMoments();
}

void SequenceManager::CallEventForRoomSequences(int32_t type, int32_t sub)
{
    const char* name = event_name(type, sub, false);
    if (name == nullptr) return;
    // A local list, since the events called in the loop run game code: a nested call must not
    // refill the vector that this loop or the room pass is reading.
    std::vector<int32_t> elements;
    for (int32_t elementId : room_elements(elements)) {
        sequences::ElementView element;
        CSequenceInstance* in = element_instance(elementId, &element);
        if (in == nullptr || in->paused || in->finished) continue;
        Sequence_CallEventMember(GetSequence(in->sequenceIndex), name, in);
    }
}

void SequenceManager::CallSequenceEvent(CSequenceInstance* in, int32_t type, int32_t sub)
{
    const char* name = event_name(type, sub, true);
    if (in == nullptr || name == nullptr) return;
    Sequence_CallEventMember(GetSequence(in->sequenceIndex), name, in);
}
