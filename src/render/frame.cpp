// The frame: graphics start-up and shut-down, the frame start and end, the clear of the current
// render targets and the display reset.
#include "render/frame.h"
#include "render/shader_objects.h"

#include <algorithm>
#include <span>

#include "platform/window_display.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "render/transforms.h"
#include "render/vertex_buffers.h"
#include "runtime/clock.h"
#include "runtime/profiler.h"

namespace gpu = platform::gpu;

namespace {

// Brings the graphics up and down, brackets each frame, resets the display and clears the current
// render targets. Start-up and display reset both clear through Graphics_Clear, which gathers the
// targets with CollectTargets and then picks one of two ways: a direct clear when the viewport
// matches the target exactly, a drawn quad otherwise. Frame start, frame end and clears return at
// once while there is no device. The shared g_frame holds the white texture with its id, the last
// present time, the last clear colour and the clear count, which the getters at the end hand out.
struct FrameGlobals {
    GPUTexture* white = nullptr;
    int32_t white_id = -1;
    int64_t last_present = 0;
    uint32_t last_clear_colour = 0;
    int64_t clears = 0;
};

FrameGlobals g_frame;

// One colour target of a clear: its view and its texture (null for the back buffer).
struct ClearTarget {
    // Borrowed, not owned: the texture's resources or the display keep the view, so a ClearTarget
    // must not outlive the clear that collected it.
    gpu::RenderTargetView* view = nullptr;
    GPUTexture* texture = nullptr;
};

// The colour targets of the current render-target level (at most one per slot) with its depth
// view, and the size of the first target; the back buffer and its depth view when the level has no
// colour target. Returns how many targets were written.
size_t CollectTargets(ClearTarget (&targets)[kRenderTargetSlots], gpu::DepthStencilView** depth, int32_t* width,
                      int32_t* height) {
    const RenderTargetLevel& level = GPUTarget_GetCurrent();
    size_t count = 0;
    for (GPUTexture* texture : level.colour) {
        // Empty slots are skipped and the array stays packed: with only slots 0 and 2 set, the
        // results are targets[0] and targets[1], so an index here is not a slot number.
        if (!texture) continue;
        // Prepare runs before the resources are read, and a texture that still has no target view
        // after it is left out of the clear.
        GPUTexture_Prepare(texture, false, -1);
        if (!texture->resources || !texture->resources->target_view) continue;
        if (count == 0) {
            *width = static_cast<int32_t>(texture->resources->desc.width);
            *height = static_cast<int32_t>(texture->resources->desc.height);
        }
        targets[count++] = {texture->resources->target_view.get(), texture};
    }
    *depth = nullptr;
    if (level.depth) {
        GPUTexture_Prepare(level.depth, false, -1);
        if (level.depth->resources) *depth = level.depth->resources->depth_view.get();
    }
    // No usable colour target means the back buffer, and its depth view then replaces the one
    // taken from the level. At least one target is therefore returned, and width and height are
    // always written.
    if (count == 0) {
        targets[count++] = {Display_GetBackBufferView(), nullptr};
        *depth = Display_GetBackBufferDepthView();
        *width = g_SwapChain ? static_cast<int32_t>(g_SwapChain->width()) : 0;
        *height = g_SwapChain ? static_cast<int32_t>(g_SwapChain->height()) : 0;
    }
    return count;
}

// The clear of a viewport smaller than its target: a quad over the viewport at the given depth,
// drawn with blending, culling and alpha test off, into every target in turn.
void DrawClear(std::span<const ClearTarget> targets, uint32_t colour, float depth, int32_t flags) {
    const render::ClipSpaceMatrices matrices;
    D3DState_Save();
    D3DState_SetRenderState(RS_CULLMODE, 0);
    D3DState_SetRenderState(RS_ALPHATESTENABLE, 0);
    D3DState_SetRenderState(RS_BLENDENABLE, 0);
    D3DState_SetRenderState(RS_COLORWRITEENABLE, (flags & kClearColour) ? 15 : 0);
    if (flags & kClearDepthStencil) {
        D3DState_SetRenderState(RS_ZTESTENABLE, 1);
        D3DState_SetRenderState(RS_ZFUNC, 8);
        D3DState_SetRenderState(RS_ZWRITEENABLE, 1);
    } else {
        D3DState_SetRenderState(RS_ZTESTENABLE, 0);
    }
    // A single target is drawn into as it is already bound. The back buffer, the one entry with a
    // null texture, is only ever returned alone, so the loop below never puts null in slot 0.
    bool several = targets.size() > 1;
    if (several) GPUTarget_Push();
    for (const ClearTarget& target : targets) {
        if (several) {
            GPUTarget_SetSlot(0, target.texture);
            // The other slots are emptied so that each quad reaches one target only; the push
            // before the loop and the pop after it keep the caller's level intact.
            for (int32_t slot = 1; slot < kRenderTargetSlots; ++slot) GPUTarget_SetSlot(slot, nullptr);
        }
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
        // Leaves the loop instead of returning, so the target level, matrices and states are still
        // put back.
        if (!v) break;
        // Clip-space corners, so the strip fills whatever viewport is set and nothing outside it.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], depth, colour};
        // Submits the quad while its own target and states are still set, before the next pass or
        // the restore changes them.
        VertexBuilder_Flush();
    }
    if (several) GPUTarget_Pop();
    matrices.restore();
    D3DState_Restore();
}

void DirectClear(std::span<const ClearTarget> targets, gpu::DepthStencilView* depth, uint32_t colour,
                 int32_t flags) {
    D3DState_Save();
    D3DState_SetRenderState(RS_COLORWRITEENABLE, 15);
    if (flags & kClearColour) {
        g_frame.last_clear_colour = colour;
        // Red is the lowest byte: 0xFF0080FF gives red 1.0, green 128 / 255 = about 0.5, blue 0
        // and alpha 1.0.
        const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
        for (const ClearTarget& target : targets) GR_D3D_Context->clear_render_target_view(target.view, rgba);
    }
    if ((flags & kClearDepthStencil) && depth) {
        GR_D3D_Context->clear_depth_stencil_view(depth, gpu::kClearDepth | gpu::kClearStencil, 1.0f, 0);
    }
    D3DState_Restore();
}

void MakeWhiteTexture() {
    if (g_frame.white) return;
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    TextureInfo info;
    g_frame.white = GPUTexture_CreateFromRGBA(white, 1, 1, &info);
    // Without the hook the id stays -1, which later tells FreeWhiteTexture to free the texture
    // itself.
    if (g_frame.white && g_RenderHooks.texture_register) g_frame.white_id = g_RenderHooks.texture_register(g_frame.white);
}

void FreeWhiteTexture() {
    if (!g_frame.white) return;
    // A registered texture is given up through its id and an unregistered one freed directly,
    // never both. Resetting the pointer and id afterwards lets MakeWhiteTexture build a new one.
    if (g_frame.white_id >= 0 && g_RenderHooks.texture_unregister) {
        g_RenderHooks.texture_unregister(g_frame.white_id);
    } else {
        GPUTexture_Free(g_frame.white);
    }
    g_frame.white = nullptr;
    g_frame.white_id = -1;
}

}  // namespace

