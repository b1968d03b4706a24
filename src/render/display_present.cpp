// Presenting the screen target: the frame start and end of the display layer, the copy of the
// screen target to the back buffer, frame pacing, present with its failure paths and the
// refresh-rate bookkeeping; and the window changes applied by a display reset.
#include <algorithm>

#include "host/console.h"
#include "platform/window_display.h"
#include "render/display.h"
#include "render/display_internal.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "runtime/clock.h"

namespace gpu = platform::gpu;
namespace wd = platform::window_display;
using render::display_detail::DisplayState;
using render::display_detail::State;

namespace {

// Format-24 vertices: texture coordinate, colour 0xAABBGGRR, position.
struct BlitVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

const char* kBlitVertexShader = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
out vec4 v_colour;
out vec2 v_texcoord;
void main() {
    gl_Position = vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_texcoord = in_TexCoord;
}
)";

const char* kBlitPixelShader = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
uniform sampler2D screen_texture;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = texture(screen_texture, v_texcoord) * v_colour; }
)";

bool MakeBlitObjects(DisplayState& d) {
    if (d.blit_vertices) return true;
    gpu::ShaderSource vs;
    vs.glsl = kBlitVertexShader;
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    gpu::ShaderSource ps;
    ps.glsl = kBlitPixelShader;
    ps.samplers = {{"screen_texture", 0}};
    const gpu::InputElement elements[] = {
        {"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 0},
        {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 8},
        {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 12},
    };
    gpu::BufferDesc buffer{sizeof(BlitVertex) * 4, gpu::Usage::Dynamic, gpu::kBindVertexBuffer, gpu::kCpuAccessWrite};
    gpu::HResult r = GR_D3D_Device->create_vertex_shader(vs, &d.blit_vs);
    if (gpu::Succeeded(r)) r = GR_D3D_Device->create_pixel_shader(ps, &d.blit_ps);
    if (gpu::Succeeded(r)) r = GR_D3D_Device->create_input_layout(elements, 3, *d.blit_vs, &d.blit_layout);
    if (gpu::Succeeded(r)) r = GR_D3D_Device->create_buffer(buffer, nullptr, &d.blit_vertices);
    D3D_CheckResult(r, "GR_D3D_Device->CreateInputLayout");
    if (gpu::Failed(r)) render::display_detail::ReleaseBlitObjects();
    return gpu::Succeeded(r);
}

double GameSpeed() {
    double speed = g_RenderHooks.game_speed ? g_RenderHooks.game_speed() : 60.0;
    return speed > 0 ? speed : 60.0;
}

}  // namespace

// ---- Frames ------------------------------------------------------------------------------------

void Display_StartFrame() {
    DisplayState& d = State();
    if (d.frame_open || !GR_D3D_Device) return;
    ++d.frame_count;
    Texture_UnbindAllStages();
    GPUTarget_SetSlot(0, GPUTexture_GetScreenTarget());
    d.frame_open = true;
}

void Display_EndFrame() {
    DisplayState& d = State();
    if (!d.frame_open) return;
    if (GR_D3D_Device) render::batch_flush();
    d.frame_open = false;
}

void Display_SetSyncInterval(int32_t interval) { State().sync_interval = interval; }
int64_t Display_GetLastWaitTime() { return State().last_wait; }

