// The six pools, nested destruction, game-end clean-up and the functions for the rest of the
// runner.
#include "data/ds_pools.h"

#include <cmath>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_queue.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

// Keeps one pool for each kind of structure and handles the lifetime of what is in them. A map or
// list cell can be marked as naming another map or list; the mark stores that structure's serial
// next to the id. Destroying or clearing a container follows those marks: claim takes the named
// structures out of their slots into a Doomed work list, and destroy_all empties it. Functions
// here call each other while holding DsLock, so the lock must be re-entrant on one thread.
DsPool<DsMap>& DS_Maps()
{
    // A function-local static is built on the first call, so the pool is ready whichever source
    // file asks for it first.
    static DsPool<DsMap> pool;
    return pool;
}
DsPool<CDS_List>& DS_Lists()
{
    static DsPool<CDS_List> pool;
    return pool;
}
DsPool<DsGrid>& DS_Grids()
{
    static DsPool<DsGrid> pool;
    return pool;
}
DsPool<CDS_Queue>& DS_Queues()
{
    static DsPool<CDS_Queue> pool;
    return pool;
}
DsPool<CDS_Stack>& DS_Stacks()
{
    static DsPool<CDS_Stack> pool;
    return pool;
}
DsPool<CDS_Priority>& DS_Priorities()
{
    static DsPool<CDS_Priority> pool;
    return pool;
}

int32_t DS_AddMap(DsMap* map)
{
    DsLock guard;
    return DS_Maps().Put(map);
}

int32_t DS_AddList(CDS_List* list)
{
    DsLock guard;
    return DS_Lists().Put(list);
}

int32_t DS_CreateGrid(int32_t width, int32_t height) { return DS_Grids().Put(new DsGrid(width, height)); }

// ---- marks and nested destruction ----

namespace {

// The id a marked cell names, when its value is a number.
bool cell_id(const RValue& cell, int32_t* id)
{
    switch (RValue_Kind(cell)) {
    case KIND_REAL:
    case KIND_BOOL:
        // Written as a negated test so that NaN, for which the comparison is false, is refused
        // along with infinities and values too large for the cast. A fraction is cut off: 3.9
        // names id 3.
        if (!(std::fabs(cell.real) < 2147483648.0)) return false;
        *id = int32_t(cell.real);
        return true;
    case KIND_INT32:
        *id = cell.i32;
        return true;
    case KIND_INT64:
        *id = int32_t(cell.i64);
        return true;
    default:
        return false;
    }
}

// Structures waiting to be destroyed, already out of their slots.
struct Doomed {
    std::vector<DsMap*> maps;
    std::vector<CDS_List*> lists;
};

// Takes the structure that a marked cell names out of its pool when it is the very structure the
// mark was made for (its serial) and not `keep` (the structure being cleared).
void claim(const RValue& cell, const DsContainer* keep, Doomed& doomed)
{
    int32_t id = 0;
    if (!DsCell_IsMarked(cell) || !cell_id(cell, &id)) return;
    // Tested first, so a cell that carries both marks is treated as naming a map, in agreement
    // with DsCell_Mark.
    if ((cell.kind & KIND_MARK_MAP) != 0) {
        DsMap* m = DS_Maps().Get(id);
        // If the mark was made for map 3 with serial 10 and slot 3 now holds a map with serial 15,
        // the newer map is left alone. The checks use Get, and Take empties the slot only once
        // they pass.
        if (m != nullptr && m != keep && m->serial == cell.flags) doomed.maps.push_back(DS_Maps().Take(id));
    } else {
        CDS_List* l = DS_Lists().Get(id);
        if (l != nullptr && l != keep && l->serial == cell.flags) doomed.lists.push_back(DS_Lists().Take(id));
    }
}

void claim_children(const DsMap& map, const DsContainer* keep, Doomed& doomed)
{
    // Marks are followed from values; keys are not looked at.
    map.ForEach([&](const DsMapNode& n) { claim(n.value, keep, doomed); });
}

void claim_children(const CDS_List& list, const DsContainer* keep, Doomed& doomed)
{
    for (int32_t i = 0; i < list.count; ++i) claim(list.cells[i], keep, doomed);
}

// Destroys the doomed structures and everything their marks name, one at a time (no recursion:
// a long chain of nested structures cannot exhaust the stack).
void destroy_all(Doomed& doomed, const DsContainer* keep)
{
    while (!doomed.maps.empty() || !doomed.lists.empty()) {
        if (!doomed.maps.empty()) {
            DsMap* m = doomed.maps.back();
            doomed.maps.pop_back();
            // The children must be claimed before the delete, since their ids and serials are in
            // the cells about to be released.
            claim_children(*m, keep, doomed);
            delete m;
        } else {
            CDS_List* l = doomed.lists.back();
            doomed.lists.pop_back();
            claim_children(*l, keep, doomed);
            delete l;
        }
    }
}

}  // namespace

