// A quad lit by the lit built-in shader, drawn headless on the software rasteriser and compared
// byte for byte with its golden image.
//
// The scene: a white 8 x 8 quad in a 16 x 16 grid, its top edge turned 50 degrees towards the
// camera, seen in perspective; a dim grey ambient, a blue directional light shining away from the
// camera and an orange point light of range 5 in front of the right half; fog from view depth 10
// to 16 towards a grey lilac, so the far (lower) edge fades. The far left corner, out of the
// point light's range and before the fog, is ambient + 0.643 x the blue light: (42, 63, 114).
// Lights and matrices are set through their builtins, as game code sets them; fog through the
// render states. The constant buffers carry what the state manager packs for the built-in shaders.
//
// To re-make the golden image after a deliberate change, run this test with QX_WRITE_GOLDEN=1,
// look at tests/render/golden/lit_quad.png, and commit it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "platform/gpu/device.h"
#include "render/lights.h"
#include "render/lit_shader.h"
#include "render/matrix_store.h"
#include "render/state_manager.h"
#include "render/vertex_format.h"

namespace {

namespace gpu = platform::gpu;
using render_test::call;
using render_test::Value;

constexpr int kSize = 128;
// Cells along each side, each 0.5 units wide. The lighting buffer is bound to the vertex stage
// only, so the corners must lie close enough together for the point light's falloff to show across
// the quad.
constexpr int kGrid = 16;
constexpr float kFogStart = 10.0f;
constexpr float kFogEnd = 16.0f;
constexpr uint32_t kFogColour = 0xB09090;  // 0xBBGGRR

// Taken from the path of this source as compiled, so the image is read from and written to the
// source tree, whatever the working directory.
const std::filesystem::path kGolden = std::filesystem::path(__FILE__).parent_path() / "golden" / "lit_quad.png";

// Goes to the vertex buffer as raw bytes, so the order and sizes of the fields must match the
// vertex format built in `render`: position at byte 0, normal at 12, colour at 24, texture
// coordinates at 28.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // 0xAABBGGRR
    float u, v;
};
static_assert(sizeof(Vertex) == 36);

// Builds a plain triangle list without indices: 16 x 16 cells of 6 vertices make 1536, with shared
// corners repeated.
std::vector<Vertex> grid_quad()
{
    std::vector<Vertex> vertices;
    auto corner = [](int i, int j) {
        const float s = static_cast<float>(i) / kGrid;
        const float t = static_cast<float>(j) / kGrid;
        // Corner (0, 0) is the top left, (-4, 4, 0), and corner (16, 16) the bottom right, (4, -4,
        // 0). The normal points to -z, where the camera stands.
        return Vertex{-4.0f + 8.0f * s, 4.0f - 8.0f * t, 0.0f, 0.0f, 0.0f, -1.0f, 0xFFFFFFFFu, s, t};
    };
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            // Two triangles that share the cell's diagonal from (1, 0) to (0, 1), both wound the
            // same way.
            for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}) {
                vertices.push_back(corner(i + di, j + dj));
            }
        }
    }
    return vertices;
}

// The vertex input of the custom format position_3d, normal, colour, texcoord, which the draw path
// draws like the built-in 36-byte format.
std::vector<gpu::InputElement> input_elements(const VertexFormat& format)
{
    std::vector<gpu::InputElement> elements;
    for (int32_t i = 0; i < format.element_count; ++i) {
        const VertexInputElement& e = format.input_elements[i];
        elements.push_back({e.semantic_name, e.semantic_index, static_cast<gpu::Format>(e.format), e.input_slot,
                            e.aligned_byte_offset});
    }
    return elements;
}

void set_scene_matrices()
{
    // A turn of 50 degrees about x moves the edges 4 x sin 50 = 3.06 units in depth. From the
    // camera at z = -12 the near edge is then at depth 8.94 and the far one at 15.06, which is
    // (15.06 - 10) / 6 = 0.84 of the way through the fog range.
    const Value world = call("matrix_build", {0, 0, 0, 50, 0, 0, 1, 1, 1});
    const Value view = call("matrix_build_lookat", {0, 0, -12, 0, 0, 0, 0, 1, 0});
    const Value projection = call("matrix_build_projection_perspective_fov", {60, 1, 1, 100});
    call("matrix_set", {MATRIX_WORLD, world});
    call("matrix_set", {MATRIX_VIEW, view});
    call("matrix_set", {MATRIX_PROJECTION, projection});
}

