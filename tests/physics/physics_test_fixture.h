// A world test with physics: the world fixture's objects, instances and running room, the physics
// services installed, and helpers that make a room world, bodies from fixture builtins, and call
// the physics builtins as game code would (self = the instance given).
// The room's world is freed in TearDown before the resets (it is the fixture's own room, not one
// of the room table), and the physics state is reset before the world's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_object.h"
#include "physics/physics_services.h"
#include "physics/physics_state.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance_fixture.h"
#include "world/room.h"
#include "world/room_services.h"

namespace physics_test {

class PhysicsTest : public world_test::WorldTest {
public:
    // Calls a builtin with real arguments; returns the result as a number (NaN when not real).
    static double call(BuiltinRoutine routine, CInstance* self, std::initializer_list<double> args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        routine(result, self, self, int32_t(values.size()), values.data());
        return RValue_Kind(result) == KIND_REAL ? result.real : std::nan("");
    }

    // A builtin variable of `self` as a number (NaN when not real).
    static double read_var(CInstance* self, const char* name, int32_t index = 0)
    {
        RValue out = RValue_MakeUndefined();
        BuiltinVar_Read(self, BuiltinVar_Find(name), index, &out);
        return RValue_Kind(out) == KIND_REAL ? out.real : std::nan("");
    }

protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        BuiltinVar_Init();
        physics::reset_state();
        Physics_InstallServices();
        start_room();
        room_.speed = 60;
    }

    void TearDown() override
    {
        delete static_cast<CPhysicsWorld*>(room_.physicsWorld);
        room_.physicsWorld = nullptr;
        physics::reset_state();
        WorldTest::TearDown();
    }

public:

    // The room's world at `scale`, created by the builtin (60 updates per second: the room speed).
    CPhysicsWorld* make_world(float scale = 0.1f)
    {
        call(Fphysics_world_create, nullptr, {scale});
        return Physics_CurrentWorld();
    }

    // A fixture definition of a box (half sizes in pixels) of the given density.
    static int32_t box_fixture(float halfWidth, float halfHeight, float density)
    {
        const int32_t f = int32_t(call(Fphysics_fixture_create, nullptr, {}));
        call(Fphysics_fixture_set_box_shape, nullptr, {double(f), halfWidth, halfHeight});
        call(Fphysics_fixture_set_density, nullptr, {double(f), density});
        return f;
    }

    // An instance of `object` at (x, y) in the running room's active list.
    CInstance* add_instance(int32_t object, int32_t id, float x, float y)
    {
        CInstance* i = make_instance(object, id, x, y);
        active_.Append(i);
        return i;
    }

    // An instance with a box body bound from a fresh definition.
    CInstance* box(int32_t object, int32_t id, float x, float y, float halfWidth, float halfHeight, float density)
    {
        CInstance* i = add_instance(object, id, x, y);
        call(Fphysics_fixture_bind, i, {double(box_fixture(halfWidth, halfHeight, density)), -1.0});
        return i;
    }

};

}  // namespace physics_test
