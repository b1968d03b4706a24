// Vector sprites: blocks built here word by word, read through the checked reader and drawn into a
// surface on the software rasteriser (clipping by depth through the stencil), damaged blocks that
// must be dropped with one console line, and vector files added through sprite_add.
//
// To re-make the golden image after a deliberate change, run with QX_WRITE_GOLDEN=1, look at
// tests/render/golden/vector_clip_depth.png and commit it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/save_area.h"
#include "render/draw_state_builtins.h"
#include "render/golden_png.h"
#include "render/gpu_state.h"
#include "render/pages_fixture.h"
#include "render/scratch_save_area.h"
#include "render/surfaces.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/sprite.h"
#include "sprites/sprite_builtins.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "sprites/vector_sprite.h"
#include "vector_block.h"

namespace {

using namespace vector_test;

class VectorSprites : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        sprites::reset_state();
        PagesTest::SetUp();
        surface_ = Surface_Create(kSize, kSize, -1);
        ASSERT_GE(surface_, 0);
        sprites::set_culling_suspended(true);
    }
    void TearDown() override
    {
        sprites::reset_state();
        PagesTest::TearDown();
    }

    // Loads a block as a run-time vector sprite; the console output goes to `printed`.
    static std::unique_ptr<CSprite> load(const std::vector<uint8_t>& block, std::string* printed = nullptr)
    {
        auto sprite = std::make_unique<CSprite>();
        sprite->kind = kSpriteVector;
        // An exact-size copy, so that a read past its end is caught by the address checker.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + 1]);
        if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
        const std::string out = Printed([&] {
            EXPECT_TRUE(sprite->LoadVectorData(block.empty() ? nullptr : exact.get(), block.size(), 0, 0, false));
        });
        if (printed != nullptr) *printed = out;
        return sprite;
    }

    int32_t surface_ = -1;
};

uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; }

// sprite_add(name, 0 images, remove background off, smooth off, x origin, y origin): the index.
double sprite_add(const char* name, int32_t xorigin, int32_t yorigin)
{
    RValue args[6] = {RValue_MakeUndefined(), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0),
                      RValue_MakeReal(xorigin), RValue_MakeReal(yorigin)};
    RValue_InitString(&args[0], name);
    RValue result = RValue_MakeUndefined();
    sprites::Fsprite_add(result, nullptr, nullptr, 6, args);
    RValue_Release(&args[0]);
    const double index = result.real;
    RValue_Release(&result);
    return index;
}

TEST_F(VectorSprites, AClipAtDepthOneWithClipDepthThreeMasksDepthsTwoAndThreeButNotFour)
{
    std::unique_ptr<CSprite> sprite = load(clip_scene());
    ASSERT_NE(sprite->vector, nullptr);
    EXPECT_EQ(sprite->frame_count, 1);
    EXPECT_EQ(sprite->width, 64);
    EXPECT_FALSE(sprite->precise);

    const std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    // Solid fills scale by the drawing colour in 8 bits: full white gives 254 a channel, and alpha 254
    // blended onto the cleared surface leaves 253.
    EXPECT_EQ(at(pixels, 20, 20), 0xFD0000FDu);  // red inside the clip
    EXPECT_EQ(at(pixels, 8, 20), 0u);            // red outside it: masked
    EXPECT_EQ(at(pixels, 56, 10), 0u);
    EXPECT_EQ(at(pixels, 40, 40), 0xFD00FD00u);  // green inside
    EXPECT_EQ(at(pixels, 60, 40), 0u);           // green outside: masked
    EXPECT_EQ(at(pixels, 30, 30), 0u);           // the clip shape itself draws no colour
    EXPECT_EQ(at(pixels, 2, 55), 0xFDFD0000u);   // blue at depth 4: the clip is gone
    EXPECT_EQ(at(pixels, 30, 55), 0xFDFD0000u);
    render_test::expect_golden("vector_clip_depth", render_test::rgba_bytes(pixels), kSize, kSize);

    // The stencil and write states are back as they were.
    EXPECT_EQ(GPUState_GetRenderState(RS_STENCILENABLE), 0);
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 15);
    EXPECT_EQ(GPUState_GetRenderState(RS_ZWRITEENABLE), 1);
}