void set_scene_lights()
{
    call("draw_light_define_ambient", {0x202020});
    // Colour words are 0xBBGGRR: red 16, green 48, blue 128. The turned normal meets this light at
    // cos 50 = 0.643, so over the ambient 32 red gives 32 + 0.643 x 16 = 42, green 63 and blue
    // 114, the corner colour named at the top.
    call("draw_light_define_direction", {0, 0, 0, 1, 0x803010});
    call("draw_light_define_point", {1, 2, -1.5, -1.5, 5, 0x2080FF});
    // Defining a light does not switch it on. Each index needs its own enable, and
    // `draw_set_lighting` turns on lighting as a whole.
    call("draw_light_enable", {0, 1});
    call("draw_light_enable", {1, 1});
    call("draw_set_lighting", {1});
}

void set_scene_fog()
{
    D3DState_SetRenderState(13, 1);  // fog enable
    // The word 0xFFB09090 does not fit a positive int32_t; the cast keeps its bits.
    D3DState_SetRenderState(15, static_cast<int32_t>(0xFF000000u | kFogColour));
    // The state holds the float's bits, 0x41200000 for 10.0f. A numeric conversion would store the
    // integer 10, which read as a float is almost 0.
    D3DState_SetRenderState(17, std::bit_cast<int32_t>(kFogStart));
    D3DState_SetRenderState(18, std::bit_cast<int32_t>(kFogEnd));
}

// `size` must be the buffer size that belongs to `pack`, which gets no length of its own. The
// bytes are a snapshot, so the scene has to be set up before this call.
std::vector<uint8_t> packed(void (*pack)(uint8_t*), int size)
{
    std::vector<uint8_t> bytes(size);
    pack(bytes.data());
    return bytes;
}

std::vector<uint8_t> lighting_buffer()
{
    std::vector<uint8_t> bytes(kLightingBufferSize);
    Lighting_PackBuffer(Light_GetLightingData(), bytes.data());
    return bytes;
}

// The reset before a test gives it default state whatever ran earlier, and the one after keeps its
// matrices, lights and fog from later tests. Registering the builtins lets `call` find them by
// name.
class LitQuad : public ::testing::Test {
protected:
    void SetUp() override
    {
        render_test::reset_render_and_runtime();
        render_test::register_render_builtins();
    }
    void TearDown() override { render_test::reset_render_and_runtime(); }

    std::unique_ptr<gpu::Buffer> constant_buffer(gpu::Device& device, const std::vector<uint8_t>& bytes)
    {
        std::unique_ptr<gpu::Buffer> buffer;
        gpu::BufferDesc desc{static_cast<uint32_t>(bytes.size()), gpu::Usage::Default, gpu::kBindConstantBuffer, 0};
        EXPECT_EQ(device.create_buffer(desc, bytes.data(), &buffer), gpu::kOk);
        return buffer;
    }

    std::vector<uint8_t> render();
};

