// The runner with a small physics test game's compiled code in place of TAMBORELL's, for the
// end-to-end test of collision events raised by the world update (tests/e2e/physics_test.cpp
// writes its data file). One code entry serves every event of the game's two objects, told apart
// by the running event:
//   create     o_ground (0) makes the room's world (scale 0.1) and binds a static 100 x 8 box;
//              o_box (1) binds a dynamic 8 x 8 box of density 1, then asks for a distance joint of
//              its body with itself and prints "joint <result>", or "caught <message>" when that
//              raises (with -debug)
//   step       o_box prints "step points <phy_collision_points>" once, outside any collision
//   collision  prints "collision <self id> <other id> <sub-event> points <phy_collision_points>";
//              after two the game ends (or after 600 steps without)
#include <cstdio>

#include "host/entry.h"
#include "runtime/builtin_table.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/variable_registry.h"
#include "test_game_code.h"
#include "world/instance.h"

namespace {

FunctionRef g_fnGameEnd{"game_end", -1};
FunctionRef g_fnWorld{"physics_world_create", -1};
FunctionRef g_fnFixture{"physics_fixture_create", -1};
FunctionRef g_fnBox{"physics_fixture_set_box_shape", -1};
FunctionRef g_fnDensity{"physics_fixture_set_density", -1};
FunctionRef g_fnBind{"physics_fixture_bind", -1};
FunctionRef g_fnJoint{"physics_joint_distance_create", -1};
FunctionRef* g_functionRefs[] = {&g_fnGameEnd, &g_fnWorld, &g_fnFixture, &g_fnBox, &g_fnDensity, &g_fnBind, &g_fnJoint, nullptr};
FunctionRef g_ownRef{"vnl_Object_o_body_events", -1};
int g_collisions = 0;
int g_steps = 0;

double call(CInstance* self, CInstance* other, const FunctionRef& fn, std::initializer_list<double> args)
{
    RValue values[8];
    RValue* pointers[8];
    int32_t n = 0;
    for (double a : args) {
        values[n] = RValue_MakeReal(a);
        pointers[n] = &values[n];
        ++n;
    }
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(self, other, result, n, fn.index, pointers);
    const double real = RValue_Kind(result) == KIND_REAL ? result.real : -999.0;
    RValue_Release(&result);
    return real;
}

double points(CInstance* self)
{
    RValue out = RValue_MakeUndefined();
    BuiltinVar_Read(self, BuiltinVar_Find("phy_collision_points"), 0, &out);
    return RValue_Kind(out) == KIND_REAL ? out.real : -1.0;
}

void create(CInstance* self, CInstance* other)
{
    const bool ground = self->object_index == 0;
    call(self, other, g_fnWorld, {0.1});
    const double f = call(self, other, g_fnFixture, {});
    call(self, other, g_fnBox, {f, ground ? 50.0 : 4.0, 4.0});
    call(self, other, g_fnDensity, {f, ground ? 0.0 : 1.0});
    call(self, other, g_fnBind, {f, -1});
    if (ground) return;
    try {
        OutputConsole_Printf("joint %g\n", call(self, other, g_fnJoint, {-1, -1, 0, 0, 10, 0, 0}));
    } catch (const QXVNLException& error) {
        OutputConsole_Printf("caught %s\n", error.Message().c_str());
    }
}

void vnl_Object_o_body_events(CInstance* self, CInstance* other)
{
    const runtime::ErrorEventContext& event = runtime::error_event_context();
    if (event.eventType == 0) return create(self, other);
    if (event.eventType == 3) {
        if (++g_steps == 1) OutputConsole_Printf("step points %g\n", points(self));
        if (g_steps == 600) call(self, other, g_fnGameEnd, {});
        return;
    }
    if (event.eventType != 4) return;
    OutputConsole_Printf("collision %d %d %d points %g\n", self->id, other->id, event.eventNumber, points(self));
    if (++g_collisions == 2) call(self, other, g_fnGameEnd, {});
}

CompiledCodeEntry g_entries[] = {
    {"vnl_Object_o_body_events", compiled_routine(vnl_Object_o_body_events), &g_ownRef},
};

void describe(CompiledCodeInterface* d) { test_game::describe(d, g_entries, 1, g_functionRefs); }

}  // namespace

int main(int argc, char** argv)
{
    runtime::set_compiled_code_describer(describe);
    return Runner_Main(argc, argv);
}
