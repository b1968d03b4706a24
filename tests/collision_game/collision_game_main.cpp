// The runner with a small test game's compiled code in place of TAMBORELL's, for the end-to-end
// test of collisions between masked sprites (tests/e2e/sprite_collision_test.cpp writes its data
// file). Code table (code index: name):
//   0 vnl_Object_o_ball_Collision_o_ball   the collision event of the game's one object with
//                                          itself: writes "collision <self id> <other id>" to the
//                                          output console; after 8 events it ends the game
#include "host/entry.h"
#include "runtime/builtin_table.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "test_game_code.h"
#include "world/instance.h"

namespace {

constexpr int kEvents = 8;

FunctionRef g_fnGameEnd{"game_end", -1};
FunctionRef* g_functionRefs[] = {&g_fnGameEnd, nullptr};
FunctionRef g_ownRef{"vnl_Object_o_ball_Collision_o_ball", -1};
int g_events = 0;

void vnl_Object_o_ball_Collision_o_ball(CInstance* self, CInstance* other)
{
    OutputConsole_Printf("collision %d %d\n", self->id, other->id);
    if (++g_events == kEvents) {
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(self, other, result, 0, g_fnGameEnd.index, nullptr);
        RValue_Release(&result);
    }
}

CompiledCodeEntry g_entries[] = {
    {"vnl_Object_o_ball_Collision_o_ball", compiled_routine(vnl_Object_o_ball_Collision_o_ball), &g_ownRef},
};

void describe(CompiledCodeInterface* d) { test_game::describe(d, g_entries, 1, g_functionRefs); }

}  // namespace

int main(int argc, char** argv)
{
    runtime::set_compiled_code_describer(describe);
    return Runner_Main(argc, argv);
}
