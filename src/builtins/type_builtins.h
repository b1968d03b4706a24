// The type query builtins of the general builtins' "Math.." family (registered with the family
// in builtins/math_family.cpp): the is_ tests, typeof, instanceof and qxAsm.
//
// The is_ tests give real 1 or 0 (0 without an argument). is_numeric and is_matrix look at the
// low 24 bits of the argument's kind word, the others compare the whole kind word, so a value
// whose kind word carries a data-structure mark is none of those kinds.
//
// Thread: main thread, during start-up (registration) and while code runs (the builtins).
// Failure: "typeof : argument is unset", "too many arguments to instanceof" (script errors raised
// through VM_ThrowError).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace builtins {

void Fis_bool(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_real(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_numeric(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);  // real, int32, int64, bool
void Fis_string(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_array(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_undefined(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_int32(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_int64(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_ptr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_vec3(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fis_vec4(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// A vec44 value, or an array of exactly 16 elements each a real, int32 or int64.
void Fis_matrix(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// An object value with an object that is not an instance (methods and weak references count).
void Fis_struct(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// An object value that is callable (a method value).
void Fis_method(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// typeof(value): the value's kind name ("number", "string", "array", "ptr", "vec3", "undefined",
// "method" or "struct", "int32", "vec4", "vec44", "int64", "accessor", "null", "bool",
// "iterator", else "unknown") as a new string. An unset value raises "typeof : argument is unset".
void Ftypeof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// instanceof(value): for an object value, a name by the object's kind: a struct its class name
// without a leading "vnl_Script_" ("struct" for a class beginning "___struct___"; "global" for the
// global object and "<unknown>" for another struct without a class name), "instance",
// "accessor", "function" (a method value) or "weakref"; undefined for other objects and values.
void Finstanceof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// qxAsm(text): accepts a text and changes nothing.
void FqxAsm(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins
