// The six id pools of the data structures, how ids are taken and reused (the lowest freed id
// first), the destruction of structures with the structures their marked cells name, game-end
// clean-up, and the small functions the rest of the runner (extensions, networking, JSON, the
// collision list queries, the csv loader) calls to reach lists, maps and grids by id.
//
// Ownership: each pool owns the structures in its slots.
// Thread: the map and list pools are read and changed under "DsMutex" (the functions here take
// it); the other pools belong to the main thread.
// Failure: DsList_FromIndex and DsList_AddInt64 raise "Data structure with index does not
// exist." for an id that is not live; the rest answer null, false or -1.
#pragma once

#include <cstdint>
#include <vector>

#include "data/ds_core.h"

class CDS_List;
class DsMap;
class DsGrid;
class CDS_Queue;
class CDS_Stack;
class CDS_Priority;

// One pool: slot i holds the structure with id i or null; `count` ids have been handed out so
// far (it never shrinks until DS_FreeAll).
template <typename T>
struct DsPool {
    std::vector<T*> slots;
    int32_t count = 0;

    T* Get(int32_t id) const { return id >= 0 && id < count ? slots[size_t(id)] : nullptr; }
    bool InRange(int32_t id) const { return id >= 0 && id < count; }
    // Stores the structure in the lowest free id (the slot array grows by 16 when full).
    int32_t Put(T* structure)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (slots[size_t(i)] == nullptr) {
                slots[size_t(i)] = structure;
                return i;
            }
        }
        if (size_t(count) >= slots.size()) slots.resize(size_t(count) + 16, nullptr);
        slots[size_t(count)] = structure;
        return count++;
    }
    // Takes the structure out of its slot (the id becomes free); null when not live.
    T* Take(int32_t id)
    {
        T* s = Get(id);
        if (s != nullptr) slots[size_t(id)] = nullptr;
        return s;
    }
    int32_t Live() const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) n += slots[size_t(i)] != nullptr ? 1 : 0;
        return n;
    }
};

DsPool<DsMap>& DS_Maps();
DsPool<CDS_List>& DS_Lists();
DsPool<DsGrid>& DS_Grids();
DsPool<CDS_Queue>& DS_Queues();
DsPool<CDS_Stack>& DS_Stacks();
DsPool<CDS_Priority>& DS_Priorities();

// Stores a new map (list) in the lowest free id under "DsMutex"; the id.
int32_t DS_AddMap(DsMap* map);
int32_t DS_AddList(CDS_List* list);
// A new grid of that size in a new grid id (the csv loader's entry).
int32_t DS_CreateGrid(int32_t width, int32_t height);

// Destroys the map (list) of a live id with every structure that its marked cells name, and
// recursively theirs; each structure once, cycles included; a mark whose id was freed and reused
// since it was set names nothing. An id that is not live: nothing.
void DS_DestroyMap(int32_t id);
void DS_DestroyList(int32_t id);
// Destroys the structures that the marked cells name (as above), then empties the structure.
void DS_ClearMapNested(DsMap* map);
void DS_ClearListNested(CDS_List* list);

// Game end: every structure of every pool destroyed, the pools empty.
void DS_FreeAll();

// Number of live structures of a kind; `maxIndex` (when given) receives the pool's count.
int32_t DS_CountLive(int32_t kind, int32_t* maxIndex);
// True when the id is live in the pool of that kind (1 to 6); false for other kinds.
bool DS_Exists(int32_t kind, int32_t id);

// ---- functions for the rest of the runner ----
// The list of a live id; otherwise "Data structure with index does not exist." and null.
CDS_List* DsList_FromIndex(int32_t id);
int32_t DsList_CreateIndex();
void DsList_ClearByIndex(int32_t id);
void DsList_AddInt64(int32_t id, int64_t value);
// Appends the map id as a real and marks it as a map (under "DsMutex").
void DsList_AddMapMarked(int32_t listId, int32_t mapId);
// Under "DsMutex", adds key -> value with DsMap::Add; false when the key exists (the map id must
// be live: false otherwise).
bool DsMap_AddStringLocked(int32_t mapId, const char* key, const char* value);
bool DsMap_AddRealLocked(int32_t mapId, const char* key, double value);
bool DsMap_AddInt64Locked(int32_t mapId, const char* key, int64_t value);
// As ds_map_add_list: adds the list id under the key with the list mark; false when the list id
// is not live or the key exists.
bool DsMap_AddListByIndex(int32_t mapId, const char* key, int32_t listId);
void DsMap_ClearByIndex(int32_t mapId);
