// The collector's cycle: GC_Step and its policy, GC_Collect (start, incremental marking within a
// time budget, dispose pass, sweep, hand-off to the worker, promotion with registry compaction,
// statistics), GC_FreeObject, GC_CollectAll and the shutdown of the collector.
//
// A collection of generation G covers generations 0 to G: the registry slots [rangeLow,
// rangeHigh) that hold their objects. It greys, with force, G's remembered set and the roots
// that the root markers add, then works the grey list; whatever in the range is left unmarked is
// garbage. Promotion happens only after collections of generation 2 and above, so collections of
// generations 0 and 1 never move an object between generations.
#include <algorithm>

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/gc_worker.h"
#include "runtime/memory_manager.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

using runtime::gc_detail::Generation;
using runtime::gc_detail::state;

namespace runtime {
GCSwitches gc_switches;
}

namespace {

constexpr int32_t kClockEvery = 32;
constexpr float kRateScale = 3.0f;
constexpr float kRateSmoothing = 0.02f;
constexpr int32_t kHeavyMarked = 200;
constexpr int64_t kHeavyTimeUs = 500;
constexpr float kGrowthEscalates = 2.0f;
constexpr float kFreedRatioLimit = 4.0f;
constexpr float kRatioFraction = 0.5f;
constexpr float kRatioGrowth = 1.1f;
constexpr float kTimeRatioEscalates = 2.0f;

void empty_range()
{
    state.rangeLow = 0;
    state.rangeHigh = 0;
}

// Shrinks a young generation's remembered set that has become sparse.
void shrink_sparse_remembered_sets()
{
    for (int32_t g = 0; g < state.pending && g < GC_GENERATION_COUNT; ++g) {
        runtime::ObjectSet& set = state.generations[g].remembered;
        if (set.capacity() > 16 && set.count() * 16 < set.capacity()) runtime::object_set_shrink(&set, 16);
    }
}

void start_collection(int32_t G)
{
    ++state.epoch;
    state.collecting = G;
    state.generations[G].timeUs = 0;
    int32_t low = runtime::gc_detail::kEmptyLowest;
    int32_t high = -1;
    for (int32_t g = 0; g <= G; ++g) {
        low = std::min(low, state.generations[g].lowest);
        high = std::max(high, state.generations[g].highest);
    }
    if (high < 0) empty_range();
    else {
        state.rangeLow = low;
        state.rangeHigh = high + 1;
    }
    for (int32_t i = state.greyScan; i < state.greyCount; ++i) {
        if (state.grey[i].object != nullptr) state.grey[i].object->flags &= ~OBJECT_FLAG_GREY;
    }
    state.greyCount = 0;
    state.greyScan = 0;
    state.marking = true;
    state.markedCount = 0;
    state.markLimit = G;
    state.collectionMaxAge = 0;
    state.generations[G].remembered.for_each([G](const runtime::ObjectSet::Entry& entry) {
        QXObjectBase* object = entry.value;
        GC_MarkObject(object, true);
        if (object->generation == G) state.collectionMaxAge = std::max(state.collectionMaxAge, state.epoch - object->creationFrame);
    });
}

// Works the grey list; false when the step's budget ran out first (marking continues later).
bool work_grey_list(int32_t G, bool full, int64_t stepStart)
{
    if (state.previousRegistryCount >= 0) {
        const int32_t added = std::max(0, state.count - state.previousRegistryCount);
        state.workRate = static_cast<float>(added) * kRateScale * kRateSmoothing + (1.0f - kRateSmoothing) * state.workRate;
    }
    const int32_t minimumWork = static_cast<int32_t>(state.workRate);
    state.previousRegistryCount = state.count;

    int32_t processed = 0;
    while (state.greyScan < state.greyCount) {
        // The entry is copied: Mark may grow (and move) the grey list.
        const runtime::gc_detail::GreyEntry entry = state.grey[state.greyScan];
        if (entry.object != nullptr) {
            if (entry.force) state.forceFlag = true;
            entry.object->Mark(state.bitset, state.capacity);
            entry.object->flags &= ~OBJECT_FLAG_GREY;
        }
        ++state.greyScan;
        ++processed;
        if (!full && processed >= minimumWork && processed % kClockEvery == 0 &&
            Clock_GetMicroseconds() > state.deadline) {
            state.generations[G].timeUs += Clock_GetMicroseconds() - stepStart;
            return false;
        }
    }
    return true;
}

// Objects of the range that were not marked and are young enough to be collected.
template <typename Fn>
void for_each_unmarked(int32_t G, Fn&& fn)
{
    for (int32_t slot = state.rangeLow; slot < state.rangeHigh && slot < state.capacity; ++slot) {
        if (runtime::gc_detail::bit_is_set(slot)) continue;
        QXObjectBase* object = state.slots[slot];
        if (object != nullptr && object->generation <= G) fn(slot, object);
    }
}

// Calls an object's dispose callback (as read by GetDisposeCallback), releases it and marks the
// object disposed.
void run_dispose_callback(QXObjectBase* object, RValue* callback)
{
    RValue result = RValue_MakeUndefined();
    runtime::call_method(object, callback, &result);
    RValue_Release(&result);
    RValue_Release(callback);
    object->flags |= OBJECT_FLAG_DISPOSED;
}

// The "dispose" member of a plain struct (found along the prototype chain) when it has one, else
// null.
RValue* dispose_member(QXObjectBase* object)
{
    if (object->objectKind != OBJECT_KIND_STRUCT || object->slots != nullptr) return nullptr;
    const int32_t id = Variable_FindId("dispose");
    for (QXObjectBase* holder = object; id >= 0 && holder != nullptr; holder = holder->prototype) {
        MemberMap::Entry* entry = holder->members != nullptr ? holder->members->Find(id) : nullptr;
        if (entry != nullptr && RValue_Kind(*entry->value) != KIND_UNSET) return entry->value;
    }
    return nullptr;
}

// Runs the "dispose" member of a plain struct that is being freed, when it is callable.
void call_dispose_member(QXObjectBase* object)
{
    RValue* member = dispose_member(object);
    if (member == nullptr) return;
    RValue result = RValue_MakeUndefined();
    runtime::call_method(object, member, &result);
    RValue_Release(&result);
}

// Runs the dispose callbacks and the "dispose" members of unmarked objects, each once (flag 0x2
// until the object is reached again); true when any ran. Both run here, before the sweep, and a
// collection in which any ran is abandoned: a callback may store its object (or a new one) where
// the collector reaches it, and only a fresh marking finds it. So an object that its own callback
// made reachable again is never freed.
bool dispose_pass(int32_t G)
{
    bool ran = false;
    for_each_unmarked(G, [&ran](int32_t, QXObjectBase* object) {
        if ((object->flags & OBJECT_FLAG_DISPOSED) != 0) return;
        RValue callback;
        object->GetDisposeCallback(&callback);
        if (RValue_Kind(callback) != KIND_UNSET) {
            run_dispose_callback(object, &callback);
            ran = true;
        }
        if (dispose_member(object) != nullptr) {
            object->flags |= OBJECT_FLAG_DISPOSED;
            call_dispose_member(object);
            ran = true;
        }
    });
    return ran;
}

// The part of GC_FreeObject that comes before the object's own Free: out of the registry and
// the collector's lists, generation 0, the "dispose" member run, class and prototype cleared.
void detach_for_free(QXObjectBase* object)
{
    if ((object->flags & OBJECT_FLAG_GREY) != 0) {
        for (int32_t i = state.greyScan; i < state.greyCount; ++i)
            if (state.grey[i].object == object) state.grey[i].object = nullptr;
    }
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) GCGeneration_Forget(g, object);
    runtime::gc_detail::registry_remove(object);
    object->generation = 0;
    // The dispose pass has run it already for an object the sweep frees.
    if ((object->flags & OBJECT_FLAG_DISPOSED) == 0) call_dispose_member(object);
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = OBJECT_FLAG_EXTENSIBLE;
}

