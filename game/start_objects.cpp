// The start-up object o_init (moves the game on to the next room) and the idle object o_walkman.
#include "game_runtime.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/script_call_frame.h"
#include "world/game_flow.h"

void vnl_Object_o_init_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_init_Create_0");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    Room_GotoNext();   // room_goto_next(): carried out at the end of the frame (before the first one)
}

void vnl_Object_o_walkman_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_walkman_Create_0");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    game::write(self, game::var::owner, -1.0);
}

void vnl_Object_o_walkman_Step_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_walkman_Step_0");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
}
