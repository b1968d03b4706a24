// Bounding boxes and the collision tests of instance masks: the box margin in both modes, boxes
// with and without a mask, rotated boxes and rotated-rectangle masks, the clipped line, the
// ellipse, and when the pixel and skeleton tests are asked.
#include <cmath>

#include "collision_fixture.h"

namespace world_test {
namespace {

// One recorded call of the pixel test: the position and frame taken from the shape, and the point
// asked about, so a test can check what was handed over after rounding.
struct PixelCall {
    float x, y, px, py;
    int32_t frame;
};
std::vector<PixelCall> g_pixelCalls;
// Stays false in these tests: the boxes alone would report a hit, so a miss shows that the pixel
// test had the last word.
bool g_pixelAnswer = false;

bool fake_precise_point(const world::PreciseShape& shape, float px, float py)
{
    g_pixelCalls.push_back({shape.x, shape.y, px, py, shape.frame});
    return g_pixelAnswer;
}

int g_skeletonRectCalls = 0;
// Stands in for the skeleton's own box. It requires the current-instance global to be set during
// the call, and writes a 10 x 10 box, smaller than the 32-pixel sprite box, so the two can be told
// apart.
bool fake_skeleton_bounds(CInstance* i)
{
    EXPECT_EQ(SkeletonCurrentInstance, i);
    i->bbox_left = i->x;
    i->bbox_top = i->y;
    i->bbox_right = i->x + 10;
    i->bbox_bottom = i->y + 10;
    return true;
}
// Answers a miss and counts the call, so that a false result can be traced to this function and
// not to the box test.
bool fake_skeleton_rectangle(CInstance*, float, float, float, float)
{
    ++g_skeletonRectCalls;
    return false;
}

class InstanceCollisionTest : public CollisionTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the objects below are made in the world it prepares.
        // The recording globals outlive a test and must be cleared for each one.
        CollisionTest::SetUp();
        g_pixelCalls.clear();
        g_pixelAnswer = false;
        g_skeletonRectCalls = 0;
        // Every object gets the index of its sprite, which lets the tests pass a sprite constant
        // straight to spawn.
        for (int32_t s : {kBox32, kBox33, kRotated, kPrecise, kEmptyMask}) object(s, s);
        object(9, -1);  // no sprite
        Object_LinkParentsAndEvents();
    }
};

TEST_F(InstanceCollisionTest, BoxesTouchingAtAnEdgeCollideOnlyInCompatibilityMode)
{
    CInstance* a = boxed(kBox32, 0, 0, 32, 32);
    CInstance* b = boxed(kBox32, 32, 0, 64, 32);
    EXPECT_FALSE(a->Collision_Instance(b, false)) << "margin -1e-5: touching is apart";
    EXPECT_FALSE(b->Collision_Instance(a, false));
    runtime::options().collision_edge_rule = true;
    EXPECT_TRUE(a->Collision_Instance(b, false)) << "margin 1: the right edge is inclusive";
    EXPECT_TRUE(b->Collision_Instance(a, false));
    // The right edge 32 plus margin 1 gives 33, which must not count as reaching a left edge of
    // 33.
    b->bbox_left = 33;
    EXPECT_FALSE(a->Collision_Instance(b, false)) << "one pixel past the right edge";

    // The same with boxes computed in compatibility mode: 33 pixels from 0 end at 32.
    CInstance* c = spawn(kBox33, 0, 100);
    CInstance* d = spawn(kBox32, 32, 100);
    EXPECT_TRUE(c->Collision_Instance(d, true));
    EXPECT_EQ(c->bbox_right, 32.0f);
    // In this mode 32 pixels from 32 end at 63, so the two boxes share just column 32.
    EXPECT_EQ(d->bbox_left, 32.0f);
    EXPECT_EQ(d->bbox_right, 63.0f);
    // The move has to lead to a new box before the next test; with the old left edge of 32 the
    // pair would still collide.
    d->SetPosition(33, 100);
    EXPECT_FALSE(c->Collision_Instance(d, true));
}

