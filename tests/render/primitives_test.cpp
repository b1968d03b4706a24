// 2D primitives and the drawing state, drawn headless into a surface: the draw offset and the
// rectangle's grown edge, colours with the drawing alpha, circle precision, points, buttons, round
// rectangles and ellipse outlines, health bars, and the user primitive's whole-primitive rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "pages_fixture.h"
#include "render/batcher.h"
#include "render/builtin_shaders.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/line_pixels.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/primitives.h"
#include "render/textured_quads.h"
#include "runtime/error.h"

namespace {

using render_test::Box;
using render_test::PagesTest;

class Primitives : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        surface_ = Surface_Create(48, 32, -1);
        ASSERT_GE(surface_, 0);
    }
    int32_t surface_ = -1;

    // Draws 200 circles of radius 6 (filled or outlines) moved by whole pixels about `surface`;
    // how many took three numbers of the coverage store (a reference to an earlier record) where
    // the store was not emptied on their way.
    static int32_t CirclesReferringToEarlierRecords(int32_t surface, bool outline) {
        int32_t references = 0;
        DrawInto(surface, [&] {
            for (int32_t k = 0; k < 200; ++k) {
                const uint64_t generation = VertexBuilder_CoverageGeneration();
                const int32_t room = VertexBuilder_CoverageRoom();
                Draw_Circle(12 + float(k * 37 % 230), 12 + float(k * 53 % 230), 6, outline);
                if (VertexBuilder_CoverageGeneration() == generation && room - VertexBuilder_CoverageRoom() == 3) ++references;
            }
        });
        return references;
    }
};

TEST_F(Primitives, ColourAndAlphaStateAndTheColourRoutines) {
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    Draw_SetColour(0x12345678);
    EXPECT_EQ(Draw_GetColour(), 0xFF345678u);
    Draw_SetAlpha(0.5);
    EXPECT_EQ(Draw_GetColour(), 0x7F345678u);
    Draw_SetAlpha(7);
    EXPECT_EQ(Draw_GetAlphaByte(), 255u);
    EXPECT_EQ(Colour_MakeRGB(0x101, 2, 3), 0x030201u);
    EXPECT_EQ(Colour_WithAlpha(0xAA123456, -1), 0x00123456u);
    EXPECT_EQ(Colour_WithAlpha(0x123456, 2), 0xFF123456u);
    EXPECT_EQ(Colour_Merge(0x000000, 0x0000FF, 0.5), 0x000080u);  // 127.5 rounds to even 128
    // Corner ids: the low bits of red and blue number the corners.
    Colour_SetCornerIds(true);
    QuadColours q = Colour_GetQuadColours(0xFFFFFF, 1.0);
    EXPECT_EQ(q.c[0], 0xFFFEFFFEu);
    EXPECT_EQ(q.c[3], 0xFFFFFFFFu);
    q = Colour_GetQuadColours(0x000000, 0.0);
    EXPECT_EQ(q.c[1], 0x00000001u);
    EXPECT_EQ(q.c[2], 0x00010000u);
    Colour_SetCornerIds(false);
    q = Colour_GetQuadColours(0xFFFFFF, 0.5);
    EXPECT_EQ(q.c[2], 0x7FFFFFFFu);
}

TEST_F(Primitives, CirclePrecisionIsAMultipleOfFourBetweenFourAnd64) {
    for (auto [in, out] : {std::pair{3, 4}, {30, 28}, {100, 64}, {24, 24}, {-5, 4}}) {
        Draw_SetCirclePrecision(in);
        EXPECT_EQ(Draw_GetCirclePrecision(), out) << in;
    }
    EXPECT_FLOAT_EQ(Draw_GetCosTable()[64], 1.0f);
}

TEST_F(Primitives, RectangleReachesOnePixelPastItsSecondCorner) {
    Draw_SetColour(0x00FF00);
    auto pixels = DrawInto(surface_, [] { Draw_Rectangle(0, 0, 10, 10, false); });
    EXPECT_EQ(Covered(pixels, 48), (Box{0, 0, 10, 10}));  // to 11.01: pixel 10's centre is inside
    EXPECT_EQ(pixels[5 * 48 + 5], 0xFF00FF00u);
    // Corners given the other way round: the second corner still moves, then they are sorted.
    pixels = DrawInto(surface_, [] { Draw_Rectangle(20, 12, 14, 4, false); });
    EXPECT_EQ(Covered(pixels, 48), (Box{15, 5, 19, 11}));
    // The outline sets its corner pixels too and leaves the inside empty.
    pixels = DrawInto(surface_, [] { Draw_Rectangle(2, 2, 9, 9, true); });
    EXPECT_NE(pixels[2 * 48 + 2], 0u);
    EXPECT_EQ(pixels[5 * 48 + 5], 0u);
}

TEST_F(Primitives, ShapesCarryTheDrawOffsetAndTheAlpha) {
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0);
    auto pixels = DrawInto(surface_, [] { Draw_Triangle(0, 0, 20, 0, 0, 20, false); });
    EXPECT_EQ(pixels[1 * 48 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[0], 0u);
    pixels = DrawInto(surface_, [] { Draw_Circle(20, 15, 6, false); });
    EXPECT_NE(pixels[16 * 48 + 21], 0u);
    EXPECT_EQ(Covered(pixels, 48), (Box{15, 10, 26, 21}));
    // A line between equal points draws nothing; an arrow of no length neither.
    pixels = DrawInto(surface_, [] {
        Draw_LineWidth(4, 4, 4, 4, 3);
        Draw_Arrow(4, 4, 4, 4, 2);
    });
    EXPECT_EQ(CountCovered(pixels), 0u);
    Draw_SetAlpha(0.5);
    pixels = DrawInto(surface_, [] { Draw_LineWidthColour(0, 10, 40, 10, 4, 0x0000FF, 0x0000FF); });
    // Half of red over transparent black; the alpha is blended by itself too (0.5 x 0.5).
    EXPECT_EQ(pixels[10 * 48 + 20], 0x3F00007Fu);
}

TEST_F(Primitives, PointsColourOnePixelEachAfterTheDrawOffset) {
    Draw_SetColour(0xFFFFFF);
    auto pixels = DrawInto(surface_, [] {
        Draw_Point(10.5f, 10.5f);
        Draw_PointColour(20.25f, 3.25f, 0x0000FF);
    });
    EXPECT_EQ(CountCovered(pixels), 2u);
    EXPECT_EQ(pixels[11 * 48 + 11], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[4 * 48 + 21], 0xFF0000FFu);
    // On a pixel corner the point still takes exactly one pixel.
    pixels = DrawInto(surface_, [] { Draw_Point(5, 5); });
    EXPECT_EQ(CountCovered(pixels), 1u);
}