// Sweep invariant: a dead object's members may refer to dead arrays of the same sweep, so no
// array is deleted before every dead object has dropped its references. The worker's order
// guarantees that (values queued, released, then arrays deleted); with the worker off the
// sweep frees its dead objects through the same order on the main thread (gc_free_dead_now)
// instead of one object at a time.
void sweep(int32_t G)
{
    Generation& record = state.generations[G];
    record.freed = 0;
    const bool onWorker = runtime::gc_switches.worker;
    const int32_t registered = state.count;
    int32_t seen = 0;
    for (int32_t slot = state.rangeLow; slot < state.rangeHigh && slot < state.capacity; ++slot) {
        // Whole words of marked objects are skipped; the walk stops once it has seen every
        // registered object.
        if ((slot & 31) == 0 && slot + 32 <= state.rangeHigh && state.bitset[slot >> 5] == 0xFFFFFFFFu) {
            seen += 32;
            slot += 31;
            continue;
        }
        QXObjectBase* object = state.slots[slot];
        if (object == nullptr) continue;
        if (seen++ >= registered) break;
        if (runtime::gc_detail::bit_is_set(slot) || object->generation > G) continue;
        if (object->registrySlot != slot) {
            DebugConsole_Printf("Entry in wrong slot - entry = %d, actual = %d\n", object->registrySlot, slot);
        }
        for (int32_t g = 0; g <= G; ++g) GCGeneration_Forget(g, object);
        ++record.freed;
        if (object->objectKind == OBJECT_KIND_SCRIPT_REF) {
            GC_FreeObject(object, false);
            continue;
        }
        if (!onWorker) {
            detach_for_free(object);
            object->ClearWeakRefs();
            runtime::gc_queue_dead_object(object);
            continue;
        }
        RValue callback = RValue_MakeUnset();
        if ((object->flags & OBJECT_FLAG_DISPOSED) == 0) object->GetDisposeCallback(&callback);
        if (RValue_Kind(callback) != KIND_UNSET) {
            run_dispose_callback(object, &callback);
            continue;
        }
        object->ClearWeakRefs();
        runtime::gc_detail::registry_remove(object);
        runtime::gc_queue_dead_object(object);
    }
    if (!onWorker) runtime::gc_free_dead_now();
}

