// The collector's object registry (one slot per registered object, with a free-slot list and a
// scan position), the five generation records with their remembered sets, and the mark bitset.
//
// Registry invariant: while a collection is marking, the slots [rangeLow, rangeHigh) are the
// ones its sweep will walk. A new object is never placed inside that range, because its mark bit
// is clear and the sweep would take it for garbage; the registry grows when no slot outside the
// range is empty.
#include <algorithm>
#include <cstring>

#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/gc_worker.h"
#include "runtime/memory_manager.h"

namespace runtime {

constinit gc_detail::State gc_detail::state;

void object_set_shrink(ObjectSet* set, int32_t minimum)
{
    const int32_t wanted = std::max(minimum, static_cast<int32_t>(static_cast<float>(set->count()) * 1.6666666f));
    int32_t capacity = 1;
    while (capacity < wanted) capacity <<= 1;
    if (capacity > set->capacity() || set->entries() == nullptr) return;
    // Rehash into a fresh set of the smaller capacity.
    ObjectSet fresh;
    fresh.Init(capacity);
    set->for_each([&fresh](const ObjectSet::Entry& entry) { fresh.Insert(entry.key, entry.key); });
    set->Init(capacity);
    fresh.for_each([set](const ObjectSet::Entry& entry) { set->Insert(entry.key, entry.key); });
}

namespace gc_detail {

bool grow_registry(int32_t capacity)
{
    void* slotsBlock = QX_REALLOC(state.slots, sizeof(QXObjectBase*) * static_cast<size_t>(capacity));
    if (slotsBlock == nullptr) return false;
    state.slots = static_cast<QXObjectBase**>(slotsBlock);
    void* freeBlock = QX_REALLOC(state.freeSlots, sizeof(int32_t) * static_cast<size_t>(capacity));
    if (freeBlock == nullptr) return false;
    state.freeSlots = static_cast<int32_t*>(freeBlock);
    void* nurseryBlock = QX_REALLOC(state.nurseryBytes, static_cast<size_t>(capacity));
    if (nurseryBlock == nullptr) return false;
    state.nurseryBytes = static_cast<uint8_t*>(nurseryBlock);
    std::memset(state.nurseryBytes + state.nurseryBytesCapacity, 0, static_cast<size_t>(capacity - state.nurseryBytesCapacity));
    state.nurseryBytesCapacity = capacity;
    void* bitsBlock = QX_REALLOC(state.rememberedBits, static_cast<size_t>(capacity));
    if (bitsBlock == nullptr) return false;
    state.rememberedBits = static_cast<uint8_t*>(bitsBlock);
    std::memset(state.rememberedBits + state.rememberedBitsCapacity, 0, static_cast<size_t>(capacity - state.rememberedBitsCapacity));
    state.rememberedBitsCapacity = capacity;
    // New slots go on the free list from the highest down, so the lowest is taken first.
    for (int32_t slot = capacity - 1; slot >= state.capacity; --slot) {
        state.slots[slot] = nullptr;
        state.freeSlots[state.freeCount++] = slot;
    }
    state.capacity = capacity;
    return true;
}

namespace {

int32_t first_empty(int32_t from, int32_t to)
{
    for (int32_t slot = from; slot < to; ++slot)
        if (state.slots[slot] == nullptr) return slot;
    return -1;
}

int32_t find_slot()
{
    const int32_t low = state.rangeLow;
    const int32_t high = state.rangeHigh;
    while (state.freeCount > 0) {
        const int32_t slot = state.freeSlots[--state.freeCount];
        if (free_slot_usable(slot)) return slot;
    }
    int32_t slot = first_empty(state.scan, std::min(state.capacity, low));
    if (slot >= 0) return slot;
    const int32_t start = std::max(high, state.scan);
    const int32_t steps = state.capacity + low - start;
    for (int32_t i = 0, s = start; i < steps; ++i, ++s) {
        if (s >= state.capacity) s = 0;
        if (state.slots[s] == nullptr && !in_range(s)) return s;
    }
    return first_empty(high, std::min(state.capacity, state.scan));
}

}  // namespace

void make_generations_and_registry()
{
    gc_init_generations();
    gc_init_registry();
}

void registry_remove(QXObjectBase* object)
{
    const int32_t slot = object->registrySlot;
    if (slot < 0 || slot >= state.capacity || state.slots[slot] != object) return;
    registry_remove_at(object, slot);
}

void bitset_cover(bool clearAll)
{
    const int32_t words = (state.capacity + 31) / 32;
    if (words > state.bitsetWords) {
        void* grown = QX_REALLOC(state.bitset, sizeof(uint32_t) * static_cast<size_t>(words));
        if (grown != nullptr) {
            state.bitset = static_cast<uint32_t*>(grown);
            std::memset(state.bitset + state.bitsetWords, 0, sizeof(uint32_t) * (words - state.bitsetWords));
            state.bitsetWords = words;
        }
    }
    if (clearAll && state.bitset != nullptr) std::memset(state.bitset, 0, sizeof(uint32_t) * state.bitsetWords);
}

}  // namespace gc_detail
}  // namespace runtime