TEST_F(Primitives, ButtonsRoundRectanglesAndEllipseOutlines) {
    Draw_SetColour(0x0000FF);
    // Up: white top-left triangle, grey bottom-right one, the face inset by 2 in the colour.
    auto pixels = DrawInto(surface_, [] { Draw_Button(0, 0, 20, 10, true); });
    EXPECT_EQ(pixels[1 * 48 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[8 * 48 + 19], 0xFF808080u);
    EXPECT_EQ(pixels[5 * 48 + 10], 0xFF0000FFu);
    pixels = DrawInto(surface_, [] { Draw_Button(0, 0, 20, 10, false); });
    EXPECT_EQ(pixels[1 * 48 + 1], 0xFF808080u);

    // A corner radius beyond the rectangle is cut to it: the corners stay empty, the middle not.
    pixels = DrawInto(surface_, [] { Draw_RoundRect(30, 0, 40, 10, 100, 100, false); });
    EXPECT_EQ(pixels[6 * 48 + 36], 0xFF0000FFu);
    EXPECT_EQ(pixels[1 * 48 + 31], 0u);
    EXPECT_EQ(pixels[10 * 48 + 40], 0u);
    const Box round = Covered(pixels, 48);
    EXPECT_GE(round.left, 31);
    EXPECT_LE(round.right, 41);

    // An outline leaves the inside empty and stays within the shifted box.
    pixels = DrawInto(surface_, [] { Draw_Ellipse(0, 14, 20, 24, true); });
    EXPECT_EQ(pixels[20 * 48 + 11], 0u);
    const Box rim = Covered(pixels, 48);
    EXPECT_GE(rim.left, 1);
    EXPECT_LE(rim.right, 21);
    EXPECT_GE(rim.top, 15);
    EXPECT_LE(rim.bottom, 25);
    EXPECT_GT(CountCovered(pixels), 20u);
}

TEST_F(Primitives, HealthBarTakesItsColourBetweenMinMidAndMax) {
    // Amount 50 is exactly the mid colour, filled from the left over half the width.
    auto pixels = DrawInto(surface_, [] {
        Draw_Healthbar(0, 0, 39, 9, 50, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    });
    EXPECT_EQ(pixels[5 * 48 + 5], 0xFF00FF00u);
    EXPECT_EQ(pixels[5 * 48 + 30], 0u);
    // Amount 0 draws the back and the border only; direction 3 fills from the bottom.
    pixels = DrawInto(surface_, [] {
        Draw_Healthbar(0, 0, 39, 9, 0, 0x808080, 0x0000FF, 0x00FF00, 0xFF0000, 0, true, true);
        Draw_Healthbar(0, 20, 9, 29, 100, 0, 0x0000FF, 0x00FF00, 0xFF0000, 3, false, false);
    });
    EXPECT_EQ(pixels[5 * 48 + 5], 0xFF808080u);
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[25 * 48 + 5], 0xFFFF0000u);
}

TEST_F(Primitives, UserPrimitiveSendsItsVerticesOnlyForWholePrimitives) {
    auto allocations = [] { return VertexBuilder_GetStats().allocations; };
    Draw_PrimitiveBegin(kPrimTriangleList, -1, nullptr);
    Draw_Vertex(0, 0);
    Draw_Vertex(10, 0);
    int64_t before = allocations();
    Draw_PrimitiveEnd();
    EXPECT_EQ(allocations(), before);  // 2 vertices: no triangle

    Draw_SetColour(0xFFFFFF);
    auto pixels = DrawInto(surface_, [] {
        Draw_PrimitiveBegin(kPrimTriangleList, -1, nullptr);
        Draw_Vertex(0, 0);
        Draw_Vertex(10, 0);
        Draw_Vertex(0, 10);
        Draw_VertexColour(30, 30, 0x0000FF, 1.0);  // a fourth vertex goes along unused
        Draw_PrimitiveEnd();
    });
    EXPECT_EQ(Draw_GetPrimitiveVertexCount(), 4);
    EXPECT_EQ(Covered(pixels, 48), (Box{0, 0, 8, 8}));  // no draw offset

    // The store takes 1001 vertices at most.
    Draw_PrimitiveBegin(kPrimPointList, -1, nullptr);
    for (int i = 0; i < 1200; ++i) Draw_Vertex(0, 0);
    EXPECT_EQ(Draw_GetPrimitiveVertexCount(), 1001);
}

TEST_F(Primitives, UserPrimitiveTexturesAndTheIllegalTexture) {
    const int32_t texture = SolidTexture(8, 8, 0xFF00FF00);
    // A page entry maps (u, v) across its stored part: (0.5, 0.5) of a 4 x 4 part at (4, 0).
    TexturePageEntry entry{4, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(texture)};
    Draw_PrimitiveBegin(kPrimPointList, -1, &entry);
    Draw_VertexTexture(0, 0, 0.5f, 0.5f);
    EXPECT_EQ(Draw_GetPrimitiveVertexCount(), 1);
    std::string error;
    try {
        Draw_PrimitiveBegin(kPrimPointList, 4321, nullptr);
    } catch (const QXVNLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "Illegal texture supplied.");
    Draw_SetColour(0xFFFFFF);
    auto pixels = DrawInto(surface_, [&] {
        Draw_PrimitiveBegin(kPrimTriangleStrip, texture, nullptr);
        Draw_VertexTexture(0, 0, 0, 0);
        Draw_VertexTexture(8, 0, 1, 0);
        Draw_VertexTexture(0, 8, 0, 1);
        Draw_VertexTexture(8, 8, 1, 1);
        Draw_PrimitiveEnd();
    });
    EXPECT_EQ(pixels[4 * 48 + 4], 0xFF00FF00u);
}

// Strips and fans join the batch as lists: shapes drawn one after another share a draw call (the
// outline of a rectangle is a line strip and its corner points, two kinds, so two draws each) and
// give the pixels of each shape drawn alone, also where half-transparent shapes overlap.
TEST_F(Primitives, ShapesDrawnTogetherShareDrawCallsAndGiveThePixelsOfEachAlone) {
    struct Case {
        const char* name;
        void (*draw)(int32_t k);
        uint64_t drawsTogether;
    };
    const Case cases[] = {
        {"filled rectangles", [](int32_t k) { Draw_Rectangle(2 + 5 * k, 3, 20 + 5 * k, 20, false); }, 1},
        {"filled rectangles and circles", [](int32_t k) {
             Draw_Rectangle(2 + 5 * k, 3, 20 + 5 * k, 20, false);
             Draw_Circle(30 - 4 * k, 16, 7, false);
         }, 6},
        {"rectangle outlines", [](int32_t k) { Draw_Rectangle(2 + 5 * k, 3 + 2 * k, 20 + 5 * k, 20, true); }, 1},
        {"rectangle outlines at fractions", [](int32_t k) {
             Draw_Rectangle(2.5f + 5 * k, 3 + 2 * k, 20 + 5 * k, 20.25f, true);
         }, 6},
        {"circle outlines", [](int32_t k) { Draw_Circle(14 + 6 * k, 15, 9, true); }, 1},
        {"round rectangles", [](int32_t k) { Draw_RoundRect(2 + 6 * k, 2, 24 + 6 * k, 26, 10, 8, false); }, 1},
        {"round rectangle outlines", [](int32_t k) { Draw_RoundRect(2 + 6 * k, 2, 24 + 6 * k, 26, 10, 8, true); }, 1},
        {"thick lines", [](int32_t k) { Draw_LineWidth(1 + 4 * k, 2, 40 - 3 * k, 28, 3.5f); }, 1},
        {"triangle strips", [](int32_t k) {
             Draw_PrimitiveBegin(5, -1, nullptr);
             for (int32_t i = 0; i < 6; ++i) Draw_Vertex(3 + 7 * i + 3 * k, (i & 1) ? 26.0f - 4 * k : 4.0f + 2 * k);
             Draw_PrimitiveEnd();
         }, 1},
    };
    Draw_SetColour(0x20C0F0);
    Draw_SetAlpha(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draws = [] { return GR_D3D_Context->draw_count(); };
        uint64_t before = draws();
        const std::vector<uint32_t> alone = DrawInto(surface_, [&] {
            for (int32_t k = 0; k < 3; ++k) {
                c.draw(k);
                VertexBuilder_Flush();
            }
        });
        const uint64_t drawsAlone = draws() - before;
        before = draws();
        const std::vector<uint32_t> together = DrawInto(surface_, [&] {
            for (int32_t k = 0; k < 3; ++k) c.draw(k);
        });
        EXPECT_EQ(draws() - before, c.drawsTogether);
        EXPECT_LE(c.drawsTogether, drawsAlone);
        EXPECT_EQ(together, alone);
        EXPECT_NE(Covered(together, 48).left, -1);
    }
    Draw_SetAlpha(1.0);
}

// An outline as its line strip and four corner points (the form outlines keep where the
// triangles do not apply).
void OutlineAsLinesAndPoints(float x1, float y1, float x2, float y2) {
    const uint32_t c = Draw_GetColour();
    x2 += 1, y2 += 1;
    auto grow = [](float v) { return v == std::floor(v) ? v + 0.01f : v; };
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    const float right = grow(std::max(x1, x2)), bottom = grow(std::max(y1, y2));
    const float z = Draw_GetDepth();
    const Vertex24 k[5] = {{0, 0, c, left, top, z}, {0, 0, c, right, top, z}, {0, 0, c, right, bottom, z},
                           {0, 0, c, left, bottom, z}, {0, 0, c, left, top, z}};
    auto* strip = static_cast<Vertex24*>(
        VertexBuilder_Alloc(kPrimLineStrip, Frame_GetWhiteTexture(), kVertexFormatTextured, 5));
    std::copy(k, k + 5, strip);
    auto* points = static_cast<Vertex24*>(
        VertexBuilder_Alloc(kPrimPointList, Frame_GetWhiteTexture(), kVertexFormatTextured, 4));
    std::copy(k, k + 4, points);
}

// One-coloured outlines with whole-number corners, drawn to pixels one to one, are one triangle
// list (one quad each when opaque) for any number of them, with the pixels of the line strip and
// points, corners given either way round, down to one pixel wide, half transparent (the top
// corners are covered twice) in two surface sizes and shifted by a whole-pixel world matrix, and
// opaque. Fractions, a scaled world and corner colours keep the lines and points (two draws each).
TEST_F(Primitives, OutlinesOfWholeCornersAreOneDrawWithThePixelsOfTheirLines) {
    Draw_SetColour(0x3080C0);
    auto draws = [] { return GR_D3D_Context->draw_count(); };
    const int32_t odd = Surface_Create(37, 23, -1);
    ASSERT_GE(odd, 0);
    float shift[16];
    Matrix_Identity(shift);
    shift[12] = 3, shift[13] = -2;
    struct Setting {
        const char* name;
        int32_t surface;
        const float* world;
    };
    int32_t compared = 0;
    for (const double alpha : {0.5, 1.0}) {
        Draw_SetAlpha(alpha);
        for (const Setting& setting : {Setting{"48 x 32", surface_, nullptr}, Setting{"37 x 23", odd, nullptr},
                                       Setting{"shifted by (3, -2)", surface_, shift}}) {
            // Opaque outlines take the quad; the random outlines below vary the surface and shift.
            if (alpha == 1.0 && setting.surface != surface_) continue;
            SCOPED_TRACE(::testing::Message() << setting.name << ", alpha " << alpha);
            for (int32_t x1 : {-2, 0, 3, 7})
                for (int32_t y1 : {-1, 0, 4})
                    for (int32_t x2 : {-3, 0, 2, 3, 4, 8, 20})
                        for (int32_t y2 : {-2, 0, 3, 4, 5, 11}) {
                            auto draw = [&](auto outline) {
                                return DrawInto(setting.surface, [&] {
                                    if (setting.world != nullptr) Matrix_Set(MATRIX_WORLD, setting.world);
                                    outline();
                                    VertexBuilder_Flush();
                                    float identity[16];
                                    Matrix_Identity(identity);
                                    Matrix_Set(MATRIX_WORLD, identity);
                                });
                            };
                            const auto lines = draw([&] { OutlineAsLinesAndPoints(x1, y1, x2, y2); });
                            const auto triangles = draw([&] { Draw_Rectangle(x1, y1, x2, y2, true); });
                            ASSERT_EQ(triangles, lines) << x1 << ", " << y1 << " - " << x2 << ", " << y2;
                            ++compared;
                        }
        }
    }
    Draw_SetAlpha(0.5);
    EXPECT_EQ(compared, (3 + 2) * 4 * 3 * 7 * 6);
    // Many outlines, one draw; then the cases that keep the lines and points.
    uint64_t before = draws();
    DrawInto(surface_, [] {
        for (int32_t k = 0; k < 10; ++k) Draw_Rectangle(k, k, 20 + k, 12 + k, true);
    });
    EXPECT_EQ(draws() - before, 1u);
    Draw_SetAlpha(1.0);
    before = draws();
    VertexBuilder_ResetStats();
    DrawInto(surface_, [] {
        for (int32_t k = 0; k < 10; ++k) Draw_Rectangle(k, k, 20 + k, 12 + k, true);
    });
    EXPECT_EQ(draws() - before, 1u);
    EXPECT_EQ(VertexBuilder_GetStats().frame_vertices, 40);  // a quad each
    // Opaque outlines drawn in turn with filled rectangles join their draw; a run of outlines
    // after one filled rectangle goes to quads from its second outline: two draws.
    for (const int32_t outlinesPerFill : {1, 5}) {
        SCOPED_TRACE(::testing::Message() << outlinesPerFill << " outlines a filled rectangle");
        auto scene = [&](bool reference) {
            for (int32_t k = 0; k < 4; ++k) {
                Draw_Rectangle(2 + 9 * k, 3, 8 + 9 * k, 9 + k, false);
                for (int32_t j = 0; j < outlinesPerFill; ++j) {
                    if (reference) OutlineAsLinesAndPoints(1 + 9 * k + j, 12 + j, 9 + 9 * k, 20 + 2 * j);
                    else Draw_Rectangle(1 + 9 * k + j, 12 + j, 9 + 9 * k, 20 + 2 * j, true);
                }
            }
        };
        before = draws();
        const auto together = DrawInto(surface_, [&] { scene(false); });
        EXPECT_EQ(draws() - before, outlinesPerFill == 1 ? 1u : 8u);
        EXPECT_EQ(together, DrawInto(surface_, [&] { scene(true); }));
    }
    Draw_SetAlpha(0.5);
    float twice[16];
    Matrix_Identity(twice);
    twice[0] = twice[5] = 2;
    const std::pair<const char*, std::function<void()>> kept[] = {
        {"fractional corner", [] { Draw_Rectangle(2, 3.5f, 12, 14, true); }},
        {"corner colours", [] { Draw_RectangleColour(2, 3, 12, 14, 0xFF, 0xFF, 0xFF00, 0xFF, true); }},
        {"one row", [] { Draw_Rectangle(4, 6, 3, 5, true); }},
        {"scaled world", [&] {
             Matrix_Set(MATRIX_WORLD, twice);
             Draw_Rectangle(2, 3, 12, 14, true);
             VertexBuilder_Flush();
             float identity[16];
             Matrix_Identity(identity);
             Matrix_Set(MATRIX_WORLD, identity);
         }},
    };
    for (const auto& [name, draw] : kept) {
        SCOPED_TRACE(name);
        before = draws();
        EXPECT_NE(CountCovered(DrawInto(surface_, draw)), 0u);
        EXPECT_EQ(draws() - before, 2u);
    }
    Surface_Free(odd, true);
    Draw_SetAlpha(1.0);
}

// Random outlines give the pixels of their line strip and points over a background of many
// colours, under each blend and state that decides whether the outline may be one quad (a pixel
// drawn twice must come out as drawn once: the top corners are covered twice), opaque and half
// transparent, in two surface sizes, under random whole-pixel shifts. The quad (four vertices)
// is taken exactly where the blend replaces the target and the colour is opaque.
TEST_F(Primitives, RandomOutlinesGiveThePixelsOfTheirLinesUnderEachBlend) {
    struct Blend {
        const char* name;
        int32_t enable, src, dest, src_alpha, dest_alpha;
        int32_t fog, alpha_test;
        bool quad_when_opaque;
    };
    const Blend blends[] = {
        {"blending off", 0, 5, 6, 5, 6, 0, 0, true},
        {"source alpha", 1, 5, 6, 5, 6, 0, 0, true},
        {"replace", 1, 2, 1, 2, 1, 0, 0, true},
        {"colour-named alpha factors", 1, 5, 6, 3, 4, 0, 0, true},
        {"additive", 1, 5, 2, 5, 2, 0, 0, false},
        {"subtractive", 1, 1, 4, 1, 4, 0, 0, false},
        {"alpha added", 1, 5, 6, 2, 2, 0, 0, false},
        {"fog", 1, 5, 6, 5, 6, 1, 0, false},
        {"alpha test", 1, 5, 6, 5, 6, 0, 1, false},
    };
    const int32_t states[] = {RS_BLENDENABLE, RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA,
                              RS_FOGENABLE, RS_ALPHATESTENABLE};
    int32_t saved[7];
    for (int32_t i = 0; i < 7; ++i) saved[i] = GPUState_GetRenderState(states[i]);
    const int32_t odd = Surface_Create(37, 23, -1);
    ASSERT_GE(odd, 0);
    std::mt19937 random(17);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    int32_t quads = 0;
    for (const Blend& blend : blends) {
        for (const double alpha : {1.0, 0.5}) {
            SCOPED_TRACE(::testing::Message() << blend.name << ", alpha " << alpha);
            for (int32_t k = 0; k < 24; ++k) {
                const int32_t surface = k % 3 == 2 ? odd : surface_;
                const int32_t x1 = pick(-3, 40), y1 = pick(-3, 26), x2 = pick(-3, 40), y2 = pick(-3, 26);
                float world[16];
                Matrix_Identity(world);
                world[12] = float(pick(-4, 4)), world[13] = float(pick(-4, 4));
                const uint32_t colour = uint32_t(pick(0, 0xFFFFFF));
                auto draw = [&](auto outline) {
                    return DrawInto(surface, [&] {
                        Draw_SetAlpha(1.0);
                        Draw_RectangleColour(-1, -1, 50, 34, 0x2040C0, 0xC08020, 0xFFFFFF, 0x00FF00, false);
                        VertexBuilder_Flush();
                        const int32_t values[7] = {blend.enable,     blend.src, blend.dest, blend.src_alpha,
                                                   blend.dest_alpha, blend.fog, blend.alpha_test};
                        for (int32_t i = 0; i < 7; ++i) GPUState_SetRenderState(states[i], values[i]);
                        Matrix_Set(MATRIX_WORLD, world);
                        Draw_SetAlpha(alpha);
                        Draw_SetColour(colour);
                        VertexBuilder_ResetStats();
                        outline();
                        VertexBuilder_Flush();
                        for (int32_t i = 0; i < 7; ++i) GPUState_SetRenderState(states[i], saved[i]);
                        float identity[16];
                        Matrix_Identity(identity);
                        Matrix_Set(MATRIX_WORLD, identity);
                    });
                };
                const auto lines = draw([&] { OutlineAsLinesAndPoints(x1, y1, x2, y2); });
                const auto routine = draw([&] { Draw_Rectangle(x1, y1, x2, y2, true); });
                const int64_t vertices = VertexBuilder_GetStats().frame_vertices;
                ASSERT_EQ(routine, lines) << x1 << ", " << y1 << " - " << x2 << ", " << y2;
                // Outlines of one row and those wholly outside send no quad.
                if (y1 != y2 + 1 && vertices != 0) {
                    EXPECT_EQ(vertices == 4, blend.quad_when_opaque && alpha == 1.0) << vertices;
                    quads += vertices == 4;
                }
            }
        }
    }
    EXPECT_GT(quads, 50);
    Surface_Free(odd, true);
    Draw_SetAlpha(1.0);
}

// A filled rectangle is the first two triangles of the fan over its five corners: the same pixels
// as the fan, with corner colours and half transparent, at whole and fractional corners.
TEST_F(Primitives, FilledRectanglesGiveThePixelsOfTheirFan) {
    Draw_SetAlpha(0.5);
    const float corners[][4] = {{2, 3, 20, 14}, {20, 14, 2, 3}, {2.5f, 3.25f, 19.75f, 14.5f}, {-3, -2, 50, 40},
                                {7, 7, 7, 7}, {7.5f, 7, 8, 7.5f}};
    for (const auto& r : corners) {
        SCOPED_TRACE(::testing::Message() << r[0] << ", " << r[1] << " - " << r[2] << ", " << r[3]);
        const uint32_t c[4] = {0xFF0000FFu, 0x8000FF00u, 0xFFFF0000u, 0x40FFFFFFu};
        const auto triangles = DrawInto(surface_, [&] { Draw_RectangleColour(r[0], r[1], r[2], r[3], c[0], c[1], c[2], c[3], false); });
        const auto fan = DrawInto(surface_, [&] {
            const float x2 = r[2] + 1, y2 = r[3] + 1;
            auto grow = [](float v) { return v == std::floor(v) ? v + 0.01f : v; };
            const float left = std::min(r[0], x2), top = std::min(r[1], y2);
            const float right = grow(std::max(r[0], x2)), bottom = grow(std::max(r[1], y2));
            const float z = Draw_GetDepth();
            auto colour = [](uint32_t k) { return (k & 0xFFFFFFu) | Draw_GetAlphaByte() << 24; };
            const Vertex24 k[5] = {{0, 0, colour(c[0]), left, top, z}, {0, 0, colour(c[1]), right, top, z},
                                   {0, 0, colour(c[2]), right, bottom, z}, {0, 0, colour(c[3]), left, bottom, z},
                                   {0, 0, colour(c[0]), left, top, z}};
            auto* v = static_cast<Vertex24*>(
                VertexBuilder_Alloc(kPrimTriangleFan, Frame_GetWhiteTexture(), kVertexFormatTextured, 5));
            std::copy(k, k + 5, v);
        });
        EXPECT_EQ(triangles, fan);
        EXPECT_NE(CountCovered(fan), 0u);
    }
    Draw_SetAlpha(1.0);
}

// The lists that strips become give the pixels of the strips drawn with their own topology (a
// user vertex buffer is drawn as given): a zigzag line strip and a triangle strip, half
// transparent and overlapping themselves and each other.
TEST_F(Primitives, StripsJoinedInTheBatchGiveThePixelsOfTheStripTopology) {
    std::vector<Vertex16> lineStrip, triangleStrip;
    for (int32_t i = 0; i < 7; ++i) lineStrip.push_back({2.0f + 6.5f * i, (i & 1) ? 28.0f : 3.0f, 0, 0x80FF4020u});
    lineStrip.push_back({5, 5, 0, 0x80FF4020u});
    for (int32_t i = 0; i < 8; ++i)
        triangleStrip.push_back({4.0f + 5.0f * i, (i & 1) ? 25.0f - i : 6.0f + i, 0, (i & 1) ? 0x8020FF40u : 0x804020FFu});
    const std::pair<int32_t, const std::vector<Vertex16>*> strips[] = {{kPrimLineStrip, &lineStrip},
                                                                       {kPrimTriangleStrip, &triangleStrip},
                                                                       {kPrimLineStrip, &lineStrip}};
    auto draws = [] { return GR_D3D_Context->draw_count(); };
    const std::vector<uint32_t> native = DrawInto(surface_, [&] {
        for (const auto& [primitive, vertices] : strips) {
            const int32_t n = int32_t(vertices->size());
            GPUVertexBuffer* buffer = GPUVertexBuffer_Create(kVertexFormatColour, n, 0);
            ASSERT_NE(buffer, nullptr);
            GPUVertexBuffer_Upload(buffer, vertices->data(), uint32_t(n * sizeof(Vertex16)));
            VertexBuilder_SubmitBuffer(primitive, n, 0, kVertexFormatColour, nullptr, buffer);
            VertexBuilder_Flush();
            GPUVertexBuffer_Release(buffer);
        }
    });
    const uint64_t before = draws();
    const std::vector<uint32_t> batched = DrawInto(surface_, [&] {
        for (const auto& [primitive, vertices] : strips) {
            void* room = VertexBuilder_Alloc(primitive, nullptr, kVertexFormatColour, int32_t(vertices->size()));
            ASSERT_NE(room, nullptr);
            std::memcpy(room, vertices->data(), vertices->size() * sizeof(Vertex16));
        }
    });
    EXPECT_EQ(draws() - before, 3u);  // line list, triangle list, line list
    EXPECT_EQ(batched, native);
    EXPECT_NE(Covered(batched, 48).left, -1);
}

// A filled ellipse as the triangle list of its fan (centre, rim i, rim i + 1 for each i), or its
// outline as the line strip over the rim, as the shapes were written before fans were indexed.
void EllipseAsTriangleList(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    const int32_t p = Draw_GetCirclePrecision();
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    const float cx = (x1 + x2) / 2 + 1, cy = (y1 + y2) / 2 + 1;
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    const float z = Draw_GetDepth();
    auto alpha = [](uint32_t c) { return (c & 0xFFFFFFu) | Draw_GetAlphaByte() << 24; };
    auto rim = [&](int32_t i) { return Vertex16{cx + rx * cosines[i], cy + ry * sines[i], z, alpha(c2)}; };
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(outline ? kPrimLineStrip : kPrimTriangleList,
                                                         Frame_GetWhiteTexture(), kVertexFormatColour,
                                                         outline ? p + 1 : 3 * p));
    ASSERT_NE(v, nullptr);
    for (int32_t i = 0; i < p; ++i) {
        if (outline) {
            v[i] = rim(i);
            continue;
        }
        v[3 * i] = Vertex16{cx, cy, z, alpha(c1)};
        v[3 * i + 1] = rim(i);
        v[3 * i + 2] = rim(i + 1);
    }
    if (outline) v[p] = rim(p);
}

