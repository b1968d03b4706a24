// QXObjectBase: construction, member access by id and by name, freeing of members (on the main
// thread and, deferred, on the collector's worker), weak-reference lists and the seams that the
// method-value module fills.
//
// Member cells: every cell of a member map is a 16-byte cell of the member-cell pool owned by
// its map entry; it goes back to the pool's returned list when the entry dies (on the worker it
// goes to the deferral list's chain, which the main thread splices onto that list later).
#include "runtime/object_base.h"

#include <cstring>
#include <new>

#include "runtime/conversions.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace runtime {
QXObjectBase* g_ObjectPrototype = nullptr;
QXObjectBase* g_GlobalObjectPrototype = nullptr;
QXObjectBase* g_FunctionPrototype = nullptr;
QXObjectBase* g_GlobalObject = nullptr;
QXObjectBase* g_GlobalScope = nullptr;

namespace {
int32_t g_defaultSlotCount = 0;
bool g_gameRunning = false;
// The variable id of "@@Dispose@@" while the collector holds it for a step (see
// hold_dispose_member_id); looked up by name otherwise.
int32_t g_disposeId = -1;
bool g_disposeIdHeld = false;
WeakRefClearTarget g_weakRefClearTarget = nullptr;
PropertyReader g_propertyReader = nullptr;
MethodCaller g_methodCaller = nullptr;
}  // namespace

StandardPropertyHooks standard_property_hooks;

void apply_standard_hooks(QXObjectBase* object)
{
    object->getOwnProperty = standard_property_hooks.getOwnProperty;
    object->deleteProperty = standard_property_hooks.deleteProperty;
    object->defineOwnProperty = standard_property_hooks.defineOwnProperty;
}

int32_t default_struct_slot_count() { return g_defaultSlotCount; }
void set_default_struct_slot_count(int32_t count) { g_defaultSlotCount = count < 0 ? 0 : count; }
bool game_is_running() { return g_gameRunning; }
void set_game_running(bool running) { g_gameRunning = running; }
int32_t hold_dispose_member_id(bool hold)
{
    g_disposeId = hold ? Variable_FindId("@@Dispose@@") : -1;
    g_disposeIdHeld = hold;
    return g_disposeId;
}
void set_weak_ref_clear_target(WeakRefClearTarget routine) { g_weakRefClearTarget = routine; }
void set_property_reader(PropertyReader reader) { g_propertyReader = reader; }
void set_method_caller(MethodCaller caller) { g_methodCaller = caller; }

void read_property(QXObjectBase* self, QXObjectBase* property, RValue* result)
{
    *result = RValue_MakeUndefined();
    if (g_propertyReader != nullptr) g_propertyReader(self, property, result);
}

bool call_method(QXObjectBase* self, const RValue* callable, RValue* result)
{
    if (g_methodCaller == nullptr) return false;
    return g_methodCaller(self, callable, result, 0, nullptr);
}

}  // namespace runtime

namespace {

void clear_cell(RValue* cell, uint32_t kind)
{
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = kind;
}

RValue* new_cell(uint32_t kind)
{
    RValue* cell = MemberCellPool_Alloc();
    if (cell != nullptr) clear_cell(cell, kind);
    return cell;
}

bool holds_string_or_array(const RValue* cell)
{
    const uint32_t kind = RValue_Kind(*cell);
    return kind == KIND_STRING || kind == KIND_ARRAY;
}

// True when a cell's value must wait on the deferral list: always for arrays (no array may be
// deleted before every dead object of the batch has dropped its references), and for strings
// unless the list is being filled on the main thread, which may release them at once.
bool must_defer(const runtime::GCDeferralList* list, const RValue* cell)
{
    if (list == nullptr || !holds_string_or_array(cell)) return false;
    return !(list->mainThread && RValue_Kind(*cell) == KIND_STRING);
}

// Releases a freed object's cell: with the main thread's deferral list a string goes to the
// list's run of strings (released together, see GCDeferralList::ReleaseString).
void release_cell(RValue* cell, runtime::GCDeferralList* list)
{
    if (list != nullptr && RValue_Kind(*cell) == KIND_STRING) {
        list->ReleaseString(cell->str);
        cell->str = nullptr;
        return;
    }
    RValue_Release(cell);
}

// True when releasing the cell's value has something to do (strings, arrays, owning pointers):
// numbers and objects, the common members, skip the release.
bool needs_release(const RValue* cell)
{
    const uint32_t kind = RValue_Kind(*cell);
    return kind == KIND_STRING || kind == KIND_ARRAY || kind == KIND_PTR;
}

// A member cell of `object` whose entry dies: released and returned to the pool, or, on the
// worker, its string or array queued for the main thread and every other cell returned through
// the chain. An inline cell is only released: it stays in the object's block.
void drop_member_cell(const QXObjectBase* object, RValue* cell, runtime::GCDeferralList* list)
{
    const bool toPool = !object->OwnsInlineCell(cell);
    if (must_defer(list, cell)) {
        list->QueueCell(cell, toPool);
        return;
    }
    if (needs_release(cell)) release_cell(cell, list);
    clear_cell(cell, KIND_UNDEFINED);
    if (!toPool) return;
    if (list != nullptr) list->ReturnCell(cell);
    else MemberCellPool_Return(cell);
}

// Frees an object's member map: its entry array, and its header unless that lies in the
// object's own block.
void free_map(const QXObjectBase* object, MemberMap* map)
{
    map->~MemberMap();
    if (map != object->InlineMapHeader()) QX_FREE(map);
}

}  // namespace

