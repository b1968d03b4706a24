// The variable registries: builtin variables, user, global and legacy variable names, the
// global-flag table and the local-name table. The saved-game form of the globals is in
// variable_globals_save.cpp.
#include "runtime/variable_registry.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/instance_pages.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry_state.h"

namespace runtime {

// ---- process-wide state ----

// The name-to-id map owns copies of its keys.
void free_map_keys(StringIdMap& map)
{
    map.for_each([](StringIdMap::Entry& entry) { QX_FREE(const_cast<char*>(entry.key)); });
    map.Free();
}

void free_names(cARRAY_CLASS& table)
{
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i] != nullptr) QX_FREE(table.entries[i]);
    table.SetLength(0);
}

void free_global_flags(RegistryState& state)
{
    if (state.globalFlags != nullptr) QX_FREE(state.globalFlags);
    state.globalFlags = nullptr;
    state.globalFlagCount = 0;
}

namespace {

void free_local_names(RegistryState& state)
{
    for (int32_t i = 0; i < state.localNameCount; ++i) {
        LocalNames& entry = state.localNames[i];
        for (int32_t k = 0; k < entry.count; ++k) QX_FREE(entry.names[k]);
        if (entry.names != nullptr) QX_FREE(entry.names);
        QX_FREE(entry.codeName);
    }
    if (state.localNames != nullptr) QX_FREE(state.localNames);
    state.localNames = nullptr;
    state.localNameCount = 0;
}

}  // namespace

RegistryState::~RegistryState()
{
    BuiltinVar_FreeTable();
    free_map_keys(nameMap);
    free_names(instanceNames);
    free_names(globalNames);
    free_names(legacyNames);
    free_local_names(*this);
}

constinit RegistryState g_registry;

namespace {

RegistryState& S() { return g_registry; }

StringIdMap& name_map()
{
    if (S().nameMap.capacity() == 0) S().nameMap.Init();
    return S().nameMap;
}

// Stores a copy of `name` at `slot` of `table`, growing it by its step as needed; the count is
// raised to cover the slot. Returns false when no memory was had.
bool store_name(cARRAY_CLASS& table, int32_t slot, const char* name)
{
    if (slot >= table.capacity) {
        int32_t capacity = table.capacity;
        while (capacity <= slot) capacity += table.growth;
        table.SetLength(capacity);
        if (table.capacity <= slot) return false;
    }
    char* copy = String_Duplicate(name);
    if (copy == nullptr) return false;
    if (table.entries[slot] != nullptr) QX_FREE(table.entries[slot]);
    table.entries[slot] = copy;
    if (table.count <= slot) table.count = slot + 1;
    return true;
}

int32_t first_free_slot(const cARRAY_CLASS& table)
{
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i] == nullptr) return i;
    return table.count;
}

// Enters a new user variable at `slot` and maps its name; -1 when no memory was had.
int32_t add_user_variable(const char* name, int32_t slot)
{
    if (!store_name(S().instanceNames, slot, name)) return -1;
    const int32_t id = kUserVariableIdBase + slot;
    Variable_MapNameToId(name, id);
    return id;
}

}  // namespace
}  // namespace runtime

using runtime::S;

// ---- pointer arrays ----

void cARRAY_CLASS::SetLength(int32_t n)
{
    if (n <= 0) {
        if (entries != nullptr) QX_FREE(entries);
        entries = nullptr;
        capacity = 0;
        count = 0;
        return;
    }
    void* block = QX_REALLOC(entries, sizeof(char*) * static_cast<size_t>(n));
    if (block == nullptr) return;  // the old array stays
    entries = static_cast<char**>(block);
    for (int32_t i = capacity; i < n; ++i) entries[i] = nullptr;
    capacity = n;
    if (count > n) count = n;
}

// ---- builtin variables ----

bool BuiltinVar_Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, bool /*flag*/)
{
    runtime::RegistryState& state = S();
    if (state.builtinCount >= runtime::kBuiltinVarMax) {
        // A registrar that overflows the table is a build fault of the runner: the user is told in a
        // modal box (standard error when no box can be shown) and nothing is registered.
        runtime::show_message_box("INTERNAL ERROR: Adding too many variables");
        return false;
    }
    if (name == nullptr) return false;
    char* copy = String_Duplicate(name);
    if (copy == nullptr) return false;
    BuiltinVariable& entry = state.builtins[state.builtinCount];
    if (entry.name != nullptr) QX_FREE(entry.name);
    entry.name = copy;
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    entry.anySelf = false;
    if (state.builtinMap.capacity() == 0) state.builtinMap.Init();
    state.builtinMap.Insert(entry.name, state.builtinCount);
    ++state.builtinCount;
    ++state.nameEpoch;
    return true;
}

int32_t BuiltinVar_Find(const char* name)
{
    if (name == nullptr) return -1;
    const StringIdMap::Entry* entry = S().builtinMap.Find(name);
    return entry != nullptr ? entry->value : -1;
}

const char* BuiltinVar_GetName(int32_t id)
{
    if (id < 0 || id >= S().builtinCount) return "<unknown built-in variable>";
    return S().builtins[id].name;
}