using runtime::gc_detail::state;

int32_t GCRegistry_Add(QXObjectBase* object)
{
    runtime::gc_detail::ensure_initialised();
    // The registry grows by half when no slot outside the collection's range is empty: when it is
    // full, or when the search finds none. Only the slots outside the range count, so a wide range
    // that holds few objects does not make it grow while it still has room; growth for the objects
    // inside the range would only add slots that every later walk covers.
    auto grow = [] { runtime::gc_detail::grow_registry(state.capacity + std::max(state.capacity / 2, 1)); };
    if (state.count >= state.capacity) grow();
    // The top of the free-slot list, mostly a slot that may be taken (find_slot's first look,
    // made here without the call).
    int32_t slot = -1;
    if (state.freeCount > 0) {
        const int32_t top = state.freeSlots[state.freeCount - 1];
        if (runtime::gc_detail::free_slot_usable(top)) {
            --state.freeCount;
            slot = top;
        }
    }
    if (slot < 0) slot = runtime::gc_detail::find_slot();
    if (slot < 0) {
        grow();
        slot = runtime::gc_detail::find_slot();
    }
    if (slot < 0) return -1;  // the registry could not grow: the object stays unregistered
    state.slots[slot] = object;
    if (slot < state.rememberedBitsCapacity) state.rememberedBits[slot] = 0;
    ++state.count;
    ++state.registered;
    state.scan = slot;
    object->registrySlot = slot;
    if (state.nurseryOpen && state.newObjectGeneration == 0) runtime::gc_detail::nursery_enter(slot);
    return slot;
}

int32_t GCRegistry_Count() { return state.count; }
int32_t GCRegistry_Capacity() { return state.capacity; }

QXObjectBase* GCRegistry_Get(int32_t slot)
{
    return (slot >= 0 && slot < state.capacity) ? state.slots[slot] : nullptr;
}

int32_t GC_GetNewObjectGeneration() { return state.newObjectGeneration; }

void GC_SetNewObjectGeneration(int32_t generation)
{
    state.newObjectGeneration = std::clamp(generation, 0, GC_OLDEST_GENERATION);
}

void GCGeneration_NoteSlot(int32_t generation, int32_t slot)
{
    if (generation < 0 || generation >= GC_GENERATION_COUNT || slot < 0) return;
    runtime::gc_detail::Generation& record = state.generations[generation];
    record.lowest = std::min(record.lowest, slot);
    record.highest = std::max(record.highest, slot);
}

void GCGeneration_Remember(int32_t generation, QXObjectBase* object)
{
    if (object == nullptr || generation < 0 || generation >= GC_GENERATION_COUNT) return;
    runtime::gc_detail::remember_in(generation, object);
}

