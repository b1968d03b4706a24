// The five pointers (o_mouse): pointers 1 to 4 steered by the left stick of their seat's pad,
// pointer 5 by the system mouse; each glides, fades when idle and draws itself in the GUI layer in
// its seat's colour.
#include <cmath>

#include "control_routines.h"
#include "game_runtime.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"
#include "world/sprite_draw_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

namespace {

// Equal to the first entry of the colour table in the draw event; change both together.
constexpr double kFirstColour = 12237567;

bool is(const Value& v, double n) { return game::compare(v, Value(n)) == 0; }

// Wraps the script's calling form, an array of argument pointers plus a result slot; the const
// inputs are copied into locals so that there is something to point at.
Value approach(CInstance* self, CInstance* other, const Value& value, const Value& target, double amount)
{
    Value a = value, t = target, m(amount);
    RValue* args[3] = {a.get(), t.get(), m.get()};
    Value result;
    vnl_Script_approach(self, other, result.get(), 3, args);
    return result;
}

// Takes v by value, so the caller's value keeps its old contents.
Value times(Value v, double factor)
{
    const Value f(factor);
    RValue_MulAssign(v.get(), f.get());
    return v;
}

// abs(cAxisLH) + abs(cAxisLV) of the reader is greater than 0.
bool stick_moved(int32_t reader)
{
    const Value r{double(reader)};
    // Absolute values keep opposite directions from cancelling: -0.5 across and 0.5 down give 1,
    // not 0.
    const double sum = std::fabs(RValue_ToReal(game::read_target(r, var::cAxisLH).get())) +
                       std::fabs(RValue_ToReal(game::read_target(r, var::cAxisLV).get()));
    return game::compare(Value(sum), Value(0.0)) == 1;
}

// Asks the pad itself through the reader's device number, whereas stick_moved uses the axis values
// the reader stored in its own step.
Value stick_axis(CInstance* self, CInstance* other, int32_t reader, double axis)
{
    return game::call(self, other, fn::gamepad_axis_value, {game::read_target(Value(double(reader)), var::device), Value(axis)});
}

// A speed held to +-limit.
void limit(CInstance* self, int32_t speed, double bound)
{
    // A speed exactly at the bound, or between the two bounds, is not written.
    const Value s = game::read(self, speed);
    if (game::compare(s, Value(bound)) == 1) game::write(self, speed, bound);
    else if (game::compare(s, Value(-bound)) == -1) game::write(self, speed, -bound);
}

}  // namespace

void vnl_Object_o_mouse_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_mouse_Create_0");
    game::set_owner(self);
    game::write(self, var::player, 1.0);
    game::write(self, var::xSpeed, 0.0);
    game::write(self, var::ySpeed, 0.0);
    game::write(self, var::lastx, *game::read(self, var::x));
    game::write(self, var::lasty, *game::read(self, var::y));
    // The draw event divides this by 100 for the alpha, so 150 gives an idle pointer 50 draws
    // before its alpha falls below 1.
    game::write(self, var::nomove, 150.0);
    game::write(self, var::playerColor, kFirstColour);
}