void DsCell_Mark(RValue* cell, uint32_t mark)
{
    DsLock guard;
    // Where both marks are set the map mark wins, so the serial kept is the map's: a list mark
    // added to a cell that names a map already leaves it as it is.
    if (mark == KIND_MARK_LIST && (cell->kind & KIND_MARK_MAP) != 0) {
        cell->kind |= mark;
        return;
    }
    int32_t id = 0;
    // Stays null when the value is no usable number or the id has no structure; the cell is still
    // marked, but with 0 in place of a serial.
    const DsContainer* named = nullptr;
    if (cell_id(*cell, &id)) {
        if (mark == KIND_MARK_MAP) named = DS_Maps().Get(id);
        else named = DS_Lists().Get(id);
    }
    cell->kind |= mark;
    // The cell's flags field holds the serial that claim compares later. Marking a cell that names
    // map 7 with serial 42 stores 42 here.
    cell->flags = named != nullptr ? named->serial : 0;
}

void DS_DestroyMap(int32_t id)
{
    DsLock guard;
    Doomed doomed;
    // Taking the map out first makes its id invalid before any nested structure is processed. An
    // id without a map ends here quietly.
    DsMap* m = DS_Maps().Take(id);
    if (m == nullptr) return;
    doomed.maps.push_back(m);
    // Nothing has to survive, so there is no structure to keep.
    destroy_all(doomed, nullptr);
}

void DS_DestroyList(int32_t id)
{
    DsLock guard;
    Doomed doomed;
    CDS_List* l = DS_Lists().Take(id);
    if (l == nullptr) return;
    doomed.lists.push_back(l);
    destroy_all(doomed, nullptr);
}

void DS_ClearMapNested(DsMap* map)
{
    DsLock guard;
    Doomed doomed;
    // The map stays in its pool during the clear, so it is passed as the one to keep, both here
    // and below. If map 2 holds a marked list 4 whose cell names map 2 again, list 4 is deleted
    // and map 2 survives, empty.
    claim_children(*map, map, doomed);
    destroy_all(doomed, map);
    // Comes last because claim_children needs the values that Clear releases.
    map->Clear();
}

void DS_ClearListNested(CDS_List* list)
{
    DsLock guard;
    Doomed doomed;
    claim_children(*list, list, doomed);
    destroy_all(doomed, list);
    list->Clear();
}

namespace {

template <typename T>
void free_pool(DsPool<T>& pool)
{
    // The loop variable is a reference to the slot, so the slot itself is set to null. Empty slots
    // need no test, as deleting null does nothing.
    for (T*& s : pool.slots) {
        delete s;
        s = nullptr;
    }
    pool.slots.clear();
    pool.slots.shrink_to_fit();
    pool.count = 0;
}

}  // namespace

void DS_FreeAll()
{
    DsLock guard;
    // Maps and lists go through nested destruction first. An id whose structure was already taken
    // as a child of an earlier one finds an empty slot and is skipped.
    for (int32_t id = 0; id < DS_Maps().count; ++id) DS_DestroyMap(id);
    for (int32_t id = 0; id < DS_Lists().count; ++id) DS_DestroyList(id);
    free_pool(DS_Maps());
    free_pool(DS_Lists());
    // These four kinds are deleted directly, without following marks in their cells.
    free_pool(DS_Stacks());
    free_pool(DS_Queues());
    free_pool(DS_Priorities());
    free_pool(DS_Grids());
}

