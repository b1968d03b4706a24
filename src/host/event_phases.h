// The event phases of one step: alarms, the three step events, the "other" room-boundary events,
// timelines, keyboard, mouse and the legacy joystick. Each phase walks the per-event object lists
// (world/event_dispatch.h) and each listed object's own instances, skipping instances created
// during the phase and instances flagged destroyed or deactivated, and runs the event through
// PerformEvent_Safe with the instance as self and other. The timeline phase walks the room's
// active list instead.
//
// Input: the phases read keys, mouse buttons and the mouse position from host::input_state(), a
// plain record that the input layer (or a test) fills; the joystick phase reads the two legacy
// joysticks through host::event_phase_services().
//
// Thread: main thread only, inside the step.
// Failure: a script exception in an event is handed to the unhandled-exception handler by
// PerformEvent_Safe and the phase continues with the next instance.
#pragma once

#include <cstdint>

void HandleAlarm();
// subEvent 0 step, 1 begin step, 2 end step.
void HandleStep(int32_t subEvent);
// Outside room (7, 0), once per exit, and intersect boundary (7, 1), every step it holds; with
// views enabled, outside view k (7, 40 + k) and boundary view k (7, 50 + k) for every visible view,
// every step they hold.
void HandleOther();
void HandleTimelines();
void HandleKeyboard();
void HandleMouse();
void HandleJoystick();
void Joystick_Rescan();
// Runs (type, subEvent) on every instance of every object listed for it.
void Event_DispatchToList(int32_t type, int32_t subEvent);

namespace host {

// Keyboard and mouse state of one step (device 0). `pressed` and `released` hold for the step in
// which the change happened; Input_ClearStepFlags empties them.
struct InputState {
    bool keyDown[256] = {};
    bool keyPressed[256] = {};
    bool keyReleased[256] = {};
    // Set only by input playback.
    bool anyKeyDown = false;
    bool anyKeyPressed = false;
    bool anyKeyReleased = false;
    // Buttons 1 left, 2 right, 3 middle (index 0 unused).
    bool buttonDown[4] = {};
    bool buttonPressed[4] = {};
    bool buttonReleased[4] = {};
    bool wheelUp = false;
    bool wheelDown = false;
    // Room coordinates of device 0 as the input layer reports them, and the positions the mouse
    // phase keeps.
    int32_t deviceMouseX = 0;
    int32_t deviceMouseY = 0;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t previousMouseX = 0;
    int32_t previousMouseY = 0;
    // window_get_visible: the mouse phase does nothing while it is false.
    bool windowVisible = true;
};
InputState& input_state();
// A key goes down or up: sets held, and pressed or released when the state changes.
void Input_KeyEvent(int32_t key, bool down);
// A mouse button (1 to 3) goes down or up, likewise.
void Input_ButtonEvent(int32_t button, bool down);
// Clears the pressed, released and wheel flags (end of a step).
void Input_ClearStepFlags();

// What the phases need of subsystems built elsewhere; null members: no gestures, no joysticks.
struct EventPhaseServices {
    // Tracks touches and dispatches the gesture events, before the mouse events.
    void (*gesture_update)() = nullptr;
    // Joystick 0 or 1: true with positions (0 to 65535) and the button mask when it is present.
    bool (*joystick_read)(int32_t joystick, int32_t* x, int32_t* y, uint32_t* buttons) = nullptr;
    // Device 0's room position as it maps when the mouse pass runs (views and cameras may have
    // moved since the input update); null: the input state's deviceMouseX and deviceMouseY.
    void (*device_mouse)(int32_t* x, int32_t* y) = nullptr;
};
EventPhaseServices& event_phase_services();
// Forgets the cached joystick answer and presence (a new game).
void event_phases_reset();

}  // namespace host
