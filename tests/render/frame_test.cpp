// The frame and the render-state cache on a headless device: clears of the whole target and of a
// part of it, the dirty bits and the summary word, the state stack with its two messages, the
// blend-mode and filtering helpers, the state dump and the display reset.
#include <gtest/gtest.h>

#include <cstring>

#include "data/buffer.h"
#include "frame_fixture.h"
#include "render/matrix_store.h"

namespace {

using render_test::FrameTest;

TEST_F(FrameTest, ClearFillsTheTargetWithTheColourAndRemembersIt) {
    Graphics_Clear(0xFF0000FF, 1.0f, 0, kClearColour);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(kSize - 1, kSize - 1), 0xff0000ffu);
    EXPECT_EQ(Frame_GetLastClearColour(), 0xFF0000FFu);
    int64_t clears = Frame_GetClearCount();
    // Without flags the call must leave the remembered colour's pixels alone and also skip the
    // counter, which is read just before.
    Graphics_Clear(0xFF00FF00, 1.0f, 0, 0);  // no flags: nothing, not counted
    EXPECT_EQ(Graphics_ReadScreenPixel(3, 3), 0xff0000ffu);
    EXPECT_EQ(Frame_GetClearCount(), clears);
}

TEST_F(FrameTest, ClearWithAPartialViewportFillsOnlyTheViewport) {
    Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
    // The arguments are position and size, so the viewport covers pixels 10 to 29 in both
    // directions. The reads below take the first and last pixel inside and the first one outside,
    // at 30.
    Graphics_SetViewport(10, 10, 20, 20);
    Graphics_Clear(0xFF0000FF, 1.0f, 0, kClearColour);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(15, 15), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(10, 10), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(29, 29), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(30, 30), 0xff000000u);
    // The drawn clear gives the state manager its states back.
    EXPECT_EQ(D3DState_Get().blend_enable, 1);
    EXPECT_EQ(D3DState_Get().colour_write_mask, 15);
}

TEST_F(FrameTest, PartialClearWritesTheGivenDepth) {
    // Depth 0.25 in the viewport, then a quad at z 0.5 with the depth test on is hidden there.
    Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour | kClearDepthStencil);
    // Only the left half, x 0 to 31, gets the nearer depth; the right half keeps 1.0 from the full
    // clear.
    Graphics_SetViewport(0, 0, 32, kSize);
    Graphics_Clear(0xFF000000, 0.25f, 0, kClearDepthStencil);
    EXPECT_EQ(Graphics_ReadScreenPixel(5, 5), 0xff000000u);  // colour writes were off
    Graphics_SetViewport(0, 0, kSize, kSize);
    GPUState_SetRenderState(RS_ZTESTENABLE, 1);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With identity matrices the vertex positions are used as they are, so corners at -1 and 1
    // cover the whole viewport and the room's projection plays no part.
    Matrix_SetAll(identity, identity, identity);
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    ASSERT_NE(v, nullptr);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], 0.5f, 0xFFFFFFFF};
    // The vertices are only queued until this flush, which also sends the depth-test state set
    // above.
    VertexBuilder_Flush();
    // At x = 5 the quad's 0.5 lies behind the stored 0.25 and is rejected; at x = 50 it is in
    // front of 1.0 and is drawn white.
    EXPECT_EQ(Graphics_ReadScreenPixel(5, 5), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(50, 5), 0xffffffffu);
}

TEST_F(FrameTest, AChangeUndoneBeforeTheNextDrawLeavesTheCacheClean) {
    // The mask comparisons below hold only if start-up left nothing pending.
    ASSERT_EQ(GPUState_GetSummaryDirty(), 0u);
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    // The mask has one bit per state, at the position of the state's number.
    EXPECT_EQ(GPUState_GetRenderDirtyMask(), uint64_t{1} << RS_BLENDENABLE);
    GPUState_SetRenderState(RS_BLENDENABLE, 1);
    // Dirty means different from the value last applied, not touched since. Setting the old value
    // again takes the bit away, so no state has to be sent.
    EXPECT_EQ(GPUState_GetSummaryDirty(), 0u);
    // A sampler change shows as bit 0 of the summary; flushing sends it and clears everything.
    GPUState_SetSamplerState(3, SS_ADDRESSU, 0);
    EXPECT_EQ(GPUState_GetSummaryDirty(), 1u);
    // The requested and the applied value are kept apart: the applied one stays at 1 until the
    // flush.
    EXPECT_EQ(GPUState_GetAppliedSamplerState(3, SS_ADDRESSU), 1);
    // No vertices were queued in this test, yet the flush still sends the pending states.
    VertexBuilder_Flush();
    EXPECT_EQ(GPUState_GetSummaryDirty(), 0u);
    EXPECT_EQ(GPUState_GetAppliedSamplerState(3, SS_ADDRESSU), 0);
    EXPECT_EQ(D3DState_Get().address_u[3], 0);
}

