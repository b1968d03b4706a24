// The saved-game form of the global variables: the global count, each global slot in the value
// buffer form, then the global-flag table, every item a typed buffer item.
#include <cstring>

#include "data/globals_save.h"
#include "data/rvalue_buffer.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc_barrier.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_registry_state.h"

namespace {

runtime::GlobalSlots global_slots()
{
    if (runtime::g_registry.globalSlots == nullptr) return runtime::GlobalSlots{nullptr, 0};
    runtime::GlobalSlots slots = runtime::g_registry.globalSlots();
    if (slots.slots == nullptr) slots.count = 0;
    return slots;
}

int32_t global_count() { return runtime::g_registry.globalNames.count; }

// Reads an s32 item; false when it lies past the end.
bool read_s32(IBuffer* buffer, int32_t* out)
{
    RValue value = RValue_MakeUndefined();
    if (buffer->Read(buffer_s32, &value) != BUFFER_OK || RValue_Kind(value) != KIND_INT32) return false;
    *out = value.i32;
    return true;
}

}  // namespace

bool Variable_SaveGlobals(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    const int32_t count = global_count();
    const runtime::GlobalSlots slots = global_slots();
    if (buffer->Write(buffer_s32, static_cast<double>(count)) != BUFFER_OK) return false;
    const RValue undefined = RValue_MakeUndefined();
    for (int32_t i = 0; i < count; ++i)
        RValue_WriteToBuffer(i < slots.count ? &slots.slots[i] : &undefined, buffer);
    const runtime::RegistryState& state = runtime::g_registry;
    if (buffer->Write(buffer_s32, static_cast<double>(state.globalFlagCount)) != BUFFER_OK) return false;
    for (int32_t i = 0; i < state.globalFlagCount; ++i)
        if (buffer->Write(buffer_s32, static_cast<double>(state.globalFlags[i])) != BUFFER_OK) return false;
    return true;
}

bool Variable_LoadGlobals(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    int32_t count = 0;
    if (!read_s32(buffer, &count) || count != global_count()) {
        VM_ThrowError("Save game format has changed");
        return false;
    }
    const runtime::GlobalSlots slots = global_slots();
    for (int32_t i = 0; i < count; ++i) {
        RValue value = RValue_MakeUndefined();
        if (i < slots.count) value.flags = slots.slots[i].flags;
        RValue_ReadFromBuffer(&value, buffer);
        if (i < slots.count) {
            RValue_Release(&slots.slots[i]);
            slots.slots[i] = value;  // the slot takes over what was read
            // The global object is old and the array just read is young: without the barrier the
            // next young collection would not see it referenced and would free it.
            if (RValue_Kind(value) == KIND_ARRAY) GC_WriteBarrier(runtime::g_GlobalObject, value.arr);
        } else {
            RValue_Release(&value);
        }
    }

    runtime::RegistryState& state = runtime::g_registry;
    int32_t flagCount = 0;
    if (!read_s32(buffer, &flagCount) || flagCount < 0) return false;
    // Each flag is an s32 item: a count the rest of the buffer cannot hold is damaged input and
    // sizes nothing.
    if (flagCount > data::buffer_items_left(buffer, 4)) return false;
    if (flagCount == 0) {
        runtime::free_global_flags(state);
        return true;
    }
    void* block = QX_REALLOC(state.globalFlags, static_cast<size_t>(flagCount));
    if (block == nullptr) return false;
    state.globalFlags = static_cast<uint8_t*>(block);
    state.globalFlagCount = flagCount;
    std::memset(state.globalFlags, 0, static_cast<size_t>(flagCount));
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t flag = 0;
        if (!read_s32(buffer, &flag)) return false;
        state.globalFlags[i] = flag > 0 ? 1 : 0;
    }
    return true;
}

int32_t Variable_CheckGlobals(IBuffer* buffer)
{
    if (buffer == nullptr) return 0;
    int32_t count = 0;
    if (!read_s32(buffer, &count)) return 0;
    if (count != global_count()) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (!RValue_CheckInBuffer(buffer)) return 0;
    int32_t flagCount = 0;
    if (!read_s32(buffer, &flagCount) || flagCount < 0 || flagCount > data::buffer_items_left(buffer, 4)) return 0;
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t flag = 0;
        if (!read_s32(buffer, &flag)) return 0;
    }
    return 1;
}
