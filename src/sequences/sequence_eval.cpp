/*
 * Evaluates the tracks of a sequence at a head position into a tree of TrackEvalNode objects, one
 * node for each enabled track that is not a parameter track. For every node
 * SequenceManager_EvaluateTracks reads the parameter sub-tracks, adds the origin of the sprite or
 * nested sequence, composes the local matrix, merges in the parent's values and multiplies the
 * matrix into the world matrix. The kind-specific step then runs: message events, sounds,
 * instances or a nested sequence, before the sub-tracks follow with the same world matrix. Nodes
 * persist between evaluations, and sounds and instances are found by the evaluation path, so the
 * scopes must be entered in a fixed order.
 */
#include "sequences/sequence_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "render/matrix.h"
#include "runtime/gc.h"
#include "runtime/gc_barrier.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

namespace {

// Parameter ids serve as bit positions in setMask and inheritMask. "position" has id 14 in the
// name table, so its mask is 0x4000.
constexpr int32_t bit(int32_t param) { return int32_t(1u << param); }

// The node in `slot`, made when the slot is empty; `owner` holds the slot, `parentObject` is the
// node's parent when it is a node.
TrackEvalNode* node_in(TrackEvalNode** slot, CSequenceBaseClass* owner, CSequenceBaseClass* parentObject)
{
    // An existing node is reused, so values that no sub-track writes carry over from the previous
    // evaluation.
    if (*slot != nullptr) return *slot;
    auto* node = new TrackEvalNode();
    if (parentObject != nullptr && parentObject->objectKind == SEQ_KIND_EVAL_NODE)
        node->parent = static_cast<TrackEvalNode*>(parentObject);
    *slot = node;
    // The owner is the object whose field was just written: the parent for a first child, the
    // previous sibling's node for the others.
    GC_WriteBarrier(owner, node);
    return node;
}

// m = T(-ox, -oy) x S(sx, sy, 1) x Rz(degrees) x T(x, y), written out for the 2D case.
void compose(float* m, float ox, float oy, float sx, float sy, float degrees, float x, float y)
{
    // The matrix is for row vectors, with the translation in elements 12 and 13. Origin 16, scale
    // 2, no rotation and x 100 give m[12] = -16 * 2 + 100 = 68, so the origin point lands on 16 *
    // 2 + 68 = 100. The minus sign in m[1] makes positive angles turn the x axis towards negative
    // y.
    const float a = degrees * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    Matrix_Identity(m);
    m[0] = sx * c;
    m[1] = -sx * s;
    m[4] = sy * s;
    m[5] = sy * c;
    m[12] = -ox * m[0] - oy * m[4] + x;
    m[13] = -ox * m[1] - oy * m[5] + y;
}

}  // namespace

// Uses the node's own current fields only. The parent origin that SequenceManager_EvaluateTracks
// adds to elements 12 and 13 is not part of the result.
void TrackEvalNode_RebuildMatrix(TrackEvalNode* node)
{
    compose(node->matrix, node->xorigin, node->yorigin, node->xscale, node->yscale, node->rotation, node->x, node->y);
}

