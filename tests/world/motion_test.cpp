// Instance motion: the relation between speed, direction and the two components with snapping,
// friction and gravity, and following paths with each end action.
#include <cmath>

#include "instance_fixture.h"
#include "world/motion.h"
#include "world/path.h"

namespace world_test {
namespace {

// Each test works on one instance of object 0 that WorldTest's set-up and the helpers make afresh.
// The tests set motion through the Instance_ functions and read the instance's fields back; where
// a test writes a field directly, it does so to bypass the recomputation that the setters do.
class MotionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        make_object(0, "oMover");
        self_ = make_instance(0, 100001);
    }
    // A straight open path along x from (0, 0) to (100, 0).
    int32_t straight_path()
    {
        // The path is left open so that its length is 100 and not the 200 of a round trip. A speed
        // in pixels per step is then also the percentage of the path covered: speed 50 moves the
        // path position by 0.5.
        const int32_t p = Path_Add();
        Path* path = Path_FindByIndex(p);
        Path_SetClosed(path, false);
        Path_AddPoint(path, 0, 0, 100);
        Path_AddPoint(path, 100, 0, 100);
        return p;
    }

    CInstance* self_ = nullptr;
};

TEST_F(MotionTest, ComponentsGiveSpeedAndDirection)
{
    Instance_SetHspeed(self_, 3);
    Instance_SetVspeed(self_, -4);
    // y grows downwards while angles grow anticlockwise, so vspeed -4 points up: speed is sqrt(9 +
    // 16) = 5 and direction is atan2(4, 3) = 53.13 degrees.
    EXPECT_FLOAT_EQ(self_->speed, 5.0f);
    EXPECT_NEAR(self_->direction, 53.13, 0.005);
    EXPECT_NE(self_->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);

    // After the first call vspeed is still -4. Only the second leaves a zero vector, which has no
    // angle of its own and must read as 0.
    Instance_SetHspeed(self_, 0);
    Instance_SetVspeed(self_, 0);
    EXPECT_EQ(self_->speed, 0.0f);
    EXPECT_EQ(self_->direction, 0.0f);

    Instance_SetVspeed(self_, 2);
    EXPECT_EQ(self_->direction, 270.0f) << "straight down";
}

TEST_F(MotionTest, DirectionWrapsAndSnaps)
{
    struct Case {
        float written, stored;
    };
    // Whole turns are added or removed until the angle lies in 0 up to, but not including, 360:
    // -90 + 360 = 270 and 450 - 360 = 90.
    for (const Case c : {Case{-90, 270}, Case{720, 0}, Case{450, 90}, Case{-360, 0}}) {
        Instance_SetDirection(self_, c.written);
        EXPECT_EQ(self_->direction, c.stored) << c.written;
    }

    Instance_SetSpeed(self_, 2);
    Instance_SetDirection(self_, 90);
    EXPECT_EQ(self_->hspeed, 0.0f) << "cos(90) x 2 snaps to 0";
    EXPECT_EQ(self_->vspeed, -2.0f);

    // A computed direction within 1e-4 of 360 snaps to 360 and wraps to 0.
    self_->hspeed = 1.0f;
    self_->vspeed = 8.7e-7f;  // atan2 gives -0.00005 degrees: 359.99995
    // The two fields were written without their setters, so speed and direction stay stale until
    // this call.
    Instance_ComputeSpeedDirection(self_);
    EXPECT_EQ(self_->direction, 0.0f);
}

TEST_F(MotionTest, SpeedUnchangedLeavesComponents)
{
    Instance_SetSpeed(self_, 4);
    Instance_SetDirection(self_, 0);
    self_->hspeed = 7.0f;  // out of step on purpose
    Instance_SetSpeed(self_, 4);
    EXPECT_EQ(self_->hspeed, 7.0f) << "an equal speed recomputes nothing";
    Instance_SetDirection(self_, 0);
    EXPECT_EQ(self_->hspeed, 4.0f) << "direction recomputes even when unchanged";
}

TEST_F(MotionTest, FrictionStopsAndGravityPulls)
{
    Instance_SetSpeed(self_, 3);
    self_->friction = 5;
    // 3 - 5 would give -2; the result is held at 0 because friction may not carry the speed past
    // rest.
    Instance_ApplyFrictionAndGravity(self_);
    EXPECT_EQ(self_->speed, 0.0f) << "friction stops, it does not reverse";
    EXPECT_EQ(self_->hspeed, 0.0f);

    Instance_SetSpeed(self_, -3);
    self_->friction = 1;
    // Friction works towards 0 from either side, so a negative speed rises: -3 + 1 = -2.
    Instance_ApplyFrictionAndGravity(self_);
    EXPECT_EQ(self_->speed, -2.0f);

    self_->friction = 0;
    Instance_SetSpeed(self_, 0);
    self_->gravity = 0.5f;  // gravity_direction 270: down
    // Friction is off and the instance at rest, so two steps simply add up: 0.5 + 0.5 = 1
    // downwards.
    Instance_ApplyFrictionAndGravity(self_);
    Instance_ApplyFrictionAndGravity(self_);
    EXPECT_EQ(self_->vspeed, 1.0f);
    EXPECT_EQ(self_->direction, 270.0f);

    // Adding 1 towards direction 0 gives the components (1, 1), right and down: length sqrt(2) at
    // 315 degrees.
    Instance_AddMotion(self_, 0, 1);
    EXPECT_FLOAT_EQ(self_->speed, std::sqrt(2.0f));
    EXPECT_EQ(self_->direction, 315.0f);
}