void GCGeneration_Forget(int32_t generation, QXObjectBase* object)
{
    if (object == nullptr || generation < 0 || generation >= GC_GENERATION_COUNT) return;
    runtime::gc_detail::forget_in(generation, object, runtime::gc_detail::remembered_bits(object));
}

bool GCGeneration_Remembers(int32_t generation, QXObjectBase* object)
{
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return false;
    return state.generations[generation].remembered.Find(object) != nullptr;
}

void GC_ForgetObject(QXObjectBase* object)
{
    if (object == nullptr) return;
    const int32_t generation = runtime::gc_detail::effective_generation(object);
    for (int32_t g = 0; g <= generation && g < GC_GENERATION_COUNT; ++g) GCGeneration_Forget(g, object);
}

namespace runtime {

void gc_init_generations()
{
    if (state.generationsMade) return;
    state.generationsMade = true;
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
        state.generations[g].remembered.Init(gc_detail::kRememberedInitialCapacity);
        state.generations[g].index = g;
    }
}

void gc_init_registry()
{
    if (state.capacity > 0) return;
    state.count = 0;
    state.scan = 0;
    state.freeCount = 0;
    gc_detail::grow_registry(gc_detail::kRegistryInitialCapacity);
}

void gc_free_generations()
{
    if (state.rememberedBits != nullptr) std::memset(state.rememberedBits, 0, static_cast<size_t>(state.rememberedBitsCapacity));
    for (gc_detail::Generation& generation : state.generations) {
        generation.remembered.Free();
        QX_FREE(generation.roots);
        generation.roots = nullptr;
        generation.rootCount = generation.rootCapacity = 0;
    }
    state.generationsMade = false;
}

void gc_free_registry()
{
    QX_FREE(state.slots);
    QX_FREE(state.freeSlots);
    QX_FREE(state.bitset);
    QX_FREE(state.grey);
    QX_FREE(runtime::container_stack.items);
    QX_FREE(state.nurseryBytes);
    state.nurseryBytes = nullptr;
    state.nurseryBytesCapacity = 0;
    QX_FREE(state.rememberedBits);
    state.rememberedBits = nullptr;
    state.rememberedBitsCapacity = 0;
    gc_detail::nursery_free_storage();
    state.slots = nullptr;
    state.freeSlots = nullptr;
    state.bitset = nullptr;
    state.grey = nullptr;
    runtime::container_stack.items = nullptr;
    state.capacity = state.count = state.scan = state.freeCount = 0;
    state.bitsetWords = state.greyCount = state.greyCapacity = state.greyScan = 0;
    runtime::container_stack.count = runtime::container_stack.capacity = 0;
}

void gc_generation_stats(int32_t generation, GCGenerationStats* out)
{
    const gc_detail::Generation& record = state.generations[std::clamp(generation, 0, GC_OLDEST_GENERATION)];
    out->lastFrame = record.lastFrame;
    out->markedCount = record.marked;
    out->freedCount = record.freed;
    out->timeUs = record.timeUs;
    out->lowestSlot = record.lowest;
    out->highestSlot = record.highest;
    out->rememberedCount = record.remembered.count();
    out->ratio = record.ratio;
}

int32_t gc_frame() { return state.frame; }
int32_t gc_last_collected_generation() { return state.lastCollected; }
int32_t gc_pending_generation() { return state.pending; }
int32_t gc_epoch() { return state.epoch; }
bool gc_marking_in_progress() { return state.marking; }
bool gc_statistics_valid() { return state.statisticsValid; }
int32_t gc_nursery_collections() { return state.nurseryCollections; }
int32_t gc_nursery_count() { return state.nurseryOpen ? state.nurseryCount : 0; }
int32_t gc_nursery_waiting_dead() { return state.nurseryDeadCount; }
GCHeldCounts gc_held_counts() { return GCHeldCounts{state.nurseryDeadCount, gc_side_list_count(), state.nurseryDeadListed}; }
bool gc_in_nursery(const QXObjectBase* object) { return object != nullptr && gc_detail::in_nursery(object); }

}  // namespace runtime