// Moves remembered sets one generation up and promotes the survivors of generations 0 to G - 2,
// packing the registry toward its low slots.
void promote(int32_t G)
{
    for (int32_t g = G - 2; g >= 0; --g) {
        runtime::ObjectSet& from = state.generations[g].remembered;
        runtime::ObjectSet& to = state.generations[g + 1].remembered;
        from.for_each([&to](const runtime::ObjectSet::Entry& entry) { to.Insert(entry.key, entry.value); });
        from.Init(std::max(from.capacity(), runtime::gc_detail::kRememberedInitialCapacity));
    }
    int32_t low = runtime::gc_detail::kEmptyLowest;
    int32_t high = -1;
    for (int32_t g = 0; g <= G; ++g) {
        Generation& record = state.generations[g];
        low = std::min(low, record.lowest);
        high = std::max(high, record.highest);
        record.lowest = runtime::gc_detail::kEmptyLowest;
        record.highest = -1;
    }
    int32_t hole = low;
    for (int32_t slot = low; slot <= high && slot < state.capacity; ++slot) {
        QXObjectBase* object = state.slots[slot];
        if (object == nullptr || object->generation > G) continue;
        if (object->generation < G - 1) ++object->generation;
        while (hole < slot && state.slots[hole] != nullptr) ++hole;
        int32_t placed = slot;
        if (hole < slot) {
            state.slots[hole] = object;
            state.slots[slot] = nullptr;
            object->registrySlot = hole;
            placed = hole++;
        }
        GCGeneration_NoteSlot(object->generation, placed);
    }
    state.freeCount = 0;
}