// Circles and ellipses, filled (indexed fans) and outlined, give the pixels of the triangle list
// and line strip they were written as: radii from a quarter pixel up, centres at sub-pixel
// offsets, every precision step from 4 to 64, one colour and centre-to-rim colours, half
// transparent so that a pixel covered twice or missed shows, some across the surface's edges or
// wholly outside, under the identity, a scaled and turned world, and a whole-pixel shift.
TEST_F(Primitives, CirclesGiveThePixelsOfTheirTriangleListsAtEveryPrecisionAndOffset) {
    const int32_t big = Surface_Create(96, 64, -1);
    ASSERT_GE(big, 0);
    Draw_SetAlpha(0.5);
    float turned[16], shifted[16], identity[16];
    Matrix_Identity(identity);
    Matrix_Identity(shifted);
    shifted[12] = 5, shifted[13] = -3;
    Matrix_Identity(turned);
    turned[0] = 1.3f * 0.8f, turned[1] = 1.3f * 0.6f, turned[4] = -0.7f * 0.6f, turned[5] = 0.7f * 0.8f;
    turned[12] = 11.25f, turned[13] = -4.5f;
    const float radii[] = {0.25f, 0.5f, 0.75f, 1, 1.5f, 2.75f, 4, 7.5f, 12.3f, 30};
    const float offsets[] = {0, 0.125f, 0.25f, 0.5f, 0.625f, 0.99f};
    auto draws = [] { return GR_D3D_Context->draw_count(); };
    int32_t compared = 0;
    for (const float* world : {identity, turned, shifted}) {
        for (int32_t precision = 4; precision <= 64; precision += 4) {
            SCOPED_TRACE(::testing::Message() << "precision " << precision << (world == turned ? ", turned" : "")
                                              << (world == shifted ? ", shifted" : ""));
            Draw_SetCirclePrecision(precision);
            for (const bool outline : {false, true}) {
                for (const bool gradient : {false, true}) {
                    const uint32_t c1 = gradient ? 0xFF2040u : 0x30A0F0u, c2 = gradient ? 0x40FF10u : 0x30A0F0u;
                    // Circles on a scattered grid (some beyond the edges), then a few ellipses,
                    // corners given either way round.
                    auto shapes = [&](auto shape) {
                        int32_t k = 0;
                        for (float r : radii)
                            for (float o : offsets) {
                                const float x = -8 + std::fmod(k * 17.0f, 112.0f) + o;
                                const float y = -6 + std::fmod(k * 11.0f, 78.0f) + o * 0.5f;
                                shape(x - r, y - r, x + r, y + r);
                                ++k;
                            }
                        shape(10.5f, 40.25f, 3, 60);
                        shape(40, 2.75f, 90.5f, 12);
                        shape(60.125f, 30, 61, 50.5f);
                        shape(-30, -30, -20, -20);  // wholly outside
                    };
                    // Every shape under the world matrix, drawn by the routines or as lists.
                    auto drawn = [&](bool reference) {
                        return DrawInto(big, [&] {
                            Matrix_Set(MATRIX_WORLD, world);
                            shapes([&](float x1, float y1, float x2, float y2) {
                                if (reference) EllipseAsTriangleList(x1, y1, x2, y2, c1, c2, outline);
                                else Draw_EllipseColour(x1, y1, x2, y2, c1, c2, outline);
                            });
                            VertexBuilder_Flush();
                            Matrix_Set(MATRIX_WORLD, identity);
                        });
                    };
                    uint64_t before = draws();
                    const auto indexed = drawn(false);
                    // (One-coloured filled circles inside the surface are quads, the others fans.)
                    if (outline || gradient) {
                        EXPECT_EQ(draws() - before, 1u);
                    }
                    const auto listed = drawn(true);
                    ASSERT_EQ(indexed, listed) << (outline ? "outlines" : "filled") << (gradient ? ", gradient" : "");
                    EXPECT_GT(CountCovered(indexed), 500u);
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 3 * 16 * 4);
    // Circles drawn in turn with lines (outlines) or thick lines (filled) stay in the lines' draw;
    // a run of circles after one line goes indexed from the second circle: two draws.
    Draw_SetCirclePrecision(24);
    const uint32_t c = 0x30A0F0u;
    for (const bool outline : {false, true}) {
        SCOPED_TRACE(outline ? "outlines and lines" : "filled and thick lines");
        auto line = [&](int32_t k, bool reference) {
            if (!outline) return Draw_LineWidthColour(2 + 9 * k, 3, 40 - 3 * k, 50, 2.5f, c, c);
            if (!reference) return Draw_LineColour(2 + 9 * k, 3, 40 - 3 * k, 50, c, c);
            auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimLineList, Frame_GetWhiteTexture(), kVertexFormatColour, 2));
            v[0] = Vertex16{3.0f + 9 * k, 4, Draw_GetDepth(), (c & 0xFFFFFFu) | Draw_GetAlphaByte() << 24};
            v[1] = Vertex16{41.0f - 3 * k, 51, Draw_GetDepth(), v[0].colour};
        };
        for (const int32_t circlesPerLine : {1, 6}) {
            auto scene = [&](bool reference) {
                for (int32_t k = 0; k < 5; ++k) {
                    line(k, reference);
                    for (int32_t j = 0; j < circlesPerLine; ++j) {
                        const float x = 10.25f + 15 * k + 2 * j, y = 20.5f + 3 * j, r = 6.5f;
                        if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, c, c, outline);
                        else Draw_CircleColour(x, y, r, c, c, outline);
                    }
                }
            };
            uint64_t before = draws();
            const auto together = DrawInto(big, [&] { scene(false); });
            EXPECT_EQ(draws() - before, circlesPerLine == 1 ? 1u : 10u);
            EXPECT_EQ(together, DrawInto(big, [&] { scene(true); }));
        }
    }
    // Fans of 3 to 128 corners, strips of 2 to 128, at most 16384 vertices at a time.
    GPUTexture* white = Frame_GetWhiteTexture();
    for (const auto& [primitive, corners, shapes] : {std::tuple{kPrimTriangleFan, 2, 1}, {kPrimTriangleFan, 129, 1},
                                                     {kPrimLineStrip, 1, 1}, {kPrimTriangleFan, 26, 0},
                                                     {kPrimLineStrip, 26, 16384 / 26 + 1}, {kPrimTriangleList, 3, 1}})
        EXPECT_EQ(VertexBuilder_AllocShapes(primitive, white, kVertexFormatColour, corners, shapes), nullptr);
    Draw_InitCircleTable();
    Draw_SetAlpha(1.0);
    Surface_Free(big, true);
}

