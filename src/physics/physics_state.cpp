/*
 * Resets the fixture table, joint registry and assertion reports, one after another.
 */
#include "physics/physics_state.h"

#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"

void physics::reset_state()
{
    fixture_table_reset();
    joint_registry_reset();
    reset_assert_reports();
}
