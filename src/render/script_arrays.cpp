/*
 * Moves numbers between script arrays and the renderer's plain float and double buffers. Builtins
 * fetch an array argument, test it for 16 elements and read it into floats; results go back
 * through set_real_array, whose float form widens its values and hands them to the double form.
 */
#include "render/script_arrays.h"

#include "runtime/array.h"
#include "runtime/conversions.h"

namespace render {

RefDynamicArrayOfRValue* array_argument(int32_t argc, const RValue* args, int32_t index)
{
    if (index >= argc || RValue_Kind(args[index]) != KIND_ARRAY) {
        return nullptr;
    }
    return args[index].arr;
}

bool is_matrix_array(const RefDynamicArrayOfRValue* array)
{
    return array != nullptr && Array_GetLength(array) == 16;
}

void read_float_array(RefDynamicArrayOfRValue* array, float* out, int32_t count)
{
    const int32_t length = array != nullptr ? Array_GetLength(array) : 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = i < length ? static_cast<float>(RValue_ToReal(Array_GetElement(array, i))) : 0.0f;
    }
}

void set_real_array(RValue& result, const double* values, int32_t count)
{
    RValue_Release(&result);
    // Set before allocating, so both early returns leave a valid undefined value instead of a
    // released one.
    result = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_New();
    if (array == nullptr) {
        return;
    }
    if (!Array_SetLength(array, count)) {
        Array_Free(array);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        *Array_GetElement(array, i) = RValue_MakeReal(values[i]);
    }
    Array_StampOwner(array);
    result.arr = array;
    result.flags = 0;
    result.kind = KIND_ARRAY;
}

void set_real_array(RValue& result, const float* values, int32_t count)
{
    double reals[16];
    if (count > 16) {
        // Keeps the copy inside reals: a count of 20 gives an array of 16.
        count = 16;
    }
    for (int32_t i = 0; i < count; ++i) {
        reals[i] = values[i];
    }
    set_real_array(result, reals, count);
}

}  // namespace render
