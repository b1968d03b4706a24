// The built-in pipelines of the batcher. The GLSL takes its constant blocks from
// render/lit_shader.h (std140, matrices row-major and used with row vectors) and has the lit
// pair's varyings, so the textured pixel shader serves the unlit and the lit 3D pipelines alike.
#include "render/builtin_shaders.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/batcher.h"
#include "render/display.h"
#include "render/lit_shader.h"
#include "render/state_manager.h"
#include "render/vertex_format.h"
#include "runtime/console.h"

namespace gpu = platform::gpu;

namespace render {
namespace {

// Shared head of the unlit vertex shaders: the outputs and the fog factor,
// which is (view-space depth - fogstart) x rcpfogrange with fog on, else 0; the pixel shader
// clamps it.
// The text follows the version line and kVertexConstantBlocksGlsl.
constexpr const char* kVertexHead = R"(out vec4 v_Colour;
out vec2 v_TexCoord;
out float v_Fog;
float fog_factor(vec4 position) {
    return fogenable != 0 ? ((position * worldviewmat).z - fogstart) * rcpfogrange : 0.0;
}
)";

constexpr const char* kColourVertexBody = R"(
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
void main() {
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = position * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = vec2(0.0);
    v_Fog = fog_factor(position);
}
)";

// The inputs of the textured and the normal format; both pass colour and coordinates through
// kTexturedVertexMain (the unlit normal pipeline ignores the normal).
constexpr const char* kTexturedVertexInputs = R"(
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
)";

constexpr const char* kNormalVertexInputs = R"(
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec4 in_Colour;
layout(location = 3) in vec2 in_TexCoord;
)";

constexpr const char* kTexturedVertexMain = R"(void main() {
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = position * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
    v_Fog = fog_factor(position);
}
)";

// The colour-only pixel shader, after the version line and kPixelMaterialBlockGlsl; the textured
// one is the lit pair's.
constexpr const char* kColourPixelBody = R"(in vec4 v_Colour;
in vec2 v_TexCoord;
in float v_Fog;
layout(location = 0) out vec4 out_Colour;
void main() {
    vec4 colour = v_Colour;
    if (material.alphatestenable != 0 && colour.a <= material.alpharef) {
        discard;
    }
    if (material.fogenable != 0) {
        colour.rgb = mix(colour.rgb, vec3(material.fogr, material.fogg, material.fogb), clamp(v_Fog, 0.0, 1.0));
    }
    out_Colour = colour;
}
)";

// The plain pipelines, drawn while fog and the alpha test are both off: the same position,
// colour and texture coordinates, without the fog factor and without the per-pixel tests, which
// with both off leave the colour as it is. So they give the same pixels with less work per
// vertex and per pixel (one varying fewer, no discard).
constexpr const char* kPlainColourVertexBody = R"(out vec4 v_Colour;
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
void main() {
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
}
)";

constexpr const char* kPlainTexturedVertexBody = R"(out vec4 v_Colour;
out vec2 v_TexCoord;
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
void main() {
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
}
)";

constexpr const char* kPlainColourPixelBody = R"(in vec4 v_Colour;
layout(location = 0) out vec4 out_Colour;
void main() {
    out_Colour = v_Colour;
}
)";

constexpr const char* kPlainTexturedPixelBody = R"(uniform sampler2D simpleTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
layout(location = 0) out vec4 out_Colour;
void main() {
    out_Colour = v_Colour * texture(simpleTexture, v_TexCoord);
}
)";

// The edges pipeline (format 32): the plain colour shading, and each pixel whose four distances
// to the rectangle's edges all pass 1 is discarded. Over a rectangle of whole pixels, a pixel
// centre's distances are whole numbers and a half, so rounding in the interpolation decides none.
constexpr const char* kEdgesVertexBody = R"(out vec4 v_Colour;
out vec4 v_Edges;
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec4 in_Edges;
void main() {
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_Edges = in_Edges;
}
)";

constexpr const char* kEdgesPixelBody = R"(in vec4 v_Colour;
in vec4 v_Edges;
layout(location = 0) out vec4 out_Colour;
void main() {
    if (all(greaterThan(v_Edges, vec4(1.0)))) {
        discard;
    }
    out_Colour = v_Colour;
}
)";

