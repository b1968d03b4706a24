// The runtime's open-addressing hash map with Robin Hood probing, one template for every key
// kind: text keys (StringIdMap: variable and builtin names to ids) and int32 keys (MemberMap:
// variable id to member cell, and other id-keyed tables).
//
// Shape: a power-of-two array of entries {value, key, hash} ({key, hash} for a set, whose value
// is its key); a hash of 0 marks an empty entry.
// An insert first doubles the capacity when the count is above the grow threshold
// (capacity x 0.6, truncated), so a map never runs more than 60 % full.
//
// Ownership: the map owns its entry array (memory manager blocks). It never owns keys or
// values: text keys must stay valid while they are in the map, and whatever a value points at
// belongs to the caller. The replace routine, when set, is the caller's hook to release what an
// entry holds when its value is overwritten or the entry is removed.
// Lifetime: a map is empty (no entry array) until Init or the first Insert; the destructor and
// Free release the entry array. Entry pointers returned by Find stay valid until the next
// Insert or Remove (either may move entries).
// Thread: none; each map belongs to one thread at a time (the owner locks if it shares one).
// Failure: allocation failures are reported by the memory manager; a map whose growth failed
// keeps its old entries, and an insert that finds no room then stores nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/prefetch.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"

struct RValue;

// Hash of an int32 key: key x 0x9E3779B1 + 1 in 32-bit arithmetic.
inline uint32_t Hash_IntKey(int32_t key) { return static_cast<uint32_t>(key) * 0x9E3779B1u + 1u; }
inline bool Hash_IntKeysEqual(int32_t a, int32_t b) { return a == b; }

namespace runtime {

struct IntKeyTraits {
    static uint32_t hash(int32_t key) { return Hash_IntKey(key); }
    static bool equal(int32_t a, int32_t b) { return Hash_IntKeysEqual(a, b); }
};

// Text keys compare byte for byte; a key must not be null.
struct TextKeyTraits {
    static uint32_t hash(const char* key) { return String_Hash(key); }
    static bool equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

// The entry of a map: value, key and stored hash (0: empty).
template <typename Key, typename Value>
struct RobinHoodMapEntry {
    Value value;
    Key key;
    int32_t hash;

    static RobinHoodMapEntry make(Key key, Value value, int32_t hash) { return RobinHoodMapEntry{value, key, hash}; }
    void assign_value(const RobinHoodMapEntry& from) { value = from.value; }
};

// The entry of a set, a map whose value is always its key: key and stored hash only, a third
// smaller than a map entry of pointers. Inserts give the key as the value too; the entries take
// the same places as a map's would.
template <typename Key>
struct RobinHoodSetEntry {
    Key key;
    int32_t hash;

    static RobinHoodSetEntry make(Key key, Key, int32_t hash) { return RobinHoodSetEntry{key, hash}; }
    void assign_value(const RobinHoodSetEntry&) {}
};

template <typename Key, typename Value, typename Traits, int32_t kInitialCapacity,
          typename EntryType = RobinHoodMapEntry<Key, Value>>
class RobinHoodMap {
    static_assert(kInitialCapacity > 0 && (kInitialCapacity & (kInitialCapacity - 1)) == 0,
                  "initial capacity must be a power of two");

public:
    using Entry = EntryType;
    // Called with the entry's key and the entry before its value is overwritten by an insert of
    // an equal key, and before the entry is removed.
    using ReplaceRoutine = void (*)(Key* key, Entry* entry);

    RobinHoodMap() = default;
    ~RobinHoodMap() { Free(); }
    RobinHoodMap(const RobinHoodMap&) = delete;
    RobinHoodMap& operator=(const RobinHoodMap&) = delete;

