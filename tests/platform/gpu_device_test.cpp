// The GPU layer on headless GL: orientation, depth range and facing under both clip-space paths,
// texture upload and sampling, mip levels, constant buffers, render targets with readback,
// multisample resolve, state translation and the failure codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/gpu_test_util.h"

namespace {

using namespace gpu_test;

// Drives the GPU layer on a headless device and checks what comes back: pixels read from small
// targets, snapshots of GL state and samplers, or return codes. Most tests let a Scene supply the
// device, context, target and shaders, add objects of their own, bind them, draw a Quad given in
// clip coordinates and read the target back with row 0 at the top. Bindings stay in the context
// from one draw to the next, so the order of the calls matters. Colours are packed with red in the
// lowest byte: kRed is FF 00 00 FF in memory.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kBlack = 0xFF000000;

// Every orientation rule must hold whether the driver's clip control or the vertex-stage fix-up
// does the work.
class GpuClipSpaceTest : public ::testing::TestWithParam<bool> {};

// On the 8 x 4 target the red quad (y 0 to 1) must fill rows 0 and 1, and the green one (x and y
// from -1 to 0) columns 0 to 3 of rows 2 and 3. The lower right stays at the black background; an
// image upside down would swap the rows.
TEST_P(GpuClipSpaceTest, TopOfClipSpaceIsRowZeroOfTheTarget) {
    Scene s;
    s.init(8, 4, GetParam());
    // Makes sure the device took the path the parameter asks for; otherwise both runs could test
    // the same one.
    ASSERT_EQ(s.device->has_clip_control(), GetParam());
    // Upper half red, lower-left quarter green.
    ASSERT_TRUE(s.draw(Quad(-1, 0, 1, 1, kRed))) << s.ctx().last_error();
    ASSERT_TRUE(s.draw(Quad(-1, -1, 0, 0, kGreen)));
    auto p = s.read();
    EXPECT_EQ(s.pixel(p, 0, 0), kRed);
    EXPECT_EQ(s.pixel(p, 7, 1), kRed);
    EXPECT_EQ(s.pixel(p, 0, 3), kGreen);
    EXPECT_EQ(s.pixel(p, 7, 3), kBlack);
}

TEST_P(GpuClipSpaceTest, DepthRangeIsZeroToOneAndLessKeepsTheNearer) {
    Scene s;
    s.init(4, 4, GetParam());
    // Without a depth buffer the depth test has nothing to compare with, and the quad drawn last
    // would win.
    s.attach_depth();

    // Left half: green at z 0.25, then red at 0.75 behind it. Right half: blue at z -0.25,
    // which lies outside the 0..1 depth range and is clipped away.
    ASSERT_TRUE(s.draw(Quad(-1, -1, 0, 1, kGreen, 0.25f)));
    // Red is drawn after green, so only the depth test can keep it out: 0.75 is not less than the
    // stored 0.25.
    ASSERT_TRUE(s.draw(Quad(-1, -1, 0, 1, kRed, 0.75f)));
    // With GL's own depth range of -1 to 1 this quad would be visible, so a black pixel at (3, 1)
    // proves the 0 to 1 range.
    ASSERT_TRUE(s.draw(Quad(0, -1, 1, 1, kBlue, -0.25f)));
    auto p = s.read();
    EXPECT_EQ(s.pixel(p, 1, 1), kGreen);
    EXPECT_EQ(s.pixel(p, 3, 1), kBlack);
}

// Draws one triangle under four cull settings. Turning the picture upside down also reverses the
// winding, so a path that flips y without correcting the facing fails here.
TEST_P(GpuClipSpaceTest, ClockwiseOnScreenFacesFront) {
    Scene s;
    s.init(4, 4, GetParam());
    // Clockwise as seen: top-left, top-right, bottom-left.
    std::vector<Vertex> cw = {{-1, 1, 0.5f, {255, 255, 255, 255}, 0, 0},
                              {1, 1, 0.5f, {255, 255, 255, 255}, 0, 0},
                              {-1, -1, 0.5f, {255, 255, 255, 255}, 0, 0}};
    // The triangle is a front face while front_ccw is false and a back face once it is true. It
    // must therefore vanish when front faces are culled in the second case and when back faces are
    // culled in the third.
    struct Case {
        gpu::CullMode cull;
        bool front_ccw;
        bool drawn;
    } cases[] = {
        {gpu::CullMode::Back, false, true},
        {gpu::CullMode::Front, false, false},
        {gpu::CullMode::Back, true, false},
        {gpu::CullMode::None, false, true},
    };
    for (const Case& c : cases) {
        float black[4] = {0, 0, 0, 1};
        // Wipes the triangle of the case before, which would otherwise count as drawn in this one.
        s.ctx().clear_render_target_view(s.target_view.get(), black);
        gpu::RasterizerDesc rd;
        rd.cull_mode = c.cull;
        rd.front_counter_clockwise = c.front_ccw;
        std::unique_ptr<gpu::RasterizerState> rs;
        ASSERT_EQ(s.device->create_rasterizer_state(rd, &rs), gpu::kOk);
        s.ctx().rs_set_state(rs.get());
        ASSERT_TRUE(s.draw(cw));
        auto p = s.read();
        // Pixel (0, 0) lies in the triangle's top-left corner, so it is white exactly when the
        // triangle was drawn.
        EXPECT_EQ(s.pixel(p, 0, 0) == 0xFFFFFFFF, c.drawn)
            << "cull " << static_cast<int>(c.cull) << " front ccw " << c.front_ccw;
    }
}

// Each GpuClipSpaceTest runs twice: with true on the driver's clip control, with false on the
// vertex-stage fix-up.
INSTANTIATE_TEST_SUITE_P(ClipControlAndFixUp, GpuClipSpaceTest, ::testing::Values(true, false));

// Binds the texture with a point sampler (kept in `point` for the caller's later draws) and draws
// it over the whole target.
bool DrawSampledPointwise(Scene& s, gpu::ShaderResourceView* srv, std::unique_ptr<gpu::SamplerState>* point) {
    gpu::SamplerDesc sd;
    sd.filter = 0;  // point
    if (s.device->create_sampler_state(sd, point) != gpu::kOk) return false;
    s.ctx().ps_set_shader_resource(0, srv);
    s.ctx().ps_set_sampler(0, point->get());
    // White vertices leave the sampled texel's colour as it is, so the tests can compare pixels
    // with texels directly.
    return s.draw(Quad(-1, -1, 1, 1, 0xFFFFFFFF));
}

TEST(GpuLayerTest, TextureRowsUploadTopFirstAndSampleThroughTheStage) {
    Scene s;
    s.init(2, 2);
    uint32_t texels[4] = {kRed, kGreen, kBlue, 0xFFFFFFFF};  // row 0: red green; row 1: blue white
    gpu::Texture2DDesc td;
    td.width = td.height = 2;
    td.format = gpu::Format::R8G8B8A8_UNorm;
    td.bind_flags = gpu::kBindShaderResource;
    // The row pitch is 2 texels x 4 bytes = 8, and the slice pitch 2 rows x 8 = 16.
    gpu::SubresourceData init{texels, 8, 16};
    std::unique_ptr<gpu::Texture2D> tex;
    std::unique_ptr<gpu::ShaderResourceView> srv;
    ASSERT_EQ(s.device->create_texture_2d(td, &init, &tex), gpu::kOk);
    ASSERT_EQ(s.device->create_shader_resource_view(tex.get(), &srv), gpu::kOk);
    std::unique_ptr<gpu::SamplerState> point;
    // A 2 x 2 texture over a 2 x 2 target gives one texel per pixel, so each pixel below names the
    // texel it came from.
    ASSERT_TRUE(DrawSampledPointwise(s, srv.get(), &point));
    auto p = s.read();
    EXPECT_EQ(s.pixel(p, 0, 0), kRed);
    EXPECT_EQ(s.pixel(p, 1, 0), kGreen);
    EXPECT_EQ(s.pixel(p, 0, 1), kBlue);
    EXPECT_EQ(s.pixel(p, 1, 1), 0xFFFFFFFFu);

    // A partial update replaces one texel; rows of the source are 8 bytes apart.
    uint32_t patch[2] = {kBlack, 0};
    // The near edges are inclusive and the far edges exclusive: from (1, 1) to (2, 2) is the
    // single texel (1, 1).
    gpu::Box box{1, 1, 0, 2, 2, 1};
    ASSERT_EQ(s.ctx().update_subresource(tex.get(), 0, &box, patch, 8), gpu::kOk);
    // The view and the sampler are still bound from the draw before, so the update alone changes
    // the picture.
    ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, 0xFFFFFFFF)));
    p = s.read();
    EXPECT_EQ(s.pixel(p, 1, 1), kBlack);
    EXPECT_EQ(s.pixel(p, 0, 0), kRed);
}

