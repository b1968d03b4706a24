// Builtins of the keyboard and mouse: the "Interaction.." family (key tests, the key map, the
// clears, the wheel, the physical key state, Num Lock, synthetic key presses and the on-screen
// keyboard calls, which have nothing to show on this platform) and the members of the
// "Quillon.." family that work here (button tests per device, device positions in room and GUI
// coordinates, and the GUI, application-surface and virtual-key builtins of host/gui_builtins.h).
#include <cmath>
#include <string>

#include "builtins/digest_builtins.h"
#include "data/high_scores.h"
#include "host/dialogs.h"
#include "host/entry.h"
#include "host/gui_builtins.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/os_queries.h"
#include "host/platform_builtins.h"
#include "host/platform_stubs.h"
#include "platform/input_translation.h"
#include "render/render_hooks.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/text.h"

namespace {

// The tests here answer with a real, 1.0 or 0.0, never with a boolean kind of value.
void put_flag(RValue& result, bool on) { result = RValue_MakeReal(on ? 1.0 : 0.0); }

// Tests a button of device 0, the mouse. The button number goes on unchecked because
// Mouse_CheckButton gives two values below 1 a meaning: 0 asks whether no button is down and -1
// whether some button is. With only button 1 held, 1 and -1 give 1.0 while 0 and 2 give 0.0.
void Fmouse_check_button(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButton(Arg_AsInt32(a, 0), 0));
}
// Looks at the press edge, which IO_Update zeroes at the start of each step, so a click is
// reported for one step however long the button stays down. Value 0 here means that no button went
// down in this step, even if one is still held.
void Fmouse_check_button_pressed(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonPressed(Arg_AsInt32(a, 0), 0));
}
void Fmouse_check_button_released(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, Mouse_CheckButtonReleased(Arg_AsInt32(a, 0), 0));
}
// Scripts pass the device first and the button second, while Mouse_CheckButton takes the button
// first, so the two argument positions are crossed here. The pressed and released forms below do
// the same.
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
    // This check has to come before the array reads below, since the device number is whatever the
    // script passed.
    if (device < 0 || device >= IO_DEVICE_COUNT) return;
    const InputState& live = IO_Live();
    float gx = 0.0f, gy = 0.0f;
    Gui_FromWindow(static_cast<float>(live.windowX[device]), static_cast<float>(live.windowY[device]), &gx, &gy);
    // Rounding down differs from a cast left of or above the GUI origin: -0.5 becomes -1, where a
    // cast would give 0 and make the point look as if it lay in the first pixel inside.
    r = RValue_MakeReal(std::floor(wantX ? gx : gy));
}
void Fdevice_mouse_x_to_gui(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { device_to_gui(r, a, true); }
void Fdevice_mouse_y_to_gui(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { device_to_gui(r, a, false); }

// Asks the platform for the key's present state, so the answer skips the shadow, the latch of each
// step and the key map. After keyboard_clear on a key the user still holds, keyboard_check gives
// 0.0 while this can still give 1.0.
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
    // The platform call is made only when the request differs from what keyboard_get_numlock would
    // report.
    if (num_lock_state() != on) platform::input::set_num_lock(on);
}
// Hands the key to the platform input layer. No shadow or live flag is written here, and the code
// is not sent through the key map at this point. keyboard_key_release posts the other half of the
// press.
void Fkeyboard_key_press(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    platform::input::post_key(Arg_AsInt32(a, 0), true);
}
void Fkeyboard_key_release(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    platform::input::post_key(Arg_AsInt32(a, 0), false);
}
// One handler serves the show, hide, status and height names. It leaves the result as it was
// before the call.
void Fkeyboard_virtual_nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// The key tests: key 0 is true when no key is held (went down, went up), key 1 when any is, keys
// 2..255 test themselves; every other value is false.
bool check_key(int32_t key, bool (*test)(int32_t))
{
    // Negative keys end here, so -1 does not mean "any" as it does in the mouse tests; for keys
    // that number is 1.
    if (key < 0 || key >= IO_KEY_COUNT) return false;
    if (key > 1) return test(key);
    bool any = false;
    // Asks test directly for each slot, 0 and 1 included, and stops at the first hit. With only
    // key 65 down, any turns true at k = 65, so key 1 answers true and key 0 false. With nothing
    // down the loop runs to the end and the two answers swap.
    for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = test(k);
    return key == 1 ? any : !any;
}
void Fkeyboard_check(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { put_flag(r, check_key(Arg_AsInt32(a, 0), IO_KeyDown)); }
void Fkeyboard_check_pressed(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, check_key(Arg_AsInt32(a, 0), IO_KeyPressed));
}
void Fkeyboard_check_released(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_flag(r, check_key(Arg_AsInt32(a, 0), IO_KeyReleased));
}
// The key map is only stored and read back: the key tests do not consult it.
void Fkeyboard_set_map(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t key = Arg_AsInt32(a, 0), value = Arg_AsInt32(a, 1);
    // The stored value acts when key messages arrive: IO_OnKeyDown and IO_OnKeyUp send each key
    // through the map before they record it. After mapping 65 to 37, pressing 65 sets slot 37, so
    // keyboard_check(37) turns true and keyboard_check(65) does not. The value is not
    // range-checked; one outside 0..255 makes both handlers drop the key.
    if (key >= 0 && key < IO_KEY_COUNT) IO_SetKeyMap(key, value);
}
void Fkeyboard_get_map(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t key = Arg_AsInt32(a, 0);
    // A key outside the map answers with itself, as an unmapped key does.
    r = RValue_MakeReal(key >= 0 && key < IO_KEY_COUNT ? IO_GetKeyMap(key) : key);
}
void Fkeyboard_unset_map(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_ResetKeyMap(); }
// The clears handle the messages already queued first, so that no input from before the clear
// arrives after it.
void Fkeyboard_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t key = Arg_AsInt32(a, 0);
    Runner_ProcessMessages();
    // Clears the one slot in both the live and the shadow state and ignores numbers out of range.
    // Keys 0 and 1 have no group meaning here, so keyboard_clear(1) does not clear the whole
    // keyboard.
    IO_ClearKey(key);
}
void Fmouse_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t button = Arg_AsInt32(a, 0);
    Runner_ProcessMessages();
    // Only -1 stands for all buttons. Other numbers go to IO_ClearMouseButton, which ignores what
    // is not a button, so 0 clears nothing although it has a meaning in the tests.
    if (button != -1) {
        IO_ClearMouseButton(button, 0);
        return;
    }
    // Buttons count from 1, so the bound is inclusive. Just the down, pressed and released flags
    // go; the wheel and the current and last button numbers stay, which io_clear resets as well.
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) IO_ClearMouseButton(b, 0);
}
void Fio_clear(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    Runner_ProcessMessages();
    // Empties the keys, the typed text and device 0 with its wheel. The key map, the virtual keys
    // and the touch devices keep their state.
    IO_Clear();
}
// The wheel is a yes-or-no flag for the step, not a count. Three notches between two steps still
// give a single 1.0, and both directions can be reported in the same step.
void Fmouse_wheel_up(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { put_flag(r, IO_WheelUp(0)); }
void Fmouse_wheel_down(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { put_flag(r, IO_WheelDown(0)); }
// Nothing in the runner depends on double-click detection; the argument is still read.
void Fdevice_mouse_dbclick_enable(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { (void)Arg_AsBool(a, 0); }
void Fbrowser_input_capture(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void Fload_info(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    DebugConsole.Output("load_info(str) not supported\n");
    r = RValue_MakeReal(0);
}
// The high-score table (data/high_scores.h).
void Fhighscore_clear(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    data::HighScore_Clear();
    r = RValue_MakeUndefined();
}
void Fhighscore_add(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    data::HighScore_Add(Arg_AsString(a, 0), Arg_AsInt32(a, 1));
    r = RValue_MakeUndefined();
}
void Fhighscore_value(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    r = RValue_MakeReal(data::HighScore_Value(Arg_AsInt32(a, 0)));
}
void Fhighscore_name(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    RValue_AssignString(&r, data::HighScore_Name(Arg_AsInt32(a, 0)));
}
// Ten rows from y1 to y2: the names at x1, the scores right-aligned at x2.
void Fdraw_highscore(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t x1 = Arg_AsInt32(a, 0);
    const int32_t y1 = Arg_AsInt32(a, 1);
    const int32_t x2 = Arg_AsInt32(a, 2);
    // Integer division drops the remainder, so the rows may end short of y2. With y1 = 100 and y2
    // = 335 the height is 235 / 10 = 23, the rows start at 100, 123 and so on to 307, and the last
    // one ends at 330. A difference below 10 gives 0 and puts the rows on top of each other.
    const int32_t rowHeight = (Arg_AsInt32(a, 3) - y1) / data::kHighScoreCount;
    for (int32_t position = 1; position <= data::kHighScoreCount; ++position) {
        const float y = float(y1 + (position - 1) * rowHeight);
        Text_Draw(float(x1), y, data::HighScore_Name(position), -1, -1);
        const std::string score = std::to_string(data::HighScore_Value(position));
        // The width is measured with the same -1, -1 arguments as the draw, so that the two agree.
        // With x2 = 300 and a score 40 wide, the text begins at 260.
        Text_Draw(float(x2 - Text_Width(score.c_str(), -1, -1)), y, score.c_str(), -1, -1);
    }
    r = RValue_MakeUndefined();
}
void Fshow_info(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    DebugConsole.Output("show_info(str) not supported\n");
    // The input state is emptied although nothing was shown. Queued messages are not handled
    // first, as they are in io_clear, so they still arrive afterwards.
    IO_Clear();
}

// The "Interaction.." family up to the on-screen keyboard.
const runtime::BuiltinRow kInteractionBuiltins[] = {
    {"show_message", host::Fshow_message, 1},
    {"show_question", host::Fshow_question, 1},
    {"show_message_async", host::Fshow_message_async, 1},
    {"show_question_async", host::Fshow_question_async, 1},
    {"show_error", host::Fshow_error, 2},
    {"show_info", Fshow_info, 0},
    {"load_info", Fload_info, 1},
    {"highscore_clear", Fhighscore_clear, 0},
    {"highscore_add", Fhighscore_add, 2},
    {"highscore_value", Fhighscore_value, 1},
    {"highscore_name", Fhighscore_name, 1},
    {"draw_highscore", Fdraw_highscore, 4},
    {"get_integer", host::Fget_integer, 2},
    {"get_integer_async", host::Fget_integer_async, 2},
    {"get_string", host::Fget_string, 2},
    {"get_string_async", host::Fget_string_async, 2},
    {"get_login_async", host::Fget_login_async, 2},
    {"get_open_filename", host::Fget_open_filename, 2},
    {"get_save_filename", host::Fget_save_filename, 2},
    {"get_open_filename_ext", host::Fget_open_filename_ext, 4},
    {"get_save_filename_ext", host::Fget_save_filename_ext, 4},
    {"keyboard_get_numlock", Fkeyboard_get_numlock, 0},
    {"keyboard_set_numlock", Fkeyboard_set_numlock, 1},
    {"keyboard_key_press", Fkeyboard_key_press, 1},
    {"keyboard_key_release", Fkeyboard_key_release, 1},
    {"keyboard_set_map", Fkeyboard_set_map, 2},
    {"keyboard_get_map", Fkeyboard_get_map, 1},
    {"keyboard_unset_map", Fkeyboard_unset_map, 0},
    {"keyboard_check", Fkeyboard_check, 1},
    {"keyboard_check_pressed", Fkeyboard_check_pressed, 1},
    {"keyboard_check_released", Fkeyboard_check_released, 1},
    {"keyboard_check_direct", Fkeyboard_check_direct, 1},
    {"mouse_check_button", Fmouse_check_button, 1},
    {"mouse_check_button_pressed", Fmouse_check_button_pressed, 1},
    {"mouse_check_button_released", Fmouse_check_button_released, 1},
    {"mouse_wheel_up", Fmouse_wheel_up, 0},
    {"mouse_wheel_down", Fmouse_wheel_down, 0},
};

// Registered only for game data of major version 2 or later.
const runtime::BuiltinRow kVirtualKeyboardBuiltins[] = {
    {"keyboard_virtual_show", Fkeyboard_virtual_nothing, 4},
    {"keyboard_virtual_hide", Fkeyboard_virtual_nothing, 0},
    {"keyboard_virtual_status", Fkeyboard_virtual_nothing, 0},
    {"keyboard_virtual_height", Fkeyboard_virtual_nothing, 0},
};

// Kept apart from kInteractionBuiltins so that the virtual keyboard rows can be registered between
// the two. A row holds the script name, the handler and the argument count. The handlers in this
// file read fixed argument positions without looking at the count they receive, so the count must
// cover the highest position read: draw_highscore reads argument 3 and therefore has 4.
const runtime::BuiltinRow kInteractionClearBuiltins[] = {
    {"keyboard_clear", Fkeyboard_clear, 1},
    {"mouse_clear", Fmouse_clear, 1},
    {"io_clear", Fio_clear, 0},
    {"device_mouse_dbclick_enable", Fdevice_mouse_dbclick_enable, 1},
    {"browser_input_capture", Fbrowser_input_capture, 1},
};

// The members of the "Quillon.." family that do real work here, in groups registered in the
// family's order between the other platforms' stub groups (host/platform_stubs.h): the virtual
// keys, the URL openers, the system queries, the GUI size and mapping, the device mouse and
// pointer queries, the text coding, digests and device switches, the application surface
// switches, with the cloud saves, the pause query and the checked-builtins switch at their places.
// The video and input-playback members stand among the console platforms' stubs
// (host/platform_stubs.cpp).
const runtime::BuiltinRow kVirtualKeyRows[] = {
    {"Quillon_AddVirtualKey", host::Fvirtual_key_add, 5},
    {"Quillon_DeleteVirtualKey", host::Fvirtual_key_delete, 1},
    {"Quillon_ShowVirtualKey", host::Fvirtual_key_show, 1},
    {"Quillon_HideVirtualKey", host::Fvirtual_key_hide, 1},
    {"virtual_key_add", host::Fvirtual_key_add, 5},
    {"virtual_key_delete", host::Fvirtual_key_delete, 1},
    {"virtual_key_show", host::Fvirtual_key_show, 1},
    {"virtual_key_hide", host::Fvirtual_key_hide, 1},
};
const runtime::BuiltinRow kCloudRows[] = {
    {"cloud_file_save", host::Fcloud_file_save, 2},
    {"cloud_string_save", host::Fcloud_string_save, 2},
    {"cloud_synchronise", host::Fcloud_synchronise, 0},
};
// The six openers share one handler and differ only in their argument count, 1 to 3, so a change
// in host::Furl_open reaches the long and the short names alike.
const runtime::BuiltinRow kUrlRows[] = {
    {"Quillon_OpenURL", host::Furl_open, 1},
    {"Quillon_OpenURL_ext", host::Furl_open, 2},
    {"Quillon_OpenURL_full", host::Furl_open, 3},
    {"url_open", host::Furl_open, 1},
    {"url_open_ext", host::Furl_open, 2},
    {"url_open_full", host::Furl_open, 3},
    {"url_get_domain", host::Furl_get_domain, 1},
};
// Quillon_GetTimer and get_timer are two names for one handler, as are Quillon_GetConfig and
// os_get_config. Requesting and checking a permission share a handler too, and nothing in their
// arguments tells it which of the two was called.
const runtime::BuiltinRow kSystemRows[] = {
    {"Quillon_GetTimer", host::Fget_timer, 0},
    {"Quillon_GetPlatform", host::Fquillon_get_platform, 0},
    {"Quillon_GetDevice", host::Fquillon_get_device, 0},
    {"Quillon_GetCPUDetails", host::Fquillon_get_cpu_details, 0},
    {"Quillon_GetConfig", host::Fos_get_config, 0},
    {"get_timer", host::Fget_timer, 0},
    {"os_get_config", host::Fos_get_config, 0},
    {"os_get_info", host::Fos_get_info, 0},
    {"os_get_language", host::Fos_get_language, 0},
    {"os_get_region", host::Fos_get_region, 0},
    {"os_request_permission", host::Fos_permission, 1},
    {"os_check_permission", host::Fos_permission, 1},
    {"code_is_compiled", host::Fcode_is_compiled, 0},
    {"display_get_dpi_x", host::Fdisplay_get_dpi_x, 0},
    {"display_get_dpi_y", host::Fdisplay_get_dpi_y, 0},
};
const runtime::BuiltinRow kGuiSizeRows[] = {
    {"display_set_gui_size", host::Fdisplay_set_gui_size, 2},
    {"display_get_gui_width", host::Fdisplay_get_gui_width, 0},
    {"display_get_gui_height", host::Fdisplay_get_gui_height, 0},
    {"display_set_gui_maximise", host::Fdisplay_set_gui_maximise, 2},
    {"display_set_gui_maximize", host::Fdisplay_set_gui_maximise, 2},
};
// The button tests have 2 arguments because they read the device at position 0 and the button at
// position 1. Positions come in three kinds, room, raw and GUI, and the GUI ones have no Quillon_
// name. The tilt and keypad rows share one handler.
const runtime::BuiltinRow kDeviceMouseRows[] = {
    {"Quillon_MouseCheckButton", Fdevice_mouse_check_button, 2},
    {"Quillon_MouseCheckButtonPressed", Fdevice_mouse_check_button_pressed, 2},
    {"Quillon_MouseCheckButtonReleased", Fdevice_mouse_check_button_released, 2},
    {"Quillon_MouseX", Fdevice_mouse_x, 1},
    {"Quillon_MouseY", Fdevice_mouse_y, 1},
    {"Quillon_MouseXRaw", host::Fdevice_mouse_raw_x, 1},
    {"Quillon_MouseYRaw", host::Fdevice_mouse_raw_y, 1},
    {"Quillon_GetTiltX", host::Fdevice_zero, 0},
    {"Quillon_GetTiltY", host::Fdevice_zero, 0},
    {"Quillon_GetTiltZ", host::Fdevice_zero, 0},
    {"Quillon_IsKeypadOpen", host::Fdevice_zero, 0},
    {"device_mouse_check_button", Fdevice_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", Fdevice_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", Fdevice_mouse_check_button_released, 2},
    {"device_mouse_x", Fdevice_mouse_x, 1},
    {"device_mouse_y", Fdevice_mouse_y, 1},
    {"device_mouse_raw_x", host::Fdevice_mouse_raw_x, 1},
    {"device_mouse_raw_y", host::Fdevice_mouse_raw_y, 1},
    {"device_mouse_x_to_gui", Fdevice_mouse_x_to_gui, 1},
    {"device_mouse_y_to_gui", Fdevice_mouse_y_to_gui, 1},
    {"device_get_tilt_x", host::Fdevice_zero, 0},
    {"device_get_tilt_y", host::Fdevice_zero, 0},
    {"device_get_tilt_z", host::Fdevice_zero, 0},
    {"device_is_keypad_open", host::Fdevice_zero, 0},
};
const runtime::BuiltinRow kDigestRows[] = {
    {"os_is_paused", host::Fos_is_paused, 0},
    {"window_has_focus", host::Fwindow_has_focus, 0},
    {"base64_encode", builtins::Fbase64_encode, 1},
    {"base64_decode", builtins::Fbase64_decode, 1},
    {"md5_string_unicode", builtins::Fmd5_string_unicode, 1},
    {"md5_string_utf8", builtins::Fmd5_string_utf8, 1},
    {"md5_file", builtins::Fmd5_file, 1},
    {"sha1_string_unicode", builtins::Fsha1_string_unicode, 1},
    {"sha1_string_utf8", builtins::Fsha1_string_utf8, 1},
    {"sha1_file", builtins::Fsha1_file, 1},
    {"os_is_network_connected", host::Fos_is_network_connected, 0},
    {"os_powersave_enable", host::Fos_powersave_enable, 1},
    {"os_lock_orientation", host::Fos_lock_orientation, 1},
    {"analytics_event", host::Fanalytics_event, 1},
    {"analytics_event_ext", host::Fanalytics_event, -1},
};
// Separate from the rows above because the phone stubs are registered in between.
const runtime::BuiltinRow kApplicationSurfaceRows[] = {
    {"vnl_release_mode", host::Fvnl_release_mode, 1},
    {"application_surface_draw_enable", host::Fapplication_surface_draw_enable, 1},
    {"application_get_position", host::Fapplication_get_position, 0},
    {"application_surface_enable", host::Fapplication_surface_enable, 1},
    {"application_surface_is_enabled", host::Fapplication_surface_is_enabled, 0},
};

}  // namespace

void IO_RegisterInteractionBuiltins()
{
    runtime::register_builtin_rows(kInteractionBuiltins);
    // The flag is read once, at registration, so it has to be set by then; a later change neither
    // adds nor removes the names.
    if (!g_RenderHooks.legacy_game_data) runtime::register_builtin_rows(kVirtualKeyboardBuiltins);
    runtime::register_builtin_rows(kInteractionClearBuiltins);
}

// Row tables and stub groups are interleaved to keep the family's order, so a new row belongs in
// the table that stands at its place, not at the end. Unlike the interaction family, nothing here
// depends on the version of the game data.
void IO_RegisterDeviceMouseBuiltins()
{
    runtime::register_builtin_rows(kVirtualKeyRows);
    host::register_achievement_stubs();
    runtime::register_builtin_rows(kCloudRows);
    runtime::register_builtin_rows(kUrlRows);
    host::register_clickable_stubs();
    runtime::register_builtin_rows(kSystemRows);
    runtime::register_builtin_rows(kGuiSizeRows);
    host::register_login_status_stub();
    runtime::register_builtin_rows(kDeviceMouseRows);
    runtime::register_builtin_rows(kDigestRows);
    host::register_winphone_stubs();
    runtime::register_builtin_rows(kApplicationSurfaceRows);
    host::register_extension_stubs();
    host::register_console_stubs();
}
