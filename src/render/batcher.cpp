// The vertex batcher: the CPU batch, the ring of dynamic vertex buffers it is flushed into, the
// draw call and user vertex buffers.
//
// Invariants: `primitive` is -1 exactly when the batch is empty of a draw; `count` x `stride`
// bytes of the CPU buffer are the pending vertices and never pass its size. The batch's primitive
// is the one it is drawn with: strips and fans join a batch of their list type (triangle strips
// and fans a triangle list, line strips a line list) and are turned into lists on the way to the
// GPU, so shapes drawn one after another share a draw call. `runs` records the pending vertices
// as runs of one caller primitive each, to know where a strip or fan starts and ends. The pixels
// are those of drawing each strip or fan alone: a list holds the same triangles and line
// segments, each with its own vertices. A ring member is written from its
// start (its used size reset) only when its last write is from an earlier frame, so the GPU is
// never asked to wait for a buffer it may still read. Quad batches (VertexBuilder_AllocQuads) hold
// four corners a quad, shape batches (VertexBuilder_AllocShapes) the vertices of fans or line strips
// of one size, and all are drawn through a static buffer of 16-bit indices per shape. On the way to the
// GPU, triangles and quads that cannot reach a pixel of the viewport and scissor rectangle are
// dropped (CullOutside): the GPU would only transform them and clip them away.
#include "render/batcher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/builtin_shaders.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/matrix_store.h"
#include "render/shader_objects.h"
#include "render/shaders.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "render/vertex_format.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace gpu = platform::gpu;

