// The render-target stack and the texture stages on a headless device: push and pop limits,
// drawing into surfaces (with and without depth) and back into the back buffer, and the refusal
// to sample a texture that is being drawn into.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace {

using render_test::DisplayTest;

class RenderTargetTest : public DisplayTest {};

TEST_F(RenderTargetTest, StackTakesEightPushesAndRefusesTheNinth) {
    GPUTexture* surface = GPUTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    GPUTarget_SetSlot(2, surface);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(GPUTarget_Push()) << "push " << i;
        EXPECT_EQ(GPUTarget_GetLevel(), i);
        EXPECT_EQ(GPUTarget_GetCurrent().colour[2], surface);  // a copy of the level below
    }
    EXPECT_FALSE(GPUTarget_Push());
    EXPECT_EQ(GPUTarget_GetLevel(), 8);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(GPUTarget_Pop());
    EXPECT_EQ(GPUTarget_GetLevel(), 0);  // a pop at level 0 stays there
    EXPECT_FALSE(GPUTarget_SetSlot(4, surface));
    EXPECT_FALSE(GPUTarget_SetSlot(-1, surface));
    GPUTarget_SetSlot(2, nullptr);
    GPUTexture_Free(surface);
}

TEST_F(RenderTargetTest, DrawingGoesIntoTheSurfaceAndBackToTheBackBuffer) {
    D3DState_SetRenderState(12, 0);
    GPUTexture* surface = GPUTexture_Create(32, 16, 0, kCreateRenderTarget | kCreateDepthBuffer, 6);
    ASSERT_TRUE(GPUTarget_SetSlot(0, surface));
    EXPECT_EQ(GPUTarget_GetCurrent().depth, surface);
    ASSERT_NE(surface->resources, nullptr);
    EXPECT_NE(surface->resources->depth_view, nullptr);
    set_viewport(32, 16);
    const float clear[4] = {0, 0, 0, 1};
    GR_D3D_Context->clear_render_target_view(surface->resources->target_view.get(), clear);
    // Upper-left quarter: red.
    draw_quad(-1, 0, 0, 1, 0xFF0000FF);
    EXPECT_EQ(texel(surface, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(texel(surface, 15, 7), 0xFF0000FFu);
    EXPECT_EQ(texel(surface, 16, 7), 0xFF000000u);
    EXPECT_EQ(texel(surface, 0, 8), 0xFF000000u);

    // Depth: with the depth test on, a quad behind what is drawn does not show.
    GR_D3D_Context->clear_depth_stencil_view(surface->resources->depth_view.get(),
                                             platform::gpu::kClearDepth | platform::gpu::kClearStencil, 1.0f, 0);
    D3DState_SetRenderState(1, 1);
    D3DState_SetRenderState(9, 2);  // less
    draw_quad(-1, -1, 1, 1, 0xFF00FF00);  // z 0.5 everywhere
    draw_quad(-1, -1, 1, 1, 0xFFFF0000);  // same depth: not less, refused
    EXPECT_EQ(texel(surface, 20, 12), 0xFF00FF00u);
    D3DState_SetRenderState(1, 0);

    // Every slot cleared: the back buffer is the target again.
    ASSERT_TRUE(GPUTarget_SetSlot(0, nullptr));
    set_viewport(kWidth, kHeight);
    draw_quad(-1, -1, 1, 1, 0xFFFF00FF);
    uint32_t back = 0;
    ASSERT_EQ(GR_D3D_Context->read_pixels(g_SwapChain->buffer(), kWidth - 1, kHeight - 1, 1, 1, &back),
              platform::gpu::kOk);
    EXPECT_EQ(back, 0xFFFF00FFu);
    EXPECT_EQ(texel(surface, 20, 12), 0xFF00FF00u);
    GPUTexture_Free(surface);
}

TEST_F(RenderTargetTest, MultisampledSurfaceResolvesWhenSampledOrRead) {
    if (!(Display_GetAntiAliasingMask() & 4)) GTEST_SKIP() << "no 4x multisampling";
    Display_SetAntiAliasing(4);
    ASSERT_EQ(Display_GetMultisampleCount(), 4);
    D3DState_SetRenderState(12, 0);
    GPUTexture* surface = GPUTexture_Create(8, 8, 0, kCreateRenderTarget | kCreateDepthBuffer, 6);
    GPUTarget_SetSlot(0, surface);
    ASSERT_NE(surface->resources, nullptr);
    EXPECT_TRUE(surface->resources->flags & kResourceMultisampled);
    EXPECT_EQ(surface->resources->depth->desc().sample_count, 4u);
    set_viewport(8, 8);
    draw_quad(-1, -1, 1, 1, 0xFF0000FF);
    EXPECT_TRUE(surface->resources->flags & kResourceResolveNeeded);
    GPUTarget_SetSlot(0, nullptr);
    EXPECT_EQ(texel(surface, 4, 4), 0xFF0000FFu);
    EXPECT_FALSE(surface->resources->flags & kResourceResolveNeeded);
    GPUTexture_Free(surface);
    Display_SetAntiAliasing(3);  // not a supported level
    EXPECT_EQ(Display_GetMultisampleCount(), 0);
}

TEST_F(RenderTargetTest, ATextureThatIsDrawnIntoCannotBeSampled) {
    GPUTexture* surface = GPUTexture_Create(4, 4, 0, kCreateRenderTarget | kCreateDepthBuffer, 6);
    GPUTexture* other = GPUTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    GPUTarget_Push();
    GPUTarget_SetSlot(2, surface);
    GPUTarget_SetSlot(0, other);  // slot 0 also names the depth texture
    ::testing::internal::CaptureStdout();
    Texture_BindToStage(0, surface);
    Texture_BindToStage(1, other);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Trying to set texture that is also bound as surface - bailing...\n"), std::string::npos);
    EXPECT_NE(out.find("Trying to set texture that is also bound as depth buffer - bailing...\n"), std::string::npos);
    EXPECT_EQ(Texture_GetStageTexture(0), nullptr);
    EXPECT_EQ(Texture_GetStageTexture(1), nullptr);
    GPUTarget_Pop();
    // At level 0 the same bind goes through, and applying a level unbinds its targets.
    Texture_BindToStage(0, surface);
    EXPECT_EQ(Texture_GetStageTexture(0), surface);
    GPUTarget_SetSlot(0, surface);
    EXPECT_EQ(Texture_GetStageTexture(0), nullptr);
    GPUTarget_SetSlot(0, nullptr);
    GPUTexture_Free(other);
    GPUTexture_Free(surface);
}

TEST_F(RenderTargetTest, BindingAnEmptyStageMarksItsSampler) {
    StateManagerM_Flush(true);
    ASSERT_EQ(StateManagerM_GetDirty() & 0x80, 0u);
    D3DState_SetSamplerState(3, 8, 4);  // no texture at stage 3: kept, not marked
    EXPECT_EQ(StateManagerM_GetDirty() & 0x80, 0u);
    GPUTexture* t = GPUTexture_Create(4, 4, 0, 0, 6);
    Texture_BindToStage(3, t);
    EXPECT_NE(StateManagerM_GetDirty() & 0x80, 0u);
    StateManagerM_Flush(true);
    EXPECT_EQ(GR_D3D_Context->read_gl_sampler(3).max_anisotropy, 1.0f);  // filters are linear, not anisotropic
    D3DState_SetSamplerState(3, 4, 2);  // mip filter 2: anisotropic even with point filters
    D3DState_SetSamplerState(3, 0, 0);
    D3DState_SetSamplerState(3, 1, 0);
    StateManagerM_Flush(true);
    EXPECT_EQ(GR_D3D_Context->read_gl_sampler(3).max_anisotropy, 4.0f);
    GPUTexture_Free(t);
}

}  // namespace