TEST_F(VectorSprites, ScaleAndOriginPlaceTheFrameAndTilingRepeatsIt)
{
    std::unique_ptr<CSprite> sprite = load(block_of({Shape({0, 0, 8, 8}, kRed)}, {{0, 1, 0}}));
    ASSERT_NE(sprite->vector, nullptr);
    sprite->width = 8;
    sprite->height = 8;
    sprite->xorigin = 4;
    sprite->yorigin = 4;
    std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 32.0f, 32.0f, 2.0f, 2.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{24, 24, 39, 39}));

    pixels = DrawInto(surface_, [&] {
        Sprite_DrawTiled(sprite.get(), 0, 0.0f, 0.0f, 1.0f, 1.0f, true, false, 0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFF,
                         1.0f);
    });
    // The origin (4, 4) puts the first row at -4: a band 4 pixels high across the whole width.
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{0, 0, 63, 3}));
    EXPECT_EQ(CountCovered(pixels), 64u * 4u);
}

TEST_F(VectorSprites, AGradientFillSamplesItsRampAcrossTheShape)
{
    Shape band({0, 16, 64, 48}, 0);
    band.ramp = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    std::unique_ptr<CSprite> sprite = load(block_of({band}, {{0, 1, 0}}));
    ASSERT_NE(sprite->vector, nullptr);
    const VectorFillStyle& fill = sprite->vector->items[0].sub_shapes[0].fills[0];
    ASSERT_EQ(fill.type, kVectorFillGradient);
    EXPECT_GE(fill.ramp_texture, 0);

    const std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{0, 16, 63, 47}));
    // Dark on the left, light on the right, never darker to the right. The ramp's alpha is 254
    // between its entries, blended onto the cleared surface.
    EXPECT_LT(at(pixels, 0, 30) & 0xFFu, 8u);
    EXPECT_GT(at(pixels, 63, 30) & 0xFFu, 247u);
    for (int x = 1; x < 64; ++x) {
        EXPECT_GE(at(pixels, x, 30) & 0xFFu, at(pixels, x - 1, 30) & 0xFFu) << x;
        EXPECT_GE(at(pixels, x, 30) >> 24, 253u) << x;
    }
}

TEST_F(VectorSprites, ABitmapFillDrawsTheDecodedImageOfAnEarlierItem)
{
    Shape panel({0, 16, 64, 48}, 0);
    panel.bitmap_fill = true;
    std::unique_ptr<CSprite> sprite = load(block_of({panel}, {{1, 1, 0}}, 6, {kRed, kBlue}));
    ASSERT_NE(sprite->vector, nullptr);
    const VectorItem& bitmap = sprite->vector->items[0];
    EXPECT_EQ(bitmap.type, kVectorItemBitmap);
    EXPECT_GE(bitmap.texture, 0);
    EXPECT_EQ(sprite->vector->items[1].sub_shapes[0].fills[0].bitmap_item, 0);

    const std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{0, 16, 63, 47}));
    // The image's two texels, red then blue (stored blue first), across the panel.
    EXPECT_EQ(at(pixels, 4, 30), kRed);
    EXPECT_EQ(at(pixels, 60, 30), kBlue);
}