void Display_BlitScreenTexture() {
    DisplayState& d = State();
    GPUTexture* screen = GPUTexture_GetScreenTarget();
    if (!GR_D3D_Device || !g_SwapChain || !screen || !MakeBlitObjects(d)) return;
    // The back buffer becomes the target: a level of its own with every slot empty.
    GPUTarget_Push();
    for (int32_t slot = 0; slot < kRenderTargetSlots; ++slot) GPUTarget_SetSlot(slot, nullptr);
    D3DState_SetRenderState(12, 0);  // blending off
    D3DState_Save();
    D3DState_SetRenderState(24, 15);
    D3DState_SetRenderState(5, 0);
    D3DState_SetRenderState(8, 0);
    D3DState_SetRenderState(1, 0);
    gpu::Context& ctx = *GR_D3D_Context;
    ctx.rs_set_viewport({0, 0, static_cast<float>(g_SwapChain->width()), static_cast<float>(g_SwapChain->height()), 0, 1});
    ctx.rs_set_scissor_rect({0, 0, static_cast<int32_t>(g_SwapChain->width()), static_cast<int32_t>(g_SwapChain->height())});
    Texture_SetStageTexture(0, screen, false);
    const BlitVertex quad[4] = {
        {0, 1, 0xFFFFFFFF, -1, -1, 0},
        {0, 0, 0xFFFFFFFF, -1, 1, 0},
        {1, 1, 0xFFFFFFFF, 1, -1, 0},
        {1, 0, 0xFFFFFFFF, 1, 1, 0},
    };
    ctx.update_buffer(d.blit_vertices.get(), quad, 0, sizeof quad);
    ctx.vs_set_shader(d.blit_vs.get());
    ctx.ps_set_shader(d.blit_ps.get());
    ctx.ia_set_input_layout(d.blit_layout.get());
    ctx.ia_set_vertex_buffer(d.blit_vertices.get(), sizeof(BlitVertex), 0);
    ctx.ia_set_primitive_topology(gpu::Topology::TriangleStrip);
    StateManagerM_Flush(false);
    ctx.draw(4, 0);
    D3DState_Restore();
    D3DState_SetRenderState(12, 1);
    ctx.rs_set_viewport({0, 0, static_cast<float>(d.back_width), static_cast<float>(d.back_height), 0, 1});
    GPUTarget_Pop();
}

