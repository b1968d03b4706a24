// Method values: CScriptRef, a collector object (object kind 3) holding something callable (a
// script, a compiled routine or a native builtin routine) with an optional bound self and the
// static struct that structs made by a constructor take as prototype; the ways method values and
// native function objects are made; and the call of a method value.
//
// Scripts, their code and the interpreter belong to the code binding, which is not part of the
// object model: it installs its services here (runtime::ScriptServices). Until it does, a method
// value that holds only a script calls nothing, and method values made for a compiled routine
// find no script.
//
// Ownership: method values and function objects belong to the collector; the functions below
// return borrowed pointers (the object lives while the collector can reach it). A static struct
// made by Struct_NewMethodPrototype is kept alive for the whole game by the keep-alive container.
// Thread: main thread only.
// Failure: script errors raised by a called routine unwind through Method_Call to the caller.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"
#include "runtime/object_base.h"
#include "runtime/rvalue.h"

class CScript;

// A compiled routine, and the getter and setter routines of "Property" objects: self, other, the
// result (written by the routine), the argument count and pointers to the arguments (borrowed).
using ScriptRoutine = void (*)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
// The instance-of hook of native function objects: (function object, value) -> 0 no, 1 yes, 2 the
// function has no object prototype.
using InstanceOfHook = int32_t (*)(QXObjectBase* function, const RValue* value);
// The construct hook that "@@new@@" calls: (result, function object, other, argc, arguments).
using ConstructHook = void (*)(RValue* result, QXObjectBase* function, QXObjectBase* other, int32_t argc,
                               RValue* args);

class CScriptRef : public QXObjectBase {
public:
    // Clears every field (both values unset), registers the object with the collector and sets
    // object kind 3.
    CScriptRef(int32_t slotCount, uint32_t defaultCellKind);
    ~CScriptRef() override;

    // Base mark, then greys the enclosing value, the bound self and the static struct.
    bool Mark(uint32_t* bitset, int32_t capacity) override;

    CScript* script = nullptr;                // a script with its code entry, or null
    BuiltinRoutine builtinRoutine = nullptr;  // a native routine, or null
    ScriptRoutine compiledRoutine = nullptr;  // a compiled routine, or null
    RValue enclosing;                         // unset; an object here encloses the call's locals
    RValue boundSelf;                         // object value of the bound self, or unset
    QXObjectBase* staticStruct = nullptr;     // prototype of structs made by this constructor
    InstanceOfHook instanceOf = nullptr;
    ConstructHook construct = nullptr;
    const char* name = nullptr;               // the script's name (constant text), or null
};

namespace runtime {

// What method values need of the scripts and the code binding. Every member may stay null: the
// operation that needs it then does nothing (or finds nothing).
struct ScriptServices {
    // The script whose compiled entry is `routine`, searching the script table from position 0.
    CScript* (*find_script_by_routine)(ScriptRoutine routine) = nullptr;
    // The script's code index (bit 31 set for constructors) and its name.
    int32_t (*script_code_index)(const CScript* script) = nullptr;
    const char* (*script_name)(const CScript* script) = nullptr;
    // Where the script keeps its static struct (null until made).
    QXObjectBase** (*script_static_struct)(CScript* script) = nullptr;
    // Flags of the script's code: bit 0 builds an "Arguments" object and keeps the locals, bit 1
    // keeps the locals after the call.
    int32_t (*code_flags)(const CScript* script) = nullptr;
    // Number of locals of the interpreter's local-variable structs.
    int32_t (*locals_count)() = nullptr;
    // The "Arguments" object of a call.
    QXObjectBase* (*make_arguments)(int32_t argc, RValue* args) = nullptr;
    // Runs the script's code (profiler sections included) with self, other, result, the locals,
    // the arguments and the arguments object (null when none was made).
    void (*execute)(CScript* script, QXObjectBase* self, QXObjectBase* other, RValue* result, QXObjectBase* locals,
                    int32_t argc, RValue* args, QXObjectBase* arguments) = nullptr;
    // The static struct of the script that is running now, made on first use, or null.
    QXObjectBase* (*running_static_struct)() = nullptr;
};
void set_script_services(const ScriptServices& services);
const ScriptServices& script_services();

// The instance-of hook that native function objects get (JS-style "instanceof", installed by the
// property rules); null until installed.
void set_native_instance_of_hook(InstanceOfHook hook);
InstanceOfHook native_instance_of_hook();

// Forgets the cached variable id of "length" (shutdown; it is looked up again on next use).
void forget_cached_length_id();

}  // namespace runtime

// The method value of `value` when it holds one (an object of kind 3), else null.
CScriptRef* Method_FromValue(const RValue* value);

// `value` (overwritten, not released) becomes an object value holding a new empty method value.
void Method_NewEmpty(RValue* value);
// `value` (overwritten, not released) becomes a method value for the compiled routine, bound to
// `self` when given. The script with that routine, when found, gives the constructor flag (code
// index bit 31) and its static struct, made now (class: the script's name) when it has none yet.
void Method_CreateForRoutine(RValue* value, ScriptRoutine routine, QXObjectBase* self);
// A new "[[Method]]" struct with the own-members "toString", kept alive as a root: the static
// struct of a script or code entry.
QXObjectBase* Struct_NewMethodPrototype();
// A new "[[Method]]" struct whose "toString" is Method_ToString, kept alive as a root: the shared
// prototype of function values (method values made from scripts and by the method builtin).
QXObjectBase* Struct_NewFunctionPrototype();
// The "toString" of function values, called with the function value as self: "function", or
// "function" followed by a blank and the function's name when it has one.
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// (declared in object_base.h) A native function object: class "Function", the global "Function"
// prototype, the routine, JS-style instance-of, construction of plain objects when allowed, and
// member "length" = argc.

// Calls the method with `self` (replaced by the bound self when the method is bound) and `other`;
// the result goes to `result`. A script runs through the code binding, with missing arguments
// up to the method's "length" passed as undefined; a builtin routine and a compiled routine run
// with self as the collector's current container. Returns 0; script errors propagate.
int32_t Method_Call(QXObjectBase* self, QXObjectBase* other, RValue* result, CScriptRef* method, int32_t argc,
                    RValue* args);
// When `value` holds a method value: Method_Call with `object` as self and other, then 0. Else 1
// and nothing is called.
int32_t Method_TryCall(QXObjectBase* object, RValue* result, const RValue* value, int32_t argc, RValue* args);
// Calls the object's own member `name` when it holds a method value (Method_TryCall with the
// object as self and other), with `argc` arguments, and releases the result. False, and nothing
// called, when the object is null or has no such member or the member is not a method.
bool Object_CallMethodByName(QXObjectBase* object, const char* name, int32_t argc, RValue* args);

namespace runtime {
// Routines take their self and other as CInstance pointers, but any object may be the self of a
// call (a bound struct, a weak reference). CInstance derives from QXObjectBase alone, so both
// name the same address.
inline CInstance* as_instance(QXObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline QXObjectBase* as_object(CInstance* instance) { return reinterpret_cast<QXObjectBase*>(instance); }
// The call of Method_Call, with the accessor rule for the locals when `accessor` is set: the
// locals are kept only when the code flags have bit 1 (Method_Call keeps them for bit 0 too).
// The accessor pair's method values also fall back to a routine held in their member
// "[[Call_Cpp_Builtin]]".
void call_method_value(QXObjectBase* self, QXObjectBase* other, RValue* result, CScriptRef* method, int32_t argc,
                       RValue* args, bool accessor);
}  // namespace runtime