namespace {

// The sequence a sprite animates by (the one its data-file record carries), or null.
CSequence* sprite_sequence(int32_t sprite) { return SequenceManager::GetSpriteSequence(sprite); }

// The lowest byte comes first: 0xFF0000FF gives 1, 0, 0, 1.
void unpack_colour(uint32_t packed, float* rgba)
{
    for (int32_t i = 0; i < 4; ++i) rgba[i] = float((packed >> (8 * i)) & 0xFFu) / 255.0f;
}

// Calls fn(keyframe index, keyframe, key data) for every channel value of every key, with the
// keyframe and the key data on the evaluation path.
template <typename Fn>
void for_each_key(IKeyframeStore* store, Fn&& fn)
{
    // A path copied inside fn ends with the keyframe and then its key data. soundMap and
    // instanceMap are looked up by exactly that path, so changing the order of the two scopes
    // would make the lookups miss.
    for (int32_t k = 0; k < store->GetKeyCount(); ++k) {
        Keyframe* kf = store->Get(k);
        SequencePathScope keyframeScope(kf);
        kf->channels.for_each([&](const auto& entry) {
            SequencePathScope keyScope(entry.value);
            fn(k, kf, entry.value);
        });
    }
}

// A head that did not move counts as forwards.
float step_direction(float head, float previous) { return head < previous ? -1.0f : 1.0f; }

// ---- graphic tracks ----
void evaluate_graphic(TrackEvalNode* node, const SequenceEvalContext& cx, float head, float previous,
                      CSequence* spriteSequence, CSprite* sprite, int32_t activeKey, IKeyframeStore* store)
{
    // The position worked out here is not stored in the node; what comes out of this function is
    // the queued message events of the sprite's own sequence.
    CSequence* S = spriteSequence;
    // An image_index track picks the frame itself, so the sprite's sequence does not play along.
    if (S == nullptr || (node->overrideFlags & NODE_OVERRIDE_IMAGE_INDEX) != 0) return;
    if (activeKey < 0 || sprite == nullptr || sprite->frame_count <= 1) return;
    const CSequence* top = cx.top;
    // The sprite's sequence frames per frame of the enclosing sequence.
    float ratio = top->playbackSpeed != 0.0f ? S->playbackSpeed / top->playbackSpeed : 1.0f;
    // With speed type 0, a sprite speed of 15 under a top speed of 30 gives 0.5 sprite frames per
    // sequence frame. With any other type the speed is also scaled by cx.fps: speed 0.5, top speed
    // 30 and 60 fps give 0.5 / 30 * 60 = 1.
    if (S->playbackSpeedType != 0) ratio *= cx.fps;
    const Keyframe* key = store->Get(activeKey);
    const float end = key->frame + store->GetKeyLength(activeKey, top->length);
    // Positions count from the start of the key and stay inside it: with a key at 10 and ratio
    // 0.5, head 16 becomes (16 - 10) * 0.5 = 3, and a previous head before the key becomes 0.
    auto local = [&](float h) { return (std::clamp(h, key->frame, end) - key->frame) * ratio; };
    float p = local(head);
    float pPrevious = local(previous);
    // With an image_speed track the distance is the integrated speed since the key began, not the
    // plain head distance. A negative framesAdvanced means no integral could be made, and the
    // plain distance stays.
    if ((node->overrideFlags & NODE_OVERRIDE_IMAGE_SPEED) != 0 && node->framesAdvanced >= 0.0f)
        p = node->framesAdvanced * ratio;
    float direction = step_direction(head, previous);
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(S, &p, &direction, &finished, &wrapped);
    const CSequenceBaseTrack* first = S->tracksHead;
    if (first != nullptr && first->type == TRACK_SPRITE_FRAMES && S->messageEventKeyframes->GetKeyCount() > 0)
        Sequence_QueueMessageEvents(S, cx.instance->instanceId, cx.fps, S->playbackSpeed, direction, pPrevious, p);
}

// ---- audio tracks ----
void evaluate_audio(const SequenceEvalContext& cx, TrackEvalNode* node, const float* world, CSequenceBaseTrack* track,
                    float head, float previous, float direction)
{
    // Without an active key that has a sound entry, both slots stay at -1.
    node->kindSlot1 = node->kindSlot2 = -1;
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    if (store == nullptr) return;
    CSequenceInstance* in = cx.instance;
    const CSequence* s = cx.top;
    const sequences::AudioServices& audio = sequences::audio_services();
    const float gain = in->volume * node->gain * s->volume;
    const float pitch = node->pitch;
    // A silent track gets active key -1, which matches no index, so the loop below stops every
    // voice the track still holds.
    const bool silent = in->paused || in->finished || track->HasTag(TAG_INVISIBLE);
    const int32_t active = silent ? -1 : store->GetKeyIndexAt(head, s->length);
    auto stop = [&](SequenceSoundEntry& e) {
        if (audio.stop != nullptr) audio.stop(e.voice);
        e.voice = -1;
    };
    for_each_key(store, [&](int32_t k, Keyframe* kf, CTrackKeyBase* data) {
        // Entries are only looked up here, not made; a key without one is passed over.
        auto it = in->soundMap.find(SequencePath_Copy());
        if (it == in->soundMap.end()) return;
        SequenceSoundEntry& e = it->second;
        if (k != active) {
            if (e.voice >= 0) stop(e);
            return;
        }
        // The voice restarts when the play direction has flipped, or when the head did not advance
        // in the voice's direction. After a loop from 40 back to 5, (5 - 40) * 1 is negative, so
        // the sound stops and starts again at its new offset. A head that stood still gives 0 and
        // restarts as well.
        if (e.voice >= 0 && (float(e.direction) * direction <= 0 || (head - previous) * float(e.direction) <= 0))
            stop(e);
        if (e.voice < 0) {
            const auto* key = static_cast<const CAudioTrackKey*>(data);
            e.direction = int32_t(direction);
            e.voice = audio.play != nullptr ? audio.play(e.emitter, key->soundIndex, key->playbackMode == 0, 1) : -1;
            // The offset is how far into the key playback begins, in frames. Forwards, key 10 and
            // head 25 give 15; backwards it counts from the key's last frame, so key 10 with
            // length 20 gives 10 + 20 - 1 - 25 = 4.
            const float offset = direction > 0 ? head - kf->frame
                                               : std::max(0.0f, kf->frame + store->GetKeyLength(k, s->length) - 1 - head);
            // Dividing by the rate turns frames into time: 15 frames at rate 30 give 0.5. A rate
            // of zero or less leaves the offset undivided.
            const float rate = s->playbackSpeed * in->speedScale;
            if (e.voice >= 0 && audio.set_track_position != nullptr)
                audio.set_track_position(e.voice, rate > 0 ? offset / rate : offset);
        }
        // Gain, pitch and position are sent on every evaluation, not just at the start, so
        // animated values reach a voice that is already playing.
        if (e.voice >= 0) {
            if (audio.emitter_set_gain != nullptr) audio.emitter_set_gain(e.emitter, gain);
            if (audio.emitter_set_pitch != nullptr) audio.emitter_set_pitch(e.emitter, pitch);
            if (audio.emitter_set_position != nullptr) audio.emitter_set_position(e.emitter, world[12], world[13], 0);
        }
        // When the active key has several channels with entries, the last one visited fills the
        // slots.
        node->kindSlot1 = e.emitter;
        node->kindSlot2 = e.voice;
    });
}

// ---- instance tracks ----
void evaluate_instance(const SequenceEvalContext& cx, TrackEvalNode* node, const float* W, CSequenceBaseTrack* track,
                       float head, float previous)
{
    // Stays -4 unless the active key leads to an existing instance.
    node->kindSlot1 = -4;
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    if (store == nullptr) return;
    const sequences::WorldServices& w = sequences::world_services();
    CSequenceInstance* in = cx.instance;
    const CSequence* s = cx.top;
    // Undoes compose on the world matrix: the first row is (xscale * cos, -xscale * sin), hence
    // the minus sign on the angle. The row lengths give the scales without their signs.
    float angle = -std::atan2(W[1], W[0]) * (180.0f / float(M_PI));
    float xs = std::sqrt(W[0] * W[0] + W[1] * W[1]);
    float ys = std::sqrt(W[4] * W[4] + W[5] * W[5]);
    // A negative determinant means one axis is mirrored. If the angle still agrees with the node's
    // own rotation, the y scale was negative. Otherwise a negative x scale has turned the first
    // row by half a turn: xscale -1 with rotation 0 reads as -180 and becomes -360, the same turn
    // as 0, with xs = -1. Two negative scales leave the determinant positive and read as a
    // rotation by 180.
    if (W[5] * W[0] - W[4] * W[1] < 0) {
        if (std::fabs(angle - node->rotation) <= 0.0001f) ys = -ys;
        else {
            angle -= 180.0f;
            xs = -xs;
        }
    }
    const int32_t active = store->GetKeyIndexAt2(head, s->length);
    const sequences::ElementView* e = cx.element;
    const uint32_t force = e != nullptr ? e->forceMask : 0;
    for_each_key(store, [&](int32_t k, Keyframe*, CTrackKeyBase*) {
        auto it = in->instanceMap.find(SequencePath_Copy());
        if (it == in->instanceMap.end()) return;
        const int32_t id = it->second.instanceId;
        // The instance may have been destroyed since its entry was made, so its existence is asked
        // for each time before it is touched.
        if (id < 0 || w.instance_exists == nullptr || !w.instance_exists(id)) return;
        if (w.instance_link != nullptr) w.instance_link(id, in);
        // Instances of inactive keys are hidden, not destroyed, and are shown again when their key
        // becomes active.
        if (k != active) {
            if (w.instance_set_visible != nullptr) w.instance_set_visible(id, false);
            return;
        }
        node->kindSlot1 = id;
        if (w.instance_set_visible != nullptr) w.instance_set_visible(id, true);
        sequences::InstanceUpdate u;
        // Only values driven by a track, by the parent (its bits are already merged into setMask)
        // or by the element are sent. Everything else on the instance keeps what game code gave
        // it.
        const int32_t set = node->setMask;
        using U = sequences::InstanceUpdate;
        // A layer offset moves the instance even when no position track exists, so it forces the
        // position too.
        if ((set & bit(PARAM_POSITION)) != 0 || (force & 0x4000u) != 0 ||
            (e != nullptr && (e->layerX != 0 || e->layerY != 0))) {
            u.set |= U::kPosition;
            u.x = W[12];
            u.y = W[13];
        }
        if ((set & bit(PARAM_ROTATION)) != 0 || (force & 0x100u) != 0) {
            u.set |= U::kAngle;
            u.angle = angle;
        }
        if ((set & bit(PARAM_SCALE)) != 0 || (force & 0x8000u) != 0) {
            u.set |= U::kScale;
            u.xscale = xs;
            u.yscale = ys;
        }
        const uint32_t elementBlend = e != nullptr ? e->blend & 0xFFFFFFu : 0xFFFFFFu;
        const float elementAlpha = e != nullptr ? e->alpha : 1.0f;
        if ((set & bit(PARAM_BLEND_MULTIPLY)) != 0 || elementBlend != 0xFFFFFFu || elementAlpha != 1.0f) {
            u.set |= U::kColour;
            uint32_t blend = 0;
            for (int32_t c = 0; c < 3; ++c) {
                // The element's blend multiplies in channel by channel: 0.5 with an element byte
                // of 128 gives about 64. A white element skips that factor.
                const float channel = elementBlend == 0xFFFFFFu
                                          ? node->colourMultiply[c] * 255.0f
                                          : node->colourMultiply[c] * (float((elementBlend >> (8 * c)) & 0xFFu) / 255.0f) * 255.0f;
                blend |= (uint32_t(channel) & 0xFFu) << (8 * c);
            }
            u.blend = blend;
            u.alpha = node->colourMultiply[3] * elementAlpha;
            // Set only when the instance would be drawn unscaled, unrotated, white and opaque.
            u.simpleDraw = xs == 1 && ys == 1 && angle == 0 && blend == 0xFFFFFFu && u.alpha == 1;
        }
        if ((set & bit(PARAM_IMAGE_SPEED)) != 0) {
            u.set |= U::kImageSpeed;
            u.imageSpeed = node->imageSpeed;
            // The frame is derived from the speed only when no image_index value is set, so the
            // two branches do not compete for imageIndex.
            CSequence* S2 = (set & bit(PARAM_IMAGE_INDEX)) == 0 && w.instance_sprite != nullptr
                                ? sprite_sequence(w.instance_sprite(id))
                                : nullptr;
            if (S2 != nullptr && node->framesAdvanced >= 0 && s->playbackSpeed != 0) {
                float ratio = S2->playbackSpeed / s->playbackSpeed;
                if (S2->playbackSpeedType != 0) ratio *= cx.fps;
                // framesAdvanced counts in frames of the enclosing sequence; the ratio turns it
                // into the sprite sequence's frames before the loop mode is applied.
                float p = node->framesAdvanced * ratio;
                float direction = step_direction(head, previous);
                bool finished = false, wrapped = false;
                Sequence_ApplyLoopMode(S2, &p, &direction, &finished, &wrapped);
                CSequenceBaseTrack* frames = S2->tracksHead;
                if (frames != nullptr && frames->type == TRACK_SPRITE_FRAMES && frames->store != nullptr) {
                    const int32_t key = frames->store->GetKeyIndexAt(p, S2->length);
                    const auto* data = key >= 0 ? static_cast<const CSpriteFramesTrackKey*>(
                                                      Keyframe_GetFirstChannelKey(frames->store->Get(key)))
                                                : nullptr;
                    u.set |= U::kImageIndex;
                    // -1 is sent when no sprite frame key lies at that position.
                    u.imageIndex = data != nullptr ? float(data->imageIndex) : -1.0f;
                }
            }
        }
        if ((set & bit(PARAM_IMAGE_INDEX)) != 0) {
            u.set |= U::kImageIndex;
            u.imageIndex = node->imageIndex;
        }
        if (w.instance_apply != nullptr) w.instance_apply(id, u);
    });
}

// ---- nested sequence tracks ----
void evaluate_sequence(const SequenceEvalContext& cx, TrackEvalNode* node, float* world, CSequenceBaseTrack* track,
                       float head, float previous, float direction, int32_t pass, bool changed)
{
    // Runs twice per node. Pass 0 comes before the matrix is composed and only adds the nested
    // origin; pass 1 comes after and evaluates the nested tracks with the finished world matrix.
    node->kindSlot1 = 0;
    node->kindSlot2 = -1;
    if (pass == 1) node->sequence = nullptr;
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    if (store == nullptr) return;
    const CSequence* top = cx.top;
    float speed = top->playbackSpeed;
    // The key search gets a speed that is not negative, so a negative one moves its sign into the
    // direction: speed -30 with direction 1 becomes 30 with -1.
    if (speed < 0) {
        speed = -speed;
        direction = -direction;
    }
    int32_t firsts[2], lasts[2];
    // Fills up to two ranges of keys; -1 as the first index marks an unused range.
    store->GetKeysBetween(top->playbackMode, speed, top->length, previous, head, direction, firsts, lasts, false, false);
    const int32_t n = store->GetKeyCount();
    for (int32_t r = 0; r < 2; ++r) {
        if (firsts[r] == -1) continue;
        // A range can run downwards. The end test stands after the body, so both end keys are
        // visited, and a range of one key works too.
        const int32_t stride = lasts[r] < firsts[r] ? -1 : 1;
        for (int32_t k = firsts[r];; k += stride) {
            Keyframe* kf = store->Get(k);
            auto* data = static_cast<CSequenceTrackKey*>(Keyframe_GetFirstChannelKey(kf));
            CSequence* nested = data != nullptr ? SequenceManager::GetSequence(data->sequence) : nullptr;
            // A sequence that names one it is nested in would be evaluated inside itself without end.
            if (nested != nullptr && SequencePath_Contains(nested)) nested = nullptr;
            if (nested != nullptr) {
                SequencePathScope keyframeScope(kf), keyScope(data), nestedScope(nested);
                // A stretched key reaches to the next key or, for the last one, to the end of the
                // sequence: key 10 with the next at 40 spans 30 frames. Other keys use their own
                // length.
                const float span = !kf->stretch ? kf->length
                                   : (k + 1 < n ? store->Get(k + 1)->frame : top->length) - kf->frame;
                // The whole frame decides, so with a key that ends at 29.5 a head of 29.7 still
                // counts as frame 29 and is inside.
                const float whole = std::trunc(head);
                if (whole >= kf->frame && whole < kf->frame + span) {
                    if (pass == 0) {
                        // EvaluateParameters has zeroed the origin only when the node changed;
                        // adding without that would make it grow with each evaluation.
                        if (changed) {
                            if ((node->overrideFlags & NODE_OVERRIDE_XORIGIN) == 0) node->xorigin += nested->xorigin;
                            if ((node->overrideFlags & NODE_OVERRIDE_YORIGIN) == 0) node->yorigin += nested->yorigin;
                        }
                    } else {
                        node->sequence = nested;
                        GC_WriteBarrier(node, nested);
                        node->kindSlot2 = nested->sequenceId;
                        float ratio = 1.0f;
                        // Nested frames per outer frame: speed 60 inside speed 30 gives 2, so 10
                        // frames into the key is nested frame 20. When the outer speed is 0 the
                        // ratio stays 1.
                        if (top->playbackSpeed != 0)
                            ratio = top->playbackSpeedType == 0 ? nested->playbackSpeed / top->playbackSpeed
                                                                : nested->playbackSpeed;
                        auto local = [&](float h) {
                            return (std::clamp(h, kf->frame, kf->frame + span) - kf->frame) * ratio;
                        };
                        float localHead = local(head);
                        const float localPrevious = local(previous);
                        float localDirection = step_direction(head, previous);
                        bool finished = false, wrapped = false;
                        Sequence_ApplyLoopMode(nested, &localHead, &localDirection, &finished, &wrapped);
                        // The nested sequence becomes the top, because key lengths and speed
                        // ratios below must be measured against it. The instance and element stay
                        // the same.
                        SequenceEvalContext inner = cx;
                        inner.top = nested;
                        SequenceManager_EvaluateTracks(inner, &node->firstChild, node, world, track, nested->tracksHead,
                                                       localHead, localPrevious, localDirection, changed);
                    }
                }
            }
            if (k == lasts[r]) break;
        }
    }
}

// Combines a re-evaluated node with its parent: the masks, then the colours, sound and image
// values (position, rotation, scale and origin combine through the matrices).
void combine_with_parent(TrackEvalNode* node, const TrackEvalNode* parent)
{
    // The node's own mask is kept before the parent's is merged in. A value only the parent set is
    // copied, one set by both is multiplied or added, and one only the node set stays. Gains 0.5
    // and 0.8 give 0.4; image indexes 2 and 3 give 5. Values set by both were read afresh in this
    // evaluation, so running this once per change does not compound them.
    const int32_t own = node->setMask;
    const int32_t onlyParent = parent->setMask & ~own;
    const int32_t both = parent->setMask & own;
    node->setMask |= parent->setMask;
    auto combine4 = [&](int32_t param, float* mine, const float* theirs, bool multiply) {
        if ((onlyParent & bit(param)) != 0) std::copy(theirs, theirs + 4, mine);
        else if ((both & bit(param)) != 0)
            for (int32_t i = 0; i < 4; ++i) mine[i] = multiply ? mine[i] * theirs[i] : mine[i] + theirs[i];
    };
    combine4(PARAM_BLEND_MULTIPLY, node->colourMultiply, parent->colourMultiply, true);
    combine4(PARAM_BLEND_ADD, node->colourAdd, parent->colourAdd, false);
    auto combine1 = [&](int32_t param, float* mine, float theirs, bool multiply) {
        if ((onlyParent & bit(param)) != 0) *mine = theirs;
        else if ((both & bit(param)) != 0) *mine = multiply ? *mine * theirs : *mine + theirs;
    };
    combine1(PARAM_GAIN, &node->gain, parent->gain, true);
    combine1(PARAM_PITCH, &node->pitch, parent->pitch, true);
    combine1(PARAM_FALLOFF, &node->falloff, parent->falloff, true);
    combine1(PARAM_IMAGE_SPEED, &node->imageSpeed, parent->imageSpeed, true);
    combine1(PARAM_IMAGE_INDEX, &node->imageIndex, parent->imageIndex, false);
}

}  // namespace