// Draws the scene once and returns its RGBA bytes, or an empty vector when something it depends on
// could not be made. GoogleTest's ASSERT macros need a void function, so failures are recorded
// with EXPECT or ADD_FAILURE and the caller checks the size.
std::vector<uint8_t> LitQuad::render()
{
    // Software rasterising only: its output is the same on every machine.
    gpu::DeviceOptions options;
    options.driver = gpu::DriverType::Software;
    std::unique_ptr<gpu::Device> device;
    std::string error;
    if (gpu::Device::create(options, &device, &error) != gpu::kOk) {
        ADD_FAILURE() << "no software GL device: " << error;
        return {};
    }

    std::unique_ptr<gpu::VertexShader> vs;
    std::unique_ptr<gpu::PixelShader> ps;
    std::string log;
    EXPECT_EQ(device->create_vertex_shader(render::lit_vertex_shader_source(), &vs, &log), gpu::kOk) << log;
    EXPECT_EQ(device->create_pixel_shader(render::lit_pixel_shader_source(), &ps, &log), gpu::kOk) << log;
    // The input layout below dereferences `vs`, so a failed compile has to end here.
    if (!vs || !ps) {
        return {};
    }

    // The order of these calls sets the byte offsets, so it has to stay that of the fields of
    // `Vertex`.
    call("vertex_format_begin");
    call("vertex_format_add_position_3d");
    call("vertex_format_add_normal");
    call("vertex_format_add_colour");
    call("vertex_format_add_texcoord");
    const int32_t format_id = static_cast<int32_t>(call("vertex_format_end").real());
    const VertexFormat* format = VertexFormat_Find(format_id);
    EXPECT_EQ(format->stride, 36);
    EXPECT_EQ(format->usage_mask, 30u);
    const std::vector<gpu::InputElement> elements = input_elements(*format);
    std::unique_ptr<gpu::InputLayout> layout;
    EXPECT_EQ(device->create_input_layout(elements.data(), static_cast<uint32_t>(elements.size()), *vs, &layout),
              gpu::kOk);
    // The format is deleted only once the layout is made; `format` must not be used after this.
    call("vertex_format_delete", {static_cast<double>(format_id)});

    const std::vector<Vertex> vertices = grid_quad();
    std::unique_ptr<gpu::Buffer> vertex_buffer;
    gpu::BufferDesc vb{static_cast<uint32_t>(vertices.size() * sizeof(Vertex)), gpu::Usage::Default,
                       gpu::kBindVertexBuffer, 0};
    EXPECT_EQ(device->create_buffer(vb, vertices.data(), &vertex_buffer), gpu::kOk);

    set_scene_matrices();
    set_scene_lights();
    set_scene_fog();
    // Checks that the lighting switch has arrived before the buffers are packed from that state.
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 1);
    auto matrices = constant_buffer(*device, packed(StateManager_PackMatrices, kMatricesBufferSize));
    auto vertex_material = constant_buffer(*device, packed(StateManager_PackVertexMaterial, kVertexMaterialBufferSize));
    auto lighting = constant_buffer(*device, lighting_buffer());
    auto pixel_material = constant_buffer(*device, packed(StateManager_PackPixelMaterial, kPixelMaterialBufferSize));

    // A single white texel, 4 bytes to the row, gives the shader a texture that brings no pattern
    // of its own into the image.
    gpu::Texture2DDesc td;
    td.width = td.height = 1;
    td.format = gpu::Format::R8G8B8A8_UNorm;
    td.bind_flags = gpu::kBindShaderResource;
    const uint32_t white = 0xFFFFFFFFu;
    const gpu::SubresourceData texel{&white, 4, 4};
    std::unique_ptr<gpu::Texture2D> texture;
    std::unique_ptr<gpu::ShaderResourceView> texture_view;
    EXPECT_EQ(device->create_texture_2d(td, &texel, &texture), gpu::kOk);
    EXPECT_EQ(device->create_shader_resource_view(texture.get(), &texture_view), gpu::kOk);
    std::unique_ptr<gpu::SamplerState> sampler;
    EXPECT_EQ(device->create_sampler_state(gpu::SamplerDesc{}, &sampler), gpu::kOk);

    // The descriptor is used again for the target and keeps its format, so the pixels read back
    // are four bytes each, like the PNG's.
    td.width = td.height = kSize;
    td.bind_flags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
    std::unique_ptr<gpu::Texture2D> target;
    std::unique_ptr<gpu::RenderTargetView> target_view;
    EXPECT_EQ(device->create_texture_2d(td, nullptr, &target), gpu::kOk);
    EXPECT_EQ(device->create_render_target_view(target.get(), &target_view), gpu::kOk);
    gpu::RasterizerDesc rd;
    // With culling off, the winding of the grid's triangles does not matter.
    rd.cull_mode = gpu::CullMode::None;
    std::unique_ptr<gpu::RasterizerState> rasterizer;
    EXPECT_EQ(device->create_rasterizer_state(rd, &rasterizer), gpu::kOk);
    gpu::DepthStencilDesc dd;
    // No depth view is bound, and none is needed: the quad is flat, so its triangles do not hide
    // one another.
    dd.depth_enable = false;
    std::unique_ptr<gpu::DepthStencilState> depth;
    EXPECT_EQ(device->create_depth_stencil_state(dd, &depth), gpu::kOk);
    if (!layout || !vertex_buffer || !target_view || !rasterizer || !depth) {
        return {};
    }

    gpu::Context& c = device->immediate_context();
    gpu::RenderTargetView* rtv = target_view.get();
    c.om_set_render_targets(1, &rtv, nullptr);
    c.rs_set_viewport({0, 0, kSize, kSize, 0, 1});
    c.rs_set_state(rasterizer.get());
    c.om_set_depth_stencil_state(depth.get(), 0);
    c.vs_set_shader(vs.get());
    c.ps_set_shader(ps.get());
    // Each buffer must go to the slot its shader reads. Matrices, vertex material and lights
    // belong to the vertex stage, the pixel material to the pixel stage.
    c.vs_set_constant_buffer(render::kMatrixBufferSlot, matrices.get());
    c.vs_set_constant_buffer(render::kVertexMaterialBufferSlot, vertex_material.get());
    c.vs_set_constant_buffer(render::kLightingBufferSlot, lighting.get());
    c.ps_set_constant_buffer(render::kPixelMaterialBufferSlot, pixel_material.get());
    c.ps_set_shader_resource(0, texture_view.get());
    c.ps_set_sampler(0, sampler.get());
    c.ia_set_input_layout(layout.get());
    c.ia_set_vertex_buffer(vertex_buffer.get(), sizeof(Vertex), 0);
    c.ia_set_primitive_topology(gpu::Topology::TriangleList);
    // The quad does not fill the view, so this opaque black is part of the golden image too.
    const float black[4] = {0, 0, 0, 1};
    c.clear_render_target_view(target_view.get(), black);
    EXPECT_TRUE(c.draw(static_cast<uint32_t>(vertices.size()), 0));

    std::vector<uint8_t> pixels(kSize * kSize * 4);
    EXPECT_EQ(c.read_pixels(target.get(), 0, 0, kSize, kSize, pixels.data()), gpu::kOk);
    return pixels;
}

