// The game's main window over SDL: starting SDL's video, making and destroying the window, and
// draining the window's event queue. Queries and size changes of an existing window are in
// platform/window_display.h; the window is an SDL_Window* handed around as void*.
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
// Thread: main thread only (SDL's video calls).
// Failure: create returns null with SDL's reason in `error`; pump_events without video does
// nothing and reports no quit.
#pragma once

#include <cstdint>
#include <string>

namespace platform::main_window {

struct WindowRequest {
    const char* title = "";
    int32_t width = 1;    // client size; values below 1 become 1
    int32_t height = 1;
    bool headless = false;
};

// Starts SDL's video (once per process) and makes the window.
void* create(const WindowRequest& request, std::string* error);
// Destroys the window (null: nothing). SDL's video stays up.
void destroy(void* window);
// Takes every waiting event of SDL's queue; true when one asked to quit: the window was closed,
// or the process got SIGINT or SIGTERM (SDL turns them into a quit event).
bool pump_events();
// True once SDL's video is up.
bool video_started();

}  // namespace platform::main_window
