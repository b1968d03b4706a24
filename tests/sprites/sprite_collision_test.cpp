// Bounding boxes, masks and the pixel tests of placed sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/render_state.h"
#include "runtime/runtime_state.h"
#include "sprites/sprite.h"
#include "sprites/sprite_collision.h"
#include "sprites/sprites_state.h"

namespace {

class SpriteMasks : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        sprites::reset_state();
        render::reset_state();
        runtime::reset_state();
    }

    // A one-frame editable sprite (no textures: no device) from 0xAABBGGRR texels.
    static void frame(CSprite& s, int32_t w, int32_t h, const std::vector<uint32_t>& texels)
    {
        s.Clear();
        s.width = w;
        s.height = h;
        s.frame_count = 1;
        s.bitmaps.push_back(CBitmap32::ConstructFilled(w, h, 0));
        std::copy(texels.begin(), texels.end(), s.bitmaps[0].GetData().texels);
    }

    // A precise sprite whose mask is the given pattern ('#' solid), box the whole frame.
    static void mask(CSprite& s, const std::vector<const char*>& rows, int32_t ox = 0, int32_t oy = 0)
    {
        s.Clear();
        s.height = int32_t(rows.size());
        s.width = int32_t(std::strlen(rows[0]));
        s.frame_count = 1;
        s.xorigin = ox;
        s.yorigin = oy;
        s.precise = true;
        s.bbox = {0, 0, float(s.width - 1), float(s.height - 1)};
        s.masks.assign(1, std::vector<uint8_t>(size_t(s.width * s.height)));
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) s.masks[0][size_t(y * s.width + x)] = rows[size_t(y)][x] == '#';
        s.masks_built = true;
    }

    // The placement of an instance: its box as the instance collision code computes it for an
    // axis-aligned mask, rotated boxes as the bounds of the rotated corners.
    static SpritePlacement at(const CSprite& s, float x, float y, float xs = 1, float ys = 1, float angle = 0)
    {
        SpritePlacement p;
        p.x = x, p.y = y, p.xscale = xs, p.yscale = ys, p.angle = angle;
        const float x1 = (s.bbox.left - float(s.xorigin)) * xs, x2 = (s.bbox.right + 1 - float(s.xorigin)) * xs;
        const float y1 = (s.bbox.top - float(s.yorigin)) * ys, y2 = (s.bbox.bottom + 1 - float(s.yorigin)) * ys;
        const float a = angle * 3.1415927f / 180.0f, c = std::cos(a), sn = std::sin(a);
        p.box.left = x + std::fmin(c * x1, c * x2) + std::fmin(sn * y1, sn * y2);
        p.box.right = x + std::fmax(c * x1, c * x2) + std::fmax(sn * y1, sn * y2);
        p.box.top = y + std::fmin(c * y1, c * y2) - std::fmax(sn * x1, sn * x2);
        p.box.bottom = y + std::fmax(c * y1, c * y2) - std::fmin(sn * x1, sn * x2);
        return p;
    }
};

TEST_F(SpriteMasks, AlphaToleranceIsStrictlyAbove)
{
    CSprite s;
    frame(s, 3, 1, {0x80FFFFFFu, 0x81FFFFFFu, 0xFFFFFFFFu});
    s.SetCollisionMask(true, 0, {}, kMaskPrecise, 128u << 24);
    ASSERT_TRUE(s.masks_built);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_FLOAT_EQ(s.bbox.left, 1);  // the automatic box starts at the first solid pixel
    EXPECT_FLOAT_EQ(s.bbox.right, 2);
}

TEST_F(SpriteMasks, ShapeMasksFillTheBox)
{
    CSprite s;
    frame(s, 3, 3, std::vector<uint32_t>(9, 0xFFFFFFFFu));
    s.SetCollisionMask(true, 1, {}, kMaskEllipse, 0);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>(9, 1)));  // corners: (1/1.5)^2 x 2 = 0.89 < 1
    s.SetCollisionMask(true, 1, {}, kMaskDiamond, 0);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
    // A manual box is clamped to the frame.
    s.SetCollisionMask(true, 2, {-5, 1, 9, 1}, kMaskRectangle, 0);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
}

TEST_F(SpriteMasks, AShapeMaskFromAHugeKeptBoxVisitsOnlyTheFrame)
{
    // A manual box set far outside the frame is kept by a mode the mask call does not recompute;
    // the shape is still worked out from that box, but only the frame's pixels are visited.
    CSprite s;
    frame(s, 3, 2, std::vector<uint32_t>(6, 0xFFFFFFFFu));
    s.bbox = {-1.0e9f, 1.0f, 1.0e9f, 1.0e9f};
    s.SetCollisionMask(true, 3, {}, kMaskRectangle, 0);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0, 0, 0, 1, 1, 1}));
    s.bbox = {-1.0e9f, -1.0e9f, 1.0e9f, 1.0e9f};
    s.SetCollisionMask(true, 3, {}, kMaskEllipse, 0);   // the frame lies at the middle of the ellipse
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>(6, 1)));
    s.bbox = {std::nanf(""), 0.0f, 1.0f, 0.0f};
    s.SetCollisionMask(true, 3, {}, kMaskRectangle, 0);
    EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
}