// The coverage pipeline (format 20): the plain colour shading over a quad, keeping the pixels
// of a coverage record (VertexBuilder_AllocCoverage): at whole number `v_Record` of the coverage
// block the record's box corner (left, top) and edge count n, then n edges (a, b, k); the pixel
// (x, y) of the target is kept when a (x - left) + b (y - top) + k > 0 for every edge. Every sum
// stays below 2^31 (the writer checks), and window pixel coordinates are whole numbers plus a
// half, so the test is exact. An n of 256 or more holds the edge count in its low 8 bits and,
// above them, where in the block an earlier record's edges begin: shapes with the same edges
// about their box corner share one list. A negative n is the width w of a bit mask instead: the box's
// height h, then w h bits in rows from the top, 32 to a number from its lowest bit; the pixel is
// kept when it lies in the box and its bit is set. An n below -65536 is -65536 less where in the
// block an earlier record's -w begins: shapes with the same bit mask share one (a width is at most
// 16384, so the two never meet).
constexpr const char* kCoverageVertexBody = R"(out vec4 v_Colour;
flat out float v_Record;
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in float in_Record;
void main() {
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_Record = in_Record;
}
)";

// (After the line that defines COVERAGE_VEC4S, the block's size in vec4s.)
constexpr const char* kCoveragePixelBody = R"(layout(std140) uniform CoverageConstantBuffer {
    ivec4 coverage[COVERAGE_VEC4S];
};
in vec4 v_Colour;
flat in float v_Record;
layout(location = 0) out vec4 out_Colour;
int at(int i) {
    return coverage[i >> 2][i & 3];
}
void main() {
    int i = int(v_Record);
    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(at(i), at(i + 1));
    int n = at(i + 2);
    if (n < 0) {
        int m = n < -65536 ? -65536 - n : i + 2;
        int w = -at(m);
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= at(m + 1)) {
            discard;
        }
        int bit = p.y * w + p.x;
        if (((uint(at(m + 2 + (bit >> 5))) >> uint(bit & 31)) & 1u) == 0u) {
            discard;
        }
    }
    int edges = i + 3;
    if (n >= 256) {
        edges = n >> 8;
        n &= 255;
    }
    for (int e = 0; e < n; ++e) {
        int j = edges + 3 * e;
        if (at(j) * p.x + at(j + 1) * p.y + at(j + 2) <= 0) {
            discard;
        }
    }
    out_Colour = v_Colour;
}
)";

gpu::ShaderSource VertexSource(std::string body, std::vector<gpu::InputSemantic> inputs) {
    gpu::ShaderSource source;
    source.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kVertexHead + body;
    source.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot},
                               {"MaterialConstantBuffer", kVertexMaterialBufferSlot}};
    source.inputs = std::move(inputs);
    return source;
}

// Element lists of the built-in formats, byte offsets as the Vertex16/24/36 structs lay them out.
const gpu::InputElement kElements16[] = {
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 12},
};
const gpu::InputElement kElements24[] = {
    {"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 0},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 8},
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 12},
};
// Format 24 without its texture coordinates, for the colour pipeline's shader.
const gpu::InputElement kElements24Colour[] = {
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 8},
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 12},
};
const gpu::InputElement kElements32[] = {
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 12},
    {"TEXCOORD", 0, gpu::Format::R32G32B32A32_Float, 0, 16},
};
const gpu::InputElement kElements20[] = {
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 12},
    {"TEXCOORD", 0, gpu::Format::R32_Float, 0, 16},
};
const gpu::InputElement kElements36[] = {
    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
    {"NORMAL", 0, gpu::Format::R32G32B32_Float, 0, 12},
    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 24},
    {"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 28},
};

// Semantic sets of custom formats (bit 1 << usage): position and colour; plus texture
// coordinates; plus normals.
constexpr uint32_t kUsesColour = 6, kUsesTextured = 22, kUsesNormal = 30;

struct Pipelines {
    std::unique_ptr<gpu::VertexShader> vs[kPipelineCount];
    std::unique_ptr<gpu::PixelShader> ps[kPipelineCount];
    std::unique_ptr<gpu::InputLayout> layout16, layout24, layout36, layout36_lit;
    // Format 36 read by the colour pipeline's shader: the layout of the fallback path.
    std::unique_ptr<gpu::InputLayout> layout36_colour;
    // Format 24's colour and position read by the colour pipeline's shader: batches of the white
    // texture drawn with the plain colour shaders.
    std::unique_ptr<gpu::InputLayout> layout24_colour;
    std::map<int32_t, std::unique_ptr<gpu::InputLayout>> custom[kPipelineCount];
    // The plain shaders of the colour and the textured pipeline (index by pipeline); they read
    // the same inputs at the same locations, so the pipelines' layouts serve them.
    std::unique_ptr<gpu::VertexShader> plain_vs[kPipelineTextured + 1];
    std::unique_ptr<gpu::PixelShader> plain_ps[kPipelineTextured + 1];
    // Format 32's shaders and layout.
    std::unique_ptr<gpu::VertexShader> edges_vs;
    std::unique_ptr<gpu::PixelShader> edges_ps;
    std::unique_ptr<gpu::InputLayout> layout32;
    // Format 20's shaders and layout.
    std::unique_ptr<gpu::VertexShader> coverage_vs;
    std::unique_ptr<gpu::PixelShader> coverage_ps[kCoverageSizes];
    int32_t coverage_size = 0;  // the size class the next draw of format 20 reads
    std::unique_ptr<gpu::InputLayout> layout20;
};