// A whole-level update of a block-compressed texture with pitch 0 takes a tight row of 4x4 blocks.
TEST(GpuLayerTest, CompressedUpdateWithPitchZeroTakesARowOfBlocks) {
    Scene s;
    s.init(8, 4);
    gpu::Texture2DDesc td;
    td.width = 8;  // two blocks across
    td.height = 4;
    td.format = gpu::Format::BC1_UNorm;
    td.bind_flags = gpu::kBindShaderResource;
    std::unique_ptr<gpu::Texture2D> tex;
    std::unique_ptr<gpu::ShaderResourceView> srv;
    ASSERT_EQ(s.device->create_texture_2d(td, nullptr, &tex), gpu::kOk);
    ASSERT_EQ(s.device->create_shader_resource_view(tex.get(), &srv), gpu::kOk);
    // Colour 0 of each block (RGB 5:6:5) with every index 0: a red block, then a green one.
    const uint8_t blocks[16] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0};
    // BC1 packs 4 x 4 texels into 8 bytes, so a tight row for width 8 is 2 blocks x 8 = 16 bytes,
    // all of the array. The colours are little-endian: bytes 00 F8 make 0xF800, full red in 5:6:5,
    // and E0 07 make 0x07E0, full green.
    ASSERT_EQ(s.ctx().update_subresource(tex.get(), 0, nullptr, blocks, 0), gpu::kOk);
    std::unique_ptr<gpu::SamplerState> point;
    ASSERT_TRUE(DrawSampledPointwise(s, srv.get(), &point));
    auto p = s.read();
    // Opposite corners of each block are checked: columns 0 to 3 come from the first, columns 4 to
    // 7 from the second.
    EXPECT_EQ(s.pixel(p, 0, 0), kRed);
    EXPECT_EQ(s.pixel(p, 3, 3), kRed);
    EXPECT_EQ(s.pixel(p, 4, 0), kGreen);
    EXPECT_EQ(s.pixel(p, 7, 3), kGreen);
}

