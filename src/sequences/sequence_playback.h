// Sequence playback: the per-step move of a sequence instance's head, the playback modes that fold
// it back into the sequence (once, loop, ping-pong), the step queues of crossed message and moment
// keys, and their delivery. The room pass of the world calls SequenceInstance_Step for each
// sequence element and then the dispatch; what a message delivery does in the world (the
// "sequence event" map in event_data and Other 76 to every instance) comes through the delivery
// service that the world installs.
//
// Ownership: the queues hold borrowed keyframes and instances for one step.
// Thread: main thread (the game step).
#pragma once

#include <cstdint>
#include <vector>

#include "sequences/sequence_objects.h"

// Folds a moved head (Algorithm of the three modes); `finished` is set to 0 first, `wrapped` is
// only ever set.
void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);

// Moves the head of a playing instance (neither paused nor finished) by one step and folds it;
// the previous head and the wrapped flag are set. Returns whether the instance was playing.
bool SequenceInstance_MoveHead(CSequenceInstance* instance, const CSequence* sequence, float fps, bool* finishedNow);

// One step of one instance without evaluation: moves the head when neither paused nor finished, folds it, and queues
// the crossed message keys (with `elementId`) and moment keys. Returns false when the instance's
// sequence is missing.
bool SequenceInstance_Step(CSequenceInstance* instance, int32_t elementId, float fps);

// Queues the crossed keys of the instance's last move.
void SequenceInstance_QueueMessages(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId, float fps);
void SequenceInstance_QueueMoments(CSequenceInstance* instance, const CSequence* sequence, float fps);

// For a sprite animated by a sequence: queues the message keys crossed from `previous` to
// `position` into the sprite message queue with `id` (the speed times `factor` when it is not 0).
void Sequence_QueueMessageEvents(const CSequence* sequence, int32_t id, float fps, float factor, float direction,
                                 float previous, float position);

struct SequenceMessage {
    Keyframe* keyframe;
    int32_t id;
};
struct SequenceMoment {
    Keyframe* keyframe;
    CSequenceInstance* instance;
};
std::vector<SequenceMessage>& SequenceMessageQueue();
std::vector<SequenceMoment>& SequenceMomentQueue();
std::vector<SequenceMessage>& SpriteMessageQueue();
// Empties the message and moment queues (start of the room pass).
void Sequence_ClearStepQueues();

// What one broadcast message does in the world: `eventType` is "sequence event" or "sprite
// event". Installed by the world; without it messages are dropped.
using SequenceMessageDelivery = void (*)(const char* eventType, int32_t id, const char* message);
void Sequence_SetMessageDelivery(SequenceMessageDelivery delivery);

// Delivers every queued message, key by key and text by text in order.
void Sequence_DispatchMessageEvents();
void Sequence_DispatchSpriteMessageEvents();
void Sequence_ClearSpriteMessageEvents();
// Runs the queued moments: the first channel key's "event" member, when it holds a method, is
// called with the sequence instance as self.
void Sequence_RunMoments();
// Calls the member `name` of `holder` with `self` as self and other when it holds a method (its
// bound self is cleared first); false when it does not.
bool Sequence_CallEventMember(QXObjectBase* holder, const char* name, CSequenceInstance* self);

namespace sequences {
void reset_playback_state();
}  // namespace sequences
