// The array builtins of the "Math.." family.
#include "builtins/array_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/array.h"
#include "runtime/code_calls.h"
#include "runtime/compare.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/script_ref.h"
#include "runtime/variable_access.h"

namespace builtins {

namespace {

// Sets the current owner to an array's own stamp while a builtin stores into it, so the store
// changes the array in place instead of copying it for the current owner.
class OwnerScope {
public:
    explicit OwnerScope(const RefDynamicArrayOfRValue* array) : saved_(g_CurrentOwner) { g_CurrentOwner = array->owner; }
    ~OwnerScope() { g_CurrentOwner = saved_; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    int64_t saved_;
};

// The cell that holds the array argument `arg` names: the argument itself when it is an array
// value with an array; with `followPointer`, the variable cell a pointer value points at when that
// cell holds one. Null otherwise.
RValue* array_holder(RValue* arg, bool followPointer)
{
    RValue* cell = arg;
    if (followPointer && RValue_Kind(*arg) == KIND_PTR && arg->ptr != nullptr) cell = static_cast<RValue*>(arg->ptr);
    if (RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) return nullptr;
    return cell;
}

// The array of `arg` when it is an array value with an array, else null.
RefDynamicArrayOfRValue* array_of(const RValue& arg)
{
    return RValue_Kind(arg) == KIND_ARRAY ? arg.arr : nullptr;
}

// Forgets an index error recorded before the builtin's own store.
void clear_index_error() { runtime::g_VariableIndexError.set = false; }

// Raises `format` (index, length) when the store recorded an index error. True when it did.
bool report_index_error(const char* format)
{
    if (!runtime::g_VariableIndexError.set) return false;
    runtime::g_VariableIndexError.set = false;
    VM_ThrowError(format, runtime::g_VariableIndexError.index, runtime::g_VariableIndexError.length);
    return true;
}

// Stores a copy of `value` at `index` of the array held by `holder`, in place.
void store(RValue* holder, RValue* value, CInstance* self, int32_t index)
{
    OwnerScope owner(holder->arr);
    Array_SetElement(holder, value, runtime::as_object(self), index);
}

void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

bool is_immutable(const RefDynamicArrayOfRValue* array) { return (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0; }

// Raises the resize error of an immutable array. True when the array is immutable.
bool refuse_resize(const RefDynamicArrayOfRValue* array)
{
    if (!is_immutable(array)) return false;
    VM_ThrowError("Unable to resize an immutable array");
    return true;
}

// Releases `count` elements from `first` (their storage is kept).
void release_elements(RValue* first, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) RValue_ReleaseToUndefined(&first[i]);
}

// Takes `count` elements out of the array from `index` (released), moves the following ones down
// and shrinks the storage to the new length.
void remove_elements(RefDynamicArrayOfRValue* array, int32_t index, int32_t count)
{
    if (count <= 0) return;
    RValue* elements = array->elements;
    release_elements(elements + index, count);
    const int32_t tail = array->length - index - count;
    if (tail > 0) std::memmove(elements + index, elements + index + count, size_t(tail) * sizeof(RValue));
    // The moved-out cells at the end now belong to the cells they moved to: shrink without
    // releasing them again.
    for (int32_t i = array->length - count; i < array->length; ++i) elements[i] = RValue_MakeUndefined();
    Array_SetLength(array, array->length - count);
}

// ---- array_set and its variants ----

enum class SetResult { kNone, kStored, kPrevious };

// The body of array_set, array_set_pre and array_set_post (their error texts by `name`).
void set_element(RValue& result, CInstance* self, int32_t argc, RValue* args, const char* name, SetResult kind)
{
    RValue* holder = argc > 0 ? array_holder(&args[0], true) : nullptr;
    if (holder == nullptr) {
        VM_ThrowError("%s :: argument 0 is not an array", name);
        return;
    }
    if (argc != 3) {
        VM_ThrowError("%s :: takes 3 arguments", name);
        return;
    }
    const int32_t index = Arg_AsInt32(args, 1);
    if (kind == SetResult::kPrevious) {
        if (index >= 0 && index < holder->arr->length) RValue_Copy(&result, &holder->arr->elements[index]);
    }
    clear_index_error();
    store(holder, &args[2], self, index);
    char format[96];
    std::snprintf(format, sizeof format, "%s :: variable Index [%%d] out of range [%%d]", name);
    if (report_index_error(format)) return;
    if (kind == SetResult::kStored) RValue_Copy(&result, &args[2]);
}

// ---- the 2-D builtins ----

struct TwoDNames {
    const char* name;      // "array_set_2d" ...: the argument errors and the index error
    const char* entry;     // "array_set_2D" ...: the error of an outer element that is not an array
    int32_t argCount;
};

// The inner array held in element `i` of the array `holder` holds, as a cell: for a store the
// element becomes a new empty array when it is not one and the outer array grows to i + 1; for a
// read the element is copied into `scratch`. Null (with the error raised) when there is none.
RValue* inner_cell(RValue* holder, CInstance* self, int32_t i, bool forStore, RValue* scratch, const TwoDNames& names)
{
    OwnerScope owner(holder->arr);
    clear_index_error();
    char format[96];
    std::snprintf(format, sizeof format, "%s :: variable Index [%%d] out of range [%%d]", names.name);
    RValue* cell = nullptr;
    if (forStore) {
        RValue_GetIndexed(scratch, holder, runtime::as_object(self), i, true, true);
        if (report_index_error(format)) return nullptr;
        if (RValue_Kind(*scratch) == KIND_PTR) cell = static_cast<RValue*>(scratch->ptr);
    } else {
        RValue_GetIndexed(scratch, holder, runtime::as_object(self), i, false, false);
        if (report_index_error(format)) return nullptr;
        cell = scratch;
    }
    if (cell == nullptr || RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) {
        VM_ThrowError("%s :: first referenced entry is not an array", names.entry);
        return nullptr;
    }
    return cell;
}

void set_element_2d(RValue& result, CInstance* self, int32_t argc, RValue* args, const TwoDNames& names,
                    SetResult kind, bool followPointer)
{
    if (argc != names.argCount) {
        VM_ThrowError("%s :: takes 4 arguments", names.name);
        return;
    }
    RValue* holder = array_holder(&args[0], followPointer);
    if (holder == nullptr) {
        VM_ThrowError("%s :: argument 0 is not an array", names.name);
        return;
    }
    const int32_t i = Arg_AsInt32(args, 1);
    const int32_t j = Arg_AsInt32(args, 2);
    RValue reference = RValue_MakeUndefined();
    RValue* inner = inner_cell(holder, self, i, true, &reference, names);
    if (inner == nullptr) return;
    if (kind == SetResult::kPrevious && j >= 0 && j < inner->arr->length) {
        RValue_Copy(&result, &inner->arr->elements[j]);
    }
    clear_index_error();
    store(inner, &args[3], self, j);
    char format[96];
    std::snprintf(format, sizeof format, "%s :: variable Index [%%d] out of range [%%d]", names.name);
    if (report_index_error(format)) return;
    if (kind == SetResult::kStored) RValue_Copy(&result, &args[3]);
}

// ---- sorting ----

// Sorts `items` by `compare` (below 0: the first goes first) with a merge sort: it stays within
// its bounds whatever a comparison function answers, and equal elements keep their order.
template <typename Compare>
void merge_sort(std::vector<RValue>& items, Compare compare)
{
    const size_t n = items.size();
    std::vector<RValue> buffer(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t middle = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t a = left, b = middle, out = left;
            while (a < middle && b < right) buffer[out++] = compare(&items[b], &items[a]) < 0 ? items[b++] : items[a++];
            while (a < middle) buffer[out++] = items[a++];
            while (b < right) buffer[out++] = items[b++];
        }
        items.swap(buffer);
    }
}

// Copies of values with their references, released when it goes.
struct HeldValues {
    std::vector<RValue> values;
    ~HeldValues()
    {
        for (RValue& value : values) RValue_ReleaseToUndefined(&value);
    }
};

// ---- array_equals ----

struct ComparisonPair {
    const RefDynamicArrayOfRValue* a;
    const RefDynamicArrayOfRValue* b;
};

bool compare_deep(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b,
                  std::vector<ComparisonPair>& open)
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    if (a->length != b->length) return false;
    for (const ComparisonPair& pair : open) {
        if (pair.a == a && pair.b == b) return true;
    }
    open.push_back({a, b});
    bool equal = true;
    for (int32_t i = 0; i < a->length && equal; ++i) {
        const RValue& x = a->elements[i];
        const RValue& y = b->elements[i];
        if (RValue_Kind(x) == KIND_ARRAY && RValue_Kind(y) == KIND_ARRAY) {
            equal = compare_deep(x.arr, y.arr, open);
        } else {
            equal = RValue_Compare(&x, &y, MathEpsilon, false) == 0;
        }
    }
    open.pop_back();
    return equal;
}

}  // namespace

