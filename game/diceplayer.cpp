// The seat o_diceplayer: its Create event. The table controller creates the four seats and sets
// each one's `player` right after this event has run, so the seat first binds itself to the pad
// reader of seat 1.
#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "routines.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

void vnl_Object_o_diceplayer_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_diceplayer_Create_0");
    game::set_owner(self);
    game::write(self, var::player, 1.0);

    // The pad reader of the seat's number, by its name "o_con<player>".
    frame.set_line(2);
    Value reader_name("o_con");
    RValue_AddAssign(reader_name.get(), game::call(self, other, fn::string, {game::read(self, var::player)}).get());
    game::write(self, var::cont, *game::call(self, other, fn::asset_get_index, {reader_name}));

    game::write(self, var::betRoll, Math_IRandomRange(0, 100));
    game::write(self, var::dealerTurns, 0.0);

    // The reader's buttons as they stand, and their hold copies.
    frame.set_line(5);
    const Value reader = game::read(self, var::cont);
    for (int32_t button : {var::cB1, var::cB2, var::cB3, var::cB4, var::cR1})
        game::write(self, button, *game::read_target(reader, button));
    game::write(self, var::r1hold, *game::read(self, var::cR1));
    game::write(self, var::b1hold, *game::read(self, var::cB1));
    game::write(self, var::b2hold, *game::read(self, var::cB2));

    frame.set_line(7);
    game::write(self, var::aiTimer, 100.0);
    game::write(self, var::bet, 0.0);
    game::write(self, var::money, 50.0);
    game::write(self, var::busted, *Value::boolean(false));
    game::write(self, var::customName, *Value::boolean(false));
    game::write(self, var::customNameString, *Value(""));
    game::write(self, var::playerName, *Value(""));
    game::write(self, var::playerColor, 11184895.0);
    game::write(self, var::roll, -2.0);
    game::write(self, var::rollString, *Value(""));
    game::write(self, var::aiCooldown, 30.0);
}
