// The window's operations over SDL beyond making it (platform/main_window.h): position, caption,
// size limits, fullscreen, raising, the cursor table, mouse capture and warping, the clipboard,
// the monitors and modal message boxes. The window is an SDL_Window* passed as void*; every
// call taking one accepts null (headless) and then does nothing or answers the stated default.
//
// Thread: main thread only (SDL's video calls).
// Failure: the clipboard and monitor calls need SDL's video: without it they answer empty text,
// false, or no monitors; message_box answers -1 when no box can be shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::window {

// Screen position of the client area's top-left corner ((0, 0) for null).
void client_position(void* window, int32_t* x, int32_t* y);
// Moves the window so that its client area's top-left lands on (x, y).
void set_client_position(void* window, int32_t x, int32_t y);
// Frame sizes around the client area (0 each for null or when the system does not tell).
void border_sizes(void* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right);
// The usable part of the screen the window is on (without panels); 1920 x 1080 when unknown.
void usable_screen(void* window, int32_t* width, int32_t* height);
void set_title(void* window, const char* utf8);
// Limits of the client size; 0 means none.
void set_size_limits(void* window, int32_t min_width, int32_t min_height, int32_t max_width, int32_t max_height);
// Fullscreen on the desktop's mode, or back to the window.
void set_fullscreen(void* window, bool fullscreen);
// Shows the window, raises it above the others and gives it the focus.
void bring_to_front(void* window);
// True while the window has the keyboard focus.
bool is_active(void* window);
// Moves the system cursor to client point (x, y).
void warp_mouse(void* window, int32_t x, int32_t y);
// Keeps the mouse reporting to the window while a button is held outside it.
void capture_mouse(bool on);

// The cursor table: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 size north-east/south-west, 5 size
// north/south, 6 size north-west/south-east, 7 size west/east, 8 up arrow (shown as the arrow),
// 9 wait, 10 hand, 11 no, 12 arrow with wait, 13 help (shown as the arrow), 14 size all, 15 none.
// Slots out of range change nothing. The system cursors are made once and kept.
void set_cursor(int32_t slot);

// The clipboard's text as UTF-8; empty when it holds none.
std::string clipboard_text();
bool clipboard_has_text();
// Puts the text on the clipboard; false when it could not.
bool set_clipboard_text(const std::string& utf8);

struct MonitorRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The desktop rectangle of every monitor, in SDL's display order.
std::vector<MonitorRect> monitors();

// A modal message box titled `title` with `text` and the buttons (first one the default);
// the index of the button chosen, -1 when none could be shown.
int32_t message_box(const char* title, const char* text, const std::vector<std::string>& buttons);

}  // namespace platform::window
