// The pad readers o_con1 to o_con4, which copy the state of one gamepad into their variables once
// per step, and the hot-plug object o_async, which hands newly connected pads to the first free
// reader and frees the reader of a lost pad.
#include "game_runtime.h"
#include "host/misc_builtins.h"
#include "control_routines.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/operators.h"
#include "runtime/rvalue.h"
#include "runtime/script_call_frame.h"
#include "runtime/variable_access.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

namespace {

// The object indices of the four readers, seat 1 first.
constexpr int32_t kReaders[4] = {game::obj::o_con1, game::obj::o_con2, game::obj::o_con3, game::obj::o_con4};

struct ButtonRead {
    int32_t var;
    double code;
};
// The controls read with gamepad_button_check.
const ButtonRead kButtons[] = {
    {var::cB1, 32769}, {var::cB2, 32770}, {var::cB3, 32771}, {var::cB4, 32772}, {var::cR1, 32774},
    {var::cR2, 32776}, {var::cL1, 32773}, {var::cL2, 32775}, {var::cStart, 32778},
};
const ButtonRead kAxes[] = {
    {var::cAxisLH, 32785}, {var::cAxisLV, 32786}, {var::cAxisRH, 32787}, {var::cAxisRV, 32788},
};

// The reads of one step: every value from the pad that `device` names (0 for none).
void read_pad(CInstance* self, CInstance* other)
{
    const Value device = game::read(self, var::device);
    for (const ButtonRead& b : kButtons)
        game::write(self, b.var, *game::call(self, other, fn::gamepad_button_check, {device, Value(b.code)}));
    game::write(self, var::cSelect, *game::call(self, other, fn::gamepad_button_check_pressed, {device, Value(32777.0)}));
    for (const ButtonRead& a : kAxes)
        game::write(self, a.var, *game::call(self, other, fn::gamepad_axis_value, {device, Value(a.code)}));
}

void reader_step(CInstance* self, CInstance* other, const char* name)
{
    ScriptCallFrameLink frame(name);
    game::set_owner(self);
    game::call(self, other, fn::gamepad_set_axis_deadzone, {game::read(self, var::device), Value(0.05)});
    const int32_t faces[4][2] = {{var::cB1Hold, var::cB1}, {var::cB2Hold, var::cB2}, {var::cB3Hold, var::cB3}, {var::cB4Hold, var::cB4}};
    for (const auto& f : faces) game::write(self, f[0], *game::read(self, f[1]));
    read_pad(self, other);
}

Value reader_device(int32_t reader) { return game::read_target(Value(double(reader)), var::device); }

bool equal(const Value& a, const Value& b) { return game::compare(a, b) == 0; }

// "~~ " lines of the hot-plug handler: the text followed by the value (its text form when it is
// not a string).
void debug_line(CInstance* self, CInstance* other, const char* text, const Value& value)
{
    Value line(text);
    const Value shown = RValue_Kind(*value) == KIND_STRING ? value : game::call(self, other, fn::string, {value});
    RValue_AddAssign(line.get(), shown.get());
    Debug_ShowMessage(*line);
}

// A discovered pad goes to the first free reader; a reader after the first takes it only when no
// other reader follows it already.
void hand_out(const Value& pad)
{
    for (int32_t r = 0; r < 4; ++r) {
        if (!equal(reader_device(kReaders[r]), Value(-1.0))) continue;
        bool taken = false;
        for (int32_t o = 0; r > 0 && o < 4 && !taken; ++o)
            if (o != r) taken = equal(pad, reader_device(kReaders[o]));
        if (taken) continue;
        Code_FindInstanceOfObject(kReaders[r]);
        game::write_target(Value(double(kReaders[r])), var::device, *pad);
        return;
    }
}

void take_back(const Value& pad)
{
    for (int32_t reader : kReaders) {
        if (!equal(reader_device(reader), pad)) continue;
        game::write_target(Value(double(reader)), var::device, -1.0);
        return;
    }
}

}  // namespace

void vnl_Object_o_con1_Step_0(CInstance* self, CInstance* other) { reader_step(self, other, "vnl_Object_o_con1_Step_0"); }
void vnl_Object_o_con2_Step_0(CInstance* self, CInstance* other) { reader_step(self, other, "vnl_Object_o_con2_Step_0"); }
void vnl_Object_o_con3_Step_0(CInstance* self, CInstance* other) { reader_step(self, other, "vnl_Object_o_con3_Step_0"); }
void vnl_Object_o_con4_Step_0(CInstance* self, CInstance* other) { reader_step(self, other, "vnl_Object_o_con4_Step_0"); }

void vnl_Object_o_async_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_async_Create_0");
    game::set_owner(self);
}

void vnl_Object_o_async_Step_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_async_Step_0");
    game::set_owner(self);
}

void vnl_Object_o_async_Other_75(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_async_Other_75");
    game::set_owner(self);
    const Value map = game::read(self, var::async_load);
    const Value type = game::call(self, other, fn::ds_map_find_value, {map, Value("event_type")});
    debug_line(self, other, "~~ async event = ", type);
    const Value pad = game::call(self, other, fn::ds_map_find_value, {map, Value("pad_index")});
    debug_line(self, other, "~~ gamepad = ", pad);
    if (equal(type, Value("gamepad discovered"))) {
        game::call(self, other, fn::gamepad_set_axis_deadzone, {pad, Value(0.5)});
        game::call(self, other, fn::gamepad_set_button_threshold, {pad, Value(0.1)});
        hand_out(pad);
    } else if (equal(type, Value("gamepad lost"))) {
        take_back(pad);
    }
}

namespace game {

bool reader_fresh_press(int32_t reader)
{
    const Value r{double(reader)};
    if (!RValue_ToBool(game::read_target(r, var::cB1).get())) return false;
    return !RValue_ToBool(game::read_target(r, var::cB1Hold).get());
}

void play_button_sound(CInstance* self, CInstance* other)
{
    Value loop;
    *loop = RValue_MakeBool(false);
    game::call(self, other, fn::audio_play_sound, {Value(18.0), Value(10.0), loop});
}

void shadow_label(CInstance* self, CInstance* other, double dx, double dy, const Value& text)
{
    Value x = game::read(self, var::x), y = game::read(self, var::y);
    const Value ox(dx), oy(dy);
    RValue_AddAssign(x.get(), ox.get());
    RValue_AddAssign(y.get(), oy.get());
    Value t = text, angle(0.0), colour(16777215.0);
    Value outline = game::read(game::global(), var::shadowColor);
    RValue* args[6] = {x.get(), y.get(), t.get(), angle.get(), colour.get(), outline.get()};
    Value result;
    vnl_Script_text_shadow(self, other, result.get(), 6, args);
}

bool pointer_on(CInstance* self, CInstance* other, const Value& target)
{
    return game::compare(game::call(self, other, fn::distance_to_object, {target}), Value(1.0)) == -1;
}

}  // namespace game