// The worlds the coverage tests draw under: the identity, a whole-pixel shift, a scaled and
// turned world and a mirrored one.
void coverage_worlds(float (&worlds)[4][16]) {
    for (float* w : worlds) Matrix_Identity(w);
    worlds[1][12] = 5, worlds[1][13] = -3;
    worlds[2][0] = 1.3f * 0.8f, worlds[2][1] = 1.3f * 0.6f, worlds[2][4] = -0.7f * 0.6f, worlds[2][5] = 0.7f * 0.8f;
    worlds[2][12] = 11.25f, worlds[2][13] = -4.5f;
    worlds[3][0] = -1, worlds[3][12] = 47.5f;
}

// The coverage model of one-coloured fans gives exactly the pixels the fans colour: random
// circles and ellipses (sub-pixel centres, radii 0.25 to 90, every precision) on three surface
// sizes under the identity, a whole-pixel shift, a scaled and turned world and a mirrored one,
// and circles whose corners and edges (level and upright ones too) fall on pixel centres, where
// the edge rule decides.
TEST_F(Primitives, TheFanCoverageModelGivesThePixelsOfTheFans) {
    const int32_t sizes[][2] = {{48, 32}, {37, 23}, {200, 190}};
    float worlds[4][16];
    coverage_worlds(worlds);
    std::mt19937 random(23);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int32_t modelled = 0, onCentres = 0;
    auto check = [&](int32_t surface, int32_t width, const float* world, float cx, float cy, float rx, float ry,
                     int32_t precision, bool centred = false) {
        Draw_SetCirclePrecision(precision);
        CircleCoverage model;
        bool known = false;
        const auto pixels = DrawInto(surface, [&] {
            Matrix_Set(MATRIX_WORLD, world);
            known = Draw_CircleCoverage(cx + 1, cy + 1, rx, ry, precision, &model);
            EllipseAsTriangleList(cx - rx, cy - ry, cx + rx, cy + ry, Draw_GetColour(), Draw_GetColour(), false);
            VertexBuilder_Flush();
            float identity[16];
            Matrix_Identity(identity);
            Matrix_Set(MATRIX_WORLD, identity);
        });
        if (!known) return;
        ++modelled;
        onCentres += centred;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int32_t x = int32_t(i) % width, y = int32_t(i) / width;
            bool in = x >= model.left && x <= model.right && y >= model.top && y <= model.bottom;
            for (int32_t e = 0; e < model.count && in; ++e) {
                const int32_t s = model.a[e] * (x - model.left) + model.b[e] * (y - model.top) + model.k[e];
                in = s > 0;
            }
            ASSERT_EQ(in, pixels[i] != 0) << "pixel " << x << ", " << y << " of a fan at " << cx << ", " << cy
                                          << " radii " << rx << ", " << ry << " precision " << precision;
        }
    };
    Draw_SetColour(0xFFFFFF);
    for (const auto& size : sizes) {
        const int32_t surface = Surface_Create(size[0], size[1], -1);
        ASSERT_GE(surface, 0);
        const float span = std::min(size[0], size[1]) / 2.0f;
        for (const float* world : worlds) {
            for (int32_t k = 0; k < 40; ++k) {
                const float r = k % 4 == 0 ? uniform(0.25f, 2) : uniform(0.25f, std::min(90.0f, span));
                const float ry = k % 5 == 4 ? uniform(0.25f, std::min(90.0f, span)) : r;
                check(surface, size[0], world, uniform(-2, float(size[0])), uniform(-2, float(size[1])), r, ry,
                      4 * (1 + int32_t(uniform(0, 16))));
            }
            // Corners on pixel centres: whole radii about a pixel centre; and at precision 8, level
            // and upright edges through pixel centres (radius k times the square root of 2).
            // Small circles about a pixel centre whose rims reach other pixel centres at their
            // top and bottom corners, between corners of level edges.
            for (const float r : {0.25f, 0.5f, 1.5f})
                for (const float oy : {0.25f, 0.75f})
                    for (const int32_t precision : {24, 56}) check(surface, size[0], world, 22.5f, 16 + oy, r, r, precision, true);
            for (int32_t k = 1; k <= 6; ++k) {
                check(surface, size[0], world, 13.5f - 1, 12.5f - 1, float(k), float(k), 4 * (k % 3 + 1), true);
                check(surface, size[0], world, 14.5f - 1, 13.5f - 1, k * std::sqrt(2.0f), k * std::sqrt(2.0f), 8, true);
            }
        }
        Surface_Free(surface, true);
    }
    EXPECT_GT(modelled, 200);
    EXPECT_GT(onCentres, 100);
    Draw_InitCircleTable();
}

// Circles of one size in a row, moved by whole pixels and by fractions (the model of the one
// before is reused when its corners lie the same way about the centre), give the model a fresh
// computation gives and the pixels of their fans, under the identity and a turned world.
TEST_F(Primitives, CirclesOfOneSizeInARowKeepTheirOwnModelAndPixels) {
    const int32_t big = Surface_Create(200, 190, -1);
    ASSERT_GE(big, 0);
    float worlds[4][16];
    coverage_worlds(worlds);
    const float steps[][2] = {{1, 0}, {0, 1}, {-3, 2}, {17, -5}, {0.5f, 0}, {0.25f, 0.75f}, {-1, -1}, {64, 32}};
    int32_t reused = 0;
    for (const float* world : {worlds[0], worlds[2]}) {
        for (const int32_t precision : {4, 24, 64}) {
            SCOPED_TRACE(::testing::Message() << "precision " << precision << (world == worlds[2] ? ", turned" : ""));
            Draw_SetCirclePrecision(precision);
            for (const float r : {0.75f, 3.0f, 8.0f, 12.5f}) {
                // The centres: a run of steps from (40.5, 60), each circle drawn twice in a row.
                std::vector<std::pair<float, float>> centres;
                float x = 40.5f, y = 60;
                for (const auto& step : steps) {
                    x += step[0], y += step[1];
                    centres.push_back({x, y});
                    centres.push_back({x, y});
                }
                const auto routine = DrawInto(big, [&] {
                    Matrix_Set(MATRIX_WORLD, world);
                    for (const auto& [cx, cy] : centres) {
                        CircleCoverage after{}, fresh{};
                        const bool known = Draw_CircleCoverage(cx + 1, cy + 1, r, r, precision, &after);
                        Draw_ResetShapeState();
                        ASSERT_EQ(Draw_CircleCoverage(cx + 1, cy + 1, r, r, precision, &fresh), known);
                        if (!known) continue;
                        ++reused;
                        EXPECT_EQ(std::tie(after.left, after.top, after.right, after.bottom, after.count),
                                  std::tie(fresh.left, fresh.top, fresh.right, fresh.bottom, fresh.count))
                            << cx << ", " << cy << " radius " << r;
                        for (int32_t e = 0; e < fresh.count; ++e)
                            EXPECT_EQ(std::tie(after.a[e], after.b[e], after.k[e]), std::tie(fresh.a[e], fresh.b[e], fresh.k[e]));
                    }
                    for (const auto& [cx, cy] : centres) Draw_Circle(cx, cy, r, false);
                    VertexBuilder_Flush();
                });
                const auto fans = DrawInto(big, [&] {
                    Matrix_Set(MATRIX_WORLD, world);
                    for (const auto& [cx, cy] : centres) EllipseAsTriangleList(cx - r, cy - r, cx + r, cy + r, Draw_GetColour(), Draw_GetColour(), false);
                    VertexBuilder_Flush();
                });
                EXPECT_EQ(routine, fans) << "radius " << r;
            }
        }
    }
    float identity[16];
    Matrix_Identity(identity);
    Matrix_Set(MATRIX_WORLD, identity);
    EXPECT_GT(reused, 300);
    Draw_InitCircleTable();
    Surface_Free(big, true);
}

