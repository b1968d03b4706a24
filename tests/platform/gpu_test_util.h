// Helpers of the GPU layer tests: a headless device (hardware driver first, then software, as
// the display does), a position-colour-texcoord vertex, and a shader pair that draws it. The
// renderer's display tests draw their probe quads with the same vertex and vertex shader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/device.h"

namespace gpu_test {

namespace gpu = platform::gpu;

// Sets up a headless device with a complete textured pipeline, so a test can draw a few vertices
// and check the resulting pixels. Scene::init must run first, because the other Scene methods use
// the device, target and vertex buffer it creates; attach_depth is an optional step after it. Quad
// then builds vertices, draw uploads them, read copies the target back to memory and pixel picks
// one packed colour out of that copy. Apart from the topology, draw binds nothing, so it relies on
// the state init or the test left on the context.
inline std::unique_ptr<gpu::Device> MakeHeadlessDevice(bool clip_control = true) {
    std::unique_ptr<gpu::Device> device;
    gpu::DeviceOptions options;
    options.allow_clip_control = clip_control;
    // No error string is passed here, since a failure only leads to the software retry; the same
    // options object keeps the clip control choice for it.
    if (gpu::Failed(gpu::Device::create(options, &device))) {
        options.driver = gpu::DriverType::Software;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. The caller has to check the pointer itself.
        EXPECT_EQ(gpu::Device::create(options, &device, &error), gpu::kOk) << error;
    }
    return device;
}

// 24 bytes without padding: 12 of position, 4 of colour, 8 of texture coordinates. The element
// offsets and the stride set in Scene::init depend on this layout.
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

// The last number is the byte offset into Vertex: 12 follows three floats, 16 the four colour
// bytes after them. Scene::init passes the count 3 as a literal, so a new element needs a change
// there too.
inline const gpu::InputElement kVertexElements[] = {
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 12},
    {"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 16},
};

inline gpu::ShaderSource VertexSource() {
    gpu::ShaderSource s;
    s.glsl = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TexCoord;
}
)";
    // Same semantic names as kVertexElements, in the order of the locations 0, 1 and 2 declared
    // above.
    s.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    return s;
}

// Texture at stage 0 times the vertex colour times a tint from pixel constant slot 0.
inline gpu::ShaderSource PixelSource() {
    gpu::ShaderSource s;
    s.glsl = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D base_texture;
layout(std140) uniform PixelParams { vec4 pad; vec4 tint; };
layout(location = 0) out vec4 out_colour;
void main() { out_colour = texture(base_texture, v_uv) * v_colour * tint; }
)";
    s.constant_buffers = {{"PixelParams", 0}};
    s.samplers = {{"base_texture", 0}};
    return s;
}

// A device with the shader pair, a tint buffer of (1,1,1,1), a white 1x1 texture at stage 0 and
// a colour target of the given size bound with viewport and default states.
struct Scene {
    // Declared first so that it is destroyed last, after the objects created from it.
    std::unique_ptr<gpu::Device> device;
    std::unique_ptr<gpu::VertexShader> vs;
    std::unique_ptr<gpu::PixelShader> ps;
    std::unique_ptr<gpu::InputLayout> layout;
    std::unique_ptr<gpu::Buffer> tint;
    std::unique_ptr<gpu::Texture2D> white;
    std::unique_ptr<gpu::ShaderResourceView> white_view;
    std::unique_ptr<gpu::Texture2D> target;
    std::unique_ptr<gpu::RenderTargetView> target_view;
    std::unique_ptr<gpu::Buffer> vertices;
    std::unique_ptr<gpu::Texture2D> depth;
    std::unique_ptr<gpu::DepthStencilView> depth_view;
    int width = 0, height = 0;

    gpu::Context& ctx() { return device->immediate_context(); }

