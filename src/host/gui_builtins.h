// The application surface, GUI and pointer builtins of the "Quillon.." family: switching the
// application surface and its drawing, the rectangle it is shown in, the GUI layer's size and
// maximise mapping, raw pointer positions, on-screen virtual keys, and the tilt and keypad queries
// that answer 0 on this platform. The state is room drawing's (world/room_draw.h), the GUI
// settings' (world/views.h) and the input's (host/keyboard_mouse.h).
//
// Thread: main thread only. Failure: a virtual-key handle outside 1..128 raises "Illegal virtual
// key handle"; device numbers outside 0..9 answer 0 (raw) or nothing (to-GUI).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace host {

#define QX_GUI_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_GUI_BUILTIN(application_surface_enable);
QX_GUI_BUILTIN(application_surface_is_enabled);
QX_GUI_BUILTIN(application_surface_draw_enable);
QX_GUI_BUILTIN(application_get_position);
QX_GUI_BUILTIN(display_get_gui_width);
QX_GUI_BUILTIN(display_get_gui_height);
QX_GUI_BUILTIN(display_set_gui_size);
QX_GUI_BUILTIN(display_set_gui_maximise);
QX_GUI_BUILTIN(device_mouse_raw_x);
QX_GUI_BUILTIN(device_mouse_raw_y);
QX_GUI_BUILTIN(virtual_key_add);
QX_GUI_BUILTIN(virtual_key_delete);
QX_GUI_BUILTIN(virtual_key_show);
QX_GUI_BUILTIN(virtual_key_hide);
// device_get_tilt_x, _y, _z and device_is_keypad_open: nothing sets them here, so 0.
QX_GUI_BUILTIN(device_zero);
#undef QX_GUI_BUILTIN

// The raw window position of device 0..9; 0 for other devices.
int32_t Mouse_GetRawX(int32_t device);
int32_t Mouse_GetRawY(int32_t device);

}  // namespace host