namespace {

// The getters and setters of per-instance builtin variables read and write the fields of an
// instance. Game-end and global-init code run with the global object as self, so compiled code
// may hand them a struct: such a self sees none of them (read false, write refused) instead of
// having a struct's memory read as an instance, except those marked to take any self. Global
// builtins take any self.
bool self_fits_builtin(CInstance* self, int32_t id)
{
    if (id >= runtime::builtin_var_split() || S().builtins[id].anySelf) return true;
    const auto* object = reinterpret_cast<const QXObjectBase*>(self);
    return object != nullptr && (runtime::in_instance_page(object) || object->objectKind == OBJECT_KIND_INSTANCE);
}

}  // namespace

bool BuiltinVar_Read(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out)
{
    *out = RValue_MakeUnset();
    // Ids of unused entries have no getter to call.
    if (id < 0 || id > runtime::kBuiltinVarIdLimit || id >= S().builtinCount) return false;
    if (!self_fits_builtin(self, id)) return false;
    const BuiltinVariable& entry = S().builtins[id];
    return entry.getter != nullptr && entry.getter(self, arrayIndex, out);
}

bool BuiltinVar_Write(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value)
{
    if (id < 0 || id > runtime::kBuiltinVarIdLimit || id >= S().builtinCount) return false;
    if (!self_fits_builtin(self, id)) return false;
    const BuiltinVariable& entry = S().builtins[id];
    if (!entry.settable || entry.setter == nullptr) return false;
    return entry.setter(self, arrayIndex, value);
}

void BuiltinVar_FreeTable()
{
    runtime::RegistryState& state = S();
    // The name map points at the entries' names: it goes with them.
    state.builtinMap.Free();
    for (BuiltinVariable& entry : state.builtins) {
        if (entry.name != nullptr) QX_FREE(entry.name);
        entry = BuiltinVariable{};
    }
    state.builtinCount = 0;
    state.builtinSplit = 0;
    ++state.nameEpoch;
    runtime::free_global_flags(state);
}

// ---- user and global variables ----

void Variable_InitTables(int32_t globalCount, int32_t instanceCount, int32_t /*localCount*/)
{
    runtime::RegistryState& state = S();
    runtime::free_names(state.globalNames);
    runtime::free_names(state.instanceNames);
    if (globalCount > 0) state.globalNames.SetLength(globalCount);
    if (instanceCount > 0) state.instanceNames.SetLength(instanceCount);
    runtime::free_map_keys(state.nameMap);
    state.nameMap.Init();
    ++state.nameEpoch;
}

int32_t Variable_FindOrAddId(const char* name)
{
    if (name == nullptr) return -1;
    if (const StringIdMap::Entry* entry = runtime::name_map().Find(name)) return entry->value;
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    return runtime::add_user_variable(name, runtime::first_free_slot(S().instanceNames));
}

uint32_t Variable_NameEpoch() { return S().nameEpoch; }

int32_t Variable_ResolveLoadedName(const char* name, int32_t /*kind*/, int32_t /*id*/)
{
    if (name == nullptr) return -1;
    const cARRAY_CLASS& globals = S().globalNames;
    for (int32_t i = 0; i < globals.count; ++i)
        if (globals.entries[i] != nullptr && std::strcmp(globals.entries[i], name) == 0) return i;
    if (const StringIdMap::Entry* entry = runtime::name_map().Find(name)) return entry->value;
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    return runtime::add_user_variable(name, S().instanceNames.count);
}

int32_t Variable_FindOrAddLegacyId(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    cARRAY_CLASS& legacy = S().legacyNames;
    for (int32_t i = 0; i < legacy.count; ++i)
        if (legacy.entries[i] != nullptr && std::strcmp(legacy.entries[i], name) == 0)
            return runtime::kUserVariableIdBase + i;
    // The legacy list grows one entry at a time.
    const int32_t slot = legacy.count;
    if (slot >= legacy.capacity) legacy.SetLength(slot + 1);
    if (!runtime::store_name(legacy, slot, name)) return -1;
    return runtime::kUserVariableIdBase + slot;
}

int32_t Variable_FindId(const char* name)
{
    if (name == nullptr) return -1;
    const StringIdMap::Entry* entry = S().nameMap.Find(name);
    return entry != nullptr ? entry->value : -1;
}

int32_t Variable_FindIdByName(const char* name) { return Variable_FindId(name); }

const char* Variable_GetName(int32_t id)
{
    if (id < runtime::kUserVariableIdBase) return BuiltinVar_GetName(id);
    const int32_t n = id - runtime::kUserVariableIdBase;
    const runtime::RegistryState& state = S();
    if (state.legacyFormat) {
        if (n < state.legacyNames.count && state.legacyNames.entries[n] != nullptr) return state.legacyNames.entries[n];
        return "<unknown variable>";
    }
    // A free slot has no name: the map may still know one for the id.
    if (n < state.instanceNames.count && state.instanceNames.entries[n] != nullptr) return state.instanceNames.entries[n];
    const char* found = nullptr;
    state.nameMap.for_each([&](const StringIdMap::Entry& entry) {
        if (found == nullptr && entry.value == id) found = entry.key;
    });
    return found != nullptr ? found : "<unknown variable>";
}