int32_t DS_CountLive(int32_t kind, int32_t* maxIndex)
{
    DsLock guard;
    int32_t live = 0, count = 0;
    switch (kind) {
    case DS_KIND_MAP: live = DS_Maps().Live(); count = DS_Maps().count; break;
    case DS_KIND_LIST: live = DS_Lists().Live(); count = DS_Lists().count; break;
    case DS_KIND_STACK: live = DS_Stacks().Live(); count = DS_Stacks().count; break;
    case DS_KIND_QUEUE: live = DS_Queues().Live(); count = DS_Queues().count; break;
    case DS_KIND_GRID: live = DS_Grids().Live(); count = DS_Grids().count; break;
    case DS_KIND_PRIORITY: live = DS_Priorities().Live(); count = DS_Priorities().count; break;
    default: break;
    }
    // Receives the pool's count, the exclusive upper bound for ids that DS_FreeAll also loops to,
    // so it can exceed the number of live structures. An unknown kind gives 0 for both.
    if (maxIndex != nullptr) *maxIndex = count;
    return live;
}

bool DS_Exists(int32_t kind, int32_t id)
{
    DsLock guard;
    switch (kind) {
    case DS_KIND_MAP: return DS_Maps().Get(id) != nullptr;
    case DS_KIND_LIST: return DS_Lists().Get(id) != nullptr;
    case DS_KIND_STACK: return DS_Stacks().Get(id) != nullptr;
    case DS_KIND_QUEUE: return DS_Queues().Get(id) != nullptr;
    case DS_KIND_GRID: return DS_Grids().Get(id) != nullptr;
    case DS_KIND_PRIORITY: return DS_Priorities().Get(id) != nullptr;
    default: return false;
    }
}

// ---- functions for the rest of the runner ----

CDS_List* DsList_FromIndex(int32_t id)
{
    CDS_List* list = nullptr;
    {
        // The inner scope ends this function's hold on the lock before the error is raised.
        DsLock guard;
        list = DS_Lists().Get(id);
    }
    if (list == nullptr) VM_ThrowError("Data structure with index does not exist.");
    return list;
}

int32_t DsList_CreateIndex() { return DS_AddList(new CDS_List()); }

void DsList_ClearByIndex(int32_t id)
{
    DsLock guard;
    if (CDS_List* list = DsList_FromIndex(id)) DS_ClearListNested(list);
}

void DsList_AddInt64(int32_t id, int64_t value)
{
    if (CDS_List* list = DsList_FromIndex(id)) {
        const RValue v = RValue_MakeInt64(value);
        list->Add(&v);
    }
}

void DsList_AddMapMarked(int32_t listId, int32_t mapId)
{
    DsLock guard;
    CDS_List* list = DsList_FromIndex(listId);
    if (list == nullptr) return;
    const RValue v = RValue_MakeReal(mapId);
    list->Add(&v);
    // The mark is put on the stored cell, which is the last one because Add has just appended it.
    // The lock spans both steps.
    DsCell_Mark(&list->cells[list->count - 1], KIND_MARK_MAP);
}

namespace {

bool add_locked(int32_t mapId, const char* key, const RValue& value)
{
    if (key == nullptr) return false;
    DsLock guard;
    DsMap* map = DS_Maps().Get(mapId);
    if (map == nullptr) return false;
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    const bool added = map->Add(&k, &value);
    RValue_Release(&k);
    return added;
}

}  // namespace

bool DsMap_AddStringLocked(int32_t mapId, const char* key, const char* value)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, value);
    const bool added = add_locked(mapId, key, v);
    // The local string is released whether or not the key was accepted.
    RValue_Release(&v);
    return added;
}

bool DsMap_AddRealLocked(int32_t mapId, const char* key, double value)
{
    return add_locked(mapId, key, RValue_MakeReal(value));
}

bool DsMap_AddInt64Locked(int32_t mapId, const char* key, int64_t value)
{
    return add_locked(mapId, key, RValue_MakeInt64(value));
}

bool DsMap_AddListByIndex(int32_t mapId, const char* key, int32_t listId)
{
    // Covers the existence check, the mark and the insertion, so the list cannot be destroyed by
    // id between them. add_locked takes the lock again inside.
    DsLock guard;
    if (DS_Lists().Get(listId) == nullptr) return false;
    RValue v = RValue_MakeReal(listId);
    // Marked before insertion, so the entry goes into the map with its list mark and serial;
    // clearing or destroying the map with nesting then takes the list too.
    DsCell_Mark(&v, KIND_MARK_LIST);
    return add_locked(mapId, key, v);
}

void DsMap_ClearByIndex(int32_t mapId)
{
    DsLock guard;
    // An id without a map is ignored, whereas DsList_ClearByIndex raises an error for a missing
    // list.
    if (DsMap* map = DS_Maps().Get(mapId)) DS_ClearMapNested(map);
}
