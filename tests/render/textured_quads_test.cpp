// Textured quads of page entries and texture ids drawn headless into a surface: trim and crop,
// rotation, parts clipped to the stored image, tiling and its draw calls.
#include <gtest/gtest.h>

#include <cmath>

#include "pages_fixture.h"
#include "render/batcher.h"
#include "render/textured_quads.h"
#include "render/transforms.h"

namespace {

using render_test::PagesTest;
using render_test::Box;

class TexturedQuads : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        texture_ = SolidTexture(16, 16, 0xFFFFFFFF);
        ASSERT_GE(texture_, 0);
        surface_ = Surface_Create(160, 96, -1);
        ASSERT_GE(surface_, 0);
        // A 20 x 20 image whose visible part is 10 x 12 at (4, 2), stored at (0, 0) on the page.
        entry_ = TexturePageEntry{0, 0, 10, 12, 4, 2, 10, 12, 20, 20, static_cast<int16_t>(texture_)};
    }
    int32_t texture_ = -1, surface_ = -1;
    TexturePageEntry entry_{};
};

TEST_F(TexturedQuads, TrimmedEntryCoversExactlyItsCropPlacedByTheTrim) {
    auto pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawTransformed(&entry_, 0, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1.0));
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{104, 52, 113, 63}));
    EXPECT_EQ(CountCovered(pixels), 10u * 12u);
    EXPECT_EQ(pixels[52 * 160 + 104], 0xFFFFFFFFu);
}

TEST_F(TexturedQuads, QuarterTurnTurnsTheImageAnticlockwiseAboutTheAnchor) {
    // No trim: the 10 x 12 image's top edge runs upwards from the anchor, its left edge rightwards.
    TexturePageEntry plain{0, 0, 10, 12, 0, 0, 10, 12, 10, 12, static_cast<int16_t>(texture_)};
    auto pixels = DrawInto(surface_, [&] {
        TexturePageEntry_DrawTransformed(&plain, 0, 0, 50, 60, 1, 1, static_cast<float>(M_PI / 2), 0xFFFFFF, 1.0);
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{50, 50, 61, 59}));
}

TEST_F(TexturedQuads, ColourAndAlphaReachTheVertices) {
    auto pixels = DrawInto(surface_, [&] { TexturePageEntry_DrawTransformed(&entry_, 0, 0, 0, 0, 1, 1, 0, 0x0000FF, 1.0); });
    EXPECT_EQ(pixels[10 * 160 + 8], 0xFF0000FFu);
    // A texture id: the same packing, white texture times red.
    pixels = DrawInto(surface_, [&] { Texture_DrawTransformed(texture_, 0, 0, 0, 0, 1, 1, 0, 0x00FF00, 1.0); });
    EXPECT_EQ(Covered(pixels, 160), (Box{0, 0, 15, 15}));
    EXPECT_EQ(pixels[5 * 160 + 5], 0xFF00FF00u);
}

TEST_F(TexturedQuads, PartOfAnEntryIsClippedToTheStoredImage) {
    // Full-image rectangle (0, 0, 8, 8): only (4..7, 2..7) is stored; it lands 4 right, 2 down.
    auto pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawPart(&entry_, 0, 0, 8, 8, 20, 30, 2, 2, 0, 0xFFFFFF, 1.0));
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{28, 34, 35, 45}));
    // Entirely in the trimmed border: nothing drawn, still true.
    pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawPart(&entry_, 15, 15, 4, 4, 20, 30, 1, 1, 0, 0xFFFFFF, 1.0));
    });
    EXPECT_EQ(CountCovered(pixels), 0u);
}

TEST_F(TexturedQuads, GeneralPartsColourEachCornerAndCornersStretchTheStoredPart) {
    // A texture part with one colour per corner: top-left red, top-right green, bottom-right blue.
    auto pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(Texture_DrawGeneral(texture_, 4, 4, 8, 8, 20, 10, 2, 2, 0, 0x0000FF, 0x00FF00, 0xFF0000,
                                        0xFFFFFF, 1.0));
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{20, 10, 35, 25}));
    auto channel = [](uint32_t p, int shift) { return (p >> shift) & 0xFF; };
    EXPECT_GT(channel(pixels[10 * 160 + 20], 0), 200u);
    EXPECT_GT(channel(pixels[10 * 160 + 35], 8), 200u);
    EXPECT_GT(channel(pixels[25 * 160 + 35], 16), 200u);
    // A page entry's part is clipped to the stored image as DrawPart does.
    pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawGeneral(&entry_, 0, 0, 20, 20, 60, 10, 1, 1, 0, 0xFFFFFF, 0xFFFFFF,
                                                 0xFFFFFF, 0xFFFFFF, 1.0));
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{64, 12, 73, 23}));
    // Four free corners take the stored part with no trim offset.
    pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawCorners(&entry_, 100, 40, 130, 40, 130, 60, 100, 60, 0xFFFFFF, 1.0));
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{100, 40, 129, 59}));
}

