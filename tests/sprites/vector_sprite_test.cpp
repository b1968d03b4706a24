// Vector sprites: blocks built here word by word, read through the checked reader and drawn into a
// surface on the software rasteriser (clipping by depth through the stencil), and damaged blocks
// that must be dropped with one console line.
//
// To re-make the golden image after a deliberate change, run with QX_WRITE_GOLDEN=1, look at
// tests/render/golden/vector_clip_depth.png and commit it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/golden_png.h"
#include "render/gpu_state.h"
#include "render/pages_fixture.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprites_state.h"
#include "sprites/vector_sprite.h"

namespace {

constexpr float kTwips = 20.0f;  // per pixel
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Rect {
    float left, top, right, bottom;  // pixels
};

struct Shape {
    Shape(Rect r, uint32_t c, std::vector<uint32_t> t = {0, 1, 2, 0, 2, 3}) : rect(r), colour(c), triangles(t) {}
    Rect rect;
    uint32_t colour;                  // 0xAABBGGRR
    std::vector<uint32_t> triangles;
    uint32_t fill_style = 0;
    std::vector<uint32_t> aa_edges;   // index pairs (fringe offsets are given for every vertex)
};

struct Object {
    uint32_t item, depth, clip_depth;
};

// A vector block (version 6) of solid rectangles, one frame placing the objects in order.
std::vector<uint8_t> block_of(const std::vector<Shape>& shapes, const std::vector<Object>& objects,
                              uint32_t version = 6)
{
    std::vector<uint32_t> w;
    auto f = [&w](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        w.push_back(bits);
    };
    auto identity = [&] {
        for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) f(v);
    };
    w.insert(w.end(), {0x80000000u, version, uint32_t(shapes.size())});
    for (size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        w.insert(w.end(), {1u, uint32_t(i + 1), 0, 0, 0, 0, 1u});  // shape, id, kept words, one sub-shape
        w.insert(w.end(), {1u, 0u, 1u, 1u, s.colour});             // one solid fill, no lines, one mesh
        const uint32_t aa = s.aa_edges.empty() ? 0u : 4u;
        w.insert(w.end(), {0u, s.fill_style, kNone, 4u, 0u, uint32_t(s.triangles.size() / 3), 0u, 0u,
                           uint32_t(s.aa_edges.size() / 2), aa, 0u, 0u});
        for (float v : {s.rect.left, s.rect.top, s.rect.right, s.rect.top, s.rect.right, s.rect.bottom, s.rect.left,
                        s.rect.bottom})
            f(v * kTwips);
        w.insert(w.end(), s.triangles.begin(), s.triangles.end());
        w.insert(w.end(), s.aa_edges.begin(), s.aa_edges.end());
        for (uint32_t k = 0; k < aa; ++k) {
            f(0.0f);
            f(0.0f);
        }
    }
    w.insert(w.end(), {0u, 1u});  // kept word, one frame
    for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
    w.insert(w.end(), {0u, 0u, 0u});  // no masks
    w.push_back(uint32_t(objects.size()));
    for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
    for (const Object& o : objects) {
        w.insert(w.end(), {1u, o.item, o.depth, o.clip_depth, 256, 256, 256, 256, 0, 0, 0, 0});
        for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
        identity();
    }
    std::vector<uint8_t> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// A clip square at depth 1 masking depths up to 3; a red band at depth 2, a green one at depth 3
// and a blue one at depth 4, all three across the whole width.
std::vector<uint8_t> clip_scene()
{
    return block_of({Shape({16, 16, 48, 48}, 0xFFFFFFFFu), Shape({0, 4, 64, 28}, kRed), Shape({0, 32, 64, 44}, kGreen),
                     Shape({0, 50, 64, 60}, kBlue)},
                    {{0, 1, 3}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}});
}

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