// ---- lengths ----

void Farray_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) return;
    if (const RefDynamicArrayOfRValue* array = array_of(args[0])) set_real(result, array->length);
}

void Farray_height_2d(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const RefDynamicArrayOfRValue* array = argc == 1 ? array_of(args[0]) : nullptr;
    set_real(result, array != nullptr ? array->length : 0);
}

void Farray_length_2d(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_real(result, 0);
    const RefDynamicArrayOfRValue* array = argc >= 2 ? array_of(args[0]) : nullptr;
    if (array == nullptr) return;
    const int32_t i = Arg_AsInt32(args, 1);
    if (i < 0 || i >= array->length) return;
    if (const RefDynamicArrayOfRValue* inner = array_of(array->elements[i])) set_real(result, inner->length);
}

// ---- reading and writing elements ----

// array_get(array, index [, as-reference]): "array_get :: argument 0 is not an array %d(%08x)",
// "array_get :: takes 2 arguments" (an array value without storage), "array_get :: Index [%d]
// out of range [%d]".
void Farray_get(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    RValue* cell = argc > 0 ? &args[0] : nullptr;
    if (cell != nullptr && RValue_Kind(*cell) == KIND_PTR && cell->ptr != nullptr) cell = static_cast<RValue*>(cell->ptr);
    if (cell == nullptr || RValue_Kind(*cell) != KIND_ARRAY) {
        const uint32_t kind = cell != nullptr ? RValue_Kind(*cell) : KIND_UNSET;
        VM_ThrowError("array_get :: argument 0 is not an array %d(%08x)", int32_t(kind), kind);
        return;
    }
    if (cell->arr == nullptr || argc < 2) {
        VM_ThrowError("array_get :: takes 2 arguments");
        return;
    }
    const int32_t index = Arg_AsInt32(args, 1);
    const bool reference = argc > 2 && Arg_AsBool(args, 2);
    OwnerScope owner(cell->arr);
    clear_index_error();
    RValue_GetIndexed(&result, cell, runtime::as_object(self), index, reference, false);
    if (runtime::g_VariableIndexError.set) {
        runtime::g_VariableIndexError.set = false;
        RValue_ReleaseToUndefined(&result);
        VM_ThrowError("array_get :: Index [%d] out of range [%d]", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length);
    }
}