TEST_F(VectorSprites, APngBitmapItemIsDecodedForItsFillAndADamagedOneLeavesTheFillUndrawn)
{
    // The row red, blue encoded as a PNG file, read back as the item's image bytes.
    render_test::ScratchSaveArea area;
    const std::vector<uint32_t> row = {kRed, kBlue};
    ASSERT_TRUE(write_png_file("row.png", reinterpret_cast<const uint8_t*>(row.data()), 2, 1));
    int32_t size = 0;
    char* file = File_ReadAllFromSaveArea("row.png", &size);
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> png(file, file + size);
    QX_FREE(file);

    Shape panel({0, 16, 64, 48}, 0);
    panel.bitmap_fill = true;
    std::unique_ptr<CSprite> sprite = load(block_of({panel}, {{1, 1, 0}}, 6, row, 1, png));
    ASSERT_NE(sprite->vector, nullptr);
    const VectorItem& bitmap = sprite->vector->items[0];
    EXPECT_GE(bitmap.texture, 0);
    EXPECT_EQ(bitmap.width, 2);
    EXPECT_EQ(bitmap.height, 1);
    std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{0, 16, 63, 47}));
    EXPECT_EQ(at(pixels, 4, 30), kRed);
    EXPECT_EQ(at(pixels, 60, 30), kBlue);

    // The image cut in half: the block is sound, the image gives no texture and its fill is skipped.
    const std::vector<uint8_t> half(png.begin(), png.begin() + ptrdiff_t(png.size() / 2));
    std::string printed;
    sprite = load(block_of({panel}, {{1, 1, 0}}, 6, row, 1, half), &printed);
    ASSERT_NE(sprite->vector, nullptr);
    EXPECT_EQ(printed.find("Vector sprite data is damaged"), std::string::npos);
    EXPECT_LT(sprite->vector->items[0].texture, 0);
    pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(CountCovered(pixels), 0u);
}

TEST_F(VectorSprites, AntiAliasingAddsAFringeAndOversizedMeshesAreSkipped)
{
    Shape square({16, 16, 48, 48}, kRed);
    square.aa_edges = {0, 1, 1, 2, 2, 3, 3, 0};
    std::unique_ptr<CSprite> sprite = load(block_of({square}, {{0, 1, 0}}));
    ASSERT_NE(sprite->vector, nullptr);
    auto draw = [&] {
        return DrawInto(surface_, [&] {
            SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        });
    };
    EXPECT_EQ(Covered(draw(), kSize), (render_test::Box{16, 16, 47, 47}));  // off by default

    render::set_vector_antialias(true, 1.0f);
    const std::vector<uint32_t> pixels = draw();
    render::set_vector_antialias(false, 1.0f);
    // A fringe one pixel wide fading outwards from the fill.
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{15, 15, 48, 48}));
    EXPECT_EQ(at(pixels, 30, 30) >> 24, 253u);
    EXPECT_GT(at(pixels, 15, 30) >> 24, 0u);
    EXPECT_LT(at(pixels, 15, 30) >> 24, 200u);

    // A mesh of 65537 vertices is skipped with its line.
    Shape huge({0, 0, 8, 8}, kRed);
    huge.extra_vertices = 65533;
    std::unique_ptr<CSprite> big = load(block_of({huge}, {{0, 1, 0}}));
    ASSERT_NE(big->vector, nullptr);
    std::vector<uint32_t> drawn;
    const std::string out = Printed([&] {
        drawn = DrawInto(surface_, [&] { SpriteDraw(big.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f); });
    });
    EXPECT_EQ(out, "SWF subshape has too many verts!!\n");
    EXPECT_EQ(CountCovered(drawn), 0u);
}

