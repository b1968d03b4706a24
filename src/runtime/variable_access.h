// Variable access: reading and writing a variable, given by its id, on an object, on the
// instances that a target names, on the global object or on the global scope chain, whole or at
// an array index; and below them the read and write of one variable cell at an index with
// copy-on-write arrays and accessor properties.
//
// Array index: runtime::kNoArrayIndex (0x80000000) means the whole value.
// Values handed in (`value`) are borrowed; `out` must hold a valid value on entry: its old content
// is released before it is overwritten, and what it receives is owned by the caller.
// With `wantReference`, a read hands out a writable reference instead of a copy: `out` becomes a
// ptr value to the cell (a missing variable or a cell that is not an array becomes an empty array
// first, so the caller can write through it); with `grow` as well, an index beyond the end grows
// the array, and an array stamped by another owner is copied for the current owner first.
//
// Instances come from the installed world (runtime/instance_world.h); the world also decides what
// an object index's instance list holds.
// Thread: main thread only.
// Failure: the messages below are script errors raised through VM_ThrowError (runtime/error.h);
// while errors are suppressed the operation goes on with its fallback (reads give false with `out`
// unset, or real 0 for index errors; writes that find no target do nothing).
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

namespace runtime {

// Set by a read or write whose index is negative or beyond the end: the failing index and the
// array's length. The routines that report errors clear it when they start.
struct VariableIndexError {
    bool set = false;
    int32_t index = 0;
    int32_t length = 0;
};
extern VariableIndexError g_VariableIndexError;
// Set when a target names no instance.
extern bool g_InstanceNotFound;

}  // namespace runtime

// ---- cells ----

// Reads `cell` (whole, or element `index`) into `out`; `self` is the self of accessor properties
// that have no target. A cell holding a "Property" object reads through its getter. An indexed
// read of a cell that is not an array raises "trying to index a variable which is not an array"
// (then copies the value whole). An index outside the array sets the index-error record, makes
// `out` real 0 and gives false.
bool RValue_GetIndexed(RValue* out, RValue* cell, QXObjectBase* self, int32_t index, bool wantReference, bool grow);
// Writes `value` into `cell`, whole or at `index` (copy-on-write, growth to index + 1 with real 0
// elements, "Unable to write to immutable array", accessor setters). A negative index sets the
// index-error record and stores nothing.
void RValue_SetIndexed(RValue* cell, RValue* value, QXObjectBase* self, int32_t index);
// The element store of RValue_SetIndexed for a holder known to hold an array (or to be made to
// hold one): copy-on-write, immutable test, growth, store.
void Array_SetElement(RValue* holder, RValue* value, QXObjectBase* self, int32_t index);
// Stores `value` whole into `cell`: through the setter when the cell holds a "Property" object,
// nothing when the cell is the value itself, else the cell's old content is released and it
// takes the value's kind, flags and payload with references taken.
void RValue_StoreValue(RValue* cell, RValue* value, QXObjectBase* self, int32_t index);

// ---- objects ----

// Reads variable `id` of `object`: a per-instance builtin variable of an instance through its
// getter; else the object's own cell, the prototype's, or the static struct's of the running
// script. False when there is none (with a reference wanted, the object gets a new cell holding an
// empty array instead).
bool Variable_ReadFromObject(QXObjectBase* object, int32_t id, int32_t index, RValue* out, bool wantReference,
                             bool grow);
// Writes variable `id` of `object`: a per-instance builtin variable through its setter ("unable to
// set built in variable %s\n" and false when it has none); else the own cell, or the prototype's
// accessor property when the object has no own cell, or a new own cell. True.
bool Variable_WriteToObject(QXObjectBase* object, int32_t id, int32_t index, RValue* value);

// ---- targets and ids ----

