// The eight texture stages and the render-target stack over the display's context.
#include "render/texture_stages.h"

#include "render/display.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "runtime/console.h"

namespace gpu = platform::gpu;

namespace {

// Records which texture each pixel-shader stage holds and which textures each render-target level
// draws into, and passes both to the device context. A stage without a texture gets the white
// texture's view. The two records are kept from overlapping: an unforced bind is checked against
// the current level, and applying a level first takes its colour textures out of the stages. Stack
// changes are recorded even without a device, while a stage bind is not.
GPUTexture* g_stages[kTextureStages] = {};
// Only levels 0 to g_level are live. A pop leaves the old contents above g_level, and the next
// push overwrites them.
RenderTargetLevel g_levels[kRenderTargetLevels];
int32_t g_level = 0;

void CountBind() {
    if (g_RenderHooks.count_texture_bind) g_RenderHooks.count_texture_bind();
}

// The white texture's view, prepared for the current device; null without a white texture.
gpu::ShaderResourceView* WhiteView() {
    GPUTexture* white = GPUTexture_GetWhite();
    if (!white) return nullptr;
    GPUTexture_Prepare(white, true, -1);
    return white->resources ? white->resources->view.get() : nullptr;
}

}  // namespace

GPUTexture* Texture_GetStageTexture(int32_t stage) {
    return stage >= 0 && stage < kTextureStages ? g_stages[stage] : nullptr;
}

bool Texture_StageHasTexture(int32_t stage) { return Texture_GetStageTexture(stage) != nullptr; }

