// The gamepad builtins ("Gamepad.." family): the script interface to the gamepad device table and
// the mapping registry. A device argument outside the table leaves the default result and does
// nothing else.
#include <cstdlib>
#include <string>

#include "host/gamepad.h"
#include "host/gamepad_mapping.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

namespace {

// Gives scripts their gamepad functions as thin handlers over the device table and the mapping
// registry. A handler reads its arguments from the array a, finds the pad through pad_arg or
// Gamepad_Get, and writes its answer into r. The templates and set_setting hold the steps that
// several handlers share, so those handlers supply just a small read or the member to set.
// Gamepad_RegisterBuiltins hands the row table at the end to the runtime and then starts the back
// end.
void put_real(RValue& r, double v) { r = RValue_MakeReal(v); }
void put_text(RValue& r, const char* text) { RValue_AssignString(&r, text); }

// The pad of argument 0; null (result left as it is) outside the table.
GamepadDevice* pad_arg(const RValue* a) { return Gamepad_Get(Arg_AsInt32(a, 0)); }

// A number about the pad of argument 0; 0 for a bad device.
template <typename Get>
void pad_number(RValue& r, const RValue* a, Get get)
{
    // The 0 is stored before the lookup, so a slot outside the table still returns a number, and
    // get only runs on a record that exists.
    put_real(r, 0);
    if (GamepadDevice* pad = pad_arg(a)) put_real(r, double(get(*pad)));
}

void Fgamepad_is_supported(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { put_real(r, Gamepad_IsSupported() ? 1 : 0); }
// Counts the table's slots, connected or not. A script loops from 0 to this value less 1 and asks
// gamepad_is_connected about each.
void Fgamepad_get_device_count(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { put_real(r, Gamepad_GetCount()); }

void Fgamepad_is_connected(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    pad_number(r, a, [](const GamepadDevice& p) { return p.IsConnected() ? 1 : 0; });
}

void Fgamepad_get_description(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    GamepadDevice* pad = pad_arg(a);
    put_text(r, pad != nullptr ? pad->description.c_str() : "");
}

void Fgamepad_get_button_threshold(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Read from the record even while no device is attached, unlike the button, axis and hat
    // counts, which are 0 then. The float is widened to double, so a threshold set to 0.2 reads
    // back as about 0.200000003.
    pad_number(r, a, [](const GamepadDevice& p) { return p.buttonThreshold; });
}

// A per-pad setting of 0..1 from argument 1; outside the range a runtime error and nothing stored.
void set_setting(RValue& r, const RValue* a, float GamepadDevice::*setting, const char* outside)
{
    // The result is 0 after a successful store too, so it does not tell a script whether the value
    // was taken.
    put_real(r, 0);
    GamepadDevice* pad = pad_arg(a);
    // A bad slot leaves before the range test: with a table of 12, setting slot 99 to 5 raises no
    // error.
    if (pad == nullptr) return;
    const float value = Arg_AsFloat(a, 1);
    // Both ends are accepted: 0 and 1 are stored, 1.01 and -0.1 raise the error and keep the old
    // setting.
    if (value < 0.0f || value > 1.0f) {
        VM_ThrowError("%s", outside);
        return;
    }
    // setting is a pointer to member, so this one body serves both the threshold and the dead
    // zone.
    pad->*setting = value;
}

void Fgamepad_set_button_threshold(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    set_setting(r, a, &GamepadDevice::buttonThreshold, "Button threshold is outside the accepted range");
}

void Fgamepad_get_axis_deadzone(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    pad_number(r, a, [](const GamepadDevice& p) { return p.axisDeadZone; });
}

void Fgamepad_set_axis_deadzone(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    set_setting(r, a, &GamepadDevice::axisDeadZone, "Axis dead zone is outside the accepted range");
}

void Fgamepad_button_count(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    pad_number(r, a, [](const GamepadDevice& p) { return p.ButtonCount(); });
}

// The pattern of the button and axis reads: the warning, the device, the translated code.
template <typename Read>
void read_control(RValue& r, const RValue* a, bool axis, Read read)
{
    put_real(r, 0);
    // Comes before the device lookup, so the warning also appears when the slot is bad.
    Gamepad_WarnIfUnsupported();
    const int32_t slot = Arg_AsInt32(a, 0);
    GamepadDevice* pad = Gamepad_Get(slot);
    if (pad == nullptr) return;
    const int32_t code = Arg_AsInt32(a, 1);
    // Translation takes the slot as well as the code, because the index behind a control code is
    // worked out per slot. A code below 32768, such as 3, is an index already.
    put_real(r, read(*pad, axis ? Gamepad_TranslateAxis(slot, code) : Gamepad_TranslateButton(slot, code)));
}

void Fgamepad_button_check(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    read_control(r, a, false, [](const GamepadDevice& p, int32_t i) { return p.ButtonDown(i) ? 1.0 : 0.0; });
}
void Fgamepad_button_check_pressed(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // ButtonPressed is const, so asking does not use up the press: a second call before the next
    // poll gets the same answer.
    read_control(r, a, false, [](const GamepadDevice& p, int32_t i) { return p.ButtonPressed(i) ? 1.0 : 0.0; });
}
void Fgamepad_button_check_released(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    read_control(r, a, false, [](const GamepadDevice& p, int32_t i) { return p.ButtonReleased(i) ? 1.0 : 0.0; });
}
void Fgamepad_button_value(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    read_control(r, a, false, [](const GamepadDevice& p, int32_t i) { return double(p.ButtonValue(i)); });
}

void Fgamepad_axis_count(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    pad_number(r, a, [](const GamepadDevice& p) { return p.AxisCount(); });
}

void Fgamepad_axis_value(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // true picks Gamepad_TranslateAxis, whose control codes start at 32785; with false the code
    // would be translated as a button.
    read_control(r, a, true, [](const GamepadDevice& p, int32_t i) { return double(p.AxisValue(i)); });
}

void Fgamepad_hat_count(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    pad_number(r, a, [](const GamepadDevice& p) { return p.HatCount(); });
}

void Fgamepad_hat_value(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_real(r, 0);
    Gamepad_WarnIfUnsupported();
    // Hats have no control codes, so argument 1 goes to HatValue untranslated, as a plain index.
    if (GamepadDevice* pad = pad_arg(a)) put_real(r, pad->HatValue(Arg_AsInt32(a, 1)));
}

void Fgamepad_remove_mapping(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Only the pad lets go of its mapping. A registered one stays in the registry, where a later
    // lookup by GUID can still find it.
    if (GamepadDevice* pad = pad_arg(a)) pad->SetMapping(nullptr);
}

void Fgamepad_test_mapping(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    GamepadDevice* pad = pad_arg(a);
    // Must come before the parse: the new mapping would otherwise have no owner and leak.
    if (pad == nullptr) return;
    // The mapping is not registered, so it affects this pad alone, and the pad owns it until
    // SetMapping replaces it. A text with fewer than two commas parses to null, which removes the
    // pad's mapping just as gamepad_remove_mapping does.
    pad->SetMapping(GamepadMapping_Parse(Arg_AsString(a, 1)));
}

void Fgamepad_get_mapping(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    GamepadDevice* pad = pad_arg(a);
    // The two messages are ordinary strings in the place of a mapping, so a script has to compare
    // the text to tell them apart.
    if (pad == nullptr) put_text(r, "device index out of range");
    else if (pad->mapping == nullptr) put_text(r, "no mapping");
    else put_text(r, GamepadMapping_ToString(pad->mapping).c_str());
}

void Fgamepad_get_guid(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    GamepadDevice* pad = pad_arg(a);
    if (pad == nullptr) put_text(r, "device index out of range");
    else put_text(r, pad->guid.empty() ? "none" : pad->guid.c_str());
}

void Fgamepad_set_vibration(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_real(r, 0);
    Gamepad_WarnIfUnsupported();
    // Argument 1 is for the left motor and argument 2 for the right. The result stays 0 whether or
    // not a pad was found.
    if (GamepadDevice* pad = pad_arg(a)) pad->SetVibration(Arg_AsFloat(a, 1), Arg_AsFloat(a, 2));
}

void Fgamepad_add_hardware_mapping_from_string(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const char* text = Arg_AsString(a, 0);
    GamepadMapping* mapping = GamepadMapping_Parse(text);
    if (mapping == nullptr) {
        // text may be null here, as the parser returns null for it, and a null must not reach %s.
        OutputConsole_Printf("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
        return;
    }
    // The registry owns the mapping from here on, so it must not be freed. Pads are not touched:
    // one that already holds a mapping keeps it.
    GamepadMapping_Register(mapping);
}

void Fgamepad_add_hardware_mapping_from_file(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The result is the number of mappings added, so 0 covers a missing file as well as one with
    // no usable line.
    put_real(r, GamepadMapping_LoadFile(Arg_AsString(a, 0)));
}

void Fgamepad_get_hardware_mappings(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    std::string text;
    // Registering does not replace, so an older mapping with the same GUID is listed as well,
    // after the newer one.
    for (const GamepadMapping* m = GamepadMapping_Registry(); m != nullptr; m = m->next)
        text += GamepadMapping_ToString(m) + "\n";
    put_text(r, text.c_str());
}

// A light colour: nothing to light on this platform.
void Fgamepad_set_color(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_real(r, 0);
    Gamepad_WarnIfUnsupported();
}

// No pad has options on this platform: setting fails and getting finds nothing.
void Fgamepad_set_option(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Stored first, so that each way out of the handler returns false.
    r = RValue_MakeBool(false);
    Gamepad_WarnIfUnsupported();
    const int32_t device = Arg_AsInt32(a, 0);
    // A bad slot returns false without the console message; only a slot in the table gets it.
    if (Gamepad_Get(device) == nullptr) return;
    // A name that is not a string is printed as an empty one. Argument 2, the value to set, is not
    // read.
    const char* name = RValue_Kind(a[1]) == KIND_STRING ? Arg_AsString(a, 1) : "";
    OutputConsole_Printf("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}

void Fgamepad_get_option(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // undefined rather than false, so the answer cannot be taken for an option whose value is
    // false.
    r = RValue_MakeUndefined();
    Gamepad_WarnIfUnsupported();
    const int32_t device = Arg_AsInt32(a, 0);
    if (Gamepad_Get(device) == nullptr) return;
    const char* name = RValue_Kind(a[1]) == KIND_STRING ? Arg_AsString(a, 1) : "";
    OutputConsole_Printf("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}

// Each row holds the script name, the handler and its argument count. Handlers index a without
// looking at the count they are passed, so the number must cover the highest index used:
// gamepad_set_vibration reads up to a[2] and needs 3. Both spellings of colour share one handler.
const runtime::BuiltinRow kGamepadFamily[] = {
    {"gamepad_is_supported", Fgamepad_is_supported, 0},
    {"gamepad_get_device_count", Fgamepad_get_device_count, 0},
    {"gamepad_is_connected", Fgamepad_is_connected, 1},
    {"gamepad_get_description", Fgamepad_get_description, 1},
    {"gamepad_get_button_threshold", Fgamepad_get_button_threshold, 1},
    {"gamepad_set_button_threshold", Fgamepad_set_button_threshold, 2},
    {"gamepad_get_axis_deadzone", Fgamepad_get_axis_deadzone, 1},
    {"gamepad_set_axis_deadzone", Fgamepad_set_axis_deadzone, 2},
    {"gamepad_button_count", Fgamepad_button_count, 1},
    {"gamepad_button_check", Fgamepad_button_check, 2},
    {"gamepad_button_check_pressed", Fgamepad_button_check_pressed, 2},
    {"gamepad_button_check_released", Fgamepad_button_check_released, 2},
    {"gamepad_button_value", Fgamepad_button_value, 2},
    {"gamepad_axis_count", Fgamepad_axis_count, 1},
    {"gamepad_axis_value", Fgamepad_axis_value, 2},
    {"gamepad_hat_count", Fgamepad_hat_count, 1},
    {"gamepad_hat_value", Fgamepad_hat_value, 2},
    {"gamepad_remove_mapping", Fgamepad_remove_mapping, 1},
    {"gamepad_test_mapping", Fgamepad_test_mapping, 2},
    {"gamepad_get_mapping", Fgamepad_get_mapping, 1},
    {"gamepad_get_guid", Fgamepad_get_guid, 1},
    {"gamepad_set_vibration", Fgamepad_set_vibration, 3},
    {"gamepad_add_hardware_mapping_from_string", Fgamepad_add_hardware_mapping_from_string, 1},
    {"gamepad_add_hardware_mapping_from_file", Fgamepad_add_hardware_mapping_from_file, 1},
    {"gamepad_get_hardware_mappings", Fgamepad_get_hardware_mappings, 0},
    {"gamepad_set_color", Fgamepad_set_color, 2},
    {"gamepad_set_colour", Fgamepad_set_color, 2},
    {"gamepad_set_option", Fgamepad_set_option, 3},
    {"gamepad_get_option", Fgamepad_get_option, 2},
};

}  // namespace

void Gamepad_RegisterBuiltins()
{
    // The rows go in whether or not the platform supports pads, so a script can always call
    // gamepad_is_supported and be told 0.
    runtime::register_builtin_rows(kGamepadFamily);
    Gamepad_LoadBackEnd();
}