    // A failed ASSERT returns from init only, not from the calling test, which goes on unless it
    // checks for the fatal failure.
    void init(int w, int h, bool clip_control = true, uint32_t samples = 1) {
        width = w;
        height = h;
        device = MakeHeadlessDevice(clip_control);
        ASSERT_TRUE(device);
        std::string log;
        ASSERT_EQ(device->create_vertex_shader(VertexSource(), &vs, &log), gpu::kOk) << log;
        ASSERT_EQ(device->create_pixel_shader(PixelSource(), &ps, &log), gpu::kOk) << log;
        ASSERT_EQ(device->create_input_layout(kVertexElements, 3, *vs, &layout), gpu::kOk);
        // Under std140 the first four floats fill pad and the last four fill tint, which starts at
        // byte 16; together they are the 32 bytes of the buffer.
        float tint_values[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        gpu::BufferDesc cb{32, gpu::Usage::Default, gpu::kBindConstantBuffer, 0};
        ASSERT_EQ(device->create_buffer(cb, tint_values, &tint), gpu::kOk);
        gpu::Texture2DDesc td;
        td.width = td.height = 1;
        td.format = gpu::Format::R8G8B8A8_UNorm;
        td.bind_flags = gpu::kBindShaderResource;
        uint32_t texel = 0xFFFFFFFF;
        gpu::SubresourceData init{&texel, 4, 4};
        ASSERT_EQ(device->create_texture_2d(td, &init, &white), gpu::kOk);
        ASSERT_EQ(device->create_shader_resource_view(white.get(), &white_view), gpu::kOk);
        // The descriptor is reused, so the target keeps the RGBA8 format, whose four bytes per
        // pixel read and pixel count on.
        td.width = static_cast<uint32_t>(w);
        td.height = static_cast<uint32_t>(h);
        td.sample_count = samples;
        td.bind_flags = gpu::kBindRenderTarget | (samples > 1 ? 0 : gpu::kBindShaderResource);
        ASSERT_EQ(device->create_texture_2d(td, nullptr, &target), gpu::kOk);
        ASSERT_EQ(device->create_render_target_view(target.get(), &target_view), gpu::kOk);
        // Room for 64 vertices, or 1536 bytes: ten quads of six vertices in one draw. CPU writable
        // because draw refills it.
        gpu::BufferDesc vb{sizeof(Vertex) * 64, gpu::Usage::Dynamic, gpu::kBindVertexBuffer, gpu::kCpuAccessWrite};
        ASSERT_EQ(device->create_buffer(vb, nullptr, &vertices), gpu::kOk);

        gpu::Context& c = ctx();
        c.vs_set_shader(vs.get());
        c.ps_set_shader(ps.get());
        c.ia_set_input_layout(layout.get());
        c.ia_set_vertex_buffer(vertices.get(), sizeof(Vertex), 0);
        c.ps_set_constant_buffer(0, tint.get());
        c.ps_set_shader_resource(0, white_view.get());
        gpu::RenderTargetView* rtv = target_view.get();
        c.om_set_render_targets(1, &rtv, nullptr);
        c.rs_set_viewport({0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1});
        std::unique_ptr<gpu::RasterizerState> no_cull;
        gpu::RasterizerDesc rd;
        rd.cull_mode = gpu::CullMode::None;
        ASSERT_EQ(device->create_rasterizer_state(rd, &no_cull), gpu::kOk);
        c.rs_set_state(no_cull.get());
        // Opaque black, so a pixel no draw touched reads back as 0xFF000000.
        float black[4] = {0, 0, 0, 1};
        c.clear_render_target_view(target_view.get(), black);
    }

    // Adds a cleared depth-stencil target of the colour target's size.
    void attach_depth() {
        gpu::Texture2DDesc dd;
        dd.width = static_cast<uint32_t>(width);
        dd.height = static_cast<uint32_t>(height);
        dd.format = gpu::Format::D24_UNorm_S8_UInt;
        dd.bind_flags = gpu::kBindDepthStencil;
        ASSERT_EQ(device->create_texture_2d(dd, nullptr, &depth), gpu::kOk);
        ASSERT_EQ(device->create_depth_stencil_view(depth.get(), &depth_view), gpu::kOk);
        gpu::RenderTargetView* rtv = target_view.get();
        // The colour view is passed again because this call sets colour and depth targets
        // together. Clearing depth to 1 lets a quad at the default z of 0.5 pass a less-than test.
        ctx().om_set_render_targets(1, &rtv, depth_view.get());
        ctx().clear_depth_stencil_view(depth_view.get(), gpu::kClearDepth | gpu::kClearStencil, 1.0f, 0);
    }

    // Draws the vertices as the given topology.
    bool draw(const std::vector<Vertex>& v, gpu::Topology topology = gpu::Topology::TriangleList) {
        // Each upload starts at offset 0 and replaces the vertices of the previous draw.
        EXPECT_EQ(ctx().update_buffer(vertices.get(), v.data(), 0, static_cast<uint32_t>(v.size() * sizeof(Vertex))),
                  gpu::kOk);
        ctx().ia_set_primitive_topology(topology);
        return ctx().draw(static_cast<uint32_t>(v.size()), 0);
    }

    // Null reads the scene's colour target. A texture passed instead must also have four bytes per
    // pixel.
    std::vector<uint8_t> read(gpu::Texture2D* texture = nullptr) {
        gpu::Texture2D* t = texture ? texture : target.get();
        std::vector<uint8_t> pixels(static_cast<size_t>(t->desc().width) * t->desc().height * 4);
        EXPECT_EQ(ctx().read_pixels(t, 0, 0, static_cast<int32_t>(t->desc().width),
                                    static_cast<int32_t>(t->desc().height), pixels.data()),
                  gpu::kOk);
        return pixels;
    }

    uint32_t pixel(const std::vector<uint8_t>& p, int x, int y) const {
        // Uses the scene's width, so the pixels must come from a texture that wide. With width 8,
        // pixel (2, 1) starts at byte (8 + 2) * 4 = 40.
        size_t i = (static_cast<size_t>(y) * width + x) * 4;
        // Red lands in the low byte, so opaque red is 0xFF0000FF. Alpha is widened first, as
        // shifting a promoted int by 24 could reach the sign bit.
        return p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
    }
};

// A quad from (x0, y0) to (x1, y1) in clip space (y up) as two triangles, one colour, uv 0..1
// with v = 0 at the top.
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, uint32_t rgba, float z = 0.5f) {
    // Unpacks in the order pixel packs, so with the white texture and tint an unblended quad reads
    // back as the value passed in.
    uint8_t c[4] = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                    static_cast<uint8_t>(rgba >> 24)};
    Vertex tl{x0, y1, z, {c[0], c[1], c[2], c[3]}, 0, 0};
    Vertex tr{x1, y1, z, {c[0], c[1], c[2], c[3]}, 1, 0};
    Vertex bl{x0, y0, z, {c[0], c[1], c[2], c[3]}, 0, 1};
    Vertex br{x1, y0, z, {c[0], c[1], c[2], c[3]}, 1, 1};
    return {tl, tr, bl, bl, tr, br};
}

}  // namespace gpu_test