Pipelines& P() {
    static Pipelines p;
    return p;
}

bool LightingOn() { return D3DState_GetDrawPathCopies().lighting_enable != 0; }

// The layout of a custom format against a pipeline's vertex shader, made on first use.
const gpu::InputLayout* CustomLayout(BuiltinPipeline pipeline, VertexFormat* format) {
    auto& cache = P().custom[pipeline];
    auto found = cache.find(format->id);
    if (found != cache.end()) return found->second.get();
    if (!P().vs[pipeline] || !GR_D3D_Device) return nullptr;
    if (!format->input_elements && !VertexFormat_BuildInputElements(format)) return nullptr;
    std::vector<gpu::InputElement> elements;
    for (int32_t i = 0; i < format->element_count; ++i) {
        const VertexInputElement& e = format->input_elements[i];
        elements.push_back({e.semantic_name, e.semantic_index, static_cast<gpu::Format>(e.format), 0,
                            e.aligned_byte_offset});
    }
    std::unique_ptr<gpu::InputLayout> layout;
    gpu::HResult r = GR_D3D_Device->create_input_layout(elements.data(), static_cast<uint32_t>(elements.size()),
                                                        *P().vs[pipeline], &layout);
    if (gpu::Failed(r)) return nullptr;
    return (cache[format->id] = std::move(layout)).get();
}

// Whether the colour or the textured pipeline draws with its plain shaders now.
bool PlainApplies(BuiltinPipeline pipeline) {
    Pipelines& p = P();
    if (pipeline > kPipelineTextured || !p.plain_vs[pipeline] || !p.plain_ps[pipeline]) return false;
    const DrawPathStateCopies states = D3DState_GetDrawPathCopies();
    return states.fog_enable == 0 && states.alpha_test_enable == 0;
}

PipelineChoice Choice(BuiltinPipeline pipeline, const gpu::InputLayout* layout) {
    Pipelines& p = P();
    if (PlainApplies(pipeline)) return {p.plain_vs[pipeline].get(), p.plain_ps[pipeline].get(), layout};
    return {p.vs[pipeline].get(), p.ps[pipeline].get(), layout};
}

}  // namespace

const gpu::ShaderSource& builtin_vertex_shader_source(BuiltinPipeline pipeline) {
    static const gpu::ShaderSource sources[kPipelineCount] = {
        VertexSource(kColourVertexBody, {{"POSITION", 0}, {"COLOR", 0}}),
        VertexSource(std::string(kTexturedVertexInputs) + kTexturedVertexMain,
                     {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}),
        VertexSource(std::string(kNormalVertexInputs) + kTexturedVertexMain,
                     {{"POSITION", 0}, {"NORMAL", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}),
        lit_vertex_shader_source(),
    };
    return sources[pipeline];
}

const gpu::ShaderSource& builtin_pixel_shader_source(BuiltinPipeline pipeline) {
    static const gpu::ShaderSource colour = [] {
        gpu::ShaderSource source;
        source.glsl = std::string(kGlslVersion) + kPixelMaterialBlockGlsl + kColourPixelBody;
        source.constant_buffers = {{"PixelMaterialConstantBuffer", kPixelMaterialBufferSlot}};
        return source;
    }();
    return pipeline == kPipelineColour ? colour : lit_pixel_shader_source();
}

const gpu::ShaderSource& plain_vertex_shader_source(BuiltinPipeline pipeline) {
    static const gpu::ShaderSource sources[] = {
        [] {
            gpu::ShaderSource source;
            source.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kPlainColourVertexBody;
            source.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot}};
            source.inputs = {{"POSITION", 0}, {"COLOR", 0}};
            return source;
        }(),
        [] {
            gpu::ShaderSource source;
            source.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kPlainTexturedVertexBody;
            source.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot}};
            source.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
            return source;
        }(),
    };
    return sources[pipeline == kPipelineColour ? 0 : 1];
}