TEST_F(SpriteMasks, ScaledBoxesFollowTheOriginScaleAndCompatibilityMargin)
{
    CSprite s;
    s.width = s.height = 16;
    s.bbox = {0, 0, 15, 15};
    s.xorigin = s.yorigin = 8;
    const SpriteRect two = s.GetScaledBBox(2, 2, false);
    EXPECT_EQ((std::vector<float>{two.left, two.top, two.right, two.bottom}), (std::vector<float>{-16, -16, 16, 16}));
    const SpriteRect compat = s.GetScaledBBox(2, 2, true);
    EXPECT_EQ((std::vector<float>{compat.right, compat.bottom}), (std::vector<float>{15, 15}));
    const SpriteRect mirrored = s.GetScaledBBox(-1, 1, false);
    EXPECT_EQ((std::vector<float>{mirrored.left, mirrored.right}), (std::vector<float>{-8, 8}));
}

TEST_F(SpriteMasks, UnrotatedSpritesMeetOnlyWhereSolidPixelsOverlap)
{
    CSprite a, b;
    mask(a, {"..#", "..."});
    mask(b, {"#..", "..."});
    // b's solid pixel lands on a's right column: hit in both forms.
    for (bool compat : {false, true}) {
        SpritePlacement pa = at(a, 10, 10), pb = at(b, 12, 10);
        if (compat) pa.box.right -= 1, pa.box.bottom -= 1, pb.box.right -= 1, pb.box.bottom -= 1;
        EXPECT_TRUE(compat ? PreciseCollision_Compat(&a, pa, &b, pb) : PreciseCollision(&a, pa, &b, pb)) << compat;
    }
    // One row lower the boxes still overlap but the solid pixels do not.
    EXPECT_FALSE(PreciseCollision(&a, at(a, 10, 10), &b, at(b, 12, 11)));
    // A zero scale never collides.
    EXPECT_FALSE(PreciseCollision(&a, at(a, 10, 10), &b, at(b, 12, 10, 0, 1)));
}

// Beyond 2^24 adding one pixel no longer moves a float coordinate; the scan of the boxes' overlap
// must still come to its end (it used to stay on its first column for ever).
TEST_F(SpriteMasks, PixelTestsFarFromTheOriginComeToAnEnd)
{
    CSprite a, b;
    mask(a, {"#...", "...."});
    mask(b, {"...#", "...."});
    const float far = 20000000.0f;
    EXPECT_FALSE(PreciseCollision(&a, at(a, far, far), &b, at(b, far, far)));
    // Beyond the int32 range the scan's bounds and the compatibility form's offsets must not
    // overflow either.
    for (float huge : {3.0e9f, -3.0e9f}) {
        EXPECT_FALSE(PreciseCollision(&a, at(a, huge, huge), &b, at(b, huge, huge))) << huge;
        EXPECT_FALSE(PreciseCollision_Compat(&a, at(a, huge, huge), &b, at(b, huge, huge))) << huge;
    }
}

TEST_F(SpriteMasks, RotatedScaledSpritesCollideExactlyWhereTheirSolidPixelsMeet)
{
    // A: a 4 x 1 bar with its origin at its left end, turned 90 degrees (pointing up) and scaled by
    // 2 along its length: solid over x in [10, 11), y in (2, 10].
    // B: a single solid pixel at its origin, scaled by 3: solid over [bx, bx + 3) x [by, by + 3).
    CSprite a, b;
    mask(a, {"####"});
    mask(b, {"#."});
    auto hit = [&](float bx, float by) {
        return PreciseCollision(&a, at(a, 10, 10, 2, 1, 90), &b, at(b, bx, by, 3, 3));
    };
    EXPECT_TRUE(hit(8, 3));     // covers x 8..11, y 3..6: meets the bar
    EXPECT_FALSE(hit(11, 3));   // just right of the bar's column
    EXPECT_TRUE(hit(10.5f, 3)); // the pixel centre 10.5 is in both
    EXPECT_FALSE(hit(7, 10));   // below the bar's end
    EXPECT_TRUE(hit(9, 7));
    // B's second (empty) column over the bar does not count.
    EXPECT_FALSE(hit(6, 3));
}

TEST_F(SpriteMasks, ShapeTestsReadTheMaskUnderTheShape)
{
    CSprite s;
    mask(s, {"#...", "....", "...#"});
    const SpriteRect box{20, 20, 23, 22};
    EXPECT_TRUE(s.CollisionPoint(0, 20, 20, 1, 1, 0, 20, 20));
    EXPECT_FALSE(s.CollisionPoint(0, 20, 20, 1, 1, 0, 21, 20));
    EXPECT_TRUE(s.CollisionRectangle(0, box, 20, 20, 1, 1, 0, {22, 21, 30, 30}));
    EXPECT_FALSE(s.CollisionRectangle(0, box, 20, 20, 1, 1, 0, {21, 21, 22, 21}));
    EXPECT_TRUE(s.CollisionLine(0, box, 20, 20, 1, 1, 0, 19, 19, 24, 23));
    EXPECT_FALSE(s.CollisionLine(0, box, 20, 20, 1, 1, 0, 21, 20, 23, 21));
    EXPECT_TRUE(s.CollisionEllipse(0, box, 20, 20, 1, 1, 0, {22, 21, 24, 23}));
    // Without masks every shape test that reached the sprite hits.
    CSprite bare;
    bare.frame_count = 1;
    EXPECT_TRUE(bare.CollisionPoint(0, 0, 0, 1, 1, 0, 100, 100));
}

}  // namespace
