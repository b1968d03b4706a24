// The property rules of script objects: reading a member through the prototype chain and the
// objects' own-property hooks, writing one with the attribute checks (member flags: bit 0
// enumerable, bit 1 configurable, bit 2 writable), defining and deleting members, the
// array-like element access of "Arguments" objects, and the "Arguments" object itself.
//
// The standard hooks (JS_GetOwnProperty, JS_DeleteProperty, JS_DefineOwnProperty) and the
// instance-of hook of native function objects (JS_HasInstance) are installed into the object
// model (runtime::standard_property_hooks, runtime::set_native_instance_of_hook) when this
// component is loaded, before any code runs; the value conversions that every text form uses
// depend on it, so it is always part of the program.
//
// Names: a member name is turned into its variable id (created when new), so a lookup of an
// unknown name enters it in the variable registry. A name made only of digits addresses element
// n of the backing struct of "Arguments" and "Array" objects.
// Results: values read are copied without taking a reference (borrowed from the member cell;
// valid while the member keeps them) unless a routine says otherwise; `result` is overwritten.
// Ownership: objects belong to the collector; values handed in are borrowed and copied (with
// references taken) when stored.
// Thread: main thread only.
// Failure: "NoMessage" (a refused JS_Put with throw), "Trying to delete a non-configurable
// variable in a strict mode script." and "these are both accessors i guess??" are script errors
// raised through VM_ThrowError.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

class CScriptRef;

// Member flags that the runtime writes.
constexpr uint32_t JS_MEMBER_HIDDEN = RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;  // 6
constexpr uint32_t JS_MEMBER_OPEN = JS_MEMBER_HIDDEN | RVALUE_FLAG_ENUMERABLE;          // 7

// The member of the name's variable id when the object has a member map and that member exists,
// else unset.
void JS_GetOwnProperty(QXObjectBase* object, RValue* result, const char* name);
// "Arguments" objects: a digits-only name below the backing struct's slot count reads that
// element; other names as JS_GetOwnProperty.
void JS_ArgumentsGetOwnProperty(QXObjectBase* object, RValue* result, const char* name);
// The own-property hook found first on the object's prototype chain, called with the object;
// JS_GetOwnProperty when the chain has none.
void JS_GetOwnPropertyOf(QXObjectBase* object, RValue* result, const char* name);

// For the object and then each prototype in turn, the first own-property hook found on that
// object's chain is called with that object; the first result that is not unset is the answer;
// unset when none.
void JS_Get(QXObjectBase* object, RValue* result, const char* name);
// JS_Get, then a value holding an accessor pair is replaced by its getter's result (called with
// `object` as self). That result is owned by the caller; any other result is borrowed.
void JS_GetValue(QXObjectBase* object, RValue* result, const char* name);

// Stores `value` as member `name` when the attributes allow it: an own data member must be
// writable; an own accessor pair must have a setter; without an own member (unset or undefined),
// an inherited data member must be writable, and otherwise the object must be extensible. A
// refusal raises "NoMessage" with `throwOnFail`, else does nothing. The store goes through an
// accessor pair's setter, into the backing element for digits-only names of "Arguments" and
// "Array" objects, or else through the define hook of the chain (JS_DefineOwnProperty when the
// chain has none) with flags 7 for a new member and the member's own flags otherwise.
void JS_Put(QXObjectBase* object, RValue* value, const char* name, bool throwOnFail);
// Defines member `name` with `value` and the attribute flags that `value` carries: 1 done, or
// on refusal 0 (2 with `throwOnFail`). A new member needs an extensible object; an existing one
// that is not configurable cannot become configurable or lose a set enumerable bit, cannot turn
// between data and accessor, and, when not writable either, cannot change its value or become
// writable. Two accessor pairs raise "these are both accessors i guess??". The object is the
// collector's current container meanwhile.
int JS_DefineOwnProperty(QXObjectBase* object, const char* name, RValue* value, bool throwOnFail);
// `result` becomes a bool: for "Array" and "Arguments" objects a digits-only name makes that
// element of the backing struct undefined (true when it is below the slot count, else false);
// otherwise a set member that is not configurable gives false (and raises the strict-mode text
// with `strict`), and a configurable one is released and becomes unset (true).
void JS_DeleteProperty(QXObjectBase* object, RValue* result, const char* name, bool strict);

// Element `index` of an array-like object value: for an "Array" object the element of the
// backing struct (undefined for an undefined index or one beyond the slot count; the index is the
// real's value or its int32 conversion); for any other object the member named by the index's
// text (false when there is none). False when `object` is not an object value. The value is
// borrowed.
bool JS_ArrayLikeGet(const RValue* object, const RValue* index, RValue* result);
// Stores `value` (copied, references taken) as element `index` of the array-like object's
// backing struct with flags 6: the slot array grows to max(capacity x 1.5, index + 1) cells, cells
// between the old length and the index become undefined and the length becomes index + 1 when
// the index is beyond it.
void JS_ArrayLikePut(QXObjectBase* object, int32_t index, const RValue* value);

// The instance-of hook of native function objects: 0 when `value` is not an object, 2 when the
// function's member 0 is not an object, 1 when that member's object is on the value's prototype
// chain (starting at the value's prototype), else 0.
int32_t JS_HasInstance(QXObjectBase* function, const RValue* value);

// A new "Arguments" object for a call of `callee` (null: none) with `argc` arguments: class
// "Arguments", the global "Object" prototype, extensible, the standard hooks with
// JS_ArgumentsGetOwnProperty as own-property hook; "length" = argc (flags 6); member 1 = the
// backing struct with max(the callee's "length", argc) slots holding copies of the arguments
// (flags 7; the rest undefined); "callee" = the callee (flags 6) unless `setterCall`.
QXObjectBase* JS_NewArguments(CScriptRef* callee, int32_t argc, const RValue* args, bool setterCall);

namespace runtime {
// The backing struct of an "Arguments" or "Array" object (its member 1), or null.
QXObjectBase* array_like_backing(QXObjectBase* object);
// True when `name` is made only of digits (at least one) and fits an int32; `*index` gets it.
bool digits_index(const char* name, int32_t* index);
}  // namespace runtime
