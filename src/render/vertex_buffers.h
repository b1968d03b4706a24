// User vertex buffers: the meshes game code builds with the vertex_* builtins. A buffer holds a
// CPU byte block that the element writers fill one vertex at a time in a custom vertex format
// (render/vertex_format.h); vertex_submit copies the bytes into the batcher (cut into chunks when
// they pass the batch limits), and a frozen buffer keeps its vertices in a static GPU buffer only.
//
// Two sets of element writers exist: checked ones that validate every call against the format of
// vertex_begin (bound at start-up) and unchecked ones that only append, chosen by
// VertexBuffer_SelectWriters (vnl_release_mode). The unchecked set still never writes outside a
// block or reads a missing record: an invalid, closed or frozen buffer, or one whose format was
// deleted after vertex_begin, makes it do nothing.
//
// Ownership: the table owns every record, its block (memory manager) and its static buffer.
// Ids are slots of the table, reused once deleted. Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct VertexFormat;
struct GPUVertexBuffer;

struct VertexBuffer {
    uint8_t* data = nullptr;        // null once frozen
    uint32_t capacity = 0;          // bytes of `data`
    uint32_t write_position = 0;    // bytes written; the start of the current vertex (checked writers)
    int32_t element_counter = 0;    // elements of the current vertex (unchecked writers)
    int32_t elements_per_vertex = 0;
    uint32_t written_bits = 0;      // element bits of the current vertex (checked writers)
    int32_t vertex_count = 0;
    bool frozen = false;
    int32_t building_format_id = -1;  // the format of vertex_begin while open
    int32_t format_id = -1;           // the format of the last vertex_end (or of a byte buffer)
    VertexFormat* building_format = nullptr;
    GPUVertexBuffer* static_buffer = nullptr;
};

// The record of a valid id, else null.
VertexBuffer* VertexBuffer_Get(int32_t id);
// A new buffer with a block of `size` bytes in the first free slot (the table grows to 32, then
// doubles); its id, or -1 when the block cannot be allocated.
int32_t VertexBuffer_Create(uint32_t size);
// Frees the record, its block and its static buffer; an invalid id does nothing.
void VertexBuffer_Delete(int32_t id);
// Moves the written vertices into a static GPU buffer and frees the block: 0. When the GPU buffer
// cannot be made (no device, no vertices, or the device refuses) the buffer keeps its data and
// stays unfrozen and writable: -1.
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// Releases every static buffer (shutdown; the records stay, unfrozen buffers are untouched).
void VertexBuffer_ReleaseAllGPU();
// Deletes every buffer and empties the table (reset).
void VertexBuffer_DeleteAll();
// Binds the checked (true) or unchecked element writers, vertex_submit and vertex_freeze.
void VertexBuffer_SelectWriters(bool checked);
// Registers the vertex_* builtins of the "Buffers.." step, with the checked writers.
void VertexBuffer_RegisterBuiltins();

// The vertex counts of the batch allocations the last vertex_submit of an unfrozen buffer made,
// in order (empty when it drew nothing). The debug overlay and tests read it.
const std::vector<int32_t>& VertexBuffer_LastSubmitChunks();

namespace render {
// Gives the byte buffers their view of vertex buffers (buffer_create_from_vertex_buffer).
void install_buffer_vertex_services();
// Whether a user shader is bound (vertex_submit drops its fixed-function format check then); the
// shader code installs it, null means none is.
using UserShaderBoundFn = bool (*)();
void set_user_shader_bound_query(UserShaderBoundFn query);
}  // namespace render