    // Empties the map and gives it the type's initial capacity.
    void Init() { Init(kInitialCapacity); }
    // Empties the map and gives it `capacity` entries, rounded up to a power of two.
    void Init(int32_t capacity) {
        Free();
        allocate(round_up(capacity));
    }
    // Empties the map and keeps its entry array (no memory is given back or taken).
    void Clear() {
        if (entries_ != nullptr) {
            // The first size (most maps) is cleared by plain 16-byte stores: a memset of a length
            // known here becomes a string instruction, which takes long to start for so few bytes.
            constexpr size_t kInitialBytes = sizeof(Entry) * static_cast<size_t>(kInitialCapacity);
            if constexpr (kInitialBytes % 16 == 0 && kInitialBytes <= 256) {
                if (capacity_ == kInitialCapacity) {
                    zero_chunks(reinterpret_cast<unsigned char*>(entries_), std::make_index_sequence<kInitialBytes / 16>());
                    count_ = 0;
                    return;
                }
            }
            std::memset(static_cast<void*>(entries_), 0, sizeof(Entry) * static_cast<size_t>(capacity_));
        }
        count_ = 0;
    }
    // Releases the entry array; the map is empty with capacity 0 afterwards.
    void Free() {
        if (entries_ != nullptr) QX_FREE(entries_);
        entries_ = nullptr;
        capacity_ = count_ = mask_ = growThreshold_ = 0;
    }

    // The entry whose key equals `key`, or null.
    Entry* Find(Key key) const {
        if (entries_ == nullptr) return nullptr;
        const int32_t h = hash_of(key);
        int32_t index = h & mask_;
        for (int32_t distance = 0; entries_[index].hash != 0; ++distance) {
            const Entry& entry = entries_[index];
            if (entry.hash == h && Traits::equal(entry.key, key)) return &entries_[index];
            if (distance_at(index) < distance) return nullptr;  // a richer key would sit here
            index = (index + 1) & mask_;
        }
        return nullptr;
    }

    // Asks the processor to fetch the home entry of `key` (a Find or Insert of it follows soon).
    void Prefetch(Key key) const {
        if (entries_ != nullptr) platform::prefetch_line(&entries_[hash_of(key) & mask_]);
    }

    // Adds (key, value), or overwrites the value of the entry with an equal key (its key stays).
    // Returns true when a new entry was added, false when a value was overwritten (or, after a
    // failed allocation, nothing could be stored).
    bool Insert(Key key, Value value) {
        if (entries_ == nullptr && !allocate(kInitialCapacity)) return false;
        if (count_ > growThreshold_) grow();
        if (count_ >= capacity_ && Find(key) == nullptr) return false;  // full after a failed growth
        ++count_;
        return place(Entry::make(key, value, hash_of(key)), true);
    }

    // Removes the entry with an equal key; the entries after it shift back one place until an
    // empty entry or one at its home place. Returns false when the key is absent.
    bool Remove(Key key) {
        Entry* found = Find(key);
        if (found == nullptr) return false;
        if (replace_ != nullptr) replace_(&found->key, found);
        int32_t index = static_cast<int32_t>(found - entries_);
        for (;;) {
            const int32_t next = (index + 1) & mask_;
            if (entries_[next].hash == 0 || distance_at(next) == 0) break;
            entries_[index] = entries_[next];
            index = next;
        }
        std::memset(static_cast<void*>(&entries_[index]), 0, sizeof(Entry));
        --count_;
        return true;
    }

    // Makes the entries a copy of `other`'s: the same keys and values in the same places, at its
    // capacity (the entry array is kept when its capacity is the same). Neither map's replace
    // routine runs. False when the array could not be made; the map is then empty.
    bool CopyFrom(const RobinHoodMap& other) {
        if (capacity_ != other.capacity_) {
            Free();
            if (other.capacity_ == 0) return true;
            if (!allocate(other.capacity_)) return false;
        }
        if (other.entries_ != nullptr) {
            // The first size (most maps) is copied with a length known here, without the call.
            if (capacity_ == kInitialCapacity) {
                std::memcpy(static_cast<void*>(entries_), other.entries_, sizeof(Entry) * static_cast<size_t>(kInitialCapacity));
            } else {
                std::memcpy(static_cast<void*>(entries_), other.entries_, sizeof(Entry) * static_cast<size_t>(capacity_));
            }
        }
        count_ = other.count_;
        return true;
    }

