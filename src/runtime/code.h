// Code entries: every piece of game code the runner can run (an object event, a script, a room or
// instance creation code, a global-init script, a game-end code) is a CCode, addressed by its code
// index, and bound to entry `index` of the compiled game's table (runtime/compiled_code.h). This
// file holds CCode, the list of all code entries, the code table that rooms and instances refer
// to by position, the run entry that every caller of game code uses and the static structs of
// scripts and code entries.
//
// Ownership: a CCode belongs to whoever made it (the script table, the global-init table, objects,
// rooms) and is deleted by that owner; the code table only refers to them. Names point into the
// compiled game's table. Static structs belong to the collector and stay alive as roots.
// Lifetime: entries are made while the data file loads and deleted at shutdown by their owners.
// Thread: main thread only.
// Failure: a failure of game code never comes back as a result: it travels as a script exception
// (QXVNLException) through Code_Execute / Code_Run to the caller that protects the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/compiled_code.h"
#include "runtime/object_base.h"
#include "runtime/rvalue.h"

struct VMBuffer;  // the interpreter's view of a code entry's bytecode (builds without compiled code)

class CCode {
public:
    // Builds the entry for code index `index` (bit 31 cleared) with kind (flags & 0xff) + 1 and
    // puts it at the head of the list of all code entries. With the compiled-code setting on it is
    // bound to compiled entry `index`: its name is the entry's name and it is a script when that
    // name begins with "vnl_Script" or "vnl_GlobalScript". With it off, it gets a VMBuffer over
    // CODE record `index` (name, start offset, locals and argument counts, code flags from the
    // record). An index outside the table binds nothing (no name, no entry, no buffer).
    CCode(int32_t index, int32_t flags);
    // Unlinks the entry from the list of all code entries unless `unlisted` is set; deletes its
    // buffers.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;              // list of all code entries, newest first
    int32_t kind = 1;                   // 1 + the creation flags
    uint8_t flagByte = 1;
    const char* sourceText = "";        // the code's source text ("" without a debug companion)
    RValue value;                       // unset at creation
    VMBuffer* codeBuffer = nullptr;     // builds without compiled code only
    VMBuffer* debugBuffer = nullptr;    // builds without compiled code only
    const char* sourceTextCopy = "";
    const char* name = nullptr;         // the compiled entry's name
    int32_t index = 0;                  // the code index
    CompiledCodeEntry* entry = nullptr; // the compiled entry, or null
    bool unlisted = false;              // set: the destructor leaves the list alone
    int32_t isScript = 0;               // 1 for script entries
    int32_t startOffset = 0;            // bytecode: where the entry starts inside its block
    int32_t localsCount = 0;
    int32_t argumentCount = 0;
    int32_t codeFlags = 0;              // bit 31: bit 31 of the code index
    QXObjectBase* staticStruct = nullptr;  // made on first request (Code_GetStaticStruct)
};

// Appends a new CCode for `index` to the code table (a null entry for index -1, and when the
// compiled-code setting is off and no CODE chunk was read) and returns its
// position; 0 without appending when the table cannot grow. The table grows to
// (capacity x 3 + 1) / 2 entries, or to the runner's code count when that gives 0, and always to
// at least one more entry than it holds.
int32_t Code_AddToTable(int32_t index, int32_t flags);
// Table entry `position`, or null outside 0 .. count - 1.
CCode* Code_GetByIndex(int32_t position);
// Deletes every entry of the code table and frees it (the entries belong to the table).
void Code_FreeTable();

// Run a code entry (Code_Run) and return its result, always true. Code_Execute serves events,
// creation codes, global-init and game-end code; Code_ExecuteScript serves Script_RunByIndex.
// `flag` is handed on to the interpreter, which does not use it. A null code runs nothing.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);
// Unless the execution switch is off: clears the pending-error flag and calls the entry's routine,
// a script entry as ScriptRoutine(self, other, result, 0, null), an event entry as
// EventRoutine(self, other); an entry with bytecode runs in the interpreter with the current
// arguments (runtime/script.h). Always true.
bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag);

// The static struct of script or code id `id` (100000 + n): script n's, else that of the first
// code entry on the list of all code entries with index n; made on first request and kept. Null
// for ids below 100000 and when neither exists.
QXObjectBase* Code_GetStaticStruct(int32_t id);

// The shutdown sequence calls it; there is nothing to do.
void Noop_CodeShutdown();

// Set by the interpreter's errors; cleared by every Code_Run.
extern bool g_CodePendingError;

namespace runtime {

// The execution switch: on at start; the command-line option "-oldexec" turns it off, and then
// running any code entry does nothing and reports success.
void set_code_execution(bool on);
bool code_execution();

// The list of all code entries: newest first, and its length.
CCode* code_list_head();
int32_t code_list_count();
// Entries and capacity of the code table.
int32_t code_table_count();
int32_t code_table_capacity();

// A script entry's name begins with "vnl_Script" (10 characters) or "vnl_GlobalScript" (16).
bool is_script_name(const char* name);

// Where bytecode entries find their source text and line table (the companion debug file, which
// the host reads): CCode's constructor asks with the code index. Null members or null answers:
// "" and no debug buffer.
struct CodeDebugSource {
    const char* (*source_text)(int32_t code_index) = nullptr;
    // The {bytecode offset, source position} pairs and their u32 word count.
    const uint8_t* (*line_table)(int32_t code_index, uint32_t* words) = nullptr;
    // The source line of a bytecode offset through a line table of `words` u32 words and the
    // source text (-1 when the table has no pair at or before it); the line's text goes to
    // `line_text` (at most `size` - 1 bytes and a NUL). Error reports quote both.
    int32_t (*source_line)(const uint8_t* table, uint32_t words, uint32_t offset, const char* text, char* line_text,
                           size_t size) = nullptr;
};
void set_code_debug_source(const CodeDebugSource& source);
const CodeDebugSource& code_debug_source();

}  // namespace runtime
