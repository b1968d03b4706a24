// The pieces of the extra room: the spinning coin o_coinflip, the behaviourless o_diceinit and the
// falling ball o_pegball of the peg board (its pegs and walls have no events of their own).
#include <cmath>
#include <utility>

#include "builtins/math_builtins.h"
#include "routines.h"
#include "runtime/script_call_frame.h"
#include "table_helpers.h"
#include "world/sprite_draw_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;
using namespace game::table;

namespace {

constexpr double kCoinSprite = 33;
constexpr double kWhite = 16777215;
constexpr int32_t kKnockSound = 20;
constexpr double kPegObject = 4;

}  // namespace

void vnl_Object_o_coinflip_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_coinflip_Create_0");
    game::set_owner(self);
    set(self, var::frame, 0);
    set(self, var::frametimer, 0);
    set(self, var::rot, 0);
}

// Four draws a face, and a quarter turn after each pair of faces; the angle is never wrapped.
void vnl_Object_o_coinflip_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_coinflip_Draw_0");
    game::set_owner(self);
    direct(self, other, "draw_sprite_ext",
           {Value(kCoinSprite), Value(std::trunc(num(self, var::frame))), Value(rnd(num(self, var::x))),
            Value(rnd(num(self, var::y))), Value(1.0), Value(1.0), Value(num(self, var::rot)), Value(kWhite), Value(1.0)});
    set(self, var::frametimer, num(self, var::frametimer) + 1);
    if (gt(num(self, var::frametimer), 3)) {
        set(self, var::frametimer, 0);
        set(self, var::frame, num(self, var::frame) + 1);
    }
    if (gt(num(self, var::frame), 1)) {
        set(self, var::frame, 0);
        set(self, var::rot, num(self, var::rot) + 90);
    }
}

void vnl_Object_o_diceinit_Create_0(CInstance*, CInstance*) {}

void vnl_Object_o_pegball_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_pegball_Create_0");
    game::set_owner(self);
    set(self, var::bouncetimer, 0);
    for (int32_t bin : {var::wins1P, var::wins2P, var::wins3P, var::wins4P}) set(self, bin, 0);
}

// Bounce off solids, a new random pull, a small random turn, at most speed 5, a knock away from
// a touching peg (at most one in four steps), and below the board a point for the bin under the
// ball and a fresh start along the top.
void vnl_Object_o_pegball_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_pegball_Step_0");
    game::set_owner(self);
    game::call(self, other, fn::move_bounce_solid, {Value::boolean(true)});
    set(self, var::gravity, Math_RandomRange(0.08, 0.16));
    if (eq(num(self, var::direction), 90))
        game::write(self, var::direction, *direct(self, other, "choose", {Value(89.0), Value(91.0)}));
    set(self, var::direction, num(self, var::direction) + Math_RandomRange(1, -1));
    if (gt(num(self, var::speed), 5)) set(self, var::speed, 5);

    frame.set_line(7);
    const Value x = game::read(self, var::x), y = game::read(self, var::y);
    const Value peg = game::call(self, other, fn::instance_nearest, {x, y, Value(kPegObject)});
    const double distance = game::call(self, other, fn::distance_to_object, {peg}).real();
    if (lt(distance, 1) && le(num(self, var::bouncetimer), 0)) {
        stop(self, other, kKnockSound);
        play(self, other, kKnockSound, 10);
        game::write(self, var::direction,
                    *direct(self, other, "point_direction",
                            {game::read_target(peg, var::x), game::read_target(peg, var::y), x, y}));
        set(self, var::speed, num(self, var::speed) * 0.9);
        set(self, var::bouncetimer, 4);
    }

    frame.set_line(14);
    if (gt(num(self, var::y), 370)) {
        set(self, var::speed, 0);
        set(self, var::gravity, 0);
        const double bx = num(self, var::x);
        const int32_t bin = lt(bx, 110) ? var::wins1P : lt(bx, 220) ? var::wins2P : lt(bx, 330) ? var::wins3P : var::wins4P;
        set(self, bin, num(self, bin) + 1);
        set(self, var::y, Math_IRandomRange(-8, 0));
        set(self, var::x, Math_IRandomRange(30, 410));
    }
    if (ge(num(self, var::bouncetimer), 0)) set(self, var::bouncetimer, num(self, var::bouncetimer) - 1);
}

// The ball, then the four bin counts under the bins' middles.
void vnl_Object_o_pegball_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_pegball_Draw_0");
    game::set_owner(self);
    Draw_SelfDirect(self);
    font(self, other, 2);
    halign(self, other, 1);
    const double width = num(self, var::room_width);
    const std::pair<int32_t, double> counts[] = {
        {var::wins1P, 0.125}, {var::wins2P, 0.376}, {var::wins3P, 0.626}, {var::wins4P, 0.875}};
    for (const auto& [bin, at] : counts)
        shadow_text(self, other, rnd(width * at), 330, str(self, other, game::read(self, bin)), 15658734, 2236962);
}
