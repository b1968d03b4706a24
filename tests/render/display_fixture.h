// A headless display for renderer tests: Display_Init without a window (EGL surfaceless) before
// each test and Display_Release after it, fresh render states and an empty render-target stack;
// plus a small probe that draws a quad through the GPU layer with the texture at stage 0 into
// whatever targets the render-target stack has applied.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu_session.h"
#include "platform/gpu/device.h"
#include "platform/gpu_test_util.h"
#include "render/display.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace render_test {

namespace gpu = platform::gpu;

// Message boxes of the code under test, collected instead of shown.
inline std::vector<std::string>& MessageBoxes() {
    static std::vector<std::string> texts;
    return texts;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_render_and_runtime();
        runtime::set_message_box([](const char* text) { MessageBoxes().push_back(text); });
        MessageBoxes().clear();
        ASSERT_TRUE(Display_Init(nullptr, kWidth, kHeight, 0));
        ASSERT_NE(GR_D3D_Device, nullptr);
        Texture_UnbindAllStages();  // the white texture everywhere, as at a frame start
    }
    void TearDown() override {
        probe_.reset();
        reset_render_and_runtime();
    }

    static constexpr int kWidth = 64, kHeight = 32;

    // Draws a quad from (x0, y0) to (x1, y1) in clip space, texture at stage 0 (v = 0 at the top)
    // times `colour` (0xAABBGGRR), through the state manager's states.
    void draw_quad(float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFF, float lod = -1);

    static void set_viewport(int width, int height) {
        GR_D3D_Context->rs_set_viewport({0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1});
    }

    // Reads one texel of a texture's GPU objects (0 when it has none).
    static uint32_t texel(GPUTexture* texture, int x, int y) {
        uint8_t* p = Texture_ReadPixels(texture, x, y, 1, 1);
        if (!p) return 0;
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        QX_FREE(p);
        return v;
    }

private:
    struct Probe {
        std::unique_ptr<gpu::VertexShader> vs;
        std::unique_ptr<gpu::PixelShader> ps;
        std::unique_ptr<gpu::InputLayout> layout;
        std::unique_ptr<gpu::Buffer> vertices;
        std::unique_ptr<gpu::Buffer> lod;
    };
    std::unique_ptr<Probe> probe_;
};

inline void DisplayTest::draw_quad(float x0, float y0, float x1, float y1, uint32_t colour, float lod) {
    using gpu_test::Vertex;
    gpu::Context& ctx = *GR_D3D_Context;
    if (!probe_) {
        probe_ = std::make_unique<Probe>();
        gpu::ShaderSource ps;
        ps.glsl = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D base;
layout(std140) uniform ProbeLod { vec4 lod; };
layout(location = 0) out vec4 out_colour;
void main() {
    vec4 t = lod.x < 0.0 ? texture(base, v_uv) : textureLod(base, v_uv, lod.x);
    out_colour = t * v_colour;
}
)";
        ps.samplers = {{"base", 0}};
        ps.constant_buffers = {{"ProbeLod", 5}};
        std::string log;
        ASSERT_EQ(GR_D3D_Device->create_vertex_shader(gpu_test::VertexSource(), &probe_->vs, &log), gpu::kOk) << log;
        ASSERT_EQ(GR_D3D_Device->create_pixel_shader(ps, &probe_->ps, &log), gpu::kOk) << log;
        ASSERT_EQ(GR_D3D_Device->create_input_layout(gpu_test::kVertexElements, 3, *probe_->vs, &probe_->layout), gpu::kOk);
        gpu::BufferDesc vb{sizeof(Vertex) * 6, gpu::Usage::Dynamic, gpu::kBindVertexBuffer, gpu::kCpuAccessWrite};
        ASSERT_EQ(GR_D3D_Device->create_buffer(vb, nullptr, &probe_->vertices), gpu::kOk);
        gpu::BufferDesc cb{16, gpu::Usage::Default, gpu::kBindConstantBuffer, 0};
        ASSERT_EQ(GR_D3D_Device->create_buffer(cb, nullptr, &probe_->lod), gpu::kOk);
    }
    const std::vector<Vertex> v = gpu_test::Quad(x0, y0, x1, y1, colour, 0.5f);
    float lod_values[4] = {lod, 0, 0, 0};
    ctx.update_buffer(probe_->vertices.get(), v.data(), 0, static_cast<uint32_t>(v.size() * sizeof(Vertex)));
    ctx.update_buffer(probe_->lod.get(), lod_values, 0, 16);
    ctx.vs_set_shader(probe_->vs.get());
    ctx.ps_set_shader(probe_->ps.get());
    ctx.ps_set_constant_buffer(5, probe_->lod.get());
    ctx.ia_set_input_layout(probe_->layout.get());
    ctx.ia_set_vertex_buffer(probe_->vertices.get(), sizeof(Vertex), 0);
    ctx.ia_set_primitive_topology(gpu::Topology::TriangleList);
    ctx.rs_set_scissor_rect({0, 0, 16384, 16384});
    StateManagerM_Flush(false);
    ASSERT_TRUE(ctx.draw(6, 0)) << ctx.last_error();
}

}  // namespace render_test
