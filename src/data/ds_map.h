// DsMap: the hash map behind ds_map and behind every asynchronous result that reaches game code
// (async_load). A chained table with a fixed power-of-two bucket count (256 by default, never
// rehashed); keys hash by CRC-32 of their text or of their value as a real, and two keys are one
// key when their hashes are equal and they compare equal under the ds precision (so the int32 5
// and the real 5.0 are one key, the string "5" and the real 5 two). Iteration runs through the
// buckets in order, each bucket in insertion order.
//
// Ownership: a map owns its entries (copies of keys and values). The pool (ds_pools.h) owns the
// maps in it; DsMap_DestroyByIndex and DS_FreeAll delete them, with the structures that marked
// values name.
// Thread: a map belongs to the main thread once it is in the pool; the runner's worker threads
// build maps (DsMap_CreateFromPairs) without the lock and take the id under "DsMutex". The
// by-index helpers take "DsMutex" themselves.
// Failure: unknown indices and null keys give false, null or -1; DsMap::Set raises "Illegal key
// type for ds_map" for a key of another kind.
#pragma once

#include <cstdint>
#include <vector>

#include "data/ds_core.h"

struct DsMapNode {
    DsMapNode* prev = nullptr;
    DsMapNode* next = nullptr;
    uint32_t hash = 0;
    RValue key;
    RValue value;
};

class DsMap : public DsContainer {
public:
    // `buckets` must be a power of two of at least 1 (others count as 256).
    explicit DsMap(int32_t buckets = 256);
    ~DsMap() override;

    void MarkValues() const override;

    // The key's hash: CRC-32 register of a string's bytes; of the 8 bytes of a real (other number
    // kinds converted to a real first); of the 8 address bytes of an array, ptr, object or
    // accessor; 0 for undefined and unset.
    static uint32_t Hash(const RValue* key);

    // False (nothing changes) when the key is present; else appends a new entry.
    bool Add(const RValue* key, const RValue* value);
    // Key as a string; value a string copy of the text when given, else the real.
    bool AddNumberOrString(const char* key, double real, const char* text);
    // Present key: `old` (when given) receives the old value, the stored key becomes this key and
    // the value is replaced; absent: `old` receives the new value and an entry is added.
    void Set(const RValue* key, const RValue* value, RValue* old);
    // Absent key: Add and false; present: value replaced, true.
    bool Replace(const RValue* key, const RValue* value);
    // Removes the entry of the key (hash and key both match).
    void Delete(const RValue* key);
    DsMapNode* FindEntry(const RValue* key) const;
    bool Exists(const RValue* key) const { return FindEntry(key) != nullptr; }
    // The value of a string key, or null (runner code reading event maps).
    const RValue* FindValue(const char* key) const;
    int32_t GetSize() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    DsMapNode* First() const;
    DsMapNode* Last() const;
    // The entry after / before `node` in iteration order, or null.
    DsMapNode* After(const DsMapNode* node) const;
    DsMapNode* Before(const DsMapNode* node) const;
    // The key after (before) the first entry whose key compares equal to `key` (no hash test),
    // or null when none is equal or it is the last (first).
    const RValue* NextKey(const RValue* key) const;
    const RValue* PrevKey(const RValue* key) const;
    // Empties this map and adds a copy of each source entry in the source's order; a copy of the
    // map onto itself changes nothing.
    void CopyFrom(const DsMap& source);
    // Releases every entry (no nested destruction) and detaches the proxy.
    void Clear();
    // Appends an entry with the key's hash without looking for an equal key (legacy text form).
    void AppendUnchecked(const RValue* key, const RValue* value);

    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (DsMapNode* n = First(); n != nullptr; n = After(n)) fn(*n);
    }

private:
    struct Bucket {
        DsMapNode* head = nullptr;
        DsMapNode* tail = nullptr;
    };
    void append(uint32_t hash, const RValue* key, const RValue* value);
    void unlink_and_free(uint32_t bucket, DsMapNode* node);

    std::vector<Bucket> buckets_;
    uint32_t mask_ = 255;
    int32_t count_ = 0;
};

// One key/value triple of DsMap_CreateFromPairs: the text when not null, else the real.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
};

// A new map holding the pairs (a repeated key keeps its first value); its id in the map pool.
int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs);
// A new empty map in the pool; its id.
int32_t DsMap_Create();
// Destroys the map of that id with the structures its marked values name; an id without a map
// is no error.
void DsMap_DestroyByIndex(int32_t index);
// The map of that id, or null when the id is out of range or its map is gone.
DsMap* DsMap_FromIndex(int32_t index);
// Adds a real (a bool as a bool value) under a string key to the map of an id; false for a null
// key, an invalid id or a key that exists.
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddBool(int32_t index, const char* key, bool value);
// Number of live maps.
int32_t DsMap_Count();