TEST(GpuLayerTest, EachMipLevelIsItsOwnSubresourceAndSamplersPickThem) {
    Scene s;
    s.init(1, 1);
    gpu::Texture2DDesc td;
    td.width = 4;
    td.height = 2;
    td.mip_levels = 3;
    td.format = gpu::Format::R8G8B8A8_UNorm;
    td.bind_flags = gpu::kBindShaderResource;
    // The levels halve down to 1: 4 x 2 has 8 texels, 2 x 1 has 2 and 1 x 1 has 1. A colour for
    // each level tells which one was sampled.
    std::vector<uint32_t> l0(8, kRed), l1(2, kGreen), l2(1, kBlue);
    // Each level has its own row pitch, its width times 4 bytes: 16, 8 and 4.
    gpu::SubresourceData init[3] = {{l0.data(), 16, 0}, {l1.data(), 8, 0}, {l2.data(), 4, 0}};
    std::unique_ptr<gpu::Texture2D> tex;
    std::unique_ptr<gpu::ShaderResourceView> srv;
    ASSERT_EQ(s.device->create_texture_2d(td, init, &tex), gpu::kOk);
    ASSERT_EQ(s.device->create_shader_resource_view(tex.get(), &srv), gpu::kOk);
    s.ctx().ps_set_shader_resource(0, srv.get());
    for (auto [lod, colour] : {std::pair{0.0f, kRed}, std::pair{1.0f, kGreen}, std::pair{2.0f, kBlue}}) {
        gpu::SamplerDesc sd;
        sd.filter = 0;
        // Equal limits pin the level. Left free, the whole texture shrunk onto a single pixel
        // would pick a small level by itself.
        sd.min_lod = sd.max_lod = lod;
        std::unique_ptr<gpu::SamplerState> sampler;
        ASSERT_EQ(s.device->create_sampler_state(sd, &sampler), gpu::kOk);
        s.ctx().ps_set_sampler(0, sampler.get());
        ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, 0xFFFFFFFF)));
        EXPECT_EQ(s.pixel(s.read(), 0, 0), colour) << "lod " << lod;
    }
    // A full chain of 4x2 has 3 levels; asking for 4 is refused.
    td.mip_levels = 4;
    EXPECT_EQ(s.device->create_texture_2d(td, nullptr, &tex), gpu::kInvalidArg);
    // tex held the three-level texture until this call, so a refusal must also empty the result
    // pointer.
    EXPECT_EQ(tex, nullptr);
}

TEST(GpuLayerTest, ConstantBufferBytesAreReadWithSixteenBytePacking) {
    Scene s;
    s.init(1, 1);
    // The tint sits in the second 16-byte register of the buffer.
    float values[8] = {9, 9, 9, 9, 0.0f, 1.0f, 0.0f, 1.0f};
    // Offset 0 with size 0 updates the whole buffer: the tint in bytes 16 to 31 arrives too, as
    // the green pixel shows.
    ASSERT_EQ(s.ctx().update_buffer(s.tint.get(), values, 0, 0), gpu::kOk);
    ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, 0xFFFFFFFF)));
    // Had the shader read the first register instead, the nines there would have given white.
    EXPECT_EQ(s.pixel(s.read(), 0, 0), kGreen);
    // A partial update of the second register only.
    float blue[4] = {0, 0, 1, 1};
    // Offset 16 and size 16 cover the second register, the one holding the tint.
    ASSERT_EQ(s.ctx().update_buffer(s.tint.get(), blue, 16, 16), gpu::kOk);
    ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, 0xFFFFFFFF)));
    EXPECT_EQ(s.pixel(s.read(), 0, 0), kBlue);
    // Offset 24 is not at the start of a 16-byte register, and 24 + 16 = 40 goes beyond the 32
    // bytes written above.
    EXPECT_EQ(s.ctx().update_buffer(s.tint.get(), blue, 24, 16), gpu::kInvalidArg);
}

TEST(GpuLayerTest, FourColourTargetsAndReadbackOfARectangle) {
    Scene s;
    s.init(4, 4);
    gpu::ShaderSource ps;
    // The shader writes locations 0, 1 and 3 and leaves out 2, to match the gap in the bound
    // targets below.
    ps.glsl = R"(#version 330 core
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
layout(location = 3) out vec4 o3;
void main() { o0 = vec4(1, 0, 0, 1); o1 = vec4(0, 1, 0, 1); o3 = vec4(0, 0, 1, 1); }
)";
    std::unique_ptr<gpu::PixelShader> mrt;
    std::string log;
    ASSERT_EQ(s.device->create_pixel_shader(ps, &mrt, &log), gpu::kOk) << log;
    std::unique_ptr<gpu::Texture2D> tex[3];
    std::unique_ptr<gpu::RenderTargetView> views[3];
    gpu::Texture2DDesc td;
    td.width = td.height = 4;
    td.format = gpu::Format::R8G8B8A8_UNorm;
    td.bind_flags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.device->create_texture_2d(td, nullptr, &tex[i]), gpu::kOk);
        ASSERT_EQ(s.device->create_render_target_view(tex[i].get(), &views[i]), gpu::kOk);
        // With all channels cleared to 0, including alpha, a pixel that no draw reached reads back
        // as exactly 0.
        float clear[4] = {0, 0, 0, 0};
        s.ctx().clear_render_target_view(views[i].get(), clear);
    }
    // The empty slot must keep its place: the third texture sits in slot 3 and has to receive o3's
    // blue. Closing the gap would move it to slot 2, which the shader does not write.
    gpu::RenderTargetView* slots[4] = {views[0].get(), views[1].get(), nullptr, views[2].get()};
    s.ctx().om_set_render_targets(4, slots, nullptr);
    s.ctx().ps_set_shader(mrt.get());
    // Only the top-right 2x2 quarter.
    ASSERT_TRUE(s.draw(Quad(0, 0, 1, 1, 0xFFFFFFFF)));
    uint8_t rect[2 * 2 * 4];
    for (auto [index, colour] : {std::pair{0, kRed}, std::pair{1, kGreen}, std::pair{2, kBlue}}) {
        // The quad covers columns 2 and 3 of rows 0 and 1, which is just this rectangle. Byte 12
        // starts its fourth pixel, (3, 1) of the target.
        ASSERT_EQ(s.ctx().read_pixels(tex[index].get(), 2, 0, 2, 2, rect), gpu::kOk);
        uint32_t got;
        // memcpy because a byte array need not be aligned for a uint32_t.
        std::memcpy(&got, rect + 12, 4);
        EXPECT_EQ(got, colour) << "target " << index;
        // The lower-left quarter, which the quad does not touch, must still hold the cleared 0.
        ASSERT_EQ(s.ctx().read_pixels(tex[index].get(), 0, 2, 2, 2, rect), gpu::kOk);
        std::memcpy(&got, rect, 4);
        EXPECT_EQ(got, 0u) << "target " << index << " outside the quad";
    }
    // 3 + 2 = 5 goes past the 4 pixels of either side; the rectangle is refused, not cut down to
    // fit.
    EXPECT_EQ(s.ctx().read_pixels(tex[0].get(), 3, 3, 2, 2, rect), gpu::kInvalidArg);
    // A box whose far edge passes the largest coordinate is refused, not wrapped round.
    EXPECT_EQ(s.ctx().read_pixels(tex[0].get(), INT32_MAX, 0, 2, 2, rect), gpu::kInvalidArg);
    EXPECT_EQ(s.ctx().read_pixels(tex[0].get(), 0, INT32_MAX, 2, 2, rect), gpu::kInvalidArg);
}

