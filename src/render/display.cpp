// The device and the display: device creation with its fallback, the swap chain, the device-call
// check, rebuilding after a lost device, release, settings and queries. Presenting, pacing, the
// screen copy and window changes are in display_present.cpp.
#include "render/display.h"

#include <cstdio>
#include <cstring>

#include "platform/window_display.h"
#include "render/batcher.h"
#include "render/builtin_images.h"
#include "render/display_internal.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "runtime/console.h"

namespace gpu = platform::gpu;
namespace wd = platform::window_display;
using render::display_detail::DisplayState;
using render::display_detail::State;

// Creates, rebuilds and releases the GPU device and its swap chain, and answers queries about them
// from one shared DisplayState. Display_Init records the window and its size, makes the device,
// then the swap chain, then the objects that live on the device. Display_RecreateDevice tears all
// of that down and runs the same sequence again with the stored window, size and flags. The state
// owns the objects; the raw globals are refreshed after each creation and nulled on release, so a
// null global is the test for "no device". Failed calls go through Display_CheckHResult, whose
// device_lost mark stays until a new device is made.
gpu::Device* GR_D3D_Device = nullptr;
gpu::Context* GR_D3D_Context = nullptr;
gpu::SwapChain* g_SwapChain = nullptr;

namespace render::display_detail {

// A function-local static is built on the first call, so the state is usable whichever source file
// asks for it first.
DisplayState& State() {
    static DisplayState state;
    return state;
}

}  // namespace render::display_detail

// ---- Device state ------------------------------------------------------------------------------

int32_t Display_GetDeviceGeneration() { return State().generation; }
int32_t Display_GetMultisampleCount() { return State().aa_level; }
gpu::FeatureLevel Display_GetFeatureLevel() {
    return GR_D3D_Device ? GR_D3D_Device->feature_level() : gpu::FeatureLevel::Level_9_1;
}
gpu::RenderTargetView* Display_GetBackBufferView() { return g_SwapChain ? g_SwapChain->render_target_view() : nullptr; }
gpu::DepthStencilView* Display_GetBackBufferDepthView() {
    return g_SwapChain ? g_SwapChain->depth_stencil_view() : nullptr;
}
bool Display_IsDeviceLost() { return State().device_lost; }
bool Display_IsDeviceReady() { return State().ready; }

void Display_CheckHResult(gpu::HResult result, const char* call, const char* file, int line) {
    DisplayState& d = State();
    // Once the device is marked lost, the failures that follow from the loss stay silent;
    // Display_CreateDevice clears the mark on success.
    if (gpu::Succeeded(result) || d.device_lost) return;
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p) {
        // base moves past every separator met, so "src/render/display.cpp" ends as "display.cpp".
        // Both slash kinds count because __FILE__ depends on the compiler.
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    char text[1024];
    int n = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                          static_cast<uint32_t>(result), call ? call : "", line, base);
    if (result == gpu::kDeviceRemoved) {
        d.device_lost = true;
        // Without a device there is nobody to ask, so the removal itself stands as the reason and
        // the text goes only to the console.
        gpu::HResult reason = GR_D3D_Device ? GR_D3D_Device->device_removed_reason() : gpu::kDeviceRemoved;
        // snprintf returns the length it wanted to write, which may exceed the buffer. Without
        // this check the remaining size would wrap round to a huge value.
        if (n > 0 && static_cast<size_t>(n) < sizeof text) {
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nDevice lost - reason: 0x%x\n",
                          static_cast<uint32_t>(reason));
        }
        if (reason == gpu::kDeviceRemoved) {
            DebugConsole_Printf("%s", text);
            return;
        }
    }
    runtime::show_message_box(text);
}

// ---- Device and swap chain ---------------------------------------------------------------------

void Display_CreateDevice() {
    DisplayState& d = State();
    gpu::HResult result = gpu::kFail;
    // The software driver is tried only after the hardware driver fails. If both fail, the result
    // reported below is that of the software attempt.
    for (gpu::DriverType driver : {gpu::DriverType::Hardware, gpu::DriverType::Software}) {
        gpu::DeviceOptions options;
        // The window in the state picks the backend, so it must be stored before this call:
        // Display_Init does so, and a rebuild reuses the stored one.
        options.backend = d.window ? gpu::Backend::Window : gpu::Backend::Headless;
        options.sdl_window = d.window;
        options.driver = driver;
        result = gpu::Device::create(options, &d.device);
        if (gpu::Succeeded(result)) break;
    }
    if (!d.device) {
        Display_CheckHResult(result, "D3D11CreateDevice", __FILE__, __LINE__);
        return;
    }
    DebugConsole_Printf(d.device->driver_type() == gpu::DriverType::Hardware ? "DirectX11: Using hardware device\n"
                                                                             : "DirectX11: Using warp device\n");
    GR_D3D_Device = d.device.get();
    GR_D3D_Context = &d.device->immediate_context();
    // The generation rises only when a device was really made, so objects tagged with an older
    // number can be recognised as stale.
    ++d.generation;
    d.device_lost = false;
}

