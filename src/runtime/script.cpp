// The script table, the SCPT reader, running scripts by number and the global-init scripts.
#include "runtime/script.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/chunk_reader.h"
#include "runtime/code_chunks.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/vm_buffer.h"

namespace runtime {
// Script_RunByIndex points this at the arguments of the script it runs and puts the earlier value
// back afterwards, so a script that calls another finds its own arguments again on return.
CurrentArguments g_CurrentArguments;
}  // namespace runtime

namespace {

constexpr char kScriptPrefix[] = "vnl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;  // 11

// Owns the script objects, the name copies and the global-init codes. The two script arrays are
// made and freed together, and `count` is above zero only while both exist, so a position checked
// against `count` may index either one.
struct ScriptTable {
    CScript** scripts = nullptr;  // `count` entries; null for an empty position
    char** names = nullptr;       // private name copies, parallel to `scripts`
    int32_t count = 0;
    CCode** globalInit = nullptr; // made from the GLOB list at preparation
    int32_t globalInitCount = 0;
    QXObjectBase* functionPrototype = nullptr;
    runtime::PendingRoomReader pendingRoom = nullptr;
};

ScriptTable g_scripts;

// Position of script number n (n or n - 100000), or -1 when it names no script.
int32_t position_of(int32_t n)
{
    // Both numberings are accepted: 3 and 100003 name position 3. An empty position counts as no
    // script, so callers may use the entry of a returned position without a null test.
    const int32_t p = n >= runtime::kScriptIdBase ? n - runtime::kScriptIdBase : n;
    if (p < 0 || p >= g_scripts.count || g_scripts.scripts[p] == nullptr) return -1;
    return p;
}

void free_global_init()
{
    // Entries are null where Script_Prepare stopped before reaching them; deleting null does
    // nothing.
    for (int32_t k = 0; k < g_scripts.globalInitCount; ++k) delete g_scripts.globalInit[k];
    QX_FREE(g_scripts.globalInit);
    g_scripts.globalInit = nullptr;
    g_scripts.globalInitCount = 0;
}

void free_scripts()
{
    for (int32_t p = 0; p < g_scripts.count; ++p) {
        // The destructor of the script takes its bytecode object with it.
        delete g_scripts.scripts[p];
        QX_FREE(g_scripts.names[p]);
    }
    QX_FREE(g_scripts.scripts);
    QX_FREE(g_scripts.names);
    g_scripts.scripts = nullptr;
    g_scripts.names = nullptr;
    g_scripts.count = 0;
}

// Sizes both arrays to n empty positions (a table that is not empty is freed first).
bool resize_table(int32_t n)
{
    free_scripts();
    if (n == 0) return true;
    g_scripts.scripts = static_cast<CScript**>(QX_ALLOC(sizeof(CScript*) * size_t(n), true));
    g_scripts.names = static_cast<char**>(QX_ALLOC(sizeof(char*) * size_t(n), true));
    // `count` is still 0 here, so free_scripts walks no entries and only gives back whichever
    // array was obtained.
    if (g_scripts.scripts == nullptr || g_scripts.names == nullptr) {
        free_scripts();
        return false;
    }
    g_scripts.count = n;
    return true;
}

// Runs the compiled routine with `argc` pointers to the values of `args`, in order.
void call_compiled(ScriptRoutine routine, CInstance* self, CInstance* other, RValue* result, int32_t argc,
                   RValue* args)
{
    // Up to 16 argument pointers fit in the local array, so usual calls allocate nothing; a call
    // with 17 takes the heap list.
    constexpr int32_t kOnStack = 16;
    RValue* onStack[kOnStack];
    RValue** pointers = onStack;
    // The destructor frees the list on every way out, also when the routine leaves by an
    // exception.
    struct HeapList {
        RValue** block = nullptr;
        ~HeapList() { QX_FREE(block); }
    } heap;
    if (argc > kOnStack) {
        heap.block = static_cast<RValue**>(QX_ALLOC(sizeof(RValue*) * size_t(argc), false));
        if (heap.block == nullptr) return;  // reported by the memory manager
        pointers = heap.block;
    }
    // The routine gets the addresses of the caller's values, not copies, so what it writes to an
    // argument lands in `args`.
    for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
    routine(self, other, result, argc, argc > 0 ? pointers : nullptr);
}

// ---- the script services of method values ----

CScript* find_by_routine(ScriptRoutine routine) { return Script_FindByRoutine(compiled_routine(routine)); }
int32_t script_code_index(const CScript* script) { return script->codeIndex; }
const char* script_name(const CScript* script) { return script->name; }
QXObjectBase** script_static_struct(CScript* script) { return &script->staticStruct; }
// The flags live on the bytecode object, so a script bound to a compiled routine reports 0.
int32_t script_code_flags(const CScript* script) { return script->code != nullptr ? script->code->codeFlags : 0; }

// Runs a script for a method value. Bytecode gets the locals and arguments directly; a compiled
// routine is called without the locals. Unlike Script_RunByIndex, this neither sets
// g_CurrentArguments nor releases the arguments. A script with neither form leaves `result`
// untouched.
void execute_script(CScript* script, QXObjectBase* self, QXObjectBase* other, RValue* result, QXObjectBase* locals,
                    int32_t argc, RValue* args, QXObjectBase*)
{
    if (script->code != nullptr) {
        VM_ExecuteCode(script->code, runtime::as_instance(self), runtime::as_instance(other), result, locals, argc,
                       args);
        return;
    }
    if (script->compiledEntry == nullptr || script->compiledEntry->routine == nullptr) return;
    call_compiled(as_script_routine(script->compiledEntry->routine), runtime::as_instance(self),
                  runtime::as_instance(other), result, argc, args);
}

// The script whose routine placed the innermost frame of the call chain.
QXObjectBase* running_static_struct()
{
    // The frame carries only a name, so the script is found by comparing it with the names of the
    // compiled entries. Scripts without an entry are passed over, and the answer is null when no
    // frame is active or the innermost one belongs to no script.
    const ScriptCallFrame* frame = runtime::call_chain();
    if (frame == nullptr || frame->name == nullptr) return nullptr;
    for (int32_t p = 0; p < g_scripts.count; ++p) {
        const CScript* script = g_scripts.scripts[p];
        if (script == nullptr || script->compiledEntry == nullptr || script->compiledEntry->name == nullptr) continue;
        // Equal addresses settle the match without reading the text; strcmp covers the same name
        // stored elsewhere.
        if (script->compiledEntry->name == frame->name || std::strcmp(script->compiledEntry->name, frame->name) == 0) {
            return Code_GetStaticStruct(runtime::kScriptIdBase + p);
        }
    }
    return nullptr;
}

}  // namespace

