// The buffer table: script code names buffers by integer ids, which are slots of this table. A
// slot is empty, reserved (between the reservation and the store of the new buffer) or holds a
// buffer. Slots are reused lowest first; the table starts empty, grows to 32 slots and then
// doubles, never shrinks, and is emptied at game end (BufferManager_DeleteAll).
//
// Ownership: the table owns the buffers in its slots.
// Thread: slot reservation is the only operation under a lock ("Buffer_Alloc"), so any thread
// may create a buffer; stores, lookups and deletions belong to the main thread (or an extension
// callback holding the run lock "g_pBufferMutex" of the frame loop).
// Failure: the builtins raise the script errors of the buffer table ("Illegal Buffer Index %d",
// ...); these routines report through their results.
#pragma once

#include <cstdint>

#include "data/buffer.h"

// The lowest empty slot, marked reserved; the table doubles (32 slots when empty) when full.
int32_t BufferManager_ReserveSlot();
// A new buffer of the kind's class in a new slot; returns its id. A kind outside 0..4 raises
// "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast,
// buffer_vbuffer" and gives -1 (no slot is taken).
int32_t BufferManager_CreateBuffer(int32_t size, int32_t kind, int32_t alignment);
// A buffer over a block: buffer_fast copies the block into a new buffer (the caller keeps the
// block); other kinds take the block itself, freed with the buffer when `owns` (a memory-manager
// block). The used size is the size. Returns the id.
int32_t BufferManager_CreateFromMemory(void* block, int32_t size, bool owns, int32_t kind, int32_t alignment);
// Stores a buffer made elsewhere in a new slot (the table takes it over); returns the id.
int32_t BufferManager_AddBuffer(IBuffer* buffer);
// The buffer of an id, or null (negative, past the table, empty or reserved slot).
IBuffer* BufferManager_GetBuffer(int32_t id);
// Deletes the buffer of a valid id and empties the slot; other ids, and a buffer whose reference
// count is above 0 (its users still point into it), are left alone.
void BufferManager_DeleteBuffer(int32_t id);
// Deletes every buffer and empties every slot (the table keeps its size).
void BufferManager_DeleteAll();
// IBuffer::WriteBytes (u8) and IBuffer::Write on the buffer of an id; an invalid id raises
// "Illegal Buffer Index %d" and gives -1.
int32_t BufferManager_WriteBytes(int32_t id, const void* bytes, int32_t count);
int32_t BufferManager_Write(int32_t id, int32_t type, const RValue* value);
// Number of slots holding a buffer; the table size through `tableSize` (may be null).
int32_t BufferManager_CountBuffers(int32_t* tableSize);

// Registers the buffer builtins of the "Buffers.." family, in their numbering order.
void Buffer_RegisterBuiltins();

namespace runtime {
struct BuiltinRow;
}

namespace data {

// The family's rows in their numbering order (null routines: not built yet, skipped); `*count`
// gets their number.
const runtime::BuiltinRow* buffer_family_rows(int32_t* count);

// What the buffers need of the renderer, installed by it at start-up; while an entry is null
// there is no such surface or vertex buffer.
struct VertexBufferView {
    const uint8_t* data = nullptr;
    int32_t vertex_count = 0;
    bool frozen = false;
    int32_t format = -1;  // vertex format id, -1: none
};
struct BufferGraphicsServices {
    // False when the surface does not exist; else its size in pixels.
    bool (*surface_size)(int32_t surface, int32_t* width, int32_t* height) = nullptr;
    // A new width x height x 4 block of the surface's RGBA pixels, rows from the top (QX_FREE),
    // or null.
    uint8_t* (*read_surface)(int32_t surface, int32_t width, int32_t height) = nullptr;
    // Uploads width x height x 4 bytes of RGBA pixels, rows from the top, as the surface's pixels.
    void (*write_surface)(int32_t surface, const uint8_t* pixels, int32_t width, int32_t height) = nullptr;
    // False for an unknown vertex buffer.
    bool (*vertex_buffer)(int32_t id, VertexBufferView* out) = nullptr;
    // Bytes per vertex of a vertex format, or -1 for an unknown format.
    int32_t (*vertex_stride)(int32_t format) = nullptr;
};
BufferGraphicsServices& buffer_graphics_services();

// Empties the table (every buffer deleted) and gives its memory back, and forgets the graphics
// services: the start-up state.
void reset_buffer_table();

}  // namespace data
