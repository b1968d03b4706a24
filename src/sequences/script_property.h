// Helpers shared by the accessor routines of the sequence structs (sequences, keyframes, key data,
// tracks, instances, evaluation nodes, curves): the target object, the access index, the index
// rules of scalar and list properties, and list reads into new arrays.
//
// Accessor routines follow the ScriptRoutine signature: a getter gets the access index as its one
// argument, a setter the new value and the index; runtime::kNoArrayIndex means the whole value.
// Thread: main thread only.
// Failure: script errors (VM_ThrowError) with the texts given to each helper.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/rvalue.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace sequences::script {

// The accessor's target when it is of object kind `kind`, else null.
template <typename T>
T* self_as(CInstance* self, int32_t kind)
{
    QXObjectBase* object = runtime::as_object(self);
    return object != nullptr && object->objectKind == kind ? static_cast<T*>(object) : nullptr;
}

inline int32_t index_arg(RValue** args, int32_t at) { return int32_t(args[at]->i64); }
inline bool whole(int32_t index) { return index == runtime::kNoArrayIndex; }

// A scalar property read or written with an index: the error, and true (nothing is to change).
inline bool scalar_index_refused(int32_t index)
{
    if (whole(index)) return false;
    VM_ThrowError("trying to index a property which is not an array");
    return true;
}

// The object held by `value` when it is of `kind`, else null.
inline QXObjectBase* object_of_kind(const RValue& value, int32_t kind)
{
    if (RValue_Kind(value) != KIND_OBJECT || value.obj == nullptr) return nullptr;
    return value.obj->objectKind == kind ? value.obj : nullptr;
}

// `result` becomes a new array of `count` elements made by element(i) (objects pass the barrier).
template <typename Element>
void put_array(RValue* result, int32_t count, Element element)
{
    RefDynamicArrayOfRValue* array = Array_New();
    result->kind = KIND_ARRAY;
    result->flags = 0;
    result->arr = array;
    if (!Array_SetLength(array, count)) return;
    for (int32_t i = 0; i < count; ++i) {
        RValue* cell = Array_GetElement(array, i);
        *cell = element(i);
        if (RValue_Kind(*cell) == KIND_OBJECT && cell->obj != nullptr) GC_WriteBarrier(array, cell->obj);
    }
}

// A list read: the whole list through `wrap` as a new array, or the element at `index`; an index
// outside the list raises `outOfRange` (index, count).
template <typename T, typename Wrap>
void read_list(RValue* result, const std::vector<T*>& list, int32_t index, const char* outOfRange, Wrap wrap)
{
    const int32_t count = int32_t(list.size());
    if (whole(index)) {
        put_array(result, count, [&](int32_t i) { return wrap(list[size_t(i)]); });
        return;
    }
    if (index < 0 || index >= count) {
        VM_ThrowError(outOfRange, index, count);
        return;
    }
    *result = wrap(list[size_t(index)]);
}

}  // namespace sequences::script
