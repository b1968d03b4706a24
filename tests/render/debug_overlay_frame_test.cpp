// The debug overlay drawn at the frame end on a headless device: nothing without switches (the
// frame rate still measured), the band, the timing bars with their quarter lines, the matrices
// given back, and the taps on CLOSE, the menu and the tap sequences.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "frame_fixture.h"
#include "render/debug_overlay.h"
#include "render/matrix_store.h"
#include "render/render_hooks.h"
#include "render/texture_stages.h"

namespace {

using namespace render;

int32_t g_flags = 0;
int32_t g_x = 0, g_y = 0;
bool g_tap = false;

class OverlayFrame : public render_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        DebugOverlay_Reset();
        g_flags = 0;
        g_tap = false;
        DebugOverlayServices s;
        s.flags = &g_flags;
        s.pointer = [](int32_t* x, int32_t* y) { *x = g_x, *y = g_y; };
        s.tapped = [] { return g_tap; };
        DebugOverlay_SetServices(s);
    }
    void TearDown() override {
        DebugOverlay_Reset();
        FrameTest::TearDown();
    }

    // One overlay frame over a white screen; `during` runs inside it.
    template <typename F>
    static void Frame(F during) {
        Graphics_Clear(0xFFFFFFFFu, 1.0f, 0, kClearColour | kClearDepthStencil);
        DebugOverlay_BeginFrame();
        during();
        DebugOverlay_DrawFrame();
        VertexBuilder_Flush();
    }
    static void Frame() { Frame([] {}); }

    // Taps at the base-size point (x, y), one frame each.
    static void Tap(int32_t x, int32_t y) {
        g_x = x, g_y = y, g_tap = true;
        Frame();
        g_tap = false;
    }
};

uint32_t red(uint32_t p) { return p & 0xFF; }
uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t blue(uint32_t p) { return (p >> 16) & 0xFF; }

TEST_F(OverlayFrame, WithNoSwitchNothingIsDrawnButTheFrameRateIsMeasured) {
    const uint64_t draws = Draws();
    Frame([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    EXPECT_EQ(Draws(), draws);
    EXPECT_EQ(Graphics_ReadScreenPixel(32, 15), 0xFFFFFFFFu);
    EXPECT_GT(DebugOverlay_FpsReal(), 0.0f);
    EXPECT_LT(DebugOverlay_FpsReal(), 201.0f);
    EXPECT_EQ(DebugOverlay_FrameCounter(), 1);
}

TEST_F(OverlayFrame, TheFrameRateLineDrawsTheBarsAndQuarterLinesAndGivesTheMatricesBack) {
    float view[16], projection[16];
    Matrix_Get(MATRIX_VIEW, view);
    Matrix_Get(MATRIX_PROJECTION, projection);
    g_flags = kOverlayFps;
    // "Total" spans about 40 ms: 40000 / 66666 of the 64-pixel base width, about 38 pixels.
    Frame([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    const uint32_t bar = Graphics_ReadScreenPixel(24, 18);  // below the text, between the lines
    EXPECT_EQ(red(bar), 0x80u);
    EXPECT_EQ(green(bar), 0u);
    EXPECT_EQ(blue(bar), 0u);
    // The white line at a quarter of the width crosses the bar (a line at x 16 lights the column
    // to its left or right of the boundary).
    EXPECT_TRUE(Graphics_ReadScreenPixel(15, 18) == 0xFFFFFFFFu || Graphics_ReadScreenPixel(16, 18) == 0xFFFFFFFFu);
    EXPECT_EQ(Graphics_ReadScreenPixel(24, 30), 0xFFFFFFFFu);  // below the chart
    // The text's black outline lies somewhere in the first rows.
    bool outline = false;
    for (int y = 0; y < 14 && !outline; ++y)
        for (int x = 0; x < 30 && !outline; ++x) outline = Graphics_ReadScreenPixel(x, y) == 0xFF000000u;
    EXPECT_TRUE(outline);
    float after[16];
    Matrix_Get(MATRIX_VIEW, after);
    EXPECT_EQ(0, std::memcmp(after, view, sizeof view));
    Matrix_Get(MATRIX_PROJECTION, after);
    EXPECT_EQ(0, std::memcmp(after, projection, sizeof projection));
}

// The renderer's bind counter feeds the frame-rate line: the binds of the frame that ended, counted
// again from 0 in each frame.
TEST_F(OverlayFrame, TheFrameRateLineShowsTheFramesTextureBinds) {
    const RenderHooks saved = g_RenderHooks;
    g_RenderHooks.count_texture_bind = DebugOverlay_CountTextureBind;
    Frame([] { Texture_UnbindAllStages(); });  // one bind per stage
    EXPECT_EQ(DebugOverlay_TextureBinds(), kTextureStages);
    char line[64];
    DebugOverlay_FormatFrameRateLine(line, sizeof line);
    const std::string text = line;
    EXPECT_NE(text.find("fps\t\t(8)("), std::string::npos) << text;
    Frame();
    EXPECT_EQ(DebugOverlay_TextureBinds(), 0);
    g_RenderHooks = saved;
}

TEST_F(OverlayFrame, TheBandDarkensTheTopAtThreeQuartersOpacity) {
    g_flags = kOverlayBand;
    Frame();
    const uint32_t p = Graphics_ReadScreenPixel(2, 2);
    EXPECT_NEAR(int(red(p)), 64, 2);
    EXPECT_NEAR(int(green(p)), 64, 2);
    EXPECT_NEAR(int(blue(p)), 64, 2);
}

TEST_F(OverlayFrame, TapsOnCloseTheMenuAndTheSequences) {
    // Band shown, menu open: CLOSE (base width 64: 64 - 80 < x < 64 - 16, 81 <= y <= 95) hides
    // both in the same step.
    g_flags = kOverlayBand | kOverlayMenu;
    Tap(20, 90);
    EXPECT_EQ(g_flags, 0);

    // Menu open: the FPS switch, then the AUDIO switch; each toggles.
    g_flags = kOverlayBand | kOverlayMenu;
    Tap(20, 15);
    EXPECT_EQ(g_flags, kOverlayBand | kOverlayMenu | kOverlayFps);
    Tap(20, 40);
    EXPECT_EQ(g_flags, kOverlayBand | kOverlayMenu | kOverlayFps | kOverlayAudio);
    Tap(20, 15);
    EXPECT_EQ(g_flags, kOverlayBand | kOverlayMenu | kOverlayAudio);

    // Nothing shown: the opening sequence shows the band; a wrong tap starts it again.
    g_flags = 0;
    const OverlayTap* open = DebugOverlay_OpeningSequence();
    auto at = [](const OverlayTap& t) { Tap(int32_t(t.cell_x) * 64 / 10 + 2, int32_t(t.cell_y) * 64 / 10 + 2); };
    at(open[0]);
    at(open[1]);
    EXPECT_EQ(DebugOverlay_TapProgress(), 2);
    Tap(32, 32);
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);
    Tap(-1, 5);  // outside the grid: ignored
    for (int i = 0; i < kOverlayOpeningTaps; ++i) at(open[i]);
    EXPECT_EQ(g_flags, kOverlayBand);
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);

    // Band shown: the menu sequence opens the menu.
    const OverlayTap* menu = DebugOverlay_MenuSequence();
    for (int i = 0; i < kOverlayMenuTaps; ++i) at(menu[i]);
    EXPECT_EQ(g_flags, kOverlayBand | kOverlayMenu);
}

}  // namespace
