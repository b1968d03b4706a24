// The runner with a small test game's compiled code in place of TAMBORELL's, for the end-to-end
// tests (tests/e2e/dispose_test.cpp writes its data file). Code table (code index: name):
//   0 vnl_Object_o_disposer_Step_0   the step event of the game's one object: on the first step
//                                    it makes a struct whose "@@Dispose@@" member is a native
//                                    function and drops it; after 40 steps it ends the game
// The dispose function writes "dispose ran" to the output console (standard output).
#include "host/entry.h"
#include "runtime/builtin_table.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/object_base.h"
#include "test_game_code.h"

namespace {

constexpr int kSteps = 40;

FunctionRef g_fnGameEnd{"game_end", -1};
FunctionRef* g_functionRefs[] = {&g_fnGameEnd, nullptr};
FunctionRef g_ownRef{"vnl_Object_o_disposer_Step_0", -1};
int g_steps = 0;

void on_dispose(RValue&, CInstance*, CInstance*, int32_t, RValue*) { OutputConsole_Printf("dispose ran\n"); }

void vnl_Object_o_disposer_Step_0(CInstance* self, CInstance* other)
{
    ++g_steps;
    if (g_steps == 1) {
        // The struct is held by this local value only: unreachable once the event returns.
        RValue made;
        RValue_NewStruct(&made);
        Struct_AddObject(made.obj, "@@Dispose@@", Function_CreateNative(on_dispose, 0, false), 0);
        OutputConsole_Printf("struct dropped\n");
    }
    if (g_steps == kSteps) {
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(self, other, result, 0, g_fnGameEnd.index, nullptr);
        RValue_Release(&result);
    }
}

CompiledCodeEntry g_entries[] = {
    {"vnl_Object_o_disposer_Step_0", compiled_routine(vnl_Object_o_disposer_Step_0), &g_ownRef},
};

void describe(CompiledCodeInterface* d) { test_game::describe(d, g_entries, 1, g_functionRefs); }

}  // namespace

int main(int argc, char** argv)
{
    runtime::set_compiled_code_describer(describe);
    return Runner_Main(argc, argv);
}