// ---- Start-up and shut-down --------------------------------------------------------------------

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags) {
    int32_t desktop_w = 0, desktop_h = 0;
    platform::window_display::desktop_size(window, &desktop_w, &desktop_h);
    // A desktop size of 0 leaves the request unlimited. Each side is limited by itself: 2560 x
    // 1000 on a 1920 x 1080 desktop becomes 1920 x 1000.
    if (desktop_w > 0) width = std::min(width, desktop_w);
    if (desktop_h > 0) height = std::min(height, desktop_h);
    Graphics_StoreRenderSize(width, height);
    // The result is only handed back at the end; the steps below run even when it is false.
    bool result = Display_Init(window, width, height, flags);
    float identity[16];
    Matrix_Identity(identity);
    Matrix_Set(MATRIX_WORLD, identity);
    if (g_RenderHooks.textures_clear) g_RenderHooks.textures_clear();
    GPUState_Reset();
    GPUState_SetDefaults();
    Graphics_Clear(0, 1.0f, 0, kClearColour | kClearDepthStencil | 0x4);
    // Read back from the display, since the back buffer's size need not be the one requested.
    int32_t back_w = Display_GetWidth(), back_h = Display_GetHeight();
    Graphics_SetViewport(0, 0, back_w, back_h);
    View_SetArea(0, 0, static_cast<float>(back_w), static_cast<float>(back_h), 0);
    Display_InitDebugOverlay();
    MakeWhiteTexture();
    return result;
}

