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
class IBuffer;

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