void Farray_set(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_element(result, self, argc, args, "array_set", SetResult::kNone);
}

void Farray_set_pre(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_element(result, self, argc, args, "array_set_pre", SetResult::kStored);
}

void Farray_set_post(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // A negative index stores nothing: raise before the store, as the others raise after it.
    if (argc == 3 && array_holder(&args[0], true) != nullptr) {
        const int32_t index = Arg_AsInt32(args, 1);
        if (index < 0) {
            VM_ThrowError("array_set_post :: variable Index [%d] out of range [%d]", index,
                          array_holder(&args[0], true)->arr->length);
            return;
        }
    }
    set_element(result, self, argc, args, "array_set_post", SetResult::kPrevious);
}

// array_get_2D(array, i, j): "array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is
// not an array", "array_get_2D :: first referenced entry is not an array", "array_get_2d ::
// variable Index [%d] out of range [%d]".
void Farray_get_2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 3) {
        VM_ThrowError("array_get_2D :: takes 3 arguments");
        return;
    }
    RValue* holder = array_holder(&args[0], true);
    if (holder == nullptr) {
        VM_ThrowError("array_get_2D :: argument 0 is not an array");
        return;
    }
    const TwoDNames names{"array_get_2d", "array_get_2D", 3};
    HeldValues held;  // the outer element's copy
    held.values.push_back(RValue_MakeUndefined());
    RValue* inner = inner_cell(holder, self, Arg_AsInt32(args, 1), false, &held.values[0], names);
    if (inner == nullptr) return;
    OwnerScope owner(inner->arr);
    clear_index_error();
    RValue_GetIndexed(&result, inner, runtime::as_object(self), Arg_AsInt32(args, 2), false, false);
    if (runtime::g_VariableIndexError.set) {
        RValue_ReleaseToUndefined(&result);
        report_index_error("array_get_2d :: variable Index [%d] out of range [%d]");
    }
}

