// Accessor properties: "Property" objects (object kind 4), whose getter and setter routines
// compute a member's value when it is read or written, and accessor pairs (object kind 2), whose
// getter and setter are method values; the calls of both.
//
// A "Property" object holds, by variable id, member 0 the target object (null: the object through
// which the property is reached is used), member 1 the getter and member 2 the setter (ScriptRoutine
// pointers, null when missing). Getter and setter run with self = other = the target; the getter
// gets one argument, the element index as int64 (the whole-value index -2147483648 when read
// without an index), the setter two: the new value and the same index.
//
// Ownership: both kinds of object belong to the collector; the functions return borrowed pointers.
// Thread: main thread only.
// Failure: "Unable to get property", "Unable to set property" and "Dynamically bound property
// called with NULL self" are script errors (runtime/error.h); while errors are suppressed the
// operation does nothing instead (a read leaves its result as it was).
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"
#include "runtime/script_ref.h"

// A new "Property" object: class "Property", no prototype, extensible, the standard property hooks,
// members 0, 1 and 2 as above (each a ptr value).
QXObjectBase* Property_Create(QXObjectBase* target, ScriptRoutine getter, ScriptRoutine setter);
// The "Property" object held by `value` (an object value of object kind 4), else null.
QXObjectBase* Property_FromValue(const RValue* value);

namespace runtime {
// Set once an object of kind 4 is registered (QXObjectBase::RegisterWithCollector) and never
// cleared: until then no value can hold one, and Property_FromValue answers without reading the
// value's object (an element about to be overwritten is often long out of the cache).
extern bool g_propertyObjectsMade;
}  // namespace runtime
// Reads the property at `index` (runtime::kNoArrayIndex for the whole value) with `self` as the
// self when the property has no target. `result` is handed to the getter, which overwrites it (it
// should own nothing). A result holding an array, an object or an accessor gets the write barrier
// with the collector's current container.
void Property_Get(QXObjectBase* property, QXObjectBase* self, int32_t index, RValue* result);
// Writes `value` through the property's setter at `index`, with the same self rule.
void Property_Set(QXObjectBase* property, QXObjectBase* self, int32_t index, RValue* value);

// A new accessor pair: member 0 the getter, member 1 the setter, each an accessor value holding
// the method value given, or unset when it is null.
QXObjectBase* AccessorPair_Create(CScriptRef* getter, CScriptRef* setter);
// The accessor pair held by `value` (an object value of object kind 2), else null.
QXObjectBase* AccessorPair_FromValue(const RValue* value);
// Reads `object`'s member through the accessor pair held by `accessor`: no getter gives undefined;
// else the getter's method is called with `object` as self and other and no arguments, and its
// result goes to `result` (overwritten; it should own nothing).
void Accessor_Get(QXObjectBase* object, RValue* result, const RValue* accessor);
// Writes `value` through the pair's setter (called with `object` as self and other and the value as
// its one argument; its own result is dropped). No setter: nothing.
void Accessor_Set(QXObjectBase* object, RValue* value, const RValue* accessor);
