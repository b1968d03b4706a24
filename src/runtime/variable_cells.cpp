// The read and write of one variable cell, whole or at an array index: copy-on-write arrays,
// growth, the index-error record and accessor properties.
//
// Copy-on-write, as the two paths apply it (switch on):
//   - the write path (RValue_SetIndexed, Array_SetElement) copies an array whose owner stamp
//     differs from the current owner and that more than one value holds;
//   - the read that hands out a writable reference (want reference and grow) copies whenever the
//     stamp differs, whatever the count.
// The copy replaces the array in the cell; the other holders keep the old array untouched. The
// reference read copies before it grows, so that growing never lengthens an array that another
// owner still holds.
#include "runtime/array.h"
#include "runtime/container_scope.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"

namespace runtime {

VariableIndexError g_VariableIndexError;
bool g_InstanceNotFound = false;

}  // namespace runtime

namespace {

void set_index_error(int32_t index, int32_t length)
{
    runtime::g_VariableIndexError.set = true;
    runtime::g_VariableIndexError.index = index;
    runtime::g_VariableIndexError.length = length;
}

void release(RValue* value)
{
    if (RValue_OwnsRef(*value)) RValue_Release(value);
}


void set_reference(RValue* out, RValue* cell)
{
    release(out);
    out->kind = KIND_PTR;
    out->flags = 0;
    out->ptr = cell;
}

void read_whole(RValue* out, RValue* cell, QXObjectBase* self, int32_t index)
{
    if (QXObjectBase* property = Property_FromValue(cell)) {
        release(out);
        *out = RValue_MakeUndefined();
        Property_Get(property, self, index, out);
        return;
    }
    RValue_Copy(out, cell);
}

// The array of an array cell, made writable for the current owner: a copy when the copy-on-write
// rule applies to it (the write path's rule: another owner and more than one holder).
RefDynamicArrayOfRValue* writable_array(RValue* holder)
{
    if (RValue_Kind(*holder) != KIND_ARRAY) {
        release(holder);
        holder->kind = KIND_ARRAY;
        holder->flags = 0;
        holder->arr = nullptr;
    }
    RefDynamicArrayOfRValue* array = holder->arr;
    if (array == nullptr) {
        array = Array_New();
        holder->arr = array;
        GC_WriteBarrier(runtime::current_container_or_global(), array);
    } else if (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner && array->refCount != 1) {
        array = Array_CopyForSet(array, g_CurrentOwner);
        holder->arr = array;
        GC_WriteBarrier(runtime::current_container_or_global(), array);
    }
    Array_StampOwner(array);
    return array;
}

}  // namespace

bool RValue_GetIndexed(RValue* out, RValue* cell, QXObjectBase* self, int32_t index, bool wantReference, bool grow)
{
    if (index == runtime::kNoArrayIndex) {
        read_whole(out, cell, self, index);
        return true;
    }

    if (RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) {
        if (!wantReference) {
            if (RValue_Kind(*cell) != KIND_ARRAY) {
                if (Property_FromValue(cell) == nullptr) VM_ThrowError("trying to index a variable which is not an array");
                read_whole(out, cell, self, index);
                return true;
            }
            // An array holder without an array reads as an empty array.
            set_index_error(index, 0);
            release(out);
            *out = RValue_MakeReal(0.0);
            return false;
        }
        runtime::store_new_array(cell, runtime::current_container_or_global());
    }

    RefDynamicArrayOfRValue* array = cell->arr;
    if (wantReference && grow) {
        if (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner) {
            array = Array_CopyForSet(array, g_CurrentOwner);
            cell->arr = array;
            GC_WriteBarrier(runtime::current_container_or_global(), array);
        }
        if (index >= array->length && index <= runtime::kMaxArrayIndex) runtime::grow_array(array, index + 1);
    }

    if (index < 0 || index >= array->length) {
        set_index_error(index, array->length);
        release(out);
        *out = RValue_MakeReal(0.0);
        return false;
    }

    RValue* element = &array->elements[index];
    if (wantReference) {
        // The caller goes one level deeper through the reference: the element must be an array.
        if (RValue_Kind(*element) != KIND_ARRAY) runtime::store_new_array(element, array);
        set_reference(out, element);
        return true;
    }
    read_whole(out, element, self, index);
    return true;
}

void RValue_StoreValue(RValue* cell, RValue* value, QXObjectBase* self, int32_t index)
{
    if (QXObjectBase* property = Property_FromValue(cell)) {
        Property_Set(property, self, index, value);
        return;
    }
    // RValue_Copy takes the new content before it releases the old: the value may live inside
    // what the cell held (an element of its array, a string it shares).
    RValue_Copy(cell, value);
}

void Array_SetElement(RValue* holder, RValue* value, QXObjectBase* self, int32_t index)
{
    RefDynamicArrayOfRValue* array = writable_array(holder);
    if (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) {
        VM_ThrowError("Unable to write to immutable array");
        return;
    }
    if (index < 0 || index > runtime::kMaxArrayIndex) {
        set_index_error(index, array->length);
        return;
    }
    if (index >= array->length) {
        // The value may be an element of this very array: find it again in the moved block.
        RValue* oldBlock = array->elements;
        const bool inside = oldBlock != nullptr && value >= oldBlock && value < oldBlock + array->length;
        const ptrdiff_t offset = inside ? value - oldBlock : 0;
        if (!runtime::grow_array(array, index + 1)) return;
        if (inside) value = array->elements + offset;
    }
    runtime::ContainerScope container(array);
    RValue_StoreValue(&array->elements[index], value, self, index);
}

void RValue_SetIndexed(RValue* cell, RValue* value, QXObjectBase* self, int32_t index)
{
    const bool isArray = RValue_Kind(*cell) == KIND_ARRAY;
    if ((!isArray && index == runtime::kNoArrayIndex) || Property_FromValue(cell) != nullptr) {
        RValue_StoreValue(cell, value, self, index);
        return;
    }
    if (index == runtime::kNoArrayIndex) {
        if (RValue_Kind(*value) == KIND_ARRAY && value->arr != nullptr) Array_StampOwner(value->arr);
        RValue_Copy(cell, value);
        return;
    }
    Array_SetElement(cell, value, self, index);
}