// ---- CScript ----

CScript::CScript(const char* name) : name(name) {}

// Only the bytecode object is owned. The compiled entry and the static struct are merely referred
// to and are left alone.
CScript::~CScript() { delete code; }

// Puts the record back to its unprepared state, so Prepare must run before the script can. The
// name is kept as a pointer, not copied: the text must outlive the script.
bool CScript::Load(const char* recordName, uint32_t codeIndexWord)
{
    name = recordName;
    delete code;
    code = nullptr;
    compiledEntry = nullptr;
    staticStruct = nullptr;
    spare = 0;
    codeIndex = int32_t(codeIndexWord);
    return true;
}

// Binds the script to what it will run: an entry of the compiled code, or a new bytecode object.
// False means there is nothing to bind to, which Script_Prepare reports as an error.
bool CScript::Prepare()
{
    if (runtime::compiled_code()) {
        // The top bit of the code word is not part of the index: 0x80000005 looks up entry 5.
        compiledEntry = CompiledCode_Entry(codeIndex & 0x7fffffff);
        return compiledEntry != nullptr;
    }
    if (!runtime::code_chunk().present) return false;
    // Preparing again replaces the earlier object, which would otherwise leak.
    delete code;
    code = new CCode(codeIndex, 0);
    return true;
}

// ---- the table ----

void Script_Init()
{
    runtime::install_script_services();
    // Done before the early return, because the global-init list is freed even when there are no
    // scripts. With the list gone, the next Script_Prepare builds and runs it anew. The function
    // prototype stays; only Script_Free drops it.
    free_global_init();
    if (g_scripts.scripts == nullptr) return;
    DebugConsole_Printf("Script_Init called with Script_Main_number %d\n", g_scripts.count);
    free_scripts();
}

bool Script_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::install_script_services();
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    // The chunk gives the list of records, but the record and name offsets count from the start of
    // the file, so they are read through a second reader over the whole file.
    runtime::ChunkReader file = chunk.whole_file();
    const uint32_t n = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("SCPT", "script count leaves the chunk");
        return false;
    }
    if (!resize_table(int32_t(n))) return false;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t record = chunk.item(0, k);
        // The position is kept, not closed up, because scripts are known by number: with records
        // A, empty, B, script B is number 2, or 100002.
        if (record == 0) continue;  // an empty position
        // A record is two 32-bit words: the name offset and, 4 bytes on, the code word.
        if (!file.has(record, 8)) {
            runtime::report_bad_chunk("SCPT", "script record outside the file");
            return false;
        }
        const uint32_t nameOffset = file.u32(record);
        const uint32_t codeWord = file.u32(uint64_t(record) + 4);
        const char* name = file.text(nameOffset);
        if (name == nullptr) {
            runtime::report_bad_chunk("SCPT", "script name outside the file");
            return false;
        }
        auto* script = new CScript("");
        script->Load(name, codeWord);
        g_scripts.scripts[k] = script;
        // The table keeps its own copy, while the script holds the pointer into the loaded file.
        g_scripts.names[k] = String_Duplicate(name);
    }
    return true;
}

