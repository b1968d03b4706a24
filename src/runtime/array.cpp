// The array record and its element block. Elements are plain RValue cells in one block of
// exactly length x 16 bytes: writes grow arrays to the index written, so there is no spare
// capacity to track.
#include "runtime/array.h"

#include <cstddef>

#include "runtime/memory_manager.h"

int64_t g_CurrentOwner = 0;

RefDynamicArrayOfRValue* Array_New()
{
    auto* array = static_cast<RefDynamicArrayOfRValue*>(QX_ALLOC(sizeof(RefDynamicArrayOfRValue), true));
    if (array) array->refCount = 1;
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

static void ReleaseCells(RValue* cells, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (RValue_OwnsRef(cells[i])) RValue_Release(&cells[i]);
        cells[i] = RValue_MakeUndefined();
    }
}

bool Array_SetLength(RefDynamicArrayOfRValue* array, int32_t length)
{
    if (length < 0) length = 0;
    const int32_t old = array->length;
    if (length == old) return true;

    if (length < old) {
        ReleaseCells(array->elements + length, old - length);
        if (length == 0) {
            QX_FREE(array->elements);
            array->elements = nullptr;
        } else if (void* smaller = QX_REALLOC(array->elements, size_t(length) * sizeof(RValue))) {
            array->elements = static_cast<RValue*>(smaller);
        }
        // A failed shrink keeps the larger block; only the first `length` cells are in use.
        array->length = length;
        return true;
    }

    void* block = QX_REALLOC(array->elements, size_t(length) * sizeof(RValue));
    if (!block) return false;
    array->elements = static_cast<RValue*>(block);
    for (int32_t i = old; i < length; ++i) array->elements[i] = RValue_MakeUndefined();
    array->length = length;
    return true;
}

void Array_Free(RefDynamicArrayOfRValue* array)
{
    if (!array) return;
    ReleaseCells(array->elements, array->length);
    QX_FREE(array->elements);
    QX_FREE(array);
}
