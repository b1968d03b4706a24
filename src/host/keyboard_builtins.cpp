// Builtins of the keyboard and mouse: button tests per device, device positions in room and GUI
// coordinates, the physical key state, Num Lock, synthetic key presses and the on-screen keyboard
// calls (which have nothing to show on this platform).
#include <cmath>

#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "platform/input_translation.h"
#include "render/render_hooks.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/rvalue.h"

namespace {

void put_flag(RValue& result, bool on) { result = RValue_MakeReal(on ? 1.0 : 0.0); }

void Fmouse_check_button(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButton(Arg_AsInt32(a, 0), 0));
}
void Fmouse_check_button_pressed(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonPressed(Arg_AsInt32(a, 0), 0));
}
void Fmouse_check_button_released(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonReleased(Arg_AsInt32(a, 0), 0));
}
void Fdevice_mouse_check_button(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButton(Arg_AsInt32(a, 1), Arg_AsInt32(a, 0)));
}
void Fdevice_mouse_check_button_pressed(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonPressed(Arg_AsInt32(a, 1), Arg_AsInt32(a, 0)));
}
void Fdevice_mouse_check_button_released(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonReleased(Arg_AsInt32(a, 1), Arg_AsInt32(a, 0)));
}
void Fdevice_mouse_x(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    r = RValue_MakeReal(IO_GetDeviceMouseX(Arg_AsInt32(a, 0)));
}
void Fdevice_mouse_y(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    r = RValue_MakeReal(IO_GetDeviceMouseY(Arg_AsInt32(a, 0)));
}

// The GUI position of a device's window position, rounded down; devices outside 0..9 leave the
// result as it is.
void device_to_gui(RValue& r, const RValue* a, bool wantX)
{
    const int32_t device = Arg_AsInt32(a, 0);
    if (device < 0 || device >= IO_DEVICE_COUNT) return;
    const InputState& live = IO_Live();
    float gx = 0.0f, gy = 0.0f;
    Gui_FromWindow(static_cast<float>(live.windowX[device]), static_cast<float>(live.windowY[device]), &gx, &gy);
    r = RValue_MakeReal(std::floor(wantX ? gx : gy));
}
void Fdevice_mouse_x_to_gui(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { device_to_gui(r, a, true); }
void Fdevice_mouse_y_to_gui(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { device_to_gui(r, a, false); }

void Fkeyboard_check_direct(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, platform::input::key_held_now(Arg_AsInt32(a, 0)));
}

// Num Lock counts as on when it is toggled on and its key is not held.
bool num_lock_state()
{
    return platform::input::num_lock_on() && !platform::input::key_held_now(144);
}
void Fkeyboard_get_numlock(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { put_flag(r, num_lock_state()); }
void Fkeyboard_set_numlock(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const bool on = Arg_AsBool(a, 0);
    if (num_lock_state() != on) platform::input::set_num_lock(on);
}
void Fkeyboard_key_press(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    platform::input::post_key(Arg_AsInt32(a, 0), true);
}
void Fkeyboard_key_release(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    platform::input::post_key(Arg_AsInt32(a, 0), false);
}
void Fkeyboard_virtual_nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

const runtime::BuiltinRow kInteractionBuiltins[] = {
    {"keyboard_get_numlock", Fkeyboard_get_numlock, 0},
    {"keyboard_set_numlock", Fkeyboard_set_numlock, 1},
    {"keyboard_key_press", Fkeyboard_key_press, 1},
    {"keyboard_key_release", Fkeyboard_key_release, 1},
    {"keyboard_check_direct", Fkeyboard_check_direct, 1},
    {"mouse_check_button", Fmouse_check_button, 1},
    {"mouse_check_button_pressed", Fmouse_check_button_pressed, 1},
    {"mouse_check_button_released", Fmouse_check_button_released, 1},
};

// Registered only for game data of major version 2 or later.
const runtime::BuiltinRow kVirtualKeyboardBuiltins[] = {
    {"keyboard_virtual_show", Fkeyboard_virtual_nothing, 4},
    {"keyboard_virtual_hide", Fkeyboard_virtual_nothing, 0},
    {"keyboard_virtual_status", Fkeyboard_virtual_nothing, 0},
    {"keyboard_virtual_height", Fkeyboard_virtual_nothing, 0},
};

const runtime::BuiltinRow kDeviceMouseBuiltins[] = {
    {"Quillon_MouseCheckButton", Fdevice_mouse_check_button, 2},
    {"Quillon_MouseCheckButtonPressed", Fdevice_mouse_check_button_pressed, 2},
    {"Quillon_MouseCheckButtonReleased", Fdevice_mouse_check_button_released, 2},
    {"Quillon_MouseX", Fdevice_mouse_x, 1},
    {"Quillon_MouseY", Fdevice_mouse_y, 1},
    {"device_mouse_check_button", Fdevice_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", Fdevice_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", Fdevice_mouse_check_button_released, 2},
    {"device_mouse_x", Fdevice_mouse_x, 1},
    {"device_mouse_y", Fdevice_mouse_y, 1},
    {"device_mouse_x_to_gui", Fdevice_mouse_x_to_gui, 1},
    {"device_mouse_y_to_gui", Fdevice_mouse_y_to_gui, 1},
};

}  // namespace

void IO_RegisterInteractionBuiltins()
{
    runtime::register_builtin_rows(kInteractionBuiltins);
    if (g_RenderHooks.legacy_game_data) return;
    runtime::register_builtin_rows(kVirtualKeyboardBuiltins);
}

void IO_RegisterDeviceMouseBuiltins() { runtime::register_builtin_rows(kDeviceMouseBuiltins); }
