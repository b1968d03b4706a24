/*
 * Gives objects, arrays and bytecode blocks numbers that go over the wire, and turns such numbers
 * back into pointers. Each registry is a vector that grows until it is cleared, and a handle
 * carries a 1-based position in it, so 0 is free to mean none. Two maps find an object or array
 * that already has a number; code blocks are searched for in their vector.
 */
#include "debug/debug_handles.h"

#include <unordered_map>
#include <vector>

#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/gc.h"
#include "runtime/vm_buffer.h"
#include "runtime/weak_ref.h"

namespace debug {

namespace {

std::vector<CWeakRef*> g_objects;  // handle n names g_objects[n - 1]
std::unordered_map<QXObjectBase*, uint64_t> g_object_ids;
std::vector<RefDynamicArrayOfRValue*> g_arrays;
std::unordered_map<RefDynamicArrayOfRValue*, uint64_t> g_array_ids;

}  // namespace

uint64_t object_handle(QXObjectBase* object)
{
    if (object == nullptr) return 0;
    const auto it = g_object_ids.find(object);
    if (it != g_object_ids.end()) {
        // A freed object's address may have been reused by a new one: the old entry is stale.
        if (g_objects[it->second - 1]->Target() == object) return kObjectHandleTag | it->second;
        // Only the map entry goes. The slot in g_objects stays, because removing it would shift
        // later positions and make handles already sent name other objects.
        g_object_ids.erase(it);
    }
    CWeakRef* ref = WeakRef_Create(object);
    GC_AddRoot(ref);
    g_objects.push_back(ref);
    const uint64_t n = g_objects.size();
    g_object_ids[object] = n;
    return kObjectHandleTag | n;
}

namespace {

// The registry position a handle of that tag names (1 based), or 0.
uint64_t position_of(uint64_t handle, uint64_t tag, size_t count)
{
    // The top four bits must equal the tag and the rest is the position: with the object tag and a
    // count of 3, 0x4000000000000003 gives 3 and 0x4000000000000004 gives 0.
    if ((handle & 0xF000000000000000ull) != tag) return 0;
    const uint64_t n = handle & ~tag;
    return n <= count ? n : 0;
}

}  // namespace

QXObjectBase* object_from_handle(uint64_t handle)
{
    const uint64_t n = position_of(handle, kObjectHandleTag, g_objects.size());
    return n != 0 ? g_objects[n - 1]->Target() : nullptr;
}

uint64_t array_handle(RefDynamicArrayOfRValue* array)
{
    if (array == nullptr) return 0;
    const auto it = g_array_ids.find(array);
    // Needs no check for a reused address, unlike object_handle: the reference taken below keeps
    // the array's memory from going to another one.
    if (it != g_array_ids.end()) return kArrayHandleTag | it->second;
    Array_AddRef(array);
    g_arrays.push_back(array);
    const uint64_t n = g_arrays.size();
    g_array_ids[array] = n;
    return kArrayHandleTag | n;
}

RefDynamicArrayOfRValue* array_from_handle(uint64_t handle)
{
    const uint64_t n = position_of(handle, kArrayHandleTag, g_arrays.size());
    return n != 0 ? g_arrays[n - 1] : nullptr;
}

namespace {

std::vector<const uint8_t*> g_code_blocks;  // code handle p names g_code_blocks[p - 1]

// A live code entry whose bytecode is the block, or null (its entry may have been deleted).
CCode* entry_of_block(const uint8_t* block)
{
    for (CCode* c = runtime::code_list_head(); c != nullptr; c = c->next)
        if (c->codeBuffer != nullptr && c->codeBuffer->code == block) return c;
    return nullptr;
}

}  // namespace

uint64_t code_base_handle(const CCode* code)
{
    if (code == nullptr || code->codeBuffer == nullptr || code->codeBuffer->code == nullptr) return 0;
    const uint8_t* block = code->codeBuffer->code;
    // The position goes into the high half: the third block gets 0x0000000300000000, and its word
    // at byte 8 is 0x0000000300000008.
    for (size_t k = 0; k < g_code_blocks.size(); ++k)
        if (g_code_blocks[k] == block) return uint64_t(k + 1) << 32;
    g_code_blocks.push_back(block);
    return uint64_t(g_code_blocks.size()) << 32;
}

bool code_address(uint64_t address, CCode** code, int32_t* offset)
{
    const uint64_t p = address >> 32;
    if (p == 0 || p > g_code_blocks.size()) return false;
    CCode* c = entry_of_block(g_code_blocks[p - 1]);
    if (c == nullptr) return false;
    const uint32_t at = uint32_t(address);
    VMBuffer* buffer = c->codeBuffer;
    // Compared in 64 bits, so an offset of 2^31 or more is refused as past the end instead of
    // turning negative.
    if (at % 4 != 0 || int64_t(at) >= buffer->size) return false;
    buffer->Prepare();
    if (!vm::is_instruction_start(buffer, int32_t(at))) return false;
    *code = c;
    *offset = int32_t(at);
    return true;
}

uint8_t* code_word(CCode* code, int32_t offset)
{
    return const_cast<uint8_t*>(code->codeBuffer->code) + offset;
}

void clear_handles()
{
    // Numbering starts again at 1 afterwards, so a handle from before must not be used again.
    for (CWeakRef* ref : g_objects) GC_RemoveRoot(ref);
    g_objects.clear();
    g_object_ids.clear();
    for (RefDynamicArrayOfRValue* a : g_arrays) Array_Release(a);
    g_arrays.clear();
    g_array_ids.clear();
}

void clear_code_handles() { g_code_blocks.clear(); }

}  // namespace debug
