// One game step: input update, the event phases in their fixed order, movement, drawing, the
// background scroll and a collector step. After every phase the pending list changes are applied
// (UpdateActiveLists) and the step ends as soon as a room change or another room code is pending.
//
// Seams: the event phases, movement, drawing and input live in other components; the step calls
// them through host::step_services(), whose null members are skipped. It starts out holding the
// runner's own phases (default_step_services); the input layer adds its update at start-up and
// tests install their own.
//
// Ownership: nothing is owned here. Thread: main thread only, under the run lock.
// Failure: script exceptions from events propagate to the frame (Run_Frame).
#pragma once

#include <cstdint>

class CInstance;

namespace host {

struct StepServices {
    // Sets every render state again at the start of the step.
    void (*apply_render_states)() = nullptr;
    // Reads a saved game queued by game_load / game_load_buffer (before the input update).
    bool (*apply_queued_load)() = nullptr;
    void (*input_update)() = nullptr;
    // True when the game is frozen while its window is inactive (the step stops after input).
    bool (*frozen_in_background)() = nullptr;
    // HandleStep(0 normal, 1 begin, 2 end).
    void (*handle_step)(int32_t kind) = nullptr;
    // The network phase: every socket and server served once (after the begin-step events).
    void (*handle_network)() = nullptr;
    void (*handle_timelines)() = nullptr;
    void (*handle_alarm)() = nullptr;
    void (*handle_keyboard)() = nullptr;
    void (*handle_joystick)() = nullptr;
    void (*handle_mouse)() = nullptr;
    void (*handle_other)() = nullptr;
    void (*async_process)() = nullptr;
    void (*handle_collision)() = nullptr;
    // Friction, gravity and path advance of one instance; true when it reached the end of its path.
    bool (*apply_motion)(CInstance* instance) = nullptr;
    // The room's sequences: their step functions (sub-event 0 step, 1 begin, 2 end) before the
    // instances' events of that kind; the room pass (heads moved, tracks evaluated, messages and
    // moments delivered) before the step functions; the sprite messages queued meanwhile after the
    // instances' step events.
    void (*sequences_step_event)(int32_t sub) = nullptr;
    void (*update_sequences)() = nullptr;
    void (*dispatch_sprite_messages)() = nullptr;
    // The particle systems' update, after the end-step events.
    void (*update_particles)() = nullptr;
    void (*draw_room)() = nullptr;
    // The movement phase of a room with a physics world (PhysicsWorldUpdate: fps, whether any
    // active instance follows a path); that room's step has no collision pass.
    void (*physics_update)(int32_t fps, bool anyPath) = nullptr;
};
StepServices& step_services();
// The runner's phases: the event passes, the asynchronous delivery, the collision pass, motion
// and paths, and the room drawing (no input update: the input layer installs it).
StepServices default_step_services();

// Steps taken (incremented at the start of each movement phase) and the last step delta
// (microseconds, what delta_time reads).
int64_t step_counter();
int64_t step_delta();

}  // namespace host

void DoAStep();
// Applies the pending activation, object and depth changes.
void UpdateActiveLists();
// Re-sorts the instances of the depth-change list and empties it.
void Run_ApplyDepthChanges();
// Advances image_index by image_speed and wraps it, with the animation-end event on a wrap.
void Run_StepInstance(CInstance* instance);
// Empties the object-change and depth-change lists.
void Run_InitPendingLists();
