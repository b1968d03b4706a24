// The vertex batcher: every immediate draw of the runner (sprites, text, primitives, tiles,
// surfaces, the debug overlay, the screen copy) asks it for room for n vertices of one primitive,
// one texture and one vertex format, writes them and moves on. Vertices that share those three
// and are not separated by a change of the render-state cache collect in one CPU batch, which
// becomes one draw call at the next flush. Flushed vertices are appended to a ring of dynamic
// vertex buffers; a ring member is only rewritten from its start once a later frame has begun.
// The batcher also owns the built-in shaders (GLSL 330) and input layouts of the three built-in
// vertex formats, the one draw call of the runner (VertexBuilder_Draw, which user vertex buffers
// use too) and the GPU side of user vertex buffers. It is not the render-state cache
// (render/gpu_state.h) and not the matrices (render/transforms.h), though each flush sends the
// changed cache states on.
//
// Vertex formats: a built-in format's id is its size in bytes (16, 24, 32, 36; the structs below);
// a custom format's id has bit 0x1000000 and its stride comes from VertexFormat_Find. Colours are
// stored as 0xAABBGGRR words (red in the low byte), as the runner keeps them.
//
// Ownership: the batch's CPU buffer, the ring, the shaders and layouts are the batcher's own (one
// instance for the process). A pointer returned by VertexBuilder_Alloc is borrowed and good until
// the next call into the renderer. Textures handed in are borrowed; a texture that is freed or
// flushed while it is the batch texture is dropped from the batch first (VertexBuilder_ForgetTexture).
// Device: without a device the batch still collects vertices, and a flush throws them away.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu/device.h"

struct GPUTexture;

// Primitive types (the pr_ constants of game code).
constexpr int32_t kPrimPointList = 1;
constexpr int32_t kPrimLineList = 2;
constexpr int32_t kPrimLineStrip = 3;
constexpr int32_t kPrimTriangleList = 4;
constexpr int32_t kPrimTriangleStrip = 5;
constexpr int32_t kPrimTriangleFan = 6;

// Built-in vertex formats; the id is the stride.
constexpr int32_t kVertexFormatColour = 16;           // Vertex16
constexpr int32_t kVertexFormatTextured = 24;         // Vertex24
constexpr int32_t kVertexFormatNormalTextured = 36;   // Vertex36
constexpr int32_t kVertexFormatEdges = 32;            // Vertex32
constexpr int32_t kVertexFormatCoverage = 20;         // Vertex20

// Position, colour.
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
// Texture coordinate, colour, position.
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// Position, normal, colour, texture coordinate.
struct Vertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// Position, colour, and the distances in pixels from the vertex to the left, top, right and
// bottom edge of a rectangle, interpolated across the triangle: a pixel whose four distances all
// pass 1 is discarded, so a quad over a rectangle of whole pixels colours the ring of pixels along
// its edges (its outline). Drawn with the plain colour shading (no fog, no alpha test, no
// texture).
struct Vertex32 {
    float x, y, z;
    uint32_t colour;
    float edges[4];
};
// Position, colour, and where the coverage record of the shape sits (VertexBuilder_AllocCoverage),
// the same at every corner: drawn as quads whose pixel shader keeps the pixels the record's edge
// equations take in, with the plain colour shading (no fog, no alpha test, no texture).
struct Vertex20 {
    float x, y, z;
    uint32_t colour;
    float record;
};
static_assert(sizeof(Vertex16) == 16 && sizeof(Vertex24) == 24 && sizeof(Vertex36) == 36 && sizeof(Vertex32) == 32 &&
              sizeof(Vertex20) == 20);

// What the batcher has counted. Per-frame figures restart at VertexBuilder_EndFrame.
struct VertexBuilderStats {
    int64_t allocations = 0;          // VertexBuilder_Alloc calls
    int64_t draw_calls = 0;           // draws made by flushes and VertexBuilder_SubmitBuffer
    int64_t frame_vertices = 0;       // vertices flushed this frame
    int64_t peak_frame_vertices = 0;  // the most vertices of one frame
    int32_t largest_batch = 0;        // the most vertices of one batch
    int64_t ring_searches = 0;        // ring members looked at when the current one was full
    int32_t ring_members = 0;         // dynamic vertex buffers in the ring
    int64_t ring_bytes = 0;           // their sizes added up
    int64_t cpu_buffer_bytes = 0;     // the size of the batch's CPU buffer
};

