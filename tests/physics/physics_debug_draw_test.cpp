// The world's debug drawing on Mesa (EGL surfaceless), read back from a surface: the game flags
// map to the library's, centres of mass draw their 0.4 m axes (x red, y blue), and flags the game
// does not map draw nothing.
#include <box2d/box2d.h>

#include "physics/physics_debug_draw.h"
#include "physics/physics_world.h"
#include "render/pages_fixture.h"
#include "render/primitives.h"

namespace {

class PhysicsDebugDraw : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        surface_ = Surface_Create(48, 48, -1);
        ASSERT_GE(surface_, 0);
        // One static box of 0.1 m half size at (2, 2) metres: (20, 20) pixels at scale 0.1.
        b2BodyDef bd;
        bd.position.Set(2.0f, 2.0f);
        b2Body* body = world_.library()->CreateBody(&bd);
        b2PolygonShape shape;
        shape.SetAsBox(0.1f, 0.1f);
        body->CreateFixture(&shape, 0.0f);
    }

    int32_t surface_ = -1;
    CPhysicsWorld world_{0.1f, 60};
};

TEST_F(PhysicsDebugDraw, ShapesAndCentresOfMassDrawTheAxesInRedAndBlue)
{
    const auto pixels = DrawInto(surface_, [this] { world_.DrawDebug(0x1 | 0x4); });
    auto at = [&](int x, int y) { return pixels[size_t(y * 48 + x)]; };
    // Lines fill the pixel row and column after their ends' coordinates: the x axis runs along row
    // 21 from x 21 to 24 (4 pixels), the y axis down column 20 from y 21 to 24, drawn last.
    int red = 0, blue = 0;
    for (int k = 18; k < 30; ++k) {
        red += at(k, 21) == 0xFF0000FFu;
        blue += at(20, k) == 0xFFFF0000u;
    }
    EXPECT_EQ(red, 4);
    EXPECT_EQ(blue, 4);
    EXPECT_EQ(at(24, 21), 0xFF0000FFu);
    EXPECT_EQ(at(20, 24), 0xFFFF0000u);
    EXPECT_EQ(at(20, 20), 0xFF80E680u);  // the static box under them, (0.5, 0.9, 0.5) as bytes
    const render_test::Box covered = Covered(pixels, 48);
    EXPECT_EQ(covered, (render_test::Box{20, 20, 24, 24}));
}

TEST_F(PhysicsDebugDraw, FlagsTheGameDoesNotMapDrawNothing)
{
    for (const uint32_t flags : {0x10u, 0x20u, 0x0u}) {
        const auto pixels = DrawInto(surface_, [&] { world_.DrawDebug(flags); });
        EXPECT_EQ(CountCovered(pixels), 0u) << flags;
    }
    EXPECT_EQ(physics::library_draw_flags(0x1 | 0x2 | 0x4 | 0x8 | 0x40),
              uint32_t(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_centerOfMassBit | b2Draw::e_aabbBit |
                       b2Draw::e_pairBit));
}

}  // namespace
