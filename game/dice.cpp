// The die o_dice: its Create event, which gives the die its resting state and creates its shadow.
#include <cmath>

#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "runtime/operators.h"
#include "table_helpers.h"
#include "routines.h"
#include "runtime/script_call_frame.h"

using game::Value;
namespace var = game::var;

// Carries one die from rest through a throw to its reported face. Create leaves sfx true and z at
// 0, so a new die counts as already landed and reports nothing. A throw starts when Gui::launch
// writes the speeds and rollvalue and clears sfx; from then on Draw advances position, height and
// tumbling frame and picks the sprite by state. The first draw that finds z back at 0 appends the
// face to the controller's roll strings, so rollvalue has to be set before the die comes down.
void vnl_Object_o_dice_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_dice_Create_0");
    game::set_owner(self);
    for (int32_t zero : {var::frame, var::z, var::timer})
        game::write(self, zero, 0.0);
    game::write(self, var::frametimer, 10.0);
    for (int32_t zero : {var::zSpeed, var::xSpeed, var::ySpeed, var::rollvalue, var::life})
        game::write(self, zero, 0.0);
    game::write(self, var::zTimer, 40.0);

    // The shadow, at the die's place; its own Create event has set its owner to -1.
    frame.set_line(11);
    const Value shadow = game::create(self, other, game::read(self, var::x).real(), game::read(self, var::y).real(), -10,
                                      game::obj::o_diceshadow);
    game::write_target(shadow, var::owner, *game::read(self, var::id));

    frame.set_line(12);
    game::write(self, var::sfx, *Value::boolean(true));
    game::write(self, var::particleTimer, 20.0);
    game::write(self, var::rot, 1.0);
    game::write(self, var::match, *Value::boolean(false));
    game::write(self, var::diceid, 1.0);
    game::write(self, var::drawColor, 16777215.0);
    game::write(self, var::attractTimer, 30.0);
    game::write(self, var::attractFrame, 0.0);
}

namespace {

using namespace game::table;

// approach(value, 0, amount) of the game's script, for a target of 0.
double toward_zero(double value, double amount)
{
    // The clamp at 0 keeps a small value from overshooting and changing sign: 3 with amount 4
    // gives 0, and -1.5 with amount 0.01 gives -1.49.
    return lt(value, 0) ? std::fmin(value + amount, 0.0) : std::fmax(value - amount, 0.0);
}

// Indexed by face minus 1, so a face of 3 plays sound 11.
constexpr int32_t kFaceSounds[6] = {9, 1, 11, 12, 24, 22};

void sprite_at(CInstance* self, CInstance* other, double sprite, double frame, double x, double y, double colour)
{
    direct(self, other, "draw_sprite_ext",
           {Value(sprite), Value(std::trunc(frame)), Value(x), Value(y), Value(1.0), Value(1.0), Value(0.0),
            Value(std::trunc(colour)), Value(1.0)});
}

}  // namespace

