// The throwing hand o_hand: it slides in holding the dice out of sight, opens when its speed has
// fallen to 3 (its 18th step), plays the throw sound and tells the controller to throw, then pulls
// back the way it came. Once it has let the dice go and its box lies wholly outside the room it
// destroys itself, so hands do not pile up off the table.
#include "routines.h"
#include "runtime/script_call_frame.h"
#include "table_helpers.h"
#include "world/instance.h"
#include "world/instance_builtins.h"

using game::Value;
namespace var = game::var;
using namespace game::table;

void vnl_Object_o_hand_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_hand_Create_0");
    game::set_owner(self);
    set(self, var::speed, 6.6);
    set(self, var::direction, 90);
    set(self, var::image_angle, 90);
    set(self, var::timer, 0);
    set_flag(self, var::diceThrown, false);
    set(self, var::player, 1);
    set(self, var::flip, 1);
}

void vnl_Object_o_hand_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_hand_Step_0");
    game::set_owner(self);
    if (gt(num(self, var::speed), 0)) set(self, var::speed, num(self, var::speed) - 0.2);
    set(self, var::depth, 10);
    const Value ctl = controller();
    if (gt(num(self, var::speed), 3)) {
        set(self, var::image_index, 0);
        for (int32_t d : {var::dice1, var::dice2, var::dice3}) tset(game::read_target(ctl, d), var::x, -400);
    } else {
        set(self, var::image_index, 1);
        if (!flag(self, var::diceThrown)) {
            play(self, other, 17, 10);
            set_flag(self, var::diceThrown, true);
            tset_flag(ctl, var::throwDice, true);
        }
    }
    set(self, var::timer, num(self, var::timer) + 1);
    if (gt(num(self, var::timer), 30)) set(self, var::speed, num(self, var::speed) - 0.4);

    // Gone for good: released and wholly outside the room (it starts outside, so leaving alone is
    // not the test).
    if (flag(self, var::diceThrown)) {
        const double w = num(self, var::room_width), h = num(self, var::room_height);
        self->Compute_BoundingBox(true);
        if (self->bbox_right < 0 || self->bbox_left > w || self->bbox_bottom < 0 || self->bbox_top > h)
            Instance_DestroyDirect(self, other, 0, nullptr);
    }
}

void vnl_Object_o_hand_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_hand_Draw_0");
    game::set_owner(self);
    const double player = num(self, var::player);
    const double tints[4] = {11184895, 11206570, 16755370, 11206655};
    for (int32_t k = 1; k <= 4; ++k) {
        if (!eq(player, k)) continue;
        direct(self, other, "draw_sprite_ext",
               {Value(32.0), Value(std::trunc(num(self, var::image_index))), Value(rnd(num(self, var::x))),
                Value(rnd(num(self, var::y))), game::read(self, var::flip), Value(1.0), game::read(self, var::image_angle),
                Value(tints[k - 1]), Value(1.0)});
        return;
    }
}