namespace {

constexpr int32_t kMaxVertices = 16384;
// The batch primitive of VertexBuilder_AllocQuads (not a primitive of game code): four corners a
// quad, drawn through the static index buffer as the triangles 0, 1, 2 and 2, 3, 0.
constexpr int32_t kPrimQuadList = 0x100;
// The batch primitives of VertexBuilder_AllocShapes: kPrimFanList + the corners of each fan, drawn
// through a static index buffer as the triangles 0, i, i + 1 of each fan, and kPrimStripList +
// the vertices of each line strip, drawn as the segments i, i + 1.
constexpr int32_t kPrimFanList = 0x200;
constexpr int32_t kPrimStripList = 0x300;
constexpr int32_t kMaxShapeCorners = 128;
// Vertices one draw through an index buffer covers: they stay within 16-bit indices.
constexpr int32_t kIndexVertices = 65536;
constexpr int32_t kMinBufferSize = 0x90000;
// The CPU buffer's first size: room for a few thousand vertices, so that ordinary frames never
// break a batch for lack of room.
constexpr size_t kInitialCpuBuffer = 0x10000;

struct DynamicVertexBuffer {
    std::unique_ptr<gpu::Buffer> buffer;
    uint32_t size = 0;
    uint32_t used = 0;
    uint64_t last_frame = 0;
};

// A run of the pending vertices allocated with one caller primitive (a list run grows while the
// same list primitive follows; each strip or fan is a run of its own).
struct Run {
    int32_t start;
    int32_t count;
    int32_t primitive;
};

struct Batch {
    int32_t primitive = -1;  // the primitive the batch is drawn with (a list for strips and fans)
    GPUTexture* texture = nullptr;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t count = 0;
    uint8_t* buffer = nullptr;  // QX_ALLOC
    size_t buffer_size = 0;
    int32_t capacity = 0;       // vertices of `stride` the buffer holds
    bool start_new = true;
    // Strips and fans are expanded into this block on their way to the GPU.
    uint8_t* scratch = nullptr;
    size_t scratch_size = 0;
    std::vector<Run> runs;
    bool expands = false;  // a run is a strip or fan
};

Batch g_batch;
// The ring in creation order; `g_current` indexes the member last written (-1: none).
std::vector<DynamicVertexBuffer> g_ring;
int32_t g_current = -1;
uint64_t g_frame = 0;
int32_t g_base_stage = 0;
VertexBuilderStats g_stats;
bool g_clip_culling = true;
// The static index buffers of indexed batch primitives (quads, fans of each size), each for
// kIndexVertices vertices; made when the first batch of the primitive is drawn on a device.
struct ShapeIndices {
    int32_t primitive;
    std::unique_ptr<gpu::Buffer> buffer;
};
std::vector<ShapeIndices> g_shape_indices;

// The coverage records of the pending quads of format 20, sent at the draw as the pixel
// shader's constant buffer kCoverageSlot, in the smallest of the block's sizes that holds them.
// (The software rasteriser copies constants into its frame at each draw, so writing the buffer
// again never waits for earlier draws, as writing a texture they read would.)
std::vector<int32_t> g_coverage;
uint64_t g_coverage_generation = 0;  // moved on whenever the store is emptied (never goes back)
std::unique_ptr<gpu::Buffer> g_coverage_buffers[render::kCoverageSizes];
bool g_coverage_refused = false;  // the device refused a coverage buffer: circles keep their fans

// Makes the constant buffer of each size that does not exist yet; true when all of them exist.
// A refusal is not asked again until the device's resources are made afresh.
bool MakeCoverageBuffers() {
    if (!GR_D3D_Device || g_coverage_refused) return false;
    bool all = true;
    for (int32_t size = 0; size < render::kCoverageSizes; ++size) {
        std::unique_ptr<gpu::Buffer>& buffer = g_coverage_buffers[size];
        if (buffer) continue;
        const uint32_t bytes = static_cast<uint32_t>(render::coverage_ints(size)) * sizeof(int32_t);
        gpu::BufferDesc desc{bytes, gpu::Usage::Dynamic, gpu::kBindConstantBuffer, gpu::kCpuAccessWrite};
        gpu::HResult r = GR_D3D_Device->create_buffer(desc, nullptr, &buffer);
        D3D_CheckResult(r, "GR_D3D_Device->CreateBuffer");
        all = all && buffer != nullptr;
    }
    g_coverage_refused = !all;
    return all;
}

// Sends the coverage store to the constant buffer of its size; false when there is none.
bool SendCoverage() {
    if (!GR_D3D_Device || !GR_D3D_Context || g_coverage.empty()) return false;
    int32_t size = 0;
    while (size + 1 < render::kCoverageSizes && render::coverage_ints(size) < static_cast<int32_t>(g_coverage.size()))
        ++size;
    std::unique_ptr<gpu::Buffer>& buffer = g_coverage_buffers[size];
    if (!buffer) return false;
    // Whole vec4s of the block.
    g_coverage.resize((g_coverage.size() + 3) / 4 * 4, 0);
    gpu::HResult r = GR_D3D_Context->update_buffer(buffer.get(), g_coverage.data(), 0,
                                                   static_cast<uint32_t>(g_coverage.size() * sizeof(int32_t)));
    D3D_CheckResult(r, "GR_D3D_Context->UpdateSubresource");
    render::set_coverage_size(size);
    GR_D3D_Context->ps_set_constant_buffer(render::kCoverageSlot, buffer.get());
    return true;
}

size_t NextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Grows a memory-manager block to at least `bytes` (next power of two), keeping its contents.
bool Grow(uint8_t** block, size_t* size, size_t bytes) {
    if (bytes <= *size) return true;
    size_t grown = NextPowerOfTwo(std::max(bytes, kInitialCpuBuffer));
    void* p = *block ? QX_REALLOC(*block, grown) : QX_ALLOC(grown, false);
    if (!p) return false;
    *block = static_cast<uint8_t*>(p);
    *size = grown;
    if (block == &g_batch.buffer) g_stats.cpu_buffer_bytes = static_cast<int64_t>(grown);
    return true;
}

// The stride of a format; 0 (after the message) for a custom id that is not registered.
int32_t StrideOf(int32_t format) {
    if (!(format & kVertexFormatCustomBit)) return format;
    if (const VertexFormat* custom = VertexFormat_Find(format)) return custom->stride;
    DebugConsole_Printf("Invalid vertex format: 0x%x\n", static_cast<uint32_t>(format));
    return 0;
}

// The primitive a batch is drawn with for vertices of `primitive`.
int32_t BatchPrimitiveOf(int32_t primitive) {
    switch (primitive) {
        case kPrimLineStrip: return kPrimLineList;
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return kPrimTriangleList;
        default: return primitive;
    }
}

bool IsStripOrFan(int32_t primitive) {
    return primitive == kPrimLineStrip || primitive == kPrimTriangleStrip || primitive == kPrimTriangleFan;
}

// The list vertices of a run of `count` vertices of `primitive`.
int32_t ListVertices(int32_t primitive, int32_t count) {
    switch (primitive) {
        case kPrimLineStrip: return count >= 2 ? (count - 1) * 2 : 0;
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return count >= 3 ? (count - 2) * 3 : 0;
        default: return count;
    }
}

// Writes the list form of a run to `out`: a fan as vertex 0 followed by vertices i and i + 1 for i
// = 1 to count - 2; a triangle strip as triangles i, i + 1, i + 2 with the first two swapped on odd
// i (the strip's own winding); a line strip as the segments i, i + 1; a list as it is.
void WriteListRun(const Run& run, const uint8_t* in, uint8_t* out, size_t stride) {
    auto put = [&](int32_t k) {
        std::memcpy(out, in + static_cast<size_t>(k) * stride, stride);
        out += stride;
    };
    in += static_cast<size_t>(run.start) * stride;
    switch (run.primitive) {
        case kPrimTriangleFan:
            for (int32_t i = 1; i <= run.count - 2; ++i) {
                put(0);
                put(i);
                put(i + 1);
            }
            break;
        case kPrimTriangleStrip:
            for (int32_t i = 0; i + 2 < run.count; ++i) {
                put((i & 1) ? i + 1 : i);
                put((i & 1) ? i : i + 1);
                put(i + 2);
            }
            break;
        case kPrimLineStrip:
            for (int32_t i = 0; i + 1 < run.count; ++i) {
                put(i);
                put(i + 1);
            }
            break;
        default:
            std::memcpy(out, in, static_cast<size_t>(run.count) * stride);
            break;
    }
}

gpu::Topology TopologyOf(int32_t primitive) {
    switch (primitive) {
        case kPrimLineList: return gpu::Topology::LineList;
        case kPrimLineStrip: return gpu::Topology::LineStrip;
        case kPrimTriangleList: return gpu::Topology::TriangleList;
        case kPrimTriangleStrip: return gpu::Topology::TriangleStrip;
        default: return gpu::Topology::PointList;
    }
}

// The ring member that takes `bytes` more: the current one when they fit after its used part,
// else the next one (once around) that is large enough and not written this frame, else a new
// one. Null when no buffer can be made.
DynamicVertexBuffer* ChooseMember(uint32_t bytes, int32_t stride) {
    if (g_current >= 0) {
        DynamicVertexBuffer& current = g_ring[g_current];
        uint32_t s = static_cast<uint32_t>(stride);
        current.used = (current.used + s - 1) / s * s;
        if (current.used + bytes <= current.size) return &current;
        int32_t n = static_cast<int32_t>(g_ring.size());
        for (int32_t step = 1; step <= n; ++step) {
            int32_t i = (g_current + step) % n;
            ++g_stats.ring_searches;
            DynamicVertexBuffer& member = g_ring[i];
            if (member.size >= bytes && member.last_frame < g_frame) {
                member.used = 0;
                g_current = i;
                return &member;
            }
        }
    }
    if (!GR_D3D_Device) return nullptr;
    DynamicVertexBuffer member;
    uint32_t room = std::max<uint32_t>(kMinBufferSize, bytes) / static_cast<uint32_t>(stride);
    member.size = room * static_cast<uint32_t>(stride);
    gpu::BufferDesc desc{member.size, gpu::Usage::Dynamic, gpu::kBindVertexBuffer, gpu::kCpuAccessWrite};
    gpu::HResult r = GR_D3D_Device->create_buffer(desc, nullptr, &member.buffer);
    D3D_CheckResult(r, "GR_D3D_Device->CreateBuffer");
    if (!member.buffer) return nullptr;
    g_ring.push_back(std::move(member));
    g_current = static_cast<int32_t>(g_ring.size()) - 1;
    ++g_stats.ring_members;
    g_stats.ring_bytes += g_ring.back().size;
    return &g_ring.back();
}

bool BindDraw(int32_t primitive, uint32_t offset, int32_t format, gpu::Buffer* buffer, bool white_texture);

bool IsIndexed(int32_t primitive) { return primitive == kPrimQuadList || primitive > kPrimFanList; }
bool IsIndexedLines(int32_t primitive) { return primitive > kPrimStripList; }

// The vertices of one shape of an indexed batch primitive.
int32_t CornersOf(int32_t primitive) {
    if (primitive == kPrimQuadList) return 4;
    return primitive - (IsIndexedLines(primitive) ? kPrimStripList : kPrimFanList);
}

// The list order of one shape's corners: a quad's triangles 0, 1, 2 and 2, 3, 0; a fan's 0, i, i + 1;
// a line strip's segments i, i + 1.
std::vector<uint16_t> ShapeOrder(int32_t primitive) {
    if (primitive == kPrimQuadList) return {0, 1, 2, 2, 3, 0};
    std::vector<uint16_t> order;
    const auto at = [](int32_t i) { return static_cast<uint16_t>(i); };
    if (IsIndexedLines(primitive)) {
        for (int32_t i = 0; i + 1 < CornersOf(primitive); ++i) order.insert(order.end(), {at(i), at(i + 1)});
        return order;
    }
    for (int32_t i = 1; i + 1 < CornersOf(primitive); ++i) order.insert(order.end(), {0, at(i), at(i + 1)});
    return order;
}

// The static index buffer of an indexed batch primitive, made on first use; null when there is no
// device or it cannot be made.
gpu::Buffer* ShapeIndexBuffer(int32_t primitive) {
    for (const ShapeIndices& made : g_shape_indices)
        if (made.primitive == primitive) return made.buffer.get();
    if (!GR_D3D_Device) return nullptr;
    const int32_t corners = CornersOf(primitive);
    const std::vector<uint16_t> order = ShapeOrder(primitive);
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<size_t>(kIndexVertices / corners) * order.size());
    for (int32_t shape = 0; shape < kIndexVertices / corners; ++shape) {
        for (uint16_t k : order) indices.push_back(static_cast<uint16_t>(shape * corners + k));
    }
    gpu::BufferDesc desc{static_cast<uint32_t>(indices.size() * sizeof(uint16_t)), gpu::Usage::Immutable,
                         gpu::kBindIndexBuffer, 0};
    std::unique_ptr<gpu::Buffer> buffer;
    gpu::HResult r = GR_D3D_Device->create_buffer(desc, indices.data(), &buffer);
    D3D_CheckResult(r, "GR_D3D_Device->CreateBuffer");
    if (!buffer) return nullptr;
    g_shape_indices.push_back(ShapeIndices{primitive, std::move(buffer)});
    return g_shape_indices.back().buffer.get();
}

