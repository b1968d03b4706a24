// What the display code needs of the game window and the desktop, over SDL: showing the window,
// its client size and position, the desktop size and refresh rate of the display it is on, and
// the cursor in desktop coordinates. The window is an SDL_Window* passed as void*; every call
// accepts null (headless), which answers a 1920 x 1080 desktop at 60 Hz, display 0, a cursor at
// (0, 0), and does nothing.
//
// Thread: main thread only (SDL's video calls).
#pragma once

#include <cstdint>

namespace platform::window_display {

void show(void* window);
void client_size(void* window, int32_t* width, int32_t* height);
// Sets the client area's size, keeping the window's top-left corner.
void set_client_size(void* window, int32_t width, int32_t height);
// Sets the client size and centres the window on its display.
void set_client_size_centred(void* window, int32_t width, int32_t height);
// The desktop size and refresh rate (Hz; 60 when the display reports none) of the window's display.
void desktop_size(void* window, int32_t* width, int32_t* height);
float refresh_rate(void* window);
// The index of the display the window is on (0 headless); -1 when SDL cannot tell.
int32_t display_index(void* window);
void cursor_position(int32_t* x, int32_t* y);
void set_cursor_position(int32_t x, int32_t y);

}  // namespace platform::window_display