TEST_F(InstanceCollisionTest, BoundingBoxFromTheMask)
{
    struct Case {
        const char* name;
        int32_t sprite;
        float x, y, xscale, yscale, angle;
        bool compat;
        float left, top, right, bottom;
    };
    // Worked edges: mirroring turns 10..42 into 10 - 32 = -22..10. In compatibility mode 10.5
    // rounds to the even 10, and 32 pixels from there end at 41. A turn by 90 degrees about the
    // top left corner (100, 100) carries the right edge upwards, giving 68..100 vertically.
    const Case cases[] = {
        {"plain", kBox32, 10, 20, 1, 1, 0, false, 10, 20, 42, 52},
        {"origin at the centre", kRotated, 10, 20, 1, 1, 0, false, -6, 4, 26, 36},
        {"mirrored: edges swapped", kBox32, 10, 20, -1, 1, 0, false, -22, 20, 10, 52},
        {"half scale", kBox32, 0, 0, 0.5f, 0.5f, 0, false, 0, 0, 16, 16},
        {"compat rounds and keeps edges inclusive", kBox32, 10.5f, 20.5f, 1, 1, 0, true, 10, 20, 41, 51},
        {"rotated by 90 degrees turns upwards", kBox32, 100, 100, 1, 1, 90, false, 100, 68, 132, 100},
        {"rotated in compat", kBox32, 100, 100, 1, 1, 90, true, 100, 68, 131, 99},
    };
    for (const Case& c : cases) {
        // Set again for each row, before the instance is made, so that no row inherits the mode of
        // the one before.
        runtime::options().collision_edge_rule = c.compat;
        CInstance* i = spawn(c.sprite, c.x, c.y);
        i->SetImageXscale(c.xscale);
        i->SetImageYscale(c.yscale);
        i->SetImageAngle(c.angle);
        i->Compute_BoundingBox(false);
        // The tolerance is for the rotated rows, where the sine and cosine of 90 degrees are not
        // exact in floating point.
        EXPECT_NEAR(i->bbox_left, c.left, 1e-4) << c.name;
        EXPECT_NEAR(i->bbox_top, c.top, 1e-4) << c.name;
        EXPECT_NEAR(i->bbox_right, c.right, 1e-4) << c.name;
        EXPECT_NEAR(i->bbox_bottom, c.bottom, 1e-4) << c.name;
        EXPECT_EQ(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u) << c.name;
    }
}

TEST_F(InstanceCollisionTest, AnyAngleButExactlyZeroTakesTheRotatedFormula)
{
    // An empty mask (right left of left) spans 1..31 unrotated but 0..32 by the rotated extents.
    CInstance* i = spawn(kEmptyMask, 0, 0);
    i->Compute_BoundingBox(false);
    EXPECT_EQ(i->bbox_left, 1.0f);
    EXPECT_EQ(i->bbox_right, 31.0f);
    i->SetImageAngle(1e-6f);
    i->Compute_BoundingBox(false);
    EXPECT_EQ(i->bbox_left, 0.0f);
    EXPECT_EQ(i->bbox_right, 32.0f);
    // The sine of 1e-6 degrees is about 1.7e-8, which over 32 pixels lifts the top by some 5.6e-7:
    // tiny, but still below zero as a float.
    EXPECT_LT(i->bbox_top, 0.0f) << "the sine of the tiny angle reaches the top";
}

TEST_F(InstanceCollisionTest, WithoutAMaskTheBoxIsThePositionAndNothingCollides)
{
    CInstance* none = spawn(9, 5, 6);
    CInstance* box = spawn(kBox32, 0, 0);
    // Set by hand so that the check below proves that computing the box clears it when there is no
    // mask.
    none->instanceFlags |= INSTANCE_PRECISE_MASK;
    none->Compute_BoundingBox(true);
    EXPECT_EQ(none->bbox_left, 5.0f);
    EXPECT_EQ(none->bbox_right, 5.0f);
    EXPECT_EQ(none->bbox_top, 6.0f);
    EXPECT_EQ(none->bbox_bottom, 6.0f);
    EXPECT_EQ(none->instanceFlags & INSTANCE_PRECISE_MASK, 0u);
    // With the default negative margin a box of no width would already fail the box test, and the
    // misses below would say nothing about the mask.
    runtime::options().collision_edge_rule = true;  // margin 1: the point box passes the box test
    EXPECT_FALSE(none->Collision_Point(5, 6, false)) << "the mask test fails";
    EXPECT_FALSE(none->Collision_Instance(box, true));
    EXPECT_FALSE(box->Collision_Instance(none, true));
}