// Pixels of the scene's target that are not `colour`.
int PixelsOtherThan(Scene& s, uint32_t colour) {
    // One readback serves the whole count. A mismatch adds 1, so a result of 0 means that the
    // target is that colour throughout.
    const auto p = s.read();
    int other = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) other += s.pixel(p, x, y) != colour;
    return other;
}

// A clear of the colour the target was last cleared with repaints only what draws reached since
// (their scissor rectangles); every step below must still leave the whole target that colour.
TEST(GpuLayerTest, EveryClearLeavesTheWholeTargetItsColour) {
    Scene s;
    s.init(8, 8);
    s.attach_depth();  // the clear then goes through the drawing framebuffer, depth and all
    gpu::DepthStencilDesc dd;
    // The colour clears leave the depth buffer alone, and all these quads lie at the same depth.
    // With the depth test on, a later quad would not be less than the depth already stored and
    // would not show.
    dd.depth_enable = false;
    std::unique_ptr<gpu::DepthStencilState> no_depth;
    ASSERT_EQ(s.device->create_depth_stencil_state(dd, &no_depth), gpu::kOk);
    s.ctx().om_set_depth_stencil_state(no_depth.get(), 0);
    auto all = [&s](uint32_t colour) { return PixelsOtherThan(s, colour); };
    gpu::RasterizerDesc rd;
    rd.cull_mode = gpu::CullMode::None;
    rd.scissor_enable = true;
    std::unique_ptr<gpu::RasterizerState> scissored, whole;
    ASSERT_EQ(s.device->create_rasterizer_state(rd, &scissored), gpu::kOk);
    rd.scissor_enable = false;
    ASSERT_EQ(s.device->create_rasterizer_state(rd, &whole), gpu::kOk);
    const float black[4] = {0, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Draws red over the whole target, so the state and the scissor rectangle alone decide which
    // pixels it reaches.
    const auto red_through = [&s](gpu::RasterizerState* state, gpu::Rect scissor) {
        s.ctx().rs_set_state(state);
        s.ctx().rs_set_scissor_rect(scissor);
        return s.draw(Quad(-1, -1, 1, 1, kRed));
    };

    // Two small scissored draws (their bounds: 9 of 64 pixels), then the same clear.
    ASSERT_TRUE(red_through(scissored.get(), {1, 1, 2, 2}));
    ASSERT_TRUE(red_through(scissored.get(), {3, 3, 4, 4}));
    // The scissor's far edges are exclusive, so each rectangle lets one pixel through, (1, 1) and
    // (3, 3).
    EXPECT_EQ(all(kBlack), 2);
    s.ctx().clear_render_target_view(s.target_view.get(), black);
    EXPECT_EQ(all(kBlack), 0);
    // Nothing drawn since: the same clear again.
    s.ctx().clear_render_target_view(s.target_view.get(), black);
    EXPECT_EQ(all(kBlack), 0);
    // A scissored draw over most of the target.
    ASSERT_TRUE(red_through(scissored.get(), {0, 0, 7, 8}));
    // This time 56 of the 64 pixels are red, against 2 before, so a clear that picks its way by
    // the size of the drawn area meets the large case too.
    s.ctx().clear_render_target_view(s.target_view.get(), black);
    EXPECT_EQ(all(kBlack), 0);
    // Another colour.
    ASSERT_TRUE(red_through(scissored.get(), {2, 2, 3, 3}));
    // Only pixel (2, 2) was drawn, but the colour is new: repainting just that pixel would leave
    // the other 63 black.
    s.ctx().clear_render_target_view(s.target_view.get(), blue);
    EXPECT_EQ(all(kBlue), 0);
    // A draw without the scissor test, then the same clear.
    ASSERT_TRUE(red_through(whole.get(), {2, 2, 3, 3}));
    EXPECT_EQ(all(kRed), 0);  // the scissor rectangle does not hold without the test
    // The scissor rectangle is still set to one pixel although the draw ignored it. A clear that
    // trusted it as the drawn area would leave 63 red pixels.
    s.ctx().clear_render_target_view(s.target_view.get(), blue);
    EXPECT_EQ(all(kBlue), 0);
    // Texels uploaded, then the same clear.
    const uint32_t texel = kRed;
    const gpu::Box box{6, 6, 0, 7, 7, 1};
    ASSERT_EQ(s.ctx().update_subresource(s.target.get(), 0, &box, &texel, 4), gpu::kOk);
    // The upload is no draw and has no scissor rectangle, so it must be recorded in its own right
    // for the next clear to reach texel (6, 6).
    EXPECT_EQ(all(kBlue), 1);
    s.ctx().clear_render_target_view(s.target_view.get(), blue);
    EXPECT_EQ(all(kBlue), 0);
}

// Writes into a target other than its own draws: after each, the same clear as before it must
// still repaint the whole target, though the target was known to hold that colour with nothing
// drawn (a clear skipped then) or one pixel drawn (a clear of that pixel alone).
TEST(GpuLayerTest, WritesBesideTheTargetsOwnDrawsMakeTheNextClearRepaintThem) {
    Scene s;
    s.init(8, 8);
    gpu::RasterizerDesc rd;
    rd.cull_mode = gpu::CullMode::None;
    rd.scissor_enable = true;
    std::unique_ptr<gpu::RasterizerState> scissored;
    ASSERT_EQ(s.device->create_rasterizer_state(rd, &scissored), gpu::kOk);
    // Taking the scene target's own description gives the second texture the same size and format,
    // so both can be bound together.
    gpu::Texture2DDesc td = s.target->desc();
    std::unique_ptr<gpu::Texture2D> other;
    std::unique_ptr<gpu::RenderTargetView> other_view;
    ASSERT_EQ(s.device->create_texture_2d(td, nullptr, &other), gpu::kOk);
    ASSERT_EQ(s.device->create_render_target_view(other.get(), &other_view), gpu::kOk);
    gpu::ShaderSource second;
    // Green goes to the first target and red to the second, so the scene's target in slot 1 turns
    // red where the draw reaches it.
    second.glsl = R"(#version 330 core
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main() { o0 = vec4(0, 1, 0, 1); o1 = vec4(1, 0, 0, 1); }
)";
    std::unique_ptr<gpu::PixelShader> both;
    ASSERT_EQ(s.device->create_pixel_shader(second, &both), gpu::kOk);
    uint32_t levels = 0;
    ASSERT_EQ(s.device->check_multisample_quality_levels(td.format, 4, &levels), gpu::kOk);
    std::unique_ptr<gpu::Texture2D> multisampled;
    std::unique_ptr<gpu::RenderTargetView> multisampled_view;
    // Zero levels mean that the driver has no 4x multisampling. The texture then stays null and
    // the resolve case is passed over.
    if (levels > 0) {
        gpu::Texture2DDesc md = td;
        md.sample_count = 4;
        md.bind_flags = gpu::kBindRenderTarget;
        ASSERT_EQ(s.device->create_texture_2d(md, nullptr, &multisampled), gpu::kOk);
        ASSERT_EQ(s.device->create_render_target_view(multisampled.get(), &multisampled_view), gpu::kOk);
        const float red[4] = {1, 0, 0, 1};
        // Filled with red, so that a resolve changes the black target in all its pixels.
        s.ctx().clear_render_target_view(multisampled_view.get(), red);
    }
    gpu::RenderTargetView* const own[1] = {s.target_view.get()};
    const float black[4] = {0, 0, 0, 1};

    // A case writes to the scene's target by one route. Whatever it binds for that it must put
    // back, since the next clear and the next case rely on the scene's own target and shader.
    struct Case {
        const char* name;
        bool available;
        std::function<void()> write;
    } cases[] = {
        {"an upload of one texel", true,
         [&] {
             const uint32_t texel = kRed;
             const gpu::Box box{5, 2, 0, 6, 3, 1};
             ASSERT_EQ(s.ctx().update_subresource(s.target.get(), 0, &box, &texel, 4), gpu::kOk);
         }},
        {"an upload of the whole level", true,
         [&] {
             // 8 x 8 = 64 texels; pitch 0 takes the rows as tightly packed.
             const std::vector<uint32_t> texels(64, kRed);
             ASSERT_EQ(s.ctx().update_subresource(s.target.get(), 0, nullptr, texels.data(), 0), gpu::kOk);
         }},
        {"a resolve (a blit) into it", multisampled != nullptr,  // not without 4x multisampling
         [&] {
             ASSERT_EQ(s.ctx().resolve_subresource(s.target.get(), multisampled.get()), gpu::kOk);
         }},
        {"a scissored draw with it as the second colour target", true,
         [&] {
             // The scene's target takes the second slot here, so what is drawn has to be recorded
             // for each bound target, not for the first alone.
             gpu::RenderTargetView* const two[2] = {other_view.get(), s.target_view.get()};
             s.ctx().om_set_render_targets(2, two, nullptr);
             s.ctx().ps_set_shader(both.get());
             s.ctx().rs_set_state(scissored.get());
             // Lets only pixel (6, 1) through.
             s.ctx().rs_set_scissor_rect({6, 1, 7, 2});
             ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, kRed)));
             s.ctx().ps_set_shader(s.ps.get());
             s.ctx().om_set_render_targets(1, own, nullptr);
         }},
        {"a clear of another colour through its own framebuffer while another target is bound", true,
         [&] {
             gpu::RenderTargetView* const elsewhere[1] = {other_view.get()};
             s.ctx().om_set_render_targets(1, elsewhere, nullptr);
             const float red[4] = {1, 0, 0, 1};
             // The target now holds red while the other one is bound. If the layer still took it
             // for black, the clear that follows would be skipped.
             s.ctx().clear_render_target_view(s.target_view.get(), red);
             s.ctx().om_set_render_targets(1, own, nullptr);
         }},
    };
    for (const bool one_pixel_drawn : {false, true}) {
        for (const Case& c : cases) {
            if (!c.available) continue;
            SCOPED_TRACE(std::string(c.name) + (one_pixel_drawn ? ", one pixel drawn before" : ""));
            // An ASSERT that fails inside a case leaves its lambda early, perhaps with other
            // targets bound, so each round binds its own again.
            s.ctx().om_set_render_targets(1, own, nullptr);
            s.ctx().clear_render_target_view(s.target_view.get(), black);
            s.ctx().clear_render_target_view(s.target_view.get(), black);  // known: nothing drawn since
            if (one_pixel_drawn) {
                s.ctx().rs_set_state(scissored.get());
                // Pixel (0, 0) lies apart from the single pixels written by the cases, (5, 2) and
                // (6, 1). A clear limited to it would leave those behind.
                s.ctx().rs_set_scissor_rect({0, 0, 1, 1});
                ASSERT_TRUE(s.draw(Quad(-1, -1, 1, 1, kBlue)));
            }
            c.write();
            // Proves that the write arrived, as the final check would mean nothing otherwise. With
            // one pixel already blue, at least two must differ from black.
            ASSERT_GT(PixelsOtherThan(s, kBlack), one_pixel_drawn ? 1 : 0);
            s.ctx().clear_render_target_view(s.target_view.get(), black);
            EXPECT_EQ(PixelsOtherThan(s, kBlack), 0);
        }
    }
}

