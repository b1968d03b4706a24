// Small pieces of the table: the die shadow o_diceshadow, the money pop-up o_valuepop, the
// particle object o_particles that owns the dust of landing dice, and the title dice
// o_titledice of the setup screen.
#include <cmath>
#include <utility>

#include "routines.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"
#include "table_helpers.h"
#include "world/instance_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;
using namespace game::table;

// Runs four small objects that share state through instance variables, the controller and two
// globals. The controller's startGame flag decides how a die shadow is placed and whether the
// title dice are drawn. The particle object's create event must run before its step event can
// emit, since it stores the system and the dust type in the globals that the step reads. The
// pop-up and the title dice count time in draw events, not steps.
void vnl_Object_o_diceshadow_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_diceshadow_Create_0");
    game::set_owner(self);
    set(self, var::owner, -1);
}

// The shadow sits below its die on the start screen and at its ground position in play.
void vnl_Object_o_diceshadow_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_diceshadow_Step_0");
    game::set_owner(self);
    const Value owner = game::read(self, var::owner);
    // On the setup screen only y follows the die: a die at y 100.4 puts the shadow at 118. In play
    // both coordinates are copied, and when the owner no longer exists the shadow stays where it
    // last was.
    if (tflag(controller(), var::startGame)) {
        set(self, var::y, rnd(tnum(owner, var::y)) + 18);
    } else if (Instance_ExistsDirect(self, other, int32_t(owner.real()))) {
        set(self, var::x, rnd(tnum(owner, var::x)));
        set(self, var::y, rnd(tnum(owner, var::y)));
    }
    set(self, var::depth, 11);
}

void vnl_Object_o_valuepop_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_valuepop_Create_0");
    // Direction 90 is up. The step event takes 0.04 off the speed each time, so 1.8 lasts 45
    // steps; after that the speed turns negative and the pop-up sinks again.
    game::set_owner(self);
    set(self, var::speed, 1.8);
    set(self, var::direction, 90);
    set(self, var::lifespan, 95);
    set(self, var::amount, 0);
    set_text(self, var::neg, "");
}

void vnl_Object_o_valuepop_Step_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_valuepop_Step_0");
    game::set_owner(self);
    set(self, var::speed, num(self, var::speed) - 0.04);
    // With a single player the pop-up is put out of view rather than destroyed, and its draw event
    // still counts it down to its end.
    if (eq(tnum(controller(), var::playerCount), 1)) set(self, var::x, -3000);
}

// "+$5" or "-$2.50" in light grey; gone after its 96th draw.
void vnl_Object_o_valuepop_Draw_64(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_valuepop_Draw_64");
    game::set_owner(self);
    font(self, other, 2);
    halign(self, other, 1);
    const double amount = num(self, var::amount);
    // The sign is chosen here and the number is added as an absolute value, so a minus cannot
    // appear twice. An amount of 0 gives "+$0".
    set_text(self, var::neg, lt(amount, 0) ? "-" : "+");
    Value text = game::read(self, var::neg);
    RValue_AddAssign(text.get(), Value("$").get());
    RValue_AddAssign(text.get(), str(self, other, Value(std::fabs(amount))).get());
    shadow_text(self, other, num(self, var::x), num(self, var::y), text, 15724527, num(game::global(), var::shadowColor));
    set(self, var::lifespan, num(self, var::lifespan) - 1);
    // After 95 draws lifespan is 0, which is not yet below 0; the next draw makes it -1 and
    // destroys the instance, after its text has been drawn.
    if (lt(num(self, var::lifespan), 0)) Instance_DestroyDirect(self, other, 0, nullptr);
}

