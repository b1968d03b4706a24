// The builtin-function table: every builtin that game code can call, registered by name at
// start-up; compiled code calls builtins by their position, the data-file linking and the
// interpreter find them by name. Function_LookupByName maps one name to an id in one of three id
// spaces: scripts (100000 + n), extension functions (500000 + n) and builtins (table position).
//
// Ownership: the table owns its entries (names are copied); entries are never removed, so a
// position stays valid until Builtin_FreeTable. Entry pointers stay valid while no builtin is
// registered (registration may move the table).
// Lifetime: filled once during start-up before any code runs; freed by Builtin_FreeTable at
// shut-down (and at process exit, if still filled).
// Thread: main thread only; nothing here is locked.
// Failure: a registration that is refused (null, empty or over-long name) is reported on the
// debug console and registers nothing. A call by an index outside the table raises a script
// runtime error.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

// Result by reference, self, other, argument count, arguments (borrowed: the routine must not
// release them). The routine writes its result into `result`.
using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args);

namespace runtime {
constexpr int32_t kBuiltinNameMax = 64;        // characters, without the terminator
constexpr int32_t kBuiltinTableGrowth = 500;   // entries added when the table is full
constexpr int32_t kScriptIdBase = 100000;      // script n has function id 100000 + n
constexpr int32_t kExtensionIdBase = 500000;   // extension function n has id 500000 + n
constexpr int32_t kStackScriptCall = 499999;   // a call whose script id is the top value
}  // namespace runtime

struct BuiltinFunction {
    char name[runtime::kBuiltinNameMax + 1];  // compared exactly
    BuiltinRoutine routine;
    int32_t argCount;  // -1: any number
    int32_t reserved;  // always -1
};

// Appends an entry (name copied, routine, argument count, -1). `flag` is accepted and not kept.
// A name may be registered twice; lookups take the first entry. Returns false when the name is
// null, empty or longer than 64 characters (logged, nothing registered).
bool Builtin_Register(const char* name, BuiltinRoutine routine, int32_t argCount, bool flag);
// The first entry with exactly this name gets `routine`; unknown names change nothing.
void Builtin_SetRoutine(const char* name, BuiltinRoutine routine);
// Id of a function name: a script first (the last script of that name), then an extension
// function, then the first builtin entry of that name. False and -1 for a null, empty or
// unknown name.
bool Function_LookupByName(const char* name, int32_t* id);
// Fills the three outputs (any may be null) for 0 <= index < count; other indexes leave them
// unchanged.
void Builtin_GetEntry(int32_t index, BuiltinFunction** entry, BuiltinRoutine* routine, int32_t* argCount);
// Calls builtin `index` for compiled code: the argument values are copied as they are (no
// references added) into one array, the result's old content is released and it becomes
// undefined, and the entry is current while its routine runs (restored afterwards, also when the
// routine raises). Returns `result`.
RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                            RValue** args);
// Frees the table; count and capacity become 0.
void Builtin_FreeTable();

namespace runtime {

// One row of a builtin family's table. Every family registers its builtins as a table of rows
// through register_builtin_rows; the row order is the builtins' numbering in compiled code. A row
// with a null routine names a member whose subsystem is not built yet: it is skipped, so the rows
// after it move up until it lands.
struct BuiltinRow {
    const char* name;
    BuiltinRoutine routine;  // null: not built yet, skipped
    int32_t argCount;        // -1: any number; the routine checks the count itself
};
// Registers the rows in order, each with Builtin_Register(name, routine, argCount, true).
void register_builtin_rows(const BuiltinRow* rows, int32_t count);
template <int32_t N>
void register_builtin_rows(const BuiltinRow (&rows)[N])
{
    register_builtin_rows(rows, N);
}

// Number of registered builtins.
int32_t builtin_count();
// The entry of the builtin that is running, or null outside builtins.
BuiltinFunction* current_builtin();
// Makes `entry` the current builtin (the name argument errors quote) and returns the previous one.
BuiltinFunction* set_current_builtin(BuiltinFunction* entry);

// Name lookups of the script table and of the extension packages: position of `name`, or -1.
// Each stays null (no such functions) until its component installs it: the script table
// installs Script_FindByName, the extension packages Extension_FindFunction.
using FunctionFinder = int32_t (*)(const char* name);
void set_script_finder(FunctionFinder finder);
void set_extension_finder(FunctionFinder finder);

}  // namespace runtime