// Where the position sits in a vertex of a built-in format; -1 for custom formats.
int32_t PositionOffset(int32_t format) {
    switch (format) {
        case kVertexFormatColour:
        case kVertexFormatNormalTextured:
        case kVertexFormatEdges:
        case kVertexFormatCoverage: return 0;
        case kVertexFormatTextured: return 12;
        default: return -1;
    }
}

// Drops the triangles of a triangle list (corners 3) or the quads of a quad batch (corners 4)
// that cannot give a pixel, keeping the others in their order at the front of `data`; returns
// the vertices kept. A triangle or quad is dropped when its corners,
// taken through the stored world x view x projection and the bound viewport, lie wholly beyond
// one side of the rectangle the rasteriser may write (the viewport, cut by the scissor rectangle
// when the rasterizer state tests it), with a pixel to spare for rounding. Only with the built-in
// shaders (a user shader may move its vertices anywhere), a built-in format, and a product that
// keeps w at 1 (2D and orthographic views; under a perspective everything is kept). The
// rasterizer state read is the one bound now; the state manager sends its changes during the draw,
// but every rasterizer state it makes tests the scissor rectangle, so the rectangle read holds.
int32_t CullOutside(uint8_t* data, int32_t vertices, size_t stride, int32_t format, int32_t corners) {
    const int32_t at = PositionOffset(format);
    if (!g_clip_culling || at < 0 || vertices < corners || !GR_D3D_Context || Shader_CurrentNative() != nullptr)
        return vertices;
    float m[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return vertices;
    const gpu::Viewport& v = GR_D3D_Context->bound_viewport();
    float left = v.top_left_x, top = v.top_left_y, right = left + v.width, bottom = top + v.height;
    if (GR_D3D_Context->bound_scissor_enable()) {
        const gpu::Rect& r = GR_D3D_Context->bound_scissor_rect();
        left = std::max(left, static_cast<float>(r.left));
        top = std::max(top, static_cast<float>(r.top));
        right = std::min(right, static_cast<float>(r.right));
        bottom = std::min(bottom, static_cast<float>(r.bottom));
    }
    left -= 1.0f;
    top -= 1.0f;
    right += 1.0f;
    bottom += 1.0f;
    // Window x = (x / w + 1) * width / 2 + viewport left; window y (rows from the top) =
    // (1 - y / w) * height / 2 + viewport top; with w = 1 both are affine in the vertex.
    const float hx = v.width * 0.5f, hy = -v.height * 0.5f;
    const float ax = m[0] * hx, bx = m[4] * hx, cx = m[8] * hx, dx = m[12] * hx + v.top_left_x + hx;
    const float ay = m[1] * hy, by = m[5] * hy, cy = m[9] * hy, dy = m[13] * hy + v.top_left_y - hy;
    const size_t polygon = static_cast<size_t>(corners) * stride;
    uint8_t* out = data;
    const uint8_t* end = data + static_cast<size_t>(vertices / corners) * polygon;
    for (uint8_t* t = data; t < end; t += polygon) {
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        for (int32_t k = 0; k < corners; ++k) {
            float p[3];
            std::memcpy(p, t + k * stride + static_cast<size_t>(at), sizeof p);
            const float x = ax * p[0] + bx * p[1] + cx * p[2] + dx;
            const float y = ay * p[0] + by * p[1] + cy * p[2] + dy;
            x0 = k == 0 ? x : std::min(x0, x);
            x1 = k == 0 ? x : std::max(x1, x);
            y0 = k == 0 ? y : std::min(y0, y);
            y1 = k == 0 ? y : std::max(y1, y);
        }
        // Not-a-number corners compare false and keep the triangle.
        if (x1 < left || x0 > right || y1 < top || y0 > bottom) continue;
        if (out != t) std::memmove(out, t, polygon);
        out += polygon;
    }
    // A last incomplete triangle stays as it was (it draws nothing either way).
    const size_t rest = static_cast<size_t>(vertices % corners) * stride;
    if (rest != 0 && out != end) std::memmove(out, end, rest);
    out += rest;
    return static_cast<int32_t>(static_cast<size_t>(out - data) / stride);
}

// Sends the pending vertices (strips and fans as lists) to a ring member and draws them.
void DrawPending() {
    Batch& b = g_batch;
    g_stats.largest_batch = std::max(g_stats.largest_batch, b.count);
    int32_t primitive = b.primitive;
    int32_t vertices = b.count;
    uint8_t* data = b.buffer;
    size_t stride = static_cast<size_t>(b.stride);
    if (b.expands) {
        vertices = 0;
        for (const Run& run : b.runs) vertices += ListVertices(run.primitive, run.count);
        if (!Grow(&b.scratch, &b.scratch_size, static_cast<size_t>(vertices) * stride)) return;
        uint8_t* out = b.scratch;
        for (const Run& run : b.runs) {
            WriteListRun(run, b.buffer, out, stride);
            out += static_cast<size_t>(ListVertices(run.primitive, run.count)) * stride;
        }
        data = b.scratch;
    }
    if ((primitive == kPrimTriangleList || (IsIndexed(primitive) && !IsIndexedLines(primitive))) && b.stride > 0) {
        vertices = CullOutside(data, vertices, stride, b.format, IsIndexed(primitive) ? CornersOf(primitive) : 3);
    }
    if (vertices == 0 || b.stride == 0 || !GR_D3D_Context) return;
    gpu::Buffer* indices = IsIndexed(primitive) ? ShapeIndexBuffer(primitive) : nullptr;
    if (IsIndexed(primitive) && !indices) {
        // No index buffer: the shapes go as the list of their triangles.
        const std::vector<uint16_t> order = ShapeOrder(primitive);
        const int32_t corners = CornersOf(primitive), shapes = vertices / corners;
        if (!Grow(&b.scratch, &b.scratch_size, static_cast<size_t>(shapes) * order.size() * stride)) return;
        uint8_t* out = b.scratch;
        for (int32_t q = 0; q < shapes; ++q) {
            for (uint16_t k : order) {
                std::memcpy(out, data + (static_cast<size_t>(q) * corners + k) * stride, stride);
                out += stride;
            }
        }
        data = b.scratch;
        vertices = shapes * static_cast<int32_t>(order.size());
        primitive = IsIndexedLines(primitive) ? kPrimLineList : kPrimTriangleList;
    }
    uint32_t bytes = static_cast<uint32_t>(vertices) * static_cast<uint32_t>(stride);
    DynamicVertexBuffer* member = ChooseMember(bytes, b.stride);
    if (!member) return;
    member->last_frame = g_frame;
    gpu::HResult r = GR_D3D_Context->update_buffer(member->buffer.get(), data, member->used, bytes);
    D3D_CheckResult(r, "GR_D3D_Context->Map");
    Texture_BindToStage(g_base_stage, b.texture);
    const bool white = b.texture != nullptr && b.texture == Frame_GetWhiteTexture();
    const bool coverage = b.format == kVertexFormatCoverage && Shader_CurrentNative() == nullptr;
    if (coverage && !SendCoverage()) return;
    if (indices) {
        if (BindDraw(IsIndexedLines(primitive) ? kPrimLineList : kPrimTriangleList, member->used, b.format,
                     member->buffer.get(), white)) {
            GR_D3D_Context->ia_set_index_buffer(indices);
            const int32_t corners = CornersOf(primitive), shapes = vertices / corners;
            const int32_t per_shape = static_cast<int32_t>(ShapeOrder(primitive).size());
            const int32_t per_draw = kIndexVertices / corners;
            for (int32_t first = 0; first < shapes; first += per_draw) {
                const int32_t n = std::min(per_draw, shapes - first);
                GR_D3D_Context->draw_indexed(static_cast<uint32_t>(n * per_shape), 0, first * corners);
                ++g_stats.draw_calls;
            }
        }
    } else {
        VertexBuilder_Draw(primitive, vertices, member->used, b.format, member->buffer.get(), white);
        ++g_stats.draw_calls;
    }
    member->used += bytes;
    g_stats.frame_vertices += vertices;
}

}  // namespace

