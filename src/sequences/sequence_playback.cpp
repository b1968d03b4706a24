#include "sequences/sequence_playback.h"

#include <cmath>

#include "runtime/object_base.h"
#include "sequences/sequence_tables.h"
#include "sprites/sprite.h"

namespace {

std::vector<SequenceMessage> g_messages;
std::vector<SequenceMoment> g_moments;
std::vector<SequenceMessage> g_spriteMessages;
SequenceMessageDelivery g_delivery = nullptr;

float step_speed(const CSequence* s, float fps)
{
    float speed = s->playbackSpeed;
    if (s->playbackSpeedType == 0) speed /= fps;
    return speed;
}

// Walks up to two ranges of crossed keys in walking order.
template <typename Fn>
void queue_crossed(const IKeyframeStore* store, const CSequence* s, const CSequenceInstance* in, float fps, Fn append)
{
    if (store == nullptr || store->GetKeyCount() == 0) return;
    float speed = step_speed(s, fps);
    if (in->speedScale != 0.0f) speed *= in->speedScale;
    const float direction = speed < 0 ? -in->headDirection : in->headDirection;
    int32_t firsts[2], lasts[2];
    store->GetKeysBetween(s->playbackMode, 1.0f / std::fabs(speed), s->length, in->previousHeadPosition,
                          in->headPosition, direction, firsts, lasts, true, in->wrapped);
    for (int32_t r = 0; r < 2; ++r) {
        if (firsts[r] == -1) continue;
        const int32_t stride = lasts[r] < firsts[r] ? -1 : 1;
        for (int32_t i = firsts[r];; i += stride) {
            append(store->Get(i));
            if (i == lasts[r]) break;
        }
    }
}

void dispatch(std::vector<SequenceMessage>& queue, const char* eventType)
{
    // A delivery may queue more (a sprite animated during the event): walk by index.
    for (size_t q = 0; q < queue.size(); ++q) {
        auto* key = static_cast<CMessageEventKey*>(Keyframe_GetFirstChannelKey(queue[q].keyframe));
        if (key == nullptr) continue;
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
        if (*head <= 0) {
            *head = 0;
            if (*direction < 0) *finished = *wrapped = true;
        } else if (*head >= L) {
            *head = L;
            if (*direction > 0) *finished = *wrapped = true;
        }
        break;
    case 1:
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

bool SequenceInstance_Step(CSequenceInstance* in, int32_t elementId, float fps)
{
    const CSequence* s = SequenceManager::GetSequence(in->sequenceIndex);
    if (s == nullptr) return false;
    in->wrapped = false;
    in->started = true;
    const bool running = !in->paused && !in->finished;
    in->previousHeadPosition = in->headPosition;
    if (running) in->headPosition += in->speedScale * in->headDirection * step_speed(s, fps);
    bool finishedNow = false, wrappedNow = false;
    Sequence_ApplyLoopMode(s, &in->headPosition, &in->headDirection, &finishedNow, &wrappedNow);
    in->wrapped = wrappedNow;
    if (running) {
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

void Sequence_RunMoments()
{
    for (size_t q = 0; q < g_moments.size(); ++q) {
        const SequenceMoment m = g_moments[q];
        if (m.keyframe == nullptr || m.instance == nullptr) continue;
        CTrackKeyBase* key = Keyframe_GetFirstChannelKey(m.keyframe);
        if (key == nullptr) continue;
        RValue* event = key->FindMemberByName("event");
        if (event == nullptr || event->kind != KIND_OBJECT || event->obj == nullptr ||
            event->obj->objectKind != OBJECT_KIND_SCRIPT_REF)
            continue;
        RValue callable;
        RValue_Copy(&callable, event);
        RValue result = RValue_MakeUndefined();
        runtime::call_method(m.instance, &callable, &result);
        RValue_Release(&result);
        RValue_Release(&callable);
    }
}

void sequences::reset_playback_state()
{
    g_messages.clear();
    g_moments.clear();
    g_spriteMessages.clear();
    g_delivery = nullptr;
}
