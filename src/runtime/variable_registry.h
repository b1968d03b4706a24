// The variable registries: the ids that script code uses for variables.
//   - builtin variables (x, y, room, ...): ids 0 .. count - 1 (at most 500 entries), each with a
//     getter and an optional setter; the ids below the split are per-instance builtins, those
//     from the split on are global builtins;
//   - user variables: id 100000 + n names slot n of the instance-variable name table (also the
//     member id of struct members and instance variables), found through a text-keyed map;
//   - global variables: position in the global-variable name table (the global object's slots);
//   - the legacy name list, for data files of the older format;
//   - the global-flag table: one byte per user variable, 1 when the interpreter reads and writes
//     that name on the global object;
//   - the local-name table of the code entries.
// It also writes and reads the global variables of a saved game.
//
// Ownership: every table keeps its own copies of the names it is given (memory manager blocks);
// callers keep ownership of the texts they pass. Names returned stay valid until the table
// that holds them is re-initialised or freed.
// Lifetime: the builtin-variable table is filled by the registrars at start-up and freed by
// BuiltinVar_FreeTable; the user-variable tables are sized at load by Variable_InitTables; all
// of it is also freed at process exit.
// Thread: main thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/chunk_reader.h"
#include "runtime/hash_map.h"
#include "runtime/rvalue.h"

class CInstance;

namespace runtime {
constexpr int32_t kBuiltinVarMax = 500;          // entries of the builtin-variable table
constexpr int32_t kBuiltinVarIdLimit = 9999;     // ids above this are never builtin variables
constexpr int32_t kUserVariableIdBase = 100000;  // user variable n has id 100000 + n
constexpr int32_t kGlobalFlagCount = 10000;      // entries of the global-flag table at preparation
constexpr int32_t kNameTableGrowth = 8;          // growth step of the variable name tables
constexpr int32_t kNoArrayIndex = static_cast<int32_t>(0x80000000u);  // the whole variable
}  // namespace runtime

// Getter: (self, array index, out value) -> success. Setter: (self, array index, value).
// The array index is runtime::kNoArrayIndex when the variable is used without an index.
using BuiltinVarGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using BuiltinVarSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name;  // own copy
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;  // null: read-only
    bool settable;            // a setter was given
    bool anySelf;             // a per-instance variable whose getter and setter take any self
};

// A growable array of owned name pointers; a null slot is free.
struct cARRAY_CLASS {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t growth = runtime::kNameTableGrowth;
    char** entries = nullptr;

    // Reallocates the array to n entries (new ones null); 0 frees it and clears the count. The
    // names in entries dropped by shrinking are the owner's to free first.
    void SetLength(int32_t n);
};

// ---- builtin variables ----

// Appends an entry (name copied, getter, setter, settable = setter given; `flag` not kept) and
// maps its name to its id. The 501st registration is refused: "INTERNAL ERROR: Adding too many
// variables" goes to the debug console (there is no dialog layer) and the result is false.
bool BuiltinVar_Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, bool flag);
// Id of a builtin variable, or -1.
int32_t BuiltinVar_Find(const char* name);
// The name, or "<unknown built-in variable>" for an id outside 0 .. count - 1.
const char* BuiltinVar_GetName(int32_t id);
// out becomes unset, then the getter's result; false for an id that is no registered variable.
bool BuiltinVar_Read(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out);
// The setter's result; false for an id that is no registered variable or has no setter.
bool BuiltinVar_Write(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value);
// Frees every name, clears the 500 entries, the count, the split and the name map, and frees
// the global-flag table.
void BuiltinVar_FreeTable();

// ---- user and global variables ----