// ---- nodes ----

TrackEvalNode::TrackEvalNode() { objectKind = SEQ_KIND_EVAL_NODE; }

// Nodes point to each other in cycles, parent to child and back, so no link is followed once the
// base returns false.
bool TrackEvalNode::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    // A new object pointer in the node needs its own line here, or the collector does not learn of
    // it through the node.
    Sequence_MarkObject(track);
    Sequence_MarkObject(sequence);
    Sequence_MarkObject(next);
    // A node that script holds on its own still reads its parent.
    Sequence_MarkObject(parent);
    Sequence_MarkObject(firstChild);
    return true;
}

// Matches names without regard to case. Several spellings share an id, such as "rotation" and
// "image_angle", both 8. An empty or unknown name leaves PARAM_NONE.
void CSequenceBaseTrack_ResolveParameterId(CSequenceBaseTrack* track)
{
    static const struct {
        const char* name;
        int32_t id;
    } kNames[] = {{"position", 14},          {"scale", 15},
                  {"gain", 5},               {"pitch", 6},
                  {"falloff", 7},            {"rotation", 8},
                  {"blend_add", 9},          {"blend_multiply", 10},
                  {"mask", 12},              {"subject", 13},
                  {"origin", 16},            {"image_speed", 17},
                  {"image_index", 18},       {"image_angle", 8},
                  {"image_blend", 10},       {"frameSize", 20},
                  {"characterSpacing", 21},  {"lineSpacing", 22},
                  {"paragraphSpacing", 23},  {"frame_size", 20},
                  {"character_spacing", 21}, {"line_spacing", 22},
                  {"paragraph_spacing", 23}};
    track->paramId = PARAM_NONE;
    if (track->name.empty()) return;
    for (const auto& n : kNames)
        if (strcasecmp(track->name.c_str(), n.name) == 0) {
            track->paramId = n.id;
            return;
        }
}