TEST_F(VectorSprites, AVectorFileIsAddedAsAVectorSpriteAndACutOneIsRefusedWithOneLine)
{
    render_test::ScratchSaveArea area;
    const std::vector<uint8_t> scene = block_of({Shape({0, 0, 64, 32}, kRed)}, {{0, 1, 0}}, 6, {}, 3);
    ASSERT_TRUE(File_WriteAllToSaveArea("scene.QXS", scene.data(), int32_t(scene.size())));

    // The extension is matched without regard to case.
    double index = -1;
    EXPECT_EQ(Printed([&] { index = sprite_add("scene.QXS", 5, 7); }), "");
    ASSERT_GE(index, 0);
    CSprite* sprite = Sprite_Get(int32_t(index));
    EXPECT_EQ(sprite->kind, kSpriteVector);
    ASSERT_NE(sprite->vector, nullptr);
    EXPECT_EQ(sprite->frame_count, 3);
    EXPECT_EQ(sprite->width, 64);
    EXPECT_EQ(sprite->height, 64);
    EXPECT_EQ(sprite->xorigin, 5);
    EXPECT_EQ(sprite->yorigin, 7);
    EXPECT_FALSE(sprite->precise);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(int32_t(index))), int32_t(index));
    // Drawn at its origin, frame 2 covers the top half.
    const std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
        SpriteDraw(sprite, 2.0f, 5.0f, 7.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    });
    EXPECT_EQ(Covered(pixels, kSize), (render_test::Box{0, 0, 63, 31}));

    // Cut short anywhere (the header, its version word, the items, the last frame): refused, the
    // table as before, one line naming the file. A missing file is refused silently.
    const int32_t tables = Sprite_TableSize();
    for (size_t size : {size_t(0), size_t(3), size_t(4), size_t(40), scene.size() / 2, scene.size() - 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(File_WriteAllToSaveArea("cut.qxs", scene.data(), int32_t(size)));
        EXPECT_EQ(Printed([&] { index = sprite_add("cut.qxs", 0, 0); }),
                  "Vector sprite file cut.qxs is damaged (the data is cut short): it is not loaded\n");
        EXPECT_EQ(index, -1);
        EXPECT_EQ(Sprite_TableSize(), tables);
    }
    EXPECT_EQ(Printed([&] { index = sprite_add("missing.qxs", 0, 0); }), "");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Sprite_TableSize(), tables);
}

TEST_F(VectorSprites, ADamagedBlockIsDroppedWithOneLine)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        const char* fault;
    };
    Shape past({0, 0, 8, 8}, kRed, {0, 1, 4});
    Shape bad_style({0, 0, 8, 8}, kRed);
    bad_style.fill_style = 1;
    Shape bad_edge({0, 0, 8, 8}, kRed);
    bad_edge.aa_edges = {0, 4};
    const Case cases[] = {
        {"triangle index past its vertices", block_of({past}, {{0, 1, 0}}), "a triangle index is past its vertices"},
        {"fill style past the styles", block_of({bad_style}, {{0, 1, 0}}),
         "a mesh names a style past its sub-shape's styles"},
        {"fringe edge past the vertices", block_of({bad_edge}, {{0, 1, 0}}), "a fringe edge is past its vertices"},
        {"object naming a missing item", block_of({Shape({0, 0, 8, 8}, kRed)}, {{1, 1, 0}}),
         "an object names an item past the items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string printed;
        std::unique_ptr<CSprite> sprite = load(c.block, &printed);
        EXPECT_EQ(sprite->vector, nullptr);
        EXPECT_EQ(sprite->frame_count, 0);
        EXPECT_EQ(printed, std::string("Vector sprite data is damaged (") + c.fault +
                               "): the sprite is loaded without it\n");
        // Drawn, it draws nothing.
        const std::vector<uint32_t> pixels = DrawInto(surface_, [&] {
            SpriteDraw(sprite.get(), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        });
        EXPECT_EQ(CountCovered(pixels), 0u);
    }

    // The same block cut short anywhere: never read past its end, one line each time.
    const std::vector<uint8_t> whole = clip_scene();
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        std::string printed;
        std::unique_ptr<CSprite> sprite =
            load(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(size)), &printed);
        EXPECT_EQ(sprite->vector, nullptr);
        EXPECT_EQ(printed, "Vector sprite data is damaged (the data is cut short): the sprite is loaded without it\n");
    }
}

}  // namespace