// The die's Draw event: it moves, tumbles and lands in its draw, once a frame; on landing it
// reports its face to the controller once and then throws up dust for a while.
void vnl_Object_o_dice_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_dice_Draw_0");
    game::set_owner(self);
    // Depth follows y, so a die lower on the screen is drawn in front. A throw resets life to 0,
    // which holds the old depth for the first 21 draws.
    if (gt(num(self, var::life), 20)) set(self, var::depth, -num(self, var::y));
    set(self, var::timer, num(self, var::timer) + 1);
    set(self, var::life, num(self, var::life) + 1);
    // The fall comes before zSpeed is added below, so z stays above 0 for as long as zSpeed does.
    // A throw with zSpeed 4.8, losing 0.1 a draw, is therefore in the air for about 48 draws.
    if (gt(num(self, var::z), 0)) set(self, var::z, toward_zero(num(self, var::z), 4));

    // Tumbling frame.
    set(self, var::frametimer, num(self, var::frametimer) - 1);
    if (eq(num(self, var::frametimer), 0)) {
        double f = num(self, var::frame);
        // rot 1 steps the frame 0, 1, 2, 0; any other value steps it 0, 2, 1, 0.
        if (eq(num(self, var::rot), 1)) {
            f += 1;
            if (gt(f, 2)) f = 0;
        } else {
            f -= 1;
            if (lt(f, 0)) f = 2;
        }
        set(self, var::frame, f);
        set(self, var::frametimer, Math_IRandomRange(6, 10));
    }

    frame.set_line(20);
    set(self, var::x, num(self, var::x) + num(self, var::xSpeed));
    set(self, var::y, num(self, var::y) + num(self, var::ySpeed));
    set(self, var::z, num(self, var::z) + num(self, var::zSpeed));
    // On the table both speeds lose 0.02 a draw. In the air xSpeed is kept and ySpeed loses 0.01.
    if (le(num(self, var::z), 0)) {
        set(self, var::xSpeed, toward_zero(num(self, var::xSpeed), 0.02));
        set(self, var::ySpeed, toward_zero(num(self, var::ySpeed), 0.02));
    } else {
        set(self, var::ySpeed, toward_zero(num(self, var::ySpeed), 0.01));
    }
    set(self, var::zSpeed, toward_zero(num(self, var::zSpeed), 0.1));

    set(self, var::attractTimer, num(self, var::attractTimer) - 1);
    // The test is for below 0, so after a reset to 30 a frame lasts 31 draws.
    if (lt(num(self, var::attractTimer), 0)) {
        set(self, var::attractTimer, 30);
        double f = num(self, var::attractFrame) + 1;
        if (gt(f, 2)) f = 0;
        set(self, var::attractFrame, f);
    }

    frame.set_line(40);
    const Value ctl = controller();
    // Height is shown by lifting the sprite; x and y themselves stay the spot on the table.
    const double x = rnd(num(self, var::x)), y = rnd(num(self, var::y)) - num(self, var::z);
    // Returning here also holds back the landing report and the dust countdown during setup.
    if (tflag(ctl, var::startGame)) {
        sprite_at(self, other, 7, num(self, var::attractFrame), x, y, 16777215);
        return;
    }
    if (gt(num(self, var::z), 0)) {
        sprite_at(self, other, 7, num(self, var::frame), x, y, 16777215);
        return;
    }
    const double face = num(self, var::rollvalue);
    if (!flag(self, var::sfx)) {
        set_flag(self, var::sfx, true);
        tset(ctl, var::pulseTimer, 17);
        const Value digit = str(self, other, Value(face));
        // The digit is padded for display: faces 4, 2 and 6 landing in that order build " 4   2
        // 6  " in rollString and " 4 2 6" in rollHistoryString.
        Value roll(" "), history(" ");
        RValue_AddAssign(roll.get(), digit.get());
        RValue_AddAssign(roll.get(), Value("  ").get());
        RValue_AddAssign(history.get(), digit.get());
        Value text = game::read_target(ctl, var::rollString);
        RValue_AddAssign(text.get(), roll.get());
        game::write_target(ctl, var::rollString, *text);
        text = game::read_target(ctl, var::rollHistoryString);
        RValue_AddAssign(text.get(), history.get());
        game::write_target(ctl, var::rollHistoryString, *text);
        // Each landing die writes 50 again, so the last one down sets the final value.
        for (int32_t s : {var::pl1, var::pl2, var::pl3, var::pl4}) tset(game::read(game::global(), s), var::aiCooldown, 50);
        // The other dice's landing sounds are cut first, so two of them do not overlap.
        for (int32_t s : kFaceSounds) stop(self, other, s);
        for (int32_t k = 1; k <= 6; ++k)
            if (eq(face, k)) play(self, other, kFaceSounds[k - 1], 10);
    }
    sprite_at(self, other, 27, face, x, y, num(self, var::drawColor));
    set(self, var::particleTimer, num(self, var::particleTimer) - 1);
    // From 20 the counter is above 0 for 19 draws, each adding one particle just below the die.
    if (gt(num(self, var::particleTimer), 0))
        game::call(self, other, game::fn::part_particles_create,
                   {game::read(game::global(), var::P_System), Value(x), Value(rnd(num(self, var::y)) + 2),
                    game::read(game::global(), var::pDiceLand), Value(1.0)});
}
