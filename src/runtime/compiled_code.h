// The compiled game's code descriptor (CompiledCodeInterface) and its binding at load: the game's
// code was compiled ahead of time into native routines, and the game hands the runner one
// descriptor with its routines (code entry i belongs to code index i of the data file), the
// variable names and the builtin names that the routines use. The runner resolves those names
// when the data file loads:
//   1. Code_OpenCompiled, when the data file is opened: the descriptor is made and filled, its
//      code count becomes the runner's code count and its call-chain head is installed;
//   2. Code_PrepareGlobals, before any chunk is processed: the global variables of the
//      descriptor and the global object;
//   3. Code_BindCompiled, after every chunk was processed: the remaining variable references,
//      the builtin references and the function index of each code entry.
//
// The runner always runs compiled code (runtime::compiled_code() is on); the bytecode of the data
// file's CODE chunk is then not used. A program that runs bytecode instead (the interpreter's
// tests) turns the setting off once at its start.
//
// Ownership: the descriptor record is the runner's (made by Code_OpenCompiled, freed by
// CompiledCode_Free); the tables it points to are the compiled game's, which the runner patches in
// place (ids and indices). The instance-slot name table made by Code_BindCompiled is the runner's.
// Lifetime: from the opening of the data file until CompiledCode_Free at shutdown.
// Thread: main thread only.
// Failure: an unknown builtin name leaves its index -1 without a message; nothing here raises.
#pragma once

#include <cstdint>

#include "runtime/script_call_frame.h"
#include "runtime/script_ref.h"

class CInstance;

// The routine of an object event.
using EventRoutine = void (*)(CInstance* self, CInstance* other);
// A routine of either shape as stored in the table (scripts are ScriptRoutine, runtime/script_ref.h).
using CompiledRoutine = void (*)();

// A variable name that the compiled code uses; `id` is -1 in the game's table (or an instance
// variable id of 100000 and more fixed in advance) and becomes the resolved id at load.
struct VariableRef {
    const char* name;
    int32_t id;
};

// A function name that the compiled code calls by index; `index` is resolved at load (-1 when
// the name is unknown).
struct FunctionRef {
    const char* name;
    int32_t index;
};

// Code entry i of the compiled table: "vnl_Object_<object>_<event>_<number>" (an event),
// "vnl_Script_<name>" or "vnl_GlobalScript_<name>" (scripts), its routine and its own FunctionRef
// (index 100000 + i in the game's table).
struct CompiledCodeEntry {
    const char* name;
    CompiledRoutine routine;
    FunctionRef* ref;
};

inline CompiledRoutine compiled_routine(EventRoutine routine) { return reinterpret_cast<CompiledRoutine>(routine); }
inline CompiledRoutine compiled_routine(ScriptRoutine routine) { return reinterpret_cast<CompiledRoutine>(routine); }
inline EventRoutine as_event_routine(CompiledRoutine routine) { return reinterpret_cast<EventRoutine>(routine); }
inline ScriptRoutine as_script_routine(CompiledRoutine routine) { return reinterpret_cast<ScriptRoutine>(routine); }

struct CompiledCodeInterface {
    const uint8_t* embeddedData;      // game data held in memory, or null (the data file is read)
    int32_t embeddedSize;             // bytes of the embedded data
    int32_t globalCount;              // global variables; the first globalCount variable refs
    int32_t instanceSlotCount;        // instance-variable slots
    int32_t codeCount;                // records of `entries`
    VariableRef** variableRefs;       // null-terminated
    FunctionRef** functionRefs;       // null-terminated
    CompiledCodeEntry* entries;       // codeCount records; entry i is code index i
    ScriptCallFrame** callChainHead;  // the head pointer the routines keep the call chain in
};

// Fills the nine fields; defined by the compiled game (game/), which the entry point installs
// with runtime::set_compiled_code_describer.
void CompiledCode_Describe(CompiledCodeInterface* descriptor);

namespace runtime {

// The compiled-code setting: on, every code entry binds to a compiled routine; off, code entries
// and scripts take their bytecode from the CODE records (runtime/code_chunks.h) and run through
// the interpreter (runtime/vm.h). It is fixed per program: on in the runner; a program that runs
// bytecode sets it before any data file is loaded. reset_state puts it back on.
bool compiled_code();
void set_compiled_code(bool on);

using CompiledCodeDescriber = void (*)(CompiledCodeInterface* descriptor);
// The routine that Code_OpenCompiled calls to fill the descriptor (null: no compiled game).
void set_compiled_code_describer(CompiledCodeDescriber describer);

// The runner's code count: the descriptor's, else 0.
int32_t code_count();
// Instance-variable name table made at binding (slot n: the name of id 100000 + n, or null).
const char* instance_slot_name(int32_t slot);

}  // namespace runtime

// Step 1: makes the descriptor, fills it through the installed describer, takes its code count and
// reads the call chain through its head from now on. False (no descriptor) when no describer is
// installed. A descriptor made before is freed first.
bool Code_OpenCompiled();
// The descriptor, or null before Code_OpenCompiled / after CompiledCode_Free.
CompiledCodeInterface* CompiledCode_Get();
// Entry `index` of the compiled table; null without a descriptor or outside 0 .. count - 1.
CompiledCodeEntry* CompiledCode_Entry(int32_t index);
// Step 2, with the VARI chunk's counts: with a descriptor, its positive global count replaces
// `globalCount` (only while the global object does not exist yet) and its positive slot count
// replaces `instanceCount`, the variable tables are sized to them and the first global-count
// variable refs are resolved in order (Variable_ResolveLoadedName), each name also entered in the
// global-variable name table. Then, when there is no global object yet, it is made: a struct with
// max(global count, instance count) slots in the oldest generation, remembered by the collector,
// holding the keep-alive container as "ObjectContainer"; its slots back the saved-game globals.
void Code_PrepareGlobals(int32_t globalCount, int32_t instanceCount);
// Step 3 (nothing without a descriptor): every variable ref with an id of 100000 and more names
// slot id - 100000 of the instance-variable tables and maps its name to that id; every other ref
// gets Variable_FindOrAddLegacyId(name). Every function ref gets Function_LookupByName(name)
// (-1 when unknown). Every code entry's own ref takes Function_LookupByName(entry name) when that
// is above 0, else keeps its fixed index.
void Code_BindCompiled();
// Frees the descriptor and the instance-slot name table; the call chain head goes back to the
// runner's own; the code count becomes 0.
void CompiledCode_Free();
