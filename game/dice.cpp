// The die o_dice: its Create event, which gives the die its resting state and creates its shadow.
#include "game_runtime.h"
#include "routines.h"
#include "runtime/script_call_frame.h"

using game::Value;
namespace var = game::var;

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
