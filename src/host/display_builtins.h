// The display and window builtins: display queries (size, refresh rate, cursor), the frame pacing
// method and sleep margin, display resets; the game window's size, position, fullscreen, caption,
// cursor, colour, size limits and the mouse in window and room space; and the members that do
// nothing on this platform (registered all the same). Thin: the state is the display's
// (render/display.h) and the window's (host/window.h); window changes are requests that a later
// frame's display reset applies.
//
// Thread: main thread only. Failure: none of these raises an error of its own.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace host {

#define QX_DISPLAY_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_DISPLAY_BUILTIN(display_get_width);
QX_DISPLAY_BUILTIN(display_get_height);
QX_DISPLAY_BUILTIN(display_get_frequency);
QX_DISPLAY_BUILTIN(display_get_orientation);
QX_DISPLAY_BUILTIN(display_reset);
QX_DISPLAY_BUILTIN(display_mouse_get_x);
QX_DISPLAY_BUILTIN(display_mouse_get_y);
QX_DISPLAY_BUILTIN(display_mouse_set);
QX_DISPLAY_BUILTIN(display_set_timing_method);
QX_DISPLAY_BUILTIN(display_get_timing_method);
QX_DISPLAY_BUILTIN(display_set_sleep_margin);
QX_DISPLAY_BUILTIN(display_get_sleep_margin);
// display_set_windows_alternate_sync, display_set_ui_visibility: nothing; result 0.
QX_DISPLAY_BUILTIN(display_nothing_zero);
QX_DISPLAY_BUILTIN(window_set_fullscreen);
QX_DISPLAY_BUILTIN(window_get_fullscreen);
QX_DISPLAY_BUILTIN(window_set_size);
QX_DISPLAY_BUILTIN(window_set_position);
QX_DISPLAY_BUILTIN(window_set_rectangle);
QX_DISPLAY_BUILTIN(window_center);
QX_DISPLAY_BUILTIN(window_get_x);
QX_DISPLAY_BUILTIN(window_get_y);
QX_DISPLAY_BUILTIN(window_get_width);
QX_DISPLAY_BUILTIN(window_get_height);
QX_DISPLAY_BUILTIN(window_get_visible_rects);
QX_DISPLAY_BUILTIN(window_set_caption);
QX_DISPLAY_BUILTIN(window_get_caption);
QX_DISPLAY_BUILTIN(window_set_cursor);
QX_DISPLAY_BUILTIN(window_get_cursor);
QX_DISPLAY_BUILTIN(window_set_colour);
QX_DISPLAY_BUILTIN(window_get_colour);
QX_DISPLAY_BUILTIN(window_set_min_width);
QX_DISPLAY_BUILTIN(window_set_max_width);
QX_DISPLAY_BUILTIN(window_set_min_height);
QX_DISPLAY_BUILTIN(window_set_max_height);
QX_DISPLAY_BUILTIN(window_get_visible);
// window_set_visible, _showborder, _showicons, _stayontop, _sizeable, window_default and the
// view mouse setters: nothing.
QX_DISPLAY_BUILTIN(window_nothing);
// window_get_showborder, _showicons, _stayontop, _sizeable: always 0.
QX_DISPLAY_BUILTIN(window_get_zero);
QX_DISPLAY_BUILTIN(window_mouse_get_x);
QX_DISPLAY_BUILTIN(window_mouse_get_y);
QX_DISPLAY_BUILTIN(window_mouse_set);
QX_DISPLAY_BUILTIN(window_view_mouse_get_x);
QX_DISPLAY_BUILTIN(window_view_mouse_get_y);
QX_DISPLAY_BUILTIN(window_views_mouse_get_x);
QX_DISPLAY_BUILTIN(window_views_mouse_get_y);
#undef QX_DISPLAY_BUILTIN

}  // namespace host