// Returns room for `count` vertices of `format` (count x stride bytes), after flushing the pending
// batch when the primitive, texture or format differs, the render-state cache has changes, or the
// room would pass the batch's capacity. Strips and fans count as their list primitive (line
// strips as line lists, triangle strips and fans as triangle lists), so they join the batch and
// are drawn as lists with the same pixels. The caller writes all of
// them before the next call into the renderer. Null, with nothing to write, for an unregistered
// custom format (after "Invalid vertex format: 0x%x\n"), when the CPU buffer cannot grow, or for
// a count below 1.
void* VertexBuilder_Alloc(int32_t primitive, GPUTexture* texture, int32_t format, int32_t count);
// Room for `quads` quads (1 to 4096) of `format`, four vertices each with the corners in order
// around the quad; each is drawn as the triangles of corners 0, 1, 2 and 2, 3, 0 (the same
// triangles, each with its corners in the same order, as the six-vertex list 0, 1, 2, 2, 3, 0, so
// the same pixels). Quads batch like VertexBuilder_Alloc with a primitive of their own and are
// drawn through a static buffer of 16-bit indices: four vertices a quad instead of six. Null as
// for VertexBuilder_Alloc, and for a count out of range.
void* VertexBuilder_AllocQuads(GPUTexture* texture, int32_t format, int32_t quads);
// Whether room for quads of `format` with `texture` would first draw pending vertices of another
// primitive, texture or format (the render-state and room checks aside): for callers that can
// write the same pixels either as quads or into the pending batch.
bool VertexBuilder_QuadsBreakBatch(GPUTexture* texture, int32_t format);
// Room for `count` whole numbers of coverage records for quads of format 20: at most
// VertexBuilder_CoverageRoom(); returns their index in the coverage store, -1 (nothing to write)
// when they do not fit. The store is sent with the batch as a constant buffer and emptied
// whenever the batch is; a caller that needs more room flushes first, then allocates its quad,
// then its record, with no flush between (room for the quad may draw the pending batch).
int32_t VertexBuilder_AllocCoverage(int32_t count, int32_t** room);
int32_t VertexBuilder_CoverageRoom();
// Moves on whenever the coverage store is emptied: a record written while it had a value is in
// the store for as long as it keeps that value.
uint64_t VertexBuilder_CoverageGeneration();
// Makes the constant buffers the coverage store is sent in; false when the device refused one
// (the caller then draws its shape another way, before anything is written).
bool VertexBuilder_CoverageReady();
// Whether VertexBuilder_AllocShapes of one shape would join the pending batch of other vertices
// of its list primitive as a run (see there): for callers that can write the same pixels another
// way.
bool VertexBuilder_ShapeJoinsList(int32_t primitive, GPUTexture* texture, int32_t format, int32_t corners);
// Room for `shapes` triangle fans or line strips (`primitive` kPrimTriangleFan or kPrimLineStrip)
// of `corners` vertices each (3 to 128 for fans, 2 to 128 for strips; 1 to 16384 / corners
// shapes). A fan is drawn as the triangles 0, i, i + 1 for i = 1 to corners - 2, a strip as the
// segments i, i + 1: the triangles and segments of the shape, each with its vertices in the
// shape's order, so its pixels. Shapes of one primitive and size batch like VertexBuilder_Alloc
// with a primitive of their own and are drawn through a static buffer of 16-bit indices: every
// vertex is sent once. A single shape that follows other vertices of the pending batch of its list
// primitive (triangle list for fans, line list for strips) joins that batch as a fan or strip of
// VertexBuilder_Alloc instead, unless the shape before it was one of the same size: shapes drawn
// in turn with lines or triangles stay in their draw. Null as for VertexBuilder_Alloc, and for
// arguments out of range.
void* VertexBuilder_AllocShapes(int32_t primitive, GPUTexture* texture, int32_t format, int32_t corners,
                                int32_t shapes);
