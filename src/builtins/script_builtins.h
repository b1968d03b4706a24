// The script builtins of the "Resource.." family: script_exists, and calls of a builtin or a
// script by its function number (0 .. 99999 a builtin below the table's count, 100000 + n script
// n) with arguments given directly (script_execute) or taken from an array (script_execute_ext).
// The family's table (host/asset_builtins.cpp) lists them in its order.
//
// A call without any argument has no function number: it raises the non-existing-script error.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: "Trying to execute non-existing script.", "script_execute_ext : argument 2 is not an
// array" and "array base offset %d is out of range 0..%d" are script errors (VM_ThrowError).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

void Fscript_exists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The name behind a function number: "<undefined>" below 0, the script's name from 100000 on, the
// builtin's name below the table's count, else "<unknown>"; a method value gives the name it
// carries (undefined without one).
void Fscript_get_name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fscript_execute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fscript_execute_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins
