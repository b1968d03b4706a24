#include "host/step.h"
#include "host/saved_game.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/video_player.h"
#include "data/game_header.h"
#include "host/async_queue.h"
#include "host/event_phases.h"
#include "host/frame_loop.h"
#include "host/options.h"
#include "host/window.h"
#include "net/socket_table.h"
#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "physics/physics_world.h"
#include "render/debug_overlay.h"
#include "render/gpu_state.h"
#include "runtime/compare.h"
#include "runtime/game_generation.h"
#include "runtime/gc.h"
#include "runtime/profiler.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/collision_pass.h"
#include "world/event_dispatch.h"
#include "world/layer_effects.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_lifecycle.h"

namespace host {
namespace {

StepServices g_services = default_step_services();
int64_t g_step_counter = 0;
int64_t g_last_step_time = 0;
int64_t g_step_delta = 0;

// The check after every phase: apply the list changes; true when the step must end.
bool check()
{
    UpdateActiveLists();
    return PendingRoomCode != runtime::kPendingRoomNone;
}

// A timing marker of the debug overlay, open for the scope (also when the step ends early).
class OverlayTiming {
public:
    OverlayTiming(uint32_t colour, const char* label) { render::DebugOverlay_BeginTiming(colour, label); }
    ~OverlayTiming() { end(); }
    OverlayTiming(const OverlayTiming&) = delete;
    OverlayTiming& operator=(const OverlayTiming&) = delete;
    void end()
    {
        if (open_) render::DebugOverlay_EndTiming();
        open_ = false;
    }

private:
    bool open_ = true;
};

// Runs a phase when installed, then the check.
bool phase(void (*fn)())
{
    if (fn != nullptr) fn();
    return check();
}
bool step_phase(int32_t kind)
{
    if (kind == 0 && g_services.update_sequences != nullptr) g_services.update_sequences();
    if (g_services.sequences_step_event != nullptr) g_services.sequences_step_event(kind);
    if (g_services.handle_step != nullptr) g_services.handle_step(kind);
    if (kind == 0 && g_services.dispatch_sprite_messages != nullptr) g_services.dispatch_sprite_messages();
    return check();
}

double game_rate()
{
    if (runtime::second_generation()) return static_cast<double>(static_cast<int64_t>(GameClock::GetFPS()));
    return CurrentRoom != nullptr ? CurrentRoom->speed : 60.0;
}

// Friction, gravity and path, the end-of-path event for instances that existed before this
// phase, then the move by (hspeed, vspeed).
void movement()
{
    runtime::ProfileScope section(Profiler::HandleInstanceMovement);
    ++g_step_counter;
    const int64_t pass = EventPassCounter++;
    for (CInstance* i = CurrentRoom->active.head; i != nullptr;) {
        CInstance* next = i->roomNext;
        if (!i->IsDestroyedOrDeactivated()) {
            const bool pathEnded = g_services.apply_motion != nullptr && g_services.apply_motion(i);
            if (pathEnded && i->eventStamp <= pass) PerformEvent_Safe(i, i, EVENT_OTHER, 8);
            if (!i->IsDestroyedOrDeactivated()) i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
        }
        i = next;
    }
}

// True when some active instance follows a path.
bool any_path(Room* room)
{
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext)
        if (i->pathState != nullptr && i->pathState->pathIndex >= 0 && !i->IsDestroyedOrDeactivated()) return true;
    return false;
}

}  // namespace

StepServices& step_services() { return g_services; }

StepServices default_step_services()
{
    StepServices s;
    s.apply_render_states = GPUState_ApplyAll;
    s.apply_queued_load = Game_ApplyQueuedLoad;
    s.frozen_in_background = [] { return runtime::options().freeze_in_background && !Window_HasFocus(); };
    s.handle_step = HandleStep;
    s.handle_network = Network_Process;
    s.handle_timelines = HandleTimelines;
    s.handle_alarm = HandleAlarm;
    s.handle_keyboard = HandleKeyboard;
    s.handle_joystick = HandleJoystick;
    s.handle_mouse = HandleMouse;
    s.handle_other = HandleOther;
    s.async_process = AsyncQueue_ProcessEvents;
    s.handle_collision = HandleCollision;
    s.apply_motion = [](CInstance* instance) {
        Instance_ApplyFrictionAndGravity(instance);
        return Instance_AdvancePath(instance);
    };
    s.sequences_step_event = [](int32_t sub) { SequenceManager::CallEventForRoomSequences(3, sub); };
    s.update_sequences = SequenceManager::UpdateRoomSequences;
    s.dispatch_sprite_messages = [] {
        Sequence_DispatchSpriteMessageEvents();
        Sequence_ClearSpriteMessageEvents();
    };
    s.update_particles = ParticleSystem_UpdateAll;
    s.draw_room = DrawRoom;
    s.physics_update = PhysicsWorldUpdate;
    return s;
}
int64_t step_counter() { return g_step_counter; }
int64_t step_delta() { return g_step_delta; }

}  // namespace host