// Circles of many shapes drawn in turn (sizes, sub-pixel places, centres in different spacings of
// floats), five and then eighteen of them, more than the models kept: each circle's model is the
// one a fresh computation gives, and drawn in one batch they give the pixels of their fans, under
// the identity and a turned world.
TEST_F(Primitives, CirclesOfSeveralShapesInTurnKeepTheirOwnModelAndPixels) {
    const int32_t big = Surface_Create(200, 190, -1);
    ASSERT_GE(big, 0);
    float worlds[4][16];
    coverage_worlds(worlds);
    struct Shape {
        float x, y, r;
    };
    std::vector<Shape> shapes;
    const float places[][2] = {{6.0f, 10.0f}, {40.25f, 70.5f}, {150.5f, 140.75f}};
    for (const float r : {0.75f, 3.0f, 8.0f, 12.5f, 2.5f, 5.25f})
        for (const auto& place : places) shapes.push_back({place[0] - r / 4, place[1], r});
    int32_t modelled = 0;
    for (const float* world : {worlds[0], worlds[2]}) {
        for (const size_t count : {size_t(5), shapes.size()}) {
            SCOPED_TRACE(::testing::Message() << count << " shapes" << (world == worlds[2] ? ", turned" : ""));
            std::vector<Shape> circles;
            for (int32_t round = 0; round < 12; ++round)
                for (size_t s = 0; s < count; ++s)
                    circles.push_back({shapes[s].x + float(round * 3 % 20), shapes[s].y + float(round * 7 % 20), shapes[s].r});
            std::vector<std::pair<bool, CircleCoverage>> kept(circles.size()), fresh(circles.size());
            const auto routine = DrawInto(big, [&] {
                Matrix_Set(MATRIX_WORLD, world);
                for (size_t k = 0; k < circles.size(); ++k)
                    kept[k].first = Draw_CircleCoverage(circles[k].x + 1, circles[k].y + 1, circles[k].r, circles[k].r, 24,
                                                        &kept[k].second);
                for (size_t k = 0; k < circles.size(); ++k) {
                    Draw_ResetShapeState();
                    fresh[k].first = Draw_CircleCoverage(circles[k].x + 1, circles[k].y + 1, circles[k].r, circles[k].r, 24,
                                                         &fresh[k].second);
                }
                Draw_ResetShapeState();
                for (const Shape& c : circles) Draw_Circle(c.x, c.y, c.r, false);
                VertexBuilder_Flush();
            });
            for (size_t k = 0; k < circles.size(); ++k) {
                ASSERT_EQ(kept[k].first, fresh[k].first) << "circle " << k;
                if (!fresh[k].first) continue;
                ++modelled;
                const CircleCoverage &a = kept[k].second, &b = fresh[k].second;
                ASSERT_EQ(std::tie(a.left, a.top, a.right, a.bottom, a.count), std::tie(b.left, b.top, b.right, b.bottom, b.count))
                    << "circle " << k;
                for (int32_t e = 0; e < b.count; ++e)
                    ASSERT_EQ(std::tie(a.a[e], a.b[e], a.k[e]), std::tie(b.a[e], b.b[e], b.k[e])) << "circle " << k;
            }
            const auto fans = DrawInto(big, [&] {
                Matrix_Set(MATRIX_WORLD, world);
                for (const Shape& c : circles)
                    EllipseAsTriangleList(c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r, Draw_GetColour(), Draw_GetColour(), false);
                VertexBuilder_Flush();
            });
            EXPECT_EQ(routine, fans);
        }
    }
    float identity[16];
    Matrix_Identity(identity);
    Matrix_Set(MATRIX_WORLD, identity);
    EXPECT_GT(modelled, 400);
    Surface_Free(big, true);
}

// Filled circles of one shape moved by whole pixels share their edges in the coverage store
// (three numbers each in place of 75); 7,000 in runs broken by circles of other shapes (a new shape's
// edges written in full) and by the store filling up (shared edges gone with the store), half
// transparent and overlapping: the fans' pixels, each circle's pixels drawn once.
TEST_F(Primitives, FilledCirclesOfOneShapeShareTheirEdgesAndKeepThePixelsOfTheirFans) {
    const int32_t surface = Surface_Create(256, 256, -1);
    ASSERT_GE(surface, 0);
    Draw_SetCirclePrecision(24);
    Draw_SetColour(0x30A0F0);
    // 3 numbers for a reference to shared edges, 75 for edges in full.
    EXPECT_GE(CirclesReferringToEarlierRecords(surface, false), 150);
    auto run = [&](bool reference) {
        return DrawInto(surface, [&] {
            Draw_SetAlpha(0.25);
            for (int32_t k = 0; k < 7000; ++k) {
                const bool other = k % 11 == 10;  // every eleventh: another size or a half-pixel centre
                const float x = 12 + float(k * 37 % 230) + (other && k % 2 ? 0.5f : 0.0f), y = 12 + float(k * 53 % 230);
                const float r = other && k % 2 == 0 ? 2.5f : 4;
                if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, 0x30A0F0, 0x30A0F0, false);
                else Draw_Circle(x, y, r, false);
            }
        });
    };
    const uint64_t generation = VertexBuilder_CoverageGeneration();
    const auto routine = run(false);
    EXPECT_GT(VertexBuilder_CoverageGeneration() - generation, 2u);  // the store was emptied on the way
    EXPECT_EQ(routine, run(true));
    Draw_SetAlpha(1.0);
    Surface_Free(surface, true);
}

// A render state the coverage tests draw under: the values of six render states, and whether the
// state allows a shape's coverage quads.
struct CoverageState {
    const char* name;
    int32_t values[6];
    bool quad;
};

// One random one-coloured ellipse of the coverage tests, on surface s of the three (48 x 32,
// 37 x 23, 200 x 190) under one of the four coverage worlds.
struct CoverageCase {
    int32_t s, width, height, precision;
    const float* world;
    float x, y, rx, ry;
    uint32_t colour;
    double alpha;
};