// ---- construction ----

static_assert(sizeof(QXObjectBase) % alignof(RValue) == 0 && sizeof(QXObjectBase) % 16 == 0,
              "inline member cells follow the record at a 16-byte boundary");
// The record alone takes a 256-byte element of the memory manager's pools (their sizes are powers
// of two): the inline cells use room the block has anyway, and must not push it into the next size.
static_assert(sizeof(QXObjectBase) > 128 && kInlineStructBlockBytes <= 256,
              "a plain struct's block stays one 256-byte pool element");
static_assert(sizeof(RValue) * kInlineMemberCells % alignof(MemberMap) == 0, "the inline map header is aligned");

QXObjectBase::QXObjectBase(int32_t count, uint32_t cellKind)
    : slotCount(count), slotCapacity(count), creationFrame(runtime::gc_epoch()), defaultCellKind(cellKind)
{
}

QXObjectBase::~QXObjectBase()
{
    if (members != nullptr) {
        members->for_each([this](MemberMap::Entry& entry) { drop_member_cell(this, entry.value, nullptr); });
        free_map(this, members);
        members = nullptr;
    }
    if (slots != nullptr) {
        for (int32_t i = 0; i < slotCapacity; ++i) RValue_Release(&slots[i]);
        QX_FREE(slots);
        slots = nullptr;
    }
    QX_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
    prototype = nullptr;
    slotCount = 0;
}

