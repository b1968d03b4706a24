// The main window as the runner sees it: the size and style it is made with (fitted to the
// screen from the header's option flags), its window procedure (close, size changes, focus,
// Alt+Enter, mouse capture, the wheel) and the window operations that game code reaches through
// the window builtins: position, size requests, caption, colour, cursor, fullscreen, size limits,
// monitors. The window itself is the one the start-up step "Create Window" made
// (host::main_window()); null in headless runs, where every operation keeps its state and does
// nothing to a window.
//
// Key, character, mouse and device events go on to the input handler that the input module
// installs; the procedure keeps only the window mouse position, the focus and the capture count.
//
// Thread: main thread only (the procedure runs inside Runner_ProcessMessages).
// Failure: operations on a missing window keep their state and report no error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/main_window.h"

namespace host {

// Window styles of the request (the values the size fit reports).
constexpr uint32_t kStylePopup = 0x80000000u;       // borderless or fullscreen
constexpr uint32_t kStyleOverlapped = 0x00CF0000u;  // resizable
constexpr uint32_t kStyleFixed = 0x00CA0000u;       // caption, system menu, minimise box

// Option flag bits of the game header that the window reads.
constexpr uint32_t kFlagFullscreen = 1u << 0;
constexpr uint32_t kFlagKeepAspect = 1u << 4;
constexpr uint32_t kFlagShowCursor = 1u << 5;
constexpr uint32_t kFlagResizable = 1u << 6;
constexpr uint32_t kFlagBorderless = 1u << 14;

// Frames the display waits after a size or fullscreen change before it resets.
constexpr int32_t kResetFrames = 10;

struct WindowFit {
    int32_t width = 0;    // client size after the fit
    int32_t height = 0;
    uint32_t style = kStyleFixed;
    bool fullscreen = false;
};
// Fits a client size of `width` x `height` to a screen of `screen_width` x `screen_height`:
// a too-wide window gets the screen's width, a too-tall one the usable height (the screen less
// the caption and twice the frame, unless borderless); with the keep-aspect bit the other side
// is scaled by the same factor (single precision, truncated).
WindowFit window_fit(int32_t width, int32_t height, uint32_t option_flags, int32_t screen_width, int32_t screen_height,
                     int32_t caption_height, int32_t frame_height);
// The request the start-up's "Create Window" makes the window with, from the header.
platform::main_window::WindowRequest window_request(int32_t width, int32_t height, bool headless);

// What the procedure keeps.
struct WindowProcState {
    bool focus = false;
    int32_t capture_count = 0;      // mouse buttons held over the window
    int32_t mouse_x = 0;            // the last window mouse position
    int32_t mouse_y = 0;
};
const WindowProcState& window_proc_state();

// The input module's entry for key, text, mouse, wheel, focus and device events.
using WindowInputHandler = void (*)(const platform::main_window::WindowEvent& event);
void set_window_input_handler(WindowInputHandler handler);

// Makes Window_Proc the window's event sink and, in windowed runs, the "Code Error" dialog the
// error dialog's provider and the splash drawing the splash's drawer. Idempotent.
void install_window_procedure();

// Records what Window_Create gave the new window: its caption, cursor id and whether it started
// in fullscreen.
void window_created(const char* caption, int32_t cursor_id, bool fullscreen = false);

// The state of the window operations, all back to their defaults (used at start-up and by tests).
void reset_window_state();

}  // namespace host

// "Create Window": makes the window from the header (size fitted to the usable screen, style from
// the option flags), titles it with `caption` (forced), shows the arrow when option bit 5 is set
// and the options show the cursor (none otherwise), keeps `width` x `height` as the base size and
// installs the procedure. Logs its steps on the start-up console. The window, or null with the
// reason in `error` ("Failed to create mainwindow" logged).
void* Window_Create(int32_t width, int32_t height, const char* caption, bool headless, std::string* error);
// The window procedure.
void Window_Proc(const platform::main_window::WindowEvent& event);
// Shows the window, raises it to the top and gives it the focus.
void Window_BringToFront();
// Asks the main loop to end as a closed window does, without the game-end line.
void Host_PostQuit();

bool Window_HasFocus();
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
bool Window_GetFullscreen();
void Window_SetFullscreen(bool fullscreen);
void Window_Center();
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_SetMinWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMaxHeight(int32_t value);
// Only with the header's splash mode 2 or 3, or `force` (window creation forces it).
void Window_SetCaption(const char* text, bool force);
const char* Window_GetCaption();
void Window_SetColour(int32_t colour);
int32_t Window_GetColour();
void Window_SetCursor(int32_t id);
int32_t Window_GetCursor();
// The cursor-table slot of a cursor id; -1 for ids that only are kept.
int32_t Window_CursorSlot(int32_t id);
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMousePosition(int32_t x, int32_t y);
int32_t Window_GetBaseWidth();
int32_t Window_GetBaseHeight();
void Window_SetBaseSize(int32_t width, int32_t height);
// Pending size request of Window_SetSize (-1 when none).
int32_t Window_GetPendingWidth();
int32_t Window_GetPendingHeight();
// Per monitor 8 doubles: the visible part of the rectangle (0 when it misses the monitor) and
// the monitor's desktop rectangle; the number of monitors.
int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out);
// At start-up: no view is mapped yet and the application surface is switched on.
void Window_InitState();