void Display_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t flags) {
    DisplayState& d = State();
    d.window = window;
    d.flags = flags;
    // The sizes are stored before the device check, so the size queries and a later rebuild have
    // them even when no device exists.
    d.back_width = d.swap_width = width;
    d.back_height = d.swap_height = height;
    if (!GR_D3D_Device) return;
    const char* occluded = "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n";
    if (!d.swap_chain) {
        GR_D3D_Context->om_set_render_targets(0, nullptr, nullptr);
        GR_D3D_Context->flush();
        d.adapter = GR_D3D_Device->adapter_description();
        gpu::OutputDesc output = GR_D3D_Device->output();
        d.desktop_right = output.desktop.right;
        d.desktop_bottom = output.desktop.bottom;
        gpu::HResult r = GR_D3D_Device->create_swap_chain(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                          &d.swap_chain);
        D3D_CheckResult(r, "pDXGIFactory->CreateSwapChain");
        if (!d.swap_chain) return;
        if (d.fullscreen_wanted) {
            // Only a successful switch counts as applied. After a failure fullscreen_wanted stays
            // true, so the next window change sees the two differ and tries again.
            d.fullscreen_applied = gpu::Succeeded(d.swap_chain->set_fullscreen_state(true));
            if (!d.fullscreen_applied) DebugConsole_Printf("%s", occluded);
        }
    } else {
        DebugConsole_Printf("Resizing swap chain...\n");
        d.resizing = true;
        // Direct3D does not resize swap-chain buffers that are still referenced, so the
        // back-buffer view is unbound first.
        GR_D3D_Context->om_set_render_targets(0, nullptr, nullptr);
        gpu::HResult r = d.swap_chain->resize_buffers(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        // The rebuild drops this swap chain and calls this function again with the size stored
        // above, which then takes the creation branch. That inner call finishes the setup, hence
        // the return here.
        if (r == gpu::kDeviceRemoved) {
            d.resizing = false;
            Display_RecreateDevice();
            return;
        }
        // Called for false as well, because this is also how an existing swap chain leaves
        // fullscreen.
        gpu::HResult f = d.swap_chain->set_fullscreen_state(d.fullscreen_wanted);
        if (d.fullscreen_wanted) {
            d.fullscreen_applied = gpu::Succeeded(f);
            if (!d.fullscreen_applied) DebugConsole_Printf("%s", occluded);
        } else {
            d.fullscreen_applied = false;
        }
        d.resizing = false;
    }
    g_SwapChain = d.swap_chain.get();
    // The viewport follows the size the swap chain reports, not the size requested.
    GR_D3D_Context->rs_set_viewport({0, 0, static_cast<float>(g_SwapChain->width()),
                                     static_cast<float>(g_SwapChain->height()), 0, 1});
    gpu::RenderTargetView* view = g_SwapChain->render_target_view();
    GR_D3D_Context->om_set_render_targets(1, &view, nullptr);
    const float black[4] = {0, 0, 0, 1};
    GR_D3D_Context->clear_render_target_view(view, black);
    // -1 means no size is pending. Callers that need the pending size must read it before calling
    // here, as Display_ApplyWindowChange does.
    d.pending_width = d.pending_height = -1;
}

bool Display_Init(void* window, int32_t width, int32_t height, uint32_t flags) {
    DisplayState& d = State();
    d.window = window;
    // A new display starts its pacing, showing and pending changes afresh.
    d.last_stamp = d.previous_stamp = -1;
    d.timing_error = 0;
    d.waits.clear();
    d.sleep_fallback = false;
    d.monitor = -1;
    d.shown = d.frame_open = false;
    d.reset_countdown = 0;
    d.pending_width = d.pending_height = -1;
    if (flags & kDisplayFlagFullscreen) {
        // The requested size is kept for the return to a window, and the desktop size replaces it.
        // A 1280 x 720 request on a 1920 x 1080 desktop saves 1280 x 720 and makes a 1920 x 1080
        // swap chain.
        d.windowed_width = width;
        d.windowed_height = height;
        d.fullscreen_wanted = d.fullscreen_applied = true;
        wd::desktop_size(window, &width, &height);
        d.max_width = width;
        d.max_height = height;
    } else {
        d.fullscreen_wanted = d.fullscreen_applied = false;
        d.max_width = width;
        d.max_height = height;
    }
    d.aa_level = 0;
    d.vsync = (flags & kDisplayFlagVSync) != 0;
    // The order matters: the swap chain needs the device, and the textures, shaders and hook
    // objects below are made on it.
    Display_CreateDevice();
    Display_CreateSwapChain(window, width, height, flags);
    Texture_SetMaxSizeForFeatureLevel();
    GPUTexture_RecreateDefaults();
    VertexBuilder_CreateBuiltinShaders();
    if (g_RenderHooks.device_objects_create) g_RenderHooks.device_objects_create();
    StateManagerM_MarkDirty(kStateDirtyAll);
    d.ready = GR_D3D_Device != nullptr;
    d.interpolate = (flags & kDisplayFlagInterpolate) != 0;
    d.room_option = (flags & kDisplayFlagRoomOption) != 0;
    d.aa_mask = 0;
    if (GR_D3D_Device) {
        for (int32_t samples : {2, 4, 8, 16}) {
            uint32_t colour = 0, depth = 0;
            gpu::HResult r = GR_D3D_Device->check_multisample_quality_levels(gpu::Format::R8G8B8A8_UNorm,
                                                                             static_cast<uint32_t>(samples), &colour);
            D3D_CheckResult(r, "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (colour > 0) d.aa_mask |= samples;
            r = GR_D3D_Device->check_multisample_quality_levels(gpu::Format::D24_UNorm_S8_UInt,
                                                                static_cast<uint32_t>(samples), &depth);
            D3D_CheckResult(r, "GR_D3D_Device->CheckMultisampleQualityLevels");
            // A level stays only if both the colour and the depth format support it. With colour
            // at 2, 4 and 8 but depth at 2 and 4, the mask grows to 14 at the third step and drops
            // back to 6.
            if (depth == 0) d.aa_mask &= ~samples;
        }
    }
    return true;
}

// Everything made on the device goes before it: surfaces, the default textures, the batcher's
// buffers and shaders, the native shaders, every texture's GPU objects and the state objects.
static void ReleaseEverythingOnTheDevice() {
    DisplayState& d = State();
    if (GR_D3D_Context) {
        // Targets are unbound and queued commands sent while the objects they use still exist.
        GR_D3D_Context->om_set_render_targets(0, nullptr, nullptr);
        GR_D3D_Context->flush();
    }
    if (g_RenderHooks.surfaces_free_all) g_RenderHooks.surfaces_free_all();
    GPUTexture_FreeDefaults();
    VertexBuilder_ReleaseAll();
    if (g_RenderHooks.device_objects_release) g_RenderHooks.device_objects_release();
    GPUTexture_FlushAll(true);
    StateManagerM_ReleaseAll();
    // The stage table would otherwise keep naming textures the new device never saw bound.
    Texture_UnbindAllStages();
    d.swap_chain.reset();
    g_SwapChain = nullptr;
}

void Display_RecreateDevice() {
    DisplayState& d = State();
    int32_t width = d.swap_width, height = d.swap_height;
    ReleaseEverythingOnTheDevice();
    d.device.reset();
    // The globals are nulled before the new attempt. If that fails, Display_CreateSwapChain and
    // the final ready test see null instead of a freed device.
    GR_D3D_Device = nullptr;
    GR_D3D_Context = nullptr;
    d.ready = false;
    Display_CreateDevice();
    Display_CreateSwapChain(d.window, width, height, d.flags);
    GPUTexture_RecreateDefaults();
    VertexBuilder_CreateBuiltinShaders();
    if (g_RenderHooks.device_objects_create) g_RenderHooks.device_objects_create();
    StateManagerM_MarkDirty(kStateDirtyAll);
    // Display_CreateSwapChain bound the back buffer directly, so the render-target layer applies
    // its own choice afterwards.
    GPUTarget_Apply();
    d.ready = GR_D3D_Device != nullptr;
}

void Display_ReleaseDeviceObjects() {
    ReleaseEverythingOnTheDevice();
}

void Display_Release() {
    DisplayState& d = State();
    // The font is freed while the device still exists. Clearing the pointer lets a later display
    // make a new one.
    if (d.overlay_font) {
        GPUTexture_Free(d.overlay_font);
        d.overlay_font = nullptr;
    }
    if (g_RenderHooks.debug_overlay_release) g_RenderHooks.debug_overlay_release();
    Display_ReleaseDeviceObjects();
    GPUTarget_Reset();
    d.device.reset();
    GR_D3D_Device = nullptr;
    GR_D3D_Context = nullptr;
    d.ready = false;
    // The next display's first present will show its window again.
    d.shown = false;
}

// ---- Settings and queries ----------------------------------------------------------------------

void Display_SetAntiAliasing(int32_t level) {
    DisplayState& d = State();
    // The level must be one supported bit. With mask 6, level 4 is kept; 6 passes the mask but has
    // two bits, and 8 is not in the mask, so both become 0.
    d.aa_level = (level > 0 && (d.aa_mask & level) == level && (level & (level - 1)) == 0) ? level : 0;
}
int32_t Display_GetAntiAliasingMask() { return State().aa_mask; }
int32_t Display_GetAntiAliasing() { return State().aa_level; }
// Display_Present reads this only under sleep timing or its fallback; with vertical-blank timing
// the interval comes from sync_interval.
void Display_SetVSync(bool on) { State().vsync = on; }
bool Display_GetVSync() { return State().vsync; }
void Display_SetTimingMethod(int32_t method) { State().timing_method = method; }
int32_t Display_GetTimingMethod() { return State().timing_method; }
// Set when presents prove not to wait for the blank; cleared by a new monitor, a window change or
// Display_Init.
bool Display_IsSleepTimingFallback() { return State().sleep_fallback; }
// Starts at 60. Display_Present takes over a lower positive rate at once, but a higher one only
// when it is more than 1% above: from 60, a rate of 60.5 is ignored and 75 is taken.
float Display_GetRefreshRate() { return State().current_refresh; }
void Display_SetWindowActive(bool active) { State().window_active = active; }
bool Display_IsResizing() { return State().resizing; }
bool Display_GetTextureInterpolation() { return State().interpolate; }
bool Display_GetRoomOption() { return State().room_option; }
int32_t Display_GetWidth() { return State().back_width; }
int32_t Display_GetHeight() { return State().back_height; }
int32_t Display_GetMaxWidth() { return State().max_width; }
int32_t Display_GetMaxHeight() { return State().max_height; }
// The right edge of the output's desktop area, read when a swap chain is created and not when one
// is resized; 0 before that.
int32_t Display_GetDesktopWidth() { return State().desktop_right; }
int32_t Display_GetDesktopHeight() { return State().desktop_bottom; }
// The pointer belongs to the state's string and may go stale when a new swap chain reads the
// description again.
const char* Display_GetAdapterDescription() { return State().adapter.c_str(); }

int32_t Display_GetCursorX() {
    int32_t x, y;
    wd::cursor_position(&x, &y);
    return x;
}

int32_t Display_GetCursorY() {
    int32_t x, y;
    wd::cursor_position(&x, &y);
    return y;
}

void Display_SetCursorPos(int32_t x, int32_t y) {
    // An inactive window must not pull the pointer away from whatever the user is working in.
    if (State().window_active) wd::set_cursor_position(x, y);
}

void Display_InitDebugOverlay() {
    if (g_RenderHooks.debug_overlay_init) g_RenderHooks.debug_overlay_init();
    // The font texture is made when the overlay first draws text (Display_GetOverlayFontTexture),
    // so that a start-up that shows no overlay makes no built-in image.
}

GPUTexture* Display_GetOverlayFontTexture() {
    DisplayState& d = State();
    if (d.overlay_font || !GR_D3D_Device) return d.overlay_font;
    // These only receive the results of the lookup, which serves to test whether a table already
    // answers for the font.
    const void* block;
    uint32_t length;
    // The host registers the table at start-up; the runner's own table serves until then.
    if (!BuiltinImages_Get(kBuiltinImageTableFont, &block, &length)) BuiltinImages_SetTable(render::builtin_image_table());
    // The result is kept for later calls; if it is null, the next call tries again.
    d.overlay_font = Texture_CreateFromBuiltinImage(kBuiltinImageTableFont);
    return d.overlay_font;
}

void Display_PrepareModalDialog() {}
void Display_Hook() {}
void Display_ReleaseHook() {}
bool Display_ReturnTrue() { return true; }
