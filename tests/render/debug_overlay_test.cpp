// The debug overlay's text layout and its timing markers.
#include "render/debug_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/builtin_images.h"

namespace {

using namespace render;

TEST(DebugOverlay, TabsMoveThePenToTheNextMultipleOf64)
{
    std::vector<OverlayQuad> quads;
    const int32_t advance = DebugOverlay_Layout(0, 0, 1, 1, "a\tb", 3, &quads);
    // The tab itself gives no quad, so only the two letters are counted.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].x0, 64);
    EXPECT_EQ(advance, 64 + builtin_font_glyph('b').width);
    EXPECT_EQ(quads[0].x1 - quads[0].x0, builtin_font_glyph('a').width);

    // Spaces move the pen without a quad; a scale widens; the count cuts; the start is truncated.
    quads.clear();
    // The count of 2 leaves out "b", so the advance is the letter plus the space, each doubled by
    // the horizontal scale.
    EXPECT_EQ(DebugOverlay_Layout(10.7f, 5.9f, 2, 1, "a b", 2, &quads), 2 * (builtin_font_glyph('a').width +
                                                                          builtin_font_glyph(' ').width));
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].x0, 10);
    EXPECT_EQ(quads[0].y0, 5);
    // From 70 the next multiple of 64 is 128, so the advance is 128 - 70 = 58; a null list asks
    // for the advance alone.
    EXPECT_EQ(DebugOverlay_Layout(70, 0, 1, 1, "\t", 1, nullptr), 58);
    EXPECT_EQ(DebugOverlay_TextWidth("ab", 1), builtin_font_glyph('a').width);
}

TEST(DebugOverlay, MarkersNestAndStopAt1024)
{
    DebugOverlay_Reset();
    DebugOverlay_BeginFrame();
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    DebugOverlay_BeginTiming(0xFF00FFFFu, "Draw");
    DebugOverlay_EndTiming();
    DebugOverlay_EndTiming();
    // Three markers exist by now, so the limit is reached after 1021 of these and the rest add
    // none.
    for (int i = 0; i < 2000; ++i) DebugOverlay_BeginTiming(0, "x");
    EXPECT_EQ(DebugOverlay_MarkerCount(), kOverlayMaxMarkers);
    EXPECT_STREQ(DebugOverlay_Marker(0).label, "Total");
    EXPECT_STREQ(DebugOverlay_Marker(2).label, "Draw");
    // Markers keep the order they began in, so 1 is "Update", which encloses "Draw"; equal clock
    // readings are allowed.
    EXPECT_GE(DebugOverlay_Marker(1).end, DebugOverlay_Marker(2).end);
    // The frame still counts once although the "x" markers were left open.
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_FrameCounter(), 1);
    DebugOverlay_EndTiming();  // nothing open: nothing happens
    DebugOverlay_Reset();
}

}  // namespace
