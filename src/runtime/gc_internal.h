// Private state of the collector, shared by its files (gc_registry.cpp, gc_mark.cpp, gc.cpp,
// gc_roots.cpp, gc_worker.cpp, gc_barrier.cpp). Not for use outside the collector.
//
// Thread: main thread only, except where a field says otherwise.
#pragma once

#include <cstdint>

#include "platform/prefetch.h"
#include "runtime/clock.h"
#include "runtime/gc.h"
#include "runtime/hash_map.h"
#include "runtime/memory_manager.h"

namespace runtime {

// Pointer keys: ((p arithmetic-shifted right by 6) x 7 + 1), in 32-bit arithmetic.
struct PointerKeyTraits {
    static uint32_t hash(QXObjectBase* key)
    {
        const int64_t shifted = reinterpret_cast<intptr_t>(key) >> 6;
        return static_cast<uint32_t>(shifted) * 7u + 1u;
    }
    static bool equal(QXObjectBase* a, QXObjectBase* b) { return a == b; }
};

// A set of objects: the member-map structure keyed by object pointer, value = the object (its
// entries hold the key only: Insert(object, object)). Serves as remembered set and as the
// keep-alive container's set.
struct ObjectSet : RobinHoodMap<QXObjectBase*, QXObjectBase*, PointerKeyTraits, 16, RobinHoodSetEntry<QXObjectBase*>> {};

// Rehashes `set` into the next power of two not below max(minimum, (int)(count x 1.6666666)),
// when that is not above its capacity.
void object_set_shrink(ObjectSet* set, int32_t minimum);

namespace gc_detail {

constexpr int32_t kEmptyLowest = 0x7FFFFFFF;
constexpr int32_t kRememberedInitialCapacity = 16;
constexpr int32_t kRegistryInitialCapacity = 128;
constexpr float kInitialRatio = 4096.0f;

struct Generation {
    ObjectSet remembered;
    QXObjectBase** roots = nullptr;
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t index = 0;
    int32_t lowest = kEmptyLowest;
    int32_t highest = -1;
    int32_t lastFrame = -1;
    int32_t referenceMarked = 0;
    int32_t referenceFreed = 0;
    int32_t marked = 0;
    int32_t freed = 0;
    float ratio = kInitialRatio;
    int32_t previousMaxAge = 0;
    int32_t maxAge = 0;
    int32_t notedGeneration = 0;
    int64_t timeUs = 0;
};

// The phases of a collection. Each one works in chunks within the step's budget, so that a
// collection spreads over as many steps as it needs; `State::cursor` is the next registry slot of
// the slot-walking phases.
enum class Phase : uint8_t {
    Mark,         // working the grey list
    FinishBatch,  // waiting for the worker's previous batch and finishing it
    Dispose,      // dispose callbacks of the unmarked objects
    Sweep,        // unregistering the unmarked objects
    Release,      // worker off: freeing the swept objects on the main thread
    Promote,      // promotion of the survivors and compaction of their slots
};

// The work allowance of one step. Every phase counts its units (grey entries, slots, queued
// cells) with tick(); the clock is read every 32 items of work, whatever they count (every 32
// units for one-unit items, every 32 grey entries): a read costs about as much as working a few
// grey entries, and 32 items of any kind take a few microseconds at most. A step never stops
// before it has paid the collection's allocation debt (`owed`). Past that it stops once it has
// done the minimum work (the smoothed work rate) and its time budget has passed, and in any case
// at the ceiling, so that no step holds the frame for longer than keeping pace with allocation
// needs. A full collection never stops.
struct StepBudget {
    static constexpr int32_t kClockEvery = 32;
    static constexpr int32_t kMarkUnits = 8;     // one grey entry worked (its object and members read)
    static constexpr int32_t kPromoteUnits = 2;  // one survivor promoted and moved
    bool full = true;
    int64_t deadline = 0;
    int64_t ceiling = 0;
    int32_t minimum = 0;
    int32_t owed = 0;
    int32_t done = 0;

