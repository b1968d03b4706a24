// Script arrays: RefDynamicArrayOfRValue, a growable block of RValue elements with a reference
// count used for the copy-on-write decision and a 64-bit owner stamp.
//
// Ownership: the collector owns arrays; their reference count never frees them. Until the
// collector is built in nothing frees an array automatically: whoever drops the last use of a
// test or scratch array calls Array_Free. The array owns its element block and every element
// (strings and arrays held by elements are released when the array is freed or shrunk).
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

// Field order is fixed (other code reads these fields directly). The collector's object header
// is placed in front of them when arrays become collector objects.
struct RefDynamicArrayOfRValue {
    int32_t refCount;   // values holding the array; used only for copy-on-write
    int32_t flags;      // ARRAY_FLAG_IMMUTABLE
    RValue* elements;   // length cells, or null when the length is 0
    int64_t owner;      // owner stamp: the current owner when created, copied or first released; 0 none
    int32_t reserved;   // always zero
    int32_t length;     // number of elements
};

// Every write through an array with this flag raises "Unable to write to immutable array".
constexpr int32_t ARRAY_FLAG_IMMUTABLE = 1;

// The current owner stamp: the self of the running code, which copy-on-write compares against
// an array's stamp. Compiled code and the set-owner builtin write it.
extern int64_t g_CurrentOwner;

// A new empty array: reference count 1, owner 0, length 0. Null when the record cannot be
// allocated.
RefDynamicArrayOfRValue* Array_New();
// Reference count + 1 / - 1. Release never frees the array.
void Array_AddRef(RefDynamicArrayOfRValue* array);
void Array_Release(RefDynamicArrayOfRValue* array);
// Sets the owner stamp to g_CurrentOwner when it is still 0.
void Array_StampOwner(RefDynamicArrayOfRValue* array);
// The address of element `index`; no checks (the caller has checked 0 <= index < length).
// Valid until the array's length changes.
RValue* Array_GetElement(RefDynamicArrayOfRValue* array, int32_t index);
int32_t Array_GetLength(const RefDynamicArrayOfRValue* array);
// Sets the length to `length` (negative counts as 0). New cells are undefined; cells beyond a
// smaller length are released. Returns false, leaving the array unchanged, when the element
// block cannot be allocated.
bool Array_SetLength(RefDynamicArrayOfRValue* array, int32_t length);
// Releases every element, then frees the element block and the record. Null: nothing.
void Array_Free(RefDynamicArrayOfRValue* array);
