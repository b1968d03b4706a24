// The vertex-buffer table, the checked and unchecked element writers, submit with chunking,
// freeze, and the conversions from byte buffers.
#include "render/vertex_buffers.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/batcher.h"
#include "render/texture_table.h"
#include "render/texture_value.h"
#include "render/textured_quads.h"
#include "render/vertex_format.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace {

// Largest unfrozen submit that goes to the batch in one piece (bytes).
constexpr uint32_t kMaxSubmitBytes = 589824;

// A buffer's id is its index here. Null slots are free and get reused, and the table owns the
// buffers it points to.
std::vector<VertexBuffer*> g_table;
// Vertex counts of the pieces the latest Submit copied into the batch, in order. It stays empty
// for a frozen buffer, which is drawn without copying.
std::vector<int32_t> g_last_chunks;
render::UserShaderBoundFn g_user_shader_bound = nullptr;

// With no query installed the answer is false, so Submit then insists on a format with position
// and colour.
bool UserShaderBound() { return g_user_shader_bound != nullptr && g_user_shader_bound(); }

// Makes room for `bytes` past the write position: the capacity becomes capacity + stride +
// capacity / 2, or more when that is still too little. False when the block cannot grow.
bool EnsureRoom(VertexBuffer* b, uint32_t stride, uint32_t bytes)
{
    if (b->data == nullptr) return false;
    // Summed in 64 bits, since a 32-bit write position plus bytes could wrap and look as if it
    // fitted.
    const uint64_t need = uint64_t(b->write_position) + bytes;
    if (need <= b->capacity) return true;
    // A capacity of 256 with a stride of 24 grows to 256 + 24 + 128 = 408. Growing by half keeps
    // the number of reallocations low while a buffer is filled vertex by vertex.
    uint64_t grown = uint64_t(b->capacity) + stride + b->capacity / 2;
    if (grown < need) grown = need;
    if (grown > 0x7FFFFFFFu) return false;
    // The result is held in a local first, so a null leaves the buffer's pointer and capacity as
    // they were. On success the block may have moved, so a pointer into b->data must not be kept
    // across this call.
    auto* block = static_cast<uint8_t*>(QX_REALLOC(b->data, size_t(grown)));
    if (block == nullptr) return false;
    b->data = block;
    b->capacity = uint32_t(grown);
    return true;
}

// ---- Element writers ---------------------------------------------------------------------------

// One writer: which element it fills and how its arguments become bytes.
struct Writer {
    const char* name;        // builtin name
    const char* warn_name;   // name in the out-of-order warning (usage-matched writers)
    int32_t arg_count;       // registered argument count
    int32_t type;            // VertexElementType
    int32_t usage;           // VERTEX_USAGE_INVALID: matched on type alone
};

// The element's bytes from the arguments after the id.
int32_t EncodeElement(const Writer& w, RValue* args, uint8_t out[16])
{
    if (w.type == VERTEX_TYPE_COLOUR) {
        uint32_t word;
        // The two-argument writer supplies alpha inside the word; the other colour writers pass it
        // as a separate real number.
        if (w.arg_count == 2) {  // vertex_argb
            word = Arg_AsUInt32(args, 1);
        } else {
            const uint32_t colour = Arg_AsUInt32(args, 1);
            const double alpha = Arg_AsReal(args, 2) * 255.0;
            // Clamped before the conversion and truncated, not rounded: 0.5 gives 127.5 and so
            // 127, while 2.0 gives 255 and -1.0 gives 0.
            const int32_t a = alpha <= 0.0 ? 0 : (alpha >= 255.0 ? 255 : int32_t(alpha));
            word = uint32_t(a) << 24 | (colour & 0xFFFFFF);
        }
        // Shifting fixes the order as low byte first whatever the machine: 0x80123456 is stored as
        // 56 34 12 80, with alpha last.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(word >> (8 * i));
        return 4;
    }
    if (w.type == VERTEX_TYPE_UBYTE4) {
        // Keeps the low 8 bits without clamping, so 256 is stored as 0.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(Arg_AsUInt32(args, 1 + i));
        return 4;
    }
    // The type's value doubles as the number of floats, so the float1 to float4 constants must
    // stay equal to 1 to 4. Four floats fill the 16 bytes of out exactly.
    const int32_t n = w.type;  // float1..float4
    for (int i = 0; i < n; ++i) {
        const float f = float(Arg_AsReal(args, 1 + i));
        std::memcpy(out + 4 * i, &f, 4);
    }
    return 4 * n;
}

