// Presenting the screen target: the frame start and end of the display layer, the copy of the
// screen target to the back buffer, frame pacing, present with its failure paths and the
// refresh-rate bookkeeping; and the window changes applied by a display reset.
#include <algorithm>

#include "platform/window_display.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/display_internal.h"
#include "render/frame.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "render/transforms.h"
#include "runtime/clock.h"
#include "runtime/console.h"

namespace gpu = platform::gpu;
namespace wd = platform::window_display;
using render::display_detail::DisplayState;
using render::display_detail::State;

namespace {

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
    if (g_RenderHooks.debug_overlay_frame_start) g_RenderHooks.debug_overlay_frame_start();
}

void Display_EndFrame() {
    DisplayState& d = State();
    if (!d.frame_open) return;
    if (g_RenderHooks.debug_overlay_draw) g_RenderHooks.debug_overlay_draw();
    if (GR_D3D_Device) {
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
    d.frame_open = false;
}

void Display_SetSyncInterval(int32_t interval) { State().sync_interval = interval; }
int64_t Display_GetLastWaitTime() { return State().last_wait; }

void Display_BlitScreenTexture() {
    DisplayState& d = State();
    GPUTexture* screen = GPUTexture_GetScreenTarget();
    if (!GR_D3D_Device || !g_SwapChain || !screen) return;
    // Pending vertices and cache changes go first, so that nothing of the frame lands between
    // the copy's own states.
    VertexBuilder_Flush();
    // The back buffer becomes the target: a level of its own with every slot empty.
    GPUTarget_Push();
    for (int32_t slot = 0; slot < kRenderTargetSlots; ++slot) GPUTarget_SetSlot(slot, nullptr);
    const render::ClipSpaceMatrices matrices;
    D3DState_SetRenderState(12, 0);  // blending off
    D3DState_Save();
    D3DState_SetRenderState(24, 15);
    D3DState_SetRenderState(5, 0);
    D3DState_SetRenderState(8, 0);
    D3DState_SetRenderState(1, 0);
    gpu::Context& ctx = *GR_D3D_Context;
    int32_t w = static_cast<int32_t>(g_SwapChain->width()), h = static_cast<int32_t>(g_SwapChain->height());
    ctx.rs_set_viewport({0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1});
    ctx.rs_set_scissor_rect({0, 0, w, h});
    if (auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleStrip, screen, kVertexFormatTextured, 4))) {
        v[0] = {0, 1, 0xFFFFFFFF, -1, -1, 0};
        v[1] = {0, 0, 0xFFFFFFFF, -1, 1, 0};
        v[2] = {1, 1, 0xFFFFFFFF, 1, -1, 0};
        v[3] = {1, 0, 0xFFFFFFFF, 1, 1, 0};
        VertexBuilder_Flush();
    }
    matrices.restore();
    D3DState_Restore();
    D3DState_SetRenderState(12, 1);
    Graphics_SetViewportRaw(0, 0, d.back_width, d.back_height);
    GPUTarget_Pop();
}

// The GL swap waits for as many vertical blanks as its interval asks, so no separate sleep and
// wait for the blank come before it: the frame's swap interval (1, 2 or 3 when the refresh is a
// whole multiple of the game rate) is the wait. What stays here is the timing error the frame
// loop's measurement reads, and the answer to whether the present must wait by itself.
bool Display_WaitForFrame() {
    DisplayState& d = State();
    int64_t now = Clock_GetMicroseconds();
    d.previous_stamp = d.last_stamp;
    if (d.last_stamp == -1) d.last_stamp = now;
    if (d.reset_countdown == 1) return false;
    if (d.sync_interval < 1) return true;
    const double period = 1000000.0 / std::max(1.0f, d.current_refresh);
    const double frame = 1000000.0 / GameSpeed();
    if (d.previous_stamp != -1) {
        double error = static_cast<double>(d.timing_error) + frame - static_cast<double>(now - d.previous_stamp);
        d.timing_error = static_cast<int64_t>(std::clamp(error, -period, period));
    }
    d.last_stamp = now;
    return false;
}

namespace {

// After a present made with a swap interval: when most of the recent presents came sooner than
// their interval lasts at the refresh rate, the present does not wait for the blank, and the
// display falls back to sleep timing (the frame loop then sleeps out each frame itself).
void check_present_waited(DisplayState& d, uint32_t interval) {
    const int64_t now = Clock_GetMicroseconds();
    const int64_t last = d.last_present;
    d.last_present = now;
    if (last < 0) return;
    const double expected = interval * 1000000.0 / std::max(1.0f, d.current_refresh);
    const bool waits_not = d.present_periods.record(now - last, expected);
    // A present that came back before its blanks could have passed did not wait for them: the rest
    // of the period is slept out here, so the game never runs faster than its rate while the
    // display is still deciding. The next period is measured from the end of that sleep, so such
    // presents still count as early.
    const int64_t short_by = static_cast<int64_t>(expected) - (now - last);
    if (short_by > 0) {
        Clock_SleepMicroseconds(short_by, false);
        d.last_present = Clock_GetMicroseconds();
    }
    if (!waits_not) return;
    DebugConsole_Printf("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
    d.sleep_fallback = true;
    d.waits.clear();
    d.present_periods.clear();
    d.last_present = -1;
}

}  // namespace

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
    const bool blank_timing = d.timing_method == 0 && !d.sleep_fallback;
    if (blank_timing) {
        int64_t start = Clock_GetMicroseconds();
        bool must_wait = Display_WaitForFrame();
        d.last_wait = Clock_GetMicroseconds() - start;
        // The frame loop's interval, so that a game at half or a third of the refresh rate
        // waits for two or three blanks.
        interval = (!must_wait || d.sync_interval != 0) ? static_cast<uint32_t>(std::max(1, d.sync_interval)) : 0;
    } else {
        interval = d.vsync ? 1 : 0;
    }
    gpu::HResult r = g_SwapChain->present(interval);
    if (blank_timing && interval > 0) check_present_waited(d, interval);
    else d.last_present = -1;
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
        d.present_periods.clear();
        d.last_present = -1;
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
void Display_SetNoResizeNeeded() { State().no_resize_needed = true; }
int32_t Display_GetResetCountdown() { return State().reset_countdown; }

bool Display_ApplyChange() {
    Display_ApplyWindowChange();
    return true;
}

void Display_ApplyWindowChange() {
    DisplayState& d = State();
    d.sleep_fallback = false;
    d.present_periods.clear();
    d.last_present = -1;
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
    // The mark of window_set_rectangle stands; otherwise no resize is needed when the size stays.
    if (target_w == d.back_width && target_h == d.back_height) d.no_resize_needed = true;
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
    Display_SetRenderSize(d.back_width, d.back_height);
    Graphics_Clear(0, 1.0f, 0, 7);
    d.pending_width = d.pending_height = -1;
}

void Display_ResizeWindowToPending() {
    DisplayState& d = State();
    if (d.fullscreen_applied || d.pending_width == -1 || !d.window) return;
    wd::set_client_size(d.window, d.pending_width, d.pending_height);
    Display_SetRenderSize(d.pending_width, d.pending_height);
}
