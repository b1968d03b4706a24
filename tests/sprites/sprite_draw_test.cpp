// Sprite drawing headless into a surface: the frame a sub-image chooses, culling, stretching and
// nine slices.
#include <gtest/gtest.h>

#include <vector>

#include "render/pages_fixture.h"
#include "render/matrix_store.h"
#include "render/textured_quads.h"
#include "render/transforms.h"
#include "runtime/error.h"
#include "sprites/nine_slice.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

using render_test::Box;

// Frame colours (0xAABBGGRR): frame i of a test strip is kColours[i].
constexpr uint32_t kColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};

class SpriteDrawing : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        sprites::reset_state();
        PagesTest::SetUp();
        surface_ = Surface_Create(64, 64, -1);
        ASSERT_GE(surface_, 0);
        sprites::set_culling_suspended(true);
    }
    void TearDown() override
    {
        sprites::reset_state();
        PagesTest::TearDown();
    }

    // A run-time sprite of `frames` frames of w x h, frame i filled with kColours[i], origin (ox, oy).
    static CSprite* strip(int32_t frames, int32_t w, int32_t h, int32_t ox = 0, int32_t oy = 0)
    {
        std::vector<uint32_t> texels(size_t(frames * w * h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < frames * w; ++x) texels[size_t(y * frames * w + x)] = kColours[x / w % 4];
        auto* sprite = new CSprite();
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), frames * w, h, frames, false, false,
                               false, ox, oy, true);
        sprites::add_sprite(sprite, "spr_strip");
        return sprite;
    }

    int32_t surface_ = -1;
};

TEST_F(SpriteDrawing, AFloatSubImageIsRoundedDownThenWrapped)
{
    CSprite* sprite = strip(4, 4, 4);
    ASSERT_EQ(sprite->frame_count, 4);
    struct Case {
        float subimage;
        int frame;
    } cases[] = {{-0.5f, 3}, {5.9f, 1}, {2.0f, 2}, {-4.0f, 0}};
    for (const Case& c : cases) {
        auto pixels = DrawInto(surface_, [&] { SpriteDraw(sprite, c.subimage, 10, 10, 1, 1, 0, 0xFFFFFF, 1); });
        EXPECT_EQ(pixels[11 * 64 + 11], kColours[c.frame]) << c.subimage;
        EXPECT_EQ(Covered(pixels, 64), (Box{10, 10, 13, 13}));
    }
}

TEST_F(SpriteDrawing, TheOriginScaleAndStretchPlaceTheFrame)
{
    CSprite* sprite = strip(1, 4, 4, 2, 2);
    auto pixels = DrawInto(surface_, [&] { SpriteDraw(sprite, 0, 20, 20, 2, 3, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(Covered(pixels, 64), (Box{16, 14, 23, 25}));
    pixels = DrawInto(surface_, [&] { SpriteDrawSimple(sprite, 0, 20, 20); });
    EXPECT_EQ(Covered(pixels, 64), (Box{18, 18, 21, 21}));
    // Stretched: the origin is ignored; a width of 0 draws nothing.
    pixels = DrawInto(surface_, [&] { Sprite_DrawStretched(sprite, 0, 5, 6, 16, 8, 0xFFFFFF, 1); });
    EXPECT_EQ(Covered(pixels, 64), (Box{5, 6, 20, 13}));
    pixels = DrawInto(surface_, [&] { Sprite_DrawStretched(sprite, 0, 5, 6, 0, 8, 0xFFFFFF, 1); });
    EXPECT_EQ(CountCovered(pixels), 0u);
}

TEST_F(SpriteDrawing, ASpriteWhollyOutsideTheCullRectangleIsNotDrawn)
{
    sprites::set_culling_suspended(false);
    CSprite* sprite = strip(1, 4, 4);
    Graphics_SetCullRect(0, 0, 64, 64, 0);
    Graphics_InvalidateViewBounds();
    auto pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite, 0, -20, 10, 1, 1, 0, 0xFFFFFF, 1);  // radius 6: wholly left of 0
        SpriteDraw(sprite, 0, -3, 30, 1, 1, 0, 0xFFFFFF, 1);   // overlaps the left edge
    });
    EXPECT_EQ(Covered(pixels, 64), (Box{0, 30, 0, 33}));
}

TEST_F(SpriteDrawing, NineSliceColumnsAndRowsFollowTheBorders)
{
    struct Case {
        float drawn;
        float d[4];
    } cases[] = {
        {64, {0, 8, 56, 64}},
        {12, {0, 8, 8, 12}},   // left 8, right 4 (the first 4 pixels of the right border)
        {6, {0, 6, 6, 6}},     // only the first 6 pixels of the left border
    };
    for (const Case& c : cases) {
        const NineSliceAxis a = CNineSliceData::Layout(c.drawn, 32, 8, 8);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a.d[i], c.d[i]) << c.drawn << " edge " << i;
    }
    const NineSliceAxis rows = CNineSliceData::Layout(32, 32, 8, 8);
    EXPECT_EQ((std::vector<float>(rows.d, rows.d + 4)), (std::vector<float>{0, 8, 24, 32}));
    const NineSliceAxis twelve = CNineSliceData::Layout(12, 32, 8, 8);
    EXPECT_FLOAT_EQ(twelve.c[2], 24);  // the right column's source starts at the right border
    EXPECT_FLOAT_EQ(twelve.c[3], 28);
}