// ---- Allocation and flushing -------------------------------------------------------------------

void* VertexBuilder_Alloc(int32_t primitive, GPUTexture* texture, int32_t format, int32_t count) {
    ++g_stats.allocations;
    Batch& b = g_batch;
    if (count <= 0) return nullptr;
    int32_t hint = b.count;
    const int32_t batchPrimitive = BatchPrimitiveOf(primitive);
    if (texture != b.texture || batchPrimitive != b.primitive || format != b.format || GPUState_GetSummaryDirty() != 0 ||
        b.start_new || b.count + count > b.capacity) {
        int32_t before = b.count;
        bool overflowed = before + count > b.capacity;
        VertexBuilder_Flush();
        int32_t stride = StrideOf(format);
        // An unregistered custom format: nothing is batched, and the caller gets no room to write.
        if (stride <= 0) return nullptr;
        b.primitive = batchPrimitive;
        b.texture = texture;
        b.format = format;
        b.stride = stride;
        b.capacity = static_cast<int32_t>(b.buffer_size / static_cast<size_t>(stride));
        b.start_new = false;
        // A batch that ran out of room grows the buffer towards what it held, so the next one fits.
        hint = (overflowed && before <= kMaxVertices) ? before : 0;
    }
    size_t stride = static_cast<size_t>(b.stride);
    size_t needed = (static_cast<size_t>(hint) + static_cast<size_t>(count)) * stride;
    size_t end = (static_cast<size_t>(b.count) + static_cast<size_t>(count)) * stride;
    if (needed > b.buffer_size || end > b.buffer_size) {
        if (!Grow(&b.buffer, &b.buffer_size, std::max(needed, end))) return nullptr;
        b.capacity = static_cast<int32_t>(b.buffer_size / stride);
    }
    void* room = b.buffer + static_cast<size_t>(b.count) * stride;
    if (IsStripOrFan(primitive)) {
        b.runs.push_back(Run{b.count, count, primitive});
        b.expands = true;
    } else if (!b.runs.empty() && b.runs.back().primitive == primitive) {
        b.runs.back().count += count;
    } else {
        b.runs.push_back(Run{b.count, count, primitive});
    }
    b.count += count;
    return room;
}

