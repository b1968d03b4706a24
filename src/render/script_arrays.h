// Script arrays as the renderer's builtins take and give them: matrices of 16 reals in, arrays of
// reals out.
//
// Ownership: a result array is new, held by the result value (reference count 1) and owned by the
// collector from then on. Arrays read from arguments are borrowed.
// Failure: element conversions raise the runtime's conversion errors (RValue_ToReal).
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

namespace render {

// The array held by argument `index`, or null when there is no such argument, it is not an
// array, or it holds no array record.
RefDynamicArrayOfRValue* array_argument(int32_t argc, const RValue* args, int32_t index);
// True when `array` is not null and has exactly 16 elements.
bool is_matrix_array(const RefDynamicArrayOfRValue* array);
// Converts up to `count` elements (each a real narrowed to float) into `out`; elements the array
// does not have are 0.
void read_float_array(RefDynamicArrayOfRValue* array, float* out, int32_t count);
// Makes `result` a new array of `count` reals (the old content released). On an allocation
// failure the result stays undefined. The float form takes at most 16 values (a matrix).
void set_real_array(RValue& result, const double* values, int32_t count);
void set_real_array(RValue& result, const float* values, int32_t count);

}  // namespace render
