// Render states through the state manager to GL: factor translation, the dirty word with and
// without a user shader, legacy depth writes, and the bytes of the fixed constant buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "display_fixture.h"

namespace {

using render_test::DisplayTest;
namespace gpu = platform::gpu;

// Copies the bit pattern instead of converting the number, because float-valued states travel
// through the same integer parameter as the others. 100.0f arrives as 0x42C80000, where a cast
// would pass plain 100.
int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

class StateManagerTest : public DisplayTest {};

TEST_F(StateManagerTest, BlendFactorThreeIsSourceColourForColourAndSourceAlphaForAlpha) {
    D3DState_SetRenderState(6, 3);   // srcblend: source colour
    D3DState_SetRenderState(34, 3);  // srcblendalpha: source colour, which alpha reads as source alpha
    // The destination factor 10 gets the same split as the source: one number is read as inverse
    // destination colour in the colour slot and inverse destination alpha in the alpha slot.
    D3DState_SetRenderState(7, 10);
    D3DState_SetRenderState(35, 10);
    StateManagerM_Flush(true);
    gpu::Context::GlStateSnapshot g = GR_D3D_Context->read_gl_state();
    // The test sets neither the blend switch nor the equation, so this check and the GL_FUNC_ADD
    // one below rest on the state the fixture starts with.
    EXPECT_TRUE(g.blend_enable);
    EXPECT_EQ(gpu::GlEnumName(g.blend_src_rgb), "GL_SRC_COLOR");
    EXPECT_EQ(gpu::GlEnumName(g.blend_src_alpha), "GL_SRC_ALPHA");
    EXPECT_EQ(gpu::GlEnumName(g.blend_dst_rgb), "GL_ONE_MINUS_DST_COLOR");
    EXPECT_EQ(gpu::GlEnumName(g.blend_dst_alpha), "GL_ONE_MINUS_DST_ALPHA");
    EXPECT_EQ(gpu::GlEnumName(g.blend_equation_rgb), "GL_FUNC_ADD");
}

TEST_F(StateManagerTest, MappingHelpersSendUnknownValuesToTheirFallbacks) {
    // The accepted factors have a gap: 12 falls back to 1, while the higher 14 passes through
    // unchanged, so a simple upper bound would not do.
    EXPECT_EQ(StateManager_BlendToD3D(12), 1);  // zero
    EXPECT_EQ(StateManager_BlendToD3D(14), 14);
    EXPECT_EQ(StateManager_BlendAlphaToD3D(4), 6);  // inverse source colour -> inverse source alpha
    EXPECT_EQ(StateManager_BlendAlphaToD3D(9), 7);  // destination colour -> destination alpha
    EXPECT_EQ(StateManager_BlendAlphaToD3D(6), 6);
    // An unknown comparison becomes 8, which is "always" in Direct3D numbering, and an unknown
    // stencil operation becomes 1, "keep".
    EXPECT_EQ(StateManager_CompareToD3D(0), 8);
    EXPECT_EQ(StateManager_StencilOpToD3D(9), 1);
}

TEST_F(StateManagerTest, DepthStencilAndRasterStatesReachGl) {
    D3DState_SetRenderState(1, 1);
    D3DState_SetRenderState(4, 0);
    D3DState_SetRenderState(9, 7);
    D3DState_SetRenderState(25, 1);
    D3DState_SetRenderState(29, 3);
    D3DState_SetRenderState(26, 7);
    D3DState_SetRenderState(27, 4);
    D3DState_SetRenderState(28, 99);  // unknown: keep
    D3DState_SetRenderState(8, 2);
    D3DState_SetRenderState(2, 1);
    // Bits 0 and 1 let red and green through; blue and alpha writes must then read back as off.
    D3DState_SetRenderState(24, 0x3);
    StateManagerM_Flush(true);
    gpu::Context::GlStateSnapshot g = GR_D3D_Context->read_gl_state();
    EXPECT_TRUE(g.depth_test);
    EXPECT_FALSE(g.depth_write);
    EXPECT_EQ(gpu::GlEnumName(g.depth_func), "GL_GEQUAL");
    EXPECT_TRUE(g.stencil_test);
    EXPECT_EQ(gpu::GlEnumName(g.stencil_func), "GL_EQUAL");
    EXPECT_EQ(gpu::GlEnumName(g.stencil_fail), "GL_INCR_WRAP");
    EXPECT_EQ(gpu::GlEnumName(g.stencil_depth_fail), "GL_INCR");
    EXPECT_EQ(gpu::GlEnumName(g.stencil_pass), "GL_KEEP");
    EXPECT_TRUE(g.cull_enable);
    EXPECT_EQ(gpu::GlEnumName(g.cull_face), "GL_BACK");
    EXPECT_EQ(gpu::GlEnumName(g.polygon_mode), "GL_LINE");
    // No state set above concerns the scissor, yet the flush is expected to leave its test on.
    EXPECT_TRUE(g.scissor_test);
    EXPECT_TRUE(g.color_mask[0] && g.color_mask[1] && !g.color_mask[2] && !g.color_mask[3]);
    EXPECT_EQ(StateManagerM_GetDirty(), 0u);
}

TEST_F(StateManagerTest, UserShaderDrawsLeaveTheFixedBuffersDirty) {
    StateManagerM_Flush(true);
    D3DState_SetRenderState(15, 0x00FF8040);
    EXPECT_NE(StateManagerM_GetDirty() & kStateDirtyPixelMaterial, 0u);
    // Passing false is the user shader case: the pixel material bit has to survive it, or the next
    // draw with the fixed shaders would use an old constant buffer. Only the flush with true
    // clears it.
    StateManagerM_Flush(false);
    EXPECT_NE(StateManagerM_GetDirty() & kStateDirtyPixelMaterial, 0u);
    StateManagerM_Flush(true);
    EXPECT_EQ(StateManagerM_GetDirty(), 0u);
    uint8_t pixel[kPixelMaterialBufferSize];
    // Packing reads the current state directly, so it works although the dirty word is already
    // zero. The lowest byte of the colour is red: 0x00FF8040 gives 0x40, 0x80 and 0xFF, each
    // divided by 255, as floats at bytes 4, 8 and 12.
    StateManager_PackPixelMaterial(pixel);
    float red, green, blue;
    std::memcpy(&red, pixel + 4, 4);
    std::memcpy(&green, pixel + 8, 4);
    std::memcpy(&blue, pixel + 12, 4);
    EXPECT_FLOAT_EQ(red, 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(green, 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(blue, 1.0f);
}

TEST_F(StateManagerTest, MaterialBuffersCarryFogAlphaTestAndLighting) {
    D3DState_SetRenderState(13, 5);  // any non-zero value enables
    D3DState_SetRenderState(17, FloatBits(100.0f));
    D3DState_SetRenderState(18, FloatBits(100.0f));
    D3DState_SetRenderState(21, 1);
    D3DState_SetRenderState(5, 1);
    D3DState_SetRenderState(10, 51);
    uint8_t vertex[kVertexMaterialBufferSize];
    StateManager_PackVertexMaterial(vertex);
    int32_t lighting, fog;
    float start, scale;
    std::memcpy(&lighting, vertex, 4);
    std::memcpy(&fog, vertex + 4, 4);
    std::memcpy(&start, vertex + 8, 4);
    std::memcpy(&scale, vertex + 12, 4);
    EXPECT_EQ(lighting, 1);
    EXPECT_EQ(fog, 1);
    EXPECT_EQ(start, 100.0f);
    // The scale is one over the distance from fog start to fog end. Equal ends would divide by
    // zero, so 1 is stored instead; with the end at 104 below, the distance is 4 and the scale
    // 0.25.
    EXPECT_EQ(scale, 1.0f);  // fog start equal to fog end
    D3DState_SetRenderState(18, FloatBits(104.0f));
    StateManager_PackVertexMaterial(vertex);
    std::memcpy(&scale, vertex + 12, 4);
    EXPECT_EQ(scale, 0.25f);
    uint8_t pixel[kPixelMaterialBufferSize];
    StateManager_PackPixelMaterial(pixel);
    int32_t alpha_test;
    float alpha_ref;
    std::memcpy(&alpha_test, pixel + 16, 4);
    std::memcpy(&alpha_ref, pixel + 20, 4);
    EXPECT_EQ(alpha_test, 1);
    // The reference value goes out as a fraction of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(alpha_ref, 0.2f);
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 1);
    EXPECT_EQ(D3DState_GetDrawPathCopies().fog_enable, 1);
}

TEST_F(StateManagerTest, OldGameDataTiesDepthWritesToTheDepthTest) {
    D3DState_SetRenderState(1, 0);
    EXPECT_EQ(D3DState_Get().depth_write_enable, 1);  // independent by default
    g_RenderHooks.legacy_game_data = true;
    // State 1 already holds 0 here, but setting it again must still turn depth writes off. A
    // setter that returned early on an unchanged value would miss this.
    D3DState_SetRenderState(1, 0);
    EXPECT_EQ(D3DState_Get().depth_write_enable, 0);
    D3DState_SetRenderState(1, 1);
    EXPECT_EQ(D3DState_Get().depth_write_enable, 1);

    D3DState_SetLegacyDefaults();
    EXPECT_EQ(D3DState_Get().src_blend, 2);
    EXPECT_EQ(D3DState_Get().dest_blend_alpha, 1);
    EXPECT_EQ(D3DState_Get().blend_enable, 0);
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 1);
    // The mask covers bits 1 to 13 and leaves bit 0 out of the check.
    EXPECT_EQ(StateManagerM_GetDirty() & 0x3FFE, 0x3FFEu);
}

TEST_F(StateManagerTest, SaveAndRestoreBringTheBlockBackAndMarkItDirty) {
    D3DState_SetRenderState(8, 1);
    D3DState_Save();
    D3DState_SetRenderState(8, 2);
    D3DState_SetRenderState(12, 0);
    // Sends the changed values to GL and empties the dirty word, so the bits seen after the
    // restore can only come from the restore itself.
    StateManagerM_Flush(true);
    D3DState_Restore();
    EXPECT_EQ(D3DState_Get().cull_mode, 1);
    EXPECT_EQ(D3DState_Get().blend_enable, 1);
    EXPECT_EQ(D3DState_GetDrawPathCopies().cull_mode, 1);
    // Without these bits the next flush would skip the restored block, and GL would go on culling
    // with mode 2.
    EXPECT_EQ(StateManagerM_GetDirty(), 0x3FFEu);
    StateManagerM_Flush(true);
    EXPECT_EQ(gpu::GlEnumName(GR_D3D_Context->read_gl_state().cull_face), "GL_FRONT");
}

TEST_F(StateManagerTest, SamplerStatesBecomeSamplerObjectsOfTheirStage) {
    GPUTexture* t = GPUTexture_Create(4, 4, 0, 0, 6);
    Texture_BindToStage(2, t);
    D3DState_SetSamplerState(2, 0, 0);
    D3DState_SetSamplerState(2, 1, 1);
    D3DState_SetSamplerState(2, 4, 0);
    D3DState_SetSamplerState(2, 2, 0);
    // States 5, 6 and 7 are the smallest level, the largest level and the level bias, passed as
    // float bits.
    D3DState_SetSamplerState(2, 5, FloatBits(1.0f));
    D3DState_SetSamplerState(2, 6, FloatBits(3.0f));
    D3DState_SetSamplerState(2, 7, FloatBits(-0.5f));
    D3DState_SetSamplerState(2, 9, 0);   // mip mode: not a sampler field
    D3DState_SetSamplerState(8, 0, 0);   // no such stage
    StateManagerM_Flush(true);
    gpu::Context::GlSamplerSnapshot s = GR_D3D_Context->read_gl_sampler(2);
    EXPECT_EQ(gpu::GlEnumName(s.mag_filter), "GL_NEAREST");
    // GL has one enum for both the minifying and the mip filter, so the two settings come back
    // joined in a single value.
    EXPECT_EQ(gpu::GlEnumName(s.min_filter), "GL_LINEAR_MIPMAP_NEAREST");
    EXPECT_EQ(gpu::GlEnumName(s.wrap_s), "GL_REPEAT");
    EXPECT_EQ(gpu::GlEnumName(s.wrap_t), "GL_CLAMP_TO_EDGE");
    EXPECT_EQ(gpu::GlEnumName(s.wrap_r), "GL_CLAMP_TO_EDGE");
    EXPECT_EQ(s.min_lod, 1.0f);
    EXPECT_EQ(s.max_lod, 3.0f);
    EXPECT_EQ(s.lod_bias, -0.5f);
    GPUTexture_Free(t);
}

}  // namespace