TEST_F(FrameTest, GettersAnswerZeroOutsideTheTables) {
    // Render states run from 0 to 35, sampler stages from 0 to 7 and sampler states from 0 to 9,
    // so these calls use the first index past each table or a negative one.
    EXPECT_EQ(GPUState_GetRenderState(36), 0);
    EXPECT_EQ(GPUState_GetRenderState(-1), 0);
    EXPECT_EQ(GPUState_GetSamplerState(8, 0), 0);
    EXPECT_EQ(GPUState_GetSamplerState(0, 10), 0);
    EXPECT_EQ(GPUState_GetAppliedSamplerState(0, -1), 0);
    GPUState_SetSamplerState(8, 0, 5);  // ignored
    GPUState_SetRenderState(36, 5);     // ignored rather than written past the table
    GPUState_SetRenderState(-1, 5);
    EXPECT_EQ(GPUState_GetSummaryDirty(), 0u);
    // The defaults as loaded by start-up: fog end 1.0f, highest mip 16.0f, stencil masks -1.
    EXPECT_EQ(GPUState_GetRenderState(RS_FOGEND), 0x3F800000);
    EXPECT_EQ(GPUState_GetSamplerState(7, SS_MAXMIP), 0x41800000);
    EXPECT_EQ(GPUState_GetRenderState(31), -1);
    EXPECT_EQ(GPUState_GetSamplerState(0, SS_MIPENABLE), 2);
}