namespace {

// The sprite-frames track (with keys) of a sprite's own sequence: its first track.
CSequenceBaseTrack* frames_track(CSequence* s)
{
    CSequenceBaseTrack* t = s->tracksHead;
    return t != nullptr && t->type == TRACK_SPRITE_FRAMES && t->store != nullptr && t->store->GetKeyCount() > 0 ? t
                                                                                                              : nullptr;
}

// Moves the play head of an instance whose sprite animates by its sequence: the loop mode folds it,
// image_index follows the frames track, the messages crossed are queued as sprite events (not on a
// jump), and passing the end runs the animation-end event.
void set_sequence_head(CInstance* instance, CSequence* s, float head, bool jumped, float fps)
{
    const float previous = instance->sequenceHead;
    float direction = head < previous ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(s, &head, &direction, &finished, &wrapped);
    instance->sequenceHeadPrevious = previous;
    instance->sequenceHead = head;
    if (CSequenceBaseTrack* frames = frames_track(s)) instance->image_index = SpriteFramesTrack_EvaluateImageIndex(frames, head);
    if (!jumped)
        Sequence_QueueMessageEvents(s, instance->id, fps, instance->image_speed * instance->sequenceHeadRate, direction,
                                    previous, head);
    if (finished || wrapped) PerformEvent_Safe(instance, instance, EVENT_OTHER, 7);
}

// The head time of the instance's image_index on a frames track: the image's share of the frame
// count picks a key in proportion (and the fraction a time inside it); whole rounds of the frame
// count are whole rounds of the track.
float head_of_image(CInstance* instance, CSequenceBaseTrack* frames)
{
    const IKeyframeStore* store = frames->store;
    const int32_t n = store->GetKeyCount();
    const Keyframe* last = store->Get(n - 1);
    const float length = std::trunc(last->frame + last->length);
    const float count = std::trunc(instance->GetImageNumber());
    float c = count != 0.0f ? instance->image_index / count : 0.0f;
    float q = c - std::trunc(c);
    if (q < 0.0f) {
        c -= 1.0f;
        q += 1.0f;
    }
    const float d = q * float(n);
    int32_t k = int32_t(std::trunc(d));
    float f = d - float(k);
    if (float(MathEpsilon) + f >= 1.0f) {
        ++k;
        f = 0.0f;
    }
    k = std::clamp(k, 0, n - 1);
    return f * store->Get(k)->length + store->Get(k)->frame + std::trunc(c) * length;
}

}  // namespace

void Run_StepInstance(CInstance* instance)
{
    if (runtime::second_generation()) {
        if (CSequence* s = SequenceManager::GetSpriteSequence(instance->sprite_index)) {
            const float fps = float(host::game_rate());
            if (CSequenceBaseTrack* frames = frames_track(s)) {
                // Game code set image_index: the head jumps to the time of that image.
                const float shown = SpriteFramesTrack_EvaluateImageIndex(frames, instance->sequenceHead);
                if (std::fabs(instance->image_index - shown) > float(MathEpsilon))
                    set_sequence_head(instance, s, head_of_image(instance, frames), true, fps);
            }
            float step = instance->image_speed * instance->sequenceHeadRate * s->playbackSpeed;
            if (s->playbackSpeedType == 0) step = fps != 0.0f ? step / fps : 0.0f;
            set_sequence_head(instance, s, instance->sequenceHead + step, false, fps);
            return;
        }
    }
    const CSprite* sprite = runtime::second_generation() ? Sprite_Get(instance->sprite_index) : nullptr;
    if (sprite == nullptr) {
        instance->image_index += instance->image_speed;
    } else if (sprite->speed_type == 1) {
        // The sprite's speed is in frames per game frame.
        instance->image_index += instance->image_speed * sprite->playback_speed;
    } else {
        // Frames per second of the game clock's rate.
        const double rate = GameClock::GetFPS();
        if (rate != 0.0) instance->image_index += float(double(sprite->playback_speed) / rate) * instance->image_speed;
    }
    const float frames = instance->GetImageNumber();
    if (frames <= 0.0f) return;
    bool wrapped = false;
    if (instance->image_index >= frames) {
        instance->image_index -= frames;
        wrapped = true;
    } else if (instance->image_index < 0.0f) {
        instance->image_index += frames;
        wrapped = true;
    }
    if (wrapped) PerformEvent_Safe(instance, instance, EVENT_OTHER, 7);
}