TEST_F(SpriteDrawing, ANineSliceSpriteDrawsItsSlicesAndRefusesThePartDraw)
{
    // A 32 x 32 sprite: an 8-pixel red border around a green centre.
    std::vector<uint32_t> texels(32 * 32, kColours[0]);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) texels[size_t(y * 32 + x)] = kColours[1];
    auto* sprite = new CSprite();
    sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 32, 32, 1, false, false, false, 0, 0, true);
    sprites::add_sprite(sprite, "spr_panel");
    auto* slices = new CNineSliceData();
    slices->left = slices->top = slices->right = slices->bottom = 8;
    slices->enabled = true;
    sprite->SetNineSliceData(slices);

    auto pixels = DrawInto(surface_, [&] { SpriteDraw(sprite, 0, 0, 16, 2, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(Covered(pixels, 64), (Box{0, 16, 63, 47}));
    // Pixels away from the slice edges (the stretched centre is filtered across its edges).
    EXPECT_EQ(pixels[30 * 64 + 7], kColours[0]);    // left border keeps 8 pixels
    EXPECT_EQ(pixels[30 * 64 + 10], kColours[1]);   // the centre starts at 8
    EXPECT_EQ(pixels[30 * 64 + 53], kColours[1]);   // and ends at 56
    EXPECT_EQ(pixels[30 * 64 + 57], kColours[0]);
    EXPECT_EQ(pixels[20 * 64 + 30], kColours[0]);   // top border down to row 16 + 8
    EXPECT_EQ(pixels[40 * 64 + 30], kColours[0]);   // bottom border from row 16 + 24

    bool raised = false;
    try {
        Sprite_DrawPart(sprite, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFF, 1);
    } catch (const QXVNLException& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find(
                      "This function can't be used to draw sprites that have nine-slice drawing enabled"),
                  std::string::npos);
    }
    EXPECT_TRUE(raised);
}

TEST_F(SpriteDrawing, TiledNineSliceEdgesRepeatAndHiddenSlicesLeaveHoles)
{
    std::vector<uint32_t> texels(32 * 32, kColours[0]);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) texels[size_t(y * 32 + x)] = kColours[1];
    auto* sprite = new CSprite();
    sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 32, 32, 1, false, false, false, 0, 0, true);
    sprites::add_sprite(sprite, "spr_tiles");
    auto* slices = new CNineSliceData();
    slices->left = slices->top = slices->right = slices->bottom = 8;
    slices->enabled = true;
    slices->tile_modes[4] = kNineSliceHidden;  // the centre
    slices->tile_modes[1] = kNineSliceRepeat;  // the top edge
    sprite->SetNineSliceData(slices);
    auto pixels = DrawInto(surface_, [&] { Sprite_DrawStretched(sprite, 0, 0, 0, 56, 32, 0xFFFFFF, 1); });
    EXPECT_EQ(pixels[16 * 64 + 20], 0u);           // hidden centre
    EXPECT_EQ(pixels[4 * 64 + 30], kColours[0]);   // top edge tiles across 8..48
    EXPECT_EQ(pixels[4 * 64 + 47], kColours[0]);
    EXPECT_EQ(pixels[20 * 64 + 50], kColours[0]);  // right border at 48..56
}

TEST_F(SpriteDrawing, ADuplicateOfAPageSpriteReadsItsFramesBackAndOwnsThem)
{
    // A 6 x 4 image stored trimmed on a page: its visible 2 x 2 part (frame colour 2) at trim (3, 1).
    const int32_t page = SolidTexture(8, 8, kColours[2]);
    ASSERT_GE(page, 0);
    TexturePageEntry entry{1, 1, 2, 2, 3, 1, 2, 2, 6, 4, int16_t(page)};
    auto* source = new CSprite();
    source->width = 6;
    source->height = 4;
    source->frame_count = 1;
    source->entries = {&entry};
    source->has_entries = true;
    const int32_t original = sprites::add_sprite(source, "spr_page");
    const int32_t copy = Sprite_Duplicate(original);
    ASSERT_GE(copy, 0);
    CSprite* made = Sprite_Get(copy);
    ASSERT_EQ(made->bitmaps.size(), 1u);
    EXPECT_TRUE(made->owns_entries);
    EXPECT_NE(made->GetFrameEntry(0), &entry);
    const CBitmap32& frame = made->bitmaps[0];
    ASSERT_EQ(frame.GetWidth(), 6);
    ASSERT_EQ(frame.GetHeight(), 4);
    EXPECT_EQ(frame.GetData().texels[0], 0u);              // the trimmed margin is transparent
    EXPECT_EQ(frame.GetData().texels[1 * 6 + 3], kColours[2]);
    // The copy draws what the original draws.
    auto pixels = DrawInto(surface_, [&] { SpriteDrawSimple(made, 0, 10, 10); });
    EXPECT_EQ(Covered(pixels, 64), (Box{13, 11, 14, 12}));
    EXPECT_EQ(pixels[11 * 64 + 13], kColours[2]);
}

}  // namespace