// Draws `perState` random ellipses under each state (the render states `ids` set to its values),
// sub-pixel centres, radii from a quarter pixel to `maxRadius`, every precision, over a gradient
// at `alpha`, or, with `mixed`, some with whole centres and radii and every other one opaque: each
// by `shape(reference, c)` twice, as the reference and by the routine, and hands both pixels and
// the vertices the routine's draw sent to `check(state, c, reference, routine, vertices)`;
// `drawInto` is the fixture's DrawInto.
template <typename DrawIntoFn, typename Shape, typename Check>
void ForCoverageCases(DrawIntoFn&& drawInto, int32_t firstSurface, const int32_t (&ids)[6],
                      const std::vector<CoverageState>& states, int32_t perState, uint32_t seed, float maxRadius,
                      double alpha, bool mixed, Shape&& shape, Check&& check) {
    int32_t saved[6];
    for (int32_t i = 0; i < 6; ++i) saved[i] = GPUState_GetRenderState(ids[i]);
    const int32_t sizes[][2] = {{48, 32}, {37, 23}, {200, 190}};
    const int32_t surfaces[3] = {firstSurface, Surface_Create(37, 23, -1), Surface_Create(200, 190, -1)};
    ASSERT_GE(surfaces[1], 0);
    ASSERT_GE(surfaces[2], 0);
    float worlds[4][16];
    coverage_worlds(worlds);
    float identity[16];
    Matrix_Identity(identity);
    std::mt19937 random(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (const CoverageState& state : states) {
        SCOPED_TRACE(state.name);
        for (int32_t k = 0; k < perState; ++k) {
            CoverageCase c;
            c.s = k % 3, c.width = sizes[c.s][0], c.height = sizes[c.s][1];
            c.precision = 4 * (1 + int32_t(uniform(0, 16)));
            c.world = worlds[(k / 3) % 4];
            const float span = std::min(c.width, c.height) / 2.0f;
            c.x = uniform(-2, float(c.width)), c.y = uniform(-2, float(c.height));
            c.rx = k % 4 == 0 ? uniform(0.25f, 2) : uniform(0.25f, std::min(maxRadius, span));
            c.ry = k % 5 == 4 ? uniform(0.25f, std::min(maxRadius, span)) : c.rx;
            if (mixed && k % 6 == 1) c.x = std::round(c.x), c.y = std::round(c.y), c.rx = c.ry = std::round(c.rx);
            c.colour = uint32_t(random() & 0xFFFFFF);
            c.alpha = mixed && k % 2 == 0 ? 1.0 : alpha;
            Draw_SetCirclePrecision(c.precision);
            auto draw = [&](bool reference) {
                return drawInto(surfaces[c.s], [&] {
                    Draw_SetAlpha(1.0);
                    Draw_RectangleColour(-1, -1, 201, 191, 0x2040C0, 0xC08020, 0xFFFFFF, 0x00FF00, false);
                    VertexBuilder_Flush();
                    for (int32_t i = 0; i < 6; ++i) GPUState_SetRenderState(ids[i], state.values[i]);
                    Matrix_Set(MATRIX_WORLD, c.world);
                    Draw_SetAlpha(c.alpha);
                    VertexBuilder_ResetStats();
                    shape(reference, c);
                    VertexBuilder_Flush();
                    for (int32_t i = 0; i < 6; ++i) GPUState_SetRenderState(ids[i], saved[i]);
                    Matrix_Set(MATRIX_WORLD, identity);
                });
            };
            const auto expected = draw(true);
            const auto routine = draw(false);
            check(state, c, expected, routine, VertexBuilder_GetStats().frame_vertices);
            if (::testing::Test::HasFatalFailure()) break;
        }
        if (::testing::Test::HasFatalFailure()) break;
    }
    Surface_Free(surfaces[1], true);
    Surface_Free(surfaces[2], true);
}

// One-coloured filled circles and ellipses drawn by the routines (quads where the coverage model
// holds) give the pixels of their fans byte for byte: random sub-pixel centres, radii 0.25 to 90,
// every precision, on three surface sizes under four worlds, half transparent over a gradient,
// under blends and states that keep the quad and some that keep the fan; each is one quad exactly
// where the model holds and the state allows, and its fan's triangles in quads where only the
// state allows. A run of circles past the coverage store's room flushes on the way and still
// matches, circles across the edges drawn in turn with ones inside stay in their draw, and circles
// whose rims come within a pixel and a half of the edges are quads.
TEST_F(Primitives, OneColouredFilledCirclesAreQuadsWithThePixelsOfTheirFans) {
    const std::vector<CoverageState> states = {
        {"blending off", {0, 5, 6, 0, 0, 0}, true}, {"source alpha", {1, 5, 6, 0, 0, 0}, true},
        {"additive", {1, 5, 2, 0, 0, 0}, true},     {"subtractive", {1, 1, 4, 0, 0, 0}, true},
        {"fog", {1, 5, 6, 1, 0, 0}, false},         {"alpha test", {1, 5, 6, 0, 1, 0}, false},
        {"culling", {1, 5, 6, 0, 0, 2}, false},
    };
    const int32_t ids[] = {RS_BLENDENABLE, RS_SRCBLEND, RS_DESTBLEND, RS_FOGENABLE, RS_ALPHATESTENABLE, RS_CULLMODE};
    int32_t quads = 0;
    bool modelled = false;
    ForCoverageCases(
        [](int32_t surface, auto draw) { return DrawInto(surface, draw); }, surface_, ids, states, 96, 31, 90.0f, 0.5,
        false,
        [&](bool reference, const CoverageCase& c) {
            CircleCoverage model;
            modelled = Draw_CircleCoverage(c.x + 1, c.y + 1, c.rx, c.ry, c.precision, &model);
            VertexBuilder_ResetStats();
            if (reference) EllipseAsTriangleList(c.x - c.rx, c.y - c.ry, c.x + c.rx, c.y + c.ry, c.colour, c.colour, false);
            else Draw_EllipseColour(c.x - c.rx, c.y - c.ry, c.x + c.rx, c.y + c.ry, c.colour, c.colour, false);
        },
        [&](const CoverageState& state, const CoverageCase& c, const std::vector<uint32_t>& fan,
            const std::vector<uint32_t>& routine, int64_t vertices) {
            ASSERT_EQ(routine, fan) << c.x << ", " << c.y << " radii " << c.rx << ", " << c.ry << " precision "
                                    << c.precision;
            // One quad where the model holds; otherwise, where the state allows quads, the fan's
            // triangles two to a quad (a multiple of four vertices), else the fan (p + 2).
            if (vertices != 0) {
                if (state.quad && modelled) EXPECT_EQ(vertices, 4);
                else EXPECT_EQ(vertices % 4, state.quad ? 0 : 2) << vertices;
            }
            quads += vertices == 4;
        });
    const int32_t big = Surface_Create(200, 190, -1);
    ASSERT_GE(big, 0);
    float worlds[4][16];
    coverage_worlds(worlds);
    float identity[16];
    Matrix_Identity(identity);
    EXPECT_GT(quads, 80);
    // 3000 circles of 64 corners in one run, half transparent and overlapping.
    Draw_SetCirclePrecision(64);
    auto run = [&](bool reference) {
        return DrawInto(big, [&] {
            Draw_SetAlpha(0.5);
            for (int32_t k = 0; k < 3000; ++k) {
                const float x = 8 + float(k * 37 % 180) + 0.25f * (k % 4), y = 8 + float(k * 53 % 170) + 0.125f * (k % 8);
                const float r = 2 + float(k % 5);
                if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, 0x30A0F0, 0x30A0F0, false);
                else Draw_Circle(x, y, r, false);
            }
        });
    };
    Draw_SetColour(0x30A0F0);
    EXPECT_EQ(run(false), run(true));
    // Circles across the surface's edges, which the model leaves to their fans' triangles, drawn
    // in turn with circles inside, at every precision: one draw, the fans' pixels.
    for (int32_t precision = 4; precision <= 64; precision += 12) {
        SCOPED_TRACE(::testing::Message() << "precision " << precision);
        Draw_SetCirclePrecision(precision);
        auto across = [&](bool reference) {
            return DrawInto(big, [&] {
                Draw_SetAlpha(0.5);
                for (int32_t k = 0; k < 24; ++k) {
                    const float r = 3.5f + float(k % 3);
                    const float edge[4][2] = {{-1.25f, 20.5f + 7 * k}, {198.5f, 10.0f + 7 * k}, {10.5f + 8 * k, 0.75f},
                                              {14.0f + 8 * k, 189.25f}};
                    const float x[2] = {30 + 6.25f * k, edge[k % 4][0]}, y[2] = {40 + 5.5f * k, edge[k % 4][1]};
                    for (int32_t i = 0; i < 2; ++i) {
                        if (reference) EllipseAsTriangleList(x[i] - r, y[i] - r, x[i] + r, y[i] + r, 0x30A0F0, 0x30A0F0, false);
                        else Draw_Circle(x[i], y[i], r, false);
                    }
                }
            });
        };
        const uint64_t before = GR_D3D_Context->draw_count();
        const auto routine = across(false);
        EXPECT_EQ(GR_D3D_Context->draw_count() - before, 1u);
        EXPECT_EQ(routine, across(true));
    }
    // Circles whose rims come within a pixel and a half to three pixels of the edges (inside them),
    // at sub-pixel offsets under the four worlds: the fans' pixels, and quads under the identity.
    int32_t hugging = 0;
    for (const float* world : worlds) {
        for (int32_t k = 0; k < 400; ++k) {
            const float r = 2.5f + float(k % 7), o = 1.55f + 0.35f * float(k % 5) + 0.01f * float(k % 3);
            const float x = k % 4 == 0 ? o + r : k % 4 == 1 ? 200 - o - r : 20 + 4.25f * float(k % 37);
            const float y = k % 4 == 2 ? o + r : k % 4 == 3 ? 190 - o - r : 15 + 3.5f * float(k % 41);
            Draw_SetCirclePrecision(4 * (1 + k % 16));
            auto hug = [&](bool reference) {
                return DrawInto(big, [&] {
                    Matrix_Set(MATRIX_WORLD, world);
                    Draw_SetAlpha(0.5);
                    VertexBuilder_ResetStats();
                    if (reference) EllipseAsTriangleList(x - r - 1, y - r - 1, x + r - 1, y + r - 1, 0x30A0F0, 0x30A0F0, false);
                    else Draw_Circle(x - 1, y - 1, r, false);
                    VertexBuilder_Flush();
                    Matrix_Set(MATRIX_WORLD, identity);
                });
            };
            const auto routine = hug(false);
            hugging += world == worlds[0] && VertexBuilder_GetStats().frame_vertices == 4;
            ASSERT_EQ(routine, hug(true)) << x << ", " << y << " radius " << r;
        }
    }
    EXPECT_EQ(hugging, 400);
    Surface_Free(big, true);
    Draw_SetAlpha(1.0);
    Draw_InitCircleTable();
}

// Filled circles across the surface's edges by up to their radius, and ones whose rims stop within
// a pixel and a half of an edge or on it, at sub-pixel centres and every precision, drawn one at a
// time under the identity, a turned world and a mirrored one: the pixels of their fans, where the
// device clips the fans' triangles at the edges; most of them as one quad.
TEST_F(Primitives, FilledCirclesAcrossTheEdgesGiveThePixelsOfTheirClippedFans) {
    constexpr int32_t kWidth = 64, kHeight = 48, kCircles = 600;
    const int32_t surface = Surface_Create(kWidth, kHeight, -1);
    ASSERT_GE(surface, 0);
    float worlds[4][16];
    coverage_worlds(worlds);
    float identity[16];
    Matrix_Identity(identity);
    std::mt19937 random(61);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    Draw_SetColour(0x30A0F0);
    int32_t quads = 0, fans = 0;
    for (const float* world : {worlds[0], worlds[2], worlds[3]}) {
        for (int32_t k = 0; k < kCircles; ++k) {
            const int32_t precision = 4 * (1 + int32_t(uniform(0, 16)));
            Draw_SetCirclePrecision(precision);
            const float r = k % 3 == 0 ? uniform(0.25f, 3) : uniform(0.25f, 16);
            const float ry = k % 4 == 3 ? uniform(0.25f, 16) : r;
            // How far the rim reaches past the edge: across by up to the radius, or short of it by
            // up to a pixel and a half (by less than a quarter pixel the fan is not clipped but its
            // corners are not a quarter pixel inside), or onto it.
            const float past = k % 6 == 0 ? -uniform(0, 1.5f) : k % 6 == 1 ? 0.0f : uniform(0, std::min(r, ry));
            float x = uniform(r, kWidth - r), y = uniform(ry, kHeight - ry);
            switch (k % 4) {
                case 0: x = r - past; break;
                case 1: x = kWidth - r + past; break;
                case 2: y = ry - past; break;
                default: y = kHeight - ry + past; break;
            }
            if (k % 10 == 9) x = k % 20 == 9 ? r - past : kWidth - r + past;  // near a corner
            auto drawn = [&](bool reference) {
                return DrawInto(surface, [&] {
                    Matrix_Set(MATRIX_WORLD, world);
                    VertexBuilder_ResetStats();
                    if (reference) EllipseAsTriangleList(x - r - 1, y - ry - 1, x + r - 1, y + ry - 1, 0x30A0F0, 0x30A0F0, false);
                    else Draw_Ellipse(x - r - 1, y - ry - 1, x + r - 1, y + ry - 1, false);
                    VertexBuilder_Flush();
                    Matrix_Set(MATRIX_WORLD, identity);
                });
            };
            const auto routine = drawn(false);
            const int64_t vertices = VertexBuilder_GetStats().frame_vertices;
            quads += vertices == 4, fans += vertices > 4;
            ASSERT_EQ(routine, drawn(true)) << "centre " << x << ", " << y << " radii " << r << ", " << ry
                                            << " precision " << precision;
        }
    }
    EXPECT_GT(quads, kCircles);
    EXPECT_GT(fans, 0);
    Surface_Free(surface, true);
    Draw_InitCircleTable();
}

