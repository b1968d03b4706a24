// The type query builtins of the general builtins' "Math.." family, and the family's registrar.
// Only `typeof` exists of the type queries so far; the family's table lists every member in its
// registration order, with the members not built yet (array, method, weak-reference, is_ and
// string builtins) as rows without a routine.
//
// Thread: main thread, during start-up (registration) and while code runs (the builtins).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"
#include "runtime/rvalue.h"

class CInstance;

namespace builtins {

// typeof(value): the value's kind name ("number", "string", "array", "ptr", "vec3", "undefined",
// "method" or "struct", "int32", "vec4", "vec44", "int64", "accessor", "null", "bool",
// "iterator", else "unknown") as a new string. An unset value raises "typeof : argument is unset".
void Ftypeof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The family's rows in registration order (138, including rows without a routine); `count`
// receives their number.
const runtime::BuiltinRow* math_family_rows(int32_t* count);

// Registers the family's rows that have a routine, in order.
void Math_RegisterBuiltins();

}  // namespace builtins