// Computes the area under a channel's baked points between from and to. An image speed that rises
// in a line from 0 to 2 over 10 frames gives 10 frames advanced. On false, *out is untouched,
// which lets the caller put its own "no value" mark there first.
bool CSequenceRealTrack_IntegrateChannel(CSequenceParameterTrack* track, int32_t channel, float from, float to,
                                         float* out)
{
    if (out == nullptr || track == nullptr || track->HasTag(TAG_DISABLE) || track->store == nullptr ||
        track->store->GetKeyCount() == 0)
        return false;
    const std::vector<BakedPoint>* row = track->BakedRow(channel);
    if (row == nullptr || row->empty()) return false;
    // An empty or reversed span is a valid result of 0, not a failure.
    if (to - from <= 0) {
        *out = 0;
        return true;
    }
    const std::vector<BakedPoint>& p = *row;
    if (p.size() == 1) {
        *out = (to - from) * p[0].y;
        return true;
    }
    const bool linear = track->interpolation == 1;
    double total = 0;
    // The constant ends outside the points.
    if (from < p.front().x) total += double(std::min(to, p.front().x) - from) * p.front().y;
    // The max covers a span that begins past the last point: last point 20, from 22 and to 25 add
    // 3 times the last value.
    if (to > p.back().x) total += double(to - std::max(from, p.back().x)) * p.back().y;
    for (size_t i = 1; i < p.size(); ++i) {
        // Each segment is clipped to the span; those outside it have b <= a and add nothing.
        const float a = std::max(from, p[i - 1].x), b = std::min(to, p[i].x);
        if (b <= a) continue;
        if (!linear || p[i].x == p[i - 1].x) {
            // Without linear interpolation the left point's value holds up to the next point.
            total += double(b - a) * p[i - 1].y;
            continue;
        }
        auto at = [&](float x) { return p[i - 1].y + (p[i].y - p[i - 1].y) * (x - p[i - 1].x) / (p[i].x - p[i - 1].x); };
        // The mean of the two end values times the width is exact for a straight line. A negative
        // total is stored as 0 below, so it cannot be mistaken for the caller's -1.
        total += double(b - a) * (at(a) + at(b)) * 0.5;
    }
    *out = total < 0 ? 0.0f : float(total);
    return true;
}

