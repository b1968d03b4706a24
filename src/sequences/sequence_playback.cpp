/*
 * Moves a sequence instance's head by one step, folds it into the sequence, and collects the
 * message and moment keyframes that the move crossed. The move must come before the queueing,
 * which reads the previous head, the new head and the wrapped flag it left on the instance.
 * Delivery is a later pass: messages go through the installed callback, moments call a script
 * method held by the key. The queues and the callback are file-level state, and delivery leaves
 * the queues filled, so a separate clear has to follow before the next round.
 */
#include "sequences/sequence_playback.h"

#include <cmath>

#include "runtime/object_base.h"
#include "runtime/script_ref.h"
#include "sequences/sequence_script.h"
#include "sequences/sequence_tables.h"
#include "sprites/sprite.h"

namespace {

std::vector<SequenceMessage> g_messages;
std::vector<SequenceMoment> g_moments;
std::vector<SequenceMessage> g_spriteMessages;
SequenceMessageDelivery g_delivery = nullptr;

// Head movement per step at scale 1. Type 0 is a rate per second: speed 30 at 60 fps gives 0.5 per
// step. Other types are used as a per-step amount already.
float step_speed(const CSequence* s, float fps)
{
    float speed = s->playbackSpeed;
    if (s->playbackSpeedType == 0) speed /= fps;
    return speed;
}

// Walks up to two ranges of crossed keys in walking order.
template <typename Fn>
void walk_crossed(const IKeyframeStore* store, int32_t mode, float speed, float length, float previous, float head,
                  float direction, bool wrapped, Fn append)
{
    if (store == nullptr || store->GetKeyCount() == 0) return;
    // The sign has to move into the direction, because the step count passed below uses the
    // absolute speed.
    if (speed < 0) direction = -direction;
    int32_t firsts[2], lasts[2];
    // The third argument is the number of steps per unit of head movement: a speed of 0.5 gives 2.
    store->GetKeysBetween(mode, 1.0f / std::fabs(speed), length, previous, head, direction, firsts, lasts, true, wrapped);
    for (int32_t r = 0; r < 2; ++r) {
        if (firsts[r] == -1) continue;
        const int32_t stride = lasts[r] < firsts[r] ? -1 : 1;
        // The end test comes after the append, so the last key is included: 5 to 3 appends 5, 4,
        // 3, and a range of one key appends it once.
        for (int32_t i = firsts[r];; i += stride) {
            append(store->Get(i));
            if (i == lasts[r]) break;
        }
    }
}

template <typename Fn>
void queue_crossed(const IKeyframeStore* store, const CSequence* s, const CSequenceInstance* in, float fps, Fn append)
{
    float speed = step_speed(s, fps);
    // A scale of 0 is left out, since multiplying by it would make walk_crossed divide by zero.
    if (in->speedScale != 0.0f) speed *= in->speedScale;
    walk_crossed(store, s->playbackMode, speed, s->length, in->previousHeadPosition, in->headPosition,
                 in->headDirection, in->wrapped, append);
}

void dispatch(std::vector<SequenceMessage>& queue, const char* eventType)
{
    // A delivery may queue more (a sprite animated during the event): walk by index.
    for (size_t q = 0; q < queue.size(); ++q) {
        auto* key = static_cast<CMessageEventKey*>(Keyframe_GetFirstChannelKey(queue[q].keyframe));
        if (key == nullptr) continue;
        // The id and texts are copied before the first delivery, because a delivery that queues
        // more may reallocate the queue under a reference.
        const int32_t id = queue[q].id;
        const std::vector<std::string> messages = key->messages;
        for (const std::string& m : messages)
            if (g_delivery != nullptr) g_delivery(eventType, id, m.c_str());
    }
}

}  // namespace

void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped)
{
    *finished = false;
    const float L = sequence->length;
    switch (sequence->playbackMode) {
    case 0:
        // Reaching an end finishes the sequence only when the direction points at it. With length
        // 60, a head of 60.5 moving forward becomes 60 and finished, while a head resting at 0 and
        // moving forward goes on.
        if (*head <= 0) {
            *head = 0;
            if (*direction < 0) *finished = *wrapped = true;
        } else if (*head >= L) {
            *head = L;
            if (*direction > 0) *finished = *wrapped = true;
        }
        break;
    case 1:
        // The length itself already belongs to the next round: with length 60, a head of 60
        // becomes 0 and 62 becomes 2.
        if (*head < 0 || *head >= L) {
            *wrapped = true;
            *head = Math_PositiveFMod(*head, L);
        }
        break;
    case 2:
        if (*head < 0 || *head >= L) {
            if (!(L > 0)) break;  // no room to bounce in: the head stays (h / L would be infinite)
            const float h = std::fabs(*head);
            const float r = Math_PositiveFMod(h, L);
            const int64_t n = int64_t(h / L);
            // The count of whole lengths picks the leg. With length 60, a head of 65 gives n 1 and
            // r 5, so 55 going backward; 125 gives n 2 and r 5, so 5 going forward; -3 gives 3
            // going forward.
            if (n % 2 != 0) {
                *head = L - r;
                *direction = -1;
            } else {
                *head = r;
                *direction = 1;
            }
            *wrapped = true;
        }
        break;
    default: break;
    }
}

