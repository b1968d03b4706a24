// Making structs: the reuse lists of freed shells (one per object kind), Struct_Alloc, the bare,
// "Locals" and "Object" structs, and the operations that add members by name.
//
// Reuse lists: a freed struct, accessor pair or "Property" object keeps its shell (the object
// record with its emptied member map when that was kept); it waits at the head of the list of
// its kind, linked through `next` (and `prev` back to the newer shell), until Struct_Alloc takes
// it or the frame loop deletes it in spare time.
#include <cstring>
#include <new>

#include "platform/prefetch.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"

namespace {

QXObjectBase* g_shells[OBJECT_KIND_COUNT] = {};
int32_t g_shellCounts[OBJECT_KIND_COUNT] = {};

bool valid_kind(int32_t kind) { return kind >= 0 && kind < OBJECT_KIND_COUNT; }

[[gnu::always_inline]] inline QXObjectBase* pop_shell(int32_t kind)
{
    QXObjectBase* shell = g_shells[kind];
    if (shell == nullptr) return nullptr;
    QXObjectBase* after = shell->next;
    g_shells[kind] = after;
    if (after != nullptr) {
        after->prev = nullptr;
        // The next allocations of this kind take the following shells, mostly soon (a loop that
        // makes structs), and their lines have gone cold since they were freed: the record's
        // writes and the copy of a literal's layout would wait for each of them. Two shells
        // ahead the whole block is asked for; one ahead (its record arrived meanwhile) the
        // entry array of its kept member map.
        if (const QXObjectBase* later = after->next) {
            const char* block = reinterpret_cast<const char*>(later);
            platform::prefetch_line(block);
            platform::prefetch_line(block + 64);
            platform::prefetch_line(block + 128);
            platform::prefetch_line(block + 192);
        }
        if (const MemberMap* map = after->members) platform::prefetch_line(map->entries());
    }
    --g_shellCounts[kind];
    return shell;
}

// Every cell of the slot array takes the default kind, except that an undefined default leaves
// the cells as they are.
void set_slot_kinds(QXObjectBase* object)
{
    if (object->defaultCellKind == KIND_UNDEFINED) return;
    for (int32_t i = 0; i < object->slotCapacity; ++i) object->slots[i].kind = object->defaultCellKind;
}

// The cell of a named member for the add-member operations: null unless the object is
// extensible; its old content released.
RValue* member_to_fill(QXObjectBase* object, const char* name)
{
    if (object == nullptr || (object->flags & OBJECT_FLAG_EXTENSIBLE) == 0) return nullptr;
    RValue* cell = object->GetMemberByName(name);
    if (cell != nullptr) RValue_Release(cell);
    return cell;
}

// Stores `value`, which owns nothing, as the named member with `memberFlags`; false when the
// object takes no member.
bool fill_member(QXObjectBase* object, const char* name, RValue value, uint32_t memberFlags)
{
    RValue* cell = member_to_fill(object, name);
    if (cell == nullptr) return false;
    *cell = value;
    cell->flags = memberFlags;
    return true;
}

}  // namespace

// ---- reuse lists ----

void QXObjectBase_PushShell(QXObjectBase* object)
{
    const int32_t kind = object->objectKind;
    if (!valid_kind(kind)) return;
    object->next = g_shells[kind];
    object->prev = nullptr;
    if (g_shells[kind] != nullptr) g_shells[kind]->prev = object;
    g_shells[kind] = object;
    ++g_shellCounts[kind];
}

void QXObjectBase_SpliceShells(int32_t kind, QXObjectBase* head, QXObjectBase* tail, int32_t count)
{
    if (!valid_kind(kind) || head == nullptr || tail == nullptr) return;
    tail->next = g_shells[kind];
    if (g_shells[kind] != nullptr) g_shells[kind]->prev = tail;
    head->prev = nullptr;
    g_shells[kind] = head;
    g_shellCounts[kind] += count;
}

int32_t QXObjectBase_CountShells(int32_t kind) { return valid_kind(kind) ? g_shellCounts[kind] : 0; }

int32_t QXObjectBase_FreeSomeRecycled(int32_t count)
{
    int32_t deleted = 0;
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT && deleted < count; ++kind) {
        while (deleted < count) {
            QXObjectBase* shell = pop_shell(kind);
            if (shell == nullptr) break;
            delete shell;
            ++deleted;
        }
    }
    return deleted;
}

void QXObjectBase_FreeRecycled()
{
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        while (QXObjectBase* shell = pop_shell(kind)) delete shell;
        g_shellCounts[kind] = 0;
    }
}

// ---- making structs ----

