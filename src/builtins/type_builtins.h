// The type query builtins of the general builtins' "Math.." family (registered with the family
// in builtins/math_family.cpp). Only `typeof` exists so far.
//
// Thread: main thread, during start-up (registration) and while code runs (the builtins).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace builtins {

// typeof(value): the value's kind name ("number", "string", "array", "ptr", "vec3", "undefined",
// "method" or "struct", "int32", "vec4", "vec44", "int64", "accessor", "null", "bool",
// "iterator", else "unknown") as a new string. An unset value raises "typeof : argument is unset".
void Ftypeof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins
