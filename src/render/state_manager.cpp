// Render states and the GPU state manager. The setters store engine values in the block and
// mark dirty bits; the flush re-makes one object per dirty kind from the block (no caching by
// value: the state changes between batches are few) and sends the fixed constant buffers.
#include "render/state_manager.h"

#include <cstring>
#include <limits>
#include <memory>

#include "render/display.h"
#include "render/lights.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/render_hooks.h"
#include "render/texture_stages.h"

namespace gpu = platform::gpu;

namespace {

// Turns the engine's numbered render and sampler settings into Direct3D state just before a draw.
// The setters write only to g_block, so nothing reaches the GPU until StateManagerM_Flush, which
// also picks up changes from the matrix store and the lights. Values are stored as given and
// translated by the mapping helpers during the flush, where unknown numbers fall back to a fixed
// choice. g_state owns the objects bound to the device until they are made again or
// StateManagerM_ReleaseAll drops them.
D3DStateBlock g_block;
// A single slot: a second D3DState_Save overwrites the first, so saves do not nest.
D3DStateBlock g_saved_block;

// The state manager's GPU objects. Blend, depth-stencil and rasteriser states are plain
// descriptions in the layer, but they are kept like the others so a release is one place.
struct StateObjects {
    // Starts with all bits set, so the first flush makes every object even if no setter has run.
    uint32_t dirty = kStateDirtyAll;
    std::unique_ptr<gpu::BlendState> blend;
    std::unique_ptr<gpu::RasterizerState> rasterizer;
    std::unique_ptr<gpu::DepthStencilState> depth_stencil;
    // Indexed by texture stage; stage s has the dirty bit 0x10 << s, for example 0x80 for stage 3.
    std::unique_ptr<gpu::SamplerState> samplers[8];
    std::unique_ptr<gpu::Buffer> matrices, lighting, pixel_material, vertex_material;
};
StateObjects g_state;

// Reduces any non-zero value to 1, since some flags are written to the constant buffers as they
// are.
uint8_t Flag(int32_t value) { return value != 0 ? 1 : 0; }

// Float settings travel through the int32 parameter as raw bits, so the bits are copied and not
// converted: 0x3F800000 gives 1.0.
float FloatBits(int32_t value) {
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

// Copies bytes so that the target needs no alignment; the buffers being filled are plain byte
// arrays.
void PutInt(uint8_t* out, int32_t v) { std::memcpy(out, &v, 4); }
void PutFloat(uint8_t* out, float v) { std::memcpy(out, &v, 4); }

// Sends `bytes` into the buffer, making it on first use.
void SendBuffer(std::unique_ptr<gpu::Buffer>* buffer, const uint8_t* bytes, uint32_t size) {
    // The buffer is made empty and filled by the update below, so first and later uses take the
    // same path. Its size is fixed on creation, so each buffer must always be sent with the same
    // size.
    if (!*buffer) {
        gpu::BufferDesc desc{size, gpu::Usage::Default, gpu::kBindConstantBuffer, 0};
        gpu::HResult r = GR_D3D_Device->create_buffer(desc, nullptr, buffer);
        D3D_CheckResult(r, "GR_D3D_Device->CreateBuffer");
        if (!*buffer) return;
    }
    GR_D3D_Context->update_buffer(buffer->get(), bytes, 0, size);
}

void FlushBlend() {
    gpu::BlendDesc desc;
    gpu::RenderTargetBlendDesc& rt = desc.render_target[0];
    rt.blend_enable = g_block.blend_enable != 0;
    rt.src_blend = static_cast<gpu::Blend>(StateManager_BlendToD3D(g_block.src_blend));
    rt.dest_blend = static_cast<gpu::Blend>(StateManager_BlendToD3D(g_block.dest_blend));
    rt.blend_op = gpu::BlendOp::Add;
    rt.src_blend_alpha = static_cast<gpu::Blend>(StateManager_BlendAlphaToD3D(g_block.src_blend_alpha));
    rt.dest_blend_alpha = static_cast<gpu::Blend>(StateManager_BlendAlphaToD3D(g_block.dest_blend_alpha));
    rt.blend_op_alpha = gpu::BlendOp::Add;
    // Only the four channel bits are kept; higher bits in the stored mask have no effect.
    rt.render_target_write_mask = static_cast<uint8_t>(g_block.colour_write_mask & 15);
    // Targets 1 to 7 get blending off and a write mask of 0, so only the first target is ever
    // written.
    for (int i = 1; i < 8; ++i) desc.render_target[i] = gpu::RenderTargetBlendDesc{false, {}, {}, {}, {}, {}, {}, 0};
    // Dropped before the new one is made, so a failed creation cannot leave an outdated state
    // looking current. The other objects follow the same order.
    g_state.blend.reset();
    gpu::HResult r = GR_D3D_Device->create_blend_state(desc, &g_state.blend);
    D3D_CheckResult(r, "GR_D3D_Device->CreateBlendState");
    const float factor[4] = {0, 0, 0, 0};
    GR_D3D_Context->om_set_blend_state(g_state.blend.get(), factor, 0xFFFFFFFF);
}

void FlushDepthStencil() {
    gpu::DepthStencilDesc desc;
    desc.depth_enable = g_block.depth_test_enable != 0;
    desc.depth_write_all = g_block.depth_write_enable != 0;
    desc.depth_func = static_cast<gpu::Comparison>(StateManager_CompareToD3D(g_block.depth_func));
    desc.stencil_enable = g_block.stencil_enable != 0;
    desc.stencil_read_mask = static_cast<uint8_t>(g_block.stencil_read_mask);
    desc.stencil_write_mask = static_cast<uint8_t>(g_block.stencil_write_mask);
    gpu::DepthStencilOpDesc ops;
    // One set of operations serves both faces, as the engine has no separate settings for back
    // faces.
    ops.stencil_fail_op = static_cast<gpu::StencilOp>(StateManager_StencilOpToD3D(g_block.stencil_fail));
    ops.stencil_depth_fail_op = static_cast<gpu::StencilOp>(StateManager_StencilOpToD3D(g_block.stencil_depth_fail));
    ops.stencil_pass_op = static_cast<gpu::StencilOp>(StateManager_StencilOpToD3D(g_block.stencil_pass));
    ops.stencil_func = static_cast<gpu::Comparison>(StateManager_CompareToD3D(g_block.stencil_func));
    desc.front_face = ops;
    desc.back_face = ops;
    g_state.depth_stencil.reset();
    gpu::HResult r = GR_D3D_Device->create_depth_stencil_state(desc, &g_state.depth_stencil);
    D3D_CheckResult(r, "GR_D3D_Device->CreateDepthStencilState");
    // The reference value is given when binding and is not part of the object, yet a change to it
    // still goes through the depth-stencil dirty bit to get here.
    GR_D3D_Context->om_set_depth_stencil_state(g_state.depth_stencil.get(), static_cast<uint32_t>(g_block.stencil_ref));
}

void FlushRasterizer() {
    gpu::RasterizerDesc desc;
    // Modes 1 and 2 both become wireframe; any other number, such as the 3 of the legacy defaults,
    // is drawn solid.
    desc.fill_mode = (g_block.fill_mode == 1 || g_block.fill_mode == 2) ? gpu::FillMode::Wireframe : gpu::FillMode::Solid;
    switch (g_block.cull_mode) {
        case 1: desc.cull_mode = gpu::CullMode::Front; break;
        case 2: desc.cull_mode = gpu::CullMode::Back; break;
        default: desc.cull_mode = gpu::CullMode::None; break;
    }
    desc.front_counter_clockwise = false;
    desc.depth_clip_enable = true;
    // Scissoring is on in every state made here, so drawing is always cut to the scissor rectangle
    // set on the context.
    desc.scissor_enable = true;
    desc.multisample_enable = false;
    desc.antialiased_line_enable = false;
    g_state.rasterizer.reset();
    gpu::HResult r = GR_D3D_Device->create_rasterizer_state(desc, &g_state.rasterizer);
    D3D_CheckResult(r, "GR_D3D_Device->CreateRasterizerState");
    GR_D3D_Context->rs_set_state(g_state.rasterizer.get());
}

}  // namespace

// ---- Block access ------------------------------------------------------------------------------

const D3DStateBlock& D3DState_Get() { return g_block; }
DrawPathStateCopies D3DState_GetDrawPathCopies() {
    // Returned by value, so the caller's copies do not follow later changes of the block.
    return {g_block.depth_test_enable, g_block.fog_enable, g_block.lighting_enable, g_block.cull_mode,
            g_block.alpha_test_enable};
}
uint32_t StateManagerM_GetDirty() { return g_state.dirty; }
void StateManagerM_MarkDirty(uint32_t bits) { g_state.dirty |= bits; }

// Also resets the saved block, so a restore without a new save brings back the defaults and not
// older settings.
void D3DState_Reset() {
    g_block = D3DStateBlock{};
    g_saved_block = D3DStateBlock{};
    g_state.dirty = kStateDirtyAll;
}

// Stores the value and marks the object or buffer built from it, even when the value is unchanged.
// A new kind needs both parts, or the flush will not notice it. A kind without a case changes
// nothing.
void D3DState_SetRenderState(int32_t kind, int32_t value) {
    uint32_t& dirty = g_state.dirty;
    switch (kind) {
        case 1:
            g_block.depth_test_enable = Flag(value);
            // With legacy game data, depth writing follows the depth test, so kind 1 overrides an
            // earlier kind 4.
            if (g_RenderHooks.legacy_game_data) g_block.depth_write_enable = Flag(value);
            dirty |= kStateDirtyDepthStencil;
            break;
        case 2: g_block.fill_mode = value; dirty |= kStateDirtyRasterizer; break;
        case 4: g_block.depth_write_enable = Flag(value); dirty |= kStateDirtyDepthStencil; break;
        case 5: g_block.alpha_test_enable = Flag(value); dirty |= kStateDirtyPixelMaterial; break;
        case 6: g_block.src_blend = value; dirty |= kStateDirtyBlend; break;
        case 7: g_block.dest_blend = value; dirty |= kStateDirtyBlend; break;
        case 8: g_block.cull_mode = value; dirty |= kStateDirtyRasterizer; break;
        case 9: g_block.depth_func = value; dirty |= kStateDirtyDepthStencil; break;
        case 10: g_block.alpha_ref = value; dirty |= kStateDirtyPixelMaterial; break;
        case 12: g_block.blend_enable = Flag(value); dirty |= kStateDirtyBlend; break;
        case 13:
            // The fog switch is packed into both the vertex and the pixel material, so both
            // buffers must be sent again.
            g_block.fog_enable = Flag(value);
            dirty |= kStateDirtyPixelMaterial | kStateDirtyVertexMaterial;
            break;
        case 15: g_block.fog_colour = static_cast<uint32_t>(value); dirty |= kStateDirtyPixelMaterial; break;
        case 17: g_block.fog_start = FloatBits(value); dirty |= kStateDirtyVertexMaterial; break;
        case 18: g_block.fog_end = FloatBits(value); dirty |= kStateDirtyVertexMaterial; break;
        case 21:
            g_block.lighting_enable = Flag(value);
            dirty |= kStateDirtyVertexMaterial;
            break;
        case 24: g_block.colour_write_mask = value; dirty |= kStateDirtyBlend; break;
        case 25: g_block.stencil_enable = Flag(value); dirty |= kStateDirtyDepthStencil; break;
        case 26: g_block.stencil_fail = value; dirty |= kStateDirtyDepthStencil; break;
        case 27: g_block.stencil_depth_fail = value; dirty |= kStateDirtyDepthStencil; break;
        case 28: g_block.stencil_pass = value; dirty |= kStateDirtyDepthStencil; break;
        case 29: g_block.stencil_func = value; dirty |= kStateDirtyDepthStencil; break;
        case 30: g_block.stencil_ref = value; dirty |= kStateDirtyDepthStencil; break;
        case 31: g_block.stencil_read_mask = value; dirty |= kStateDirtyDepthStencil; break;
        case 32: g_block.stencil_write_mask = value; dirty |= kStateDirtyDepthStencil; break;
        case 34: g_block.src_blend_alpha = value; dirty |= kStateDirtyBlend; break;
        case 35: g_block.dest_blend_alpha = value; dirty |= kStateDirtyBlend; break;
        default: break;  // 0, 3, 11, 14, 16, 19, 20, 22, 23, 33 and out of range: kept in the cache only
    }
}

// The value is stored even if the stage has no texture; only the dirty mark depends on one. Stages
// outside 0 to 7 are ignored.
void D3DState_SetSamplerState(int32_t stage, int32_t kind, int32_t value) {
    if (stage < 0 || stage > 7) return;
    switch (kind) {
        case 0: g_block.mag_filter[stage] = value; break;
        case 1: g_block.min_filter[stage] = value; break;
        case 2: g_block.address_u[stage] = value; break;
        case 3: g_block.address_v[stage] = value; break;
        case 4: g_block.mip_filter[stage] = value; break;
        case 5: g_block.min_mip[stage] = FloatBits(value); break;
        case 6: g_block.max_mip[stage] = FloatBits(value); break;
        case 7: g_block.mip_bias[stage] = FloatBits(value); break;
        case 8: g_block.max_aniso[stage] = value; break;
        default: return;  // 9 (mip mode) is read by the texture binding, not kept here
    }
    // A stage without a texture keeps its old sampler; binding a texture there marks it.
    if (Texture_StageHasTexture(stage)) g_state.dirty |= kStateDirtySamplers & (0x10u << stage);
}

void D3DState_SetLegacyDefaults() {
    // 0x3FFE covers bits 1 to 13, which include the eight sampler bits 4 to 11; bit 0 is left as
    // it was.
    g_state.dirty |= 0x3FFE;
    // Only the fields listed are changed. The rest, such as stencil, fog and the samplers, keep
    // their values although their objects are made again.
    g_block.lighting_enable = 1;
    g_block.blend_enable = 0;
    g_block.depth_test_enable = 1;
    g_block.fill_mode = 3;
    g_block.src_blend = 2;
    g_block.src_blend_alpha = 2;
    g_block.dest_blend = 1;
    g_block.dest_blend_alpha = 1;
    g_block.cull_mode = 0;
}

void D3DState_Save() {
    g_saved_block = g_block;
}

void D3DState_Restore() {
    // Brings back the settings only. The GPU objects still match the replaced block, so they are
    // marked to be made again. Matrices and lights are not part of the block and stay as they are.
    g_block = g_saved_block;
    g_state.dirty |= 0x3FFE;
}

// ---- Mapping helpers ---------------------------------------------------------------------------

int32_t StateManager_BlendToD3D(int32_t factor) {
    // Engine and Direct3D share these numbers. 12, 13 and anything out of range become Zero, so a
    // bad script value never reaches the device.
    if ((factor >= 1 && factor <= 11) || factor == 14 || factor == 15) return factor;
    return static_cast<int32_t>(gpu::Blend::Zero);
}

// Direct3D does not accept colour factors in the alpha equation, so the four colour factors 3, 4,
// 9 and 10 are replaced by their alpha counterparts. The others go through the common mapping.
int32_t StateManager_BlendAlphaToD3D(int32_t factor) {
    switch (factor) {
        case 3: return static_cast<int32_t>(gpu::Blend::SrcAlpha);
        case 4: return static_cast<int32_t>(gpu::Blend::InvSrcAlpha);
        case 9: return static_cast<int32_t>(gpu::Blend::DestAlpha);
        case 10: return static_cast<int32_t>(gpu::Blend::InvDestAlpha);
        default: return StateManager_BlendToD3D(factor);
    }
}

int32_t StateManager_CompareToD3D(int32_t func) {
    // The numbers 1 to 8 are shared with Direct3D; anything else lets every pixel pass.
    return (func >= 1 && func <= 8) ? func : static_cast<int32_t>(gpu::Comparison::Always);
}

int32_t StateManager_StencilOpToD3D(int32_t op) {
    // As with comparisons, 1 to 8 go straight through; an unknown operation leaves the stencil
    // value unchanged.
    return (op >= 1 && op <= 8) ? op : static_cast<int32_t>(gpu::StencilOp::Keep);
}

// ---- Constant buffers ------------------------------------------------------------------------

void StateManager_PackMatrices(uint8_t* out) {
    // The output holds world, world-view and world-view-projection at the offsets 0, 64 and 128.
    // The order must match the layout the built-in vertex shader reads.
    float world[16], world_view[16], projection[16], wvp[16];
    Matrix_Get(MATRIX_WORLD, world);
    Matrix_Get(MATRIX_WORLD_VIEW, world_view);
    Matrix_Get(MATRIX_PROJECTION, projection);
    // World-view comes first and projection second; matrix products do not commute, so swapping
    // them would give another transform.
    Matrix_Multiply(wvp, world_view, projection);
    std::memcpy(out, world, 64);
    std::memcpy(out + 64, world_view, 64);
    std::memcpy(out + 128, wvp, 64);
}

// Fills 16 bytes. The fog end is not sent itself: it only enters through the reciprocal of the
// range, so a change of either distance alters the last value.
void StateManager_PackVertexMaterial(uint8_t* out) {
    PutInt(out, g_block.lighting_enable);
    PutInt(out + 4, g_block.fog_enable);
    PutFloat(out + 8, g_block.fog_start);
    PutFloat(out + 12, Fog_ReciprocalRange(g_block.fog_start, g_block.fog_end));
}

void StateManager_PackPixelMaterial(uint8_t* out) {
    // Clears the whole buffer first, so the bytes after the last field at offset 20 are zero and
    // not leftovers from the stack.
    std::memset(out, 0, kPixelMaterialBufferSize);
    PutInt(out, g_block.fog_enable);
    // The lowest byte comes first: the fog colour 0x0000FF gives 1, 0, 0 at the offsets 4, 8 and
    // 12.
    for (int i = 0; i < 3; ++i) PutFloat(out + 4 + 4 * i, static_cast<float>((g_block.fog_colour >> (8 * i)) & 0xFF) / 255.0f);
    PutInt(out + 16, g_block.alpha_test_enable);
    // Scaled from 0..255 to 0..1, so a reference of 128 becomes about 0.502.
    PutFloat(out + 20, static_cast<float>(g_block.alpha_ref) / 255.0f);
}

// ---- Flush -----------------------------------------------------------------------------------

int32_t StateManagerM_FlushSamplers() {
    if (!GR_D3D_Device) return 0;
    int32_t count = 0;
    bool low_level = static_cast<uint32_t>(Display_GetFeatureLevel()) <= static_cast<uint32_t>(gpu::FeatureLevel::Level_9_3);
    for (int32_t s = 0; s < 8; ++s) {
        uint32_t bit = 0x10u << s;
        if (!(g_state.dirty & bit)) continue;
        g_state.samplers[s].reset();
        gpu::SamplerDesc desc;
        // A mip filter of 2 selects anisotropic filtering for the whole sampler, and the min and
        // mag settings are then not looked at.
        if (g_block.mip_filter[s] == 2) {
            desc.filter = gpu::kFilterAnisotropic;
        } else {
            desc.filter = (g_block.min_filter[s] == 1 ? gpu::kFilterMinLinear : 0) |
                          (g_block.mag_filter[s] == 1 ? gpu::kFilterMagLinear : 0) |
                          (g_block.mip_filter[s] == 1 ? gpu::kFilterMipLinear : 0);
        }
        // Only 0 wraps; any other value clamps.
        desc.address_u = g_block.address_u[s] == 0 ? gpu::AddressMode::Wrap : gpu::AddressMode::Clamp;
        desc.address_v = g_block.address_v[s] == 0 ? gpu::AddressMode::Wrap : gpu::AddressMode::Clamp;
        desc.address_w = gpu::AddressMode::Clamp;
        desc.mip_lod_bias = g_block.mip_bias[s];
        desc.max_anisotropy = static_cast<uint32_t>(g_block.max_aniso[s]);
        desc.min_lod = g_block.min_mip[s];
        // Direct3D feature levels up to 9_3 accept no other maximum than the largest float, so the
        // stored limit applies to higher levels only.
        desc.max_lod = low_level ? std::numeric_limits<float>::max() : g_block.max_mip[s];
        desc.comparison_func = gpu::Comparison::Never;
        gpu::HResult r = GR_D3D_Device->create_sampler_state(desc, &g_state.samplers[s]);
        // The sampler failure names no call, line or file.
        Display_CheckHResult(r, "", "", 0);
        // Clears just this stage's bit, so the function can also run on its own without losing
        // other marks.
        g_state.dirty &= ~bit;
        count = s + 1;
    }
    return count;
}

// Call it before a draw, with fixed_function true when the built-in shaders are in use. Only then
// are the constant buffers sent, because a user shader gets its values through its own uniforms.
void StateManagerM_Flush(bool fixed_function) {
    // The matrix store and the lights mark their own changes; they are taken up here.
    if (Matrix_TakeDirty()) g_state.dirty |= kStateDirtyMatrices;
    // Taking a mark clears it at its source, so both are moved into the dirty bits before the
    // early return below; without a device they wait there for a later flush.
    if (Light_TakeDirty()) g_state.dirty |= kStateDirtyLighting;
    if (g_state.dirty == 0 || !GR_D3D_Device || !GR_D3D_Context) return;
    uint32_t& dirty = g_state.dirty;
    if (fixed_function) {
        if (dirty & kStateDirtyMatrices) {
            uint8_t bytes[kMatricesBufferSize];
            StateManager_PackMatrices(bytes);
            SendBuffer(&g_state.matrices, bytes, kMatricesBufferSize);
            // The slots are part of the contract with the built-in shaders: matrices 0, vertex
            // material 1 and lighting 2 for the vertex stage, pixel material 0 for the pixel
            // stage.
            GR_D3D_Context->vs_set_constant_buffer(0, g_state.matrices.get());
        }
        if (dirty & kStateDirtyVertexMaterial) {
            uint8_t bytes[kVertexMaterialBufferSize];
            StateManager_PackVertexMaterial(bytes);
            SendBuffer(&g_state.vertex_material, bytes, kVertexMaterialBufferSize);
            GR_D3D_Context->vs_set_constant_buffer(1, g_state.vertex_material.get());
        }
        if (dirty & kStateDirtyLighting) {
            uint8_t bytes[kLightingBufferSize];
            Lighting_PackBuffer(Light_GetLightingData(), bytes);
            SendBuffer(&g_state.lighting, bytes, kLightingBufferSize);
            GR_D3D_Context->vs_set_constant_buffer(2, g_state.lighting.get());
        }
        if (dirty & kStateDirtyPixelMaterial) {
            uint8_t bytes[kPixelMaterialBufferSize];
            StateManager_PackPixelMaterial(bytes);
            SendBuffer(&g_state.pixel_material, bytes, kPixelMaterialBufferSize);
            GR_D3D_Context->ps_set_constant_buffer(0, g_state.pixel_material.get());
        }
    }
    // These states apply to user shaders as well, so they are flushed whatever fixed_function
    // says.
    if (dirty & kStateDirtyBlend) FlushBlend();
    if (dirty & kStateDirtyDepthStencil) FlushDepthStencil();
    if (dirty & kStateDirtyRasterizer) FlushRasterizer();
    if (dirty & kStateDirtySamplers) {
        int32_t n = StateManagerM_FlushSamplers();
        // Binds every stage below n, including those not made this time, which get the sampler
        // they already had.
        for (int32_t s = 0; s < n; ++s) GR_D3D_Context->ps_set_sampler(static_cast<uint32_t>(s), g_state.samplers[s].get());
    }
    // After a user shader the fixed buffers wait for the next built-in draw.
    dirty = fixed_function ? 0 : (dirty & (kStateDirtyMatrices | kStateDirtyPixelMaterial | kStateDirtyVertexMaterial |
                                           kStateDirtyLighting));
}

// Drops the objects but leaves the block and the dirty bits alone. The next flush only makes the
// kinds that are marked, so mark everything, for example with StateManagerM_MarkDirty, before
// drawing again.
void StateManagerM_ReleaseAll() {
    g_state.matrices.reset();
    g_state.blend.reset();
    g_state.depth_stencil.reset();
    g_state.rasterizer.reset();
    for (auto& sampler : g_state.samplers) sampler.reset();
    g_state.pixel_material.reset();
    g_state.vertex_material.reset();
    g_state.lighting.reset();
}