// At load: empties the global-variable and instance-variable name tables and gives them the
// capacities given, and makes a new name-to-id map of 128 entries. The third count (largest
// local count of the data file) is accepted and not used.
void Variable_InitTables(int32_t globalCount, int32_t instanceCount, int32_t localCount = 0);
// The map's id; else the builtin variable's id; else a new user variable in the first free slot
// of the instance-variable name table (100000 + slot).
int32_t Variable_FindOrAddId(const char* name);
// For the linking of the compiled code's variable references: the global slot when the name is
// a global variable; else the map's id; else the builtin variable's id; else a new user
// variable appended at the end of the instance-variable name table. `kind` and `id` are the
// reference's own and are not used.
int32_t Variable_ResolveLoadedName(const char* name, int32_t kind = 0, int32_t id = 0);
// For older data files: the builtin variable's id; else 100000 + position in the legacy list,
// appending the name when it is new.
int32_t Variable_FindOrAddLegacyId(const char* name);
// The map's id, or -1 (nothing is created).
int32_t Variable_FindId(const char* name);
int32_t Variable_FindIdByName(const char* name);
// The name of a builtin or user variable id; "<unknown built-in variable>" or
// "<unknown variable>" when there is none.
const char* Variable_GetName(int32_t id);
// Maps a copy of `name` to `id` (an existing mapping of the name takes the new id).
void Variable_MapNameToId(const char* name, int32_t id);
// Changes whenever a name may come to resolve to another id than Variable_FindOrAddId gave it
// before (tables made afresh, a name mapped anew, builtin variables registered or freed): a
// cache of names' ids stays valid while the epoch stays the same.
uint32_t Variable_NameEpoch();
// The builtin variable's id; else, for kinds 0, 1, 2 and 4, the map's id; else -1.
int32_t Variable_FindIdForDebugger(const char* name, int32_t kind);
// Resizes the global-flag table to 10000 bytes, all 0.
void Variable_InitGlobalFlags();
// The flag byte of user variable `id`; 0 outside the table.
int32_t Variable_IsGlobalName(int32_t id);

// Builds the local-name table from the tail of the function chunk. Layout (little-endian):
// uint32 count, then per code entry: uint32 offset of its name, uint32 local count, and that
// many uint32 offsets of local names. Offsets point at zero-terminated texts inside the file
// (0 names no text). Returns false (table left empty) when the tail or an offset lies outside its
// block.
bool Code_LoadLocalNames(runtime::ChunkReader tail);


namespace runtime {

// Fixes the split between per-instance and global builtin variables at the current count; the
// registrars call it once the per-instance variables are registered.
void fix_builtin_var_split();
// Number of per-instance builtin variables (0 until fixed).
int32_t builtin_var_split();
int32_t builtin_var_count();
// The entry of builtin variable `id`, or null.
const BuiltinVariable* builtin_var_entry(int32_t id);
// Per-instance builtin variables read and write an instance's fields, so BuiltinVar_Read and
// BuiltinVar_Write refuse a self that is not an instance (game-end and global-init code run with
// the global object as self). A registrar marks here, by name, the per-instance variables whose
// getter and setter take any self (they read no instance field, or test the self themselves).
void builtin_var_accept_any_self(const char* name);

// The name tables (for the code binding, which fills the global names at load).
cARRAY_CLASS& instance_variable_names();
cARRAY_CLASS& global_variable_names();
cARRAY_CLASS& legacy_variable_names();
// Stores a copy of `name` in the first free slot of the global-variable name table (appending
// when there is none) and returns the slot, or -1 when no memory was had.
int32_t add_global_variable_name(const char* name);
// Sets the flag byte of user variable `id` (ignored outside the table).
void set_global_name_flag(int32_t id, bool global);

// Variable_GetName reads the legacy list instead of the instance-variable name table for data
// files older than format 15.
void set_legacy_variable_names(bool legacy);

// One code entry of the local-name table.
struct LocalNames {
    char* codeName;
    int32_t count;
    char** names;
};
int32_t local_names_count();
const LocalNames* local_names(int32_t index);

// The global object's slot array, supplied by the object model once the global object exists;
// the saved-game form reads and writes slots 0 .. global count - 1 through it.
struct GlobalSlots {
    RValue* slots;
    int32_t count;
};
using GlobalSlotsProvider = GlobalSlots (*)();
void set_global_slots_provider(GlobalSlotsProvider provider);

}  // namespace runtime