TEST_F(FrameTest, ThirtyTwoPushesOverflowOnceAndThePopReturnsToLevelThirty) {
    std::string out = Printed([] {
        // Pass i stores alpha reference i at level i and moves to level i + 1. Pass 31 starts at
        // level 31, the top, so the 32nd push cannot go deeper and prints the message.
        for (int i = 0; i < 32; ++i) {
            GPUState_SetRenderState(RS_ALPHAREF, i);
            GPUState_Push();
        }
    });
    EXPECT_EQ(Count(out, "GPU state stack has run out of space\n"), 1u) << out;
    EXPECT_EQ(GPUState_GetStackDepth(), 31);
    GPUState_SetRenderState(RS_ALPHAREF, 99);
    out = Printed([] { GPUState_Pop(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(GPUState_GetStackDepth(), 30);
    // The pop goes from 31 to 30 and brings back what pass 30 stored there; the 99 set at the top
    // is lost.
    EXPECT_EQ(GPUState_GetRenderState(RS_ALPHAREF), 30);
}

TEST_F(FrameTest, APopAtTheBottomSaysSoAndReappliesLevelZero) {
    GPUState_SetSamplerState(2, SS_MIPBIAS, 7);
    // The push stores the bias of 7 at level 0, and the matching pop leaves that copy in place for
    // the extra pop below.
    GPUState_Push();
    GPUState_Pop();
    GPUState_SetSamplerState(2, SS_MIPBIAS, 9);
    std::string out = Printed([] { GPUState_Pop(); });
    EXPECT_EQ(out, "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(GPUState_GetStackDepth(), 0);
    // The extra pop cannot go lower, but it still loads level 0 again, so the 9 set in between is
    // replaced by 7.
    EXPECT_EQ(GPUState_GetSamplerState(2, SS_MIPBIAS), 7);
}

TEST_F(FrameTest, BlendModesFilteringAndLightingSetTheirStates) {
    struct Case {
        int32_t mode, src, dest;
    };
    // Mode 77 is unknown and ends up with the same factors as mode 0, 5 and 6. Each mode sets the
    // alpha factors equal to the colour factors, hence the four checks.
    for (Case c : {Case{1, 5, 2}, Case{2, 5, 4}, Case{3, 1, 4}, Case{0, 5, 6}, Case{77, 5, 6}}) {
        GPUState_SetBlendModeType(c.mode);
        EXPECT_EQ(GPUState_GetRenderState(RS_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(RS_SRCBLENDALPHA), c.src) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(RS_DESTBLEND), c.dest) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(RS_DESTBLENDALPHA), c.dest) << c.mode;
    }
    GPUState_SetTextureInterpolation(false);
    EXPECT_FALSE(GPUState_IsTextureInterpolationOn());
    // The switch reaches every stage up to the last one; stage 7 stands for them here.
    EXPECT_EQ(GPUState_GetSamplerState(7, SS_MINFILTER), 0);
    GPUState_SetTextureInterpolation(true);
    EXPECT_TRUE(GPUState_IsTextureInterpolationOn());
    GPUState_SetLighting(0x101);
    // The value given was 0x101, but the state holds plain 1.
    EXPECT_EQ(GPUState_GetRenderState(RS_LIGHTING), 1);
}

TEST_F(FrameTest, TheStateDumpWritesStatesOneToThirtyFive) {
    GPUState_SetRenderState(1, 0x11223344);
    GPUState_SetRenderState(35, 7);
    // 35 states of 4 bytes fill the fixed buffer exactly: 35 x 4 = 140. State 0 is not part of the
    // dump, so state s starts at byte (s - 1) x 4.
    Buffer_Standard buffer(140, buffer_fixed, 1);
    EXPECT_EQ(GPUState_WriteRenderStates(&buffer), 35);
    ASSERT_EQ(buffer.used_size, 140);
    const uint8_t* bytes = buffer.data;
    // Each state is written low byte first, so 0x11223344 starts with 0x44 and ends with 0x11.
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    uint32_t last;
    std::memcpy(&last, bytes + 34 * 4, 4);
    EXPECT_EQ(last, 7u);
}

TEST_F(FrameTest, DisplayResetKeepsStatesOfNewGamesAndRestoresDefaultsOfOldOnes) {
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    GPUState_SetBlendModeType(1);
    // The flush brings the changed states down to the device state before the reset, so the checks
    // show what the reset does to values that were really in use.
    VertexBuilder_Flush();
    ASSERT_TRUE(Display_Reset());
    EXPECT_EQ(D3DState_Get().blend_enable, 0);
    EXPECT_EQ(D3DState_Get().dest_blend, 2);

    g_RenderHooks.legacy_game_data = true;
    GPUState_Reset();
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    VertexBuilder_Flush();
    ASSERT_TRUE(Display_Reset());
    // With the legacy flag set, the blending switched off just before comes back on, with the
    // default factors 5 and 6.
    EXPECT_EQ(D3DState_Get().blend_enable, 1);
    EXPECT_EQ(D3DState_Get().src_blend, 5);
    EXPECT_EQ(D3DState_Get().dest_blend, 6);
}

TEST_F(FrameTest, EndFramePresentsTheScreenTargetAndAdvancesTheBatchFrame) {
    Graphics_Clear(0xFF00FF00, 1.0f, 0, kClearColour);
    // Read before the frame ends, because the test is about the step of exactly one.
    uint64_t frame = VertexBuilder_GetFrameCounter();
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(VertexBuilder_GetFrameCounter(), frame + 1);
    EXPECT_GE(Frame_GetLastPresentTime(), 0);
    uint32_t back = 0;
    // Reads the swap chain's buffer, not the screen target that was cleared, so green here proves
    // that the copy took place.
    ASSERT_EQ(GR_D3D_Context->read_pixels(g_SwapChain->buffer(), 5, 5, 1, 1, &back), platform::gpu::kOk);
    EXPECT_EQ(back, 0xff00ff00u);
    // Without an open frame the end only presents; the frame counter stays.
    ASSERT_TRUE(End_Frame(false));
    EXPECT_EQ(VertexBuilder_GetFrameCounter(), frame + 1);
    EXPECT_EQ(Frame_GetLastPresentTime(), 0);
    // Opens a frame again, so that the fixture is torn down in the state its set-up created.
    ASSERT_TRUE(Start_Frame());
}

TEST(FrameNoDeviceTest, FrameCallsFailWithoutADevice) {
    // This test has no fixture and depends on earlier tests having released their device; with one
    // still present the checks below would mean nothing, so it stops here.
    ASSERT_EQ(GR_D3D_Device, nullptr);
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    Graphics_Clear(0xFFFFFFFF, 1.0f, 0, kClearColour);  // nothing, and no crash
}

}  // namespace