// The line model gives exactly the pixels the device colours for one-pixel lines: random lines,
// level, upright and diagonal ones, lines shorter than a pixel, and ends on a lattice of halves,
// quarters and eighths (where the diamond-exit rule and the edge rule decide), lines across each
// edge of the surface by a hundredth of a pixel to twelve pixels and across a corner with both ends
// outside (cut where the rasteriser cuts them), on a surface whose map is exact and one whose map
// rounds, under the four coverage worlds.
TEST_F(Primitives, TheLineModelGivesThePixelsOfOnePixelLines) {
    const int32_t sizes[][2] = {{256, 128}, {200, 190}};
    float worlds[4][16];
    coverage_worlds(worlds);
    float identity[16];
    Matrix_Identity(identity);
    std::mt19937 random(41);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    Draw_SetColour(0xFFFFFF);
    int32_t compared = 0, cut = 0;
    for (const auto& size : sizes) {
        const int32_t width = size[0], height = size[1];
        const int32_t surface = Surface_Create(width, height, -1);
        ASSERT_GE(surface, 0);
        for (const float* world : worlds) {
            for (int32_t k = 0; k < 300; ++k) {
                float x1 = uniform(4, float(width) - 4), y1 = uniform(4, float(height) - 4);
                float x2 = uniform(4, float(width) - 4), y2 = uniform(4, float(height) - 4);
                if (k % 11 == 5) x2 = x1 + uniform(-1.5f, 1.5f), y2 = y1 + uniform(-1.5f, 1.5f);
                if (k % 5 == 1) y2 = y1;
                if (k % 5 == 2) x2 = x1;
                if (k % 5 == 3) {
                    const float d = uniform(-20, 20);
                    x2 = x1 + d, y2 = y1 + (k % 2 ? d : -d);
                }
                if (k % 4 == 3) {
                    // Across an edge (the second end beyond it), or a corner (both ends beyond).
                    const float beyond = k % 8 == 3 ? uniform(0.01f, 1.5f) : uniform(1.5f, 12);
                    const int32_t edge = (k / 4) % 5;
                    if (edge == 0) y2 = -1 - beyond;
                    if (edge == 1) y2 = float(height) - 1 + beyond;
                    if (edge == 2) x2 = -1 - beyond;
                    if (edge == 3) x2 = float(width) - 1 + beyond;
                    if (edge == 4) x1 = -1 - uniform(0.5f, 6), y1 = uniform(1, 8), x2 = uniform(1, 8), y2 = -1 - uniform(0.5f, 6);
                }
                if (k % 7 != 0) {
                    const float q = k % 3 == 0 ? 8.0f : k % 3 == 1 ? 4.0f : 2.0f;
                    for (float* v : {&x1, &y1, &x2, &y2}) *v = std::round(*v * q) / q;
                }
                float m[16];
                GraphicsViewport vp{};
                const auto pixels = DrawInto(surface, [&] {
                    Matrix_Set(MATRIX_WORLD, world);
                    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
                    vp = Graphics_GetViewport();
                    Draw_Line(x1, y1, x2, y2);
                    VertexBuilder_Flush();
                    Matrix_Set(MATRIX_WORLD, identity);
                });
                render::LineWindowMap map;
                ASSERT_TRUE(render::LineWindowMap_Make(m, vp.x, vp.y, vp.width, vp.height, &map));
                render::LineVertex a, b;
                render::LineVertex_Make(map, x1 + 1, y1 + 1, &a);
                render::LineVertex_Make(map, x2 + 1, y2 + 1, &b);
                cut += a.outside || b.outside;
                std::vector<uint32_t> model(pixels.size(), 0);
                render::LineQuad quad;
                if (render::Line_ClippedQuad(map, a, b, &quad)) {
                    render::LineQuad_ForEachPixel(quad, [&](int64_t x, int64_t y) {
                        if (x >= 0 && x < width && y >= 0 && y < height) ++model[size_t(y * width + x)];
                    });
                }
                for (size_t i = 0; i < pixels.size(); ++i) {
                    ASSERT_LE(model[i], 1u);
                    ASSERT_EQ(model[i] != 0, pixels[i] != 0)
                        << "pixel " << i % size_t(width) << ", " << i / size_t(width) << " of the line " << x1 << ", "
                        << y1 << " to " << x2 << ", " << y2 << " (window " << a.wx << ", " << a.wy << " to " << b.wx
                        << ", " << b.wy << ") on " << width << " x " << height;
                }
                ++compared;
            }
        }
        Surface_Free(surface, true);
    }
    EXPECT_EQ(compared, 2 * 4 * 300);
    EXPECT_GT(cut, 600);
}

// One-coloured circle and ellipse outlines drawn by the routines (quads where the line model
// holds and the state allows) give the pixels of their line strips byte for byte: random sub-pixel
// centres, radii 0.25 to 60, every precision, on three surface sizes under four worlds, opaque and
// half transparent over a gradient, under blends and states that keep the quad and some that keep
// the strip; opaque outlines inside the surface are one quad each, half transparent ones where no
// two lines share a pixel. Circles of whole centres and radii (the rim on pixel corners and
// centres) in one run are one draw, past the coverage store's room too; an outline after lines or
// after one across the edges stays in the lines' draw.
TEST_F(Primitives, OneColouredOutlinesAreQuadsWithThePixelsOfTheirLines) {
    const std::vector<CoverageState> states = {
        {"blending off", {0, 5, 6, 0, 0, 3}, true}, {"source alpha", {1, 5, 6, 0, 0, 3}, true},
        {"additive", {1, 5, 2, 0, 0, 3}, true},     {"subtractive", {1, 1, 4, 0, 0, 3}, true},
        {"fog", {1, 5, 6, 1, 0, 3}, false},         {"alpha test", {1, 5, 6, 0, 1, 3}, false},
        {"point fill", {1, 5, 6, 0, 0, 1}, false},
    };
    const int32_t ids[] = {RS_BLENDENABLE, RS_SRCBLEND, RS_DESTBLEND, RS_FOGENABLE, RS_ALPHATESTENABLE, RS_FILLMODE};
    int32_t quads = 0, opaqueInside = 0, opaqueQuads = 0;
    float worlds[4][16];
    coverage_worlds(worlds);
    ForCoverageCases(
        [](int32_t surface, auto draw) { return DrawInto(surface, draw); }, surface_, ids, states, 120, 43, 60.0f, 0.5,
        true,
        [&](bool reference, const CoverageCase& c) {
            if (reference) EllipseAsTriangleList(c.x - c.rx, c.y - c.ry, c.x + c.rx, c.y + c.ry, c.colour, c.colour, true);
            else Draw_EllipseColour(c.x - c.rx, c.y - c.ry, c.x + c.rx, c.y + c.ry, c.colour, c.colour, true);
        },
        [&](const CoverageState& state, const CoverageCase& c, const std::vector<uint32_t>& strip,
            const std::vector<uint32_t>& routine, int64_t vertices) {
            ASSERT_EQ(routine, strip) << c.x << ", " << c.y << " radii " << c.rx << ", " << c.ry << " precision "
                                      << c.precision << " alpha " << c.alpha;
            if (!state.quad) EXPECT_NE(vertices, 4);
            quads += vertices == 4;
            // Under the identity, an opaque outline with its rim two pixels inside is a quad.
            const bool inside = c.x - c.rx > 2 && c.y - c.ry > 2 && c.x + c.rx + 4 < c.width && c.y + c.ry + 4 < c.height;
            if (state.quad && std::equal(c.world, c.world + 16, worlds[0]) && c.alpha == 1.0 && inside) {
                ++opaqueInside;
                opaqueQuads += vertices == 4;
            }
        });
    EXPECT_GT(quads, 120);
    EXPECT_GT(opaqueInside, 10);
    EXPECT_EQ(opaqueQuads, opaqueInside);
    // 8000 circles of whole centres and radii and of 24 corners in one run, overlapping, on a
    // surface whose map is exact (outlines of one shape moved by whole pixels share the work of
    // their pixels, except across the floats' changes of spacing, and their masks in the store),
    // opaque and half transparent, and the same moved by fractions of a pixel: the strips' pixels,
    // opaque ones a quad each.
    const int32_t exact = Surface_Create(256, 256, -1);
    ASSERT_GE(exact, 0);
    Draw_SetCirclePrecision(24);
    Draw_SetColour(0x30A0F0);
    for (const double alpha : {1.0, 0.5}) {
        for (const float fraction : {0.0f, 0.375f}) {
            SCOPED_TRACE(::testing::Message() << "alpha " << alpha << ", moved by " << fraction);
            auto run = [&](bool reference) {
                return DrawInto(exact, [&] {
                    Draw_SetAlpha(alpha);
                    for (int32_t k = 0; k < 8000; ++k) {
                        const float x = 12 + float(k * 37 % 230) + fraction, y = 12 + float(k * 53 % 230), r = 2 + float(k % 9);
                        if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, 0x30A0F0, 0x30A0F0, true);
                        else Draw_Circle(x, y, r, true);
                    }
                });
            };
            const uint64_t before = GR_D3D_Context->draw_count();
            VertexBuilder_ResetStats();
            const auto routine = run(false);
            if (alpha == 1.0) EXPECT_EQ(VertexBuilder_GetStats().frame_vertices, 4 * 8000);
            EXPECT_GT(GR_D3D_Context->draw_count() - before, 1u);  // the coverage store filled up on the way
            EXPECT_EQ(routine, run(true));
        }
    }
    Draw_SetAlpha(1.0);
    // An outline across the surface's edge, then outlines inside: all strips, one draw.
    auto across = [&](bool reference) {
        return DrawInto(exact, [&] {
            for (int32_t k = 0; k < 20; ++k) {
                const float x = k == 0 ? 1.5f : 20 + 10.25f * k, y = k == 0 ? 100 : 30 + 7.5f * k, r = 5;
                if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, 0x30A0F0, 0x30A0F0, true);
                else Draw_Circle(x, y, r, true);
            }
        });
    };
    const uint64_t drawsBefore = GR_D3D_Context->draw_count();
    const auto acrossPixels = across(false);
    EXPECT_EQ(GR_D3D_Context->draw_count() - drawsBefore, 1u);
    EXPECT_EQ(acrossPixels, across(true));
    Surface_Free(exact, true);
    Draw_SetAlpha(1.0);
    Draw_InitCircleTable();
}

// An outline drawn where an earlier one was drawn gives the pixels of its own strip: outlines
// whose rims cross a change of the floats' spacing (x 128, y 64) or the surface's edge, each drawn,
// then drawn again with one input changed (the centre, a radius, the precision, the world moved
// by a fraction, scaled or turned, the other surface), opaque and half transparent.
TEST_F(Primitives, OutlinesDrawnAgainWhereOthersWereGiveThePixelsOfTheirOwnStrips) {
    struct Outline {
        float x, y, rx, ry;
        int32_t precision = 24;
        float world[16];
        int32_t surface = 0;
    };
    const int32_t surfaces[] = {Surface_Create(256, 160, -1), Surface_Create(250, 150, -1)};
    ASSERT_GE(surfaces[0], 0);
    ASSERT_GE(surfaces[1], 0);
    auto draw = [&](const Outline& o, bool reference) {
        return DrawInto(surfaces[o.surface], [&] {
            Draw_SetCirclePrecision(o.precision);
            Matrix_Set(MATRIX_WORLD, o.world);
            if (reference) EllipseAsTriangleList(o.x - o.rx, o.y - o.ry, o.x + o.rx, o.y + o.ry, 0x30A0F0, 0x30A0F0, true);
            else Draw_Ellipse(o.x - o.rx, o.y - o.ry, o.x + o.rx, o.y + o.ry, true);
            float identity[16];
            Matrix_Identity(identity);
            Matrix_Set(MATRIX_WORLD, identity);
        });
    };
    using Change = void (*)(Outline&);
    const std::pair<const char*, Change> changes[] = {
        {"centre x", [](Outline& o) { o.x += 0.5f; }},
        {"centre y", [](Outline& o) { o.y += 0.5f; }},
        {"radius x", [](Outline& o) { o.rx += 0.75f; }},
        {"radius y", [](Outline& o) { o.ry += 0.75f; }},
        {"precision", [](Outline& o) { o.precision = 8; }},
        {"world moved x", [](Outline& o) { o.world[12] += 0.5f; }},
        {"world moved y", [](Outline& o) { o.world[13] += 0.5f; }},
        {"world scaled", [](Outline& o) { o.world[0] = o.world[5] = 1.25f; }},
        {"world turned", [](Outline& o) { o.world[0] = o.world[5] = 0.96f, o.world[1] = 0.28f, o.world[4] = -0.28f; }},
        {"surface", [](Outline& o) { o.surface = 1; }},
    };
    Draw_SetColour(0x30A0F0);
    for (const double alpha : {1.0, 0.5}) {
        Draw_SetAlpha(alpha);
        for (const auto& start : {Outline{127.4f, 40.6f, 6.5f, 6.5f}, Outline{40.3f, 63.2f, 7.0f, 5.0f},
                                  Outline{1.5f, 100.25f, 5.0f, 6.0f}}) {
            for (const auto& [name, change] : changes) {
                SCOPED_TRACE(::testing::Message() << start.x << ", " << start.y << " alpha " << alpha << ", " << name);
                Outline first = start, second = start;
                Matrix_Identity(first.world);
                Matrix_Identity(second.world);
                change(second);
                const auto firstPixels = draw(first, false);
                EXPECT_EQ(firstPixels, draw(first, true));
                const auto secondPixels = draw(second, false);
                EXPECT_NE(secondPixels, firstPixels);
                EXPECT_EQ(secondPixels, draw(second, true));
            }
        }
    }
    for (const int32_t surface : surfaces) Surface_Free(surface, true);
    Draw_SetAlpha(1.0);
    Draw_InitCircleTable();
}