bool SequenceInstance_MoveHead(CSequenceInstance* in, const CSequence* s, float fps, bool* finishedNow)
{
    const bool running = !in->paused && !in->finished;
    in->previousHeadPosition = in->headPosition;
    if (running) in->headPosition += in->speedScale * in->headDirection * step_speed(s, fps);
    bool wrappedNow = false;
    // The fold also runs for an instance that did not move. A play-once instance resting at its
    // end with direction 1 is thus found finished again, and the step that stores this result
    // keeps the flag.
    Sequence_ApplyLoopMode(s, &in->headPosition, &in->headDirection, finishedNow, &wrappedNow);
    in->wrapped = wrappedNow;
    return running;
}

bool SequenceInstance_Step(CSequenceInstance* in, int32_t elementId, float fps)
{
    const CSequence* s = SequenceManager::GetSequence(in->sequenceIndex);
    if (s == nullptr) return false;
    in->wrapped = false;
    in->started = true;
    bool finishedNow = false;
    // A paused or finished instance queues nothing, so its resting head does not fire the same key
    // each step.
    if (SequenceInstance_MoveHead(in, s, fps, &finishedNow)) {
        SequenceInstance_QueueMessages(in, s, elementId, fps);
        SequenceInstance_QueueMoments(in, s, fps);
    }
    in->finished = finishedNow;
    return true;
}

void SequenceInstance_QueueMessages(CSequenceInstance* in, const CSequence* s, int32_t elementId, float fps)
{
    queue_crossed(s->messageEventKeyframes, s, in, fps, [&](Keyframe* k) { g_messages.push_back({k, elementId}); });
}

void Sequence_QueueMessageEvents(const CSequence* s, int32_t id, float fps, float factor, float direction,
                                 float previous, float position)
{
    float speed = step_speed(s, fps);
    if (factor != 0.0f) speed *= factor;
    walk_crossed(s->messageEventKeyframes, s->playbackMode, speed, s->length, previous, position, direction, false,
                 [&](Keyframe* k) { g_spriteMessages.push_back({k, id}); });
}

void SequenceInstance_QueueMoments(CSequenceInstance* in, const CSequence* s, float fps)
{
    queue_crossed(s->momentKeyframes, s, in, fps, [&](Keyframe* k) { g_moments.push_back({k, in}); });
}

std::vector<SequenceMessage>& SequenceMessageQueue() { return g_messages; }
std::vector<SequenceMoment>& SequenceMomentQueue() { return g_moments; }
std::vector<SequenceMessage>& SpriteMessageQueue() { return g_spriteMessages; }

void Sequence_ClearStepQueues()
{
    g_messages.clear();
    g_moments.clear();
}

void Sequence_SetMessageDelivery(SequenceMessageDelivery delivery) { g_delivery = delivery; }

void Sequence_DispatchMessageEvents() { dispatch(g_messages, "sequence event"); }
void Sequence_DispatchSpriteMessageEvents() { dispatch(g_spriteMessages, "sprite event"); }
void Sequence_ClearSpriteMessageEvents() { g_spriteMessages.clear(); }

bool Sequence_CallEventMember(QXObjectBase* holder, const char* name, CSequenceInstance* self)
{
    RValue* member = holder != nullptr ? holder->FindMemberByName(name) : nullptr;
    if (member == nullptr || member->kind != KIND_OBJECT || member->obj == nullptr ||
        member->obj->objectKind != OBJECT_KIND_SCRIPT_REF)
        return false;
    // The sequence instance is self: a self the method was bound to earlier is dropped.
    auto* method = static_cast<CScriptRef*>(member->obj);
    // This changes the method object that the holder refers to, so the earlier binding stays gone
    // after the call.
    RValue_Release(&method->boundSelf);
    method->boundSelf = RValue_MakeReal(0);
    RValue callable;
    RValue_Copy(&callable, member);
    RValue result = RValue_MakeUndefined();
    Sequence_ScriptObject(self);  // game code reads the instance's properties through self
    runtime::call_method(self, &callable, &result);
    RValue_Release(&result);
    RValue_Release(&callable);
    return true;
}

void Sequence_RunMoments()
{
    for (size_t q = 0; q < g_moments.size(); ++q) {
        // Copied by value, as the called code may queue further moments and reallocate the vector.
        const SequenceMoment m = g_moments[q];
        if (m.keyframe == nullptr || m.instance == nullptr) continue;
        Sequence_CallEventMember(Keyframe_GetFirstChannelKey(m.keyframe), "event", m.instance);
    }
}

void sequences::reset_playback_state()
{
    g_messages.clear();
    g_moments.clear();
    g_spriteMessages.clear();
    // The delivery goes too, so messages are dropped until one is installed again.
    g_delivery = nullptr;
}
