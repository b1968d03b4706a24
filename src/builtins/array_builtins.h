// The array builtins of the general builtins' "Math.." family (registered with the family in
// builtins/math_family.cpp): creating, reading, writing, resizing, copying, comparing and sorting
// the runtime's reference-counted arrays in place.
//
// In-place rule: a builtin changes the array it is given, so every value that refers to that
// array sees the change. Stores go through the runtime's element store with the current owner set
// to the array's own stamp for their duration, so copy-on-write never copies the array here.
// Elements added by growing read as real 0; elements removed are released.
//
// Reference arguments: array_get, array_set, array_set_pre, array_set_post, array_get_2D,
// array_set_2D and array_set_2D_pre also take, as their first argument, a pointer value to a
// variable cell that holds the array (compiled code working on a variable in place).
//
// Failure: errors are script errors raised through VM_ThrowError with the texts beside each
// routine in the .cpp; an index below 0 that the element store records is reported by the
// builtins that say so after their store. While errors are suppressed the routines return with
// what they have done so far.
// Thread: main thread (the builtins run where game code runs).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

// The routines, by builtin name.
void Farray_length(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);  // and array_length_1d
void Farray_length_2d(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_height_2d(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_get(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_pre(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_post(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_get_2D(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_2D(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_2D_pre(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_2D_post(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_equals(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_copy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_resize(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_push(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_pop(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_insert(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_sort(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Farray_set_owner(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins

// The comparators of array_sort, for other sorting builtins: RValue_Compare with MathEpsilon
// (below 0: `a` first), its negation, and a call of `order` (a method value, or a number taken as
// a script or function index) with the two elements as arguments, its result read as an int32.
// The last raises what the call raises.
int32_t ArraySort_CompareAscending(const RValue* a, const RValue* b);
int32_t ArraySort_CompareDescending(const RValue* a, const RValue* b);
int32_t ArraySort_CompareByFunction(const RValue* order, const RValue* a, const RValue* b, CInstance* self,
                                    CInstance* other);
// The element comparison of array_equals: equal lengths and equal elements, arrays compared by
// content, everything else with RValue_Compare and MathEpsilon (any non-zero result, the
// not-comparable -2 included, is unequal). An array that contains itself (directly or through
// others) compares equal where the comparison comes back to a pair it is already comparing,
// instead of recursing without end.
bool Array_CompareDeep(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b);
