// The start and end of the headless device around a render test: the render hooks with message
// boxes shown nowhere, GR_D3D_Init without a window and an open frame, and at the end the resets
// of the renderer (the device shut down) and of the runtime.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/data_state.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/render_hooks.h"
#include "render/render_state.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/runtime_state.h"

namespace render_test {

// Fresh render hooks; the code under test shows no message box.
inline void quiet_render_hooks()
{
    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
}

// A size x size device with a frame open and the vertex statistics cleared; a fatal failure
// when there is no device (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void start_gpu_frame(int size)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, size, size, 0));
    ASSERT_NE(GR_D3D_Device, nullptr);
    ASSERT_TRUE(Start_Frame());
    VertexBuilder_ResetStats();
}

// The renderer's, the data layer's and the runtime's state back to their start-up values, top
// first: the device shut down with the render-state cache and the state manager at their
// defaults, no textures, surfaces, buffers or hooks, no message box.
inline void reset_render_and_runtime()
{
    render::reset_state();
    data::reset_state();
    runtime::reset_state();
}

// A surface's pixels as 0xAABBGGRR words, rows top first; empty when they cannot be read.
inline std::vector<uint32_t> surface_pixels(int32_t surface)
{
    const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    uint8_t* p = Texture_ReadPixelsForward(Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, w, h);
    if (p == nullptr) return {};
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = p[i * 4] | p[i * 4 + 1] << 8 | p[i * 4 + 2] << 16 | static_cast<uint32_t>(p[i * 4 + 3]) << 24;
    }
    QX_FREE(p);
    return out;
}

}  // namespace render_test
