// Shorthands of the table's routines (table_helpers.h).
#include "table_helpers.h"

#include "routines.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"

namespace game::table {

// Wraps variable reads, input checks, sounds and outlined text in short calls that take and return
// mostly plain C++ values. Arguments are boxed as Values and go through call with an entry of fn,
// or through direct, which finds a builtin by its name. Both forms of shadow_text end in the
// text_shadow script, and nothing is kept here between calls.
bool flag(QXObjectBase* o, int32_t v)
{
    const Value x = read(o, v);
    return RValue_ToBool(x.get());
}

bool tflag(const Value& t, int32_t v)
{
    const Value x = read_target(t, v);
    return RValue_ToBool(x.get());
}

Value direct(CInstance* self, CInstance* other, const char* name, std::initializer_list<Value> args)
{
    int32_t index = -1;
    // A failed lookup passes on index -1 together with the name. The lookup runs on every call.
    if (!Function_LookupByName(name, &index)) index = -1;
    return call_builtin(self, other, index, name, args);
}

bool key_pressed(CInstance* self, CInstance* other, int32_t key)
{
    const Value r = call(self, other, fn::keyboard_check_pressed, {Value(double(key))});
    return RValue_ToBool(r.get());
}

bool mouse_pressed(CInstance* self, CInstance* other, int32_t button)
{
    const Value r = call(self, other, fn::mouse_check_button_pressed, {Value(double(button))});
    return RValue_ToBool(r.get());
}

void play(CInstance* self, CInstance* other, int32_t sound, double priority)
{
    // The last argument is the loop flag, so the sound plays once.
    call(self, other, fn::audio_play_sound, {Value(double(sound)), Value(priority), Value::boolean(false)});
}

void stop(CInstance* self, CInstance* other, int32_t sound) { call(self, other, fn::audio_stop_sound, {Value(double(sound))}); }

void font(CInstance* self, CInstance* other, int32_t f) { direct(self, other, "draw_set_font", {Value(double(f))}); }

void halign(CInstance* self, CInstance* other, int32_t a) { direct(self, other, "draw_set_halign", {Value(double(a))}); }

void shadow_text(CInstance* self, CInstance* other, double x, double y, const Value& text, double colour, double outline)
{
    // The order must match the script's parameters: x, y, text, angle, colour, outline. The angle
    // is fixed at 0. The script stores all six in variables of self, so a call overwrites self's
    // w, h, t, ang, colin and colout.
    Value args[6] = {Value(x), Value(y), text, Value(0.0), Value(colour), Value(outline)};
    RValue* pointers[6];
    // The pointers refer into args, which therefore has to live until the script returns.
    for (int i = 0; i < 6; ++i) pointers[i] = args[i].get();
    Value result;
    vnl_Script_text_shadow(self, other, result.get(), 6, pointers);
}

void shadow_text(CInstance* self, CInstance* other, double x, double y, const char* text, double colour)
{
    shadow_text(self, other, x, y, Value(text), colour, num(global(), var::shadowColor));
}

Value str(CInstance* self, CInstance* other, const Value& v) { return call(self, other, fn::string, {v}); }

}  // namespace game::table
