// The builtin-function table: registration, name lookup across the three function id spaces,
// and the call by position that compiled code uses.
#include "runtime/builtin_table.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/profiler.h"

namespace {

// One table per process; the destructor frees it at exit when shut-down did not.
struct BuiltinTable {
    BuiltinFunction* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    ~BuiltinTable() { Builtin_FreeTable(); }
};

constinit BuiltinTable g_table;
BuiltinFunction* g_current = nullptr;
runtime::FunctionFinder g_scriptFinder = nullptr;
runtime::FunctionFinder g_extensionFinder = nullptr;

int32_t find_builtin(const char* name)
{
    for (int32_t i = 0; i < g_table.count; ++i)
        if (std::strcmp(g_table.entries[i].name, name) == 0) return i;
    return -1;
}

// Makes `entry` the current builtin for the lifetime of the guard; the previous one is current
// again afterwards, also when the routine raises a script exception.
class CurrentBuiltinScope {
public:
    explicit CurrentBuiltinScope(BuiltinFunction* entry) : saved_(g_current) { g_current = entry; }
    ~CurrentBuiltinScope() { g_current = saved_; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    BuiltinFunction* saved_;
};

// The argument values copied side by side; most calls fit the inline array.
class ArgumentBlock {
public:
    ArgumentBlock(int32_t argc, RValue** args) : values_(inline_) {
        if (argc > kInline) {
            values_ = static_cast<RValue*>(QX_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false));
            if (values_ == nullptr) return;
        }
        for (int32_t i = 0; i < argc; ++i) std::memcpy(&values_[i], args[i], sizeof(RValue));
    }
    ~ArgumentBlock() {
        if (values_ != inline_ && values_ != nullptr) QX_FREE(values_);
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;
    RValue* values() { return values_; }

private:
    static constexpr int32_t kInline = 16;
    RValue inline_[kInline];
    RValue* values_;
};

}  // namespace

bool Builtin_Register(const char* name, BuiltinRoutine routine, int32_t argCount, bool /*flag*/)
{
    if (name == nullptr || name[0] == '\0') {
        DebugConsole_Printf("Builtin_Register: a builtin without a name was refused\n");
        return false;
    }
    // The entry keeps 64 characters; a longer name would be found by no exact lookup.
    if (std::strlen(name) > static_cast<size_t>(runtime::kBuiltinNameMax)) {
        DebugConsole_Printf("Builtin_Register: name longer than %d characters refused: %s\n",
                            runtime::kBuiltinNameMax, name);
        return false;
    }
    if (g_table.count == g_table.capacity) {
        const int32_t capacity = g_table.capacity + runtime::kBuiltinTableGrowth;
        void* block = QX_REALLOC(g_table.entries, sizeof(BuiltinFunction) * static_cast<size_t>(capacity));
        if (block == nullptr) return false;
        g_table.entries = static_cast<BuiltinFunction*>(block);
        g_table.capacity = capacity;
    }
    BuiltinFunction& entry = g_table.entries[g_table.count++];
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    std::strcpy(entry.name, name);
    entry.routine = routine;
    entry.argCount = argCount;
    entry.reserved = -1;
    return true;
}

void Builtin_SetRoutine(const char* name, BuiltinRoutine routine)
{
    if (name == nullptr) return;
    const int32_t index = find_builtin(name);
    if (index >= 0) g_table.entries[index].routine = routine;
}

bool Function_LookupByName(const char* name, int32_t* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // A script hides an extension function and a builtin of the same name, and an extension
    // function hides a builtin.
    if (g_scriptFinder != nullptr) {
        const int32_t n = g_scriptFinder(name);
        if (n >= 0) {
            *id = runtime::kScriptIdBase + n;
            return true;
        }
    }
    if (g_extensionFinder != nullptr) {
        const int32_t n = g_extensionFinder(name);
        if (n >= 0) {
            *id = runtime::kExtensionIdBase + n;
            return true;
        }
    }
    const int32_t index = find_builtin(name);
    if (index < 0) return false;
    *id = index;
    return true;
}

void Builtin_GetEntry(int32_t index, BuiltinFunction** entry, BuiltinRoutine* routine, int32_t* argCount)
{
    if (index < 0 || index >= g_table.count) return;
    BuiltinFunction& e = g_table.entries[index];
    if (entry != nullptr) *entry = &e;
    if (routine != nullptr) *routine = e.routine;
    if (argCount != nullptr) *argCount = e.argCount;
}

RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                            RValue** args)
{
    if (argc < 0) argc = 0;
    ArgumentBlock block(argc, args);
    RValue_ReleaseToUndefined(&result);
    // Compiled code passes the positions resolved at load; an unresolved name leaves -1 there,
    // and calling through it must not read outside the table.
    if (index < 0 || index >= g_table.count || g_table.entries[index].routine == nullptr) {
        VM_ThrowError("Builtin_CallByIndex: no builtin at index %d", index);
        return result;
    }
    if (block.values() == nullptr) return result;  // allocation failure, already reported
    BuiltinFunction* entry = &g_table.entries[index];
    CurrentBuiltinScope scope(entry);
    runtime::ProfileScope section(Profiler::kKindBuiltin, index);
    entry->routine(result, self, other, argc, block.values());
    return result;
}

void Builtin_FreeTable()
{
    if (g_table.entries != nullptr) QX_FREE(g_table.entries);
    g_table.entries = nullptr;
    g_table.count = 0;
    g_table.capacity = 0;
    g_current = nullptr;
}

namespace runtime {

void register_builtin_rows(const BuiltinRow* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (rows[i].routine != nullptr) Builtin_Register(rows[i].name, rows[i].routine, rows[i].argCount, true);
}

int32_t builtin_count() { return g_table.count; }
BuiltinFunction* current_builtin() { return g_current; }
BuiltinFunction* set_current_builtin(BuiltinFunction* entry)
{
    BuiltinFunction* previous = g_current;
    g_current = entry;
    return previous;
}
void set_script_finder(FunctionFinder finder) { g_scriptFinder = finder; }
void set_extension_finder(FunctionFinder finder) { g_extensionFinder = finder; }

}  // namespace runtime