TEST_F(TexturedQuads, BadEntriesAndIdsDrawNothingAndSayFalse) {
    TexturePageEntry orphan = entry_;
    orphan.texture_id = 999;
    EXPECT_FALSE(TexturePageEntry_DrawTransformed(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(TexturePageEntry_DrawTransformed(&orphan, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(Texture_DrawSimple(999, 0, 0));
    EXPECT_EQ(VertexBuilder_GetStats().allocations, 0);
}

TEST_F(TexturedQuads, TextureTilesStartOneTileBeforeTheAreaAndShareOneDrawCall) {
    // 16-pixel texture at scale 2: tiles of 32 from x = 10 over 0..100 land at -22, 10, 42, 74.
    auto pixels = DrawInto(surface_, [&] {
        VertexBuilder_Flush();
        const int64_t before = VertexBuilder_GetStats().draw_calls;
        EXPECT_TRUE(Texture_DrawTiled(texture_, 0, 0, 10, 20, 2, 1, true, false, 0, 0, 100, 60, 0xFFFFFF, 1));
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().draw_calls - before, 1);  // four fans, joined as one list
    });
    EXPECT_EQ(Covered(pixels, 160), (Box{0, 20, 105, 35}));
    EXPECT_FALSE(Texture_DrawTiled(texture_, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 10, 10, 0xFFFFFF, 1));
}

TEST_F(TexturedQuads, EntryTilesCoverTheCullRectangleInOneBatch) {
    auto pixels = DrawInto(surface_, [&] {
        VertexBuilder_Flush();
        const int64_t before = VertexBuilder_GetStats().draw_calls;
        EXPECT_TRUE(TexturePageEntry_DrawTiled(&entry_, 0, 0, 3, 7, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().draw_calls - before, 1);
    });
    // Tiles 20 apart, the stored 10 x 12 at (+4, +2) of each: (7..16, 9..20), (27..36, ...), ...
    EXPECT_EQ(pixels[9 * 160 + 7], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[9 * 160 + 17], 0u);
    EXPECT_EQ(pixels[29 * 160 + 27], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[89 * 160 + 147], 0xFFFFFFFFu);
    // Columns start at x = -13 + 20j (8 of them visible), rows at y = -11 + 20i: a 1-pixel strip of
    // the first at the top, four whole rows, 7 pixels of the last.
    EXPECT_EQ(CountCovered(pixels), 8u * 10u * (1u + 4u * 12u + 7u));

    // Neither flag: one quad.
    pixels = DrawInto(surface_, [&] {
        EXPECT_TRUE(TexturePageEntry_DrawTiled(&entry_, 0, 0, 3, 7, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    });
    EXPECT_EQ(CountCovered(pixels), 120u);
    EXPECT_FALSE(TexturePageEntry_DrawTiled(&entry_, 0, 0, 0, 0, 0, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
}

// Tiles smaller than a pixel are drawn in runs of at least a pixel: never more quads than the cull
// rectangle has pixels, and the same area covered (here the whole 64 x 64 view).
TEST_F(TexturedQuads, SubPixelTilesCostNoMoreQuadsThanTheViewHasPixels) {
    // The tiler's own quads are counted: the batcher's culling of tiles beyond the view stays off.
    VertexBuilder_SetClipCulling(false);
    struct Restore {
        ~Restore() { VertexBuilder_SetClipCulling(true); }
    } restore;
    const int32_t view = Surface_Create(64, 64, -1);
    ASSERT_GE(view, 0);
    TexturePageEntry dot{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(texture_)};
    for (float scale : {0.1f, 0.01f, 0.0001f}) {
        int64_t quads = 0;
        double pixels_in_cull = 0;
        auto pixels = DrawInto(view, [&] {
            const CullRect& c = Graphics_GetCullRect();
            pixels_in_cull = (static_cast<double>(c.right) - c.left) * (static_cast<double>(c.bottom) - c.top);
            VertexBuilder_Flush();
            const int64_t before = VertexBuilder_GetStats().frame_vertices;
            EXPECT_TRUE(TexturePageEntry_DrawTiled(&dot, 0, 0, 0.5f, 0.5f, scale, scale, true, true, 0, 0, 0, 0,
                                                   0xFFFFFF, 1));
            VertexBuilder_Flush();
            quads = (VertexBuilder_GetStats().frame_vertices - before) / 6;
        });
        ASSERT_LE(static_cast<double>(quads), pixels_in_cull) << "scale " << scale;
        EXPECT_GT(quads, 0);
        EXPECT_EQ(CountCovered(pixels), 64u * 64u) << "scale " << scale;
    }
    // Tiles of a pixel or more are drawn one quad each, as before.
    auto pixels = DrawInto(view, [&] {
        VertexBuilder_Flush();
        const int64_t before = VertexBuilder_GetStats().frame_vertices;
        EXPECT_TRUE(TexturePageEntry_DrawTiled(&dot, 0, 0, 0, 0, 8, 8, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
        VertexBuilder_Flush();
        const CullRect& c = Graphics_GetCullRect();
        const int64_t per_axis = static_cast<int64_t>(((c.right - c.left + 8 - 1) / 8 + 2));
        EXPECT_EQ((VertexBuilder_GetStats().frame_vertices - before) / 6, per_axis * per_axis);
    });
    EXPECT_EQ(CountCovered(pixels), 64u * 64u);
    Surface_Free(view, false);
}

TEST_F(TexturedQuads, ZeroCropIsRepairedInTheEntry) {
    TexturePageEntry empty = entry_;
    empty.crop_width = 0;
    auto pixels = DrawInto(surface_, [&] { TexturePageEntry_DrawSimple(&empty, 0, 0); });
    EXPECT_EQ(empty.crop_width, 1);
    EXPECT_EQ(CountCovered(pixels), 12u);
}

}  // namespace