TEST_F(InstanceCollisionTest, ShapesAgainstABox)
{
    CInstance* i = spawn(kBox32, 0, 0);  // box 0..32
    struct Case {
        const char* name;
        bool hit;
        bool (*test)(CInstance*);
    };
    // The clipped line falls from y -26 at x = 32 to -10 at x = 0, so it stays above the box
    // although its own bounds overlap it. The ellipse 30..60 has radius 15 about (45, 45), but the
    // corner (32, 32) is 18.4 away; for 20..60 the radius is 20 and the distance 11.3.
    const Case cases[] = {
        {"point inside", true, [](CInstance* c) { return c->Collision_Point(16, 16, false); }},
        {"point on the left edge", true, [](CInstance* c) { return c->Collision_Point(0, 16, false); }},
        {"point on the right edge", false, [](CInstance* c) { return c->Collision_Point(32, 16, false); }},
        {"rectangle overlapping", true, [](CInstance* c) { return c->Collision_Rectangle(30, 30, 50, 50, false); }},
        {"rectangle given backwards", true, [](CInstance* c) { return c->Collision_Rectangle(50, 50, 30, 30, false); }},
        {"rectangle touching the right edge", false,
         [](CInstance* c) { return c->Collision_Rectangle(32, 0, 40, 10, false); }},
        {"line through", true, [](CInstance* c) { return c->Collision_Line(-10, 16, 50, 16, false); }},
        {"line left of the box", false, [](CInstance* c) { return c->Collision_Line(-20, 0, -1, 40, false); }},
        {"line above after clipping", false, [](CInstance* c) { return c->Collision_Line(40, -30, -40, 10, false); }},
        {"ellipse around the centre", true, [](CInstance* c) { return c->Collision_Ellipse(10, 10, 20, 20, false); }},
        {"ellipse missing the corner", false, [](CInstance* c) { return c->Collision_Ellipse(30, 30, 60, 60, false); }},
        {"ellipse reaching the corner", true, [](CInstance* c) { return c->Collision_Ellipse(20, 20, 60, 60, false); }},
        {"flat ellipse as its rectangle", true,
         [](CInstance* c) { return c->Collision_Ellipse(10.2f, -5, 9.8f, 50, false); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(i), c.hit) << c.name;
    // The same calls run again, so those that hit a moment ago must now miss because of the flag
    // alone.
    i->instanceFlags |= INSTANCE_DESTROYED;
    for (const Case& c : cases) EXPECT_FALSE(c.test(i)) << "destroyed: " << c.name;
}

TEST_F(InstanceCollisionTest, RotatedRectangleMasksAreTestedAsQuads)
{
    CInstance* r = spawn(kRotated, 100, 100);  // 32 x 32 about its centre
    // The half diagonal is 22.6, so the box spans about 77.4..122.6, while a point is in the
    // diamond only if its x and y distances from the centre add up to less than 22.6. For (80, 80)
    // the sum is 40, for (80, 99.5) it is 20.5.
    r->SetImageAngle(45);
    EXPECT_TRUE(r->Collision_Point(100, 100, false));
    // Inside the box of the turned square but outside the square itself.
    EXPECT_FALSE(r->Collision_Point(80, 80, false));
    EXPECT_TRUE(r->Collision_Point(80, 99.5f, false)) << "towards a corner of the diamond";
    EXPECT_FALSE(r->Collision_Rectangle(78, 78, 82, 82, false));
    EXPECT_TRUE(r->Collision_Rectangle(95, 95, 105, 105, false));
    // Along this segment the distances add up to 38 throughout, so it never reaches the diamond.
    EXPECT_FALSE(r->Collision_Line(78, 84, 84, 78, false)) << "a segment across the empty corner";
    EXPECT_TRUE(r->Collision_Line(70, 100, 130, 100, false));

    CInstance* box = spawn(kBox32, 74, 74);  // 74..82: in the box of the turned square, not in it
    box->SetImageXscale(0.25f);
    box->SetImageYscale(0.25f);
    EXPECT_FALSE(r->Collision_Instance(box, true));
    // Now 90..98, whose corner (98, 98) lies well inside the diamond.
    box->SetPosition(90, 90);
    EXPECT_TRUE(r->Collision_Instance(box, true));
}

TEST_F(InstanceCollisionTest, PixelTestsOnlyForPreciseMasksWhenAsked)
{
    world::collision_services().precise_point = fake_precise_point;
    CInstance* p = spawn(kPrecise, 10.5f, 20.5f);
    p->image_index = 1.7f;
    EXPECT_TRUE(p->Collision_Point(15.5f, 25.5f, false)) << "precision not asked";
    EXPECT_TRUE(g_pixelCalls.empty());
    EXPECT_FALSE(p->Collision_Point(15.5f, 25.5f, true)) << "the pixel test answers";
    ASSERT_EQ(g_pixelCalls.size(), 1u);
    // Halves go both ways here: 10.5 falls to 10 and 15.5 rises to 16. Rounding halves up would
    // give 11.
    EXPECT_EQ(g_pixelCalls[0].x, 10.0f) << "position rounded, halves to even";
    EXPECT_EQ(g_pixelCalls[0].y, 20.0f);
    EXPECT_EQ(g_pixelCalls[0].px, 16.0f);
    EXPECT_EQ(g_pixelCalls[0].py, 26.0f);
    // The fraction of image_index 1.7 is dropped, not rounded to 2.
    EXPECT_EQ(g_pixelCalls[0].frame, 1);
    CInstance* plain = spawn(kBox32, 10, 20);
    EXPECT_TRUE(plain->Collision_Point(15, 25, true)) << "a mask that is not precise";
    EXPECT_EQ(g_pixelCalls.size(), 1u);
}

TEST_F(InstanceCollisionTest, SkeletonBoxMakesTheInstanceMaskPrecise)
{
    // The point test asks the sprite's precise flag, the other shapes the instance's flag 0x200,
    // which a skeleton box sets although the sprite is not precise.
    static int dummy = 0;
    world::collision_services().skeleton_bounds = fake_skeleton_bounds;
    world::collision_services().skeleton_rectangle = fake_skeleton_rectangle;
    CInstance* s = spawn(kBox32, 0, 0);
    // Only a non-null address is needed, because both skeleton services are fakes that never look
    // at the animator.
    s->skeleton = reinterpret_cast<SkeletonAnimator*>(&dummy);
    // This call must come first: it computes the box, which sets the flag that the rectangle test
    // below depends on.
    EXPECT_TRUE(s->Collision_Point(5, 5, true));
    EXPECT_NE(s->instanceFlags & INSTANCE_PRECISE_MASK, 0u);
    EXPECT_EQ(s->bbox_right, 10.0f) << "the box is the skeleton's";
    // The rectangle lies inside the 10 x 10 box, so the box test alone would report a hit.
    EXPECT_FALSE(s->Collision_Rectangle(2, 2, 4, 4, true)) << "the skeleton test answers";
    EXPECT_EQ(g_skeletonRectCalls, 1);
    EXPECT_EQ(SkeletonCurrentInstance, nullptr) << "restored after each call";
    // Detached before the fixture frees the instance, since dummy is not a real animator.
    s->skeleton = nullptr;
}

TEST_F(InstanceCollisionTest, QuadRoutines)
{
    const world::Quad square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const world::Quad touching{{{10, 0}, {20, 0}, {20, 10}, {10, 10}}};
    const world::Quad diamond{{{16, 5}, {21, 10}, {16, 15}, {11, 10}}};
    EXPECT_FALSE(Quad_Overlap(square, touching)) << "touching is apart";
    EXPECT_TRUE(Quad_Overlap(square, world::Quad{{{5, 5}, {15, 5}, {15, 15}, {5, 15}}}));
    // The diamond's leftmost point is at x = 11, one past the square's right side.
    EXPECT_FALSE(Quad_Overlap(square, diamond));
    EXPECT_TRUE(Quad_ContainsPoint(square, {5, 5}));
    // Unlike the unrotated box test above, where a point on the left edge counts as a hit.
    EXPECT_FALSE(Quad_ContainsPoint(square, {0, 5})) << "an edge is outside";
    EXPECT_TRUE(Quad_HitsSegment(square, {-5, 5}, {15, 5}));
    EXPECT_FALSE(Quad_HitsSegment(square, {11, -5}, {11, 15}));
    // The radius along x decides: 15 - 6 = 9 passes the right side at 10, while 15 - 4 = 11 below
    // does not.
    EXPECT_TRUE(Quad_HitsEllipse(square, {15, 5}, 6, 2)) << "a wide ellipse reaches the square";
    EXPECT_FALSE(Quad_HitsEllipse(square, {15, 5}, 4, 8)) << "a tall one stops short";
}

}  // namespace
}  // namespace world_test
