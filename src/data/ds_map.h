// ds_map: maps from text keys to a real or a text, kept in a pool of slots by index. This holds
// what the asynchronous events and the gesture and gamepad events build and read: maps made from
// key/value triples, added keys, lookup, and destruction by index. The data-structure lock
// "DsMutex" guards the pool.
//
// Ownership: the pool owns every map in it; DsMap_DestroyByIndex (or DsMap_FreeAll) deletes it
// and empties its slot. A map keeps its own copies of keys and texts.
// Thread: any thread; the pool functions take DsMutex themselves (re-entrant, so a caller may hold
// it already). A DsMap obtained by DsMap_FromIndex may only be used while the caller holds
// DsMutex or is the only user of the pool.
// Failure: unknown indices and null keys give false, null or -1; nothing raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/threads.h"  // DsMutex_Lock, DsMutex_Unlock

class DsMap {
public:
    struct Value {
        bool isString = false;
        double real = 0.0;
        std::string text;
    };

    DsMap() = default;
    ~DsMap() = default;
    DsMap(const DsMap&) = delete;
    DsMap& operator=(const DsMap&) = delete;

    // Adds the key with the text when one is given, else with the real; false (nothing added)
    // when the key exists or is null.
    bool AddNumberOrString(const char* key, double real, const char* text);
    // The value of a key, or null.
    const Value* Find(const char* key) const;
    int32_t Size() const { return int32_t(entries_.size()); }

private:
    std::vector<std::pair<std::string, Value>> entries_;
};

// One key/value triple of DsMap_CreateFromPairs: the text when not null, else the real.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
};

// A new map holding the pairs (a repeated key keeps its first value); its index in the pool.
int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs);
// The index of a free slot (the pool grows when none is free); the slot stays free until a map
// is put in it, so the caller must hold DsMutex until then.
int32_t DsMap_AllocSlot();
// A new empty map in a free slot; its index.
int32_t DsMap_Create();
// Destroys the map of that index and empties the slot; an index without a map is no error.
void DsMap_DestroyByIndex(int32_t index);
// The map of that index, or null when the index is out of range or its map is gone.
DsMap* DsMap_FromIndex(int32_t index);
// Adds a real (a bool as 1 or 0) to the map of an index; false for a null key, an invalid index
// or a key that exists.
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddBool(int32_t index, const char* key, bool value);
// Number of maps in the pool.
int32_t DsMap_Count();
// Destroys every map and frees the pool (shut-down).
void DsMap_FreeAll();