TEST(GpuLayerTest, MultisampledTargetResolvesIntoATexture) {
    Scene s;
    uint32_t levels = 0;
    {
        // A device of its own answers the question before the scene asks for four samples; it is
        // gone again at the end of the block.
        auto probe = MakeHeadlessDevice();
        ASSERT_EQ(probe->check_multisample_quality_levels(gpu::Format::R8G8B8A8_UNorm, 4, &levels), gpu::kOk);
    }
    if (levels == 0) GTEST_SKIP() << "driver has no 4x multisampling";
    s.init(4, 4, true, 4);
    ASSERT_TRUE(s.draw(Quad(-1, 0, 1, 1, kRed)));
    gpu::Texture2DDesc td = s.target->desc();
    // The copied description keeps size and format; the destination of a resolve must have a
    // single sample.
    td.sample_count = 1;
    td.bind_flags = gpu::kBindShaderResource;
    std::unique_ptr<gpu::Texture2D> resolved;
    ASSERT_EQ(s.device->create_texture_2d(td, nullptr, &resolved), gpu::kOk);
    ASSERT_EQ(s.ctx().resolve_subresource(resolved.get(), s.target.get()), gpu::kOk);
    auto p = s.read(resolved.get());
    EXPECT_EQ(s.pixel(p, 0, 0), kRed);
    // Only the upper half was drawn, so the resolve must keep the rows in place: red in row 0,
    // black in row 3.
    EXPECT_EQ(s.pixel(p, 0, 3), kBlack);
    // Reading the multisampled target resolves on the way.
    EXPECT_EQ(s.pixel(s.read(), 3, 1), kRed);
    // A multisampled texture cannot be sampled.
    std::unique_ptr<gpu::ShaderResourceView> srv;
    EXPECT_EQ(s.device->create_shader_resource_view(s.target.get(), &srv), gpu::kInvalidArg);
}