// Reads the parameter sub-tracks of one track into its node. setMask ends up with the parameters
// written this time, while inheritMask remembers which parameterFlag values already stand in the
// node and need not be read again.
void CSequenceBaseTrack_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                           int32_t incoming)
{
    // The origin restarts from zero because the caller adds the sprite's or nested sequence's
    // origin to it. Most other values stay as they were until a sub-track writes them.
    node->xorigin = node->yorigin = 0;
    node->setMask = 0;
    node->overrideFlags = 0;
    // A bit in c means a parameterFlag value is already in the node. Bit 16, the origin, is
    // dropped because the origin was just zeroed and has to be read again.
    int32_t c = incoming & node->inheritMask & ~0x10000;
    for (CSequenceBaseTrack* sub = track->subTracksHead; sub != nullptr; sub = sub->prevSibling) {
        if (sub->type < TRACK_REAL || sub->type > TRACK_STRING || sub->HasTag(TAG_DISABLE)) continue;
        if (sub->paramId < 0) CSequenceBaseTrack_ResolveParameterId(sub);
        const int32_t d = sub->paramId;
        const int32_t m = bit(d);
        if (sub->parameterFlag) {
            // Such a sub-track is read once and then skipped, so later changes to the node's value
            // survive. It also gives way to a sub-track that has already set the same parameter.
            if ((c & m) != 0 || (node->setMask & m) != 0) continue;
            c |= m;
        } else {
            // An ordinary sub-track is read at every evaluation, and clearing the bit keeps it
            // from being remembered as settled.
            c &= ~m;
        }
        if (sub->type != TRACK_REAL && sub->type != TRACK_COLOUR) continue;  // bool and string drive nothing here
        auto* pt = static_cast<CSequenceParameterTrack*>(sub);
        const bool real = sub->type == TRACK_REAL;
        auto channel = [&](int32_t index, float* out) {
            // Colour tracks give false here, so a colour track named after a numeric parameter has
            // no effect.
            return real && pt->EvaluateFollowingLinks(index, head, length, out, nullptr);
        };
        auto pair = [&](float* a, float* b) {
            // Both channels are read before the test; a direct || would skip the second whenever
            // the first succeeds, leaving y unread.
            const bool first = channel(0, a);
            const bool second = channel(1, b);
            return first || second;
        };
        bool evaluated = false;
        switch (d) {
        case PARAM_GAIN: evaluated = channel(0, &node->gain); break;
        case PARAM_PITCH: evaluated = channel(0, &node->pitch); break;
        case PARAM_FALLOFF: evaluated = channel(0, &node->falloff); break;
        case PARAM_ROTATION: evaluated = channel(0, &node->rotation); break;
        case PARAM_BLEND_ADD:
        case PARAM_BLEND_MULTIPLY:
            if (!real) {
                // The starting colour is the neutral one for its operation, so a track that writes
                // nothing leaves the image unchanged: 0 for adding, all ones for multiplying.
                uint32_t packed = d == PARAM_BLEND_ADD ? 0u : 0xFFFFFFFFu;
                float unused = 0;
                pt->EvaluateFollowingLinks(0, head, length, &unused, &packed);
                unpack_colour(packed, d == PARAM_BLEND_ADD ? node->colourAdd : node->colourMultiply);
                evaluated = true;
            }
            break;
        case PARAM_POSITION: evaluated = pair(&node->x, &node->y); break;
        case PARAM_SCALE: evaluated = pair(&node->xscale, &node->yscale); break;
        case PARAM_ORIGIN: evaluated = pair(&node->xorigin, &node->yorigin); break;
        case PARAM_FRAME_SIZE: {
            // Starts from the current slots, so a missing channel keeps its old size. The results
            // are cut to whole numbers.
            float w = float(node->kindSlot1), h = float(node->kindSlot2);
            evaluated = pair(&w, &h);
            node->kindSlot1 = int32_t(w);
            node->kindSlot2 = int32_t(h);
            break;
        }
        case PARAM_CHARACTER_SPACING: evaluated = channel(0, &node->characterSpacing); break;
        case PARAM_LINE_SPACING: evaluated = channel(0, &node->lineSpacing); break;
        case PARAM_PARAGRAPH_SPACING: evaluated = channel(0, &node->paragraphSpacing); break;
        case PARAM_IMAGE_SPEED:
            if (channel(0, &node->imageSpeed)) {
                evaluated = true;
                node->overrideFlags |= NODE_OVERRIDE_IMAGE_SPEED;
                // -1 tells evaluate_graphic and evaluate_instance that there is no integral; it
                // stays if no key is active or the integration fails.
                node->framesAdvanced = -1;
                if (track->type == TRACK_GRAPHIC || track->type == TRACK_INSTANCE) {
                    IKeyframeStore* owner = track->GetEffectiveKeyframeStore();
                    const int32_t key = owner != nullptr ? owner->GetKeyIndexAt(head, length) : -1;
                    // The speed is integrated from the start of the owner's active key to the
                    // head, on the real track at the end of the links, so a linked speed track
                    // gives its target's curve.
                    CSequenceBaseTrack* end = pt->EndOfLinks();
                    if (key >= 0 && end->type == TRACK_REAL)
                        CSequenceRealTrack_IntegrateChannel(static_cast<CSequenceParameterTrack*>(end), 0,
                                                            owner->Get(key)->frame, head, &node->framesAdvanced);
                }
            }
            break;
        case PARAM_IMAGE_INDEX:
            if (channel(0, &node->imageIndex)) {
                evaluated = true;
                node->overrideFlags |= NODE_OVERRIDE_IMAGE_INDEX;
            }
            break;
        default: break;
        }
        if (evaluated) node->setMask |= m;
    }
    // Only bits the parent also allowed are remembered. When the parent animates a parameter, its
    // combined result overwrites the node's value, so that value must be read again next time.
    node->inheritMask = incoming & c & ~0x10000;
}