bool Display_WaitForFrame() {
    DisplayState& d = State();
    int64_t now = Clock_GetMicroseconds();
    d.previous_stamp = d.last_stamp;
    if (d.last_stamp == -1) d.last_stamp = now;
    if (d.reset_countdown == 1) return false;
    if (d.sync_interval < 1) return true;
    const double period = 1000000.0 / std::max(1.0f, d.current_refresh);
    const double frame = 1000000.0 / GameSpeed();
    bool result = true;
    if (static_cast<double>(now - d.last_stamp - d.timing_error) < frame) {
        double sleep = frame - 1500.0 - static_cast<double>(now - d.last_stamp) + static_cast<double>(d.timing_error);
        Clock_SleepMicroseconds(static_cast<int64_t>(std::clamp(sleep, 0.0, 1000000.0)), true);
        // The GPU layer's outputs cannot wait for the vertical blank, so the first early frame
        // switches to sleep timing.
        DebugConsole_Printf("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        d.sleep_fallback = true;
        d.waits.clear();
        result = false;
    }
    if (d.previous_stamp != -1) {
        double error = static_cast<double>(d.timing_error) + frame - static_cast<double>(now - d.previous_stamp);
        d.timing_error = static_cast<int64_t>(std::clamp(error, -period, period));
    }
    d.last_stamp = now;
    return result;
}

void Display_Present() {
    DisplayState& d = State();
    if (!GR_D3D_Device || !g_SwapChain) return;
    d.presenting = true;
    if (!d.shown) {
        int32_t times = (d.flags & kDisplayFlagShowOnce) ? 1 : 10;
        for (int32_t i = 0; i < times; ++i) {
            wd::show(d.window);
            if (g_RenderHooks.process_messages) g_RenderHooks.process_messages();
        }
        d.shown = true;
    }
    Display_BlitScreenTexture();
    d.last_wait = 0;
    if (d.reset_countdown == 1) {
        d.presenting = false;
        return;
    }
    uint32_t interval;
    if (d.timing_method == 0 && !d.sleep_fallback) {
        int64_t start = Clock_GetMicroseconds();
        bool must_wait = Display_WaitForFrame();
        d.last_wait = Clock_GetMicroseconds() - start;
        interval = (!must_wait || d.sync_interval != 0) ? 1 : 0;
    } else {
        interval = d.vsync ? 1 : 0;
    }
    gpu::HResult r = g_SwapChain->present(interval);
    if (r == gpu::kDeviceRemoved || r == gpu::kDeviceReset) {
        Display_RecreateDevice();
    } else if (r == gpu::kInvalidCall && d.window_active) {
        Display_CreateSwapChain(d.window, d.swap_width, d.swap_height, d.flags);
        GPUTexture_RecreateScreenTarget();
        Clock_SleepMicroseconds(1000000, false);
    } else {
        D3D_CheckResult(r, "g_SwapChain->Present");
    }
    // Refresh rates: the display mode's rate stands for both the compositor's and the monitor's.
    float rate = wd::refresh_rate(d.window);
    d.dwm_refresh = rate;
    int32_t monitor = wd::display_index(d.window);
    if (monitor != d.monitor) {
        d.monitor = monitor;
        d.sleep_fallback = false;
        d.waits.clear();
    }
    if (rate > 0 && (d.current_refresh > rate * 1.01f || d.current_refresh * 1.01f < rate)) d.current_refresh = rate;
    d.current_refresh = std::min(d.current_refresh, d.dwm_refresh);
    d.presenting = false;
}

// ---- Display changes ---------------------------------------------------------------------------

void Display_SetPendingSize(int32_t width, int32_t height) {
    State().pending_width = width;
    State().pending_height = height;
}
void Display_SetFullscreenWanted(bool fullscreen) { State().fullscreen_wanted = fullscreen; }
bool Display_IsFullscreen() { return State().fullscreen_applied; }
void Display_SetResetCountdown(int32_t frames) { State().reset_countdown = frames; }
int32_t Display_GetResetCountdown() { return State().reset_countdown; }

bool Display_ApplyChange() {
    Display_ApplyWindowChange();
    return true;
}

void Display_ApplyWindowChange() {
    DisplayState& d = State();
    d.sleep_fallback = false;
    bool leaving = !d.fullscreen_wanted && d.fullscreen_applied;
    bool entering = d.fullscreen_wanted && !d.fullscreen_applied;
    if (entering) {
        d.windowed_width = d.back_width;
        d.windowed_height = d.back_height;
    }
    if (leaving && d.pending_width == -1) {
        d.pending_width = d.windowed_width;
        d.pending_height = d.windowed_height;
        d.windowed_width = d.windowed_height = 0;
    }
    int32_t target_w = d.pending_width != -1 ? d.pending_width : d.back_width;
    int32_t target_h = d.pending_height != -1 ? d.pending_height : d.back_height;
    d.no_resize_needed = target_w == d.back_width && target_h == d.back_height;
    if (d.fullscreen_wanted) {
        int32_t w, h;
        wd::desktop_size(d.window, &w, &h);
        d.back_width = d.max_width = w;
        d.back_height = d.max_height = h;
        if (!d.no_resize_needed) DebugConsole_Printf("Resizing fullscreen window...");
        Display_CreateSwapChain(d.window, d.back_width, d.back_height, d.flags);
    } else {
        d.back_width = d.saved_width = target_w;
        d.back_height = d.saved_height = target_h;
        if (!d.no_resize_needed) {
            d.max_width = target_w;
            d.max_height = target_h;
        }
        Display_CreateSwapChain(d.window, d.back_width, d.back_height, d.flags);
        if (!d.no_resize_needed) {
            DebugConsole_Printf("Resizing window...");
            wd::set_client_size_centred(d.window, target_w, target_h);
        }
    }
    d.no_resize_needed = false;
    GPUTexture_RecreateScreenTarget();
    if (g_RenderHooks.set_render_size) g_RenderHooks.set_render_size(d.back_width, d.back_height);
    if (g_RenderHooks.graphics_clear) g_RenderHooks.graphics_clear();
    d.pending_width = d.pending_height = -1;
}

void Display_ResizeWindowToPending() {
    DisplayState& d = State();
    if (d.fullscreen_applied || d.pending_width == -1 || !d.window) return;
    wd::set_client_size(d.window, d.pending_width, d.pending_height);
    if (g_RenderHooks.set_render_size) g_RenderHooks.set_render_size(d.pending_width, d.pending_height);
}
