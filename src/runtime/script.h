// Scripts: the script table (one CScript per entry of the data file's SCPT chunk; script n has the
// id 100000 + n, and every operation that takes a script number accepts both), lookup by name, id
// and routine, running a script by number, and the global-initialisation scripts that the GLOB
// chunk lists, which run once per loaded game before the first room starts (Script_Prepare).
//
// SCPT chunk body (little-endian; offsets count from the start of the data file): u32 count n, then
// n u32 offsets of script records (0: an empty position). A record: u32 offset of the name (a
// NUL-terminated UTF-8 text), u32 code index (bit 31 is a flag, cleared when used as an index).
//
// Ownership: the table owns its CScript objects and one private copy of each name; CScript::name
// points into the loaded data file. The global-init table owns its CCode entries.
// Lifetime: emptied by Script_Init before the chunks of a data file are read, filled by
// Script_Load, bound (and the global-init scripts run) by Script_Prepare, freed by Script_Free.
// Thread: main thread only.
// Failure: unknown script numbers give false (running), null or -1 (lookups), "<undefined>"
// (names). Errors raised by a script's code are script exceptions that pass through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/code.h"
#include "runtime/pending_room.h"
#include "runtime/script_ref.h"

class CScript {
public:
    // name := `name`; every other field zero.
    explicit CScript(const char* name);
    // Deletes the code entry when there is one.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // From an SCPT record: the name (inside the data file) and the code index word; a code entry
    // already held is deleted and the other fields are zeroed. True.
    bool Load(const char* recordName, uint32_t codeIndexWord);
    // Compiled-code setting on: binds the script to compiled entry (code index & 0x7fffffff);
    // false when the compiled table has no such entry. Off: makes its code entry from the CODE
    // record of its code index; false when no CODE chunk was read.
    bool Prepare();
    CCode* GetCode() const { return code; }

    CCode* code = nullptr;                      // builds without compiled code only
    CompiledCodeEntry* compiledEntry = nullptr; // set by Prepare
    QXObjectBase* staticStruct = nullptr;       // made on first request (Code_GetStaticStruct)
    int32_t codeIndex = 0;                      // from the SCPT record, bit 31 included
    const char* name = nullptr;
    int32_t spare = 0;
};

// ---- the table ----

// Before the chunks of a data file are read: prints "Script_Init called with Script_Main_number
// %d\n" on the debug console, deletes every script, name copy and global-init entry, and frees the
// arrays. Installs the script services of method values and the script finder of the builtin
// table. Nothing but the installation when there is no table.
void Script_Init();
// The SCPT reader. The body and every record, name and offset must lie inside the file: a chunk
// that fails a check is reported as a bad chunk (positions read so far are kept) and gives false.
bool Script_Load(uint8_t* body, uint32_t size, uint8_t* fileBase);
CScript* Script_Get(int32_t position);
int32_t Script_Count();
bool Script_Exists(int32_t n);
// The name without a leading "vnl_Script_"; "<undefined>" for an unknown or empty position.
const char* Script_GetName(int32_t n);
// The last position holding a script of exactly this name, or -1.
int32_t Script_FindByName(const char* name);
// 100000 + the last position whose name is "vnl_Script_<name>" or `name` itself, or -1.
int32_t Script_FindIdByName(const char* name);
// The first script whose compiled entry's routine is `routine`, or null.
CScript* Script_FindByRoutine(CompiledRoutine routine);
// The first script whose code entry has code index `codeIndex`, or null (only builds without
// compiled code give scripts code entries).
CScript* Script_FindByCodeIndex(int32_t codeIndex);

// ---- running ----

// Runs script n (n or n - 100000) with `argc` values of `args` (may be null when argc is 0): the
// compiled routine gets argc pointers to them, in order, while the current argument globals name
// them; bytecode runs in the interpreter, after which the argc values are released (each becomes
// undefined). False when n names no script; true otherwise.
bool Script_RunByIndex(int32_t n, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);

// ---- life cycle ----

// Once the data file is loaded: makes the shared script-function prototype (the first time),
// binds every script to its compiled entry, then runs the global-init scripts in GLOB order with
// the global object as self and other, stopping when one ends the game (kPendingRoomGameEnded). False
// after "COMPILATION ERROR in Script: %s\n%s" (raised through VM_ThrowError) when a script cannot
// be bound. The global-init scripts run once per loaded game: a second call before the next
// Script_Init or Script_Free binds again and runs none.
bool Script_Prepare();
// Shutdown: prints "Script_Free called with %d and global %d\n", deletes every script, name copy
// and global-init entry, frees the tables and forgets the script-function prototype.
void Script_Free();

namespace runtime {

// The arguments of the running call, through which the interpreter and the builtins see them;
// Script_RunByIndex sets them for the duration of the script and restores them after.
struct CurrentArguments {
    RValue* values = nullptr;
    int32_t count = 0;
};
extern CurrentArguments g_CurrentArguments;

// The pending room code of the game flow; kPendingRoomGameEnded means the game ended. Until the
// game flow installs its reader the game never counts as ended.
using PendingRoomReader = int32_t (*)();
void set_pending_room_reader(PendingRoomReader reader);

// The shared "[[Method]]" prototype of function values, or null before the first Script_Prepare.
QXObjectBase* script_function_prototype();
// The same prototype, made now when it does not exist yet (its "toString" is Method_ToString).
QXObjectBase* ensure_script_function_prototype();
// The global-init table: its length and entry k (null outside it).
int32_t global_init_count();
CCode* global_init_code(int32_t k);

// `name` without a leading "vnl_Script_" (the name a script is shown by).
const char* strip_script_prefix(const char* name);

// Installs the script services of method values (runtime/script_ref.h; members that belong to the
// interpreter are left as they are) and the script finder of the builtin table.
void install_script_services();

}  // namespace runtime