const gpu::ShaderSource& plain_pixel_shader_source(BuiltinPipeline pipeline) {
    static const gpu::ShaderSource sources[] = {
        [] {
            gpu::ShaderSource source;
            source.glsl = std::string(kGlslVersion) + kPlainColourPixelBody;
            return source;
        }(),
        [] {
            gpu::ShaderSource source;
            source.glsl = std::string(kGlslVersion) + kPlainTexturedPixelBody;
            source.samplers = {{"simpleTexture", 0}};
            return source;
        }(),
    };
    return sources[pipeline == kPipelineColour ? 0 : 1];
}

const gpu::ShaderSource& edges_vertex_shader_source() {
    static const gpu::ShaderSource source = [] {
        gpu::ShaderSource s;
        s.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kEdgesVertexBody;
        s.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot}};
        s.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
        return s;
    }();
    return source;
}

const gpu::ShaderSource& edges_pixel_shader_source() {
    static const gpu::ShaderSource source = [] {
        gpu::ShaderSource s;
        s.glsl = std::string(kGlslVersion) + kEdgesPixelBody;
        return s;
    }();
    return source;
}

const gpu::ShaderSource& coverage_vertex_shader_source() {
    static const gpu::ShaderSource source = [] {
        gpu::ShaderSource s;
        s.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kCoverageVertexBody;
        s.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot}};
        s.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
        return s;
    }();
    return source;
}

const gpu::ShaderSource& coverage_pixel_shader_source(int32_t size) {
    static const std::vector<gpu::ShaderSource> sources = [] {
        std::vector<gpu::ShaderSource> made;
        for (int32_t c = 0; c < kCoverageSizes; ++c) {
            gpu::ShaderSource s;
            s.glsl = std::string(kGlslVersion) + "#define COVERAGE_VEC4S " + std::to_string(coverage_ints(c) / 4) +
                     "\n" + kCoveragePixelBody;
            s.constant_buffers = {{"CoverageConstantBuffer", kCoverageSlot}};
            made.push_back(std::move(s));
        }
        return made;
    }();
    return sources[std::clamp(size, 0, kCoverageSizes - 1)];
}

int32_t coverage_ints(int32_t size) { return 1024 << (2 * std::clamp(size, 0, kCoverageSizes - 1)); }

void set_coverage_size(int32_t size) { P().coverage_size = std::clamp(size, 0, kCoverageSizes - 1); }

bool edges_pipeline_ready() {
    const Pipelines& p = P();
    return p.edges_vs && p.edges_ps && p.layout32;
}

bool coverage_pipeline_ready() {
    const Pipelines& p = P();
    if (!p.coverage_vs || !p.layout20) return false;
    for (const auto& ps : p.coverage_ps) {
        if (!ps) return false;
    }
    return true;
}

