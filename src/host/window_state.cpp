// The window operations behind the window builtins: position, size requests, caption, colour,
// cursor, fullscreen, size limits, mouse position, base size and monitors.
#include <algorithm>
#include <string>

#include "data/game_header.h"
#include "host/mouse_mapping.h"
#include "host/options.h"
#include "host/startup.h"
#include "host/window.h"
#include "platform/window.h"
#include "platform/window_display.h"
#include "render/display.h"
#include "world/room_draw.h"

namespace {

struct WindowState {
    std::string caption;
    int32_t cursor_id = 0;
    bool fullscreen = false;
    int32_t saved_width = 0, saved_height = 0;   // the display size when fullscreen was entered
    int32_t pending_width = -1, pending_height = -1;
    int32_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;
    int32_t base_width = 0, base_height = 0;
};

WindowState g_state;

// Looked up on each use, because the handle is set only after Window_Create has returned.
void* window() { return host::main_window(); }

// The platform call takes the four limits together, so each setter stores its own value first and
// then sends the whole set.
void apply_limits()
{
    platform::window::set_size_limits(window(), g_state.min_width, g_state.min_height, g_state.max_width,
                                      g_state.max_height);
}

}  // namespace

namespace host {

void reset_window_state() { g_state = WindowState{}; }

// Only records: Window_Create has already applied these settings, and host::main_window() may not
// be set yet. The display is told of a fullscreen start, but no reset countdown begins, unlike in
// Window_SetFullscreen.
void window_created(const char* caption, int32_t cursor_id, bool fullscreen)
{
    g_state.caption = caption != nullptr ? caption : "";
    g_state.cursor_id = cursor_id;
    g_state.fullscreen = fullscreen;
    if (fullscreen) Display_SetFullscreenWanted(true);
}

}  // namespace host

// Either source is enough: the flag kept from focus events, or the platform's answer at this
// moment.
bool Window_HasFocus() { return host::window_proc_state().focus || platform::window::is_active(window()); }

int32_t Window_GetClientWidth()
{
    int32_t width = 0, height = 0;
    platform::window_display::client_size(window(), &width, &height);
    return width;
}

int32_t Window_GetClientHeight()
{
    int32_t width = 0, height = 0;
    platform::window_display::client_size(window(), &width, &height);
    return height;
}

int32_t Window_GetX()
{
    int32_t x = 0, y = 0;
    platform::window::client_position(window(), &x, &y);
    return x;
}

int32_t Window_GetY()
{
    int32_t x = 0, y = 0;
    platform::window::client_position(window(), &x, &y);
    return y;
}

bool Window_GetFullscreen() { return g_state.fullscreen; }

void Window_SetFullscreen(bool fullscreen)
{
    // A repeated request must stop here, or it would overwrite the saved size and restart the
    // countdown.
    if (fullscreen == g_state.fullscreen) return;
    if (fullscreen) {
        g_state.saved_width = Display_GetWidth();
        g_state.saved_height = Display_GetHeight();
    }
    g_state.fullscreen = fullscreen;
    Display_SetFullscreenWanted(fullscreen);
    // State and countdown are set before the window changes, so a Resized event caused by the
    // switch is ignored by host::on_resized instead of becoming a new pending size.
    Display_SetResetCountdown(host::kResetFrames);
    platform::window::set_fullscreen(window(), fullscreen);
}

void Window_Center()
{
    if (g_state.fullscreen || window() == nullptr) return;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    platform::window::border_sizes(window(), &top, &left, &bottom, &right);
    const int32_t outer_w = Window_GetClientWidth() + left + right;
    const int32_t outer_h = Window_GetClientHeight() + top + bottom;
    // Centres the window with its borders, then steps in by the border to place the client area.
    // With a 1920 wide desktop, a 1280 client and borders of 8, outer_w is 1296, x is 312 and the
    // client starts at 320. A window wider than the desktop gets a negative x.
    const int32_t x = (Display_GetDesktopWidth() - outer_w) / 2;
    const int32_t y = (Display_GetDesktopHeight() - outer_h) / 2;
    platform::window::set_client_position(window(), x + left, y + top);
}