void* VertexBuilder_AllocQuads(GPUTexture* texture, int32_t format, int32_t quads) {
    if (quads <= 0 || quads > kMaxVertices / 4) return nullptr;
    return VertexBuilder_Alloc(kPrimQuadList, texture, format, quads * 4);
}

bool VertexBuilder_QuadsBreakBatch(GPUTexture* texture, int32_t format) {
    const Batch& b = g_batch;
    return b.count > 0 && (b.primitive != kPrimQuadList || b.texture != texture || b.format != format);
}

int32_t VertexBuilder_AllocCoverage(int32_t count, int32_t** room) {
    if (count <= 0 || count > VertexBuilder_CoverageRoom()) return -1;
    const size_t at = g_coverage.size();
    g_coverage.resize(at + static_cast<size_t>(count));
    *room = g_coverage.data() + at;
    return static_cast<int32_t>(at);
}

bool VertexBuilder_CoverageReady() { return MakeCoverageBuffers(); }

uint64_t VertexBuilder_CoverageGeneration() { return g_coverage_generation; }

int32_t VertexBuilder_CoverageRoom() {
    return render::coverage_ints(render::kCoverageSizes - 1) - static_cast<int32_t>(g_coverage.size());
}

bool VertexBuilder_ShapeJoinsList(int32_t primitive, GPUTexture* texture, int32_t format, int32_t corners) {
    const Batch& b = g_batch;
    return b.count > 0 && b.primitive == BatchPrimitiveOf(primitive) && b.texture == texture && b.format == format &&
           !b.runs.empty() && !(b.runs.back().primitive == primitive && b.runs.back().count == corners);
}