void Farray_set_2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_element_2d(result, self, argc, args, {"array_set_2d", "array_set_2D", 4}, SetResult::kNone, true);
}

void Farray_set_2D_pre(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_element_2d(result, self, argc, args, {"array_set_2d_pre", "array_set_2D_pre", 4}, SetResult::kStored, true);
}

void Farray_set_2D_post(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_element_2d(result, self, argc, args, {"array_set_2d_post", "array_set_2D_post", 4}, SetResult::kPrevious,
                   false);
}

// ---- whole arrays ----

// array_equals(a, b): "array_equals :: takes 2 arguments", "array_equals :: argument 0 is not an
// array", "array_equals :: argument 1 is not an array".
void Farray_equals(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 2) {
        VM_ThrowError("array_equals :: takes 2 arguments");
        return;
    }
    if (RValue_Kind(args[0]) != KIND_ARRAY) {
        VM_ThrowError("array_equals :: argument 0 is not an array");
        return;
    }
    if (RValue_Kind(args[1]) != KIND_ARRAY) {
        VM_ThrowError("array_equals :: argument 1 is not an array");
        return;
    }
    result = RValue_MakeBool(Array_CompareDeep(args[0].arr, args[1].arr));
}

// array_create(size [, value]): a new array stamped with the current owner; every element a copy
// of value, else real 0.
void Farray_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t size = argc > 0 ? Arg_AsInt32(args, 0) : 0;
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = g_CurrentOwner;
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
    if (size <= 0 || !runtime::grow_array(array, size)) return;
    if (argc < 2) return;
    runtime::ContainerScope container(array);
    for (int32_t i = 0; i < size; ++i) RValue_Copy(&array->elements[i], &args[1]);
}

// array_copy(dest, dest_index, src, src_index, length): "array_copy :: takes 5 arguments",
// "array_copy :: argument 0 is not an array", "array_copy :: argument 2 is not an array". Copies
// from the last element to the first, in place in dest; a missing source element leaves its
// destination alone. A negative destination index stores nothing and is not reported.
void Farray_copy(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 5) {
        VM_ThrowError("array_copy :: takes 5 arguments");
        return;
    }
    RValue* dest = array_holder(&args[0], false);
    if (dest == nullptr) {
        VM_ThrowError("array_copy :: argument 0 is not an array");
        return;
    }
    RValue* src = array_holder(&args[2], false);
    if (src == nullptr) {
        VM_ThrowError("array_copy :: argument 2 is not an array");
        return;
    }
    const int64_t destIndex = Arg_AsInt32(args, 1);
    const int64_t srcIndex = Arg_AsInt32(args, 3);
    const int32_t length = Arg_AsInt32(args, 4);
    for (int64_t k = int64_t(length) - 1; k >= 0; --k) {
        const int64_t from = srcIndex + k;
        if (from < 0 || from >= src->arr->length) continue;
        const int64_t to = destIndex + k;
        if (to < 0 || to > runtime::kMaxArrayIndex) continue;
        store(dest, &src->arr->elements[from], self, int32_t(to));
    }
    clear_index_error();
}

