// The render-state cache (`GPUStateCache`): the one block of requested GPU state that all drawing
// code writes to (36 render states and 8 stages x 10 sampler states, 32-bit words; a state that
// holds a real number stores the bits of a float), the values last applied, dirty masks with a
// summary word, and a 32-level push/pop stack of requested states. Nothing here touches the
// device: the batcher (render/batcher.h) calls GPUState_ApplyDirty at the end of every flush, which
// hands the changed values to the state manager (render/state_manager.h), so a change takes effect
// from the next batch on. The batcher starts a new batch whenever the summary word is non-zero.
//
// Render-state indices and defaults (Direct3D numbering of blend factors, comparisons and stencil
// operations): 1 depth test 0, 2 fill 3, 3 (2), 4 depth write 1, 5 alpha test 0, 6 source blend 5,
// 7 destination blend 6, 8 cull 0, 9 depth comparison 4, 10 alpha reference 0, 11 alpha comparison
// 5, 12 blending 1, 13 fog 0, 15 fog colour 0, 16 (1), 17 fog start 0.0f, 18 fog end 1.0f,
// 21 lighting 0, 23 (3), 24 colour write mask 15, 25 stencil 0, 26-28 stencil operations 1,
// 29 stencil comparison 8, 30 stencil reference 0, 31/32 stencil masks -1, 33 separate alpha 0,
// 34 alpha source 5, 35 alpha destination 6; the others 0.
// Sampler kinds: 0 mag filter 1, 1 min filter 1, 2 address u 1, 3 address v 1, 4 mip filter 1,
// 5 lowest mip 0.0f, 6 highest mip 16.0f, 7 mip bias 0.0f, 8 max anisotropy 16, 9 mip mode 2.
//
// Ownership: one static cache for the process. Thread: main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kRenderStateCount = 36;
constexpr int32_t kSamplerStages = 8;
constexpr int32_t kSamplerKinds = 10;

// Render-state indices used by name across the renderer.
enum GPURenderState : int32_t {
    RS_ZTESTENABLE = 1,
    RS_FILLMODE = 2,
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_BLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGSTART = 17,
    RS_FOGEND = 18,
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
};

enum GPUSamplerState : int32_t {
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,
    SS_MAXMIP = 6,
    SS_MIPBIAS = 7,
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,
};

// Requests a render state; an index outside 0..35 is ignored. A value equal to the requested one
// does nothing; otherwise the dirty bit is set when it differs from the applied value and
// cleared when it equals it.
void GPUState_SetRenderState(int32_t index, int32_t value);
// The requested value; 0 for an index outside 0..35.
int32_t GPUState_GetRenderState(int32_t index);
// Requests a sampler state; a stage outside 0..7 or a kind outside 0..9 is ignored.
void GPUState_SetSamplerState(int32_t stage, int32_t kind, int32_t value);
// The requested value; 0 outside 8 x 10.
int32_t GPUState_GetSamplerState(int32_t stage, int32_t kind);
// The value last sent to the state manager; 0 outside 8 x 10.
int32_t GPUState_GetAppliedSamplerState(int32_t stage, int32_t kind);

// Pushes the requested states. At depth 31 the console prints "GPU state stack has run out of
// space\n" and the depth stays (level 31 is overwritten).
void GPUState_Push();
// Lowers the depth (at 0: "Attempting to drop below bottom of GPU state stack\n", depth stays),
// then requests every state from the level at the new depth.
void GPUState_Pop();
int32_t GPUState_GetStackDepth();

// Loads the defaults into the applied and requested states with every dirty bit set; the stack
// is left alone.
void GPUState_Reset();
// With a device: base texture stage 0, the state manager's defaults, blending on, no texture at
// stage 0, filtering of all stages from the texture-interpolation option, a flush, then
// GPUState_ApplyAll. Without a device nothing.
void GPUState_SetDefaults();
// Sends the dirty states to the state manager and clears the masks and the summary word.
void GPUState_ApplyDirty();
// Marks every state dirty, then GPUState_ApplyDirty.
void GPUState_ApplyAll();

// The summary word: the render dirty mask with bit 0 also set when any sampler bit is set.
uint64_t GPUState_GetSummaryDirty();
uint64_t GPUState_GetRenderDirtyMask();
// True when either 64-bit word of a sampler dirty mask is non-zero.
bool RenderState_HasDirtySamplers(const uint64_t mask[2]);

// Blend modes: 1 (5, 2) additive, 2 (5, 4), 3 (1, 4) subtractive, other (5, 6) normal; the first
// factor goes to states 6 and 34, the second to 7 and 35.
void GPUState_SetBlendModeType(int32_t mode);
// Filter kinds 0 and 1 of all 8 stages to 1 (on) or 0 (off).
void GPUState_SetTextureInterpolation(bool on);
bool GPUState_IsTextureInterpolationOn();
// State 21 = the low byte of the flag (draw_set_lighting).
void GPUState_SetLighting(int32_t flag);

// Writes the requested render states 1 to 35 (35 little-endian 32-bit words) to the buffer with
// its block write and returns 35 (the debugger's graphics-state dump).
class IBuffer;
int32_t GPUState_WriteRenderStates(IBuffer* buffer);
