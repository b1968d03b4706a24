// A headless graphics start-up for the texture-table, textured-quad, primitive and surface tests:
// GR_D3D_Init without a window at 64 x 64 with the texture table and surfaces hooked in, an open
// frame, fresh drawing state; and helpers that draw into a surface and read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gpu_session.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/texture_stages.h"
#include "render/texture_table.h"
#include "runtime/memory_manager.h"

namespace render_test {

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << ", " << b.top << ") - (" << b.right << ", " << b.bottom << ")";
}

class PagesTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        reset_render_and_runtime();
        quiet_render_hooks();
        render::install_texture_and_surface_hooks();
        ASSERT_NO_FATAL_FAILURE(start_gpu_frame(kSize));
    }

    void TearDown() override { reset_render_and_runtime(); }

    // A width x height texture of one RGBA colour (0xAABBGGRR).
    static int32_t SolidTexture(int32_t width, int32_t height, uint32_t colour) {
        std::vector<uint32_t> texels(static_cast<size_t>(width) * height, colour);
        return Texture_CreateFromPixels(width, height, texels.data(), static_cast<uint32_t>(texels.size() * 4));
    }

    // A surface made the target and cleared to transparent black; `draw` runs, then the target is
    // reset and the surface's pixels (0xAABBGGRR, rows top first) come back.
    template <typename F>
    static std::vector<uint32_t> DrawInto(int32_t surface, F draw) {
        EXPECT_TRUE(Surface_SetTarget(0, surface));
        Draw_ClearAlpha(0, 0);
        draw();
        VertexBuilder_Flush();
        EXPECT_TRUE(Surface_ResetTarget());
        return Pixels(surface);
    }

    static std::vector<uint32_t> Pixels(int32_t surface) { return surface_pixels(surface); }

    // The inclusive pixel box of every pixel that is not 0 ({-1, -1, -1, -1} when none).
    static Box Covered(const std::vector<uint32_t>& pixels, int width) {
        Box b;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (!pixels[i]) continue;
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            if (b.left < 0 || x < b.left) b.left = x;
            if (b.right < x) b.right = x;
            if (b.top < 0) b.top = y;
            b.bottom = y;
        }
        return b;
    }
    static size_t CountCovered(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        for (uint32_t p : pixels) n += p != 0;
        return n;
    }

    template <typename F>
    static std::string Printed(F body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace render_test
