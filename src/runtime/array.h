// Script arrays: RefDynamicArrayOfRValue, a collector object (object kind 5) that owns a growable
// block of RValue elements, with a reference count used only for the copy-on-write decision and
// a 64-bit owner stamp; the current owner and the copy-on-write switch; element access for
// reading and for writing (copy-on-write and growth).
//
// Ownership: the collector owns arrays (runtime/gc.h); their reference count never frees them.
// Code that makes an array outside any collection (tests, scratch arrays that never reached a
// value) may free it at once with Array_Free. The array owns its element block and what its
// elements hold (strings are released and arrays lose a reference when the array is freed or
// shrunk).
// Lifetime of element addresses: valid until the array's length changes or the array is freed.
// Thread: main thread only, except RefDynamicArrayOfRValue::FreeDeferred (collector worker).
// Failure: a write through an immutable array raises "Unable to write to immutable array";
// Array_GetElementChecked raises "ARRAY argument is unset" for an unset value (script errors,
// runtime/error.h). Allocation failures are reported by the memory manager.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

// Every write through an array with this flag raises "Unable to write to immutable array".
// Nothing in the runner sets it; producers of read-only arrays may.
constexpr int32_t ARRAY_FLAG_IMMUTABLE = 1;

// The array record. Fields after those of QXObjectBase, in this order (compiled code and the
// value conversions read `elements` and `length` directly).
struct RefDynamicArrayOfRValue : public QXObjectBase {
    // Zeroes the six fields, registers the array with the collector (generation for new objects,
    // creation frame) and sets object kind 5.
    RefDynamicArrayOfRValue();
    // Releases every element and frees the element block.
    ~RefDynamicArrayOfRValue() override;

    // Base mark, then greys every element that holds an array, an object or an accessor.
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    // Frees the members, then deletes the array.
    void Free(bool keepMap) override;
    // Collector worker: deferred member release; string and array elements are queued on the
    // deferral list (released on the main thread), the others released here; the length becomes
    // 0 and the array is queued for deletion on the main thread. Without a list it deletes the
    // array at once.
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;

    int32_t refCount = 0;        // values holding the array; used only for copy-on-write
    int32_t arrayFlags = 0;      // ARRAY_FLAG_IMMUTABLE
    RValue* elements = nullptr;  // `length` cells, or null when the length is 0
    int64_t owner = 0;           // owner stamp: 0 none yet
    int32_t reserved = 0;        // always zero
    int32_t length = 0;          // number of elements
    int32_t capacity = 0;        // cells the element block holds; cells past `length` are unused
};

// The current owner stamp: the self of the running code, which copy-on-write compares against an
// array's stamp. Compiled code, the set-owner builtin and the interpreter write it.
extern int64_t g_CurrentOwner;
// The copy-on-write switch (on by default; the game options may turn it off). Off: arrays are
// never copied on write.
extern bool g_ArrayCopyOnWrite;

// A new empty array: reference count 1, owner 0, length 0.
RefDynamicArrayOfRValue* Array_New();
// Reference count + 1 / - 1. Release never frees the array.
void Array_AddRef(RefDynamicArrayOfRValue* array);
void Array_Release(RefDynamicArrayOfRValue* array);
// Sets the owner stamp to g_CurrentOwner when it is still 0.
void Array_StampOwner(RefDynamicArrayOfRValue* array);
// The address of element `index`; no checks (the caller has checked 0 <= index < length).
RValue* Array_GetElement(RefDynamicArrayOfRValue* array, int32_t index);
int32_t Array_GetLength(const RefDynamicArrayOfRValue* array);
// Null when the value is not an array, holds no array, or the index is outside 0 .. length - 1.
// An unset value raises "ARRAY argument is unset" (null when errors are suppressed).
RValue* Array_GetElementChecked(const RValue* value, int32_t index);
// The write path of compiled code: makes the value hold a writable array (a new one when it holds
// none; a copy for the current owner when copy-on-write applies), raises the immutable error,
// grows the array to index + 1 when the index is beyond its end (new elements read as real 0),
// and returns element `index`, or null for a negative index (nothing grows then).
RValue* Array_GetWritableElement(RValue* value, int32_t index);
// A copy of `source` for `owner`: reference count 1, the given stamp, the same length, every
// element copied (references taken). The source loses one reference.
RefDynamicArrayOfRValue* Array_CopyForSet(RefDynamicArrayOfRValue* source, int64_t owner);
// Sets the length to `length` (negative counts as 0). New cells are undefined; cells beyond a
// smaller length are released. The builtins that size arrays use it. Returns false, leaving the
// array unchanged, when the element block cannot be allocated.
bool Array_SetLength(RefDynamicArrayOfRValue* array, int32_t length);
// Frees the array at once: out of the collector's sets and registry, elements released, deleted.
// For arrays nothing else refers to any more; null: nothing.
void Array_Free(RefDynamicArrayOfRValue* array);

namespace runtime {
// The collector's current container, or the global object when the stack is empty: the container
// that the write paths name in their write barriers.
QXObjectBase* current_container_or_global();
// Grows the element block of `array` to exactly `length` cells, zero-filled (real 0). False when
// the block cannot be allocated (the array is unchanged).
bool grow_array(RefDynamicArrayOfRValue* array, int32_t length);
// The highest index an array can hold: one more would need a length past INT32_MAX, so a
// store there is an index error instead of an overflowing `index + 1`.
constexpr int32_t kMaxArrayIndex = INT32_MAX - 1;
// A new empty array stamped with the current owner, stored in `cell` (old content released), with
// the write barrier against `container`.
RefDynamicArrayOfRValue* store_new_array(RValue* cell, QXObjectBase* container);
}  // namespace runtime