void Texture_SetStageTexture(int32_t stage, GPUTexture* texture, bool force) {
    if (stage < 0 || stage >= kTextureStages) return;
    if (!force) {
        if (g_stages[stage] == texture) return;
        // Null has to skip these checks: it would match an empty colour or depth slot, and
        // unbinding a stage would then be refused.
        if (g_level > 0 && texture) {
            const RenderTargetLevel& level = g_levels[g_level];
            if (level.depth == texture) {
                DebugConsole_Printf("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (GPUTexture* slot : level.colour) {
                if (slot == texture) {
                    DebugConsole_Printf("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
        }
    }
    // Returns before the table is written, so without a device or context a stage keeps its old
    // entry.
    if (!GR_D3D_Device || !GR_D3D_Context) return;
    // A stage that goes from empty to bound gets its sampler sent again.
    if (!g_stages[stage] && texture) StateManagerM_MarkDirty(0x10u << stage);
    g_stages[stage] = texture;
    gpu::ShaderResourceView* view = nullptr;
    if (!texture) {
        view = WhiteView();
    } else {
        GPUTexture_Prepare(texture, true, render::stage_mip_mode(stage));
        if (texture->resources && texture->resources->view) {
            view = texture->resources->view.get();
        } else {
            view = WhiteView();
            // The table forgets a texture that got no view. If it stayed recorded, the next
            // unforced bind of it would stop at the same-texture test and never try again.
            g_stages[stage] = nullptr;
        }
    }
    GR_D3D_Context->ps_set_shader_resource(static_cast<uint32_t>(stage), view);
    CountBind();
}

void Texture_BindToStage(int32_t stage, GPUTexture* texture) { Texture_SetStageTexture(stage, texture, false); }

void Texture_UnbindAllStages() {
    if (GR_D3D_Context) {
        gpu::ShaderResourceView* white = WhiteView();
        for (int32_t s = 0; s < kTextureStages; ++s) {
            GR_D3D_Context->ps_set_shader_resource(static_cast<uint32_t>(s), white);
            CountBind();
        }
    }
    // Runs even without a context. With each entry null, the next successful bind of a texture
    // also marks that stage's sampler for sending.
    for (GPUTexture*& stage : g_stages) stage = nullptr;
}

void Texture_UnbindFromStages(GPUTexture* texture, bool force) {
    if (!texture) return;
    for (int32_t s = 0; s < kTextureStages; ++s) {
        if (g_stages[s] == texture) Texture_SetStageTexture(s, nullptr, force);
    }
    // Without a device the binding calls stop early; the table must still forget the texture.
    for (GPUTexture*& stage : g_stages) {
        if (stage == texture) stage = nullptr;
    }
}

// ---- Render-target stack -----------------------------------------------------------------------

int32_t GPUTarget_GetLevel() { return g_level; }
const RenderTargetLevel& GPUTarget_GetCurrent() { return g_levels[g_level]; }

void GPUTarget_Reset() {
    // Clears the record only; the device keeps its targets until the next GPUTarget_Apply.
    for (RenderTargetLevel& level : g_levels) level = RenderTargetLevel{};
    g_level = 0;
}

bool GPUTarget_Push() {
    if (g_level >= kRenderTargetLevels - 1) return false;
    // The new level starts with the same targets, so there is nothing to flush or apply until a
    // slot changes.
    g_levels[g_level + 1] = g_levels[g_level];
    ++g_level;
    return true;
}

bool GPUTarget_Pop() {
    // Flushed before the level changes, while the old targets are still set, so that batched
    // drawing goes to them.
    render::batch_flush();
    if (g_level > 0) --g_level;
    GPUTarget_Apply();
    return true;
}

bool GPUTarget_SetSlot(int32_t slot, GPUTexture* texture) {
    render::batch_flush();
    if (slot < 0 || slot >= kRenderTargetSlots) return false;
    g_levels[g_level].colour[slot] = texture;
    // Depth follows slot 0 only: null in slot 0 clears the depth slot too, and slots 1 to 3 leave
    // it as it was.
    if (slot == 0) g_levels[g_level].depth = texture;
    GPUTarget_Apply();
    return true;
}

void GPUTarget_RemoveTexture(GPUTexture* texture) {
    if (!texture) return;
    for (int32_t l = 0; l <= g_level; ++l) {
        for (GPUTexture*& slot : g_levels[l].colour) {
            if (slot == texture) slot = nullptr;
        }
        if (g_levels[l].depth == texture) g_levels[l].depth = nullptr;
    }
}

bool GPUTarget_IsColourTarget(const GPUTexture* texture) {
    for (int32_t l = 0; l <= g_level; ++l) {
        // Null would match any empty slot and give true, so callers test for null first, as
        // Texture_Free does.
        for (const GPUTexture* slot : g_levels[l].colour) {
            if (slot == texture) return true;
        }
    }
    return false;
}

void GPUTarget_Apply() {
    if (!GR_D3D_Device || !GR_D3D_Context) return;
    RenderTargetLevel& level = g_levels[g_level];
    gpu::RenderTargetView* views[kRenderTargetSlots] = {};
    bool any = false;
    for (int32_t i = 0; i < kRenderTargetSlots; ++i) {
        GPUTexture* texture = level.colour[i];
        if (!texture) continue;
        GPUTexture_Prepare(texture, false, -1);
        GPUTextureResources* res = texture->resources.get();
        if (!res) continue;
        if (res->flags & kResourceMultisampled) res->flags |= kResourceResolveNeeded;
        views[i] = res->target_view.get();
        any = any || views[i];
        // Direct3D does not allow a resource to be read by a shader and written as a target at
        // once, so it leaves the stages before the targets are set below.
        Texture_UnbindFromStages(texture, true);
    }
    gpu::DepthStencilView* depth = nullptr;
    if (level.depth) {
        GPUTexture_Prepare(level.depth, false, -1);
        if (level.depth->resources) depth = level.depth->resources->depth_view.get();
    }
    // Also reached when the level names textures but none of them yielded a view. A depth view
    // alone is enough to keep the back buffer out.
    if (!any && !depth) {
        views[0] = Display_GetBackBufferView();
        depth = Display_GetBackBufferDepthView();
    }
    // Passes all four slots each time, so that null views clear what an earlier level had set
    // there.
    GR_D3D_Context->om_set_render_targets(kRenderTargetSlots, views, depth);
}