// Draws what is pending (strips and fans as lists), then sends the changed render and sampler
// states of the cache to the state manager. Safe to call at any time. Triangles that cannot give
// a pixel are left out on the way (see VertexBuilder_SetClipCulling). A batch of format 24 with
// the white texture goes through the plain colour shaders when the plain textured ones would
// draw it (render/builtin_shaders.h): the same pixels.
void VertexBuilder_Flush();
// On (the default): a flushed triangle list of a built-in format drawn with the built-in shaders
// under a world x view x projection that keeps w at 1 leaves out each triangle whose window
// bounds lie wholly outside the rectangle the rasteriser may write (the bound viewport, cut by the
// scissor rectangle when it is tested), with a pixel to spare, so the GPU never transforms and
// clips vertices that fill nothing. Pixels are the same either way; the vertex and draw counts
// of the statistics count only what is drawn. Off: every triangle is sent (benchmarks, tests).
void VertexBuilder_SetClipCulling(bool on);
bool VertexBuilder_GetClipCulling();
// Gives back the last n vertices of the current batch (callers allocate a maximum and return
// what they did not use); n above the count empties it.
void VertexBuilder_Unreserve(int32_t n);
// 16384: callers that draw long runs cut them into chunks of at most this many vertices.
int32_t VertexBuilder_GetMaxVertices();
// 0x90000: the smallest ring member in bytes.
int32_t VertexBuilder_GetMinBufferSize();
// Once per frame: the GPU frame counter advances, the batch is emptied without drawing, the peak
// statistics are updated and this frame's vertex count restarts.
void VertexBuilder_EndFrame();
uint64_t VertexBuilder_GetFrameCounter();
// The batch stops using the texture: pending vertices are drawn first when it is the batch
// texture.
void VertexBuilder_ForgetTexture(GPUTexture* texture);

// The sampler stage that receives the batch texture: 0, or the base stage of the current shader.
void VertexBuilder_SetBaseTextureStage(int32_t stage);
int32_t VertexBuilder_GetBaseTextureStage();

// The draw call of the runner: binds `buffer` at `offset` bytes with the format's stride, the
// topology (2 line list, 3 line strip, 4 triangle list, 5 triangle strip, anything else points),
// the input layout and shaders for the format (or those of the current shader), lets the state
// manager bind its changed objects, and draws `count` vertices. Without a layout: "Draw failed due
// to invalid input layout\n" and nothing is drawn. `white_texture` says that the bound texture is
// the frame's white one, so that the built-in shaders may leave the texture read out.
void VertexBuilder_Draw(int32_t primitive, int32_t count, uint32_t offset, int32_t format,
                        platform::gpu::Buffer* buffer, bool white_texture = false);

// The GPU side of a user vertex buffer.
struct GPUVertexBuffer {
    int32_t format = 0;
    int32_t stride = 0;
    uint32_t flags = 0;  // bit 1 (0x2): dynamic, written by the CPU
    std::unique_ptr<platform::gpu::Buffer> buffer;
    uint32_t size = 0;   // bytes
};
// A buffer for `count` vertices of `format` (stride as for an allocation); null without a device
// or when the device refuses (reported through the device-call check).
GPUVertexBuffer* GPUVertexBuffer_Create(int32_t format, int32_t count, uint32_t flags);
// Copies min(bytes, size) bytes from the start of the buffer.
void GPUVertexBuffer_Upload(GPUVertexBuffer* buffer, const void* data, uint32_t bytes);
// Frees the record and its GPU buffer (null does nothing).
void GPUVertexBuffer_Release(GPUVertexBuffer* buffer);
// Flushes the batch, binds the texture to the base stage and draws the buffer (one draw call);
// nothing for a null buffer.
void VertexBuilder_SubmitBuffer(int32_t primitive, int32_t count, uint32_t offset, int32_t format,
                                GPUTexture* texture, GPUVertexBuffer* buffer);

// vertex_submit's primitive checks.
bool VertexBuilder_IsTrianglePrimitive(int32_t primitive);  // (p & 6) == 6
bool VertexBuilder_IsNotFan(int32_t primitive);
bool VertexBuilder_ReturnTrue();

// After the device is made: the four vertex and four pixel shaders and the three built-in layouts
// (releasing what exists first). Before the device goes: every ring member, shader, layout and
// custom-format layout.
void VertexBuilder_CreateBuiltinShaders();
void VertexBuilder_ReleaseAll();
// Graphics shut-down: the batch is emptied and its CPU buffers are freed (they grow again on the
// next allocation).
void VertexBuilder_Shutdown();

const VertexBuilderStats& VertexBuilder_GetStats();
// Zeroes the counts (the sizes of the ring and the CPU buffer stay; tests, and the debug
// overlay's reset).
void VertexBuilder_ResetStats();