    // Counts `units` of work (a unit is about the cost of sweeping one object; dearer work counts
    // more, so that the debt paces the phases by time rather than by items).
    bool tick(int32_t units = 1)
    {
        done += units;
        // The clock is read when the count passes a multiple of `every`. The count never goes
        // below zero, so the unsigned quotients (shifts, for the constant units) are the same.
        const uint32_t every = static_cast<uint32_t>(kClockEvery * units);
        const auto count = static_cast<uint32_t>(done);
        if (full || count / every == (count - static_cast<uint32_t>(units)) / every || done < owed) return false;
        const int64_t now = Clock_GetMicroseconds();
        return now > ceiling || (done >= minimum && now > deadline);
    }
};

struct GreyEntry {
    QXObjectBase* object;
    uint8_t kind;   // always 0: an object
    uint8_t force;
};

struct State {
    bool generationsMade = false;
    Generation generations[GC_GENERATION_COUNT];

    // Registry.
    QXObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t scan = 0;
    int32_t* freeSlots = nullptr;
    int32_t freeCount = 0;
    // One byte per registry slot: bit g set while the object in the slot is in generation g's
    // remembered set (see remembered_bits). Zero for an empty slot.
    uint8_t* rememberedBits = nullptr;
    int32_t rememberedBitsCapacity = 0;

    // Mark bitset: one bit per registry slot.
    uint32_t* bitset = nullptr;
    int32_t bitsetWords = 0;

    // Grey list.
    GreyEntry* grey = nullptr;
    int32_t greyCount = 0;
    int32_t greyCapacity = 0;
    int32_t greyScan = 0;

    int32_t epoch = 1;
    int32_t markLimit = 5;
    bool forceFlag = true;
    bool marking = false;
    int32_t collecting = 0;
    int32_t rangeLow = 0;   // registry slots [rangeLow, rangeHigh) of the current collection
    int32_t rangeHigh = 0;
    float workRate = 0.0f;
    int64_t previousRegistryCount = -1;  // `registered` at the last collection step, -1 none yet
    uint32_t registered = 0;              // objects ever registered (wraps; only differences count)
    int32_t pending = 0;
    int32_t lastCollected = 0;
    int32_t frame = 0;
    int32_t markedCount = 0;
    bool statisticsValid = false;
    int32_t newObjectGeneration = 0;
    int64_t deadline = 0;
    int32_t collectionMaxAge = 0;

    // The phase of the collection in progress (while `marking`) and where it goes on.
    Phase phase = Phase::Mark;
    int32_t steps = 0;            // steps the collection in progress has taken
    // Allocation debt of the collection in progress: its estimated work in units, the new
    // objects it may take before it must be done, `registered` when it started and the units
    // done so far.
    int64_t debtWork = 0;
    int64_t debtAllowance = 1;
    uint32_t debtStart = 0;
    int64_t debtDone = 0;
    int32_t cursor = 0;
    bool disposeRan = false;
    int32_t sweepSeen = 0;        // occupied slots the sweep has looked at
    int32_t sweepRegistered = 0;  // registry count when the sweep began
    // Slots of the survivors the sweep saw in the range, per generation (collections of
    // generations 0 and 1, which do not promote, narrow the generations' slot ranges to them).
    int32_t survivorLow[GC_GENERATION_COUNT] = {};
    int32_t survivorHigh[GC_GENERATION_COUNT] = {};
    int32_t promoteHigh = -1;     // last slot of the promotion walk
    int32_t promoteHole = 0;      // lowest slot that may still be empty below the cursor
    int32_t lowestFreed = 0x7FFFFFFF;  // lowest slot emptied since the last promotion