void* VertexBuilder_AllocShapes(int32_t primitive, GPUTexture* texture, int32_t format, int32_t corners,
                                int32_t shapes) {
    const bool fan = primitive == kPrimTriangleFan;
    if ((!fan && primitive != kPrimLineStrip) || corners < (fan ? 3 : 2) || corners > kMaxShapeCorners ||
        shapes <= 0 || shapes > kMaxVertices / corners)
        return nullptr;
    // One shape after other vertices of its list primitive (a line, a thick line) joins their batch
    // as a fan or strip run, so that shapes drawn in turn with those stay one draw; a second shape
    // of the same size in a row starts the indexed batch.
    if (shapes == 1 && VertexBuilder_ShapeJoinsList(primitive, texture, format, corners)) {
        return VertexBuilder_Alloc(primitive, texture, format, corners);
    }
    return VertexBuilder_Alloc((fan ? kPrimFanList : kPrimStripList) + corners, texture, format, shapes * corners);
}

void VertexBuilder_Flush() {
    Batch& b = g_batch;
    if (b.primitive != -1) {
        DrawPending();
        b.primitive = -1;
        b.start_new = true;
        b.count = 0;
        b.runs.clear();
        b.expands = false;
        g_coverage.clear();
        ++g_coverage_generation;
    }
    GPUState_ApplyDirty();
}

