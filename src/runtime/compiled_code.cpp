// The compiled game's code descriptor and the resolution of its names at load.
#include "runtime/compiled_code.h"

#include "runtime/builtin_table.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace {

// The descriptor and the slot names are owned here and released by CompiledCode_Free. The
// describer outlives that call, so the code can be opened again.
struct BindingState {
    runtime::CompiledCodeDescriber describer = nullptr;
    CompiledCodeInterface* descriptor = nullptr;
    int32_t codeCount = 0;
    char** slotNames = nullptr;  // the instance-slot name table (owned copies)
    int32_t slotNameCount = 0;
};

BindingState g_binding;

// Resetting pointer and count together keeps instance_slot_name from reaching freed names.
void free_slot_names()
{
    for (int32_t i = 0; i < g_binding.slotNameCount; ++i) QX_FREE(g_binding.slotNames[i]);
    QX_FREE(g_binding.slotNames);
    g_binding.slotNames = nullptr;
    g_binding.slotNameCount = 0;
}

// The saved-game form reads and writes the global object's slots through this.
runtime::GlobalSlots global_slots()
{
    QXObjectBase* global = runtime::g_GlobalObject;
    if (global == nullptr || global->slots == nullptr) return {nullptr, 0};
    const int32_t globals = runtime::global_variable_names().count;
    // The smaller of the two counts, so a reader never passes the end of the slots or goes beyond
    // the named globals: 10 names with 8 slots give 8.
    return {global->slots, globals < global->slotCount ? globals : global->slotCount};
}

void make_global_object(int32_t slotCount)
{
    // Everything made while the data file is linked belongs to the oldest generation.
    const int32_t saved = GC_GetNewObjectGeneration();
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(slotCount, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    // Restored right after the one allocation, so that objects made later are not placed in the
    // oldest generation.
    GC_SetNewObjectGeneration(saved);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    runtime::set_global_slots_provider(global_slots);
}

// Stores a copy of `name` at `slot` of the registry's instance-variable name table, growing it
// when the slot lies beyond it, and raises its count to cover the slot.
void store_instance_name(int32_t slot, const char* name)
{
    cARRAY_CLASS& table = runtime::instance_variable_names();
    if (slot >= table.capacity) {
        table.SetLength(slot + 1);
        // Checked again because the growth may not have reached the slot; the name is then dropped
        // instead of written out of bounds.
        if (slot >= table.capacity) return;
    }
    // Copied before the old entry is freed, so a failed copy leaves the earlier name in place.
    char* copy = String_Duplicate(name);
    if (copy == nullptr) return;
    QX_FREE(table.entries[slot]);
    table.entries[slot] = copy;
    if (table.count <= slot) table.count = slot + 1;
}

// Ids below kUserVariableIdBase are looked up by name and rewritten in the reference. Ids from the
// base on are fixed: they stay as they are, and their names are recorded under the matching slot.
void bind_variable_refs(CompiledCodeInterface* d)
{
    free_slot_names();
    const int32_t slots = d->instanceSlotCount > 0 ? d->instanceSlotCount : 0;
    if (slots > 0) {
        g_binding.slotNames = static_cast<char**>(QX_ALLOC(sizeof(char*) * size_t(slots), true));
        // The count stays 0 when the allocation fails, which makes the bounds test in the loop
        // skip the table.
        if (g_binding.slotNames != nullptr) g_binding.slotNameCount = slots;
    }
    if (d->variableRefs == nullptr) return;
    // The list has no count and ends at a null pointer.
    for (VariableRef** cursor = d->variableRefs; *cursor != nullptr; ++cursor) {
        VariableRef* ref = *cursor;
        if (ref->id < runtime::kUserVariableIdBase) {
            ref->id = Variable_FindOrAddLegacyId(ref->name);
            continue;
        }
        const int32_t slot = ref->id - runtime::kUserVariableIdBase;
        // An id fixed beyond the slot count has no place in the slot table; the registry's table
        // grows to take it.
        if (slot < g_binding.slotNameCount) {
            // Several references may share a slot; the previous copy is released and the last name
            // stays.
            QX_FREE(g_binding.slotNames[slot]);
            g_binding.slotNames[slot] = String_Duplicate(ref->name);
        }
        store_instance_name(slot, ref->name);
        Variable_MapNameToId(ref->name, ref->id);
    }
}

}  // namespace

