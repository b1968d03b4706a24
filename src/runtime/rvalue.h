// RValue: the 16-byte tagged value of every script variable, argument, result and container
// cell, with its kinds, ownership rule, copy and release, and its binary form in buffers.
//
// Ownership: only strings (shared RefString, reference-counted), arrays (reference count for
// copy-on-write, freed by the collector) and objects (owned by the collector) refer to anything.
// Copy and release must go through RValue_Copy / RValue_Release for those three kinds.
// Thread: values are made, copied and released on the main thread.
#pragma once

#include <cstdint>

struct RefString;
struct RefDynamicArrayOfRValue;
class QXObjectBase;

enum RValueKind : uint32_t {
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_VEC44 = 9,
    KIND_INT64 = 10,
    KIND_ACCESSOR = 11,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_UNSET = 0xFFFFFF,
};

// Low 24 bits of the kind word hold the kind; the top bits mark ds_map and ds_list ids inside
// data-structure cells.
constexpr uint32_t KIND_MASK = 0x00FFFFFF;
constexpr uint32_t KIND_MARK_MAP = 0x80000000;
constexpr uint32_t KIND_MARK_LIST = 0x40000000;

// Cell attribute bits kept in the flags word.
constexpr uint32_t RVALUE_FLAG_ENUMERABLE = 1;
constexpr uint32_t RVALUE_FLAG_CONFIGURABLE = 2;
constexpr uint32_t RVALUE_FLAG_WRITABLE = 4;
// On a ptr value: the value owns its target, which is deleted with the value.
constexpr uint32_t RVALUE_FLAG_OWNS_PTR = 8;

struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
        RefString* str;
        RefDynamicArrayOfRValue* arr;
        QXObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");

inline uint32_t RValue_Kind(const RValue& v) { return v.kind & KIND_MASK; }

// The number kinds: real, int32, int64 and bool (a bool holds a real).
inline bool RValue_KindIsNumber(uint32_t kind)
{
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// The ownership test used everywhere: bit (kind & 31) of 0x46 (strings, arrays, objects).
inline bool RValue_KindOwnsRef(uint32_t kind) { return ((0x46u >> (kind & 31)) & 1u) != 0; }
inline bool RValue_OwnsRef(const RValue& v) { return RValue_KindOwnsRef(v.kind); }

// Plain constructors of values that own nothing (the destination is overwritten, not released).
inline RValue RValue_MakeReal(double d) { RValue v; v.real = d; v.flags = 0; v.kind = KIND_REAL; return v; }
inline RValue RValue_MakeBool(bool b) { RValue v; v.real = b ? 1.0 : 0.0; v.flags = 0; v.kind = KIND_BOOL; return v; }
inline RValue RValue_MakeInt32(int32_t i) { RValue v; v.i64 = 0; v.i32 = i; v.flags = 0; v.kind = KIND_INT32; return v; }
inline RValue RValue_MakeInt64(int64_t i) { RValue v; v.i64 = i; v.flags = 0; v.kind = KIND_INT64; return v; }
inline RValue RValue_MakePtr(void* p) { RValue v; v.ptr = p; v.flags = 0; v.kind = KIND_PTR; return v; }
inline RValue RValue_MakeUndefined() { RValue v; v.i64 = 0; v.flags = 0; v.kind = KIND_UNDEFINED; return v; }
inline RValue RValue_MakeUnset() { RValue v; v.i64 = 0; v.flags = 0; v.kind = KIND_UNSET; return v; }
// An object value; it takes no reference and runs no write barrier (the caller's part).
inline RValue RValue_MakeObject(QXObjectBase* o) { RValue v; v.obj = o; v.flags = 0; v.kind = KIND_OBJECT; return v; }

// ---- copy, release, names, stack slots and buffer form (rvalue.cpp) ----

namespace runtime {
// Base of the objects a ptr value may own (flags RVALUE_FLAG_OWNS_PTR): releasing the value
// deletes the target through this virtual destructor. The payload must point at this base.
class OwnedPtrTarget {
public:
    virtual ~OwnedPtrTarget() = default;
};
}  // namespace runtime

// Drops what the value holds: a string gives up one reference (payload set to null); an array
// loses one reference and is stamped with the current owner when it has none (the array itself
// stays for the collector, the payload is kept); an owning ptr deletes its target (payload set
// to null); every other kind: nothing.
void RValue_Release(RValue* value);
// Releases what a string, array or object value holds (an owning ptr is left alone) and leaves
// the value undefined.
inline void RValue_ReleaseToUndefined(RValue* value)
{
    if (RValue_OwnsRef(*value)) RValue_Release(value);
    *value = RValue_MakeUndefined();
}
// Makes `destination` a copy of `source`: kind word, flags and payload, with a reference taken
// for strings, arrays and objects. The destination's old content is released after the copy is
// made, so the two may be the same value. A copy of an owning ptr does not own the target.
void RValue_Copy(RValue* destination, const RValue* source);
// The copy of RValue_Copy without the release: `destination` is overwritten (all 16 bytes) as
// raw storage, whatever it held is left alone.
void RValue_CopyOver(RValue* destination, const RValue* source);
// After kind and flags were copied: shares the source's string, array or object payload and
// takes its reference (string count + 1; array reference + 1, owner stamp and write barrier;
// object write barrier). A null payload takes no reference.
void RValue_CopyRefPayload(RValue* destination, const RValue* source);
// The printed name of the value's kind ("number", "string", ... "unknown"); a static text.
const char* RValue_KindName(const RValue* value);

// Converts one interpreter stack slot of bytecode data type `dataType` into `out` (overwritten,
// not released) and returns the address after the slot. Slot widths:
//   0 double 8, 1 float 4, 2 int32 4 (to real), 3 int64 8 (to real), 4 int32 4 (bool),
//   5 a whole RValue 16 (copied as it is), 6 a RefString pointer 8 (shared, count unchanged),
//   9 none (undefined). Types 7, 8 and above 9 take no bytes and leave `out` untouched.
// The slot may be unaligned.
const void* RValue_FromTypedSlot(RValue* out, int32_t dataType, const void* slot);