// Binds a blend, a depth-stencil and a rasterizer state with settings away from the usual ones,
// then reads GL's own state back. Nothing is drawn; the translation of each setting is what
// counts.
TEST(GpuLayerTest, BlendAndDepthStencilStatesReachGlTranslated) {
    Scene s;
    s.init(1, 1);
    s.attach_depth();  // GL reports the stencil reference clamped to the target's stencil bits
    gpu::BlendDesc bd;
    // Colour and alpha have separate factors and operations, so a mix-up between them shows. Write
    // mask 0x5 has bits 0 and 2 set: red and blue are written, green and alpha are not.
    bd.render_target[0] = {true, gpu::Blend::SrcColor, gpu::Blend::InvDestColor, gpu::BlendOp::Add,
                           gpu::Blend::SrcAlpha, gpu::Blend::BlendFactor, gpu::BlendOp::RevSubtract, 0x5};
    std::unique_ptr<gpu::BlendState> blend;
    ASSERT_EQ(s.device->create_blend_state(bd, &blend), gpu::kOk);
    s.ctx().om_set_blend_state(blend.get(), nullptr, 0xFFFFFFFF);
    gpu::DepthStencilDesc dd;
    dd.depth_write_all = false;
    dd.depth_func = gpu::Comparison::GreaterEqual;
    dd.stencil_enable = true;
    dd.stencil_read_mask = 0x0F;
    // The order is stencil fail, depth fail, pass, comparison. Three different operations make a
    // swap visible.
    dd.front_face = {gpu::StencilOp::IncrSat, gpu::StencilOp::Incr, gpu::StencilOp::Replace, gpu::Comparison::Equal};
    dd.back_face = dd.front_face;
    std::unique_ptr<gpu::DepthStencilState> ds;
    ASSERT_EQ(s.device->create_depth_stencil_state(dd, &ds), gpu::kOk);
    // Only the low 8 bits of the reference count: 0x107 must become 0x07. Passed on whole, GL
    // would clamp it to 255.
    s.ctx().om_set_depth_stencil_state(ds.get(), 0x107);
    gpu::RasterizerDesc rd;
    rd.fill_mode = gpu::FillMode::Wireframe;
    rd.cull_mode = gpu::CullMode::Front;
    rd.scissor_enable = true;
    std::unique_ptr<gpu::RasterizerState> rs;
    ASSERT_EQ(s.device->create_rasterizer_state(rd, &rs), gpu::kOk);
    s.ctx().rs_set_state(rs.get());

    // Taken after all three states are bound, so it also shows that setting one does not disturb
    // another.
    gpu::Context::GlStateSnapshot g = s.ctx().read_gl_state();
    EXPECT_TRUE(g.blend_enable);
    EXPECT_EQ(gpu::GlEnumName(g.blend_src_rgb), "GL_SRC_COLOR");
    EXPECT_EQ(gpu::GlEnumName(g.blend_dst_rgb), "GL_ONE_MINUS_DST_COLOR");
    EXPECT_EQ(gpu::GlEnumName(g.blend_src_alpha), "GL_SRC_ALPHA");
    EXPECT_EQ(gpu::GlEnumName(g.blend_dst_alpha), "GL_CONSTANT_COLOR");
    EXPECT_EQ(gpu::GlEnumName(g.blend_equation_alpha), "GL_FUNC_REVERSE_SUBTRACT");
    EXPECT_TRUE(g.color_mask[0] && !g.color_mask[1] && g.color_mask[2] && !g.color_mask[3]);
    EXPECT_TRUE(g.depth_test);
    EXPECT_FALSE(g.depth_write);
    EXPECT_EQ(gpu::GlEnumName(g.depth_func), "GL_GEQUAL");
    EXPECT_TRUE(g.stencil_test);
    EXPECT_EQ(gpu::GlEnumName(g.stencil_func), "GL_EQUAL");
    EXPECT_EQ(gpu::GlEnumName(g.stencil_fail), "GL_INCR");          // saturating
    EXPECT_EQ(gpu::GlEnumName(g.stencil_depth_fail), "GL_INCR_WRAP");  // wrapping
    EXPECT_EQ(gpu::GlEnumName(g.stencil_pass), "GL_REPLACE");
    EXPECT_EQ(g.stencil_ref, 0x07);
    EXPECT_EQ(g.stencil_value_mask, 0x0Fu);
    EXPECT_EQ(gpu::GlEnumName(g.polygon_mode), "GL_LINE");
    EXPECT_EQ(gpu::GlEnumName(g.cull_face), "GL_FRONT");
    EXPECT_TRUE(g.scissor_test);

    // The cast makes a number that the layer has no blend factor for. It must be refused when the
    // state is created, not when it is bound.
    bd.render_target[0].src_blend = static_cast<gpu::Blend>(12);
    EXPECT_EQ(s.device->create_blend_state(bd, &blend), gpu::kInvalidArg);
}