void Variable_MapNameToId(const char* name, int32_t id)
{
    if (name == nullptr) return;
    ++S().nameEpoch;
    StringIdMap& map = runtime::name_map();
    if (StringIdMap::Entry* entry = map.Find(name)) {
        entry->value = id;
        return;
    }
    char* copy = String_Duplicate(name);
    if (copy == nullptr) return;
    if (!map.Insert(copy, id)) QX_FREE(copy);
}

int32_t Variable_FindIdForDebugger(const char* name, int32_t kind)
{
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return Variable_FindId(name);
    return -1;
}

void Variable_InitGlobalFlags()
{
    runtime::RegistryState& state = S();
    void* block = QX_REALLOC(state.globalFlags, static_cast<size_t>(runtime::kGlobalFlagCount));
    if (block == nullptr) return;
    state.globalFlags = static_cast<uint8_t*>(block);
    std::memset(state.globalFlags, 0, static_cast<size_t>(runtime::kGlobalFlagCount));
    state.globalFlagCount = runtime::kGlobalFlagCount;
}

int32_t Variable_IsGlobalName(int32_t id)
{
    const int64_t n = static_cast<int64_t>(id) - runtime::kUserVariableIdBase;
    if (n < 0 || n >= S().globalFlagCount) return 0;
    return S().globalFlags[n];
}

namespace runtime {

void fix_builtin_var_split() { S().builtinSplit = S().builtinCount; }
int32_t builtin_var_split() { return S().builtinSplit; }

void builtin_var_accept_any_self(const char* name)
{
    const int32_t id = BuiltinVar_Find(name);
    if (id >= 0) S().builtins[id].anySelf = true;
}
int32_t builtin_var_count() { return S().builtinCount; }

const BuiltinVariable* builtin_var_entry(int32_t id)
{
    if (id < 0 || id >= S().builtinCount) return nullptr;
    return &S().builtins[id];
}

cARRAY_CLASS& instance_variable_names() { return S().instanceNames; }
cARRAY_CLASS& global_variable_names() { return S().globalNames; }
cARRAY_CLASS& legacy_variable_names() { return S().legacyNames; }

int32_t add_global_variable_name(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t slot = first_free_slot(S().globalNames);
    return store_name(S().globalNames, slot, name) ? slot : -1;
}

void set_global_name_flag(int32_t id, bool global)
{
    const int64_t n = static_cast<int64_t>(id) - kUserVariableIdBase;
    if (n < 0 || n >= S().globalFlagCount) return;
    S().globalFlags[n] = global ? 1 : 0;
}

void set_legacy_variable_names(bool legacy) { S().legacyFormat = legacy; }

int32_t local_names_count() { return S().localNameCount; }

const LocalNames* local_names(int32_t index)
{
    if (index < 0 || index >= S().localNameCount) return nullptr;
    return &S().localNames[index];
}

}  // namespace runtime

// ---- local-name table ----

namespace {

// A copy of the zero-terminated text at file offset `offset`, or null when there is none there.
char* copy_file_text(const runtime::ChunkReader& tail, uint32_t offset)
{
    const char* text = tail.text(offset);
    return text != nullptr ? String_Duplicate(text) : nullptr;
}

}  // namespace

bool Code_LoadLocalNames(runtime::ChunkReader tail)
{
    runtime::RegistryState& state = S();
    runtime::free_local_names(state);
    const uint64_t tailSize = tail.size();
    uint64_t pos = 4;
    const uint32_t count = tail.u32(0);
    if (!tail.ok()) return false;
    if (count > tailSize / 8) return false;  // each entry needs at least 8 bytes
    state.localNames = static_cast<runtime::LocalNames*>(QX_ALLOC(sizeof(runtime::LocalNames) * count, true));
    if (state.localNames == nullptr && count > 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        runtime::LocalNames& entry = state.localNames[i];
        const uint32_t nameOffset = tail.u32(pos);
        const uint32_t localCount = tail.u32(pos + 4);
        pos += 8;
        bool ok = tail.ok() && localCount <= (tailSize - pos) / 4;
        if (ok) entry.codeName = copy_file_text(tail, nameOffset);
        ok = ok && entry.codeName != nullptr;
        ++state.localNameCount;  // counted from here on, so that a failure frees what it holds
        if (ok && localCount > 0) {
            entry.names = static_cast<char**>(QX_ALLOC(sizeof(char*) * localCount, true));
            ok = entry.names != nullptr;
        }
        for (uint32_t k = 0; ok && k < localCount; ++k) {
            const uint32_t offset = tail.u32(pos);
            pos += 4;
            ok = tail.ok();
            char* name = ok ? copy_file_text(tail, offset) : nullptr;
            ok = name != nullptr;
            if (ok) entry.names[entry.count++] = name;
        }
        if (!ok) {
            runtime::free_local_names(state);
            return false;
        }
    }
    return true;
}

namespace runtime {

void set_global_slots_provider(GlobalSlotsProvider provider) { g_registry.globalSlots = provider; }

}  // namespace runtime
