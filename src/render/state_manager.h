// Render states and the GPU state manager: the applied back-end state block, the setters that
// the render-state cache hands changed values to, and the flush that turns the dirty parts of
// the block into blend, depth-stencil, rasteriser and sampler objects and the four fixed
// constant buffers of the built-in shaders, then binds them.
//
// Values are the engine's (blend factors 1..15, comparisons 1..8, stencil operations 1..8, cull
// 0..2, fill 1..3, filters 0..2), translated at flush time by the mapping helpers below into the
// GPU layer's numbering (platform/gpu/types.h), which the layer maps to GL.
//
// Device: the flush and the release work on the display's device (render/display.h); without a
// device the flush does nothing and leaves the dirty word as it is.
// Ownership: the block, the saved copy and the state manager are static; GPU objects are owned
// by the state manager and re-made whenever their dirty bit is processed.
// Thread: main thread only.
#pragma once

#include <cstdint>

// The applied back-end state, fields in order.
struct D3DStateBlock {
    int32_t src_blend = 5;
    int32_t dest_blend = 6;
    int32_t src_blend_alpha = 5;
    int32_t dest_blend_alpha = 6;
    int32_t colour_write_mask = 15;  // red 1, green 2, blue 4, alpha 8
    uint8_t blend_enable = 1;
    uint8_t depth_test_enable = 0;
    int32_t depth_func = 4;
    uint8_t depth_write_enable = 1;
    uint8_t lighting_enable = 0;
    int32_t cull_mode = 0;
    int32_t fill_mode = 3;
    // Sampler states, one entry per stage.
    int32_t mag_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t min_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t mip_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t address_u[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t address_v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float min_mip[8] = {};
    float max_mip[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    float mip_bias[8] = {};
    int32_t max_aniso[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    uint8_t alpha_test_enable = 0;
    int32_t alpha_ref = 0;
    uint8_t fog_enable = 0;
    uint32_t fog_colour = 0;
    float fog_start = 0.0f;
    float fog_end = 1.0f;
    uint8_t stencil_enable = 0;
    int32_t stencil_ref = 0;
    int32_t stencil_read_mask = -1;
    int32_t stencil_write_mask = -1;
    int32_t stencil_func = 8;
    int32_t stencil_fail = 1;
    int32_t stencil_depth_fail = 1;
    int32_t stencil_pass = 1;
};

// The values of the block the draw path reads, taken from the block on each call; the lighting
// value chooses between the lit and unlit built-in shaders, fog and the alpha test between the
// full and the plain ones.
struct DrawPathStateCopies {
    uint8_t depth_test_enable = 0;
    uint8_t fog_enable = 0;
    uint8_t lighting_enable = 0;
    int32_t cull_mode = 0;
    uint8_t alpha_test_enable = 0;
};

// Dirty word bits.
constexpr uint32_t kStateDirtyMatrices = 0x1;
constexpr uint32_t kStateDirtyBlend = 0x2;
constexpr uint32_t kStateDirtyDepthStencil = 0x4;
constexpr uint32_t kStateDirtyRasterizer = 0x8;
constexpr uint32_t kStateDirtySamplers = 0xFF0;  // 0x10 << stage
constexpr uint32_t kStateDirtyPixelMaterial = 0x1000;
constexpr uint32_t kStateDirtyVertexMaterial = 0x2000;
constexpr uint32_t kStateDirtyLighting = 0x4000;
constexpr uint32_t kStateDirtyAll = 0x7FFF;

// Sizes of the four fixed constant buffers.
constexpr int kMatricesBufferSize = 192;
constexpr int kVertexMaterialBufferSize = 16;
constexpr int kPixelMaterialBufferSize = 32;

const D3DStateBlock& D3DState_Get();
DrawPathStateCopies D3DState_GetDrawPathCopies();
uint32_t StateManagerM_GetDirty();
// ORs bits into the dirty word (device set-up marks all; binding a texture to an empty stage
// marks that stage's sampler; a draw with a user shader marks the four buffer bits).
void StateManagerM_MarkDirty(uint32_t bits);

// Stores one render state (kinds 1..35; ignored kinds and others do nothing) and ORs its bit.
void D3DState_SetRenderState(int32_t kind, int32_t value);
// Stores sampler kinds 0..8 of stages 0..7; the stage's bit is set only while a texture is bound
// to it (render/texture_stages.h).
void D3DState_SetSamplerState(int32_t stage, int32_t kind, int32_t value);
// The start states of game data older than major version 2.
void D3DState_SetLegacyDefaults();
void D3DState_Save();
// Copies the saved block back and marks 0x3FFE dirty.
void D3DState_Restore();
// Back to the defaults of a fresh block (program start; tests).
void D3DState_Reset();

// Before every draw; fixed_function is true when no user shader is bound.
void StateManagerM_Flush(bool fixed_function);
// Re-makes the sampler objects of the dirty stages; one past the highest stage re-made (0 when
// none).
int32_t StateManagerM_FlushSamplers();
// Releases every GPU object of the state manager (device reset and shutdown).
void StateManagerM_ReleaseAll();

// Engine blend factor -> the layer's blend factor (platform::gpu::Blend numbering); others zero.
int32_t StateManager_BlendToD3D(int32_t factor);
// As above, but the colour factors become the matching alpha factors.
int32_t StateManager_BlendAlphaToD3D(int32_t factor);
// Engine comparison -> the layer's comparison; others always.
int32_t StateManager_CompareToD3D(int32_t func);
// Engine stencil operation -> the layer's; others keep.
int32_t StateManager_StencilOpToD3D(int32_t op);

// The bytes of the fixed constant buffers as the flush sends them.
void StateManager_PackMatrices(uint8_t* out);         // 192 bytes
void StateManager_PackVertexMaterial(uint8_t* out);   // 16 bytes
void StateManager_PackPixelMaterial(uint8_t* out);    // 32 bytes
