// The batcher's built-in pipelines: the GLSL 330 vertex and pixel shaders of the built-in vertex
// formats (16 colour, 24 textured, 36 with normals, 36 lit, 32 for outlines and 20 for filled
// circles), their input
// layouts and the per-pipeline layout caches of custom vertex formats. VertexBuilder_Draw
// (render/batcher.h) picks from them.
//
// Shaders read the state manager's constant buffers (render/state_manager.h, render/lit_shader.h):
// vertex slot 0 "ModelViewProjectionConstantBuffer", vertex slot 1 "MaterialConstantBuffer",
// vertex slot 2 "LightingConstantBuffer" (lit only), pixel slot 0 "PixelMaterialConstantBuffer".
// Every pipeline transforms by worldviewprojmat, passes colour and texture coordinates on and
// computes a fog factor; pixel shaders discard pixels whose alpha is not above the alpha-test
// reference and mix towards the fog colour. Textured pipelines sample "simpleTexture" at stage 0.
// While fog and the alpha test are both off, the colour and the textured pipeline draw with their
// plain shaders (no fog factor, no tests: the same pixels for less work), and format 24 drawn with
// the white texture (shapes, the frame's untextured draws) with the plain colour shaders: its
// colour and position, without the texture coordinates and the texture read that would multiply
// the colour by one.
//
// Ownership: the objects belong to this file's static state, made by
// VertexBuilder_CreateBuiltinShaders and freed by VertexBuilder_ReleaseAll. Thread: main only.
#pragma once

#include <cstdint>

#include "platform/gpu/device.h"

namespace render {

enum BuiltinPipeline : int32_t {
    kPipelineColour = 0,    // format 16
    kPipelineTextured = 1,  // format 24
    kPipelineNormal = 2,    // format 36
    kPipelineLit = 3,       // format 36 with lighting
    kPipelineCount = 4,
};

struct PipelineChoice {
    const platform::gpu::VertexShader* vs = nullptr;
    const platform::gpu::PixelShader* ps = nullptr;
    const platform::gpu::InputLayout* layout = nullptr;
};

// The shaders and layout for a vertex format with no user shader current (see VertexBuilder_Draw);
// a null layout when there is none (no device, no shaders, or a custom format whose elements
// cannot feed the pipeline's shader). `white_texture`: the texture bound for the draw is the
// frame's white texture (render/frame.h).
PipelineChoice choose_builtin_pipeline(int32_t format, bool white_texture = false);

const platform::gpu::ShaderSource& builtin_vertex_shader_source(BuiltinPipeline pipeline);
const platform::gpu::ShaderSource& builtin_pixel_shader_source(BuiltinPipeline pipeline);
// The plain shaders of kPipelineColour and kPipelineTextured (any other pipeline reads as
// kPipelineTextured).
const platform::gpu::ShaderSource& plain_vertex_shader_source(BuiltinPipeline pipeline);
const platform::gpu::ShaderSource& plain_pixel_shader_source(BuiltinPipeline pipeline);
// Format 32's shaders (render/batcher.h): plain colour shading of the pixels within one pixel of
// a rectangle's edges; whatever fog and the alpha test are set to.
const platform::gpu::ShaderSource& edges_vertex_shader_source();
const platform::gpu::ShaderSource& edges_pixel_shader_source();
// Format 20's shaders (render/batcher.h): plain colour shading of the pixels a coverage record
// keeps, read from the pixel constant buffer kCoverageSlot ("CoverageConstantBuffer"); whatever
// fog and the alpha test are set to. The block comes in kCoverageSizes sizes of coverage_ints(c)
// whole numbers (1024, 4096, 16384), one pixel shader each, so that a batch with few records
// sends a small buffer (the software rasteriser copies the whole block at every draw);
// set_coverage_size picks the one the next draw of format 20 uses.
constexpr uint32_t kCoverageSlot = 3;
constexpr int32_t kCoverageSizes = 3;
int32_t coverage_ints(int32_t size);
void set_coverage_size(int32_t size);
// True when format 32's shaders and layout were made: otherwise outlines keep their triangles.
bool edges_pipeline_ready();
// True when format 20's shaders (every size of the block) and layout were made: a device whose
// constant buffers cannot hold the largest block keeps drawing circles as fans.
bool coverage_pipeline_ready();
const platform::gpu::ShaderSource& coverage_vertex_shader_source();
const platform::gpu::ShaderSource& coverage_pixel_shader_source(int32_t size);

// Makes the four pipelines, format 32's shaders and the built-in layouts; releases them and the
// layout caches.
void create_builtin_pipelines();
void release_builtin_pipelines();

}  // namespace render

// Empties one of the four custom-format layout caches (0 to 3, by pipeline).
void InputLayoutCache_Clear(int32_t cache);
