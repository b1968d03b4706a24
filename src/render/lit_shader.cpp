/*
 * Holds the GLSL of the built-in lit shader pair and describes each stage as a ShaderSource with
 * its buffer slots, inputs and sampler. The vertex shader sums ambient, directional and point
 * light at each vertex and passes on the colour, texture coordinate and an unclamped fog amount.
 * The pixel shader multiplies in the texture, applies the alpha test and then mixes in fog. Each
 * source is joined from the version line, a block string and a body on first use.
 */
#include "render/lit_shader.h"

#include <string>

namespace render {

// GLSL wants the version directive ahead of all other statements, so this goes first in each join,
// and its newline ends the directive.
const char* const kGlslVersion = "#version 330 core\n";

// The shader multiplies a row vector from the left (position * worldmat), so a translation sits in
// a matrix's last row, floats 12 to 14 as laid out. The matrix block takes 3 * 64 = 192 bytes and
// the material block 16.
const char* const kVertexConstantBlocksGlsl = R"(layout(std140, row_major) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
layout(std140) uniform MaterialConstantBuffer {
    int lightingenable;
    int fogenable;
    float fogstart;
    float rcpfogrange;
};
)";

// The fog colour sits at byte 4, where std140 cannot place a vec3: it is three floats.
const char* const kPixelMaterialBlockGlsl = R"(layout(std140) uniform PixelMaterialConstantBuffer {
    int fogenable;
    float fogr;
    float fogg;
    float fogb;
    int alphatestenable;
    float alpharef;
    float pad0;
    float pad1;
} material;
)";

namespace {

namespace gpu = platform::gpu;

// Light entries are 32 bytes in std140: a vec3 and a float share one 16-byte slot, the colour
// takes the next. Neutral entries have a zero colour, so the loop needs no test of the kind.
// The text follows the version line and kVertexConstantBlocksGlsl.
constexpr const char* kVertexGlslBody = R"(struct Light {
    vec3 posdir;
    float range;
    vec4 diffusecol;
};
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    Light m_dirlights[8];
    Light m_pointlights[8];
};

layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec4 in_Colour;
layout(location = 3) in vec2 in_TexCoord;

out vec4 v_Colour;
out vec2 v_TexCoord;
out float v_Fog;

void main()
{
    vec4 position = vec4(in_Position, 1.0);
    gl_Position = position * worldviewprojmat;

    vec4 colour = in_Colour;
    if (lightingenable != 0) {
        vec3 world_position = (position * worldmat).xyz;
        vec3 normal = normalize((vec4(in_Normal, 0.0) * worldmat).xyz);
        vec3 light = ambientcol.rgb;
        for (int i = 0; i < 8; ++i) {
            light += max(dot(normal, -m_dirlights[i].posdir), 0.0) * m_dirlights[i].diffusecol.rgb;

            vec3 to_light = m_pointlights[i].posdir - world_position;
            float dist = length(to_light);
            float falloff = clamp(1.0 - dist / m_pointlights[i].range, 0.0, 1.0);
            float facing = dist > 0.0 ? max(dot(normal, to_light / dist), 0.0) : 1.0;
            light += facing * falloff * m_pointlights[i].diffusecol.rgb;
        }
        colour.rgb *= min(light, vec3(1.0));
    }
    v_Colour = colour;
    v_TexCoord = in_TexCoord;
    v_Fog = fogenable != 0 ? ((position * worldviewmat).z - fogstart) * rcpfogrange : 0.0;
}
)";

// The text follows the version line and kPixelMaterialBlockGlsl.
constexpr const char* kPixelGlslBody = R"(
uniform sampler2D simpleTexture;

in vec4 v_Colour;
in vec2 v_TexCoord;
in float v_Fog;

layout(location = 0) out vec4 out_Colour;

void main()
{
    vec4 colour = v_Colour * texture(simpleTexture, v_TexCoord);
    if (material.alphatestenable != 0 && colour.a <= material.alpharef) {
        discard;
    }
    if (material.fogenable != 0) {
        vec3 fog = vec3(material.fogr, material.fogg, material.fogb);
        colour.rgb = mix(colour.rgb, fog, clamp(v_Fog, 0.0, 1.0));
    }
    out_Colour = colour;
}
)";

// A point light fades linearly: at distance 25 with range 100 the falloff is 0.75. A vertex
// exactly at the light takes facing 1, which avoids dividing by a zero distance.
gpu::ShaderSource make_vertex_source()
{
    gpu::ShaderSource source;
    source.glsl = std::string(kGlslVersion) + kVertexConstantBlocksGlsl + kVertexGlslBody;
    // These names repeat the GLSL block names, so a block renamed in the text must be renamed here
    // too.
    source.constant_buffers = {{"ModelViewProjectionConstantBuffer", kMatrixBufferSlot},
                               {"MaterialConstantBuffer", kVertexMaterialBufferSlot},
                               {"LightingConstantBuffer", kLightingBufferSlot}};
    // Listed in the order of the body's layout(location) numbers, 0 to 3.
    source.inputs = {{"POSITION", 0}, {"NORMAL", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    return source;
}

// A pixel whose alpha equals alpharef is discarded, as the test is <=. Fog changes only the red,
// green and blue, so the alpha written is the one that was tested.
gpu::ShaderSource make_pixel_source()
{
    gpu::ShaderSource source;
    source.glsl = std::string(kGlslVersion) + kPixelMaterialBlockGlsl + kPixelGlslBody;
    // In std140 this block fills 32 bytes, with alphatestenable at byte 16 and alpharef at 20.
    source.constant_buffers = {{"PixelMaterialConstantBuffer", kPixelMaterialBufferSlot}};
    source.samplers = {{"simpleTexture", 0}};
    return source;
}

}  // namespace

const gpu::ShaderSource& lit_vertex_shader_source()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference until then.
    static const gpu::ShaderSource source = make_vertex_source();
    return source;
}

const gpu::ShaderSource& lit_pixel_shader_source()
{
    static const gpu::ShaderSource source = make_pixel_source();
    return source;
}

}  // namespace render
