// Variable access on the global object's slots and on the global scope chain.
//
// The chain starts at the global object and continues through each scope object's enclosing-scope
// link (QXObjectBase::prev outside the reuse lists). Nothing in the runner links further scopes
// yet, so in practice the chain is the global object alone.
#include "runtime/array.h"
#include "runtime/container_scope.h"
#include "runtime/property.h"
#include "runtime/script_ref.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"

namespace {

constexpr uint32_t kNewCellFlags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

RValue* global_slot(int32_t slot)
{
    QXObjectBase* global = runtime::g_GlobalObject;
    if (global == nullptr || global->slots == nullptr || slot < 0 || slot >= global->slotCount) return nullptr;
    return &global->slots[slot];
}

RValue* set_cell(QXObjectBase* object, int32_t id)
{
    RValue* cell = runtime::own_cell(object, id);
    return cell != nullptr && RValue_Kind(*cell) != KIND_UNSET ? cell : nullptr;
}

// The first object of the chain whose cell for `id` is set, with that cell.
QXObjectBase* find_in_chain(int32_t id, RValue** cell)
{
    for (QXObjectBase* scope = runtime::g_GlobalObject; scope != nullptr; scope = scope->prev) {
        if ((*cell = set_cell(scope, id)) != nullptr) return scope;
    }
    *cell = nullptr;
    return nullptr;
}

// An unset variable named like a function reads as a method value for it: a builtin's method holds
// its routine, a script's or an extension function's is empty.
bool read_function(const char* name, RValue* out)
{
    int32_t id = -1;
    if (name == nullptr || !Function_LookupByName(name, &id)) return false;
    if (RValue_OwnsRef(*out)) RValue_Release(out);
    Method_NewEmpty(out);
    if (id >= 0 && id < runtime::kScriptIdBase) {
        BuiltinRoutine routine = nullptr;
        Builtin_GetEntry(id, nullptr, &routine, nullptr);
        static_cast<CScriptRef*>(out->obj)->builtinRoutine = routine;
    }
    return true;
}

const char* global_name(int32_t slot)
{
    cARRAY_CLASS& names = runtime::global_variable_names();
    return slot >= 0 && slot < names.count ? names.entries[slot] : nullptr;
}

// Writes through RValue_SetIndexed keeping the cell's flags (new cells get all three attributes).
void write_keeping_flags(QXObjectBase* container, RValue* cell, int32_t index, RValue* value)
{
    const uint32_t flags = RValue_Kind(*cell) == KIND_UNSET ? kNewCellFlags : cell->flags;
    runtime::ContainerScope scope(container);
    RValue_SetIndexed(cell, value, container, index);
    cell->flags = flags;
}

}  // namespace

bool Variable_ReadGlobalSlot(int32_t slot, int32_t index, RValue* out, bool wantReference, bool grow)
{
    RValue* cell = global_slot(slot);
    if (cell == nullptr) return false;
    QXObjectBase* global = runtime::g_GlobalObject;
    runtime::ContainerScope scope(global);
    if (wantReference && RValue_Kind(*cell) != KIND_ARRAY) {
        if (RValue_OwnsRef(*cell)) RValue_Release(cell);
        RefDynamicArrayOfRValue* array = Array_New();
        array->owner = g_CurrentOwner;
        cell->kind = KIND_ARRAY;
        cell->arr = array;
        GC_WriteBarrier(global, array);
    }
    const bool read = RValue_GetIndexed(out, cell, global, index, wantReference, grow);
    if (RValue_Kind(*out) == KIND_UNSET) return read_function(global_name(slot), out) || read;
    return read;
}

void Variable_WriteGlobalSlot(int32_t slot, int32_t index, RValue* value)
{
    RValue* cell = global_slot(slot);
    if (cell != nullptr) write_keeping_flags(runtime::g_GlobalObject, cell, index, value);
}

bool Variable_ReadFromScopeChain(int32_t id, int32_t index, RValue* out)
{
    RValue* cell = nullptr;
    QXObjectBase* scope = find_in_chain(id, &cell);
    if (scope == nullptr) return read_function(Variable_GetName(id), out);
    if (AccessorPair_FromValue(cell) != nullptr) {
        RValue_ReleaseToUndefined(out);
        Accessor_Get(scope, out, cell);
        return true;
    }
    runtime::ContainerScope container(scope);
    return RValue_GetIndexed(out, cell, scope, index, false, false);
}

void Variable_WriteToScopeChain(int32_t id, int32_t index, RValue* value)
{
    RValue* cell = nullptr;
    QXObjectBase* scope = find_in_chain(id, &cell);
    if (scope == nullptr) {
        scope = runtime::g_GlobalObject;
        if (scope == nullptr) return;
        cell = runtime::own_cell_created(scope, id);
        if (cell == nullptr) return;
    }
    if (AccessorPair_FromValue(cell) != nullptr) {
        Accessor_Set(scope, value, cell);
        return;
    }
    write_keeping_flags(scope, cell, index, value);
}

bool Variable_DeleteFromScopeChain(int32_t id, int32_t index)
{
    RValue* cell = nullptr;
    if (find_in_chain(id, &cell) == nullptr) return true;
    if (!(cell->flags & RVALUE_FLAG_CONFIGURABLE)) return false;
    if (RValue_OwnsRef(*cell)) RValue_Release(cell);
    *cell = RValue_MakeUnset();
    return true;
}