void VertexBuilder_Unreserve(int32_t n) {
    if (n <= 0) return;
    Batch& b = g_batch;
    b.count = std::max(0, b.count - n);
    // The runs give back the same vertices from their end.
    while (!b.runs.empty() && b.runs.back().start + b.runs.back().count > b.count) {
        Run& last = b.runs.back();
        last.count = std::max(0, b.count - last.start);
        if (last.count == 0) b.runs.pop_back();
        else break;
    }
}

int32_t VertexBuilder_GetMaxVertices() { return kMaxVertices; }
int32_t VertexBuilder_GetMinBufferSize() { return kMinBufferSize; }

void VertexBuilder_EndFrame() {
    ++g_frame;
    g_batch.primitive = -1;
    g_batch.count = 0;
    g_batch.runs.clear();
    g_batch.expands = false;
    g_coverage.clear();
    ++g_coverage_generation;
    g_stats.peak_frame_vertices = std::max(g_stats.peak_frame_vertices, g_stats.frame_vertices);
    g_stats.frame_vertices = 0;
}

uint64_t VertexBuilder_GetFrameCounter() { return g_frame; }

void VertexBuilder_ForgetTexture(GPUTexture* texture) {
    if (!texture || g_batch.texture != texture) return;
    VertexBuilder_Flush();
    g_batch.texture = nullptr;
}

void VertexBuilder_SetClipCulling(bool on) { g_clip_culling = on; }
bool VertexBuilder_GetClipCulling() { return g_clip_culling; }

void VertexBuilder_SetBaseTextureStage(int32_t stage) { g_base_stage = stage; }
int32_t VertexBuilder_GetBaseTextureStage() { return g_base_stage; }

const VertexBuilderStats& VertexBuilder_GetStats() { return g_stats; }
void VertexBuilder_ResetStats() {
    VertexBuilderStats kept = g_stats;
    g_stats = VertexBuilderStats{};
    g_stats.ring_members = kept.ring_members;
    g_stats.ring_bytes = kept.ring_bytes;
    g_stats.cpu_buffer_bytes = kept.cpu_buffer_bytes;
}

// ---- The draw call -----------------------------------------------------------------------------