void record_statistics(int32_t G, int32_t frame, int64_t stepStart)
{
    Generation& record = state.generations[G];
    if (record.lastFrame == -1) {
        record.referenceMarked = state.markedCount;
        record.referenceFreed = record.freed;
        record.notedGeneration = G;
    } else if (frame > record.lastFrame + 1) {
        record.notedGeneration = G;
        for (int32_t g2 = G + 1; g2 < GC_GENERATION_COUNT; ++g2) {
            if (state.generations[g2].lastFrame <= record.lastFrame) continue;
            record.referenceMarked = state.markedCount;
            record.ratio = state.markedCount == 0 ? runtime::gc_detail::kInitialRatio
                                                  : static_cast<float>(record.freed) / static_cast<float>(state.markedCount);
            record.previousMaxAge = record.maxAge;
            record.notedGeneration = g2;
        }
    }
    record.maxAge = state.collectionMaxAge;
    record.lastFrame = frame;
    record.marked = state.markedCount;
    record.timeUs += Clock_GetMicroseconds() - stepStart;
    state.marking = false;
    empty_range();
    state.statisticsValid = true;
}

void collect(int32_t G, int32_t frame, bool full)
{
    const int64_t stepStart = Clock_GetMicroseconds();
    runtime::gc_detail::bitset_cover(!state.marking);
    if (!state.marking) {
        if (G > GC_OLDEST_GENERATION || G < 0) return;
        start_collection(G);
    }
    state.deadline = stepStart + std::max<int64_t>(0, runtime::gc_switches.timeBudgetUs);

    state.generations[G].rootCount = 0;
    runtime::gc_detail::run_root_markers();
    if (!work_grey_list(G, full, stepStart)) return;

    if (runtime::gc_switches.worker) {
        if (!full && GC_WorkerBusy()) return;  // the previous batch is still being freed
    }
    // The dead-object list must be free before the sweep fills it again.
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    runtime::gc_switches.worker = runtime::gc_switches.workerRequested;
    state.markLimit = 5;

    if (dispose_pass(G)) {
        // Objects the callbacks made reachable again are found by a fresh collection.
        state.marking = false;
        empty_range();
        return;
    }
    sweep(G);
    if (runtime::gc_switches.worker) runtime::gc_hand_off_batch();
    if (G >= 2) promote(G);
    record_statistics(G, frame, stepStart);
}

bool escalates(int32_t p)
{
    Generation& record = state.generations[p];
    if (record.referenceMarked == 0 || (record.marked <= kHeavyMarked && record.timeUs <= kHeavyTimeUs)) return false;
    const int32_t divisor = record.referenceMarked - record.referenceFreed;
    const float growth = divisor > 0 ? static_cast<float>(record.marked - record.freed) / static_cast<float>(divisor) : 0.0f;
    if (growth > kGrowthEscalates) return true;
    if (p < 3 && record.marked > 0) {
        if (record.ratio == 0.0f) return true;
        if (record.ratio > 0.0f) {
            const float f = static_cast<float>(record.freed) / static_cast<float>(record.marked);
            const bool low = f < kFreedRatioLimit && f / record.ratio < kRatioFraction;
            record.ratio *= kRatioGrowth;
            if (low) return true;
        }
    }
    if ((p == 1 || p == 2) && state.generations[p - 1].timeUs > 0) {
        const float ratio = static_cast<float>(record.timeUs) / static_cast<float>(state.generations[p - 1].timeUs);
        if (ratio > kTimeRatioEscalates) return true;
    }
    return false;
}

// Drops the pointers to the global object, the keep-alive container, the prototypes and the
// global scope (the objects themselves are left to the registry).
void clear_global_roots()
{
    runtime::g_GlobalObject = nullptr;
    runtime::g_ObjectContainer = nullptr;
    runtime::g_GlobalObjectPrototype = nullptr;
    runtime::g_FunctionPrototype = nullptr;
    runtime::g_ObjectPrototype = nullptr;
    runtime::g_GlobalScope = nullptr;
}

}  // namespace

// ---- steps ----

void GC_RequestCollection()
{
    runtime::gc_switches.collectRequested = true;
    state.pending = 3;
}

