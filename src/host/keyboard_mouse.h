// Keyboard and mouse state as game code sees it: stable for a whole step.
//
// The window's input messages (IO_On...) only change a shadow copy; once per step IO_Update clears
// the live pressed/released edges and latches the shadow into the live state, so every press and
// every release is seen in exactly one step. Device 0 is the mouse; devices 1..9 exist for touch
// and playback. Also here: the keyboard string (UTF-32, at most 1024 characters), the key remap,
// and the 128 virtual keys (screen rectangles that turn a held left button into key or button
// edges).
//
// Keyboard string: when a typed character would pass 1023 characters, the oldest character is
// dropped so that the newest text is kept.
//
// Ownership: process-wide state, no allocation. Thread: main thread only (messages are handled by
// the pump between frames). Failure: out-of-range keys, buttons and devices are ignored by setters
// and read as false / 0.
#pragma once

#include <cstdint>

#include "platform/main_window.h"

constexpr int32_t IO_DEVICE_COUNT = 10;
constexpr int32_t IO_BUTTON_COUNT = 5;
constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_STRING_CAPACITY = 1025;  // 1024 characters and the terminator
constexpr int32_t IO_INPUT_POINT_COUNT = 128;
constexpr int32_t VIRTUAL_KEY_COUNT = 128;

struct InputState {
    int32_t lastchar = 0;
    uint32_t string[IO_STRING_CAPACITY] = {};
    int32_t stringLength = 0;
    int32_t lastkey = 0;
    int32_t key = 0;
    uint8_t anyKeyPressed = 0, anyKeyReleased = 0, anyKeyDown = 0;  // set only by input playback
    uint8_t keyDown[IO_KEY_COUNT] = {};
    uint8_t keyReleased[IO_KEY_COUNT] = {};
    uint8_t keyPressed[IO_KEY_COUNT] = {};
    int32_t mouseLastButton[IO_DEVICE_COUNT] = {};
    int32_t mouseButton[IO_DEVICE_COUNT] = {};
    // index device * 5 + (button - 1)
    uint8_t mouseDown[IO_DEVICE_COUNT * IO_BUTTON_COUNT] = {};
    uint8_t mouseReleased[IO_DEVICE_COUNT * IO_BUTTON_COUNT] = {};
    uint8_t mousePressed[IO_DEVICE_COUNT * IO_BUTTON_COUNT] = {};
    uint8_t wheelUp[IO_DEVICE_COUNT] = {};
    uint8_t wheelDown[IO_DEVICE_COUNT] = {};
    int32_t cursorScreenX = 0, cursorScreenY = 0;    // as recorded
    int32_t cursorWindowX = 0, cursorWindowY = 0;    // device 0, as recorded
    int32_t windowX[IO_DEVICE_COUNT] = {};           // per-device window positions
    int32_t windowY[IO_DEVICE_COUNT] = {};
    int32_t keyMap[IO_KEY_COUNT] = {};
    int32_t stepCounter = 0;
};

// One contact of the input-point blocks: state bit 31 set means active at window (x, y).
struct InputPoint {
    int32_t state, x, y, word3, word4;
};

struct VirtualKey {
    uint16_t flags = 0;   // bit 0 in use, bit 1 shown
    uint16_t slot = 0;    // handle = slot + 1
    int32_t left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;  // GUI coordinates
    int32_t word0 = 0, word1 = 0;
    int32_t keyCode = 0;      // 0: a mouse-button key
    int32_t mouseButton = 0;  // 1..5 of device 0
};
constexpr uint16_t VIRTUAL_KEY_IN_USE = 1, VIRTUAL_KEY_SHOWN = 2;

// The live state (read by the builtins, the event passes, recording and playback).
InputState& IO_Live();
// The window's input-point block (written by the messages) and the step's block (copied from the
// window's by the main loop before every frame; read by the virtual keys).
InputPoint* IO_WindowInputPoints();
InputPoint* IO_StepInputPoints();

