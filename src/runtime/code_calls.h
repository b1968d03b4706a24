// Services of compiled code and of the runtime that run code held in values and reach instances:
// calling a callable value, reading a variable by instance kind with the standard failure texts,
// and the kind getter of a value. (The instance-by-id lookup, Instance_FindById, belongs to the
// world's instance-id map: world/instance_target.h.)
//
// Ownership: values handed in are borrowed; `result` and `out` must hold valid values on entry
// (their old content is released before they are overwritten) and what they receive is the
// caller's.
// Thread: main thread only.
// Failure: the messages below are script errors raised through VM_ThrowError (runtime/error.h);
// while errors are suppressed the operation goes on as described.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

// `out` (overwritten, not released) becomes a method value for function `index` bound to `self`
// (none when null), as the builtin method() makes it: a builtin position (0 .. builtin count - 1)
// or the id of an existing script (100000 + position). False, `out` untouched, when the index
// names neither.
bool Method_ForFunctionIndex(RValue* out, int32_t index, CInstance* self);

// The method value that the method builtin makes for `function`, bound to `bound` (null: unbound),
// into `result` (overwritten, not released); `result` is left alone when the function names nothing.
//   - a callable method value gives its script (its own, or the script whose compiled routine is
//     its routine); a method of no script gives nothing;
//   - a number read as an int32: -1 gives nothing; an index whose low 24 bits are below the
//     builtin count gives a new native function object for that builtin, unbound; with bit
//     0x1000000 set nothing; below 100000 the script whose code has that code index; from 100000
//     on the script of position index - 100000;
//   - a script gives a new method value of class "method" whose prototype is the shared
//     "[[Method]]" struct of function values, with the script's name, its static struct (made now
//     when it has none: the code's, else a new "[[Method]]" struct named after the script, kept in
//     both) and its constructor flag (bit 31 of its code index). It refers to the script when the
//     script has a code object, else to the script's compiled routine.
// "@@NewVNLObject@@" makes the method of a constructor number through it.
void Method_ForFunction(RValue* result, const RValue* function, QXObjectBase* bound);

// Calls `function` with `argc` arguments (pointers, borrowed) and returns `result`:
//   - a number (real, int32, int64, bool) is a function index: a builtin (0 .. builtin count - 1)
//     or an existing script (100000 + position) becomes a method value bound to `self` first;
//     any other number raises "attempting to call invalid function with script index %d";
//   - a value that is not a method raises "argument is not a method, unable to call";
//   - the result is released and made undefined, then the method runs: with its bound self when it
//     has one, else `self`; a script method gets copies of the arguments (references taken, released
//     afterwards).
RValue* Method_CallValue(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* function,
                         RValue** args);

// Reads variable `id` (whole, or at `index`) of the first instance that the instance kind names
// (-3 the first active instance, an object index, an instance id; other kinds name none) into
// `out`. On failure raises
// "Variable Index [%d] out of range [%d] - %d.%d(%d,%d)" when the index lay outside the array,
// "Unable to find any instance for object index '%d' name '%s'" when no instance matched, else
// "Variable Get %d (%d, %d)" (kind -1 shown as the current self's instance id), and gives false.
bool Variable_ReadFromKind(int32_t kind, int32_t id, int32_t index, RValue* out);

// The kind word's low 24 bits.
int32_t RValue_GetKind(const RValue* value);
