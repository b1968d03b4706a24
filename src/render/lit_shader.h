// The lit built-in shader pair of the 3D vertex layout (position, normal, colour, texcoord):
// GLSL 330 text and bindings for the device layer.
//
// Inputs (attribute locations 0..3): POSITION float3, NORMAL float3, COLOR four normalised bytes,
// TEXCOORD float2, as the 36-byte built-in format lays them out.
// Constant buffers, laid out as the state manager fills them:
// - vertex slot 0 "ModelViewProjectionConstantBuffer" (192 bytes): worldmat, worldviewmat,
//   worldviewprojmat, each 16 floats row by row, used with row vectors (v x M);
// - vertex slot 1 "MaterialConstantBuffer" (16 bytes): lightingenable, fogenable (int32),
//   fogstart, rcpfogrange (float);
// - vertex slot 2 "LightingConstantBuffer" (528 bytes): see Lighting_PackBuffer;
// - pixel slot 0 "PixelMaterialConstantBuffer" (32 bytes): fogenable (int32), fog red, green,
//   blue (floats), alphatestenable (int32), alpharef (float), 8 bytes of padding.
// Texture stage 0: "simpleTexture", multiplied into the vertex colour.
//
// Lighting model, per vertex in world space: the vertex colour's red, green and blue are scaled
// by ambient + the sum over lights, limited to 1 (alpha is the vertex's own). A directional light
// adds colour x max(0, N . -direction); a point light adds colour x max(0, N . L) x
// clamp(1 - distance / range, 0, 1), L the unit vector from the vertex to the light. Neutral
// buffer entries have a zero colour and add nothing.
// Fog: the vertex shader passes (view-space z - fogstart) x rcpfogrange (0 with fog off); the
// pixel shader clamps it to 0..1 and mixes the colour towards the fog colour by it.
//
// The returned sources are static values; callers copy them. Thread: any.
#pragma once

#include "platform/gpu/types.h"

namespace render {

constexpr unsigned kMatrixBufferSlot = 0;          // vertex stage
constexpr unsigned kVertexMaterialBufferSlot = 1;  // vertex stage
constexpr unsigned kLightingBufferSlot = 2;        // vertex stage
constexpr unsigned kPixelMaterialBufferSlot = 0;   // pixel stage

// GLSL text shared by the built-in shaders, each piece ending in a newline: the version line;
// the vertex stage's "ModelViewProjectionConstantBuffer" and "MaterialConstantBuffer" blocks; the
// pixel stage's "PixelMaterialConstantBuffer" block, named `material`. Static text.
extern const char* const kGlslVersion;
extern const char* const kVertexConstantBlocksGlsl;
extern const char* const kPixelMaterialBlockGlsl;

const platform::gpu::ShaderSource& lit_vertex_shader_source();
const platform::gpu::ShaderSource& lit_pixel_shader_source();

}  // namespace render