QXObjectBase* Struct_Alloc(int32_t slotCount, uint32_t defaultCellKind, int32_t kind, bool withSlots)
{
    if (slotCount < 0) slotCount = 0;
    QXObjectBase* object = valid_kind(kind) ? pop_shell(kind) : nullptr;
    if (object != nullptr) {
        object->slotCount = slotCount;
        object->defaultCellKind = defaultCellKind;
        object->objectKind = kind;
        object->next = nullptr;
        object->prev = nullptr;
        object->prototype = nullptr;
        object->markFrame = 0;
        // A shell freed on the worker still carries its class name and hooks; a reused shell
        // starts without them.
        object->className = nullptr;
        object->getOwnProperty = nullptr;
        object->deleteProperty = nullptr;
        object->defineOwnProperty = nullptr;
        if (object->slotCapacity < slotCount) {
            if (withSlots && object->slots != nullptr) {
                void* grown = QX_REALLOC(object->slots, sizeof(RValue) * static_cast<size_t>(slotCount));
                if (grown != nullptr) object->slots = static_cast<RValue*>(grown);
            }
            object->slotCapacity = slotCount;
        }
        if (object->slots != nullptr) set_slot_kinds(object);
    } else {
        // The record, its inline member cells and its member map's header in one block (the
        // class's operator new gives a zero-filled memory-manager block; delete frees the whole
        // block).
        void* block = QXObjectBase::operator new(kInlineStructBlockBytes);
        object = ::new (block) QXObjectBase(slotCount, defaultCellKind);
        object->inlineCellCount = kInlineMemberCells;
    }
    if (withSlots && object->slots == nullptr && slotCount > 0) {
        object->slots = static_cast<RValue*>(QX_ALLOC(sizeof(RValue) * static_cast<size_t>(slotCount), true));
        object->slotCapacity = slotCount;
        if (object->slots != nullptr) set_slot_kinds(object);
    }
    object->RegisterWithCollector(kind);
    object->flags = OBJECT_FLAG_EXTENSIBLE;
    return object;
}

void RValue_NewStruct(RValue* value)
{
    QXObjectBase* made = Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    *value = RValue_MakeObject(made);
}

QXObjectBase* VM_NewLocals(int32_t count)
{
    QXObjectBase* locals = Struct_Alloc(count, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    locals->className = "Locals";
    locals->prev = nullptr;
    return locals;
}

void Struct_NewObject(RValue* value)
{
    runtime::ensure_global_prototypes();
    RValue_NewStruct(value);
    QXObjectBase* object = value->obj;
    object->prototype = runtime::g_GlobalObjectPrototype;
    GC_WriteBarrier(object, object->prototype);
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "Object";
    runtime::apply_standard_hooks(object);
}

// ---- adding members by name ----

void Struct_AddString(QXObjectBase* object, const char* name, const char* text, uint32_t memberFlags)
{
    // The new text is copied before the old content goes: `text` may be the member's own text.
    RValue fresh = RValue_MakeUndefined();
    RValue_InitString(&fresh, text);
    RValue* cell = member_to_fill(object, name);
    if (cell == nullptr) {
        RValue_Release(&fresh);
        return;
    }
    *cell = fresh;
    cell->flags = memberFlags;
}

void Struct_AddValue(QXObjectBase* object, const char* name, const RValue* value, uint32_t memberFlags)
{
    if (object == nullptr || (object->flags & OBJECT_FLAG_EXTENSIBLE) == 0) return;
    RValue* cell = object->GetMemberByName(name);
    if (cell == nullptr) return;
    // RValue_Copy takes the new references before it releases the old content, so a value that
    // shares the member's own string survives.
    GC_PushContainer(object);
    RValue_Copy(cell, value);
    GC_PopContainers(1);
    cell->flags = memberFlags;
}

void Struct_AddInt(QXObjectBase* object, const char* name, int32_t value, uint32_t memberFlags)
{
    Struct_AddReal(object, name, static_cast<double>(value), memberFlags);
}

void Struct_AddReal(QXObjectBase* object, const char* name, double value, uint32_t memberFlags)
{
    fill_member(object, name, RValue_MakeReal(value), memberFlags);
}

void Struct_AddObject(QXObjectBase* object, const char* name, QXObjectBase* value, uint32_t memberFlags)
{
    if (fill_member(object, name, RValue_MakeObject(value), memberFlags)) GC_WriteBarrier(object, value);
}

void Struct_AddPointer(QXObjectBase* object, const char* name, void* value, uint32_t memberFlags)
{
    fill_member(object, name, RValue_MakePtr(value), memberFlags);
}

void Struct_AddInt64(QXObjectBase* object, const char* name, int64_t value, uint32_t memberFlags)
{
    fill_member(object, name, RValue_MakeInt64(value), memberFlags);
}

void Struct_AddBool(QXObjectBase* object, const char* name, bool value, uint32_t memberFlags)
{
    fill_member(object, name, RValue_MakeBool(value), memberFlags);
}
