// The device and display on a headless device: the device fallback, presenting the screen
// target into the back buffer, rebuilding after a lost device, display changes, anti-aliasing,
// the device-call check and frame pacing.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "render/display_pacing.h"

namespace {

using render_test::DisplayTest;
using render_test::MessageBoxes;
namespace gpu = platform::gpu;

class DisplayDeviceTest : public DisplayTest {
protected:
    static uint32_t BackBufferTexel(int x, int y) {
        uint32_t v = 0;
        EXPECT_EQ(GR_D3D_Context->read_pixels(g_SwapChain->buffer(), x, y, 1, 1, &v), gpu::kOk);
        return v;
    }
};

TEST(DisplayStartTest, SoftwareDriverIsTheFallbackAndSaysSo) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Display_Init(nullptr, 16, 16, kDisplayFlagVSync | kDisplayFlagInterpolate));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(GR_D3D_Device, nullptr);
    // llvmpipe is a software rasteriser: the hardware attempt is refused, the software one wins.
    EXPECT_NE(out.find("DirectX11: Using warp device\n"), std::string::npos) << out;
    EXPECT_TRUE(Display_GetVSync());
    EXPECT_TRUE(Display_GetTextureInterpolation());
    EXPECT_FALSE(Display_GetRoomOption());
    EXPECT_EQ(Display_GetWidth(), 16);
    EXPECT_EQ(Display_GetDesktopWidth(), 1920);
    EXPECT_EQ(Display_GetDesktopHeight(), 1080);
    EXPECT_NE(std::string(Display_GetAdapterDescription()).find("llvmpipe"), std::string::npos);
    ASSERT_NE(GPUTexture_GetWhite(), nullptr);
    ASSERT_NE(GPUTexture_GetScreenTarget(), nullptr);
    EXPECT_EQ(GPUTexture_GetScreenTarget()->width, 16);
    Display_Release();
    EXPECT_EQ(GR_D3D_Device, nullptr);
    EXPECT_EQ(GPUTexture_GetWhite(), nullptr);
}

TEST_F(DisplayDeviceTest, PresentCopiesTheScreenTargetUprightIntoTheBackBuffer) {
    Display_StartFrame();
    EXPECT_EQ(GPUTarget_GetCurrent().colour[0], GPUTexture_GetScreenTarget());
    D3DState_SetRenderState(12, 0);
    set_viewport(kWidth, kHeight);
    draw_quad(-1, -1, 1, 1, 0xFF000000);
    draw_quad(-1, 0, 0, 1, 0xFF0000FF);  // upper-left quarter red
    Display_EndFrame();
    Display_Present();
    EXPECT_EQ(g_SwapChain->present_count(), 1u);
    EXPECT_EQ(BackBufferTexel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(BackBufferTexel(kWidth / 2 - 1, kHeight / 2 - 1), 0xFF0000FFu);
    EXPECT_EQ(BackBufferTexel(kWidth / 2, 0), 0xFF000000u);
    EXPECT_EQ(BackBufferTexel(0, kHeight - 1), 0xFF000000u);
    EXPECT_EQ(D3DState_Get().blend_enable, 1);  // the copy turns blending back on
    EXPECT_EQ(GPUTarget_GetLevel(), 0);
}

TEST_F(DisplayDeviceTest, LostDeviceIsRebuiltAndTheNextFrameDraws) {
    GPUTexture* t = GPUTexture_Create(4, 4, 0, 0, 6);
    Texture_BindToStage(0, t);
    int32_t generation = Display_GetDeviceGeneration();
    GR_D3D_Device->simulate_device_removed();
    Display_Present();
    EXPECT_GT(Display_GetDeviceGeneration(), generation);
    EXPECT_FALSE(Display_IsDeviceLost());
    EXPECT_TRUE(Display_IsDeviceReady());
    EXPECT_EQ(Texture_GetStageTexture(0), nullptr);
    EXPECT_EQ(t->resources, nullptr);

    Display_StartFrame();
    D3DState_SetRenderState(12, 0);
    set_viewport(kWidth, kHeight);
    draw_quad(-1, -1, 1, 1, 0xFF00FF00);
    Display_EndFrame();
    Display_Present();
    EXPECT_EQ(BackBufferTexel(5, 5), 0xFF00FF00u);
    GPUTexture_Free(t);
}

TEST_F(DisplayDeviceTest, WindowChangeResizesTheBackBufferAndTheScreenTarget) {
    ::testing::internal::CaptureStdout();
    Display_SetPendingSize(40, 24);
    EXPECT_TRUE(Display_ApplyChange());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Resizing swap chain...\n"), std::string::npos);
    EXPECT_NE(out.find("Resizing window..."), std::string::npos);
    EXPECT_EQ(Display_GetWidth(), 40);
    EXPECT_EQ(Display_GetMaxHeight(), 24);
    EXPECT_EQ(g_SwapChain->width(), 40u);
    EXPECT_EQ(GPUTexture_GetScreenTarget()->width, 40);
    // Fullscreen headless takes the desktop size; leaving it returns to the windowed size.
    Display_SetFullscreenWanted(true);
    Display_ApplyChange();
    EXPECT_TRUE(Display_IsFullscreen());
    EXPECT_EQ(Display_GetWidth(), 1920);
    Display_SetFullscreenWanted(false);
    Display_ApplyChange();
    EXPECT_FALSE(Display_IsFullscreen());
    EXPECT_EQ(Display_GetWidth(), 40);
    EXPECT_EQ(Display_GetHeight(), 24);
}

TEST_F(DisplayDeviceTest, AntiAliasingLevelsFollowTheSupportedMask) {
    int32_t mask = Display_GetAntiAliasingMask();
    for (int32_t level : {2, 4, 8, 16}) {
        Display_SetAntiAliasing(level);
        EXPECT_EQ(Display_GetAntiAliasing(), (mask & level) ? level : 0) << level;
    }
    EXPECT_EQ(mask & 16, 0);  // llvmpipe stops at 4 samples
}

TEST_F(DisplayDeviceTest, FailedCallsAreReportedOnceTheWayTheirResultSays) {
    Display_CheckHResult(gpu::kOk, "Nothing", "a/b.cpp", 1);
    EXPECT_TRUE(MessageBoxes().empty());
    Display_CheckHResult(gpu::kInvalidArg, "GR_D3D_Device->CreateTexture2D", "/src/render\\texture_setup.cpp", 42);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0],
              "Win32 function failed: HRESULT: 0x80070057\n\nCall: GR_D3D_Device->CreateTexture2D at line 42 in file "
              "texture_setup.cpp");
    // A removal whose reason is the removal itself only reaches the console, then nothing more.
    GR_D3D_Device->simulate_device_removed();
    ::testing::internal::CaptureStdout();
    Display_CheckHResult(gpu::kDeviceRemoved, "g_SwapChain->Present", "x.cpp", 7);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nDevice lost - reason: 0x887a0005\n"), std::string::npos);
    EXPECT_TRUE(Display_IsDeviceLost());
    Display_CheckHResult(gpu::kFail, "Later", "x.cpp", 8);
    EXPECT_EQ(MessageBoxes().size(), 1u);
}

