// Frees a value that a reader built, nested arrays included (the readers here run without the
// collector, so what they made is released by hand).
#pragma once

#include "runtime/array.h"
#include "runtime/rvalue.h"

namespace fuzz {

inline void free_value_tree(RValue* v)
{
    if (RValue_Kind(*v) == KIND_ARRAY && v->arr != nullptr) {
        for (int32_t i = 0; i < v->arr->length; ++i) free_value_tree(Array_GetElement(v->arr, i));
        Array_Free(v->arr);
        v->arr = nullptr;
    } else if (RValue_OwnsRef(*v)) {
        RValue_Release(v);
    }
}

}  // namespace fuzz