void* QXObjectBase::operator new(size_t size)
{
    void* block = QX_ALLOC(size, true);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void QXObjectBase::operator delete(void* block) { QX_FREE(block); }

void QXObjectBase::RegisterWithCollector(int32_t kind)
{
    GCRegistry_Add(this);
    if (runtime::gc_switches.builtIn) {
        using runtime::gc_detail::state;
        // GC_GetNewObjectGeneration, gc_epoch and GCGeneration_NoteSlot, read here at once (the
        // generation for new objects is always a valid one).
        generation = state.newObjectGeneration;
        creationFrame = state.epoch;
        if (registrySlot >= 0) {
            runtime::gc_detail::Generation& record = state.generations[generation];
            if (registrySlot < record.lowest) record.lowest = registrySlot;
            if (registrySlot > record.highest) record.highest = registrySlot;
        }
        // An object is often stored into an older container soon after it is made, and the write
        // barrier then inserts it into the remembered sets of its generation and of the nursery:
        // large sets whose entries are rarely in the cache. Ask for both places now.
        const runtime::ObjectSet* sets[2] = {
            generation >= 0 && generation < GC_GENERATION_COUNT ? &state.generations[generation].remembered : nullptr,
            state.nurseryOpen ? &state.nurseryRemembered : nullptr};
        for (const runtime::ObjectSet* set : sets) {
            if (set != nullptr && set->entries() != nullptr) {
                __builtin_prefetch(&set->entries()[runtime::ObjectSet::hash_of(this) & set->mask()]);
            }
        }
    }
    objectKind = kind;
    if (kind == OBJECT_KIND_PROPERTY) runtime::g_propertyObjectsMade = true;
}

MemberMap* QXObjectBase::EnsureMembers()
{
    if (members != nullptr) return members;
    void* block = InlineMapHeader();
    if (block == nullptr) block = QX_ALLOC(sizeof(MemberMap), true);
    if (block == nullptr) return nullptr;
    members = new (block) MemberMap();
    members->Init();
    mapScratch = nullptr;
    return members;
}

// ---- members by id ----

RValue* QXObjectBase::GetMemberForRead(int32_t id)
{
    MemberMap* map = EnsureMembers();
    if (map == nullptr) return nullptr;
    RValue* cell = nullptr;
    if (MemberMap::Entry* own = map->Find(id)) cell = own->value;
    if (cell == nullptr && prototype != nullptr && prototype->members != nullptr) {
        if (MemberMap::Entry* inherited = prototype->members->Find(id)) cell = inherited->value;
    }
    if (cell == nullptr) {
        cell = new_cell(defaultCellKind);
        if (cell == nullptr) return nullptr;
        map->Insert(id, cell);
    }
    if (RValue_Kind(*cell) == KIND_OBJECT && cell->obj != nullptr && cell->obj->objectKind == OBJECT_KIND_PROPERTY) {
        // The scratch pool hands out unaligned bytes: take 15 more and align the value.
        char* raw = Arg_ScratchAlloc(sizeof(RValue) + 15);
        if (raw == nullptr) return nullptr;
        auto* result = reinterpret_cast<RValue*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
        runtime::read_property(this, cell->obj, result);
        return result;
    }
    return cell;
}

RValue* QXObjectBase::GetMemberForWrite(int32_t id)
{
    MemberMap* map = EnsureMembers();
    if (map == nullptr) return nullptr;
    if (MemberMap::Entry* own = map->Find(id)) return own->value;
    RValue* cell = new_cell(defaultCellKind);
    if (cell == nullptr) return nullptr;
    if (prototype != nullptr && prototype->members != nullptr) {
        if (MemberMap::Entry* inherited = prototype->members->Find(id)) {
            GC_PushContainer(this);
            RValue_Copy(cell, inherited->value);
            GC_PopContainers(1);
        }
    }
    map->Insert(id, cell);
    return cell;
}

RValue* QXObjectBase::GetMemberCell(int32_t id)
{
    MemberMap* map = EnsureMembers();
    if (map == nullptr) return nullptr;
    if (MemberMap::Entry* own = map->Find(id)) return own->value;
    RValue* cell = new_cell(defaultCellKind);
    if (cell != nullptr) map->Insert(id, cell);
    return cell;
}

bool QXObjectBase::TakeMemberLayout(const MemberMap& shape)
{
    MemberMap* map = EnsureMembers();
    if (map == nullptr || map->count() != 0 || !map->CopyFrom(shape)) return false;
    MemberMap::Entry* entries = map->entries();
    if (map->count() <= inlineCellCount) {
        // An empty map uses none of the inline cells: they are taken in entry order. The shape's
        // entries (the same keys in the same places) say which are used: the copy was just
        // written, and reading it back would wait for those writes. The size and the cells'
        // kind are read once (the cell writes could otherwise be taken to change them).
        const MemberMap::Entry* used = shape.entries();
        const int32_t capacity = entries != nullptr ? map->capacity() : 0;
        const uint32_t kind = defaultCellKind;
        RValue* cell = InlineCells();
        auto take = [&](int32_t i) {
            if (used[i].hash == 0) return;
            clear_cell(cell, kind);
            entries[i].value = cell++;
        };
        if (capacity == 8) {
            // The first size (most literals): a walk of known length, unrolled.
#pragma GCC unroll 8
            for (int32_t i = 0; i < 8; ++i) take(i);
        } else {
            for (int32_t i = 0; i < capacity; ++i) take(i);
        }
        return true;
    }
    for (int32_t i = 0; i < map->capacity(); ++i) {
        if (entries[i].hash == 0) continue;
        entries[i].value = new_cell(defaultCellKind);
        if (entries[i].value != nullptr) continue;
        // Out of cells: the ones made go back, and the map is empty again.
        for (int32_t j = 0; j < i; ++j) {
            if (entries[j].hash != 0) MemberCellPool_Return(entries[j].value);
        }
        map->Clear();
        return false;
    }
    return true;
}

void QXObjectBase::ReturnMemberCell(RValue* cell)
{
    if (!OwnsInlineCell(cell)) MemberCellPool_Return(cell);
}

RValue* QXObjectBase::FindMemberCell(int32_t id)
{
    MemberMap* map = EnsureMembers();
    if (map == nullptr) return nullptr;
    MemberMap::Entry* own = map->Find(id);
    return own != nullptr ? own->value : nullptr;
}

RValue* QXObjectBase::FindSlotCell(int32_t id)
{
    if (slots != nullptr) return (id >= 0 && id < slotCapacity) ? &slots[id] : nullptr;
    return FindMemberCell(id);
}

RValue* QXObjectBase::SlotCell(int32_t id)
{
    if (slots != nullptr) return (id >= 0 && id < slotCapacity) ? &slots[id] : nullptr;
    return GetMemberCell(id);
}

// ---- members by name ----

RValue* QXObjectBase::GetMemberByName(const char* name) { return SlotCell(Variable_FindOrAddId(name)); }

RValue* QXObjectBase::FindMemberByName(const char* name)
{
    const int32_t id = Variable_FindId(name);
    return id < 0 ? nullptr : SlotCell(id);
}

bool QXObjectBase::HasMember(const char* name)
{
    if (members == nullptr) return false;
    const int32_t id = Variable_FindId(name);
    if (id < 0) return false;
    MemberMap::Entry* own = members->Find(id);
    return own != nullptr && RValue_Kind(*own->value) != KIND_UNSET;
}

// ---- weak references ----

void QXObjectBase::AddWeakRef(QXObjectBase* weakRef)
{
    void* grown = QX_REALLOC(weakRefs, sizeof(QXObjectBase*) * static_cast<size_t>(weakRefCount + 1));
    if (grown == nullptr) return;
    weakRefs = static_cast<QXObjectBase**>(grown);
    weakRefs[weakRefCount++] = weakRef;
}

void QXObjectBase::ClearWeakRefs()
{
    if (weakRefs == nullptr) return;  // none was ever added (most objects)
    if (runtime::g_weakRefClearTarget != nullptr) {
        for (int32_t i = 0; i < weakRefCount; ++i) {
            if (weakRefs[i] != nullptr) runtime::g_weakRefClearTarget(weakRefs[i]);
        }
    }
    QX_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

// ---- freeing ----

void QXObjectBase::Free(bool keepMap)
{
    ClearWeakRefs();
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
}

void QXObjectBase::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
}

void QXObjectBase::GetDisposeCallback(RValue* out)
{
    *out = RValue_MakeUnset();
    if (!runtime::game_is_running()) return;
    // The id first: while no member of that name was ever made, no map needs a look.
    const int32_t id = runtime::g_disposeIdHeld ? runtime::g_disposeId : Variable_FindId("@@Dispose@@");
    if (id < 0 || members == nullptr || members->count() == 0) return;
    MemberMap::Entry* own = members->Find(id);
    if (own != nullptr) RValue_Copy(out, own->value);
}

void QXObjectBase_FreeMembers(QXObjectBase* object, bool keepMap, runtime::GCDeferralList* list)
{
    if (object->slots != nullptr) {
        // On the worker strings and arrays are taken out of their cells for the main thread, so
        // the slot array can go at once.
        for (int32_t i = 0; i < object->slotCapacity; ++i) {
            RValue* cell = &object->slots[i];
            if (must_defer(list, cell)) {
                list->QueueCell(cell, false);
                continue;
            }
            release_cell(cell, list);
            clear_cell(cell, KIND_UNDEFINED);
        }
        if (list != nullptr) list->FreeBlock(object->slots);
        else QX_FREE(object->slots);
        object->slots = nullptr;
    }
    object->slotCount = 0;
    object->slotCapacity = 0;

    if (MemberMap* map = object->members) {
        MemberMap::Entry* entries = map->entries();
        // A kept map of the first size is emptied whole below; a larger one entry by entry.
        const int32_t capacity = entries != nullptr ? map->capacity() : 0;
        const bool clearWhole = keepMap && capacity == 8;
        // The object's inline cells, read once (the cell writes below could otherwise be taken to
        // change them).
        const RValue* inlineFirst = object->InlineCells();
        const RValue* inlineEnd = inlineFirst + object->inlineCellCount;
        auto drop = [&](int32_t i) {
            if (entries[i].hash == 0) return;
            RValue* cell = entries[i].value;
            // An inline cell holding a number or an object (a plain struct's usual member) is
            // only emptied: nothing to release, defer or return to the pool.
            if (cell >= inlineFirst && cell < inlineEnd && !needs_release(cell)) clear_cell(cell, KIND_UNDEFINED);
            else drop_member_cell(object, cell, list);
        };
        if (clearWhole) {
            // The first size, emptied whole below: a walk of known length, unrolled.
#pragma GCC unroll 8
            for (int32_t i = 0; i < 8; ++i) drop(i);
        } else {
            for (int32_t i = 0; i < capacity; ++i) {
                drop(i);
                if (keepMap && entries[i].hash != 0) std::memset(static_cast<void*>(&entries[i]), 0, sizeof(MemberMap::Entry));
            }
        }
        if (clearWhole) {
            map->Clear();  // empties it at the same capacity, in the same entry array
        } else if (list != nullptr) {
            // The map's blocks go back in the list's batches; its destructor would only free the
            // entry array.
            list->FreeBlock(map->entries());
            if (map != object->InlineMapHeader()) list->FreeBlock(map);
            object->members = nullptr;
        } else {
            free_map(object, map);
            object->members = nullptr;
        }
    }
    object->prototype = nullptr;
}
