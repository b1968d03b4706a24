// The "Math.." builtin family: every row in its numbering order (math and random, conversions
// and text, arrays, types, methods and weak references), each with its routine.
//
// Thread: main thread, during start-up.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

// The family's rows in order; `*count` gets their number.
const runtime::BuiltinRow* math_family_rows(int32_t* count);
// Registers the built rows of the family, in order.
void register_math_family();

}  // namespace builtins