void GR_D3D_Shutdown() {
    // Buffers, shaders, the white texture and surfaces go first, and the display they were used
    // with is released last.
    VertexBuffer_ReleaseAllGPU();
    D3DShader_ReleaseAll();
    FreeWhiteTexture();
    if (g_RenderHooks.surfaces_free_all) g_RenderHooks.surfaces_free_all();
    VertexBuilder_Shutdown();
    Display_Release();
}

// ---- Frames ------------------------------------------------------------------------------------

bool Start_Frame() {
    if (!GR_D3D_Device) return false;
    runtime::ProfileScope section(Profiler::Start_Frame);
    Display_StartFrame();
    return true;
}

bool End_Frame(bool present) {
    if (!GR_D3D_Device) return false;
    runtime::ProfileScope section(Profiler::End_Frame);
    Display_EndFrame();
    if (present) {
        int64_t start = Clock_GetMicroseconds();
        Display_Present();
        int64_t elapsed = Clock_GetMicroseconds() - start;
        // Keeps only the time not spent waiting: a present of 16600 microseconds with 15000 of
        // waiting stores 1600.
        g_frame.last_present = elapsed - Display_GetLastWaitTime();
    } else {
        Display_WaitForFrame();
        g_frame.last_present = 0;
    }
    return true;
}

bool Display_Reset() {
    // Happens before the change is tried, so after a false return the surfaces are gone all the
    // same, and neither the clear nor the states have been redone.
    if (g_RenderHooks.surfaces_free_all) g_RenderHooks.surfaces_free_all();
    if (!Display_ApplyChange()) return false;
    Graphics_Clear(0, 1.0f, 0, kClearColour | kClearDepthStencil | 0x4);
    if (g_RenderHooks.legacy_game_data) {
        GPUState_SetDefaults();
    } else {
        GPUState_ApplyAll();
    }
    return true;
}

// ---- Clear -------------------------------------------------------------------------------------

void Graphics_Clear(uint32_t colour, float depth, int32_t unused, int32_t flags) {
    (void)unused;
    if (!GR_D3D_Device || !GR_D3D_Context || flags == 0) return;
    // What was drawn before the clear is drawn first, and the cache's pending changes are sent
    // now, so they cannot land between the clear's own states.
    VertexBuilder_Flush();
    ClearTarget slots[kRenderTargetSlots];
    gpu::DepthStencilView* depth_view = nullptr;
    int32_t width = 0, height = 0;
    // CollectTargets fills the slots, depth view and size, and its return value becomes the span's
    // length, so it has to run before the viewport comparison. The span points into the local
    // array.
    const std::span<const ClearTarget> targets(slots, CollectTargets(slots, &depth_view, &width, &height));
    const GraphicsViewport& vp = Graphics_GetViewport();
    // Position and size must both match: on a 640 x 480 target, a 640 x 480 viewport at 0, 0
    // clears directly, while the same viewport at 10, 0 or one of 320 x 240 is drawn.
    if (vp.x != 0 || vp.y != 0 || vp.width != width || vp.height != height) {
        DrawClear(targets, colour, depth, flags);
    } else {
        DirectClear(targets, depth_view, colour, flags);
    }
    ++g_frame.clears;
}

// ---- Frame globals -----------------------------------------------------------------------------

GPUTexture* Frame_GetWhiteTexture() { return g_frame.white; }
int32_t Frame_GetWhiteTextureId() { return g_frame.white_id; }
int64_t Frame_GetLastPresentTime() { return g_frame.last_present; }
uint32_t Frame_GetLastClearColour() { return g_frame.last_clear_colour; }
int64_t Frame_GetClearCount() { return g_frame.clears; }