TEST(GpuLayerTest, SamplerDescriptionsBecomeSamplerObjects) {
    Scene s;
    s.init(1, 1);
    // The filter number decides whether the anisotropy counts. All four cases ask for 8, but only
    // 0x55, which is 0x15 with bit 0x40 added, passes it on; the others must stay at 1.
    struct Case {
        uint32_t filter;
        const char* min;
        const char* mag;
        float anisotropy;
    } cases[] = {
        {0x15, "GL_LINEAR_MIPMAP_LINEAR", "GL_LINEAR", 1},
        {0x14, "GL_LINEAR_MIPMAP_NEAREST", "GL_LINEAR", 1},
        {0x01, "GL_NEAREST_MIPMAP_LINEAR", "GL_NEAREST", 1},
        {0x55, "GL_LINEAR_MIPMAP_LINEAR", "GL_LINEAR", 8},
    };
    for (const Case& c : cases) {
        gpu::SamplerDesc sd;
        sd.filter = c.filter;
        // Only the u direction is changed. v keeps its default, so wrap_t must still read as clamp
        // to edge.
        sd.address_u = gpu::AddressMode::Wrap;
        sd.max_anisotropy = 8;
        sd.min_lod = 1;
        sd.max_lod = 5;
        sd.mip_lod_bias = 0.5f;
        std::unique_ptr<gpu::SamplerState> sampler;
        ASSERT_EQ(s.device->create_sampler_state(sd, &sampler), gpu::kOk);
        // Slot 3 instead of 0 checks that the sampler goes to the unit asked for.
        s.ctx().ps_set_sampler(3, sampler.get());
        gpu::Context::GlSamplerSnapshot g = s.ctx().read_gl_sampler(3);
        EXPECT_EQ(gpu::GlEnumName(g.min_filter), c.min) << c.filter;
        EXPECT_EQ(gpu::GlEnumName(g.mag_filter), c.mag) << c.filter;
        EXPECT_EQ(gpu::GlEnumName(g.wrap_s), "GL_REPEAT");
        EXPECT_EQ(gpu::GlEnumName(g.wrap_t), "GL_CLAMP_TO_EDGE");
        EXPECT_EQ(g.min_lod, 1.0f);
        EXPECT_EQ(g.max_lod, 5.0f);
        EXPECT_EQ(g.lod_bias, 0.5f);
        EXPECT_EQ(g.max_anisotropy, c.anisotropy) << c.filter;
    }
    // Releasing the bound sampler unbinds it.
    s.ctx().ps_set_sampler(3, nullptr);
    // A slot with no sampler reads back as zeros, and 0 is no GL filter name.
    EXPECT_EQ(s.ctx().read_gl_sampler(3).min_filter, 0u);
}