    void set_replace_routine(ReplaceRoutine routine) { replace_ = routine; }

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    int32_t mask() const { return mask_; }
    int32_t grow_threshold() const { return growThreshold_; }
    // The raw entry array (capacity() entries, empty ones with hash 0), in entry order.
    Entry* entries() const { return entries_; }

    // Calls fn(entry) for every occupied entry in entry order; fn must not insert or remove.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (int32_t i = 0; i < capacity_; ++i)
            if (entries_[i].hash != 0) fn(entries_[i]);
    }

    // The stored hash of a key: the key's hash with the top bit cleared. A key whose hash would
    // be 0 is stored under 1, since 0 marks an empty entry and the entry would be lost.
    static int32_t hash_of(Key key) {
        const int32_t h = static_cast<int32_t>(Traits::hash(key) & 0x7FFFFFFFu);
        return h != 0 ? h : 1;
    }

private:
    // Zeroes 16 bytes at each of the offsets, one store each (no loop a compiler would make a
    // memset of).
    template <size_t... Chunk>
    static void zero_chunks(unsigned char* bytes, std::index_sequence<Chunk...>) {
        (std::memset(bytes + Chunk * 16, 0, 16), ...);
    }

    static int32_t round_up(int32_t capacity) {
        int32_t c = 1;
        while (c < capacity && c < (1 << 30)) c <<= 1;
        return c;
    }

    static int32_t threshold_for(int32_t capacity) {
        return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
    }

    bool allocate(int32_t capacity) {
        void* block = QX_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity), true);
        if (block == nullptr) return false;
        entries_ = static_cast<Entry*>(block);
        capacity_ = capacity;
        mask_ = capacity - 1;
        growThreshold_ = threshold_for(capacity);
        count_ = 0;
        return true;
    }

    // Distance of the resident of `index` from its home place.
    int32_t distance_at(int32_t index) const {
        return (capacity_ + index - (entries_[index].hash & mask_)) & mask_;
    }

    void grow() {
        Entry* old = entries_;
        const int32_t oldCapacity = capacity_;
        const int32_t oldCount = count_;
        if (!allocate(oldCapacity * 2)) {
            entries_ = old;  // keep probing the full table rather than lose entries
            count_ = oldCount;
            return;
        }
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash == 0) continue;
            ++count_;
            place(old[i], false);
        }
        QX_FREE(old);
    }

    // Robin Hood placement: a resident closer to its home than the carried entry is to its own
    // gives up its place and is carried on instead.
    bool place(Entry carried, bool mayReplace) {
        int32_t index = carried.hash & mask_;
        int32_t distance = 0;
        for (;;) {
            Entry& resident = entries_[index];
            if (resident.hash == 0) {
                resident = carried;
                return true;
            }
            const int32_t residentDistance = distance_at(index);
            if (residentDistance < distance) {
                Entry displaced = resident;
                resident = carried;
                carried = displaced;
                distance = residentDistance;
                mayReplace = false;  // the carried entry is now a resident key: no equal key ahead
            } else if (mayReplace && residentDistance == distance && resident.hash == carried.hash &&
                       Traits::equal(resident.key, carried.key)) {
                if (replace_ != nullptr) replace_(&resident.key, &resident);
                resident.assign_value(carried);
                --count_;
                return false;
            }
            index = (index + 1) & mask_;
            ++distance;
        }
    }

    Entry* entries_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t mask_ = 0;
    int32_t growThreshold_ = 0;
    ReplaceRoutine replace_ = nullptr;
};

}  // namespace runtime

// Variable and builtin names to ids (128 entries when initialised).
using StringIdMap = runtime::RobinHoodMap<const char*, int32_t, runtime::TextKeyTraits, 128>;
// Variable id to member cell of a script object (8 entries when initialised).
using MemberMap = runtime::RobinHoodMap<int32_t, RValue*, runtime::IntKeyTraits, 8>;
