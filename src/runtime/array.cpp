// The array record, its element block, copy-on-write and its collector operations.
//
// Elements are plain RValue cells in one block of `capacity` x 16 bytes, of which the first `length`
// are in use. A block that must grow grows by half again, so that appending element after element
// costs amortised constant time; a length that falls below a quarter of the block gives the rest
// back. Cells a length change brings into use are zeroed, and a zero cell is the real 0, which is
// what grown elements read as.
//
// Copy-on-write: a write through an array whose owner stamp differs from the current owner and
// that more than one value holds goes to a copy made for the current owner; the other holders keep
// the old contents. The reference count is only that decision's input: the collector frees arrays.
#include "runtime/array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/container_scope.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"

int64_t g_CurrentOwner = 0;
bool g_ArrayCopyOnWrite = true;

namespace {

void release_cells(RValue* cells, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) RValue_ReleaseToUndefined(&cells[i]);
}

}  // namespace

// ---- the record ----

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : QXObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector(OBJECT_KIND_ARRAY);
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    release_cells(elements, length);
    QX_FREE(elements);
    elements = nullptr;
    length = 0;
    capacity = 0;
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    for (int32_t i = 0; i < length; ++i) GC_MarkValue(&elements[i]);
    return true;
}

void RefDynamicArrayOfRValue::Free(bool keepMap)
{
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

void RefDynamicArrayOfRValue::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    if (list == nullptr) {
        delete this;
        return;
    }
    // Strings and arrays are released on the main thread (their counts are not atomic): they are
    // taken out of their cells onto the deferral list; the array itself is deleted on the main
    // thread after every dead object of the batch has dropped its references to it.
    for (int32_t i = 0; i < length; ++i) {
        RValue* cell = &elements[i];
        const uint32_t kind = RValue_Kind(*cell);
        if (kind == KIND_STRING || kind == KIND_ARRAY) {
            list->QueueCell(cell, false);
        } else {
            RValue_ReleaseToUndefined(cell);
        }
    }
    length = 0;
    list->QueueArray(this);
}

// ---- reference count, owner, elements ----

RefDynamicArrayOfRValue* Array_New()
{
    auto* array = new RefDynamicArrayOfRValue();
    array->refCount = 1;
    return array;
}

void Array_AddRef(RefDynamicArrayOfRValue* array) { ++array->refCount; }

void Array_Release(RefDynamicArrayOfRValue* array) { --array->refCount; }

void Array_StampOwner(RefDynamicArrayOfRValue* array)
{
    if (array->owner == 0) array->owner = g_CurrentOwner;
}

RValue* Array_GetElement(RefDynamicArrayOfRValue* array, int32_t index) { return &array->elements[index]; }

int32_t Array_GetLength(const RefDynamicArrayOfRValue* array) { return array->length; }

RValue* Array_GetElementChecked(const RValue* value, int32_t index)
{
    const uint32_t kind = RValue_Kind(*value);
    if (kind == KIND_UNSET) {
        VM_ThrowError("ARRAY argument is unset");
        return nullptr;
    }
    if (kind != KIND_ARRAY || value->arr == nullptr) return nullptr;
    if (index < 0 || index >= value->arr->length) return nullptr;
    return &value->arr->elements[index];
}

namespace runtime {

QXObjectBase* current_container_or_global()
{
    QXObjectBase* top = GC_TopContainer();
    return top != nullptr ? top : g_GlobalObject;
}

bool grow_array(RefDynamicArrayOfRValue* array, int32_t length)
{
    const int32_t old = array->length;
    if (length <= old) return true;
    if (length > array->capacity) {
        const int64_t wanted = std::max<int64_t>(length, int64_t(array->capacity) + array->capacity / 2);
        int32_t capacity = int32_t(std::min<int64_t>(wanted, INT32_MAX));
        void* block = QX_REALLOC(array->elements, size_t(capacity) * sizeof(RValue));
        if (block == nullptr && capacity > length) {
            capacity = length;
            block = QX_REALLOC(array->elements, size_t(capacity) * sizeof(RValue));
        }
        if (block == nullptr) return false;
        array->elements = static_cast<RValue*>(block);
        array->capacity = capacity;
    }
    std::memset(static_cast<void*>(array->elements + old), 0, size_t(length - old) * sizeof(RValue));
    array->length = length;
    return true;
}

RefDynamicArrayOfRValue* store_new_array(RValue* cell, QXObjectBase* container)
{
    if (RValue_OwnsRef(*cell)) RValue_Release(cell);
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = g_CurrentOwner;
    cell->kind = KIND_ARRAY;
    cell->flags = 0;
    cell->arr = array;
    GC_WriteBarrier(container, array);
    return array;
}

}  // namespace runtime

RefDynamicArrayOfRValue* Array_CopyForSet(RefDynamicArrayOfRValue* source, int64_t owner)
{
    RefDynamicArrayOfRValue* copy = Array_New();
    copy->owner = owner;
    if (source->length > 0) {
        copy->elements = static_cast<RValue*>(QX_ALLOC(size_t(source->length) * sizeof(RValue), true));
        if (copy->elements != nullptr) {
            copy->length = source->length;
            copy->capacity = source->length;
            // The copy is the container while its elements are copied: the barrier records the
            // arrays and objects it now refers to.
            runtime::ContainerScope guard(copy);
            for (int32_t i = 0; i < copy->length; ++i) RValue_Copy(&copy->elements[i], &source->elements[i]);
        }
    }
    Array_Release(source);
    return copy;
}

RValue* Array_GetWritableElement(RValue* value, int32_t index)
{
    if (RValue_Kind(*value) != KIND_ARRAY || value->arr == nullptr) {
        runtime::store_new_array(value, runtime::current_container_or_global());
    } else if (g_ArrayCopyOnWrite && value->arr->owner != g_CurrentOwner && value->arr->refCount != 1) {
        value->arr = Array_CopyForSet(value->arr, g_CurrentOwner);
        GC_WriteBarrier(runtime::current_container_or_global(), value->arr);
    }
    RefDynamicArrayOfRValue* array = value->arr;
    if (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) {
        VM_ThrowError("Unable to write to immutable array");
        return nullptr;
    }
    if (index < 0 || index > runtime::kMaxArrayIndex) return nullptr;
    if (index >= array->length && !runtime::grow_array(array, index + 1)) return nullptr;
    return &array->elements[index];
}

bool Array_SetLength(RefDynamicArrayOfRValue* array, int32_t length)
{
    if (length < 0) length = 0;
    const int32_t old = array->length;
    if (length == old) return true;

    if (length < old) {
        release_cells(array->elements + length, old - length);
        if (length == 0) {
            QX_FREE(array->elements);
            array->elements = nullptr;
            array->capacity = 0;
        } else if (length < array->capacity / 4) {
            if (void* smaller = QX_REALLOC(array->elements, size_t(length) * sizeof(RValue))) {
                array->elements = static_cast<RValue*>(smaller);
                array->capacity = length;
            }
        }
        // A kept or failed shrink leaves the larger block; only the first `length` cells are in use.
        array->length = length;
        return true;
    }

    if (!runtime::grow_array(array, length)) return false;
    for (int32_t i = old; i < length; ++i) array->elements[i] = RValue_MakeUndefined();
    return true;
}

void Array_Free(RefDynamicArrayOfRValue* array)
{
    if (array == nullptr) return;
    GC_ForgetObject(array);
    GC_FreeObject(array, false);
}