void create_builtin_pipelines() {
    release_builtin_pipelines();
    if (!GR_D3D_Device) return;
    Pipelines& p = P();
    for (int32_t i = 0; i < kPipelineCount; ++i) {
        auto pipeline = static_cast<BuiltinPipeline>(i);
        std::string log;
        gpu::HResult r = GR_D3D_Device->create_vertex_shader(builtin_vertex_shader_source(pipeline), &p.vs[i], &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreateVertexShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        r = GR_D3D_Device->create_pixel_shader(builtin_pixel_shader_source(pipeline), &p.ps[i], &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreatePixelShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
    }
    for (BuiltinPipeline pipeline : {kPipelineColour, kPipelineTextured}) {
        std::string log;
        gpu::HResult r =
            GR_D3D_Device->create_vertex_shader(plain_vertex_shader_source(pipeline), &p.plain_vs[pipeline], &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreateVertexShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        r = GR_D3D_Device->create_pixel_shader(plain_pixel_shader_source(pipeline), &p.plain_ps[pipeline], &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreatePixelShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
    }
    {
        std::string log;
        gpu::HResult r = GR_D3D_Device->create_vertex_shader(edges_vertex_shader_source(), &p.edges_vs, &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreateVertexShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        r = GR_D3D_Device->create_pixel_shader(edges_pixel_shader_source(), &p.edges_ps, &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreatePixelShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        if (p.edges_vs) {
            r = GR_D3D_Device->create_input_layout(kElements32, 3, *p.edges_vs, &p.layout32);
            D3D_CheckResult(r, "GR_D3D_Device->CreateInputLayout");
        }
    }
    {
        std::string log;
        gpu::HResult r = GR_D3D_Device->create_vertex_shader(coverage_vertex_shader_source(), &p.coverage_vs, &log);
        D3D_CheckResult(r, "GR_D3D_Device->CreateVertexShader");
        if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        for (int32_t c = 0; c < kCoverageSizes; ++c) {
            r = GR_D3D_Device->create_pixel_shader(coverage_pixel_shader_source(c), &p.coverage_ps[c], &log);
            D3D_CheckResult(r, "GR_D3D_Device->CreatePixelShader");
            if (gpu::Failed(r)) DebugConsole_Printf("%s\n", log.c_str());
        }
        if (p.coverage_vs) {
            r = GR_D3D_Device->create_input_layout(kElements20, 3, *p.coverage_vs, &p.layout20);
            D3D_CheckResult(r, "GR_D3D_Device->CreateInputLayout");
        }
    }
    auto make_layout = [&](const gpu::InputElement* elements, uint32_t count, BuiltinPipeline pipeline,
                           std::unique_ptr<gpu::InputLayout>* out) {
        if (!p.vs[pipeline]) return;
        gpu::HResult r = GR_D3D_Device->create_input_layout(elements, count, *p.vs[pipeline], out);
        D3D_CheckResult(r, "GR_D3D_Device->CreateInputLayout");
    };
    make_layout(kElements36, 4, kPipelineNormal, &p.layout36);
    make_layout(kElements36, 4, kPipelineLit, &p.layout36_lit);
    make_layout(kElements36, 4, kPipelineColour, &p.layout36_colour);
    make_layout(kElements16, 2, kPipelineColour, &p.layout16);
    make_layout(kElements24, 3, kPipelineTextured, &p.layout24);
    make_layout(kElements24Colour, 2, kPipelineColour, &p.layout24_colour);
}

void release_builtin_pipelines() {
    Pipelines& p = P();
    for (int32_t i = 0; i < kPipelineCount; ++i) InputLayoutCache_Clear(i);
    p.layout16.reset();
    p.layout24.reset();
    p.layout36.reset();
    p.layout36_lit.reset();
    p.layout36_colour.reset();
    p.layout24_colour.reset();
    p.layout32.reset();
    p.edges_vs.reset();
    p.edges_ps.reset();
    p.layout20.reset();
    p.coverage_vs.reset();
    for (auto& ps : p.coverage_ps) ps.reset();
    for (auto& vs : p.vs) vs.reset();
    for (auto& ps : p.ps) ps.reset();
    for (auto& vs : p.plain_vs) vs.reset();
    for (auto& ps : p.plain_ps) ps.reset();
}

PipelineChoice choose_builtin_pipeline(int32_t format, bool white_texture) {
    Pipelines& p = P();
    // Every texel of the white texture is (1, 1, 1, 1), so whatever the coordinates, filter and
    // address mode the plain textured shader's colour x texel is the colour itself: the plain
    // colour shader gives the same pixels with one varying less and no texture read. (With the
    // alpha test or fog on, the full shaders keep the textured pipeline.)
    if (white_texture && format == kVertexFormatTextured && p.layout24_colour && PlainApplies(kPipelineTextured) &&
        PlainApplies(kPipelineColour)) {
        return {p.plain_vs[kPipelineColour].get(), p.plain_ps[kPipelineColour].get(), p.layout24_colour.get()};
    }
    switch (format) {
        case kVertexFormatColour: return Choice(kPipelineColour, p.layout16.get());
        case kVertexFormatTextured: return Choice(kPipelineTextured, p.layout24.get());
        case kVertexFormatEdges: return {p.edges_vs.get(), p.edges_ps.get(), p.layout32.get()};
        case kVertexFormatCoverage:
            return {p.coverage_vs.get(), p.coverage_ps[p.coverage_size].get(), p.layout20.get()};
        case kVertexFormatNormalTextured:
            return LightingOn() ? Choice(kPipelineLit, p.layout36_lit.get()) : Choice(kPipelineNormal, p.layout36.get());
        default: break;
    }
    if (format & kVertexFormatCustomBit) {
        if (VertexFormat* custom = VertexFormat_Find(format)) {
            BuiltinPipeline pipeline = kPipelineCount;
            switch (custom->usage_mask) {
                case kUsesColour: pipeline = kPipelineColour; break;
                case kUsesTextured: pipeline = kPipelineTextured; break;
                case kUsesNormal: pipeline = LightingOn() ? kPipelineLit : kPipelineNormal; break;
                default: break;
            }
            if (pipeline != kPipelineCount) return Choice(pipeline, CustomLayout(pipeline, custom));
        }
    }
    // Any other format is read as format 36 by the colour pipeline.
    return Choice(kPipelineColour, p.layout36_colour.get());
}

}  // namespace render

void InputLayoutCache_Clear(int32_t cache) {
    if (cache >= 0 && cache < render::kPipelineCount) render::P().custom[cache].clear();
}
