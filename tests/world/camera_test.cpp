// Cameras: the table's slots, following with borders and speed limits, matrices and the
// axis-aligned test, applying a camera for drawing, and the saved-game record with its bounds.
#include "data/buffer.h"
#include "render/matrix.h"
#include "render/transforms.h"
#include "room_fixture.h"

namespace world_test {
namespace {

// Creates cameras through the manager, writes their fields directly and checks what following,
// matrix building, applying and saving make of them. Each test starts with one instance, id
// 100001, at (500, 300), and the helper returns a camera that follows it. Because fields are set
// without setters, a test that changes the view must have the matrices rebuilt, or mark the view
// dirty before applying it, for the change to reach them. Cameras live in a table shared through
// the manager, so ids depend on the order of creation.
class CameraTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        make_object(0, "oThing");
        target_ = make_instance(0, 100001, 500.0f, 300.0f);
    }

    // Both axes get the same border and speed, and the view is 200 high. The matrices are built
    // last because they are derived from the size set above.
    Camera* camera_following(float width, float speed)
    {
        Camera* c = CameraManager_CreateCamera();
        c->viewWidth = width;
        c->viewHeight = 200.0f;
        c->borderX = c->borderY = 32.0f;
        c->speedX = c->speedY = speed;
        c->target = 100001;
        Camera_BuildOrthoView(c);
        return c;
    }

    CInstance* target_ = nullptr;
};

TEST_F(CameraTest, SlotsAreReusedAndTheTableDoubles)
{
    EXPECT_EQ(CameraManager_Capacity(), 1);
    Camera* a = CameraManager_CreateCamera();
    Camera* b = CameraManager_CreateCamera();
    Camera* c = CameraManager_CreateCamera();
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(c->id, 2);
    // Room for one, doubled for the second camera and again for the third: 1, 2, 4.
    EXPECT_EQ(CameraManager_Capacity(), 4);
    CameraManager_DestroyCamera(1);
    EXPECT_EQ(CameraManager_FindCamera(1), nullptr);
    EXPECT_EQ(CameraManager_CreateCamera()->id, 1);
    EXPECT_EQ(CameraManager_FindCamera(-1), nullptr);
    // The active camera is the one destroyed next, so the manager has to drop it as active too.
    CameraManager_SetActiveCamera(2);
    CameraManager_DestroyCamera(2);
    EXPECT_EQ(CameraManager_GetActiveCamera(), nullptr) << "no camera stays active once destroyed";
}

TEST_F(CameraTest, FollowingWithBordersAndSpeedLimits)
{
    Camera* still = camera_following(100.0f, 0.0f);
    Camera_Update(still);
    EXPECT_FLOAT_EQ(still->viewX, 0.0f) << "speed 0 never moves";

    Camera* free = camera_following(100.0f, -1.0f);
    Camera_Update(free);
    // 500 + 32 - 100 = 432, so the view spans 432 to 532 and the instance stands 32 inside its
    // right edge.
    EXPECT_FLOAT_EQ(free->viewX, 500.0f + 32.0f - 100.0f) << "the instance keeps its border from the right edge";
    EXPECT_FLOAT_EQ(free->viewY, 300.0f + 32.0f - 200.0f);

    Camera* slow = camera_following(100.0f, 10.0f);
    Camera_Update(slow);
    // The full move would be 432, but speed 10 caps one update at 10.
    EXPECT_FLOAT_EQ(slow->viewX, 10.0f);

    // Comes last because the earlier cameras in this test need the same instance active.
    target_->instanceFlags |= INSTANCE_DEACTIVATED;
    Camera* none = camera_following(100.0f, -1.0f);
    Camera_Update(none);
    EXPECT_FLOAT_EQ(none->viewX, 0.0f) << "a deactivated instance is not followed";
}

