// The pad readers o_con1 to o_con4: their Create event gives every input variable its value at
// creation. A new reader follows no pad (device -1), and every gamepad read answers 0 for pad -1,
// so all inputs start at 0. The seats read these variables in their own Create event.
#include "game_runtime.h"
#include "routines.h"
#include "runtime/script_call_frame.h"

namespace {

void create_reader(const char* name, CInstance* self)
{
    ScriptCallFrameLink frame(name);
    game::set_owner(self);
    namespace var = game::var;
    game::write(self, var::device, -1.0);
    for (int32_t input : {var::cB1Hold, var::cB2Hold, var::cB3Hold, var::cB4Hold, var::cB1, var::cB2, var::cB3, var::cB4,
                          var::cR1, var::cR2, var::cL1, var::cL2, var::cStart, var::cSelect, var::cAxisLH, var::cAxisLV,
                          var::cAxisRH, var::cAxisRV})
        game::write(self, input, 0.0);
}

}  // namespace

void vnl_Object_o_con1_Create_0(CInstance* self, CInstance*) { create_reader("vnl_Object_o_con1_Create_0", self); }
void vnl_Object_o_con2_Create_0(CInstance* self, CInstance*) { create_reader("vnl_Object_o_con2_Create_0", self); }
void vnl_Object_o_con3_Create_0(CInstance* self, CInstance*) { create_reader("vnl_Object_o_con3_Create_0", self); }
void vnl_Object_o_con4_Create_0(CInstance* self, CInstance*) { create_reader("vnl_Object_o_con4_Create_0", self); }