namespace runtime {

// Only stored here; it is called by the next Code_OpenCompiled.
void set_compiled_code_describer(CompiledCodeDescriber describer) { g_binding.describer = describer; }

int32_t code_count() { return g_binding.codeCount; }

const char* instance_slot_name(int32_t slot)
{
    if (slot < 0 || slot >= g_binding.slotNameCount) return nullptr;
    return g_binding.slotNames[slot];
}

}  // namespace runtime

bool Code_OpenCompiled()
{
    // Runs before the describer is checked, so a failed open also leaves no earlier descriptor
    // behind.
    CompiledCode_Free();
    if (g_binding.describer == nullptr) return false;
    auto* d = static_cast<CompiledCodeInterface*>(QX_ALLOC(sizeof(CompiledCodeInterface), true));
    if (d == nullptr) return false;
    g_binding.describer(d);
    g_binding.descriptor = d;
    // Becomes 0 for a negative count or a missing entry table, so the index check in
    // CompiledCode_Entry also covers a null table.
    g_binding.codeCount = d->codeCount > 0 && d->entries != nullptr ? d->codeCount : 0;
    runtime::set_call_chain_head(d->callChainHead);
    return true;
}

CompiledCodeInterface* CompiledCode_Get() { return g_binding.descriptor; }

CompiledCodeEntry* CompiledCode_Entry(int32_t index)
{
    if (g_binding.descriptor == nullptr || index < 0 || index >= g_binding.codeCount) return nullptr;
    return &g_binding.descriptor->entries[index];
}

void Code_PrepareGlobals(int32_t globalCount, int32_t instanceCount)
{
    if (CompiledCodeInterface* d = g_binding.descriptor) {
        // The descriptor's global count is taken only while no global object exists, as an
        // existing one has its size already. The instance count is taken either way.
        if (runtime::g_GlobalObject == nullptr && d->globalCount > 0) globalCount = d->globalCount;
        if (d->instanceSlotCount > 0) instanceCount = d->instanceSlotCount;
        Variable_InitTables(globalCount, instanceCount, 0);
        VariableRef** refs = d->variableRefs;
        // The first globalCount references are treated as the globals. The tables must be
        // initialised first, since names are resolved into them here.
        for (int32_t i = 0; refs != nullptr && i < globalCount && refs[i] != nullptr; ++i) {
            refs[i]->id = Variable_ResolveLoadedName(refs[i]->name, 1, 1);
            runtime::add_global_variable_name(refs[i]->name);
        }
    }
    if (runtime::g_GlobalObject == nullptr) {
        // Sized for the larger count: 40 globals and 64 instance variables give 64 slots. An
        // existing global object is kept.
        make_global_object(globalCount > instanceCount ? globalCount : instanceCount);
    }
}

// Needs an open descriptor and does nothing without one. Variables are bound first, then the
// function references, then the references held by the code entries.
void Code_BindCompiled()
{
    CompiledCodeInterface* d = g_binding.descriptor;
    if (d == nullptr) return;
    bind_variable_refs(d);
    if (d->functionRefs != nullptr) {
        for (FunctionRef** cursor = d->functionRefs; *cursor != nullptr; ++cursor) {
            int32_t index = -1;
            Function_LookupByName((*cursor)->name, &index);
            (*cursor)->index = index;
        }
    }
    for (int32_t i = 0; i < g_binding.codeCount; ++i) {
        CompiledCodeEntry& entry = d->entries[i];
        if (entry.ref == nullptr) continue;
        int32_t index = -1;
        Function_LookupByName(entry.name, &index);
        // A lookup that gives 0 or less leaves the entry's index as it was, unlike the function
        // references above, which take whatever the lookup left.
        if (index > 0) entry.ref->index = index;
    }
}

void CompiledCode_Free()
{
    free_slot_names();
    // Frees the descriptor structure itself, not the tables its fields point to.
    QX_FREE(g_binding.descriptor);
    g_binding.descriptor = nullptr;
    g_binding.codeCount = 0;
    // The head came from the descriptor, so it is dropped together with it.
    runtime::set_call_chain_head(nullptr);
}