// Takes a plain position only, not a number from 100000 up, and returns null for an empty position
// as well as for one out of range.
CScript* Script_Get(int32_t position)
{
    if (position < 0 || position >= g_scripts.count) return nullptr;
    return g_scripts.scripts[position];
}

int32_t Script_Count() { return g_scripts.count; }

bool Script_Exists(int32_t n) { return position_of(n) >= 0; }

const char* Script_GetName(int32_t n)
{
    const int32_t p = position_of(n);
    const char* name = p >= 0 ? g_scripts.names[p] : nullptr;
    // The result points into the table's name copy, so it lasts only until the scripts are freed
    // or loaded again.
    return name != nullptr ? runtime::strip_script_prefix(name) : "<undefined>";
}

// Matches the stored name exactly, prefix included, and returns a position. The search runs from
// the end, so of two scripts with one name the later wins.
int32_t Script_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t p = g_scripts.count - 1; p >= 0; --p) {
        if (g_scripts.scripts[p] == nullptr || g_scripts.names[p] == nullptr) continue;
        if (std::strcmp(g_scripts.names[p], name) == 0) return p;
    }
    return -1;
}

// Finds a script by its name with or without the prefix: "foo" matches both "vnl_Script_foo" and
// "foo". The result is an id, so a match at position 7 gives 100007. The highest matching position
// wins, whichever form it has.
int32_t Script_FindIdByName(const char* name)
{
    if (name == nullptr) return -1;
    char prefixed[1024];
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int32_t p = g_scripts.count - 1; p >= 0; --p) {
        const char* own = g_scripts.names[p];
        if (g_scripts.scripts[p] == nullptr || own == nullptr) continue;
        if (std::strcmp(own, prefixed) == 0 || std::strcmp(own, name) == 0) return runtime::kScriptIdBase + p;
    }
    return -1;
}

// Finds only scripts that Prepare has bound to a compiled entry; when several share a routine, the
// lowest position is returned.
CScript* Script_FindByRoutine(CompiledRoutine routine)
{
    for (int32_t p = 0; p < g_scripts.count; ++p) {
        CScript* script = g_scripts.scripts[p];
        if (script != nullptr && script->compiledEntry != nullptr && script->compiledEntry->routine == routine) {
            return script;
        }
    }
    return nullptr;
}

// The counterpart for bytecode: scripts without a bytecode object are passed over.
CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (int32_t p = 0; p < g_scripts.count; ++p) {
        CScript* script = g_scripts.scripts[p];
        if (script != nullptr && script->code != nullptr && script->code->index == codeIndex) return script;
    }
    return nullptr;
}

// ---- running ----

bool Script_RunByIndex(int32_t n, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    // False is returned only when the number names no script. A script with nothing to run counts
    // as run, and `result` is then left as it was.
    const int32_t p = position_of(n);
    if (p < 0) return false;
    CScript* script = g_scripts.scripts[p];
    // A negative count or a missing list means no arguments, so the code below can rely on `argc`
    // values being present.
    if (argc < 0 || args == nullptr) argc = 0;
    if (script->code != nullptr) {
        // Bytecode: an empty buffer has nothing to run; after the run the argument values are
        // released (the interpreter gave them back to `args`).
        if (script->code->codeBuffer == nullptr || script->code->codeBuffer->size <= 0) return true;
        struct ArgumentsScope {
            runtime::CurrentArguments saved = runtime::g_CurrentArguments;
            ~ArgumentsScope() { runtime::g_CurrentArguments = saved; }
        } scope;
        // Code_ExecuteScript takes no argument list, so this is how the arguments reach the
        // bytecode. The scope above restores the earlier list even if the script throws.
        runtime::g_CurrentArguments = {args, argc};
        Code_ExecuteScript(self, other, script->code, result, self != nullptr ? 1 : 0);
        for (int32_t i = 0; i < argc; ++i) RValue_ReleaseToUndefined(&args[i]);
        return true;
    }
    // A script not bound to a routine has nothing to run.
    if (script->compiledEntry == nullptr || script->compiledEntry->routine == nullptr) return true;

    struct ArgumentsScope {
        runtime::CurrentArguments saved = runtime::g_CurrentArguments;
        ~ArgumentsScope() { runtime::g_CurrentArguments = saved; }
    } scope;
    runtime::g_CurrentArguments = {args, argc};
    // Unlike in the bytecode branch, the argument values are not released afterwards; they remain
    // the caller's.
    call_compiled(as_script_routine(script->compiledEntry->routine), self, other, result, argc, args);
    return true;
}

