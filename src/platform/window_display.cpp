// The display code's view of the window and desktop over SDL.
#include "platform/window_display.h"

#include <SDL.h>

namespace platform::window_display {

namespace {

// The display code's opaque window pointer is cast back here, and each call asks SDL afresh, with
// nothing cached. Size, rate and cursor queries fall back to fixed values, so their outputs are
// written on every path.
SDL_Window* Sdl(void* window) { return static_cast<SDL_Window*>(window); }

}  // namespace

void show(void* window) {
    if (!window) return;
    SDL_ShowWindow(Sdl(window));
    SDL_RaiseWindow(Sdl(window));
}

void client_size(void* window, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(Sdl(window), &w, &h);
    *width = w;
    *height = h;
}

void set_client_size(void* window, int32_t width, int32_t height) {
    if (window) SDL_SetWindowSize(Sdl(window), width, height);
}

void set_client_size_centred(void* window, int32_t width, int32_t height) {
    if (!window) return;
    SDL_SetWindowSize(Sdl(window), width, height);
    // Centring uses the window's current size, so it follows the resize: growing a centred 800 x
    // 600 window to 1000 x 800 would shift its centre by (100, 100).
    SDL_SetWindowPosition(Sdl(window), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

int32_t display_index(void* window) { return window ? SDL_GetWindowDisplayIndex(Sdl(window)) : 0; }

void desktop_size(void* window, int32_t* width, int32_t* height) {
    SDL_DisplayMode mode;
    // -1 marks a null window as SDL marks a failed lookup, so one test covers both.
    int index = window ? SDL_GetWindowDisplayIndex(Sdl(window)) : -1;
    if (index >= 0 && SDL_GetDesktopDisplayMode(index, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
        return;
    }
    *width = 1920;
    *height = 1080;
}

float refresh_rate(void* window) {
    SDL_DisplayMode mode;
    int index = window ? SDL_GetWindowDisplayIndex(Sdl(window)) : -1;
    // SDL reports 0 for an unknown rate, which must not reach the caller.
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) {
        return static_cast<float>(mode.refresh_rate);
    }
    return 60.0f;
}

void cursor_position(int32_t* x, int32_t* y) {
    int cx = 0, cy = 0;
    // With no window to test, video initialisation decides; otherwise the zeros stand.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&cx, &cy);
    *x = cx;
    *y = cy;
}

void set_cursor_position(int32_t x, int32_t y) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
}

}  // namespace platform::window_display
