// A headless graphics start-up for the frame, batcher and transform tests: GR_D3D_Init without a
// window (EGL surfaceless) at 64 x 64, an open frame drawing into the screen target, and a
// shut-down that leaves the render-state cache clean and its stack empty for the next test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gpu_session.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "render/transforms.h"

namespace render_test {

class FrameTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        reset_render_and_runtime();
        quiet_render_hooks();
        ASSERT_NO_FATAL_FAILURE(start_gpu_frame(kSize));
    }

    void TearDown() override { reset_render_and_runtime(); }

    // Draws made through the GPU layer so far.
    static uint64_t Draws() { return GR_D3D_Context->draw_count(); }

    // An axis-aligned quad of format 16 in room coordinates as two triangles.
    static void ColourQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 6));
        ASSERT_NE(v, nullptr);
        v[0] = {x0, y0, 0, colour};
        v[1] = {x1, y0, 0, colour};
        v[2] = {x0, y1, 0, colour};
        v[3] = {x1, y0, 0, colour};
        v[4] = {x1, y1, 0, colour};
        v[5] = {x0, y1, 0, colour};
    }

    // The same quad of format 24 with a texture, uv 0..1.
    static void TexturedQuad(GPUTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour) {
        auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, texture, kVertexFormatTextured, 6));
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, colour, x0, y0, 0};
        v[1] = {1, 0, colour, x1, y0, 0};
        v[2] = {0, 1, colour, x0, y1, 0};
        v[3] = {1, 0, colour, x1, y0, 0};
        v[4] = {1, 1, colour, x1, y1, 0};
        v[5] = {0, 1, colour, x0, y1, 0};
    }

    // Captures what the consoles print to standard output while `body` runs.
    template <typename F>
    static std::string Printed(F body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

}  // namespace render_test
