// The display's state, shared by display.cpp (device, swap chain, release, queries) and
// display_present.cpp (present, pacing, screen copy, window changes). Not for other files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/device.h"
#include "render/display_pacing.h"

struct GPUTexture;

namespace render::display_detail {

struct DisplayState {
    void* window = nullptr;
    uint32_t flags = 0;
    int32_t back_width = 0, back_height = 0;
    int32_t swap_width = 0, swap_height = 0;
    int32_t max_width = 0, max_height = 0;  // the largest render size
    bool fullscreen_wanted = false, fullscreen_applied = false;
    bool window_active = true;
    int32_t windowed_width = 0, windowed_height = 0;  // saved when going fullscreen
    int32_t saved_width = 0, saved_height = 0;
    int32_t pending_width = -1, pending_height = -1;
    bool no_resize_needed = false;
    bool resizing = false;
    bool vsync = false;
    int32_t timing_method = 0;  // 0 vertical blank, 1 sleep
    bool sleep_fallback = false;
    int32_t sync_interval = 0;
    int32_t reset_countdown = 0;
    float dwm_refresh = 60.0f, current_refresh = 60.0f;
    int32_t monitor = -1;
    int64_t last_stamp = -1, previous_stamp = -1, timing_error = 0;
    VBlankWaitHistory waits;
    PresentPeriodCheck present_periods;
    int64_t last_present = -1;  // microseconds at the end of the last present with a swap interval
    int64_t last_wait = 0;
    int32_t aa_mask = 0, aa_level = 0;
    std::string adapter;
    int32_t desktop_right = 0, desktop_bottom = 0;
    bool shown = false, presenting = false;
    bool device_lost = false, ready = false;
    int32_t generation = 0;
    bool interpolate = false, room_option = false;
    bool frame_open = false;
    int64_t frame_count = 0;
    GPUTexture* overlay_font = nullptr;

    std::unique_ptr<platform::gpu::Device> device;
    std::unique_ptr<platform::gpu::SwapChain> swap_chain;
};

DisplayState& State();

}  // namespace render::display_detail