// Walks the tracks along prevSibling and, in step, the node list that begins at slot. The world
// matrix is changed in place for each track and put back before the next, so the caller gets it
// back as it was.
void SequenceManager_EvaluateTracks(const SequenceEvalContext& cx, TrackEvalNode** slot,
                                    CSequenceBaseClass* parentObject, float* world, CSequenceBaseTrack* parentTrack,
                                    CSequenceBaseTrack* first, float head, float previousHead, float direction,
                                    bool force)
{
    CSequenceBaseClass* slotOwner = parentObject;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->prevSibling) {
        if ((t->type >= TRACK_REAL && t->type <= TRACK_STRING) || t->HasTag(TAG_DISABLE)) continue;
        SequencePathScope trackScope(t);
        TrackEvalNode* node = node_in(slot, slotOwner, parentObject);
        slot = &node->next;
        slotOwner = node;
        // Nodes are matched by place in the list, and disabled tracks take no place, so a node can
        // come to serve another track.
        if (node->track != t) {
            node->track = t;
            GC_WriteBarrier(node, t);
        }
        const TrackEvalNode* parent = node->parent;
        // With the same head and no force, the node's values and matrix are kept, along with
        // anything written to them since.
        const bool changed = force || head != node->lastHead;
        if (changed) {
            // Allows the parameters the parent did not set and those whose parent value is already
            // settled; a root node allows all of them.
            const int32_t incoming = parent == nullptr ? -1 : (~parent->setMask | parent->inheritMask);
            CSequenceBaseTrack_EvaluateParameters(t, head, cx.top->length, node, incoming);
            node->lastHead = head;
        }

        if (t->type == TRACK_GRAPHIC) {
            node->kindSlot1 = -1;
            IKeyframeStore* store = t->GetEffectiveKeyframeStore();
            const int32_t key = store != nullptr ? store->GetKeyIndexAt(head, cx.top->length) : -1;
            const auto* data =
                key >= 0 ? static_cast<const CGraphicTrackKey*>(Keyframe_GetFirstChannelKey(store->Get(key))) : nullptr;
            CSprite* sprite = data != nullptr ? Sprite_Get(data->spriteIndex) : nullptr;
            if (sprite != nullptr) {
                node->kindSlot1 = data->spriteIndex;
                // As with nested sequences, the sprite's origin may be added only right after the
                // origin was reset.
                if (changed) {
                    if ((node->overrideFlags & NODE_OVERRIDE_XORIGIN) == 0) node->xorigin += float(sprite->xorigin);
                    if ((node->overrideFlags & NODE_OVERRIDE_YORIGIN) == 0) node->yorigin += float(sprite->yorigin);
                }
                evaluate_graphic(node, cx, head, previousHead, sprite_sequence(data->spriteIndex), sprite, key, store);
            }
        } else if (t->type == TRACK_SEQUENCE) {
            // Pass 0 has to come before compose, which needs the nested sequence's origin.
            evaluate_sequence(cx, node, world, t, head, previousHead, direction, 0, changed);
        }

        if (changed) {
            compose(node->matrix, node->xorigin, node->yorigin, node->xscale, node->yscale, node->rotation, node->x,
                    node->y);
            // The parent's matrix moves by minus its origin. Adding that origin here places the
            // child relative to the parent's origin point: with origin 16, a child at x 10 gets
            // 26, and the parent's -16 brings it back to 10. Bit 0 of the parent track's traits
            // turns this off.
            if (parent != nullptr && parentTrack != nullptr && (parentTrack->traits & 1) == 0) {
                node->matrix[12] += parent->xorigin;
                node->matrix[13] += parent->yorigin;
            }
            // Must come after compose, and only when the values were read again: combining twice
            // would multiply or add the parent's share a second time.
            if (parent != nullptr) combine_with_parent(node, parent);
        }

        float saved[16];
        // The saved copy is both the parent matrix for the product and the value put back at the
        // end, because world itself receives the result.
        std::memcpy(saved, world, sizeof saved);
        Matrix_Multiply(world, node->matrix, saved);

        switch (t->type) {
        case TRACK_AUDIO: evaluate_audio(cx, node, world, t, head, previousHead, direction); break;
        case TRACK_SEQUENCE: evaluate_sequence(cx, node, world, t, head, previousHead, direction, 1, changed); break;
        case TRACK_INSTANCE: evaluate_instance(cx, node, world, t, head, previousHead); break;
        default: break;
        }
        // A changed parent forces its children, since their values and matrices include the
        // parent's.
        if (t->subTracksHead != nullptr)
            SequenceManager_EvaluateTracks(cx, &node->firstChild, node, world, t, t->subTracksHead, head, previousHead,
                                           direction, changed);
        // Siblings must each start from the parent's matrix, not from that of the track before
        // them.
        std::memcpy(world, saved, sizeof saved);
    }
}

// Places the whole sequence by its element: the layer offset is added to the element's position,
// and the sequence's origin is the pivot for scale and rotation. Origin 50, x 100 and layer offset
// 20 give a translation of 70.
void SequenceElement_ComposeTransform(float* m, const CSequence* s, const sequences::ElementView& e)
{
    const float x = e.x + e.layerX, y = e.y + e.layerY;
    // The comparisons are exact, so even a tiny offset, angle or scale change takes the full path.
    if (s->xorigin == 0 && s->yorigin == 0 && x == 0 && y == 0 && e.angle == 0 && e.xscale == 1 && e.yscale == 1) {
        Matrix_Identity(m);
        return;
    }
    compose(m, s->xorigin, s->yorigin, e.xscale, e.yscale, e.angle, x, y);
}
