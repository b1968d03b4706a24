// Drawing the world's particles as sprite frames on Mesa (EGL surfaceless), read back from a
// surface: every selected particle drawn once across batcher chunks, the selection by flags and
// category, the wrapped subimage, the ext form's one colour and scale, and the debug circles.
#include <box2d/box2d.h>

#include <vector>

#include "physics/physics_world.h"
#include "render/pages_fixture.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

constexpr int kW = 64, kH = 64;

class PhysicsParticlesDraw : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        sprites::reset_state();
        PagesTest::SetUp();
        surface_ = Surface_Create(kW, kH, -1);
        ASSERT_GE(surface_, 0);
    }
    void TearDown() override
    {
        sprites::reset_state();
        PagesTest::TearDown();
    }

    // A sprite of `frames` frames of 1 x 1 pixel, frame i in colours[i], origin 0, 0.
    static int32_t sprite(const std::vector<uint32_t>& colours)
    {
        auto* s = new CSprite();
        s->LoadFromPixels(reinterpret_cast<const uint8_t*>(colours.data()), int32_t(colours.size()), 1,
                          int32_t(colours.size()), false, false, false, 0, 0, true);
        return sprites::add_sprite(s, "spr_particle");
    }
    // A particle whose 1 x 1 frame covers pixel (x, y).
    int32_t at(int x, int y, int32_t colour = 0xFFFFFF, uint32_t flags = 0, int32_t category = 0)
    {
        return world_.CreateParticle(flags, float(x), float(y), 0, 0, colour, 1.0f, category);
    }
    std::vector<uint32_t> draw(uint32_t mask, int32_t category, int32_t spr, int32_t subimage)
    {
        return DrawInto(surface_, [&] { world_.DrawParticles(mask, category, spr, subimage); });
    }
    static uint32_t pixel(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y * kW + x)]; }

    int32_t surface_ = -1;
    CPhysicsWorld world_{0.1f, 60};
};

TEST_F(PhysicsParticlesDraw, ThreeThousandParticlesColourThreeThousandPixelsAcrossChunks)
{
    const int32_t spr = sprite({0xFFFFFFFFu});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) at(x, y, 0x0000FF);  // red
    ASSERT_GT(3000 * 6, VertexBuilder_GetMaxVertices());
    const auto pixels = draw(0, 0, spr, 0);
    size_t red = 0;
    for (const uint32_t p : pixels) red += p == 0xFF0000FFu;
    EXPECT_EQ(red, 3000u);
    EXPECT_EQ(CountCovered(pixels), 3000u);
}

TEST_F(PhysicsParticlesDraw, TheTypeMaskCategoryAndSubimageSelect)
{
    const int32_t frames = sprite({0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
    at(10, 10, 0xFFFFFF, 0);
    at(20, 10, 0xFFFFFF, 4);
    at(30, 10, 0xFFFFFF, 32, 7);
    // Mask 0: only the particle of flags 0. Subimage -1 of four frames is frame 3 (white).
    auto pixels = draw(0, 0, frames, -1);
    EXPECT_EQ(CountCovered(pixels), 1u);
    EXPECT_EQ(pixel(pixels, 10, 10), 0xFFFFFFFFu);
    // Mask 32: flags 0 and 32; frame 5 wraps to 1 (green).
    pixels = draw(32, 0, frames, 5);
    EXPECT_EQ(CountCovered(pixels), 2u);
    EXPECT_EQ(pixel(pixels, 30, 10), 0xFF00FF00u);
    // Category 7 leaves the particles of category 0.
    pixels = draw(0xFFFFFFFFu, 7, frames, 0);
    EXPECT_EQ(CountCovered(pixels), 1u);
    EXPECT_EQ(pixel(pixels, 30, 10), 0xFF0000FFu);
    // No such sprite: nothing, no failure.
    EXPECT_EQ(CountCovered(draw(0, 0, frames + 3, 0)), 0u);
}

TEST_F(PhysicsParticlesDraw, TheExtFormDrawsScaledInItsOneColour)
{
    const int32_t spr = sprite({0xFFFFFFFFu});
    at(10, 10, 0x0000FF);
    const auto pixels = DrawInto(surface_, [&] { world_.DrawParticlesExt(0, 0, spr, 0, 3, 2, 0, 0x00FF00, 2.0f); });
    EXPECT_EQ(CountCovered(pixels), 6u);
    EXPECT_EQ(Covered(pixels, kW), (render_test::Box{10, 10, 12, 11}));
    EXPECT_EQ(pixel(pixels, 12, 11), 0xFF00FF00u);  // alpha 2 clamped to 255
}

TEST_F(PhysicsParticlesDraw, DebugDrawingShowsParticlesUnderTheShapesBit)
{
    world_.particles().SetRadius(1.0f);  // 10 px
    at(30, 30, 0x0000FF);
    auto pixels = DrawInto(surface_, [&] { world_.DrawDebug(0x4); });
    EXPECT_EQ(CountCovered(pixels), 0u);
    pixels = DrawInto(surface_, [&] { world_.DrawDebug(0x1); });
    // The outline of the box (20, 20) - (40, 40), filled after its coordinates like every line.
    EXPECT_EQ(Covered(pixels, kW), (render_test::Box{21, 21, 40, 40}));
    EXPECT_EQ(pixel(pixels, 30, 30), 0u);
    EXPECT_EQ(pixel(pixels, 21, 30), 0xFF0000FFu);
}

}  // namespace