void Run_ApplyDepthChanges()
{
    Room* room = CurrentRoom;
    if (room == nullptr) {
        DepthChangeList.Clear();
        return;
    }
    if (!world::layers_enabled()) {
        // Only instances on the active list are re-sorted: deactivated ones sit on the other list.
        // All leave the list first, then go back one after another in the order of the change
        // list (done for many at once in one pass with the same result). This empties the list.
        room->active.ApplyDepthChanges(DepthChangeList, INSTANCE_DEACTIVATED);
        return;
    }
    for (int32_t k = 0; k < DepthChangeList.count; ++k) Room_UpdateInstanceLayer(room, DepthChangeList.items[k]);
    DepthChangeList.Clear();
}

void UpdateActiveLists()
{
    runtime::ProfileScope section(Profiler::UpdateActiveLists);
    if (ActivationChangeList.count > 0) Room_ApplyActivationChanges(CurrentRoom);
    // An object change may queue another; walk by index so later entries are applied too.
    for (int32_t k = 0; k < ObjectChangeList.count; ++k) {
        CInstance* i = ObjectChangeList.items[k];
        i->ApplyObjectChange();
        i->instanceFlags &= ~INSTANCE_OBJECT_CHANGED;
    }
    ObjectChangeList.Clear();
    if (DepthChangeList.count > 0) Run_ApplyDepthChanges();
    ParticleSystem_ApplyDepthChanges();
    Audio_PollStreams();
}

void Run_InitPendingLists()
{
    ObjectChangeList.Clear();
    DepthChangeList.Clear();
}

void DoAStep()
{
    using namespace host;
    const int64_t now = frame_now();
    g_step_delta = now - g_last_step_time;
    g_last_step_time = now;

    if (g_services.apply_render_states != nullptr) g_services.apply_render_states();
    if (g_services.apply_queued_load != nullptr) g_services.apply_queued_load();
    {
        OverlayTiming io(0xFF00FF00u, "IO&Quillon");
        if (g_services.input_update != nullptr) g_services.input_update();
    }
    if (g_services.frozen_in_background != nullptr && g_services.frozen_in_background()) return;
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    OverlayTiming update(0xFF0000FFu, "Update");

    bool anyTimeline = false;
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) {
        i->xprevious = i->x;
        i->yprevious = i->y;
        if (i->pathState != nullptr && i->pathState->pathIndex >= 0)
            i->pathState->pathPositionPrevious = i->pathState->pathPosition;
        if ((i->instanceFlags & INSTANCE_TIMELINE_RUNNING) != 0) anyTimeline = true;
        Run_StepInstance(i);
    }
    Room_UpdateLayers(room, game_rate());
    LayerEffects_Step();

    if (step_phase(1)) return;
    if (phase(g_services.handle_network)) return;
    if (anyTimeline && phase(g_services.handle_timelines)) return;
    if (phase(g_services.handle_alarm)) return;
    if (phase(g_services.handle_keyboard)) return;
    if (phase(g_services.handle_joystick)) return;
    if (phase(g_services.handle_mouse)) return;
    if (step_phase(0)) return;
    if (CurrentRoom == nullptr) return;
    // A room with a physics world moves its instances through the world, whose update also raises
    // the collision events: the collision pass is not run.
    const bool physics = CurrentRoom->physicsWorld != nullptr && g_services.physics_update != nullptr;
    if (physics)
        g_services.physics_update(static_cast<int32_t>(game_rate()), any_path(CurrentRoom));
    else
        movement();
    if (check()) return;
    if (phase(g_services.handle_other)) return;
    if (phase(g_services.async_process)) return;
    if (!physics && phase(g_services.handle_collision)) return;
    if (step_phase(2)) return;
    if (g_services.update_particles != nullptr) g_services.update_particles();
    update.end();

    if (CurrentRoom == nullptr) return;
    {
        OverlayTiming draw(0xFF00FFFFu, "Draw");
        Room_PurgeDestroyedInstances(CurrentRoom);
        if (frame_state().drawing && g_services.draw_room != nullptr) {
            g_services.draw_room();
            UpdateActiveLists();
        }
    }
    {
        OverlayTiming scroll(0xFF008080u, "Scroll");
        if (CurrentRoom != nullptr) Room_ScrollBackgrounds(CurrentRoom);
        VideoPlayer_Update();
        UpdateActiveLists();
    }
    OverlayTiming collector(0xFFFF0000u, "Garbage Collector");
    GC_Step(-1);
}