// Target -3 all active instances (the last one read wins), -4 noone (undefined), -5 the global
// object, 0 .. 99999 the first live instance of that object index, 100000 and above the instance
// with that id. On failure raises "Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", or
// "Unable to find any instance for object index '%d' name '%s'", or "Variable Get %d (%d, %d)",
// and gives false.
bool Variable_ReadFromId(int32_t target, int32_t id, int32_t index, RValue* out, bool wantReference, bool grow);
// Writes the instance's own cell (no builtin setter, no prototype accessor) of every instance the
// target names: -3 all live active instances, 100000 and above that instance unless it is missing
// or destroyed, 0 .. 99999 every live instance of the object's list and of the changed-object
// array whose object index is the target. False only for another negative target.
bool Variable_WriteToId(int32_t target, int32_t id, int32_t index, RValue* value);
// An object value reads with Variable_ReadFromObject, anything else as an int target. A failed
// object read raises the index error or "Unable to get variable %s from object %p\n".
bool Variable_ReadFromTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool wantReference,
                             bool grow);
bool Variable_WriteToTarget(const RValue* target, int32_t id, int32_t index, RValue* value);
// Builtin-aware forms (ids that may be builtin variables): numbers read through the instance
// target read (-5: the global object), objects through Variable_ReadFromObject.
bool Variable_ReadBuiltinFromTarget(const RValue* target, int32_t id, int32_t index, RValue* out);
// Numbers (real, int32, int64, bool) as int targets, objects directly; other kinds false.
bool Variable_WriteBuiltinToTarget(const RValue* target, int32_t id, int32_t index, RValue* value);
// Writes through Variable_WriteToObject on every instance the target names; raises "Unable to find
// any instance for object index '%d'" (-3, or an instance id that does not exist) or "Unable to
// find any instance for object index '%d' name '%s'" (an object index without live instances).
// Destroyed instances are skipped silently.
bool Variable_WriteBuiltinToId(int32_t target, int32_t id, int32_t index, RValue* value);
// The interpreter's read on an instance target (-3, an object index, an instance id): the first
// matching live instance only. Clears and sets the not-found flag.
bool Variable_ReadFromInstanceTarget(int32_t target, int32_t id, int32_t index, RValue* out, bool wantReference,
                                     bool grow);
// The first live instance of an object index, else the instance with that id; null after
// "Unable to find any instance for object index '%d' name '%s'".
CInstance* Code_FindInstanceOfObject(int32_t target);
// What a target names, for error messages: an instance's object name ("<unknown_object>"),
// "accessor", "function", a class name without "vnl_Script_" ("struct" for "___struct___" and for
// bare structs), or "<unknown_object>" with the not-found flag set when nothing is named.
const char* Variable_TargetClassName(const RValue* target);

// ---- the global object and the global scope chain ----

// Slot `slot` of the global object (false when it has no such slot). An unset result becomes a
// method value for the script or builtin named like the global variable, when there is one.
bool Variable_ReadGlobalSlot(int32_t slot, int32_t index, RValue* out, bool wantReference, bool grow);
// Writes the slot with the global object as container, keeping the slot's flags (an unset slot
// gets enumerable, configurable and writable).
void Variable_WriteGlobalSlot(int32_t slot, int32_t index, RValue* value);
// The chain starts at the global object and continues through each object's enclosing-scope link.
// Reads the first object whose cell for `id` is set (an accessor pair through its getter); when no
// cell is set, the method value of the function of that variable's name, when there is one.
bool Variable_ReadFromScopeChain(int32_t id, int32_t index, RValue* out);
// Writes into the first object whose cell is set, else into the global object (an accessor pair
// through its setter; flags kept, 7 for a new cell).
void Variable_WriteToScopeChain(int32_t id, int32_t index, RValue* value);
// Unsets the first set cell: false when its flags lack configurable. True when nothing is set.
bool Variable_DeleteFromScopeChain(int32_t id, int32_t index);

namespace runtime {
// The cell of `id` that `object` itself holds: its slot-array entry when it has a slot array and
// `id` is a slot index, else its member cell. Null when it has none.
RValue* own_cell(QXObjectBase* object, int32_t id);
// The same, made when missing.
RValue* own_cell_created(QXObjectBase* object, int32_t id);
}  // namespace runtime
