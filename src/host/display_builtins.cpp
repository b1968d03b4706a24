// The display and window builtins over the display and the window operations.
#include "host/display_builtins.h"

#include <vector>

#include "host/mouse_mapping.h"
#include "host/window.h"
#include "render/display.h"
#include "render/script_arrays.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace host {

namespace {

void put_real(RValue& r, double value) { r = RValue_MakeReal(value); }

// Display_SetTimingMethod's numbering: 0 vertical-blank pacing, 1 sleep pacing.
constexpr int32_t kDisplayVBlank = 0, kDisplaySleep = 1;

}  // namespace

// Gives each builtin the common signature. The bodies use only the parameters they need, and
// maybe_unused keeps the others from raising warnings.
#define QX_DISPLAY(name)                                                                              \
    void F##name([[maybe_unused]] RValue& r, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* a)

// These two report the desktop's size; the window's own size comes from window_get_width and
// window_get_height.
QX_DISPLAY(display_get_width) { put_real(r, Display_GetDesktopWidth()); }
QX_DISPLAY(display_get_height) { put_real(r, Display_GetDesktopHeight()); }
QX_DISPLAY(display_get_frequency) { put_real(r, Display_GetRefreshRate()); }
QX_DISPLAY(display_get_orientation) { put_real(r, 0); }
QX_DISPLAY(display_reset)
{
    // Only the low byte counts, so 260 is treated as 4. The test below passes a value that shares
    // a bit with the device's mask: with a mask of 14, level 4 is kept and level 16 becomes 0.
    const int32_t aa = Arg_AsInt32(a, 0) & 0xFF;
    const bool vsync = Arg_AsBool(a, 1);
    // A level the device cannot do becomes 0.
    Display_SetAntiAliasing((Display_GetAntiAliasingMask() & aa) != 0 ? aa : 0);
    Display_SetVSync(vsync);
    // The reset is not carried out here; the call only leaves a countdown of 1 with the display.
    Display_SetResetCountdown(1);
}
QX_DISPLAY(display_mouse_get_x) { put_real(r, Display_GetCursorX()); }
QX_DISPLAY(display_mouse_get_y) { put_real(r, Display_GetCursorY()); }
QX_DISPLAY(display_mouse_set)
{
    // Both arguments are converted before the focus test, so they are evaluated even when the
    // cursor is left alone.
    const int32_t x = Arg_AsInt32(a, 0), y = Arg_AsInt32(a, 1);
    if (Window_HasFocus()) Display_SetCursorPos(x, y);
}
// 0 asks for sleep pacing, 1 for vertical-blank pacing; other values change nothing.
QX_DISPLAY(display_set_timing_method)
{
    // The script's numbers run opposite to the display's: script 0 is stored as 1 (sleep) and
    // script 1 as 0 (vertical blank). The getter below turns them back, so a script reads the
    // value it set.
    const int32_t method = Arg_AsInt32(a, 0);
    if (method == 0) Display_SetTimingMethod(kDisplaySleep);
    if (method == 1) Display_SetTimingMethod(kDisplayVBlank);
}
QX_DISPLAY(display_get_timing_method) { put_real(r, Display_GetTimingMethod() == kDisplaySleep ? 0 : 1); }
QX_DISPLAY(display_set_sleep_margin) { runtime::sleep_margin_ms.store(Arg_AsInt32(a, 0)); }
// The cast makes a negative margin read back as a large positive number: -1 returns 4294967295.
QX_DISPLAY(display_get_sleep_margin) { put_real(r, static_cast<uint32_t>(runtime::sleep_margin_ms.load())); }
// Answers 0 without reading an argument or touching the display.
QX_DISPLAY(display_nothing_zero) { put_real(r, 0); }