// ---- life cycle ----

bool Script_Prepare()
{
    runtime::install_script_services();
    runtime::ensure_script_function_prototype();

    // Every script must be bound before any global-init code runs, since that code may call them.
    // The first script that cannot be bound ends the preparation.
    for (int32_t p = 0; p < g_scripts.count; ++p) {
        CScript* script = g_scripts.scripts[p];
        if (script == nullptr || script->Prepare()) continue;
        char reason[64];
        if (runtime::compiled_code()) {
            std::snprintf(reason, sizeof reason, "no compiled code for code index %d", script->codeIndex & 0x7fffffff);
        } else {
            std::snprintf(reason, sizeof reason, "no CODE chunk for code index %d", script->codeIndex & 0x7fffffff);
        }
        VM_ThrowError("COMPILATION ERROR in Script: %s\n%s", g_scripts.names[p], reason);
        return false;
    }

    // Once per loaded game: the table exists from the first run until Script_Init or Script_Free.
    if (g_scripts.globalInit != nullptr) return true;
    const std::vector<int32_t>& list = runtime::global_init_codes().code_indices;
    if (list.empty()) return true;
    const int32_t count = int32_t(list.size());
    g_scripts.globalInit = static_cast<CCode**>(QX_ALLOC(sizeof(CCode*) * size_t(count), true));
    if (g_scripts.globalInit == nullptr) return true;  // reported by the memory manager
    // Set before the loop, so when the loop stops early the remaining entries are null but still
    // counted.
    g_scripts.globalInitCount = count;
    CInstance* global = runtime::as_instance(runtime::g_GlobalObject);
    for (int32_t k = 0; k < count; ++k) {
        // Asked before each code: once one of them has ended the game, those after it do not run.
        if (g_scripts.pendingRoom != nullptr && g_scripts.pendingRoom() == runtime::kPendingRoomGameEnded) break;
        CCode* code = new CCode(list[size_t(k)], 0);
        // Stored before it runs, so the table already owns the code if the run throws.
        g_scripts.globalInit[k] = code;
        RValue scratch = RValue_MakeUndefined();
        // Nobody reads the result of a global-init code, but it may hold a string or an array;
        // this gives it back at the end of each round, also on an exception.
        struct Release {
            RValue* value;
            ~Release()
            {
                if (RValue_OwnsRef(*value)) RValue_Release(value);
            }
        } release{&scratch};
        Code_Execute(global, global, code, &scratch, 0);
    }
    return true;
}

void Script_Free()
{
    // Logged first, because the calls below set both counts to 0.
    DebugConsole_Printf("Script_Free called with %d and global %d\n", g_scripts.count, g_scripts.globalInitCount);
    free_scripts();
    free_global_init();
    // The prototype is only taken off the roots, not deleted: objects belong to the collector,
    // which can free it once nothing else refers to it.
    if (g_scripts.functionPrototype != nullptr) GC_RemoveRoot(g_scripts.functionPrototype);
    g_scripts.functionPrototype = nullptr;
}

namespace runtime {

void set_pending_room_reader(PendingRoomReader reader) { g_scripts.pendingRoom = reader; }

const char* strip_script_prefix(const char* name)
{
    // Returns a pointer into the given text, so nothing is allocated and the result lives as long
    // as `name`.
    return std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength : name;
}

QXObjectBase* script_function_prototype() { return g_scripts.functionPrototype; }

QXObjectBase* ensure_script_function_prototype()
{
    // Made on first use and then shared; after Script_Free the next call makes a new one.
    if (g_scripts.functionPrototype == nullptr) g_scripts.functionPrototype = Struct_NewFunctionPrototype();
    return g_scripts.functionPrototype;
}

int32_t global_init_count() { return g_scripts.globalInitCount; }

CCode* global_init_code(int32_t k)
{
    // Null is also the answer for a valid `k` whose code was not reached because the game ended
    // first.
    if (k < 0 || k >= g_scripts.globalInitCount) return nullptr;
    return g_scripts.globalInit[k];
}

void install_script_services()
{
    // Starts from the services already installed and replaces only the ones below, so fields set
    // by others survive. Repeating the call is harmless, which lets Script_Init, Script_Load and
    // Script_Prepare each make it, whichever runs first.
    ScriptServices services = script_services();
    services.find_script_by_routine = find_by_routine;
    services.script_code_index = script_code_index;
    services.script_name = script_name;
    services.script_static_struct = script_static_struct;
    services.code_flags = script_code_flags;
    services.execute = execute_script;
    services.running_static_struct = running_static_struct;
    set_script_services(services);
    // This finder yields plain positions, not ids from 100000 up.
    set_script_finder(Script_FindByName);
}

}  // namespace runtime
