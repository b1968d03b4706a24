// The game's main window over SDL: starting SDL's video, making and destroying the window, and
// draining the window's event queue into the host's window procedure. Queries and size changes
// of an existing window are in platform/window_display.h and platform/window.h; the window is an
// SDL_Window* handed around as void*.
//
// Two kinds of window:
//  - headless: SDL's offscreen video driver (chosen unless SDL_VIDEODRIVER names another), a
//    hidden window without a GL surface; the renderer then runs on its own surfaceless device;
//  - windowed: the video driver SDL picks, a shown window made for OpenGL, which the renderer
//    draws into.
//
// SDL's video, and the GL library once a windowed window was asked for, stay up from the first
// window until the process ends: unloading them unloads the GL driver, which a restart of the
// runner would only load again (and LeakSanitizer reports the driver's blocks as lost once it is
// unloaded).
//
// Thread: main thread only (SDL's video calls); the event sink is called on it, inside
// pump_events.
// Failure: create returns null with SDL's reason in `error`; pump_events without video reports
// only a posted quit.
#pragma once

#include <cstdint>
#include <string>

namespace platform::main_window {

struct WindowRequest {
    const char* title = "";
    int32_t width = 1;    // client size; values below 1 become 1
    int32_t height = 1;
    bool headless = false;
    bool borderless = false;
    bool resizable = false;
    bool fullscreen = false;   // fullscreen on the desktop's mode
};

// One event of the window, in the window procedure's terms. Positions are client pixels.
struct WindowEvent {
    enum class Kind {
        Close,        // the window's close box
        Quit,         // a quit request: the last window closed (after its Close), SIGINT or SIGTERM
        Resized,      // the client size changed: width, height
        Moved,
        FocusGained,
        FocusLost,
        Minimised,
        Restored,
        KeyDown,      // scancode and keycode are SDL's; repeat; modifiers (below)
        KeyUp,
        Text,         // text: one UTF-8 text input
        MouseMove,    // x, y
        MouseDown,    // button: 1 left, 2 right, 3 middle, 4 and 5 the side buttons; x, y
        MouseUp,
        Wheel,        // wheel: positive up, negative down; modifiers
        DeviceAdded,  // a joystick or pad came or went
        DeviceRemoved,
        FingerDown,   // a touch contact: finger (its id while it lasts); x, y in window pixels
        FingerMove,
        FingerUp,
    };
    Kind kind = Kind::Close;
    int32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    int32_t scancode = 0, keycode = 0;
    bool repeat = false;
    // bit 0 Shift, bit 1 Alt, bit 2 Ctrl, bit 3 left button, bit 4 right button, bit 5 middle
    // button (the buttons for wheel events only).
    int32_t modifiers = 0;
    int32_t button = 0;
    int32_t wheel = 0;
    int64_t finger = 0;
    char text[32] = {};
};

// The window procedure: gets every event that pump_events takes; null: none.
using EventSink = void (*)(const WindowEvent& event);
void set_event_sink(EventSink sink);

// Starts SDL's video once per process (the offscreen driver for headless runs unless
// SDL_VIDEODRIVER names another); true when it is up. `error` (may be null) gets SDL's reason.
bool start_video(bool headless, std::string* error);
// Starts SDL's video when needed and makes the window.
void* create(const WindowRequest& request, std::string* error);
// Destroys the window (null: nothing). SDL's video stays up.
void destroy(void* window);
// Takes every waiting event of SDL's queue, handing each to the event sink; true when one asked to
// quit: the window was closed, or the process got SIGINT or SIGTERM (SDL turns them into a quit
// event), or post_quit was called (with video up or not).
bool pump_events();
// Makes the next pump_events report a quit, without a Close event for the sink (the loop ends
// as for a closed window, but nothing was closed).
void post_quit();
// True once SDL's video is up.
bool video_started();

}  // namespace platform::main_window