// Places one element at its declared offset inside the current vertex and marks its bit. The
// vertex is counted once the bits of the whole format are set, so elements may come in any order,
// with a warning for usage-matched writers.
void CheckedWrite(const Writer& w, int32_t argc, RValue* args)
{
    if (argc != w.arg_count) {
        VM_ThrowError("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr || b->frozen) {
        VM_ThrowError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (b->building_format_id == -1) {
        VM_ThrowError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(b->building_format_id);
    if (format == nullptr) {
        VM_ThrowError("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // No bits set means a new vertex is starting. Room for a full stride is reserved once here, as
    // the later elements of the same vertex fall within it.
    if (b->written_bits == 0 && !EnsureRoom(b, uint32_t(format->stride), uint32_t(format->stride))) return;
    const VertexElement* found = nullptr;
    bool matched = false;
    for (int32_t i = 0; i < format->element_count; ++i) {
        const VertexElement& e = format->elements[i];
        // Takes the first matching element not yet written. In a format with two texcoords, the
        // first vertex_texcoord call of a vertex fills the first and the second call the second; a
        // third finds a match but no free one, which selects the "already written" error.
        if (e.type != w.type || (w.usage != VERTEX_USAGE_INVALID && e.usage != w.usage)) continue;
        matched = true;
        if ((b->written_bits & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        VM_ThrowError(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                              : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    uint8_t bytes[16];
    const int32_t size = EncodeElement(w, args, bytes);
    // An element past the block (a format of more than 32 elements has bit-less elements) is
    // never written outside it.
    if (uint64_t(b->write_position) + uint64_t(found->offset) + uint64_t(size) > b->capacity) return;
    b->written_bits |= found->bit;
    if (w.usage != VERTEX_USAGE_INVALID) {
        // Each clear bit below this element's bit is an earlier element not yet written, and each
        // gives its own warning. Writing bit 4 with only bit 1 set warns once, for bit 2. The data
        // still lands at the right offset.
        for (uint32_t bit = 1; bit != 0 && bit < found->bit; bit <<= 1) {
            if ((b->written_bits & bit) == 0) {
                DebugConsole_Printf(
                    "warning - %s - vertex buffer is being filled out of order, should be filled in same order as "
                    "format declaration\n",
                    w.warn_name);
            }
        }
    }
    std::memcpy(b->data + b->write_position + found->offset, bytes, size_t(size));
    // The vertex is complete: only now does the write position move, by a whole stride, so it
    // stays on a vertex boundary throughout the checked path.
    if (b->written_bits == format->element_mask) {
        b->written_bits = 0;
        ++b->vertex_count;
        b->write_position += uint32_t(format->stride);
    }
}

// Appends the element's bytes. Nothing happens for an invalid, closed or frozen buffer.
void UncheckedWrite(const Writer& w, RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr || b->frozen || b->building_format == nullptr) return;
    // The format of vertex_begin may have been deleted since (vertex_format_delete does not
    // touch the buffers): its record is looked up again rather than read through the pointer.
    const VertexFormat* format = VertexFormat_Find(b->building_format_id);
    if (format == nullptr) return;
    uint8_t bytes[16];
    const int32_t size = EncodeElement(w, args, bytes);
    const uint32_t stride = uint32_t(format->stride);
    // The element is not matched against the format, so it can be larger than the stride; the
    // larger of the two is reserved to keep the copy inside the block.
    if (!EnsureRoom(b, stride, std::max(stride, uint32_t(size)))) return;
    // Written at the running position rather than at a declared offset, so the caller must write
    // the elements in declaration order and with the declared types.
    std::memcpy(b->data + b->write_position, bytes, size_t(size));
    b->write_position += uint32_t(size);
    // Counts calls, not bytes: with three elements per vertex, every third call completes one.
    if (++b->element_counter >= b->elements_per_vertex) {
        b->element_counter = 0;
        ++b->vertex_count;
    }
}

// The row's position is the template argument of the writers and of WriterRow, so a new row needs
// its own WriterRow entry in kVertexBufferRows. Rows with VERTEX_USAGE_INVALID can leave warn_name
// null because the warning is skipped for them.
const Writer kWriters[] = {
    {"vertex_position", "vertex_position", 3, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION},
    {"vertex_position_3d", "vertex_position_3d", 4, VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION},
    {"vertex_colour", "vertex_colour", 3, VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR},
    {"vertex_color", "vertex_colour", 3, VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR},
    {"vertex_argb", "vertex_argb", 2, VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR},
    {"vertex_texcoord", "vertex_texcoord", 3, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD},
    {"vertex_normal", "vertex_normal", 4, VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL},
    {"vertex_float1", nullptr, 2, VERTEX_TYPE_FLOAT1, VERTEX_USAGE_INVALID},
    {"vertex_float2", nullptr, 3, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_INVALID},
    {"vertex_float3", nullptr, 4, VERTEX_TYPE_FLOAT3, VERTEX_USAGE_INVALID},
    {"vertex_float4", nullptr, 5, VERTEX_TYPE_FLOAT4, VERTEX_USAGE_INVALID},
    {"vertex_ubyte4", nullptr, 5, VERTEX_TYPE_UBYTE4, VERTEX_USAGE_INVALID},
};

// Builtins are plain function pointers with no room for extra data, so the row index is compiled
// in, giving each writer a routine of its own.
template <int N>
void checked_writer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CheckedWrite(kWriters[N], argc, args);
}
template <int N>
void unchecked_writer(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    UncheckedWrite(kWriters[N], args);
}

// ---- Submit ------------------------------------------------------------------------------------

// The GPU texture of vertex_submit's texture argument: a texture id in use, -1 for none, or a
// page entry's texture.
GPUTexture* SubmitTexture(RValue* args)
{
    const render::TextureValue value = render::arg_texture_value(args, 2);
    // A page entry decides the texture on its own, and the id is looked at only when there is no
    // entry.
    if (value.entry != nullptr) return Texture_GetGPUTexture(value.entry->texture_id);
    if (Texture_Exists(value.id)) return Texture_GetGPUTexture(value.id);
    return nullptr;
}

// Steps after the argument checks; the unchecked form comes here directly.
void Submit(VertexBuffer* b, int32_t primitive, GPUTexture* texture)
{
    // Cleared ahead of every return, so a refused submit does not leave the previous one's chunks
    // to be read.
    g_last_chunks.clear();
    if (b == nullptr) return;
    if (b->frozen) {
        // The range stops at the triangle strip, so fans can be drawn only from an unfrozen
        // buffer. Both range tests depend on the order of the primitive constants.
        if (primitive < kPrimPointList || primitive > kPrimTriangleStrip) return;
        VertexBuilder_SubmitBuffer(primitive, b->vertex_count, 0, b->format_id, texture, b->static_buffer);
        return;
    }
    const VertexFormat* format = VertexFormat_Find(b->format_id);
    if (format == nullptr) {
        VM_ThrowError("vertex_submit: vertex format invalid");
        return;
    }
    // Usage numbers are bit positions in usage_mask, and both bits must be present. A bound user
    // shader lifts the requirement.
    const uint32_t needs = (1u << VERTEX_USAGE_POSITION) | (1u << VERTEX_USAGE_COLOR);
    if (!UserShaderBound() && (format->usage_mask & needs) != needs) {
        VM_ThrowError(
            "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
            "and colour)");
        return;
    }
    if (primitive < kPrimPointList || primitive > kPrimTriangleFan || b->data == nullptr || b->vertex_count <= 0) return;
    const uint32_t stride = uint32_t(format->stride);
    // A format of no elements: its vertices have no bytes to draw.
    if (stride == 0) return;
    // Never more bytes than the block holds nor than the vertices take (a partly written vertex
    // of the unchecked writers, or a format changed by a later vertex_begin, stays behind).
    const uint64_t bytes = std::min<uint64_t>({uint64_t(b->write_position), b->capacity,
                                               uint64_t(b->vertex_count) * stride});
    // Drops a partial vertex at the end. With 100 bytes written, 5 vertices counted and a stride
    // of 24, the minimum of 100 and 120 is 100, which gives 4 vertices and leaves 4 bytes behind.
    const int32_t count = int32_t(bytes / stride);
    if (count <= 0) return;
    const int32_t max_vertices = VertexBuilder_GetMaxVertices();
    // Both limits are exclusive: at a stride of 24, exactly 24576 vertices make 589824 bytes and
    // go on to the chunked path.
    if (bytes < kMaxSubmitBytes && count < max_vertices) {
        void* room = VertexBuilder_Alloc(primitive, texture, b->format_id, count);
        if (room == nullptr) return;
        std::memcpy(room, b->data, size_t(count) * stride);
        g_last_chunks.push_back(count);
        return;
    }
    // The number of vertices that must stay together in one chunk. Strips and fans share vertices
    // between neighbouring triangles, so a plain cut would lose triangles at the seam; they are
    // refused at this size.
    int32_t group;
    switch (primitive) {
        case kPrimPointList: group = 1; break;
        case kPrimLineList: group = 2; break;
        case kPrimTriangleList: group = 3; break;
        default:
            DebugConsole_Printf("vertex_submit()::size exceeds maximum allowable size\n");
            return;
    }
    // Rounded down to whole primitives. A stride of 20 allows 29491 vertices, which becomes 29490
    // for triangles if max_vertices is no lower.
    int32_t chunk = std::min<int32_t>(int32_t(kMaxSubmitBytes / stride), max_vertices);
    chunk -= chunk % group;
    // A chunk of 0 would never advance the loop below.
    if (chunk <= 0) return;
    for (int32_t sent = 0; sent < count;) {
        // The last chunk takes what is left: 50000 vertices in chunks of 24576 go out as 24576,
        // 24576 and 848.
        const int32_t n = std::min(chunk, count - sent);
        void* room = VertexBuilder_Alloc(primitive, texture, b->format_id, n);
        // Chunks copied before a failed allocation stay in the batch and in g_last_chunks.
        if (room == nullptr) return;
        std::memcpy(room, b->data + size_t(sent) * stride, size_t(n) * stride);
        g_last_chunks.push_back(n);
        sent += n;
    }
}

// The script result is -1 on success as well as on failure, so it says nothing about whether
// anything was drawn.
void vertex_submit_checked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc != 3) {
        VM_ThrowError("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr) {
        VM_ThrowError("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    if (b->format_id == -1) {
        VM_ThrowError("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t primitive = Arg_AsInt32(args, 1);
    // The upper bound depends on the buffer, matching the two range tests in Submit: a fan is an
    // error here once the buffer is frozen.
    if (primitive < kPrimPointList || primitive > (b->frozen ? kPrimTriangleStrip : kPrimTriangleFan)) {
        VM_ThrowError("vertex_submit: Primitive type error.");
        return;
    }
    Submit(b, primitive, SubmitTexture(args));
}

// Raises no argument errors of its own. An unknown id reaches Submit as null and draws nothing,
// and a primitive out of range is dropped there.
void vertex_submit_unchecked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc < 3) return;
    Submit(VertexBuffer_Get(Arg_AsInt32(args, 0)), Arg_AsInt32(args, 1), SubmitTexture(args));
}

// ---- Freeze ------------------------------------------------------------------------------------

void vertex_freeze_checked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc != 1) {
        VM_ThrowError("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr || b->frozen) {
        VM_ThrowError("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // A format id still set here means vertex_begin has had no matching vertex_end, so the
    // contents may be incomplete.
    if (b->building_format_id != -1) {
        VM_ThrowError("vertex_freeze: must end the vertex builder first");
        return;
    }
    result = RValue_MakeReal(VertexBuffer_Freeze(b));
}

// Returns -1 without an error for an unknown or already frozen buffer. A buffer with no finished
// format is turned down by VertexBuffer_Freeze itself.
void vertex_freeze_unchecked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc < 1) return;
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b != nullptr && !b->frozen) result = RValue_MakeReal(VertexBuffer_Freeze(b));
}

// ---- Management --------------------------------------------------------------------------------

void vertex_create_buffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    if (argc != 0) {
        VM_ThrowError("vertex_create_buffer: Illegal argument count");
        result = RValue_MakeReal(-1.0);
        return;
    }
    // Only a starting size in bytes; the writers enlarge the block through EnsureRoom as needed.
    result = RValue_MakeReal(VertexBuffer_Create(32768));
}

void vertex_create_buffer_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Sizes below 256 are raised to 256, so a request for 0 still gives a usable block.
    result = RValue_MakeReal(VertexBuffer_Create(std::max(Arg_AsUInt32(args, 0), 256u)));
}

void vertex_delete_buffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc != 1) {
        VM_ThrowError("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t id = Arg_AsInt32(args, 0);
    // Tested here because VertexBuffer_Delete ignores an unknown id silently, and the script
    // should get an error.
    if (VertexBuffer_Get(id) == nullptr) {
        VM_ThrowError("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(id);
}

// Starts the buffer over: the counters return to zero while the block and its capacity are kept,
// so refilling a buffer each frame needs no new allocation unless it outgrows the old size.
void vertex_begin(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr || b->frozen) {
        VM_ThrowError("Illegal vertex buffer specified");
        return;
    }
    const int32_t format_id = Arg_AsInt32(args, 1);
    VertexFormat* format = VertexFormat_Find(format_id);
    if (format == nullptr) {
        VM_ThrowError("Illegal vertex format specified");
        return;
    }
    b->written_bits = 0;
    // The id is what marks the buffer as open, and the writers use it to look the format up again
    // on each call.
    b->building_format_id = format_id;
    b->building_format = format;
    b->write_position = 0;
    b->vertex_count = 0;
    b->element_counter = 0;
    b->elements_per_vertex = format->element_count;
}

void vertex_end(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr || b->frozen) {
        VM_ThrowError("Illegal vertex buffer specified.");
        return;
    }
    // Only the checked writers set these bits; the unchecked ones track progress in
    // element_counter, which is not tested here.
    if (b->written_bits != 0) {
        VM_ThrowError("Must finish writing vertex before end.");
        return;
    }
    // Moves the format from the building side to the finished side. Submitting and freezing read
    // format_id, and the -1 that follows makes further writes fail until the next vertex_begin.
    b->format_id = b->building_format_id;
    b->building_format_id = -1;
    b->building_format = nullptr;
    b->written_bits = 0;
}

void vertex_get_number(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(0.0);
    if (argc != 1) {
        VM_ThrowError("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr) {
        VM_ThrowError("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts completed vertices only; a vertex still being written is not included. The count
    // survives freezing.
    result = RValue_MakeReal(b->vertex_count);
}

void vertex_get_buffer_size(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const VertexBuffer* b = VertexBuffer_Get(Arg_AsInt32(args, 0));
    if (b == nullptr) {
        result = RValue_MakeReal(-1.0);
        VM_ThrowError("Vertex Buffer index is out of range");
        return;
    }
    // The size of the allocated block in bytes, not the amount written. It can grow while vertices
    // are added and keeps its last value after a freeze.
    result = RValue_MakeReal(b->capacity);
}

// The shared start of both conversions: the byte buffer and the format, or an error under `name`.
bool FromBufferSources(const char* name, int32_t argc, int32_t want, RValue* args, IBuffer** source,
                       VertexFormat** format)
{
    if (argc != want) {
        VM_ThrowError("%s: Illegal argument count", name);
        return false;
    }
    *source = BufferManager_GetBuffer(Arg_AsInt32(args, 0));
    if (*source == nullptr) {
        VM_ThrowError("%s: specified buffer doesn't exists", name);
        return false;
    }
    *format = VertexFormat_Find(Arg_AsInt32(args, 1));
    // A stride of zero is refused along with a missing format, because the plain conversion
    // divides by it.
    if (*format == nullptr || (*format)->stride <= 0) {
        VM_ThrowError("%s: specified vertex format doesn't exist", name);
        return false;
    }
    return true;
}

// A closed buffer of `bytes` capacity holding `used` bytes that `fill` copies in.
template <typename Fill>
int32_t MakeClosedBuffer(const VertexFormat* format, uint32_t bytes, uint32_t used, int32_t vertices, Fill fill)
{
    // Callers must keep used within bytes, and fill must write no more than bytes, since nothing
    // here checks either.
    const int32_t id = VertexBuffer_Create(bytes);
    VertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return -1;
    fill(b->data);
    // Leaves the same state as a finished vertex_begin and vertex_end pair, so the buffer can be
    // submitted or frozen at once.
    b->format_id = format->id;
    b->building_format_id = -1;
    b->building_format = nullptr;
    b->write_position = used;
    b->vertex_count = vertices;
    b->element_counter = 0;
    b->written_bits = 0;
    b->elements_per_vertex = format->element_count;
    return id;
}

void vertex_create_buffer_from_buffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = "vertex_create_buffer_from_buffer";
    result = RValue_MakeReal(-1.0);
    IBuffer* source = nullptr;
    VertexFormat* format = nullptr;
    if (!FromBufferSources(name, argc, 2, args, &source, &format)) return;
    // All used bytes are copied even if the last vertex is partial. With 1000 bytes and a stride
    // of 24, the count is 41 and 16 bytes stay unused at the end.
    const uint32_t used = uint32_t(std::max(source->used_size, 0));
    const int32_t id = MakeClosedBuffer(format, std::max(used, 256u), used, int32_t(used / uint32_t(format->stride)),
                                        [&](uint8_t* data) {
                                            if (used > 0) std::memcpy(data, source->data, used);
                                        });
    if (id < 0) {
        VM_ThrowError("%s: could not create vertex buffer", name);
        return;
    }
    result = RValue_MakeReal(id);
}

void vertex_create_buffer_from_buffer_ext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = "vertex_create_buffer_from_buffer_ext";
    result = RValue_MakeReal(-1.0);
    IBuffer* source = nullptr;
    VertexFormat* format = nullptr;
    if (!FromBufferSources(name, argc, 4, args, &source, &format)) return;
    const int32_t offset = Arg_AsInt32(args, 2);
    const int32_t count = Arg_AsInt32(args, 3);
    const bool wrap = source->kind == buffer_wrap;
    // Multiplied in 64 bits so the limit test sees the true size: a stride of 24 and a count of
    // 100000000 give 2400000000, which is refused, where 32 bits would overflow.
    const int64_t bytes = int64_t(format->stride) * count;
    // A count that gives no vertices or no addressable block, and an offset outside a buffer that
    // does not wrap, make nothing.
    const bool bad = count < 1 || bytes > 0x7FFFFFFF || source->size < 1 ||
                     (!wrap && (offset < 0 || offset >= source->size));
    const int32_t id = bad ? -1
                           : MakeClosedBuffer(format, uint32_t(bytes), uint32_t(bytes), count, [&](uint8_t* data) {
                                 Buffer_CopyMemoryWrapped(data, int32_t(bytes), source->data, source->size, offset,
                                                          int32_t(bytes), 0, false, wrap);
                             });
    if (id < 0) {
        VM_ThrowError("%s: could not create vertex buffer", name);
        return;
    }
    result = RValue_MakeReal(id);
}

// Registers the checked form under the row's name and argument count; VertexBuffer_SelectWriters
// can replace it afterwards.
template <int N>
constexpr runtime::BuiltinRow WriterRow()
{
    return {kWriters[N].name, checked_writer<N>, kWriters[N].arg_count};
}

// The routines listed with -1 test argc themselves and raise their own message.
// vertex_create_buffer_ext, vertex_begin, vertex_end and vertex_get_buffer_size read their
// arguments without looking at argc, so their counts here must be right.
const runtime::BuiltinRow kVertexBufferRows[] = {
    {"vertex_create_buffer", vertex_create_buffer, -1},
    {"vertex_create_buffer_ext", vertex_create_buffer_ext, 1},
    {"vertex_delete_buffer", vertex_delete_buffer, -1},
    {"vertex_begin", vertex_begin, 2},
    {"vertex_end", vertex_end, 1},
    {"vertex_submit", vertex_submit_checked, -1},
    {"vertex_freeze", vertex_freeze_checked, -1},
    {"vertex_get_number", vertex_get_number, -1},
    {"vertex_get_buffer_size", vertex_get_buffer_size, 1},
    {"vertex_create_buffer_from_buffer", vertex_create_buffer_from_buffer, -1},
    {"vertex_create_buffer_from_buffer_ext", vertex_create_buffer_from_buffer_ext, -1},
    WriterRow<0>(),
    WriterRow<1>(),
    WriterRow<2>(),
    WriterRow<3>(),
    WriterRow<4>(),
    WriterRow<5>(),
    WriterRow<6>(),
    WriterRow<7>(),
    WriterRow<8>(),
    WriterRow<9>(),
    WriterRow<10>(),
    WriterRow<11>(),
};

// Expands to one Builtin_SetRoutine call per row, because N must be a compile-time constant and a
// run-time loop could not supply it.
template <int... N>
void BindWriters(bool checked, std::integer_sequence<int, N...>)
{
    (Builtin_SetRoutine(kWriters[N].name, checked ? checked_writer<N> : unchecked_writer<N>), ...);
}

}  // namespace

VertexBuffer* VertexBuffer_Get(int32_t id)
{
    // The sign is tested before the cast, as a negative id would turn into a huge index. A deleted
    // buffer's slot yields null as well.
    if (id < 0 || size_t(id) >= g_table.size()) return nullptr;
    return g_table[size_t(id)];
}

int32_t VertexBuffer_Create(uint32_t size)
{
    // At least one byte is requested so that size 0 still gets a block, though its capacity is
    // recorded as 0 and the first write has to grow it.
    auto* data = static_cast<uint8_t*>(QX_ALLOC(size_t(std::max(size, 1u)), true));
    if (data == nullptr) return -1;
    auto* b = new VertexBuffer;
    b->data = data;
    b->capacity = size;
    // The lowest free slot wins, so the id of a deleted buffer can soon name a different one.
    size_t slot = 0;
    while (slot < g_table.size() && g_table[slot] != nullptr) ++slot;
    // The table goes from 0 to 32 slots, then 64, and so on. slot still equals the old size, which
    // is the first of the new null entries.
    if (slot == g_table.size()) g_table.resize(g_table.empty() ? 32 : g_table.size() * 2, nullptr);
    g_table[slot] = b;
    return int32_t(slot);
}

void VertexBuffer_Delete(int32_t id)
{
    VertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return;
    // A frozen buffer has already given up this block.
    if (b->data != nullptr) QX_FREE(b->data);
    GPUVertexBuffer_Release(b->static_buffer);
    delete b;
    g_table[size_t(id)] = nullptr;
}

// Returns 0 on success and -1 otherwise. The GPU buffer is created before any field changes, so a
// failed creation leaves the buffer unfrozen with its data intact.
int32_t VertexBuffer_Freeze(VertexBuffer* b)
{
    if (b == nullptr || b->frozen || b->data == nullptr || b->format_id == -1) return -1;
    GPUVertexBuffer* gpu = GPUVertexBuffer_Create(b->format_id, b->vertex_count, 0);
    if (gpu == nullptr) return -1;
    GPUVertexBuffer_Upload(gpu, b->data, std::min(b->write_position, b->capacity));
    b->static_buffer = gpu;
    b->frozen = true;
    // The GPU copy is now the only one. Nothing in this code clears frozen, so the buffer can no
    // longer be written or reopened.
    QX_FREE(b->data);
    b->data = nullptr;
    return 0;
}

// Entries, ids and frozen flags remain, but a frozen buffer's vertices are lost, since freezing
// freed the memory they came from. Nulling the pointer keeps a later VertexBuffer_Delete from
// releasing it twice.
void VertexBuffer_ReleaseAllGPU()
{
    for (VertexBuffer* b : g_table) {
        if (b == nullptr) continue;
        GPUVertexBuffer_Release(b->static_buffer);
        b->static_buffer = nullptr;
    }
}

void VertexBuffer_DeleteAll()
{
    // Empty slots are passed over by VertexBuffer_Delete. After the clear, new ids start again
    // from 0.
    for (size_t i = 0; i < g_table.size(); ++i) VertexBuffer_Delete(int32_t(i));
    g_table.clear();
    g_table.shrink_to_fit();
    g_last_chunks.clear();
}

// Switches every element writer together with submit and freeze. The two kinds of writer track a
// partial vertex differently (written_bits against element_counter), so a switch in the middle of
// a vertex would lose its progress.
void VertexBuffer_SelectWriters(bool checked)
{
    BindWriters(checked, std::make_integer_sequence<int, int(sizeof kWriters / sizeof kWriters[0])>{});
    Builtin_SetRoutine("vertex_submit", checked ? vertex_submit_checked : vertex_submit_unchecked);
    Builtin_SetRoutine("vertex_freeze", checked ? vertex_freeze_checked : vertex_freeze_unchecked);
}

void VertexBuffer_RegisterBuiltins() { runtime::register_builtin_rows(kVertexBufferRows); }

const std::vector<int32_t>& VertexBuffer_LastSubmitChunks() { return g_last_chunks; }

namespace render {

void install_buffer_vertex_services()
{
    data::BufferGraphicsServices& services = data::buffer_graphics_services();
    // Lends the block without copying: the pointer holds only until the buffer grows, is frozen or
    // is deleted. For a frozen buffer data is null while the vertex count is still given, so
    // readers have to look at frozen.
    services.vertex_buffer = [](int32_t id, data::VertexBufferView* out) {
        const VertexBuffer* b = VertexBuffer_Get(id);
        if (b == nullptr) return false;
        out->data = b->data;
        // Only vertices that lie inside the block are offered.
        const VertexFormat* f = VertexFormat_Find(b->format_id);
        // A block of 256 bytes with a stride of 24 fits 10 vertices. An unknown format or a zero
        // stride gives 0, which also avoids the division.
        const int32_t fits = f != nullptr && f->stride > 0 ? int32_t(b->capacity / uint32_t(f->stride)) : 0;
        out->vertex_count = std::min(b->vertex_count, fits);
        out->frozen = b->frozen;
        out->format = b->format_id;
        return true;
    };
    // An unknown format gives -1, which keeps it distinct from a format with no elements and a
    // stride of 0.
    services.vertex_stride = [](int32_t format) {
        const VertexFormat* f = VertexFormat_Find(format);
        return f != nullptr ? f->stride : -1;
    };
}

// Null is accepted and removes the query, after which UserShaderBound answers false.
void set_user_shader_bound_query(UserShaderBoundFn query) { g_user_shader_bound = query; }

}  // namespace render