// Step_1 is the Begin Step event, which runs before the readers' normal step, so stick_moved
// judges by the axes stored in the previous step. For seats 1 to 4 only speeds are set here; the
// draw event does the moving. Pointer 5 gets its position directly.
void vnl_Object_o_mouse_Step_1(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_mouse_Step_1");
    game::set_owner(self);
    const Value player = game::read(self, var::player);
    // Seat 1 goes through approach with twice the stick value as its target, while the other seats
    // take four times the stick value as their speed at once. With the stick at rest no speed is
    // written, and the draw event alone brings it down.
    if (is(player, 1) && stick_moved(game::obj::o_con1)) {
        game::write(self, var::xSpeed,
                    *approach(self, other, game::read(self, var::xSpeed), times(stick_axis(self, other, game::obj::o_con1, 32785), 2), 1));
        game::write(self, var::ySpeed,
                    *approach(self, other, game::read(self, var::ySpeed), times(stick_axis(self, other, game::obj::o_con1, 32786), 2), 1));
        return;
    }
    const int32_t pads[3] = {game::obj::o_con2, game::obj::o_con3, game::obj::o_con4};
    for (int32_t seat = 2; seat <= 4; ++seat) {
        // The table starts at seat 2, hence the offset: seat 4 uses pads[2], which is o_con4.
        const int32_t reader = pads[seat - 2];
        if (is(player, seat) && stick_moved(reader)) {
            game::write(self, var::xSpeed, *times(stick_axis(self, other, reader, 32785), 4));
            game::write(self, var::ySpeed, *times(stick_axis(self, other, reader, 32786), 4));
            return;
        }
    }
    if (!is(player, 5)) return;
    // Outside room 2 the mouse is read in GUI coordinates, the space in which the Draw GUI event
    // below paints the pointer.
    if (!is(game::read(self, var::room), 2)) {
        game::write(self, var::x, *game::call(self, other, fn::device_mouse_x_to_gui, {Value(0.0)}));
        game::write(self, var::y, *game::call(self, other, fn::device_mouse_y_to_gui, {Value(0.0)}));
        return;
    }
    const Value mx = game::read(self, var::mouse_x), my = game::read(self, var::mouse_y);
    // All four limits are exclusive: an x of 7 to 538 and a y of 7 to 353 pass as whole numbers,
    // while an x of 539 does not.
    if (game::compare(mx, Value(539.0)) == -1 && game::compare(mx, Value(6.0)) == 1 && game::compare(my, Value(6.0)) == 1 &&
        game::compare(my, Value(354.0)) == -1) {
        game::write(self, var::x, *mx);
        game::write(self, var::y, *my);
    } else {
        // Parks the pointer far off the top left, so it does not linger at its last position
        // inside the area.
        game::write(self, var::x, -500.0);
        game::write(self, var::y, -500.0);
    }
}

void vnl_Object_o_mouse_Draw_64(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_mouse_Draw_64");
    game::set_owner(self);
    // Only the drawn position is rounded; x and y keep their fractions, so slow movement still
    // adds up.
    const Value rx = game::call(self, other, fn::round, {game::read(self, var::x)});
    const Value ry = game::call(self, other, fn::round, {game::read(self, var::y)});
    // Drawn before the updates below, so the sprite shows the position, colour and fade left by
    // the previous draw and by this step's events.
    Draw_SpriteExtDirect(self, 28, 0, float(rx.real()), float(ry.real()), 1.0f, 1.0f, 0.0f,
                         int32_t(RValue_ToInt64(game::read(self, var::playerColor).get())),
                         float(game::read(self, var::nomove).real() / 100.0));
    const Value player = game::read(self, var::player);
    const double colours[4] = {12237567, 11599792, 16760767, 10616831};
    // Pointer 5 matches no seat here and keeps the colour it already has.
    for (int32_t seat = 1; seat <= 4; ++seat)
        if (is(player, seat)) game::write(self, var::playerColor, colours[seat - 1]);
    // While the button is held this repeats on every draw, and the current speed is still added
    // afterwards, so the pointer can end slightly off 320, 180.
    if (is(player, 1) && RValue_ToBool(game::read_target(Value(double(game::obj::o_con1)), var::cL1).get())) {
        game::write(self, var::x, 320.0);
        game::write(self, var::y, 180.0);
    }
    // The order matters: the speed is limited first, then slowed towards 0, and only then added to
    // the position.
    limit(self, var::xSpeed, 5.0);
    limit(self, var::ySpeed, 5.2);
    game::write(self, var::xSpeed, *approach(self, other, game::read(self, var::xSpeed), Value(0.0), 0.2));
    game::write(self, var::ySpeed, *approach(self, other, game::read(self, var::ySpeed), Value(0.0), 0.2));
    Value x = game::read(self, var::x), y = game::read(self, var::y);
    RValue_AddAssign(x.get(), game::read(self, var::xSpeed).get());
    RValue_AddAssign(y.get(), game::read(self, var::ySpeed).get());
    game::write(self, var::x, *x);
    game::write(self, var::y, *y);
    const Value nx = game::read(self, var::x), ny = game::read(self, var::y);
    // A change on either axis counts as movement, including a position written by the step event
    // since the last draw.
    if (game::compare(nx, game::read(self, var::lastx)) != 0 || game::compare(ny, game::read(self, var::lasty)) != 0) {
        game::write(self, var::nomove, 150.0);
    } else if (game::compare(game::read(self, var::nomove), Value(-10.0)) == 1) {
        Value n = game::read(self, var::nomove);
        const Value one(1.0);
        RValue_SubAssign(n.get(), one.get());
        game::write(self, var::nomove, *n);
    }
    // Stored only after the comparison above; stored earlier, the pointer would look idle on every
    // draw.
    game::write(self, var::lastx, *nx);
    game::write(self, var::lasty, *ny);
}