// array_resize(array, size): "array_resize :: argument 0 is not an array", "Unable to resize an
// immutable array". A negative size empties the array.
void Farray_resize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RefDynamicArrayOfRValue* array = argc > 0 ? array_of(args[0]) : nullptr;
    if (array == nullptr) {
        VM_ThrowError("array_resize :: argument 0 is not an array");
        return;
    }
    if (refuse_resize(array)) return;
    const int32_t size = argc > 1 ? Arg_AsInt32(args, 1) : 0;
    if (size > array->length) {
        runtime::grow_array(array, size);
    } else {
        Array_SetLength(array, size);
    }
}

// array_push(array, values...): "array_push :: argument 0 is not an array". The last value is
// stored first, so the array grows once.
void Farray_push(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    RValue* holder = argc > 0 ? array_holder(&args[0], false) : nullptr;
    if (holder == nullptr) {
        VM_ThrowError("array_push :: argument 0 is not an array");
        return;
    }
    const int64_t length = holder->arr->length;
    for (int32_t k = argc - 1; k >= 1; --k) {
        const int64_t index = length + k - 1;
        if (index > runtime::kMaxArrayIndex) continue;
        store(holder, &args[k], self, int32_t(index));
    }
    clear_index_error();
}

// array_pop(array): "array_pop :: argument 0 is not an array"; undefined for an empty array.
void Farray_pop(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RefDynamicArrayOfRValue* array = argc > 0 ? array_of(args[0]) : nullptr;
    if (array == nullptr) {
        VM_ThrowError("array_pop :: argument 0 is not an array");
        return;
    }
    if (array->length == 0) return;
    if (refuse_resize(array)) return;
    RValue_Copy(&result, &array->elements[array->length - 1]);
    Array_SetLength(array, array->length - 1);
}