void GC_Step(int32_t generation)
{
    state.statisticsValid = false;
    if (!runtime::gc_switches.builtIn) return;
    if (!runtime::gc_switches.enabled && !runtime::gc_switches.collectRequested) return;
    runtime::gc_detail::ensure_initialised();
    const bool full = runtime::gc_switches.collectRequested || generation >= 0;
    if (full) state.marking = false;  // abandon any incremental collection
    runtime::gc_switches.collectRequested = false;
    if (!state.marking) {
        if (generation >= 0) state.pending = std::min(generation, GC_OLDEST_GENERATION);
        shrink_sparse_remembered_sets();
    }
    collect(state.pending, state.frame, full);
    if (state.marking) return;

    const int32_t p = state.pending;
    state.lastCollected = p;
    int32_t next = 0;
    if (escalates(p)) {
        next = p + 1;
        if (next >= GC_OLDEST_GENERATION) {
            next = 3;
            state.generations[3].referenceMarked = state.generations[3].marked;
        }
    }
    state.pending = next;
    ++state.frame;
}

void GC_CollectAll()
{
    if (!runtime::gc_switches.builtIn || runtime::gc_switches.collectAllDisabled) return;
    const bool enabled = runtime::gc_switches.enabled;
    runtime::gc_switches.enabled = true;
    GC_Step(GC_OLDEST_GENERATION);
    if (runtime::gc_switches.worker) {
        GC_WaitForWorker();
        GC_FinishWorkerBatch();
    }
    runtime::gc_switches.enabled = enabled;
}

// ---- freeing one object ----

void GC_FreeObject(QXObjectBase* object, bool keepMap)
{
    if (object == nullptr) return;
    if (object->objectKind == OBJECT_KIND_SCRIPT_REF) {
        for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) GCGeneration_Forget(g, object);
        runtime::gc_detail::registry_remove(object);
        object->ClearWeakRefs();
        delete object;
        return;
    }
    detach_for_free(object);
    const bool reuse = ObjectKind_ReusesShell(object->objectKind);
    object->Free(keepMap);  // kinds without shell reuse delete themselves here
    if (reuse) QXObjectBase_PushShell(object);
}

// ---- shutdown ----

void GC_ReleaseGlobals()
{
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    if (QXObjectBase* global = runtime::g_GlobalObject) {
        for (int32_t g = 0; g <= global->generation && g < GC_GENERATION_COUNT; ++g) GCGeneration_Forget(g, global);
    }
    if (runtime::g_ObjectContainer != nullptr) GCGeneration_Forget(GC_OLDEST_GENERATION, runtime::g_ObjectContainer);
    clear_global_roots();
    runtime::forget_cached_length_id();
}

void GC_ResetGenerations()
{
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    state.pending = 0;
    state.frame = 0;
    state.marking = false;
    empty_range();
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
        Generation& record = state.generations[g];
        const int32_t capacity = std::max(record.remembered.capacity(), runtime::gc_detail::kRememberedInitialCapacity);
        record.remembered.Init(capacity);
        record.rootCount = 0;
        record.lowest = runtime::gc_detail::kEmptyLowest;
        record.highest = -1;
        record.lastFrame = -1;
        record.referenceMarked = record.referenceFreed = record.marked = record.freed = 0;
        record.previousMaxAge = record.maxAge = 0;
        record.notedGeneration = 0;
        record.ratio = runtime::gc_detail::kInitialRatio;
        record.timeUs = 0;
    }
}

void runtime::gc_free_everything()
{
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    state.marking = false;
    empty_range();
    for (int32_t slot = 0; slot < state.capacity; ++slot) {
        QXObjectBase* object = state.slots[slot];
        if (object == nullptr) continue;
        for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) GCGeneration_Forget(g, object);
        runtime::gc_detail::registry_remove(object);
        object->className = nullptr;
        object->ClearWeakRefs();
        gc_queue_dead_object(object);
    }
    gc_free_dead_now();
    for (Generation& record : state.generations) {
        record.lowest = runtime::gc_detail::kEmptyLowest;
        record.highest = -1;
    }
    state.greyCount = state.greyScan = 0;
    clear_global_roots();
}