// Outlines with the same bit mask share it in the coverage store (three numbers a layer in place
// of the mask): opaque outlines of one shape at whole pixels refer to the first one's mask; 7000
// half transparent ones, overlapping, in runs broken by other shapes (a half-pixel centre, a
// diamond whose corners two lines colour, so that its layers are shared too, and a large outline
// whose mask is written in full each time) and by the store filling up (shared masks gone with
// the store): the strips' pixels, each layer blended as often as the strip draws the pixel.
TEST_F(Primitives, OutlinesWithOneMaskShareItAndKeepThePixelsOfTheirStrips) {
    const int32_t surface = Surface_Create(256, 256, -1);
    ASSERT_GE(surface, 0);
    Draw_SetColour(0x30A0F0);
    Draw_SetCirclePrecision(24);
    EXPECT_GE(CirclesReferringToEarlierRecords(surface, true), 190);
    int32_t layered = 0;  // diamonds whose two or more layers all referred to earlier masks
    auto run = [&](bool reference) {
        return DrawInto(surface, [&] {
            Draw_SetAlpha(0.25);
            for (int32_t k = 0; k < 7000; ++k) {
                const int32_t kind = k % 11 == 10 ? 1 + k / 11 % 3 : 0;
                const float fraction = kind == 1 ? 0.5f : kind == 2 ? 0.25f : 0.0f;
                const float x = 12 + float(k * 37 % 220) + fraction, y = 12 + float(k * 53 % 220) + fraction;
                const float r = kind == 2 ? 3.5f : kind == 3 ? 20 : 4;
                Draw_SetCirclePrecision(kind == 2 ? 4 : 24);
                const uint64_t generation = VertexBuilder_CoverageGeneration();
                const int32_t room = VertexBuilder_CoverageRoom();
                if (reference) EllipseAsTriangleList(x - r, y - r, x + r, y + r, 0x30A0F0, 0x30A0F0, true);
                else Draw_Circle(x, y, r, true);
                const int32_t used = room - VertexBuilder_CoverageRoom();
                layered += !reference && kind == 2 && VertexBuilder_CoverageGeneration() == generation && used == 6;
            }
        });
    };
    const uint64_t generation = VertexBuilder_CoverageGeneration();
    const auto routine = run(false);
    EXPECT_GT(VertexBuilder_CoverageGeneration() - generation, 2u);  // the store was emptied on the way
    EXPECT_GT(layered, 100);
    EXPECT_EQ(routine, run(true));
    Draw_SetAlpha(1.0);
    Draw_InitCircleTable();
    Surface_Free(surface, true);
}

// Round rectangles, filled and outlined, give the pixels of the fan and line strip they were
// written as (the same vertices through VertexBuilder_Alloc), at every precision, whole and
// fractional corners, radii beyond the sides, corner colours, half transparent.
TEST_F(Primitives, RoundRectanglesGiveThePixelsOfTheirFansAndStrips) {
    Draw_SetAlpha(0.5);
    const float boxes[][6] = {{2, 3, 40, 28, 10, 8}, {40.5f, 28.25f, 3, 2.75f, 30, 4}, {-5, 20, 20, 45, 60, 60},
                              {30, 5, 31, 6, 3, 3}, {10.125f, 10, 36.5f, 24.875f, 7.5f, 11}};
    auto drawn = [&](const float* r, bool outline, bool reference) {
        return DrawInto(surface_, [&] {
            if (!reference) return Draw_RoundRectColour(r[0], r[1], r[2], r[3], r[4], r[5], 0xFF2040u, 0x40FF10u, outline);
            // The vertices the round rectangle is made of.
            const int32_t p = Draw_GetCirclePrecision();
            auto grow = [](float v) { return v == std::floor(v) ? v + 0.01f : v; };
            const float left = std::min(r[0], r[2]) + 1, top = std::min(r[1], r[3]) + 1;
            const float right = grow(std::max(r[0], r[2])) + 1, bottom = grow(std::max(r[1], r[3])) + 1;
            const float w = right - left, h = bottom - top, a = std::min(w, r[4]), b = std::min(h, r[5]);
            const float cx = (left + right) / 2, cy = (top + bottom) / 2, A = h / 2 - b / 2, B = w / 2 - a / 2;
            const float ax[4] = {cx + B, cx - B, cx - B, cx + B}, ay[4] = {cy + A, cy + A, cy - A, cy - A};
            const uint32_t c1 = 0xFF2040u | Draw_GetAlphaByte() << 24, c2 = 0x40FF10u | Draw_GetAlphaByte() << 24;
            auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(outline ? kPrimLineStrip : kPrimTriangleFan,
                                                                 Frame_GetWhiteTexture(), kVertexFormatTextured, p + 6));
            ASSERT_NE(v, nullptr);
            int32_t n = 1;
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t i = k * p / 4; i <= (k + 1) * p / 4; ++i)
                    v[n++] = Vertex24{0, 0, c2, ax[k] + a / 2 * Draw_GetCosTable()[i], ay[k] + b / 2 * Draw_GetSinTable()[i],
                                      Draw_GetDepth()};
            v[n] = v[1];
            v[0] = outline ? v[1] : Vertex24{0, 0, c1, cx, cy, Draw_GetDepth()};
        });
    };
    for (int32_t precision = 4; precision <= 64; precision += 4) {
        Draw_SetCirclePrecision(precision);
        for (const auto& r : boxes)
            for (const bool outline : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "precision " << precision << ", " << r[0] << ", " << r[1]
                                                  << (outline ? ", outline" : ""));
                const auto shapes = drawn(r, outline, false);
                ASSERT_EQ(shapes, drawn(r, outline, true));
                EXPECT_NE(CountCovered(shapes), 0u);
            }
    }
    Draw_InitCircleTable();
    Draw_SetAlpha(1.0);
}

// Format 24 drawn with the white texture goes through the colour pipeline's plain shaders; the
// pixels are those of the textured shaders (here with another all-white texture): triangles,
// lines and points with a colour at each corner, indexed quads with texture coordinates past the
// texture's edges, a fan and the outline's line strip, half transparent, with the texture
// repeating and clamped, and with the alpha test on (the full shaders, both textures).
TEST_F(Primitives, WhiteTextureBatchesGiveThePixelsOfTheTexturedShaders) {
    EXPECT_NE(render::choose_builtin_pipeline(kVertexFormatTextured, true).ps,
              render::choose_builtin_pipeline(kVertexFormatTextured, false).ps);
    const int32_t white = SolidTexture(4, 4, 0xFFFFFFFFu);
    GPUTexture* other = Texture_GetGPUTexture(white);
    ASSERT_NE(other, nullptr);
    auto draw = [](GPUTexture* texture) {
        auto alloc = [&](int32_t primitive, int32_t n) {
            return static_cast<Vertex24*>(VertexBuilder_Alloc(primitive, texture, kVertexFormatTextured, n));
        };
        const uint32_t c[4] = {0x80FF2010u, 0xC010FF80u, 0x604080FFu, 0xF0FFFFFFu};
        Vertex24* t = alloc(kPrimTriangleList, 6);
        t[0] = {0, 0, c[0], 1.5f, 2.25f, 0}, t[1] = {1, 0, c[1], 30.75f, 4, 0}, t[2] = {1, 1, c[2], 20, 29.5f, 0};
        t[3] = {0, 0, c[3], 26, 1, 0}, t[4] = {0, 0, c[0], 47.5f, 12, 0}, t[5] = {0, 0, c[2], 33, 31, 0};
        Vertex24* l = alloc(kPrimLineList, 4);
        l[0] = {0, 0, c[1], 2, 30, 0}, l[1] = {0, 0, c[2], 45, 3.5f, 0};
        l[2] = {0, 0, c[3], 5, 5, 0}, l[3] = {0, 0, c[0], 40.5f, 26, 0};
        Vertex24* p = alloc(kPrimPointList, 3);
        p[0] = {0, 0, c[0], 3.5f, 27.5f, 0}, p[1] = {0, 0, c[1], 44, 2, 0}, p[2] = {0, 0, c[2], 24.5f, 16.5f, 0};
        auto* q = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, kVertexFormatTextured, 2));
        q[0] = {-1.5f, -2, c[0], 10, 10, 0}, q[1] = {3.25f, -2, c[1], 22, 10, 0};
        q[2] = {3.25f, 2.5f, c[2], 22, 19, 0}, q[3] = {-1.5f, 2.5f, c[3], 10, 19, 0};
        q[4] = {0.1f, 0.9f, c[3], 30, 18, 0}, q[5] = {7, 0.9f, c[2], 46, 20, 0};
        q[6] = {7, 5, c[1], 44, 31, 0}, q[7] = {0.1f, 5, c[0], 28, 30, 0};
        auto* f = static_cast<Vertex24*>(
            VertexBuilder_AllocShapes(kPrimTriangleFan, texture, kVertexFormatTextured, 5, 2));
        for (int32_t k = 0; k < 2; ++k) {
            const float x = 8.0f + 20 * k;
            f[5 * k] = {0, 0, c[k], x, 8, 0}, f[5 * k + 1] = {0, 0, c[2], x - 6, 2.5f, 0};
            f[5 * k + 2] = {0, 0, c[3], x + 7, 3, 0}, f[5 * k + 3] = {0, 0, c[1], x + 6.5f, 14, 0};
            f[5 * k + 4] = {0, 0, c[2], x - 5, 15, 0};
        }
        Vertex24* strip = alloc(kPrimLineStrip, 5);
        strip[0] = {0, 0, c[0], 6, 6, 0}, strip[1] = {0, 0, c[1], 40, 6, 0}, strip[2] = {0, 0, c[2], 40.01f, 24.01f, 0};
        strip[3] = {0, 0, c[3], 6, 24.01f, 0}, strip[4] = strip[0];
    };
    for (const int32_t repeat : {1, 0}) {
        for (const int32_t alphaTest : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "repeat " << repeat << ", alpha test " << alphaTest);
            GPUState_SetSamplerState(0, SS_ADDRESSU, repeat ? 0 : 1);
            GPUState_SetSamplerState(0, SS_ADDRESSV, repeat ? 0 : 1);
            GPUState_SetRenderState(RS_ALPHATESTENABLE, alphaTest);
            GPUState_SetRenderState(RS_ALPHAREF, 100);
            const auto plain = DrawInto(surface_, [&] { draw(Frame_GetWhiteTexture()); });
            const auto textured = DrawInto(surface_, [&] { draw(other); });
            EXPECT_EQ(plain, textured);
            EXPECT_GT(CountCovered(plain), 400u);
        }
    }
    GPUState_SetRenderState(RS_ALPHATESTENABLE, 0);
    GPUState_SetSamplerState(0, SS_ADDRESSU, 0);
    GPUState_SetSamplerState(0, SS_ADDRESSV, 0);
    Texture_Free(white);
}

}  // namespace