TEST(GpuLayerTest, RefusalsAnswerTheirCodes) {
    auto device = MakeHeadlessDevice();
    ASSERT_TRUE(device);
    std::unique_ptr<gpu::Texture2D> tex;
    gpu::Texture2DDesc td;
    td.width = td.height = 16;
    td.bind_flags = gpu::kBindShaderResource;
    td.format = gpu::Format::Unknown;
    EXPECT_EQ(device->create_texture_2d(td, nullptr, &tex), gpu::kInvalidArg);
    td.format = gpu::Format::R8G8B8A8_UNorm;
    // Wider than the 16384 that llvmpipe allows; the height of 16 is fine, so the width alone is
    // the cause.
    td.width = 20000;
    EXPECT_EQ(device->create_texture_2d(td, nullptr, &tex), gpu::kInvalidArg);
    td.width = 0;
    EXPECT_EQ(device->create_texture_2d(td, nullptr, &tex), gpu::kInvalidArg);
    // None of the three refusals may leave a texture behind.
    EXPECT_EQ(tex, nullptr);

    // A shader input without an element of its semantic makes no layout.
    std::unique_ptr<gpu::VertexShader> vs;
    ASSERT_EQ(device->create_vertex_shader(VertexSource(), &vs), gpu::kOk);
    std::unique_ptr<gpu::InputLayout> layout;
    // Only 2 of the 3 elements are passed, so one input of the shader finds no partner.
    EXPECT_EQ(device->create_input_layout(kVertexElements, 2, *vs, &layout), gpu::kInvalidArg);
    gpu::InputElement lower_case[3] = {kVertexElements[0], kVertexElements[1], kVertexElements[2]};
    // Semantic names are matched without regard to case, so this spelling must still fit the
    // shader's input.
    lower_case[2].semantic_name = "texcoord";
    EXPECT_EQ(device->create_input_layout(lower_case, 3, *vs, &layout), gpu::kOk);

    // GLSL that does not compile answers kFail with the compiler's log.
    gpu::ShaderSource bad;
    // The assignment to an undeclared name is the only error, so the failure comes from compiling,
    // not from the version line.
    bad.glsl = "#version 330 core\nvoid main() { undefined_name = 1; }\n";
    std::unique_ptr<gpu::PixelShader> ps;
    std::string log;
    EXPECT_EQ(device->create_pixel_shader(bad, &ps, &log), gpu::kFail);
    EXPECT_FALSE(log.empty());

    // 20 bytes are no multiple of 16, the size of a constant register, so no constant buffer is
    // made.
    gpu::BufferDesc cb{20, gpu::Usage::Default, gpu::kBindConstantBuffer, 0};
    std::unique_ptr<gpu::Buffer> buffer;
    EXPECT_EQ(device->create_buffer(cb, nullptr, &buffer), gpu::kInvalidArg);
}

TEST(GpuLayerTest, FeatureLevelFollowsTheLargestTextureOrTheForcedLevel) {
    auto device = MakeHeadlessDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->feature_level(), gpu::FeatureLevel::Level_11_0);  // llvmpipe: 16384
    gpu::DeviceOptions options;
    // The same driver type as the first device, so the lower level can only come from the forced
    // option.
    options.driver = device->driver_type();
    options.forced_feature_level = static_cast<uint32_t>(gpu::FeatureLevel::Level_9_3);
    std::unique_ptr<gpu::Device> forced;
    ASSERT_EQ(gpu::Device::create(options, &forced), gpu::kOk);
    EXPECT_EQ(forced->feature_level(), gpu::FeatureLevel::Level_9_3);
    // Both devices are alive here and must have different generation numbers.
    EXPECT_NE(forced->generation(), device->generation());
}

TEST(GpuLayerTest, HeadlessSwapChainPresentsAndReportsALostDevice) {
    auto device = MakeHeadlessDevice();
    ASSERT_TRUE(device);
    std::unique_ptr<gpu::SwapChain> chain;
    // A size of 0 x 0 is accepted and raised to the smallest usable one.
    ASSERT_EQ(device->create_swap_chain(0, 0, &chain), gpu::kOk);
    EXPECT_EQ(chain->width(), 1u);  // at least 1 x 1
    ASSERT_EQ(chain->resize_buffers(64, 32), gpu::kOk);
    // The views are fetched after the resize, so that they belong to the new 64 x 32 buffers.
    ASSERT_NE(chain->render_target_view(), nullptr);
    ASSERT_NE(chain->depth_stencil_view(), nullptr);
    float green[4] = {0, 1, 0, 1};
    device->immediate_context().clear_render_target_view(chain->render_target_view(), green);
    uint32_t texel = 0;
    // (63, 31) is the last pixel of a 64 x 32 buffer; reading it shows that the resize took effect
    // and the clear reached the far corner.
    ASSERT_EQ(device->immediate_context().read_pixels(chain->buffer(), 63, 31, 1, 1, &texel), gpu::kOk);
    EXPECT_EQ(texel, kGreen);
    EXPECT_EQ(chain->present(1), gpu::kOk);
    EXPECT_EQ(chain->set_fullscreen_state(true), gpu::kOk);
    EXPECT_TRUE(chain->fullscreen_state());
    // Without a window there is no monitor behind the chain, though it still remembers the
    // fullscreen state it was given.
    EXPECT_FALSE(device->output().attached);
    device->simulate_device_removed();
    EXPECT_EQ(chain->present(0), gpu::kDeviceRemoved);
    // Of the two calls only the first succeeded; a present on the lost device must not be counted.
    EXPECT_EQ(chain->present_count(), 1u);
}

TEST(GpuLayerTest, ObjectsOutlivingTheirDeviceAreInert) {
    std::unique_ptr<gpu::Texture2D> tex;
    std::unique_ptr<gpu::ShaderResourceView> srv;
    std::unique_ptr<gpu::Buffer> buffer;
    {
        // The device lives in this inner block alone, while the three objects are declared outside
        // it and so are destroyed after it.
        auto device = MakeHeadlessDevice();
        ASSERT_TRUE(device);
        gpu::Texture2DDesc td;
        td.width = td.height = 4;
        td.format = gpu::Format::R8G8B8A8_UNorm;
        td.bind_flags = gpu::kBindShaderResource;
        ASSERT_EQ(device->create_texture_2d(td, nullptr, &tex), gpu::kOk);
        ASSERT_EQ(device->create_shader_resource_view(tex.get(), &srv), gpu::kOk);
        gpu::BufferDesc bd{64, gpu::Usage::Default, gpu::kBindVertexBuffer, 0};
        ASSERT_EQ(device->create_buffer(bd, nullptr, &buffer), gpu::kOk);
    }
    tex.reset();  // after the device: no GL call, no crash
    // The view goes after its texture as well as after the device, so its release may not reach
    // back to either.
    srv.reset();
    buffer.reset();
}

}  // namespace
