// Copy and release of values, kind names and interpreter stack slots.
//
// Only strings, arrays and objects own anything (ownership mask 0x46); every other kind is
// copied as its 8 payload bytes. Pointers keep their full 64-bit width.
#include "runtime/rvalue.h"

#include "runtime/object_base.h"

#include <cstring>

#include "runtime/array.h"
#include "runtime/gc_barrier.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"

// ---- release and copy ----

void RValue_Release(RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_STRING:
        if (value->str) {
            RefString_Release(value->str);
            value->str = nullptr;
        }
        break;
    case KIND_ARRAY:
        if (value->arr) {
            Array_Release(value->arr);
            Array_StampOwner(value->arr);
        }
        break;
    case KIND_PTR:
        if ((value->flags & RVALUE_FLAG_OWNS_PTR) && value->ptr) {
            delete static_cast<runtime::OwnedPtrTarget*>(value->ptr);
            value->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

void RValue_CopyRefPayload(RValue* destination, const RValue* source)
{
    switch (RValue_Kind(*source)) {
    case KIND_STRING:
        destination->str = source->str;
        if (destination->str) ++destination->str->refCount;
        break;
    case KIND_ARRAY:
        destination->arr = source->arr;
        if (destination->arr) {
            Array_AddRef(destination->arr);
            Array_StampOwner(destination->arr);
            GC_WriteBarrier(GC_TopContainer(), destination->arr);
        }
        break;
    case KIND_OBJECT:
        destination->obj = source->obj;
        if (destination->obj) GC_WriteBarrier(GC_TopContainer(), destination->obj);
        break;
    default:
        destination->i64 = source->i64;
        break;
    }
}

void RValue_CopyOver(RValue* destination, const RValue* source)
{
    destination->kind = source->kind;
    destination->flags = source->flags;
    if (RValue_OwnsRef(*source)) {
        RValue_CopyRefPayload(destination, source);
    } else {
        destination->i64 = source->i64;
        // One owner per target: a second owner would delete it twice.
        if (RValue_Kind(*source) == KIND_PTR) destination->flags &= ~RVALUE_FLAG_OWNS_PTR;
    }
}

void RValue_Copy(RValue* destination, const RValue* source)
{
    // The old content is released last: a value copied onto itself (or onto a value whose last
    // reference it shares) must not lose its string before the new reference is taken.
    if (destination == source) return;
    // The kind word alone first: a destination that owns nothing (a fresh stack slot, most often
    // written a moment ago in narrower pieces) is not read as a whole.
    if (!RValue_KindOwnsRef(destination->kind)) {
        RValue_CopyOver(destination, source);
        return;
    }
    RValue old = *destination;
    RValue_CopyOver(destination, source);
    RValue_Release(&old);
}

// ---- kind names ----

namespace {

constexpr const char* kKindNames[] = {
    "number", "string", "array", "ptr",   "vec3",  "undefined", "struct", "int32",
    "vec4",   "vec44",  "int64", "accessor", "null", "bool",    "iterator",
};

}  // namespace

const char* RValue_KindName(const RValue* value)
{
    const uint32_t kind = RValue_Kind(*value);
    if (kind == KIND_OBJECT && QXObjectBase_IsMethod(value->obj)) return "method";
    if (kind < sizeof kKindNames / sizeof kKindNames[0]) return kKindNames[kind];
    return "unknown";
}

// ---- interpreter stack slots ----

namespace {

template <typename T>
T LoadSlot(const unsigned char* slot)
{
    T item;
    std::memcpy(&item, slot, sizeof item);
    return item;
}

void SetReal(RValue* out, uint32_t kind, double real)
{
    out->real = real;
    out->kind = kind;
}

}  // namespace

const void* RValue_FromTypedSlot(RValue* out, int32_t dataType, const void* slotAddress)
{
    const auto* slot = static_cast<const unsigned char*>(slotAddress);
    switch (dataType) {
    case 0: SetReal(out, KIND_REAL, LoadSlot<double>(slot)); return slot + 8;
    case 1: SetReal(out, KIND_REAL, LoadSlot<float>(slot)); return slot + 4;
    case 2: SetReal(out, KIND_REAL, LoadSlot<int32_t>(slot)); return slot + 4;
    case 3: SetReal(out, KIND_REAL, double(LoadSlot<int64_t>(slot))); return slot + 8;
    case 4: SetReal(out, KIND_BOOL, LoadSlot<int32_t>(slot)); return slot + 4;
    case 5: std::memcpy(static_cast<void*>(out), slot, sizeof(RValue)); return slot + sizeof(RValue);
    case 6:
        out->str = LoadSlot<RefString*>(slot);
        out->kind = KIND_STRING;
        return slot + sizeof(RefString*);
    case 9:
        out->i64 = 0;
        out->kind = KIND_UNDEFINED;
        return slot;
    default:
        return slot;
    }
}