    // The nursery (gc_nursery.cpp): the generation-0 objects made while a collection is in
    // progress, collected on their own so that short-lived objects do not wait for a long
    // collection. `nurseryBytes` has one byte per registry slot: 0 not in the nursery, 1 in it,
    // 2 in it and reached by the nursery's marking, 3 found dead by a nursery collection and not
    // freed yet (condemned). `nurserySlots` lists the slots that entered it (a slot emptied and
    // taken again appears twice; its byte says what it holds now).
    bool nurseryOpen = false;
    bool nurseryMarking = false;
    bool nurseryMarkFailed = false;     // the nursery's grey list could not grow
    bool nurseryGreyed = false;         // a nursery object went on the collection's grey list
    uint8_t* nurseryBytes = nullptr;
    int32_t nurseryBytesCapacity = 0;
    int32_t* nurserySlots = nullptr;
    int32_t nurseryCount = 0;
    int32_t nurseryCapacity = 0;
    // Nursery objects stored into objects outside the nursery (the write barrier adds them).
    ObjectSet nurseryRemembered;
    QXObjectBase** nurseryGrey = nullptr;
    int32_t nurseryGreyCount = 0;
    int32_t nurseryGreyCapacity = 0;
    // Slots of condemned nursery objects: a nursery collection's dead, freed within the step's
    // budget over this and the next steps (see collect_nursery in gc.cpp). They stay registered
    // meanwhile; nothing can reach them (weak references read them as condemned). The ones from
    // `nurseryCondemnedOlder` on back come from earlier nursery collections.
    int32_t* nurseryCondemned = nullptr;
    int32_t nurseryCondemnedCount = 0;
    int32_t nurseryCondemnedCapacity = 0;
    int32_t nurseryCondemnedScan = 0;   // entries before it are freed
    int32_t nurseryCondemnedOlder = 0;  // entries before it are older than the last nursery collection
    // Dead nursery objects (unregistered) waiting for the worker's side list while its last batch
    // is not finished; they join the next side batch, at the latest the next sweep's batch.
    QXObjectBase** nurseryDead = nullptr;
    int32_t nurseryDeadCount = 0;
    int32_t nurseryDeadCapacity = 0;
    int32_t nurseryDeadListed = 0;      // dead nursery objects on the sweep's list, not handed yet
    uint32_t nurseryFreed = 0;          // objects nursery collections freed, ever (wraps)
    uint32_t nurseryFreedAtDebt = 0;    // `nurseryFreed` when the collection in progress began
    int32_t nurseryCollections = 0;     // nursery collections run, ever
};
extern State state;

// True when `slot` lies in the current collection's slot range [rangeLow, rangeHigh).
inline bool in_range(int32_t slot) { return slot >= state.rangeLow && slot < state.rangeHigh; }
// Whether a slot of the free-slot list may be taken: outside the marked range, within the
// registry and still empty (the list keeps slots that later became unusable).
inline bool free_slot_usable(int32_t slot) { return !in_range(slot) && slot < state.capacity && state.slots[slot] == nullptr; }

// The remembered-set bits of a registered object (bit g: in generation g's remembered set), or
// null for an object outside the registry (or one whose slot is not its own: an object that
// outlived a reset of the registry), whose membership only the sets themselves know. Every
// insertion into a generation's set and every removal keeps the bits exact, so that a lookup
// whose answer the bits give is skipped: most objects are in no set, and the sweep, the frees
// and the barrier would otherwise look each one up in every set they might be in.
inline uint8_t* remembered_bits(const QXObjectBase* object)
{
    const int32_t slot = object->registrySlot;
    if (slot < 0 || slot >= state.rememberedBitsCapacity || slot >= state.capacity || state.slots[slot] != object) return nullptr;
    return &state.rememberedBits[slot];
}

// The generation an object belongs to for the barrier and the remembered sets. While a promotion
// walks the registry, an object it has not reached yet is already counted in the generation it is
// about to move to, so that references stored meanwhile land in the right remembered sets.
// True when the object is in the nursery.
inline bool in_nursery(const QXObjectBase* object)
{
    const int32_t slot = object->registrySlot;
    return state.nurseryOpen && slot >= 0 && slot < state.nurseryBytesCapacity && state.nurseryBytes[slot] != 0;
}

inline int32_t effective_generation(const QXObjectBase* object)
{
    const int32_t generation = object->generation;
    if (!state.marking || state.phase != Phase::Promote || generation >= state.collecting - 1) return generation;
    const int32_t slot = object->registrySlot;
    return slot >= state.cursor && slot <= state.promoteHigh ? generation + 1 : generation;
}

// Grows the collector's list `*items` (capacity doubling from 1) until it holds `needed`
// entries; false when the block could not grow (the list is then left as it was).
template <typename T>
bool grow_list(T** items, int32_t* capacity, int32_t needed)
{
    if (needed <= *capacity) return true;
    int32_t fresh = *capacity == 0 ? 1 : *capacity;
    while (fresh < needed) fresh *= 2;
    void* block = QX_REALLOC(*items, sizeof(T) * static_cast<size_t>(fresh));
    if (block == nullptr) return false;
    *items = static_cast<T*>(block);
    *capacity = fresh;
    return true;
}

// Makes the generations' remembered sets and the registry when not made yet.
void make_generations_and_registry();
inline void ensure_initialised()
{
    if (!state.generationsMade || state.capacity <= 0) make_generations_and_registry();
}

// GCGeneration_Remember of an object (not null) for a valid generation (0 to the oldest), for
// the barrier: the bits are read once and tell most repeated stores without the set.
inline void remember_in(int32_t generation, QXObjectBase* object)
{
    ensure_initialised();
    uint8_t* bits = remembered_bits(object);
    const uint8_t bit = static_cast<uint8_t>(1u << generation);
    if (bits != nullptr && (*bits & bit) != 0) return;
    if (state.generations[generation].remembered.Insert(object, object) && bits != nullptr) *bits |= bit;
}

// GCGeneration_Forget of an object (not null) for a valid generation, with its remembered-set
// bits already looked up (`bits`, null when the object has no registry slot): a clear bit means
// the set does not hold it.
inline void forget_in(int32_t generation, QXObjectBase* object, uint8_t* bits)
{
    const uint8_t bit = static_cast<uint8_t>(1u << generation);
    if (bits != nullptr) {
        if ((*bits & bit) == 0) return;
        *bits &= static_cast<uint8_t>(~bit);
    }
    ObjectSet& set = state.generations[generation].remembered;
    if (set.count() != 0) set.Remove(object);
}

// Grows the registry to `capacity` slots; the new ones go on the free-slot list, lowest on top.
bool grow_registry(int32_t capacity);

// Empties `slot`: pushed on the free-slot list, scan lowered to it, count - 1, object slot -1.
void registry_remove(QXObjectBase* object);
// The common tail of both removals, once `slot` is empty: the slot goes on the free-slot list (a
// slot can sit there more than once, since a slot taken by the scan keeps its old entry; when the
// list is full the entry is dropped and the scan finds the slot anyway), scan and lowest freed
// slot are lowered to it, count - 1, object slot -1.
inline void registry_release_slot(QXObjectBase* object, int32_t slot)
{
    if (slot < state.rememberedBitsCapacity) state.rememberedBits[slot] = 0;
    if (state.freeCount < state.capacity) state.freeSlots[state.freeCount++] = slot;
    if (slot < state.scan) state.scan = slot;
    if (slot < state.lowestFreed) state.lowestFreed = slot;
    --state.count;
    object->registrySlot = -1;
}
// registry_remove of an object known to be the one in its own `slot`, without the checks.
inline void registry_remove_at(QXObjectBase* object, int32_t slot)
{
    state.slots[slot] = nullptr;
    if (slot < state.nurseryBytesCapacity && state.nurseryBytes[slot] != 0) {
        state.nurseryBytes[slot] = 0;
        if (state.nurseryRemembered.count() != 0) state.nurseryRemembered.Remove(object);
    }
    registry_release_slot(object, slot);
}
// The same for a condemned nursery object in `slot`, without the checks and the nursery's
// remembered set, which cannot apply to it (nothing outside the nursery referred to it).
inline void registry_remove_condemned(QXObjectBase* object, int32_t slot)
{
    state.slots[slot] = nullptr;
    state.nurseryBytes[slot] = 0;
    registry_release_slot(object, slot);
}
// Makes the bitset cover the registry capacity; `clearAll` clears every word, else only added ones.
void bitset_cover(bool clearAll);
inline bool bit_is_set(int32_t slot) { return (state.bitset[slot >> 5] >> (slot & 31)) & 1u; }

// The nursery (gc_nursery.cpp).
// Opens it: generation-0 objects registered from now on enter it.
void nursery_open();
// Closes it: every object in it becomes an ordinary generation-0 object.
void nursery_close();
// A slot taken by a registration while the nursery is open.
void nursery_enter(int32_t slot);
// Greys an object for the nursery's marking (only nursery objects not reached yet).
void nursery_grey(QXObjectBase* object);
// Puts the dead nursery objects that wait and those on the side list on the sweep's dead-object
// list (neither list may be held by a batch): they join the sweep's batch.
void nursery_flush_dead();
// Puts the dead nursery objects that wait on the side list, when it is free.
void nursery_dead_to_side_list();
constexpr uint8_t kNurseryCondemned = 3;
// Frees every condemned nursery object, whatever `budget` (defined in gc.cpp, with the other
// frees); true once none is left (false only with the worker off, while its dead-object list is
// not free). Every one must be freed before the sweep's batch is handed to the worker or
// finished (an array a condemned object refers to may die in that batch), and before the nursery
// closes. With the worker on they go to the side list (or wait for it).
bool nursery_free_condemned(StepBudget* budget);
// True when a nursery collection found `object` dead and it is not freed yet.
inline bool nursery_condemned(const QXObjectBase* object)
{
    const int32_t slot = object->registrySlot;
    return slot >= 0 && slot < state.nurseryBytesCapacity && state.nurseryBytes[slot] == kNurseryCondemned;
}
// Frees what the nursery's storage holds (shutdown).
void nursery_free_storage();

// Frees on the main thread (worker off) read, for every object, the object, its member map, the
// map's entries and the cells they own, each found through the one before. A walk that frees
// objects asks for each of these reads some objects ahead of the free, one stage of the chain per
// distance, so that the free finds its lines at hand instead of waiting for the memory at every
// step. `at(i)` is the object the walk frees i-th, null past its end or for an entry it skips;
// the objects from `i` on must stay alive until the walk frees them.
constexpr int32_t kFreeObjectAhead = 30;
constexpr int32_t kFreeMapAhead = 20;
constexpr int32_t kFreeEntriesAhead = 12;
constexpr int32_t kFreeCellsAhead = 6;
// A plain struct's inline member cells lie in the two lines after the record's first 128 bytes
// (see QXObjectBase::inlineCellCount); asked for whatever the object, since the object itself is
// not at hand yet (for a larger object they are its own later fields).
inline void prefetch_inline_cells(const QXObjectBase* object)
{
    platform::prefetch_line(reinterpret_cast<const char*>(object) + 128);
    platform::prefetch_line(reinterpret_cast<const char*>(object) + 192);
}
inline void prefetch_free_object(const QXObjectBase* object)
{
    if (object == nullptr) return;
    platform::prefetch_line(object);
    platform::prefetch_line(&object->registrySlot);
    prefetch_inline_cells(object);
}
inline void prefetch_free_map(const QXObjectBase* object)
{
    if (object != nullptr && object->members != nullptr) platform::prefetch_line(object->members);
}
inline void prefetch_free_entries(const QXObjectBase* object)
{
    const MemberMap* map = object != nullptr ? object->members : nullptr;
    if (map == nullptr || map->entries() == nullptr) return;
    platform::prefetch_line(map->entries());
    if (map->capacity() > 4) platform::prefetch_line(map->entries() + 4);
}
inline void prefetch_free_cells(const QXObjectBase* object)
{
    const MemberMap* map = object != nullptr ? object->members : nullptr;
    if (map == nullptr || map->entries() == nullptr) return;
    // A plain struct's cells are mostly its inline ones, asked for with the object.
    if (object->inlineCellCount > 0) return;
    const MemberMap::Entry* entries = map->entries();
    for (int32_t e = 0, capacity = map->capacity() < 8 ? map->capacity() : 8; e < capacity; ++e) {
        if (entries[e].hash != 0) platform::prefetch_line(entries[e].value);
    }
}
// The stages for the objects the walk frees after the i-th (before its free).
template <typename ObjectAt>
inline void prefetch_free_stages(const ObjectAt& at, int32_t i)
{
    prefetch_free_object(at(i + kFreeObjectAhead));
    prefetch_free_map(at(i + kFreeMapAhead));
    prefetch_free_entries(at(i + kFreeEntriesAhead));
    prefetch_free_cells(at(i + kFreeCellsAhead));
}
// Every stage for the first objects of a walk that starts at `i`.
template <typename ObjectAt>
inline void prefetch_free_start(const ObjectAt& at, int32_t i)
{
    for (int32_t k = i; k < i + kFreeObjectAhead; ++k) prefetch_free_object(at(k));
    for (int32_t k = i; k < i + kFreeMapAhead; ++k) prefetch_free_map(at(k));
    for (int32_t k = i; k < i + kFreeEntriesAhead; ++k) prefetch_free_entries(at(k));
    for (int32_t k = i; k < i + kFreeCellsAhead; ++k) prefetch_free_cells(at(k));
}

// Notes the end of a part of the current step (see runtime::gc_step_parts): `name` must be fixed
// text.
void note_step_part(const char* name, int32_t count);

// Greys with the force byte recorded.
void grey_push(QXObjectBase* object, bool force);
// Marks the current collection's root markers' objects (gc_roots.cpp).
void run_root_markers();

}  // namespace gc_detail
}  // namespace runtime