TEST_F(CameraTest, MatricesAndTheAxisAlignedTest)
{
    Camera* c = camera_following(640.0f, -1.0f);
    c->target = -1;
    c->viewHeight = 480.0f;
    // The helper built the matrices for a height of 200, so the centre is 240 only after this
    // rebuild.
    Camera_BuildOrthoView(c);
    EXPECT_TRUE(c->axisAligned);
    EXPECT_FLOAT_EQ(c->inverseView[12], 320.0f) << "the eye looks at the view's centre";
    EXPECT_FLOAT_EQ(c->inverseView[13], 240.0f);

    c->viewAngle = 30.0f;
    Camera_BuildOrthoView(c);
    EXPECT_TRUE(c->axisAligned) << "a rotation about z alone keeps it axis-aligned";

    float perspective[16];
    Matrix_BuildPerspective(perspective, 1.0f, -0.75f, 1.0f, 32000.0f);
    Camera_SetProjectionMatrix(c, perspective);
    EXPECT_FALSE(c->axisAligned);
    EXPECT_TRUE(Camera_IsPerspective(c));
    c->viewX = 100.0f;
    // Changing viewX alone leaves the matrices stale, and the rebuild must keep the kind of
    // projection set before.
    Camera_RebuildMatrices(c);
    EXPECT_TRUE(Camera_IsPerspective(c)) << "rebuilt with the perspective builder";
    EXPECT_FLOAT_EQ(c->inverseView[14], -640.0f) << "the eye stands viewWidth in front of the room";
}

TEST_F(CameraTest, ApplyGivesTheCullRectangleOfTheView)
{
    Camera* c = camera_following(640.0f, -1.0f);
    c->target = -1;
    c->viewX = 100.0f;
    c->viewY = 50.0f;
    c->viewHeight = 480.0f;
    // The helper's matrices still describe a view at (0, 0), 200 high. The flag makes applying
    // take the new fields, and it is cleared afterwards.
    c->viewDirty = 1;
    Camera_Apply(c);
    const CullRect& cull = Graphics_GetCullRect();
    EXPECT_NEAR(cull.left, 100.0f - 0.999f, 1e-2);
    EXPECT_NEAR(cull.top, 50.0f - 0.999f, 1e-2);
    // 100 + 640 = 740, widened by just under a pixel.
    EXPECT_NEAR(cull.right, 740.0f + 0.999f, 1e-2);
    EXPECT_NEAR(cull.bottom, 530.0f + 0.999f, 1e-2);
    EXPECT_EQ(c->viewDirty, 0);
}

TEST_F(CameraTest, SavedCamerasComeBackAndBadIdsAreRefused)
{
    Camera* a = camera_following(320.0f, 4.0f);
    const RValue script = RValue_MakeReal(3.0);
    Camera_SetScriptUpdate(a, &script);
    float view[16];
    std::memcpy(view, a->view, sizeof view);
    CameraManager_CreateCamera();
    CameraManager_CreateCamera()->viewX = 12.0f;
    // Leaves a hole between ids 0 and 2, so the record has to keep ids and not just the order of
    // cameras.
    CameraManager_DestroyCamera(1);
    IBuffer buffer(64, buffer_grow, 1);
    CameraManager_SaveState(&buffer);

    buffer.Seek(0, 0);
    ASSERT_TRUE(CameraManager_LoadState(&buffer));
    Camera* loaded = CameraManager_FindCamera(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->viewWidth, 320.0f);
    EXPECT_FLOAT_EQ(loaded->speedX, 4.0f);
    EXPECT_EQ(loaded->target, 100001);
    EXPECT_DOUBLE_EQ(loaded->scriptUpdate.real, 3.0);
    EXPECT_EQ(std::memcmp(loaded->view, view, sizeof view), 0);
    EXPECT_EQ(CameraManager_FindCamera(1), nullptr) << "an empty slot stays empty";
    ASSERT_NE(CameraManager_FindCamera(2), nullptr);
    EXPECT_FLOAT_EQ(CameraManager_FindCamera(2)->viewX, 12.0f);

    // A saved id far outside the saved table (a damaged or crafted save) is refused.
    IBuffer bad(64, buffer_grow, 1);
    bad.Write(buffer_s32, 1.0);
    bad.Write(buffer_s32, 1.0);
    bad.Write(buffer_s32, 2000000000.0);
    // Zeros follow the id, so the record does not simply break off after it.
    for (int k = 0; k < 96 + 9; ++k) bad.Write(buffer_f32, 0.0);
    for (int k = 0; k < 6; ++k) bad.Write(buffer_s32, 0.0);
    bad.Seek(0, 0);
    EXPECT_FALSE(CameraManager_LoadState(&bad));
    // Making room for the refused id would have taken the table far past 100 slots.
    EXPECT_LT(CameraManager_Capacity(), 100);
}

}  // namespace
}  // namespace world_test