// array_insert(array, index, values...): "array_insert :: base index cannot be negative",
// "array_insert :: argument 0 is not an array", "Unable to resize an immutable array".
void Farray_insert(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    const int32_t index = argc > 1 ? Arg_AsInt32(args, 1) : 0;
    if (index < 0) {
        VM_ThrowError("array_insert :: base index cannot be negative");
        return;
    }
    RValue* holder = argc > 0 ? array_holder(&args[0], false) : nullptr;
    if (holder == nullptr) {
        VM_ThrowError("array_insert :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = holder->arr;
    if (refuse_resize(array)) return;
    const int32_t count = argc - 2;
    if (count <= 0) return;
    const int32_t old = array->length;
    const int64_t newLength = int64_t(index < old ? old : index) + count;
    if (newLength > int64_t(runtime::kMaxArrayIndex) + 1) return;
    if (!runtime::grow_array(array, int32_t(newLength))) return;
    if (index < old) {
        RValue* elements = array->elements;
        std::memmove(elements + index + count, elements + index, size_t(old - index) * sizeof(RValue));
        for (int32_t i = index; i < index + count; ++i) elements[i] = RValue_MakeReal(0.0);
    }
    for (int32_t k = count - 1; k >= 0; --k) store(holder, &args[2 + k], self, index + k);
}

// array_delete(array, index, count): "array_delete :: base index cannot be negative",
// "array_delete :: count delete cannot be negative", "array_delete :: argument 0 is not an
// array", "Unable to resize an immutable array", "array_delete :: index is not within the array
// bounds", checked in this order.
void Farray_delete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t index = argc > 1 ? Arg_AsInt32(args, 1) : 0;
    if (index < 0) {
        VM_ThrowError("array_delete :: base index cannot be negative");
        return;
    }
    int32_t count = argc > 2 ? Arg_AsInt32(args, 2) : 0;
    if (count < 0) {
        VM_ThrowError("array_delete :: count delete cannot be negative");
        return;
    }
    RefDynamicArrayOfRValue* array = argc > 0 ? array_of(args[0]) : nullptr;
    if (array == nullptr) {
        VM_ThrowError("array_delete :: argument 0 is not an array");
        return;
    }
    if (refuse_resize(array)) return;
    if (index > array->length) {
        VM_ThrowError("array_delete :: index is not within the array bounds");
        return;
    }
    if (count > array->length - index) count = array->length - index;
    remove_elements(array, index, count);
}

// array_sort(array, order): a number or a method value orders by calling it; anything else read
// as a bool sorts ascending (true) or descending (false). "array_sort :: argument 0 is not an
// array", "Unable to resize an immutable array".
void Farray_sort(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    RefDynamicArrayOfRValue* array = argc > 0 ? array_of(args[0]) : nullptr;
    if (array == nullptr) {
        VM_ThrowError("array_sort :: argument 0 is not an array");
        return;
    }
    if (refuse_resize(array)) return;
    const RValue order = argc > 1 ? args[1] : RValue_MakeUndefined();
    const uint32_t orderKind = RValue_Kind(order);
    const bool byFunction = orderKind == KIND_REAL || orderKind == KIND_INT32 || orderKind == KIND_INT64 ||
                            Method_FromValue(&order) != nullptr;
    const bool ascending = byFunction || RValue_ToBool(&order);

    // The elements are sorted as copies holding their own references and written back only when
    // the sort finishes: a comparison function that changes or throws leaves the array whole.
    HeldValues held;
    held.values.resize(size_t(array->length), RValue_MakeUndefined());
    for (int32_t i = 0; i < array->length; ++i) RValue_Copy(&held.values[size_t(i)], &array->elements[i]);
    if (byFunction) {
        merge_sort(held.values, [&](const RValue* a, const RValue* b) {
            return ArraySort_CompareByFunction(&order, a, b, self, other);
        });
    } else {
        merge_sort(held.values, ascending ? ArraySort_CompareAscending : ArraySort_CompareDescending);
    }
    if (array->length != int32_t(held.values.size())) return;  // the comparison function resized it
    runtime::ContainerScope container(array);
    for (int32_t i = 0; i < array->length; ++i) RValue_Copy(&array->elements[i], &held.values[size_t(i)]);
}

void Farray_set_owner(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) g_CurrentOwner = Arg_AsInt64(args, 0);
}

}  // namespace builtins

int32_t ArraySort_CompareAscending(const RValue* a, const RValue* b) { return RValue_Compare(a, b, MathEpsilon, false); }

int32_t ArraySort_CompareDescending(const RValue* a, const RValue* b) { return -ArraySort_CompareAscending(a, b); }

int32_t ArraySort_CompareByFunction(const RValue* order, const RValue* a, const RValue* b, CInstance* self,
                                    CInstance* other)
{
    RValue first = RValue_MakeUndefined();
    RValue second = RValue_MakeUndefined();
    RValue answer = RValue_MakeUndefined();
    struct Release {
        RValue* values[3];
        ~Release()
        {
            for (RValue* value : values) RValue_ReleaseToUndefined(value);
        }
    } release{{&first, &second, &answer}};
    RValue_Copy(&first, a);
    RValue_Copy(&second, b);
    RValue* pointers[2] = {&first, &second};
    Method_CallValue(self, other, &answer, 2, order, pointers);
    return RValue_ToInt32(&answer);
}

bool Array_CompareDeep(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b)
{
    std::vector<builtins::ComparisonPair> open;
    return builtins::compare_deep(a, b, open);
}
