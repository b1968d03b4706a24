// The name-entry keys: 27 letter keys (o_letterbuttons, "a" to "z" and " ") and the backspace key
// (o_letterbuttonsback). A seat presses a key with its own pointer and its own pad's face button 1;
// seat 1 also with the mouse pointer and the left mouse button.
#include "control_routines.h"
#include "game_runtime.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"
#include "sprites/text_builtins.h"
#include "world/sprite_draw_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

namespace {

// Tested before a letter is added: a name of 9 characters still takes one more, a name of 10 takes
// none.
constexpr int32_t kMaxName = 10;
// The four tables here run in parallel: index n means the same seat in each, so their order must
// stay the same.
const int32_t kSeats[4] = {var::pl1, var::pl2, var::pl3, var::pl4};
const int32_t kPointers[4] = {var::mouse1, var::mouse2, var::mouse3, var::mouse4};
const int32_t kReaders[4] = {game::obj::o_con1, game::obj::o_con2, game::obj::o_con3, game::obj::o_con4};
const int32_t kCountdowns[4] = {var::cd1, var::cd2, var::cd3, var::cd4};

// Seat n (0..3) presses the key in this step.
bool seat_presses(CInstance* self, CInstance* other, int32_t n)
{
    QXObjectBase* g = game::global();
    bool on = game::pointer_on(self, other, game::read(g, kPointers[n]));
    // Seat 1 has two pointers; either one over the key is enough, and after that either of its
    // buttons counts, whichever pointer it was.
    if (!on && n == 0) on = game::pointer_on(self, other, game::read(g, var::mouse5));
    if (!on) return false;
    if (game::reader_fresh_press(kReaders[n])) return true;
    return n == 0 && RValue_ToBool(game::call(self, other, fn::mouse_check_button_pressed, {Value(1.0)}).get());
}

// Counts characters; the backspace key also uses the result as the position of the last one.
double name_length(CInstance* self, CInstance* other, const Value& seat)
{
    return game::call(self, other, fn::string_length, {game::read_target(seat, var::customNameString)}).real();
}

// Both keys call this on every press, even when the name did not change because it was full or
// already empty.
void mark_custom(const Value& seat)
{
    Value yes;
    *yes = RValue_MakeBool(true);
    game::write_target(seat, var::customName, *yes);
}

void key_draw(CInstance* self, CInstance* other, double dx, double dy)
{
    Draw_SpriteDirect(self, 14, 0, float(game::read(self, var::x).real()), float(game::read(self, var::y).real()));
    // Font and alignment are drawing state, so they are set before the label is drawn and stay set
    // afterwards.
    Draw_SetFontDirect(3);
    Draw_SetHalignDirect(1);
    game::shadow_label(self, other, dx, dy, game::read(self, var::letter));
}

void key_create(CInstance* self, const char* label)
{
    // This one variable is both the text drawn on the key and the text the letter key appends.
    game::write(self, var::letter, *Value(label));
    // Stops the sprite's own animation.
    game::write(self, var::image_speed, 0.0);
}

}  // namespace

void vnl_Object_o_letterbuttons_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttons_Create_0");
    game::set_owner(self);
    key_create(self, "a");
}

void vnl_Object_o_letterbuttons_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttons_Step_0");
    game::set_owner(self);
    // The loop does not stop at the first press, so several seats can use the same key in one
    // step, each changing its own name.
    for (int32_t n = 0; n < 4; ++n) {
        if (!seat_presses(self, other, n)) continue;
        const Value seat = game::read(game::global(), kSeats[n]);
        game::play_button_sound(self, other);
        // With a full name the press still sounds and still marks the name as custom; only the
        // append is skipped.
        if (name_length(self, other, seat) < kMaxName) {
            Value name = game::read_target(seat, var::customNameString);
            RValue_AddAssign(name.get(), game::read(self, var::letter).get());
            game::write_target(seat, var::customNameString, *name);
        }
        mark_custom(seat);
    }
}

void vnl_Object_o_letterbuttons_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttons_Draw_0");
    game::set_owner(self);
    key_draw(self, other, 2, -1);
}

void vnl_Object_o_letterbuttonsback_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttonsback_Create_0");
    game::set_owner(self);
    key_create(self, "<");
    for (int32_t cd : kCountdowns) game::write(self, cd, 10.0);
}

void vnl_Object_o_letterbuttonsback_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttonsback_Step_0");
    game::set_owner(self);
    // One countdown a seat, which no press waits for.
    for (int32_t cd : kCountdowns) {
        const Value v = game::read(self, cd);
        // Counts down by 1 a step and stops at -2, so a countdown set to 10 comes to rest after 12
        // steps.
        if (game::compare(v, Value(-2.0)) == 1) game::write(self, cd, v.real() - 1.0);
    }
    for (int32_t n = 0; n < 4; ++n) {
        if (!seat_presses(self, other, n)) continue;
        const Value seat = game::read(game::global(), kSeats[n]);
        game::play_button_sound(self, other);
        const double length = name_length(self, other, seat);
        // An empty name has nothing to delete, so it is left alone.
        if (length > 0) {
            const Value name = game::read_target(seat, var::customNameString);
            // String positions start at 1, so the length is the position of the last character:
            // for "abc" it deletes 1 character at position 3 and leaves "ab".
            game::write_target(seat, var::customNameString,
                               *game::call(self, other, fn::string_delete, {name, Value(length), Value(1.0)}));
        }
        mark_custom(seat);
        // Set after the countdown loop above, so the seat's countdown ends this step at 10, not 9.
        game::write(self, kCountdowns[n], 10.0);
    }
}

void vnl_Object_o_letterbuttonsback_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_letterbuttonsback_Draw_0");
    game::set_owner(self);
    key_draw(self, other, 1, 0);
}
