// The method and weak-reference builtins of the general builtins' "Math.." family (registered
// with the family in builtins/math_family.cpp): method, method_get_index, method_get_self,
// weak_ref_create, weak_ref_alive and weak_ref_any_alive.
//
// Ownership: the method values and weak references made here belong to the collector.
// Thread: main thread (the builtins run where game code runs).
// Failure: "Unable to find instance for id %d" (method), "incorrect number of arguments to
// weak_ref_create", "invalid argument passed to weak_ref_create", "incorrect number of arguments
// to weak_ref_alive", "incorrect number of arguments to weak_ref_any_alive", "first argument to
// weak_ref_any_alive is not an array", "array passed to weak_ref_any_alive is invalid": script
// errors raised through VM_ThrowError.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

// method(self, function): a new method value. Self: undefined gives an unbound method, an object
// value binds to that object, anything else is an instance target resolved to its first instance
// (target -16 without an instance gives an unbound method). Function: a callable method value
// gives its script; a number is a builtin position (an unbound native function object, returned
// as it is), a code index below 100000 or a script id from 100000 on. Undefined when the function
// names no script. The method's prototype is the shared "[[Method]]" struct whose "toString" is
// Method_ToString; it takes the script's name, static struct and constructor flag.
void Fmethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// method_get_index(method): 100000 + the script's position, the builtin position of a native
// function object, -1 when none is found; undefined when the argument is not callable.
void Fmethod_get_index(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// method_get_self(method): the bound instance's id (a real) or the bound struct; undefined when
// unbound or not callable.
void Fmethod_get_self(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fweak_ref_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// A bool: whether the weak reference's target still exists; undefined for anything else.
void Fweak_ref_alive(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// weak_ref_any_alive(array [, index [, length]]): a bool, true when a weak reference in the range
// is alive; undefined when the range is empty or holds something that is not a weak reference.
void Fweak_ref_any_alive(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins

// The function index of a callable method value as method_get_index finds it, -1 when none.
int32_t Script_IndexFromMethod(const RValue* method);
