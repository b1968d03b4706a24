// User shaders from their blobs on the headless device: uniform packing with the 16-byte array
// stride and its two size messages, the names with and without their prefixes, refused blobs and
// error texts, the SHDR reader, and a user shader with a constant buffer drawing a frozen vertex
// buffer (golden image).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "datafile/shdr.h"
#include "golden_png.h"
#include "pages_fixture.h"
#include "render/lights.h"
#include "render/shader_objects.h"
#include "render/shaders.h"
#include "render/vertex_buffers.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/ref_string.h"

namespace {

using datafile::ShaderBlobDefinition;
using render_test::call;
using render_test::error_of;
using render_test::Value;

// Positions in pixels of a 32 x 32 target; the colour comes from the constant buffer: tint, and
// the second element of `_foo` added to red and green.
const char* const kVertexGlsl = R"(#version 330 core
layout(std140) uniform VSConsts { vec2 _foo[3]; vec4 tint; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
out vec4 v_colour;
void main() {
    gl_Position = vec4(in_Position.x / 16.0 - 1.0, 1.0 - in_Position.y / 16.0, 0.0, 1.0);
    v_colour = tint + vec4(_foo[1], 0.0, 0.0) + in_Colour * 0.0;
}
)";
const char* const kPixelGlsl = R"(#version 330 core
in vec4 v_colour;
out vec4 out_Colour;
void main() { out_Colour = v_colour; }
)";

ShaderBlobDefinition VertexBlob() {
    ShaderBlobDefinition b;
    b.buffers = {{"VSConsts", 0, 64}};
    // float2 _foo[3]: 40 bytes (two 16-byte slots and a last 8); float4 tint at 48.
    b.variables = {{"_foo", 0, 0, 40, 1, 2, 1, 3}, {"tint", 0, 48, 16, 1, 4, 1, 0}};
    b.samplers = {{"sampler__tex", 2}};
    b.inputs = {{"POSITION", 0}, {"COLOR", 0}};
    b.program = kVertexGlsl;
    return b;
}

ShaderBlobDefinition PixelBlob() {
    ShaderBlobDefinition b;
    b.program = kPixelGlsl;
    return b;
}

class Shaders : public render_test::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        render_test::register_render_builtins();
        int32_t id = -1;
        if (!Function_LookupByName("shader_set", &id)) Shader_RegisterBuiltins();
        if (!Function_LookupByName("vertex_create_buffer", &id)) VertexBuffer_RegisterBuiltins();
        vs_ = datafile::build_shader_blob(VertexBlob());
        ps_ = datafile::build_shader_blob(PixelBlob());
        shader_ = Shader_Add("sh_tint", 1, vs_.data(), uint32_t(vs_.size()), ps_.data(), uint32_t(ps_.size()));
    }

    const uint8_t* Cpu(int32_t uniform) {
        const D3DShader* d = D3DShader_Get(Shader_Get(shader_)->native);
        const ShaderUniform& u = d->uniforms[size_t(uniform)];
        return d->buffers[size_t(u.buffer)].cpu.data() + u.offset;
    }

    // A vertex buffer of white position-and-colour vertices at the given corners, ended, not frozen.
    static double WhiteTriangles(const std::vector<std::pair<double, double>>& corners) {
        call("vertex_format_begin");
        call("vertex_format_add_position_3d");
        call("vertex_format_add_colour");
        const double format = call("vertex_format_end").real();
        const double vb = call("vertex_create_buffer").real();
        call("vertex_begin", {vb, format});
        for (const auto& c : corners) {
            call("vertex_position_3d", {vb, c.first, c.second, 0});
            call("vertex_colour", {vb, 0xFFFFFF, 1});
        }
        call("vertex_end", {vb});
        return vb;
    }

    std::vector<uint8_t> vs_, ps_;
    int32_t shader_ = -1;
};

TEST_F(Shaders, ArrayUniformsUseTheSixteenByteStride) {
    ASSERT_EQ(call("shader_is_compiled", {double(shader_)}).real(), 1);
    call("shader_set", {double(shader_)});
    const int32_t handle = Shader_GetUniform(shader_, "foo");
    ASSERT_EQ(handle, 0);
    EXPECT_EQ(Shader_GetUniform(shader_, "_foo"), 0);
    EXPECT_EQ(Shader_GetSamplerIndex(shader_, "tex"), 2);
    EXPECT_EQ(Shader_GetSamplerIndex(shader_, "sampler__tex"), 2);
    EXPECT_EQ(Shader_GetUniform(shader_, "bar"), -1);

    const float six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(Shader_SetUniformF(handle, 6, six));
    const float* slots = reinterpret_cast<const float*>(Cpu(handle));
    EXPECT_EQ(std::vector<float>(slots, slots + 10), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 5, 6}));

    const float eight[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ::testing::internal::CaptureStdout();
    Shader_SetUniformF(handle, 8, eight);
    const float one[1] = {7};
    Shader_SetUniformF(handle, 1, one);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Trying to set too much data for shader uniform _foo...\n"), std::string::npos);
    EXPECT_NE(printed.find("Trying to set too little data for shader uniform _foo...\n"), std::string::npos);
    EXPECT_EQ(slots[0], 1.0f);  // unchanged

    EXPECT_EQ(error_of("shader_is_compiled", {99}), "Illegal shader handle");
    EXPECT_EQ(error_of("shader_get_name", {99}), "Illegal shader index 99");
    EXPECT_EQ(error_of("shader_set", {99}), "Illegal shader handle");
    EXPECT_EQ(call("shader_current").real(), shader_);
    call("shader_set", {-1});
    EXPECT_EQ(call("shader_current").real(), -1);
}

TEST_F(Shaders, RefusedBlobsAndErrorTextsLeaveTheShaderUnusable) {
    // A blob whose record count runs past its end.
    std::vector<uint8_t> bad = vs_;
    const uint32_t huge = 100000;
    std::memcpy(bad.data() + 8, &huge, 4);
    const int32_t broken = Shader_Add("sh_bad", 1, bad.data(), uint32_t(bad.size()), ps_.data(), uint32_t(ps_.size()));
    EXPECT_EQ(Shader_Get(broken)->error, "Vertex shader not compatible with this device");
    EXPECT_EQ(Shader_Get(broken)->native, -1);
    EXPECT_EQ(call("shader_is_compiled", {double(broken)}).real(), 0);

    const char text[] = "error X3000: syntax error";
    const int32_t failed = Shader_Add("sh_err", 1, nullptr, 0, reinterpret_cast<const uint8_t*>(text), sizeof text);
    EXPECT_EQ(Shader_Get(failed)->error, text);
    EXPECT_EQ(Shader_Get(failed)->error_stage, 1);
    ::testing::internal::CaptureStdout();
    const int32_t none = Shader_Add("sh_none", 1, nullptr, 0, nullptr, 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Invalid shader (is it marked as incompatible type for "
                                                            "this target?) \"sh_none\":\n"),
              std::string::npos);
    EXPECT_EQ(Shader_Get(none)->error, "Invalid shader");
}