TEST_F(MotionTest, PathStopEndsOnceAndZeroesSpeeds)
{
    const int32_t p = straight_path();
    self_->SetPosition(10, 20);
    Instance_StartPath(self_, p, 50, 1, 0, true, PATH_END_STOP);
    ASSERT_NE(self_->pathState, nullptr);
    EXPECT_EQ(self_->pathState->pathXStart, 10.0f);

    // The path is relative here, so its points are offset by the start (10, 20). Half of 100 is
    // covered: x = 10 + 50 = 60, y stays 20.
    EXPECT_FALSE(Instance_AdvancePath(self_));
    EXPECT_FLOAT_EQ(self_->x, 60.0f);
    EXPECT_FLOAT_EQ(self_->y, 20.0f);
    EXPECT_EQ(self_->speed, 0.0f);
    EXPECT_EQ(self_->hspeed, 0.0f);
    EXPECT_EQ(self_->vspeed, 0.0f);
    EXPECT_EQ(self_->direction, 0.0f) << "direction keeps the direction of travel";

    EXPECT_TRUE(Instance_AdvancePath(self_)) << "the step that reaches the end";
    EXPECT_FLOAT_EQ(self_->x, 110.0f);
    EXPECT_EQ(self_->pathState->pathIndex, -1);
    EXPECT_FALSE(Instance_AdvancePath(self_)) << "the next step follows nothing";
}

TEST_F(MotionTest, PathEndActions)
{
    const int32_t p = straight_path();

    // Restart: the overshoot is lost and the position jumps to the start.
    Instance_StartPath(self_, p, 70, 1, 0, false, PATH_END_RESTART);
    EXPECT_EQ(self_->x, 0.0f) << "absolute: the instance moves to the path's start";
    // Position goes to 0.7, then would reach 1.4; the second step reports the end and the position
    // is set to 0, not 0.4.
    Instance_AdvancePath(self_);
    EXPECT_TRUE(Instance_AdvancePath(self_));
    EXPECT_EQ(self_->pathState->pathPosition, 0.0f);
    EXPECT_EQ(self_->x, 0.0f);

    // Reverse: it stays at the end and turns round.
    Instance_StartPath(self_, p, 60, 1, 0, false, PATH_END_REVERSE);
    // Position goes to 0.6, then is held at 1 instead of 1.2 while the path speed changes sign.
    // The following step covers 0.6 backwards, to 0.4, hence x = 40.
    Instance_AdvancePath(self_);
    EXPECT_TRUE(Instance_AdvancePath(self_));
    EXPECT_EQ(self_->pathState->pathPosition, 1.0f);
    EXPECT_EQ(self_->pathState->pathSpeed, -60.0f);
    Instance_AdvancePath(self_);
    EXPECT_FLOAT_EQ(self_->x, 40.0f);
    EXPECT_EQ(self_->direction, 180.0f);

    // Continue: the next lap starts where this one ended.
    Instance_StartPath(self_, p, 100, 1, 0, false, PATH_END_CONTINUE);
    // One step of 100 covers the whole path, and the path's origin moves to the end point, x =
    // 100.
    EXPECT_TRUE(Instance_AdvancePath(self_));
    EXPECT_EQ(self_->pathState->pathXStart, 100.0f);
    EXPECT_FLOAT_EQ(self_->x, 100.0f);

    // Orientation and scale turn and stretch the path about its start.
    self_->SetPosition(0, 0);
    Instance_StartPath(self_, p, 50, 2, 90, true, PATH_END_STOP);
    // Scale 2 makes the path 200 long, so 50 is a quarter: 25 pixels of the unscaled path,
    // stretched to 50. The checks use a tolerance because the turn by 90 degrees goes through
    // rounded sines and cosines.
    Instance_AdvancePath(self_);
    EXPECT_NEAR(self_->x, 0.0f, 1e-4);
    EXPECT_NEAR(self_->y, -50.0f, 1e-4) << "speed 50 over a doubled path is a quarter of it, turned upwards";
}

TEST_F(MotionTest, PathStartRefusals)
{
    const int32_t p = straight_path();
    Instance_StartPath(self_, p, -10, 1, 0, false, PATH_END_STOP);
    EXPECT_EQ(self_->pathState->pathPosition, 1.0f) << "a negative speed starts at the end";
    EXPECT_EQ(self_->x, 100.0f);

    // The start before this one succeeded, so -1 shows that a refused start also drops the path
    // being followed.
    Instance_StartPath(self_, p, 10, -1, 0, true, PATH_END_STOP);
    EXPECT_EQ(self_->pathState->pathIndex, -1) << "a negative scale follows nothing";

    const int32_t empty = Path_Add();
    Instance_StartPath(self_, empty, 10, 1, 0, true, PATH_END_STOP);
    EXPECT_EQ(self_->pathState->pathIndex, -1) << "a path of length 0";
    Instance_StartPath(self_, 99, 10, 1, 0, true, PATH_END_STOP);
    EXPECT_EQ(self_->pathState->pathIndex, -1) << "no such path";
    EXPECT_FALSE(Instance_AdvancePath(self_));

    // Positions are held in 0 to 1 even while no path is followed: 3 becomes 1 and -2 becomes 0.
    Instance_SetPathPosition(self_, 3);
    EXPECT_EQ(self_->pathState->pathPosition, 1.0f);
    Instance_SetPathPreviousPosition(self_, -2);
    EXPECT_EQ(self_->pathState->pathPositionPrevious, 0.0f);
}

}  // namespace
}  // namespace world_test
