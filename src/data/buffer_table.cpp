// The buffer table: ids are slot indices.
#include "data/buffer_table.h"

#include <vector>

#include "runtime/error.h"
#include "runtime/threads.h"

namespace {

std::vector<IBuffer*> g_slots;
// A reserved slot holds the address of this marker: never a buffer, never taken twice.
char g_reservedMarker;
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(&g_reservedMarker);

NamedMutex g_allocLock;
bool g_allocLockReady = false;

NamedMutex& alloc_lock() {
    if (!g_allocLockReady) {
        g_allocLock.Init("Buffer_Alloc");
        g_allocLockReady = true;
    }
    return g_allocLock;
}

// Stores a buffer into a reserved slot and returns the id.
int32_t store(int32_t slot, IBuffer* buffer) {
    g_slots[size_t(slot)] = buffer;
    return slot;
}

}  // namespace

int32_t BufferManager_ReserveSlot() {
    NamedMutexGuard guard(alloc_lock());
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (g_slots[i] == nullptr) {
            g_slots[i] = kReserved;
            return int32_t(i);
        }
    }
    const size_t old = g_slots.size();
    g_slots.resize(old == 0 ? 32 : old * 2, nullptr);
    g_slots[old] = kReserved;
    return int32_t(old);
}

int32_t BufferManager_CreateBuffer(int32_t size, int32_t kind, int32_t alignment) {
    if (kind < buffer_fixed || kind > buffer_vbuffer) {
        VM_ThrowError(
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        return -1;
    }
    const int32_t slot = BufferManager_ReserveSlot();
    return store(slot, IBuffer_Create(size, kind, alignment));
}

int32_t BufferManager_CreateFromMemory(void* block, int32_t size, bool owns, int32_t kind, int32_t alignment) {
    const int32_t slot = BufferManager_ReserveSlot();
    IBuffer* buffer;
    if (kind == buffer_fast) {
        buffer = IBuffer_Create(size, buffer_fast, alignment);
        buffer->WriteBytes(buffer_u8, block, size);
    } else {
        buffer = IBuffer::IBuffer_FromMemory(block, size, kind, alignment, owns);
    }
    buffer->used_size = buffer->size;
    return store(slot, buffer);
}

int32_t BufferManager_AddBuffer(IBuffer* buffer) {
    const int32_t slot = BufferManager_ReserveSlot();
    return store(slot, buffer);
}

IBuffer* BufferManager_GetBuffer(int32_t id) {
    if (id < 0 || size_t(id) >= g_slots.size()) return nullptr;
    IBuffer* buffer = g_slots[size_t(id)];
    return buffer == kReserved ? nullptr : buffer;
}

namespace {

void delete_slot(int32_t id) {
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) return;
    g_slots[size_t(id)] = nullptr;
    delete buffer;
}

}  // namespace

void BufferManager_DeleteBuffer(int32_t id) {
    // A buffer that something still points into (a sound playing a region of it, a transfer)
    // stays: the owner that hands it back after an event would otherwise free memory the mixer
    // or the transfer still reads. The script can delete it once its users let go.
    const IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr || buffer->ref_count > 0) return;
    delete_slot(id);
}

void BufferManager_DeleteAll() {
    for (size_t i = 0; i < g_slots.size(); ++i) delete_slot(int32_t(i));
}

int32_t BufferManager_WriteBytes(int32_t id, const void* bytes, int32_t count) {
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteBytes(buffer_u8, bytes, count);
}

int32_t BufferManager_Write(int32_t id, int32_t type, const RValue* value) {
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->Write(type, value);
}

int32_t BufferManager_CountBuffers(int32_t* tableSize) {
    int32_t count = 0;
    for (IBuffer* buffer : g_slots)
        if (buffer != nullptr && buffer != kReserved) ++count;
    if (tableSize != nullptr) *tableSize = int32_t(g_slots.size());
    return count;
}

namespace data {

BufferGraphicsServices& buffer_graphics_services() {
    static BufferGraphicsServices services;
    return services;
}

void reset_buffer_table() {
    BufferManager_DeleteAll();
    std::vector<IBuffer*>().swap(g_slots);
    buffer_graphics_services() = BufferGraphicsServices{};
}

}  // namespace data