namespace {

// Binds `buffer` at `offset`, the topology, the layout and shaders of `format` (or the current
// shader's) and lets the state manager send its changes; false when nothing can be drawn.
bool BindDraw(int32_t primitive, uint32_t offset, int32_t format, gpu::Buffer* buffer, bool white_texture) {
    int32_t stride = StrideOf(format);
    if (stride <= 0 || !GR_D3D_Context) return false;
    D3DShader* user = Shader_CurrentNative();
    render::PipelineChoice choice;
    if (user != nullptr) {
        choice = {user->vs.get(), user->ps.get(), D3DShader_GetInputLayout(user, format)};
    } else {
        choice = render::choose_builtin_pipeline(format, white_texture);
    }
    if (!choice.layout || !choice.vs || !choice.ps) {
        DebugConsole_Printf("Draw failed due to invalid input layout\n");
        return false;
    }
    gpu::Context& ctx = *GR_D3D_Context;
    ctx.ia_set_vertex_buffer(buffer, static_cast<uint32_t>(stride), offset);
    ctx.ia_set_primitive_topology(TopologyOf(primitive));
    ctx.ia_set_input_layout(choice.layout);
    ctx.vs_set_shader(choice.vs);
    ctx.ps_set_shader(choice.ps);
    if (user != nullptr) {
        // The fixed-function buffers are sent again when a built-in shader draws next.
        StateManagerM_Flush(false);
        StateManagerM_MarkDirty(0x1 | 0x1000 | 0x2000 | 0x4000);
        D3DShader_CommitConstants(user);
    } else {
        StateManagerM_Flush(true);
    }
    return true;
}

}  // namespace

void VertexBuilder_Draw(int32_t primitive, int32_t count, uint32_t offset, int32_t format, gpu::Buffer* buffer,
                       bool white_texture) {
    if (BindDraw(primitive, offset, format, buffer, white_texture)) GR_D3D_Context->draw(static_cast<uint32_t>(count), 0);
}

// ---- User vertex buffers -----------------------------------------------------------------------

GPUVertexBuffer* GPUVertexBuffer_Create(int32_t format, int32_t count, uint32_t flags) {
    int32_t stride = StrideOf(format);
    if (!GR_D3D_Device || stride <= 0 || count <= 0) return nullptr;
    auto record = std::make_unique<GPUVertexBuffer>();
    record->format = format;
    record->stride = stride;
    record->flags = flags;
    record->size = static_cast<uint32_t>(count) * static_cast<uint32_t>(stride);
    bool dynamic = (flags & 0x2) != 0;
    gpu::BufferDesc desc{record->size, dynamic ? gpu::Usage::Dynamic : gpu::Usage::Default, gpu::kBindVertexBuffer,
                         dynamic ? gpu::kCpuAccessWrite : 0u};
    gpu::HResult r = GR_D3D_Device->create_buffer(desc, nullptr, &record->buffer);
    D3D_CheckResult(r, "GR_D3D_Device->CreateBuffer");
    if (!record->buffer) return nullptr;
    return record.release();
}

void GPUVertexBuffer_Upload(GPUVertexBuffer* buffer, const void* data, uint32_t bytes) {
    if (!buffer || !buffer->buffer || !data || !GR_D3D_Context) return;
    uint32_t n = std::min(bytes, buffer->size);
    if (n == 0) return;
    gpu::HResult r = GR_D3D_Context->update_buffer(buffer->buffer.get(), data, 0, n);
    D3D_CheckResult(r, "GR_D3D_Context->UpdateSubresource");
}

void GPUVertexBuffer_Release(GPUVertexBuffer* buffer) { delete buffer; }

void VertexBuilder_SubmitBuffer(int32_t primitive, int32_t count, uint32_t offset, int32_t format,
                                GPUTexture* texture, GPUVertexBuffer* buffer) {
    if (!buffer) return;
    VertexBuilder_Flush();
    Texture_BindToStage(g_base_stage, texture);
    VertexBuilder_Draw(primitive, count, offset, format, buffer->buffer.get());
    ++g_stats.draw_calls;
}

bool VertexBuilder_IsTrianglePrimitive(int32_t primitive) { return (primitive & 6) == 6; }
bool VertexBuilder_IsNotFan(int32_t primitive) { return primitive != kPrimTriangleFan; }
bool VertexBuilder_ReturnTrue() { return true; }

// ---- Device life cycle -------------------------------------------------------------------------

void VertexBuilder_CreateBuiltinShaders() {
    VertexBuilder_ReleaseAll();
    render::create_builtin_pipelines();
}

void VertexBuilder_ReleaseAll() {
    g_ring.clear();
    g_shape_indices.clear();
    for (auto& buffer : g_coverage_buffers) buffer.reset();
    g_coverage_refused = false;
    g_current = -1;
    g_stats.ring_members = 0;
    g_stats.ring_bytes = 0;
    render::release_builtin_pipelines();
}

void VertexBuilder_Shutdown() {
    Batch& b = g_batch;
    if (b.buffer) QX_FREE(b.buffer);
    if (b.scratch) QX_FREE(b.scratch);
    b = Batch{};
    std::vector<int32_t>().swap(g_coverage);
    g_stats.cpu_buffer_bytes = 0;
}
