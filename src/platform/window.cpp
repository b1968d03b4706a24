/*
 * Turns plain calls into SDL calls: a window arrives as void*, is cast back to SDL_Window*, and
 * results leave as integers, strings or rectangles. Functions given a window test it for null,
 * while those working on the mouse, cursor, clipboard or displays test that SDL's video is up. The
 * message box tests neither and relies on SDL's own result. The one state kept between calls is
 * the table of system cursors, filled as slots are first used.
 */
#include "platform/window.h"

#include <SDL.h>

#include <array>

namespace platform::window {

namespace {

SDL_Window* sdl(void* window) { return static_cast<SDL_Window*>(window); }

bool video_up() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// System cursors of the table; -1: none shown. Up arrow and help have no system cursor of
// their own and show the arrow.
constexpr std::array<int, 16> kCursorKinds = {
    SDL_SYSTEM_CURSOR_ARROW,  -1, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
    SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEALL, -1,
};
// Indexed by SDL's cursor kind, not by slot, so slots 0, 8 and 13 share a single arrow. Null means
// not made yet.
std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> g_cursors{};

}  // namespace

void client_position(void* window, int32_t* x, int32_t* y)
{
    int cx = 0, cy = 0;
    if (window != nullptr) SDL_GetWindowPosition(sdl(window), &cx, &cy);
    *x = cx;
    *y = cy;
}

void set_client_position(void* window, int32_t x, int32_t y)
{
    if (window != nullptr) SDL_SetWindowPosition(sdl(window), x, y);
}

void border_sizes(void* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right)
{
    int t = 0, l = 0, b = 0, r = 0;
    // A failed query may leave some values written, so all four go back to zero together.
    if (window == nullptr || SDL_GetWindowBordersSize(sdl(window), &t, &l, &b, &r) != 0) t = l = b = r = 0;
    *top = t;
    *left = l;
    *bottom = b;
    *right = r;
}

void usable_screen(void* window, int32_t* width, int32_t* height)
{
    *width = 1920;
    *height = 1080;
    if (!video_up()) return;
    // The display index is negative when SDL cannot tell; the call below then falls back to
    // display 0. The defaults written above stand whenever no usable bounds come back.
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(sdl(window)) : 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        *width = bounds.w;
        *height = bounds.h;
    }
}

void set_title(void* window, const char* utf8)
{
    if (window != nullptr) SDL_SetWindowTitle(sdl(window), utf8 != nullptr ? utf8 : "");
}

void set_size_limits(void* window, int32_t min_width, int32_t min_height, int32_t max_width, int32_t max_height)
{
    if (window == nullptr) return;
    // SDL rejects a minimum of zero or less, so "no limit" becomes 1.
    SDL_SetWindowMinimumSize(sdl(window), min_width > 0 ? min_width : 1, min_height > 0 ? min_height : 1);
    // SDL takes 0 x 0 as "no maximum" only for both sides together; a single limit keeps the
    // other side open with a size no screen reaches.
    const int open = 1 << 16;
    // With max_width 800 and max_height 0 the maximum becomes 800 x 65536. With neither given it
    // is 65536 on both sides, which also lifts a limit set earlier.
    if (max_width > 0 || max_height > 0)
        SDL_SetWindowMaximumSize(sdl(window), max_width > 0 ? max_width : open, max_height > 0 ? max_height : open);
    else
        SDL_SetWindowMaximumSize(sdl(window), open, open);
}

void set_fullscreen(void* window, bool fullscreen)
{
    if (window != nullptr) SDL_SetWindowFullscreen(sdl(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void bring_to_front(void* window)
{
    if (window == nullptr) return;
    SDL_ShowWindow(sdl(window));
    // Being topmost for a moment helps the raise take effect where a plain raise may be ignored;
    // dropping the flag last keeps the window from staying pinned above others.
    SDL_SetWindowAlwaysOnTop(sdl(window), SDL_TRUE);
    SDL_RaiseWindow(sdl(window));
    SDL_SetWindowAlwaysOnTop(sdl(window), SDL_FALSE);
}

bool is_active(void* window)
{
    return window != nullptr && (SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void warp_mouse(void* window, int32_t x, int32_t y)
{
    if (window != nullptr) SDL_WarpMouseInWindow(sdl(window), x, y);
}

void capture_mouse(bool on)
{
    if (video_up()) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void set_cursor(int32_t slot)
{
    if (slot < 0 || slot >= int32_t(kCursorKinds.size()) || !video_up()) return;
    const int kind = kCursorKinds[size_t(slot)];
    if (kind < 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // A reference, so a new cursor lands in the table. If creation fails the entry stays null, the
    // previous shape is shown, and the next call tries again.
    SDL_Cursor*& cursor = g_cursors[size_t(kind)];
    if (cursor == nullptr) cursor = SDL_CreateSystemCursor(SDL_SystemCursor(kind));
    if (cursor != nullptr) SDL_SetCursor(cursor);
    SDL_ShowCursor(SDL_ENABLE);
}

std::string clipboard_text()
{
    if (!video_up() || SDL_HasClipboardText() != SDL_TRUE) return {};
    // SDL allocates this text for the caller: it is copied first, then released with SDL_free,
    // which accepts null.
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
}

bool clipboard_has_text() { return video_up() && SDL_HasClipboardText() == SDL_TRUE; }

bool set_clipboard_text(const std::string& utf8)
{
    if (!video_up() || SDL_SetClipboardText(utf8.c_str()) != 0) return false;
    // Taking the clipboard is a request that may still sit in the display connection's output
    // buffer: asking who owns the clipboard is a round trip, so once it returns other programs
    // see the new owner.
    SDL_HasClipboardText();
    return true;
}

std::vector<MonitorRect> monitors()
{
    std::vector<MonitorRect> result;
    if (!video_up()) return result;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        // A display that cannot be read is skipped, so later entries may sit at a lower index than
        // their SDL display number.
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        // Right and bottom lie one past the last pixel: a 1920 x 1080 display at (1920, 0) gives
        // 1920, 0, 3840, 1080.
        result.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
    }
    return result;
}

int32_t message_box(const char* title, const char* text, const std::vector<std::string>& buttons)
{
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        SDL_MessageBoxButtonData button{};
        button.flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        // The id is the button's index, so SDL's answer can be returned unchanged.
        button.buttonid = int(i);
        // Borrowed pointer: `buttons` must stay unchanged until the box closes, which holds
        // because the call below blocks.
        button.text = buttons[i].c_str();
        data.push_back(button);
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = title != nullptr ? title : "";
    box.message = text != nullptr ? text : "";
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    // Closing the box without pressing a button also yields -1, the same answer as a failure to
    // show it.
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return chosen;
}

}  // namespace platform::window
