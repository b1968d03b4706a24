// Joints through their builtins: the registry's ids, the value table's units (lengths in pixels,
// limits in degrees), a distance joint's length moving its 2.4 limits along, and a joint going
// with the body of a destroyed instance.
#include <cmath>

#include "physics/physics_joint.h"
#include "physics_test_fixture.h"

namespace {

using physics_test::PhysicsTest;

class PhysicsJointTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world_ = make_world(0.1f);
        call(Fphysics_world_gravity, nullptr, {0, 0});
        a_ = box(0, 100001, 100, 100, 4, 4, 1);
        b_ = box(0, 100002, 200, 100, 4, 4, 1);
    }

    double value(double joint, double id) { return call(Fphysics_joint_get_value, nullptr, {joint, id}); }

    CPhysicsWorld* world_ = nullptr;
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
};

TEST_F(PhysicsJointTest, ADistanceJointReadsAndSetsItsLengthInPixelsAndTheBodiesFollow)
{
    const double j = call(Fphysics_joint_distance_create, nullptr, {100001, 100002, 100, 100, 200, 100, 0});
    EXPECT_EQ(j, 1.0);
    EXPECT_NEAR(value(j, 15), 100.0, 1e-3);
    call(Fphysics_joint_set_value, nullptr, {j, 15, 50});
    EXPECT_NEAR(value(j, 15), 50.0, 1e-3);
    // The store wakes nothing; an impulse of nothing wakes the bodies, and the old length no longer
    // holds them apart.
    call(Fphysics_apply_impulse, a_, {100, 100, 0, 0});
    call(Fphysics_apply_impulse, b_, {200, 100, 0, 0});
    for (int k = 0; k < 120; ++k) world_->Update(60, false);
    const double dx = value(j, 2) - value(j, 0), dy = value(j, 3) - value(j, 1);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 50.0, 0.5);
    EXPECT_NEAR(value(j, 18), 0.0, 0.0);  // frequency as stored
}

TEST_F(PhysicsJointTest, RevoluteLimitsReadInDegreesAndAJointGoesWithItsDestroyedInstance)
{
    const int32_t j = world_->CreateRevoluteJoint(a_->physicsBody, b_->physicsBody, 150, 100, -0.5f, 0.5f, true, 0, 0,
                                                  false, false);
    EXPECT_NEAR(value(j, 19), -28.6479, 1e-3);
    EXPECT_NEAR(value(j, 20), 28.6479, 1e-3);
    EXPECT_EQ(value(j, 21), 1.0);
    EXPECT_EQ(value(j, 15), 0.0);  // not a distance or pulley joint
    // The builtin takes degrees.
    const double k = call(Fphysics_joint_revolute_create, nullptr, {100001, 100002, 150, 100, -45, 45, 1, 0, 0, 0, 0});
    EXPECT_EQ(k, 2.0);
    EXPECT_NEAR(value(k, 19), -45.0, 1e-3);
    EXPECT_EQ(call(Fphysics_joint_gear_create, nullptr, {100001, 100002, double(j), k, 1}), 3.0);
    const double d = call(Fphysics_joint_distance_create, nullptr, {100001, 100002, 100, 100, 200, 100, 0});
    EXPECT_EQ(call(Fphysics_joint_gear_create, nullptr, {100001, 100002, double(j), d, 1}), -1.0);

    // Deleting a revolute joint takes the gear joint over it along.
    call(Fphysics_joint_delete, nullptr, {k});
    EXPECT_EQ(PhysicsJoint_Find(3), nullptr);
    call(Fphysics_joint_delete, nullptr, {k});  // already gone: nothing

    b_->instanceFlags |= INSTANCE_DESTROYED;
    world_->Update(60, false);
    EXPECT_EQ(b_->physicsBody, nullptr);
    EXPECT_EQ(world_test::error_of([&] { value(j, 0); }), "A joint does not exist");
    EXPECT_EQ(world_test::error_of([&] { value(d, 0); }), "A joint does not exist");
}

TEST_F(PhysicsJointTest, CreatingBuiltinsRefuseMissingInstancesAndBodies)
{
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_joint_weld_create, nullptr, {-3, 9, 0, 0, 0, 0, 0, 0}); }),
              "Unable to find instance: -3");
    CInstance* bare = add_instance(0, 100003, 0, 0);
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_joint_rope_create, bare, {-1, 100001, 0, 0, 0, 0, 10, 0}); }),
              "physics_rope_distance_create: An instance does not have an associated physics representation");
    const double rope = call(Fphysics_joint_rope_create, nullptr, {100001, 100002, 100, 100, 200, 100, 150, 0});
    EXPECT_NEAR(value(rope, 22), 150.0, 1e-3);
    call(Fphysics_joint_set_value, nullptr, {rope, 15, 10});  // distance only
    EXPECT_NEAR(value(rope, 22), 150.0, 1e-3);
}

}  // namespace