QX_DISPLAY(window_set_fullscreen) { Window_SetFullscreen(Arg_AsBool(a, 0)); }
QX_DISPLAY(window_get_fullscreen) { put_real(r, Window_GetFullscreen() ? 1 : 0); }
QX_DISPLAY(window_set_size)
{
    // Declarators are evaluated from left to right, whereas C++ leaves the order of a call's
    // arguments open. Converting into locals first therefore fixes which argument is looked at
    // first; the other builtins with several arguments do the same.
    const int32_t width = Arg_AsInt32(a, 0), height = Arg_AsInt32(a, 1);
    Window_SetSize(width, height);
}
QX_DISPLAY(window_set_position)
{
    const int32_t x = Arg_AsInt32(a, 0), y = Arg_AsInt32(a, 1);
    Window_SetPosition(x, y);
}
QX_DISPLAY(window_set_rectangle)
{
    const int32_t x = Arg_AsInt32(a, 0), y = Arg_AsInt32(a, 1), w = Arg_AsInt32(a, 2), h = Arg_AsInt32(a, 3);
    Window_SetRectangle(x, y, w, h);
}
QX_DISPLAY(window_center) { Window_Center(); }
QX_DISPLAY(window_get_x) { put_real(r, Window_GetX()); }
QX_DISPLAY(window_get_y) { put_real(r, Window_GetY()); }
QX_DISPLAY(window_get_width) { put_real(r, Window_GetClientWidth()); }
QX_DISPLAY(window_get_height) { put_real(r, Window_GetClientHeight()); }
QX_DISPLAY(window_get_visible_rects)
{
    const double x1 = Arg_AsReal(a, 0), y1 = Arg_AsReal(a, 1), x2 = Arg_AsReal(a, 2), y2 = Arg_AsReal(a, 3);
    // Starts empty, so the script's array has exactly as many elements as Window_GetVisibleRects
    // puts in, in one flat list.
    std::vector<double> rects;
    Window_GetVisibleRects(x1, y1, x2, y2, &rects);
    render::set_real_array(r, rects.data(), static_cast<int32_t>(rects.size()));
}
QX_DISPLAY(window_set_caption) { Window_SetCaption(Arg_AsString(a, 0), false); }
QX_DISPLAY(window_get_caption) { RValue_InitString(&r, Window_GetCaption()); }
QX_DISPLAY(window_set_cursor) { Window_SetCursor(Arg_AsInt32(a, 0)); }
QX_DISPLAY(window_get_cursor) { put_real(r, Window_GetCursor()); }
QX_DISPLAY(window_set_colour) { Window_SetColour(Arg_AsInt32(a, 0)); }
QX_DISPLAY(window_get_colour) { put_real(r, Window_GetColour()); }
QX_DISPLAY(window_set_min_width) { Window_SetMinWidth(Arg_AsInt32(a, 0)); }
QX_DISPLAY(window_set_max_width) { Window_SetMaxWidth(Arg_AsInt32(a, 0)); }
QX_DISPLAY(window_set_min_height) { Window_SetMinHeight(Arg_AsInt32(a, 0)); }
QX_DISPLAY(window_set_max_height) { Window_SetMaxHeight(Arg_AsInt32(a, 0)); }
// A constant answer; the window is not asked.
QX_DISPLAY(window_get_visible) { put_real(r, 1); }
// Leaves the result as the caller prepared it, unlike window_get_zero, which writes a 0.
QX_DISPLAY(window_nothing) { }
QX_DISPLAY(window_get_zero) { put_real(r, 0); }
QX_DISPLAY(window_mouse_get_x) { put_real(r, Window_GetMouseX()); }
QX_DISPLAY(window_mouse_get_y) { put_real(r, Window_GetMouseY()); }
QX_DISPLAY(window_mouse_set)
{
    const int32_t x = Arg_AsInt32(a, 0), y = Arg_AsInt32(a, 1);
    Window_SetMousePosition(x, y);
}
// The first argument selects the view whose mouse position is wanted; the window_views forms below
// take no argument and read pointer device 0.
QX_DISPLAY(window_view_mouse_get_x) { put_real(r, Window_ViewMouseX(Arg_AsInt32(a, 0))); }
QX_DISPLAY(window_view_mouse_get_y) { put_real(r, Window_ViewMouseY(Arg_AsInt32(a, 0))); }
QX_DISPLAY(window_views_mouse_get_x) { put_real(r, IO_GetDeviceMouseX(0)); }
QX_DISPLAY(window_views_mouse_get_y) { put_real(r, IO_GetDeviceMouseY(0)); }

#undef QX_DISPLAY

}  // namespace host