bool write_png(const std::filesystem::path& path, const std::vector<uint8_t>& rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    std::filesystem::create_directories(path.parent_path());
    // A row stride of 0 means tightly packed rows. libpng returns 0 on failure, which becomes
    // false.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Returns an empty vector for a missing file, a damaged one or one of another size, so the caller
// needs to compare sizes only.
std::vector<uint8_t> read_png(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // Set between the two read calls: the header is known by now, and libpng converts the pixels
    // to this format on finishing. `PNG_IMAGE_SIZE` depends on it, so it must come first.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (image.width != kSize || image.height != kSize ||
        !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        // When the size check fails, the finishing call never runs, and the state held since the
        // read began must be released here.
        png_image_free(&image);
        return {};
    }
    return rgba;
}

TEST_F(LitQuad, MatchesItsGoldenImageExactly)
{
    const std::vector<uint8_t> pixels = render();
    // An empty result from `render` stops the test here, before a failed drawing could replace the
    // golden image.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize * 4));

    const char* write = std::getenv("QX_WRITE_GOLDEN");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(write_png(kGolden, pixels));
        // Skipping also leaves the test, so a run that writes the image is not reported as a
        // passed comparison.
        GTEST_SKIP() << "golden image written to " << kGolden;
    }

    const std::vector<uint8_t> golden = read_png(kGolden);
    ASSERT_EQ(golden.size(), pixels.size()) << "cannot read " << kGolden;
    size_t differing = 0;
    // Starts past the last index, so the first differing byte replaces it.
    size_t first = pixels.size();
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != golden[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    // Four bytes make a pixel and 128 pixels a row: byte 5130 is in pixel 1282, at (2, 10).
    EXPECT_EQ(differing, 0u) << "first difference at pixel (" << (first / 4) % kSize << ", " << (first / 4) / kSize
                             << ")";
}

}  // namespace