// The particle system on the instance's layer and the dust type. The dust is drawn as pixels: a
// shape outside the built-in ones would stop the drawing of the whole system.
void vnl_Object_o_particles_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_particles_Create_0");
    game::set_owner(self);
    QXObjectBase* const g = game::global();
    // The system and the type go into globals, so code outside this instance can emit the same
    // dust.
    game::write(g, var::P_System,
                *game::call(self, other, fn::part_system_create_layer, {game::read(self, var::layer), Value::boolean(true)}));
    game::write(g, var::pDiceLand, *game::call(self, other, fn::part_type_create, {}));
    // The handle of the new type; every setting below is applied to it.
    const Value t = game::read(g, var::pDiceLand);
    constexpr double kPixel = 0;
    game::call(self, other, fn::part_type_shape, {t, Value(kPixel)});
    game::call(self, other, fn::part_type_size, {t, Value(1.0), Value(1.0), Value(0.0), Value(0.0)});
    game::call(self, other, fn::part_type_scale, {t, Value(1.0), Value(1.0)});
    game::call(self, other, fn::part_type_colour1, {t, Value(3970637.0)});
    // The dust fades from full opacity to 0.8 over its life.
    game::call(self, other, fn::part_type_alpha2, {t, Value(1.0), Value(0.8)});
    game::call(self, other, fn::part_type_speed, {t, Value(0.4), Value(0.6), Value(0.0), Value(0.0)});
    // Any starting direction from 0 to 360, so a burst spreads to all sides; the last value is the
    // wiggle.
    game::call(self, other, fn::part_type_direction, {t, Value(0.0), Value(360.0), Value(0.0), Value(2.0)});
    // The amount is 0, so the direction of 270 has no effect until an amount is given.
    game::call(self, other, fn::part_type_gravity, {t, Value(0.0), Value(270.0)});
    game::call(self, other, fn::part_type_orientation,
               {t, Value(0.0), Value(0.0), Value(0.0), Value(0.0), Value::boolean(false)});
    game::call(self, other, fn::part_type_blend, {t, Value::boolean(false)});
    // A particle lives 20 to 30 steps. At a speed of 0.4 to 0.6 its path is between 8 and 18
    // pixels long.
    game::call(self, other, fn::part_type_life, {t, Value(20.0), Value(30.0)});
}

void vnl_Object_o_particles_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_particles_Step_0");
    game::set_owner(self);
    // Button 2 is the right mouse button; a fresh press throws 14 dust particles at the pointer.
    if (!mouse_pressed(self, other, 2)) return;
    QXObjectBase* const g = game::global();
    game::call(self, other, fn::part_particles_create,
               {game::read(g, var::P_System), game::read(self, var::mouse_x), game::read(self, var::mouse_y),
                game::read(g, var::pDiceLand), Value(14.0)});
}

void vnl_Object_o_titledice_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_titledice_Create_0");
    game::set_owner(self);
    set(self, var::attractTimer, 0);
    set(self, var::attractFrame, 0);
}

// The next of faces 0 to 2 every 31 draws, whether shown or not; shown, with a shadow 20 below,
// only while the setup screen is.
void vnl_Object_o_titledice_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_titledice_Draw_0");
    game::set_owner(self);
    set(self, var::attractTimer, num(self, var::attractTimer) - 1);
    // The timer starts at 0, so the first draw already takes it to -1, sets it to 30 and moves
    // from face 0 to face 1. From 30 it takes 31 draws to fall below 0 again.
    if (lt(num(self, var::attractTimer), 0)) {
        set(self, var::attractTimer, 30);
        set(self, var::attractFrame, num(self, var::attractFrame) + 1);
        // Face 3 wraps to 0, giving the cycle 0, 1, 2.
        if (gt(num(self, var::attractFrame), 2)) set(self, var::attractFrame, 0);
    }
    // The return stands after the counting, so the faces keep turning while the dice are hidden.
    if (!tflag(controller(), var::startGame)) return;
    constexpr double kDieSprite = 7, kShadowSprite = 11, kWhite = 16777215;
    const double x = rnd(num(self, var::x)), y = rnd(num(self, var::y));
    // Array order is drawing order: the die first, then the shadow at the same x.
    const std::pair<double, double> draws[] = {{kDieSprite, y}, {kShadowSprite, y + 20}};
    for (const auto& [sprite, at] : draws) {
        // The face number applies to the die alone; the shadow uses image 0. The exact comparison
        // holds because sprite is a copy of the same constant.
        const double image = sprite == kDieSprite ? num(self, var::attractFrame) : 0;
        direct(self, other, "draw_sprite_ext",
               {Value(sprite), Value(image), Value(x), Value(at), Value(1.0), Value(1.0), Value(0.0), Value(kWhite), Value(1.0)});
    }
}