// ---- window messages ----
void IO_OnKeyDown(int32_t virtualKey, int32_t modifiers, bool repeat);
void IO_OnKeyUp(int32_t virtualKey, int32_t modifiers);
void IO_OnChar(int32_t character);
void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y);
void IO_OnWheelUp(bool* handled);
void IO_OnWheelDown(bool* handled);
// The cursor's window position (every mouse move).
void IO_OnMouseMove(int32_t x, int32_t y);
// A touch contact (phase 0 down, 1 move, 2 up) of a finger at window (x, y): button 1 of the lowest
// free device 1..9 from down to up; ignored when all nine are held.
void IO_OnFinger(int32_t phase, int64_t finger, int32_t x, int32_t y);

// The window procedure's key, text, mouse, wheel and focus events as the messages above: SDL
// scancodes become virtual-key codes (platform/input_translation.h); losing the focus clears the
// keyboard and mouse device 0.
void IO_OnWindowEvent(const platform::main_window::WindowEvent& event);

// ---- per step and life cycle ----
// Clears the state and the input points, resets the key remap, makes the virtual-key table,
// connects the services (IO_ConnectServices) and opens the "-record" / "-playback" file
// (host/input_recording.h).
void IO_Init();
// The state as before IO_Init: cleared, no key remap, no virtual-key table, nothing connected.
void IO_ResetState();
// Installs the input update as the step's (with the display sizes refreshed first),
// IO_OnWindowEvent as the window's input handler, the mouse pass's pointer position, the keyboard
// and mouse builtin variables, and the view mapping and application-surface rectangle in the
// renderer's services.
void IO_ConnectServices();
// Frees the virtual-key table (VirtualKey_Table and VirtualKey_FindFree give null until the next
// IO_Init), closes the record file and shuts the gamepads down.
void IO_Shutdown();
void IO_OnGameLoaded();
// Clears the live edges, latches the window's input, updates the virtual keys and the input
// recorder (or, playing a record file, reads its next frame in their place), writes the frame of
// a record file, and publishes the step's state to the event phases.
void IO_Update();
// Copies the live device-0 state into the event phases' step record (host/event_phases.h).
void IO_PublishToEventPhases();
void IO_LatchWindowInput();

// ---- clearing ----
// Each clear reaches the event phases' step record too, so that the passes after it in the same step
// see the cleared state.
void IO_Clear();
void IO_ClearKeyboard();
void IO_ClearKey(int32_t key);
void IO_ClearMouseDevice(int32_t device);
void IO_ClearMouseButton(int32_t button, int32_t device);

// ---- accessors ----
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
int32_t IO_GetKey();
void IO_SetKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(const char* text);
// The live string as UTF-8 in a static buffer, valid until the next call.
const char* IO_GetKeyboardString();
// Up to 1024 code points of the UTF-8 text (null: empty).
void IO_SetKeyboardString(const char* utf8);
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();
bool IO_MouseButtonDown(int32_t button, int32_t device);
// A device-0 button as the window's messages left it (the shadow state, before the step's latch).
bool IO_ShadowMouseButtonDown(int32_t button);
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
int32_t IO_GetMouseButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);

// Mouse-button tests of a device: 1..5 that button; 0 true when none is down (or, for the edges,
// none pressed / released); -1 true when any is.
bool Mouse_CheckButton(int32_t button, int32_t device);
bool Mouse_CheckButtonPressed(int32_t button, int32_t device);
bool Mouse_CheckButtonReleased(int32_t button, int32_t device);

// ---- virtual keys ----
// The virtual-key table (VIRTUAL_KEY_COUNT entries, made by IO_Init).
VirtualKey* VirtualKey_Table();
VirtualKey* VirtualKey_FindFree();
void VirtualKey_Delete(int32_t slot);
void IO_ClearVirtualKeyStates();
void VirtualKey_Update();

// Registers the "Interaction.." family: the dialog and high-score rows (not built yet), the
// keyboard and mouse tests, the on-screen keyboard names only for game data of major version 2 or
// later, then the clears.
void IO_RegisterInteractionBuiltins();
// Registers the members of the "Quillon.." family that work here, in the family's order: virtual
// keys, GUI size, device mouse (Quillon_ names, then device_ names), application surface.
void IO_RegisterDeviceMouseBuiltins();