TEST_F(Shaders, ACompileErrorIsRaisedAsItStandsWithTheShaderAndStage) {
    const runtime::ErrorEventContext saved = runtime::error_event_context();
    struct Case {
        const char* name;
        bool vertex;
        const char* longMessage;
    };
    // "%d%s" in the text shows that it is not used as a format.
    const char text[] = "error X3000: %d%s near 'float4'";
    const Case cases[] = {
        {"sh_vs_err", true, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_vs_err\n\n\n"},
        {"sh_ps_err", false, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_ps_err\n\n\n"},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        const int32_t index = c.vertex ? Shader_Add(c.name, 1, bytes, sizeof text, nullptr, 0)
                                       : Shader_Add(c.name, 1, nullptr, 0, bytes, sizeof text);
        try {
            Shader_ReportCompileError(Shader_Get(index));
            ADD_FAILURE() << c.name << " raised nothing";
        } catch (const QXVNLException& e) {
            EXPECT_EQ(e.Message(), text);
            const RValue* longMessage = e.GetValue().obj->FindMemberByName("longMessage");
            ASSERT_NE(longMessage, nullptr);
            EXPECT_EQ(RValue_StringTextOrEmpty(longMessage), std::string(c.longMessage) + text + "\n");
        }
    }
    // A usable shader, and no shader, raise nothing.
    EXPECT_NO_THROW(Shader_ReportCompileError(Shader_Get(shader_)));
    EXPECT_NO_THROW(Shader_ReportCompileError(nullptr));
    runtime::error_event_context() = saved;
}

TEST_F(Shaders, TheShaderChunkIsReadFromTheDataFile) {
    datafile::DataFileWriter writer;
    datafile::ShaderDefinition good{"sh_a", 1, VertexBlob(), PixelBlob(), {}, {}, {"in_Position", "in_Colour"}};
    datafile::ShaderDefinition bad{"sh_b", 1, {}, {}, std::string("vertex failed"), {}, {}};
    datafile::write_shdr(writer, {good, std::nullopt, bad});
    std::vector<uint8_t> file = writer.finish();
    const uint32_t body = writer.chunk_body_offset("SHDR");
    uint32_t size = 0;
    std::memcpy(&size, file.data() + body - 4, 4);
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
    ASSERT_TRUE(Shader_LoadChunk(file.data() + body, size, file.data()));
    ASSERT_EQ(Shader_GetCount(), 2);
    EXPECT_EQ(Shader_FindByName("sh_a"), 0);
    EXPECT_EQ(Shader_Get(0)->attributes, (std::vector<std::string>{"in_Position", "in_Colour"}));
    EXPECT_GE(Shader_Get(0)->native, 0);
    EXPECT_EQ(Shader_Get(1)->error, "vertex failed");
    EXPECT_EQ(Shader_Get(1)->error_stage, 0);
    // A count that passes the chunk is refused.
    uint32_t count = 1000;
    std::memcpy(file.data() + body, &count, 4);
    EXPECT_FALSE(Shader_LoadChunk(file.data() + body, size, file.data()));
    runtime::set_loaded_game_file(runtime::FileView{});
}

TEST_F(Shaders, AUserShaderWithAConstantBufferDrawsAFrozenBuffer) {
    const double vb = WhiteTriangles({{4, 4}, {28, 4}, {4, 20}, {28, 4}, {28, 20}, {4, 20}});
    ASSERT_EQ(call("vertex_freeze", {vb}).real(), 0);

    const int32_t surface = Surface_Create(32, 32, -1);
    const auto pixels = DrawInto(surface, [&] {
        call("shader_set", {double(shader_)});
        const float tint_values[4] = {0.0f, 0.25f, 0.5f, 1.0f};
        Shader_SetUniformF(Shader_GetUniform(shader_, "tint"), 4, tint_values);
        call("shader_set_uniform_f_array", {double(Shader_GetUniform(shader_, "foo")), Value::array({0, 0, 0.5, 0.25})});
        call("vertex_submit", {vb, 4, -1});
        call("shader_reset", {0});
    });
    // Red 0 + 0.5, green 0.25 + 0.25, blue 0.5: (128, 128, 128) after rounding.
    EXPECT_EQ(pixels[10 * 32 + 10], 0xFF808080u);
    EXPECT_EQ(pixels[2 * 32 + 2], 0u);
    render_test::expect_golden("user_shader_frozen_buffer", render_test::rgba_bytes(pixels), 32, 32);
}

// A variable record whose offset is not where the linked std140 block puts the member refuses the
// shader as a failed link does; records that agree (and a pair whose text does not link) are told
// apart by the stage.
TEST_F(Shaders, RecordOffsetsThatDifferFromTheLinkedBlockRefuseTheShader) {
    struct Case {
        const char* name;
        int32_t tint_offset;  // the vertex record of `tint` (48 in the block)
        bool pixel_block;     // the pixel stage gets a block whose record says offset 4 for `shade` (0)
        const char* error;
    };
    const Case cases[] = {
        {"agrees", 48, false, ""},
        {"vertex record moved", 32, false, "Vertex shader not compatible with this device"},
        {"pixel record moved", 48, true, "Pixel shader not compatible with this device"},
    };
    for (const Case& c : cases) {
        ShaderBlobDefinition v = VertexBlob(), p = PixelBlob();
        v.variables[1].offset = uint32_t(c.tint_offset);
        if (c.pixel_block) {
            p.buffers = {{"PSConsts", 0, 16}};
            p.variables = {{"shade", 0, 4, 4, 0, 1, 1, 0}};
            p.program = R"(#version 330 core
layout(std140) uniform PSConsts { float shade; };
in vec4 v_colour;
out vec4 out_Colour;
void main() { out_Colour = v_colour * shade; }
)";
        }
        const std::vector<uint8_t> vb = datafile::build_shader_blob(v), pb = datafile::build_shader_blob(p);
        ::testing::internal::CaptureStdout();
        const int32_t index = Shader_Add(c.name, 1, vb.data(), uint32_t(vb.size()), pb.data(), uint32_t(pb.size()));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Shader_Get(index)->error, c.error) << c.name;
        EXPECT_EQ(Shader_Get(index)->native >= 0, std::string(c.error).empty()) << c.name;
        if (c.tint_offset != 48) EXPECT_NE(printed.find("tint"), std::string::npos) << printed;
    }
    // Texts that do not link (the pixel stage reads an output the vertex stage does not write
    // with a different type) refuse the shader too.
    ShaderBlobDefinition p = PixelBlob();
    p.program = "#version 330 core\nin vec2 v_colour;\nout vec4 out_Colour;\nvoid main() { out_Colour = vec4(v_colour, 0, 1); }\n";
    const std::vector<uint8_t> vb = datafile::build_shader_blob(VertexBlob()), pb = datafile::build_shader_blob(p);
    ::testing::internal::CaptureStdout();
    const int32_t unlinked = Shader_Add("unlinked", 1, vb.data(), uint32_t(vb.size()), pb.data(), uint32_t(pb.size()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Shader_Get(unlinked)->error, "Pixel shader not compatible with this device");
}

// Device loss releases the GPU side of every user shader and keeps the values set; re-creation
// rebuilds the lists in the same order, so handles taken before still work and the kept values
// draw again.
TEST_F(Shaders, ReleasedShadersAreRecreatedWithTheirHandlesAndValues) {
    D3DShader* d = D3DShader_Get(Shader_Get(shader_)->native);
    ASSERT_NE(d, nullptr);
    const int32_t tint = Shader_GetUniform(shader_, "tint");
    call("shader_set", {double(shader_)});
    const float tint_values[4] = {0.0f, 0.5f, 0.0f, 1.0f};
    Shader_SetUniformF(tint, 4, tint_values);
    call("shader_reset", {0});

    D3DShader_ReleaseAll();
    EXPECT_EQ(d->vs, nullptr);
    EXPECT_EQ(d->ps, nullptr);
    EXPECT_TRUE(d->uniforms.empty());
    EXPECT_TRUE(d->samplers.empty());
    EXPECT_EQ(d->buffers[0].buffer, nullptr);
    EXPECT_EQ(Shader_GetUniform(shader_, "tint"), -1);
    EXPECT_EQ(std::memcmp(d->buffers[0].cpu.data() + 48, tint_values, 16), 0);

    D3DShader_RecreateAll();
    ASSERT_NE(d->vs, nullptr);
    EXPECT_EQ(Shader_GetUniform(shader_, "tint"), tint);
    EXPECT_EQ(Shader_GetSamplerIndex(shader_, "tex"), 2);
    EXPECT_TRUE(d->buffers[0].dirty);

    const double vb = WhiteTriangles({{4, 4}, {28, 4}, {4, 20}});
    const int32_t surface = Surface_Create(32, 32, -1);
    const auto pixels = DrawInto(surface, [&] {
        call("shader_set", {double(shader_)});
        call("vertex_submit", {vb, 4, -1});
        call("shader_reset", {0});
    });
    // The kept tint (green 0.5) with `_foo` still zero.
    EXPECT_EQ(pixels[6 * 32 + 6], 0xFF008000u);
}

// Binding a shader hands it the lights of the script side: the ambient colour's bytes, the
// directions and positions, the colours times each light's enable value, and the switch.
TEST_F(Shaders, BindingAShaderSendsTheLights) {
    ShaderBlobDefinition v = VertexBlob();
    v.buffers = {{"VSConsts", 0, 64}, {"VSLights", 1, 432}};
    // float4 vn_AmbientColour at 0, float4 vn_Lights_Direction[8] at 16, float4 vn_Lights_PosRange[8]
    // at 144, float4 vn_Lights_Colour[8] at 272, int vn_LightingEnabled at 400.
    v.variables.push_back({"vn_AmbientColour", 1, 0, 16, 1, 4, 1, 0});
    v.variables.push_back({"vn_Lights_Direction", 1, 16, 128, 1, 4, 1, 8});
    v.variables.push_back({"vn_Lights_PosRange", 1, 144, 128, 1, 4, 1, 8});
    v.variables.push_back({"vn_Lights_Colour", 1, 272, 128, 1, 4, 1, 8});
    v.variables.push_back({"vn_LightingEnabled", 1, 400, 4, 0, 1, 1, 0});
    v.program = R"(#version 330 core
layout(std140) uniform VSConsts { vec2 _foo[3]; vec4 tint; };
layout(std140) uniform VSLights { vec4 vn_AmbientColour; vec4 vn_Lights_Direction[8]; vec4 vn_Lights_PosRange[8];
                                  vec4 vn_Lights_Colour[8]; int vn_LightingEnabled; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
out vec4 v_colour;
void main() {
    gl_Position = vec4(in_Position, 1.0);
    v_colour = tint + vn_AmbientColour + vn_Lights_Direction[0] + vn_Lights_PosRange[0] + vn_Lights_Colour[1] +
               vec4(_foo[0], 0.0, float(vn_LightingEnabled)) + in_Colour * 0.0;
}
)";
    const std::vector<uint8_t> vb = datafile::build_shader_blob(v);
    const int32_t lit = Shader_Add("sh_lit", 1, vb.data(), uint32_t(vb.size()), ps_.data(), uint32_t(ps_.size()));
    ASSERT_EQ(Shader_Get(lit)->error, "");
    Light_Reset();
    Light_GetState().ambient = 0x80FF4000;  // bytes 00 40 FF 80
    render::define_directional_light(0, 0, 0, 2, 0x0000FF);
    render::define_point_light(1, 1, 2, 3, 50, 0x00FF00);
    Light_GetState().enabled[1] = 1.0f;  // light 0 stays off: its colour goes as zero
    Light_GetState().lighting = 1;
    call("shader_set", {double(lit)});
    const D3DShader* d = D3DShader_Get(Shader_Get(lit)->native);
    const float* f = reinterpret_cast<const float*>(d->buffers[1].cpu.data());
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.0f, 64 / 255.0f, 1.0f, 128 / 255.0f}));
    EXPECT_EQ(std::vector<float>(f + 4, f + 8), (std::vector<float>(std::begin(Light_GetState().direction[0]),
                                                                     std::end(Light_GetState().direction[0]))));
    EXPECT_EQ(std::vector<float>(f + 36 + 4, f + 36 + 8), (std::vector<float>{1, 2, 3, 50}));
    EXPECT_EQ(std::vector<float>(f + 68, f + 72), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(f + 72, f + 76), (std::vector<float>{0, 1, 0, 1}));
    int32_t enabled = 0;
    std::memcpy(&enabled, f + 100, 4);
    EXPECT_EQ(enabled, 1);
    call("shader_reset", {0});
    Light_Reset();
}

}  // namespace