// The headless device's present returns at once: with a swap interval it does not wait for any
// blank, and after a few presents the display falls back to sleep timing, so that the frame
// loop sleeps out each frame instead.
TEST_F(DisplayDeviceTest, PresentsThatDoNotWaitForTheBlankFallBackToSleepTiming) {
    Display_SetSyncInterval(0);
    EXPECT_TRUE(Display_WaitForFrame());  // no sync interval: present waits itself
    Display_SetSyncInterval(2);
    EXPECT_FALSE(Display_WaitForFrame());  // the present's swap waits
    ::testing::internal::CaptureStdout();
    int presents = 0;
    while (!Display_IsSleepTimingFallback() && presents < 20) {
        Display_Present();
        ++presents;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Display_IsSleepTimingFallback());
    // The first present has no period before it, and the first ones may be slow (the copy's
    // shaders are made then); within a ring of periods the check decides.
    EXPECT_LE(presents, PresentPeriodCheck::kCapacity + 1);
    EXPECT_NE(out.find("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n"),
              std::string::npos);
    Display_SetSyncInterval(0);
}

TEST(PresentPeriodCheckTest, MostOfTheLastEightPresentsComingEarlyMeanThePresentDoesNotWait) {
    const double expected = 33333.0;  // interval 2 at 60 Hz
    PresentPeriodCheck check;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(check.record(33000, expected)) << "a blocking present";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(check.record(1000, expected));
    EXPECT_TRUE(check.record(26000, expected)) << "the sixth short period of the last eight (26 ms < 0.8 x 33.3)";
    check.clear();
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(check.record(i % 2 ? 1000 : 60000, expected)) << "half early: queued frames";
}

TEST(VBlankWaitHistoryTest, MoreThanNineLongWaitsOfTheLastSixtyMeanSleepTiming) {
    const double period = 16667.0;
    VBlankWaitHistory history;
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(history.record(16000, period));
    EXPECT_EQ(history.count(), 60);
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(history.record(20000, period));
    EXPECT_EQ(history.long_waits(), 9);
    EXPECT_TRUE(history.record(20000, period));  // the tenth long wait of the last sixty
    // Fifty short waits later the first long one leaves the ring.
    for (int i = 0; i < 50; ++i) history.record(16000, period);
    EXPECT_EQ(history.long_waits(), 10);
    EXPECT_FALSE(history.record(16000, period));
    EXPECT_EQ(history.long_waits(), 9);
    history.clear();
    EXPECT_EQ(history.count(), 0);
}

}  // namespace