void Window_SetPosition(int32_t x, int32_t y)
{
    if (g_state.fullscreen) return;
    // SDL places the client area itself: the frame needs no allowance.
    platform::window::set_client_position(window(), x, y);
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return;
    // Stored before the comparison below, so asking for the current size still replaces an earlier
    // pending request.
    g_state.pending_width = width;
    g_state.pending_height = height;
    Display_SetPendingSize(width, height);
    if (width == Window_GetClientWidth() && height == Window_GetClientHeight()) return;
    const int32_t countdown = Display_GetResetCountdown();
    // Restarts the wait at 10 frames, so a run of requests ends in one reset. A countdown of 0 or
    // 4 becomes 10; a longer one, say 25, is kept, and one at 1 is left to run out. In fullscreen
    // the size stays pending without a countdown.
    if (!g_state.fullscreen && countdown <= host::kResetFrames && countdown != 1) Display_SetResetCountdown(host::kResetFrames);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // In fullscreen the move is dropped, while the size is still recorded.
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    // The window has its place: the display change that applies the size must not centre it.
    Display_SetNoResizeNeeded();
}

void Window_SetMinWidth(int32_t value) { g_state.min_width = value; apply_limits(); }
void Window_SetMinHeight(int32_t value) { g_state.min_height = value; apply_limits(); }
void Window_SetMaxWidth(int32_t value) { g_state.max_width = value; apply_limits(); }
void Window_SetMaxHeight(int32_t value) { g_state.max_height = value; apply_limits(); }

void Window_SetCaption(const char* text, bool force)
{
    const int32_t mode = data::game_header().splash_mode;
    if (!force && mode != 2 && mode != 3) return;
    g_state.caption = text != nullptr ? text : "";
    platform::window::set_title(window(), g_state.caption.c_str());
}

// Points into the stored caption, so it is valid only until the caption is next changed or the
// state is reset.
const char* Window_GetCaption() { return g_state.caption.c_str(); }

// Keeps the low 24 bits and forces the top byte to 0xFF; the getter masks that byte off again.
// Setting -1 therefore reads back as 16777215.
void Window_SetColour(int32_t colour) { runtime::options().window_colour = (uint32_t(colour) & 0xFFFFFFu) | 0xFF000000u; }

int32_t Window_GetColour() { return int32_t(runtime::options().window_colour & 0xFFFFFFu); }

// Several ids share a slot: -13 to -18 all give 11. Positive ids, -20 and anything below -22 give
// -1.
int32_t Window_CursorSlot(int32_t id)
{
    switch (id) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -19: return 12;
    case -22: return 14;
    default: return id <= -13 && id >= -18 ? 11 : -1;
    }
}

void Window_SetCursor(int32_t id)
{
    // Kept even when the id has no slot or the options hide the cursor, so Window_GetCursor
    // returns what was asked for.
    g_state.cursor_id = id;
    const int32_t slot = Window_CursorSlot(id);
    if (slot < 0 || !runtime::options().show_cursor) return;
    platform::window::set_cursor(slot);
}

int32_t Window_GetCursor() { return g_state.cursor_id; }

int32_t Window_GetMouseX() { return host::window_proc_state().mouse_x; }
int32_t Window_GetMouseY() { return host::window_proc_state().mouse_y; }

void Window_SetMousePosition(int32_t x, int32_t y)
{
    // Moves the pointer only while the window is active. The stored mouse position is not touched
    // here; it follows from mouse events.
    if (platform::window::is_active(window())) platform::window::warp_mouse(window(), x, y);
}

int32_t Window_GetBaseWidth() { return g_state.base_width; }
int32_t Window_GetBaseHeight() { return g_state.base_height; }

void Window_SetBaseSize(int32_t width, int32_t height)
{
    g_state.base_width = width;
    g_state.base_height = height;
}

int32_t Window_GetPendingWidth() { return g_state.pending_width; }
int32_t Window_GetPendingHeight() { return g_state.pending_height; }

int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out)
{
    const std::vector<platform::window::MonitorRect> monitors = platform::window::monitors();
    out->assign(monitors.size() * 8, 0.0);
    for (size_t i = 0; i < monitors.size(); ++i) {
        const platform::window::MonitorRect& m = monitors[i];
        double* record = out->data() + i * 8;
        record[4] = m.left;
        record[5] = m.top;
        record[6] = m.right;
        record[7] = m.bottom;
        // Strict comparisons, so a rectangle that only touches a monitor's edge leaves the first
        // four values 0. With monitors spanning x 0 to 1920 and 1920 to 3840, a rectangle from
        // 1800 to 2000 yields 1800 to 1920 and 1920 to 2000. The values are edges, not sizes.
        if (x2 > m.left && x1 < m.right && y2 > m.top && y1 < m.bottom) {
            record[0] = std::max<double>(x1, m.left);
            record[1] = std::max<double>(y1, m.top);
            record[2] = std::min<double>(x2, m.right);
            record[3] = std::min<double>(y2, m.bottom);
        }
    }
    return int32_t(monitors.size());
}

void Window_InitState()
{
    Window_ClearAllViewMappings();
    AppSurface_SetEnabled(true);
}
