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
#include <cstring>

#include "platform/clock.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/gc_worker.h"
#include "runtime/memory_manager.h"
#include "runtime/object_builtins.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

using runtime::gc_detail::Generation;
using runtime::gc_detail::state;

namespace runtime {
GCSwitches gc_switches;
}

namespace {

// How many slots (or grey entries) ahead the walks ask the memory for the object they will look
// at: objects lie scattered over the heap, and a walk that waits for each one in turn spends
// most of its time waiting.
constexpr int32_t kPrefetchDistance = 16;

// When the current GC_Step began.
int64_t g_stepStartUs = 0;

// The parts of the current (or last) step, for runtime::gc_step_parts.
runtime::GCStepPart g_stepParts[runtime::kGCStepPartCount];
int32_t g_stepPartCount = 0;
int64_t g_stepStartCpuUs = 0;

// The variable id of "@@Dispose@@" for the current step (-1: no member of that name exists, so
// no object has a dispose callback).
int32_t g_stepDisposeId = -1;

// Asks the memory for both lines of an object that the walks read: the first (its vtable and
// links) and the one with its collector fields (members, flags, generation, slot, kind), which
// lies over 64 bytes in.
inline void prefetch_object(const QXObjectBase* object)
{
    platform::prefetch_line(object);
    platform::prefetch_line(&object->registrySlot);
}

inline void prefetch_slot(int32_t slot)
{
    if (slot < state.capacity) {
        if (QXObjectBase* ahead = state.slots[slot]) prefetch_object(ahead);
    }
}

// Takes a swept object out of the remembered sets of generations 0 to G. Where its remembered-set
// bits are known they are exact, so only the sets whose bit is set are asked; most young objects
// are in none of them.
inline void forget_swept(QXObjectBase* object, int32_t G)
{
    uint8_t* bits = runtime::gc_detail::remembered_bits(object);
    if (bits == nullptr) [[unlikely]] {
        for (int32_t g = 0; g <= G; ++g) runtime::gc_detail::forget_in(g, object, nullptr);
        return;
    }
    // Only the sets whose bit is set, lowest first, with the bits looked up once.
    uint32_t left = *bits & ((2u << G) - 1u);
    while (left != 0) {
        const int32_t g = __builtin_ctz(left);
        left &= left - 1u;
        runtime::gc_detail::forget_in(g, object, bits);
    }
}

// Asks the memory for the remembered-set entries that forget_swept will probe for the object in
// `slot`, when the sweep of generations 0 to G is going to free it (unmarked) and it is in any
// of their sets: the probe's line is rarely in the cache, and the sweep would wait for it.
inline void prefetch_forget(int32_t slot, int32_t G)
{
    if (slot >= state.capacity || slot >= state.rememberedBitsCapacity) return;
    const uint32_t bits = state.rememberedBits[slot] & ((2u << G) - 1u);
    if (bits == 0 || runtime::gc_detail::bit_is_set(slot)) return;
    const QXObjectBase* object = state.slots[slot];
    if (object == nullptr) return;
    for (int32_t g = 0; g <= G; ++g) {
        if (((bits >> g) & 1u) == 0) continue;
        const runtime::ObjectSet& set = state.generations[g].remembered;
        if (set.entries() != nullptr) {
            platform::prefetch_line(&set.entries()[runtime::ObjectSet::hash_of(const_cast<QXObjectBase*>(object)) & set.mask()]);
        }
    }
}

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

// The collection in progress ends (completed or abandoned): no range, no nursery.
void end_collection()
{
    state.marking = false;
    empty_range();
    runtime::gc_detail::nursery_close();
}

// Shrinks a young generation's remembered set that has become sparse.
void shrink_sparse_remembered_sets()
{
    for (int32_t g = 0; g < state.pending && g < GC_GENERATION_COUNT; ++g) {
        runtime::ObjectSet& set = state.generations[g].remembered;
        if (set.capacity() > 16 && set.count() * 16 < set.capacity()) runtime::object_set_shrink(&set, 16);
    }
}

using runtime::gc_detail::Phase;
using runtime::gc_detail::StepBudget;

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
    state.phase = Phase::Mark;
    state.steps = 0;
    runtime::gc_detail::nursery_close();
    if (runtime::gc_switches.nursery) runtime::gc_detail::nursery_open();
    state.markedCount = 0;
    state.markLimit = G;
    state.collectionMaxAge = 0;
    state.generations[G].remembered.for_each([G](const runtime::ObjectSet::Entry& entry) {
        QXObjectBase* object = entry.key;
        GC_MarkObject(object, true);
        if (object->generation == G) state.collectionMaxAge = std::max(state.collectionMaxAge, state.epoch - object->creationFrame);
    });
}

// Asks the memory for what the Mark of the entries ahead will read, in stages: the object far
// ahead (with the lines of a plain struct's inline member cells), the member map of a nearer one
// (its object has arrived by then), the entry array of a nearer one still.
inline void prefetch_grey_entries()
{
    const int32_t scan = state.greyScan;
    if (scan + 2 * kPrefetchDistance < state.greyCount) {
        if (QXObjectBase* ahead = state.grey[scan + 2 * kPrefetchDistance].object) {
            prefetch_object(ahead);
            runtime::gc_detail::prefetch_inline_cells(ahead);
        }
    }
    if (scan + kPrefetchDistance < state.greyCount) {
        QXObjectBase* ahead = state.grey[scan + kPrefetchDistance].object;
        if (ahead != nullptr && ahead->members != nullptr) platform::prefetch_line(ahead->members);
    }
    if (scan + kPrefetchDistance / 2 < state.greyCount) {
        QXObjectBase* ahead = state.grey[scan + kPrefetchDistance / 2].object;
        if (ahead != nullptr && ahead->members != nullptr) {
            if (const MemberMap::Entry* entries = ahead->members->entries()) {
                platform::prefetch_line(entries);
                platform::prefetch_line(reinterpret_cast<const char*>(entries) + 64);
            }
        }
    }
}

// Works the grey list; false when the step's budget ran out first (marking continues later).
bool work_grey_list(StepBudget* budget)
{
    while (state.greyScan < state.greyCount) {
        prefetch_grey_entries();
        // The entry is copied: Mark may grow (and move) the grey list.
        const runtime::gc_detail::GreyEntry entry = state.grey[state.greyScan];
        if (entry.object != nullptr) {
            if (entry.force) state.forceFlag = true;
            entry.object->Mark(state.bitset, state.capacity);
            entry.object->flags &= ~OBJECT_FLAG_GREY;
        }
        ++state.greyScan;
        if (budget->tick(StepBudget::kMarkUnits)) return false;
    }
    return true;
}

// The end of the slots the dispose pass and the sweep walk.
int32_t range_end() { return std::min(state.rangeHigh, state.capacity); }

// True when the 32 slots from `slot` (a multiple of 32) are all marked and inside the range: the
// walks skip such a word at once.
bool whole_word_marked(int32_t slot)
{
    return (slot & 31) == 0 && slot + 32 <= state.rangeHigh && state.bitset[slot >> 5] == 0xFFFFFFFFu;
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

// The "dispose" member (variable id `id`) of a plain struct, found along the prototype chain, when
// it has one; else null.
RValue* dispose_member(QXObjectBase* object, int32_t id)
{
    if (id < 0 || object->objectKind != OBJECT_KIND_STRUCT || object->slots != nullptr) return nullptr;
    for (QXObjectBase* holder = object; holder != nullptr; holder = holder->prototype) {
        MemberMap::Entry* entry = holder->members != nullptr ? holder->members->Find(id) : nullptr;
        if (entry != nullptr && RValue_Kind(*entry->value) != KIND_UNSET) return entry->value;
    }
    return nullptr;
}

// Runs the "dispose" member of a plain struct that is being freed, when it is callable.
void call_dispose_member(QXObjectBase* object, RValue* member)
{
    if (member == nullptr) return;
    RValue result = RValue_MakeUndefined();
    runtime::call_method(object, member, &result);
    RValue_Release(&result);
}

// Runs the dispose callbacks and the "dispose" members of unmarked objects, each once (flag 0x2
// until the object is reached again), from the cursor on; false when the budget ran out first.
// `disposeRan` records whether any ran. Both run here, before the sweep, and a collection in
// which any ran is abandoned: a callback may store its object (or a new one) where the collector
// reaches it, and only a fresh marking finds it. So an object that its own callback made
// reachable again is never freed. The "@@Dispose@@" callbacks run only while the game runs.
bool dispose_pass(int32_t G, StepBudget* budget)
{
    const bool callbacks = g_stepDisposeId >= 0 && runtime::game_is_running();
    const int32_t memberId = Variable_FindId("dispose");
    if (!callbacks && memberId < 0) return true;
    const int32_t end = range_end();
    while (state.cursor < end) {
        const int32_t slot = state.cursor;
        if (whole_word_marked(slot)) {
            state.cursor += 32;
        } else {
            ++state.cursor;
            prefetch_slot(slot + kPrefetchDistance);
            QXObjectBase* object = state.slots[slot];
            if (!runtime::gc_detail::bit_is_set(slot) && object != nullptr && object->generation <= G &&
                (object->flags & OBJECT_FLAG_DISPOSED) == 0) {
                if (callbacks) {
                    RValue callback;
                    object->GetDisposeCallback(&callback);
                    if (RValue_Kind(callback) != KIND_UNSET) {
                        run_dispose_callback(object, &callback);
                        state.disposeRan = true;
                    }
                }
                if (RValue* member = dispose_member(object, memberId)) {
                    object->flags |= OBJECT_FLAG_DISPOSED;
                    call_dispose_member(object, member);
                    state.disposeRan = true;
                }
            }
        }
        if (budget->tick()) return false;
    }
    return true;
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
    // Only a plain struct with members of its own or a prototype can have a "dispose" member: the
    // name's lookup is skipped for the others (every call's "Locals" struct without members).
    const bool mayDispose = object->objectKind == OBJECT_KIND_STRUCT && object->slots == nullptr &&
                            (object->members != nullptr || object->prototype != nullptr);
    if ((object->flags & OBJECT_FLAG_DISPOSED) == 0 && mayDispose)
        call_dispose_member(object, dispose_member(object, Variable_FindId("dispose")));
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = OBJECT_FLAG_EXTENSIBLE;
}

inline void note_survivor(int32_t generation, int32_t slot)
{
    state.survivorLow[generation] = std::min(state.survivorLow[generation], slot);
    state.survivorHigh[generation] = std::max(state.survivorHigh[generation], slot);
}

// After the sweep of a collection of generation 0 or 1: the slot range of each generation it
// covered shrinks to its survivors in the collection's range, plus whatever lies outside that
// range (objects made while the collection ran). Without this the ranges only ever grow until a
// promotion, and every young collection walks all the slots its generation ever used. Survivors
// whose generation the sweep did not look at are in generation 0's range, which every collection
// covers.
void narrow_generation_ranges(int32_t G)
{
    for (int32_t g = 0; g <= G; ++g) {
        Generation& record = state.generations[g];
        int32_t low = state.survivorLow[g];
        int32_t high = state.survivorHigh[g];
        if (record.lowest < state.rangeLow) low = std::min(low, record.lowest);
        if (record.highest >= state.rangeHigh) high = std::max(high, record.highest);
        // A range that reached past both ends of the collection's slots keeps the span between.
        if (record.lowest < state.rangeLow && record.highest >= state.rangeHigh) {
            low = record.lowest;
            high = record.highest;
        }
        if (record.lowest < state.rangeLow && high < 0) high = std::min(record.highest, state.rangeLow - 1);
        if (record.highest >= state.rangeHigh && low == runtime::gc_detail::kEmptyLowest) {
            low = std::max(record.lowest, state.rangeHigh);
        }
        record.lowest = high < 0 ? runtime::gc_detail::kEmptyLowest : low;
        record.highest = high;
    }
}

// Sweep invariant: a dead object's members may refer to dead arrays of the same sweep, so no
// array is deleted before every dead object has dropped its references. The worker's order
// guarantees that (values queued, released, then arrays deleted); with the worker off the
// dead objects are freed through the same order on the main thread (gc_free_dead_step, after the
// sweep) instead of one object at a time.
//
// The sweep walks from the cursor and may stop at the budget: the unmarked objects it has not
// reached are unreachable, so nothing the game does meanwhile can reach them (weak references to
// them read as empty, see GC_IsCondemned), and new objects are placed outside the range.
bool sweep(int32_t G, StepBudget* budget)
{
    Generation& record = state.generations[G];
    const bool onWorker = runtime::gc_switches.worker;
    const int32_t end = range_end();
    while (state.cursor < end) {
        const int32_t slot = state.cursor;
        // Whole words of marked objects are skipped; the walk stops once it has seen every
        // object that was registered when it began.
        if (whole_word_marked(slot)) {
            // Survivors, of some generation: generation 0's range covers them (see
            // narrow_generation_ranges).
            note_survivor(0, slot);
            note_survivor(0, slot + 31);
            state.sweepSeen += 32;
            state.cursor += 32;
            if (budget->tick()) return false;
            continue;
        }
        ++state.cursor;
        prefetch_slot(slot + kPrefetchDistance);
        prefetch_forget(slot + kPrefetchDistance / 2, G);
        QXObjectBase* object = state.slots[slot];
        if (object == nullptr) {
            // An empty slot costs little: it counts as a unit every 16 slots.
            if ((slot & 15) == 0 && budget->tick()) return false;
            continue;
        }
        if (state.sweepSeen++ >= state.sweepRegistered) {
            // Every object registered when the sweep began was seen: the rest of the range holds
            // none that it would free, and is kept whole in generation 0's range.
            note_survivor(0, slot);
            note_survivor(0, end - 1);
            state.cursor = end;
            break;
        }
        if (budget->tick()) {
            --state.cursor;  // this slot again at the next step
            --state.sweepSeen;
            return false;
        }
        if (runtime::gc_detail::bit_is_set(slot) || object->generation > G) {
            if (object->generation <= G) note_survivor(object->generation, slot);
            continue;
        }
        if (object->registrySlot != slot) {
            DebugConsole_Printf("Entry in wrong slot - entry = %d, actual = %d\n", object->registrySlot, slot);
        }
        forget_swept(object, G);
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
            note_survivor(object->generation, slot);  // kept for its callback
            continue;
        }
        object->ClearWeakRefs();
        // The object is the one in this slot; in its own slot mostly (else as registry_remove).
        if (object->registrySlot == slot) runtime::gc_detail::registry_remove_at(object, slot);
        else runtime::gc_detail::registry_remove(object);
        runtime::gc_queue_dead_object(object);
    }
    return true;
}

// True when the collection in progress waits for the worker to be idle: its sweep has walked
// its range and hands its batch next. A side batch handed then would keep it waiting, step after
// step; the nursery's dead stay on the side list instead and join the sweep's batch.
bool collection_wants_worker()
{
    return state.phase == Phase::Sweep && state.cursor >= range_end();
}

// True when a nursery collection runs in this step: the nursery holds enough.
bool nursery_due() { return state.nurseryOpen && state.nurseryCount >= runtime::gc_switches.nurseryObjects; }

// With the worker off: frees condemned objects from `nurseryCondemnedScan` on, up to `count`,
// at once on the main thread, until the budget says stop, asking for what each free reads ahead
// of it (prefetch_free_stages; the registry's slot of an object is one more read before them).
// What a free does is that of detach_for_free and the worker's free, less what cannot apply to
// a condemned object: it is on no grey list (it would have been kept), in no remembered set (one
// of an older object's would have made it a root of the nursery) and has no "dispose" member (it
// would have been kept too).
void free_condemned_at_once(StepBudget* budget, int32_t count)
{
    constexpr int32_t kSlotAhead = runtime::gc_detail::kFreeObjectAhead + 10;
    const int32_t* condemned = state.nurseryCondemned;
    const uint8_t* bytes = state.nurseryBytes;
    // The object of entry `i` while it is condemned (a slot freed otherwise, or listed twice and
    // freed already, reads null).
    auto condemned_object = [&](int32_t i) -> QXObjectBase* {
        if (i >= count) return nullptr;
        const int32_t slot = condemned[i];
        if (slot >= state.nurseryBytesCapacity || bytes[slot] != runtime::gc_detail::kNurseryCondemned) return nullptr;
        return state.slots[slot];
    };
    auto ask_slot = [&](int32_t i) {
        if (i < count) platform::prefetch_line(&state.slots[condemned[i]]);
    };
    const int32_t start = state.nurseryCondemnedScan;
    for (int32_t i = start; i < start + kSlotAhead; ++i) ask_slot(i);
    runtime::gc_detail::prefetch_free_start(condemned_object, start);
    bool stopped = false;
    while (state.nurseryCondemnedScan < count && !stopped) {
        const int32_t i = state.nurseryCondemnedScan++;
        ask_slot(i + kSlotAhead);
        runtime::gc_detail::prefetch_free_stages(condemned_object, i);
        stopped = budget->tick();
        QXObjectBase* object = condemned_object(i);
        if (object == nullptr) continue;
        if (object->objectKind == OBJECT_KIND_SCRIPT_REF) {
            GC_FreeObject(object, false);
            continue;
        }
        runtime::gc_detail::registry_remove_condemned(object, state.nurseryCondemned[i]);
        object->generation = 0;
        object->className = nullptr;
        object->prototype = nullptr;
        object->flags = OBJECT_FLAG_EXTENSIBLE;
        object->ClearWeakRefs();
        runtime::gc_free_dead_at_once(object);
    }
}

// Frees condemned nursery objects the way the sweep frees its dead. With the worker off the
// collection's sweep fills the dead-object list over several steps and frees it over several
// more (Release): then they are freed at once, their arrays waiting on the deferral list for the
// collection's completion of its batch. Else the list must be free (its last batch finished).
// With the worker on they go on the worker's side list (gc_nursery.cpp): its last batch is
// finished first (a least share of it whatever the budget), and while it is not finished yet they
// wait in `nurseryDead` instead. The condemned objects of earlier nursery collections (with
// `all`, every one) are freed whatever the budget, so that at most one nursery collection's dead
// wait; the others as the budget allows.
// Once none is left, outside the collection's sweep and when `finishList`, with the worker off
// what the frees deferred is finished; with it on, the side list is handed to the worker (unless
// the collection in progress is about to hand its own batch) and the sweep's last batch is
// finished with what is left of the budget.
bool free_condemned(StepBudget* budget, bool finishList, bool all)
{
    const bool onWorker = runtime::gc_switches.worker;
    const bool appending = state.marking && (state.phase == Phase::Sweep || (!onWorker && state.phase == Phase::Release));
    bool listFree = false;
    if (onWorker) {
        listFree = runtime::gc_finish_side_batch_step(budget);
        if (listFree) runtime::gc_detail::nursery_dead_to_side_list();
    } else {
        listFree = appending || runtime::gc_finish_worker_batch_step(budget);
    }
    runtime::gc_detail::note_step_part(listFree ? "last batch finished" : "last batch not finished", budget->done);
    if (!onWorker && !listFree) return false;
    const int32_t older = std::max(0, (all ? state.nurseryCondemnedCount : state.nurseryCondemnedOlder) - state.nurseryCondemnedScan);
    budget->owed = std::max(budget->owed, budget->done + older);
    const int32_t count = state.nurseryCondemnedCount;
    const int32_t scanBefore = state.nurseryCondemnedScan;
    bool stopped = false;
    if (!onWorker) free_condemned_at_once(budget, count);
    // With the worker on, the unregistered objects go to the side list (or wait for it) in runs,
    // one call per run.
    constexpr int32_t kRun = 64;
    QXObjectBase* run[kRun];
    int32_t runCount = 0;
    auto flush_run = [&run, &runCount, listFree] {
        const int32_t queued = listFree ? runtime::gc_queue_side_objects(run, runCount) : 0;
        const int32_t left = runCount - queued;
        if (left > 0 && runtime::gc_detail::grow_list(&state.nurseryDead, &state.nurseryDeadCapacity, state.nurseryDeadCount + left)) {
            std::memcpy(state.nurseryDead + state.nurseryDeadCount, run + queued, sizeof(QXObjectBase*) * static_cast<size_t>(left));
            state.nurseryDeadCount += left;
        }
        runCount = 0;
    };
    // Two stages ahead: the registry's entry far ahead, then the object of a nearer one (its
    // entry has arrived by then), so that neither read waits for the memory.
    if (onWorker) {
        const int32_t start = state.nurseryCondemnedScan;
        for (int32_t k = start; k < std::min(count, start + 2 * kPrefetchDistance); ++k) {
            const int32_t slot = state.nurseryCondemned[k];
            if (slot < state.capacity) platform::prefetch_line(&state.slots[slot]);
        }
        for (int32_t k = start; k < std::min(count, start + kPrefetchDistance); ++k) prefetch_slot(state.nurseryCondemned[k]);
    }
    while (onWorker && state.nurseryCondemnedScan < count && !stopped) {
        const int32_t i = state.nurseryCondemnedScan++;
        if (i + 2 * kPrefetchDistance < count) {
            const int32_t ahead = state.nurseryCondemned[i + 2 * kPrefetchDistance];
            if (ahead < state.capacity) platform::prefetch_line(&state.slots[ahead]);
        }
        if (i + kPrefetchDistance < count) prefetch_slot(state.nurseryCondemned[i + kPrefetchDistance]);
        stopped = budget->tick();
        const int32_t slot = state.nurseryCondemned[i];
        if (slot >= state.nurseryBytesCapacity || state.nurseryBytes[slot] != runtime::gc_detail::kNurseryCondemned) continue;
        QXObjectBase* object = state.slots[slot];
        // A condemned object is in no remembered set: an object stored into an older one is in
        // the nursery's remembered set too, a root of the nursery, so it would have been reached.
        if (object->objectKind == OBJECT_KIND_SCRIPT_REF) {
            GC_FreeObject(object, false);
        } else {
            object->ClearWeakRefs();
            runtime::gc_detail::registry_remove_condemned(object, slot);
            run[runCount++] = object;
            if (runCount == kRun) flush_run();
        }
    }
    if (runCount > 0) flush_run();
    runtime::gc_detail::note_step_part(all ? "condemned frees (all)" : "condemned frees", state.nurseryCondemnedScan - scanBefore);
    const bool done = state.nurseryCondemnedScan >= count;
    if (done) state.nurseryCondemnedCount = state.nurseryCondemnedScan = state.nurseryCondemnedOlder = 0;
    const bool finish = done && !appending && finishList;
    if (!onWorker) {
        runtime::gc_flush_frees();
        // Frees spread over steps are reused at once; the dead arrays wait for the completion
        // (a condemned object, or one on the dead-object list, may still refer to them).
        if (finish) runtime::gc_free_dead_now();
        else runtime::gc_finish_frees_but_arrays();
    } else {
        if (listFree && !(state.marking && collection_wants_worker())) runtime::gc_hand_off_side_list();
        if (finish) runtime::gc_finish_sweep_batch_step(budget);
    }
    runtime::gc_detail::note_step_part("condemned frees finished", budget->done);
    return done;
}

// A nursery collection (gc_nursery.cpp), in one step, while a collection is in progress: marks
// the nursery objects reachable from the nursery's remembered set and the root markers' roots,
// then frees the others the way the sweep does. An unreached object is kept when it waits on the
// grey list of the collection in progress, or when it has a dispose callback or a "dispose"
// member (the collections run those in their dispose pass), with everything it refers to. Every
// object it looked at leaves the nursery. `budget` bounds the finishing of the worker's last
// batch.
void collect_nursery(StepBudget* budget)
{
    using runtime::gc_detail::nursery_grey;
    const int32_t entries = state.nurseryCount;
    ++state.nurseryCollections;

    // The list is worked from its end. The roots lie scattered over the heap: the objects
    // further down are asked for ahead, in stages as the grey list's walk does (the object with
    // its inline cells, then its member map's entry array once the object has arrived).
    auto work_nursery_grey = [] {
        while (state.nurseryGreyCount > 0) {
            const int32_t top = --state.nurseryGreyCount;
            if (top >= 2 * kPrefetchDistance) {
                QXObjectBase* ahead = state.nurseryGrey[top - 2 * kPrefetchDistance];
                prefetch_object(ahead);
                runtime::gc_detail::prefetch_inline_cells(ahead);
            }
            if (top >= kPrefetchDistance) {
                const QXObjectBase* ahead = state.nurseryGrey[top - kPrefetchDistance];
                if (ahead->members != nullptr) platform::prefetch_line(ahead->members->entries());
            }
            QXObjectBase* object = state.nurseryGrey[top];
            object->Mark(state.bitset, state.capacity);
        }
    };
    state.nurseryMarking = true;
    state.nurseryMarkFailed = false;
    state.nurseryGreyCount = 0;
    state.nurseryRemembered.for_each([](const runtime::ObjectSet::Entry& entry) { nursery_grey(entry.key); });
    runtime::gc_detail::run_root_markers();
    work_nursery_grey();
    // Unreached objects that must stay for now: one on the grey list of the collection in
    // progress (that marking reads its members later), one with a dispose callback or member
    // (run by a collection's dispose pass). They are kept with everything they refer to.
    g_stepDisposeId = runtime::hold_dispose_member_id(true);
    const int32_t memberId = Variable_FindId("dispose");
    uint8_t* bytes = state.nurseryBytes;
    // (Nothing to look for when no nursery object went on that grey list and no object can
    // have a dispose callback or member.)
    const bool mayKeep = state.nurseryGreyed || g_stepDisposeId >= 0 || memberId >= 0;
    state.nurseryGreyed = false;
    for (int32_t i = 0; i < entries && mayKeep && !state.nurseryMarkFailed; ++i) {
        if (i + kPrefetchDistance < entries) prefetch_slot(state.nurserySlots[i + kPrefetchDistance]);
        const int32_t slot = state.nurserySlots[i];
        if (bytes[slot] != 1) continue;
        QXObjectBase* object = state.slots[slot];
        bool keep = (object->flags & OBJECT_FLAG_GREY) != 0 || dispose_member(object, memberId) != nullptr;
        if (!keep && g_stepDisposeId >= 0 && (object->flags & OBJECT_FLAG_DISPOSED) == 0) {
            RValue callback;
            object->GetDisposeCallback(&callback);
            keep = RValue_Kind(callback) != KIND_UNSET;
            RValue_Release(&callback);
        }
        if (keep) {
            nursery_grey(object);
            work_nursery_grey();
        }
    }
    runtime::hold_dispose_member_id(false);
    state.nurseryMarking = false;
    runtime::gc_detail::note_step_part("nursery mark", entries);

    // Reached objects leave the nursery; the others are condemned, to be freed within the
    // budget. Only the collector's own byte array and slot lists are read here, no object.
    const bool keepAll = state.nurseryMarkFailed;
    if (state.nurseryCondemnedScan > 0) {
        state.nurseryCondemnedCount -= state.nurseryCondemnedScan;
        std::memmove(state.nurseryCondemned, state.nurseryCondemned + state.nurseryCondemnedScan,
                     sizeof(int32_t) * static_cast<size_t>(state.nurseryCondemnedCount));
        state.nurseryCondemnedScan = 0;
    }
    state.nurseryCondemnedOlder = state.nurseryCondemnedCount;
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t slot = state.nurserySlots[i];
        if (bytes[slot] == 0 || bytes[slot] == runtime::gc_detail::kNurseryCondemned) continue;  // freed, or listed twice
        if (bytes[slot] == 2 || keepAll) {
            bytes[slot] = 0;
            continue;
        }
        if (!runtime::gc_detail::grow_list(&state.nurseryCondemned, &state.nurseryCondemnedCapacity, state.nurseryCondemnedCount + 1)) {
            bytes[slot] = 0;  // no room to note it: it stays, an ordinary young object
            continue;
        }
        bytes[slot] = runtime::gc_detail::kNurseryCondemned;
        state.nurseryCondemned[state.nurseryCondemnedCount++] = slot;
        ++state.nurseryFreed;
    }
    // Entries made by code that ran meanwhile (none is expected) stay for the next collection.
    const int32_t later = state.nurseryCount - entries;
    if (later > 0) std::memmove(state.nurserySlots, state.nurserySlots + entries, sizeof(int32_t) * static_cast<size_t>(later));
    state.nurseryCount = std::max(0, later);
    if (state.nurseryRemembered.count() != 0 || state.nurseryRemembered.capacity() > runtime::gc_detail::kRememberedInitialCapacity) {
        state.nurseryRemembered.Init(runtime::gc_detail::kRememberedInitialCapacity);
    }
    runtime::gc_detail::note_step_part("nursery condemn", state.nurseryCondemnedCount - state.nurseryCondemnedOlder);
    // With the worker off the main thread frees the game's dead itself: a step must free at least
    // what a nursery collection finds on average, so spreading would only move whole rounds of
    // frees onto the steps that must free every condemned object (the release's completion).
    free_condemned(budget, true, !runtime::gc_switches.worker);
}

}  // namespace

bool runtime::gc_detail::nursery_free_condemned(StepBudget* budget)
{
    return state.nurseryCondemnedCount == 0 || free_condemned(budget, false, true);
}

void runtime::gc_detail::note_step_part(const char* name, int32_t count)
{
    if (!gc_switches.traceSteps || g_stepPartCount >= kGCStepPartCount) return;
    g_stepParts[g_stepPartCount++] =
        GCStepPart{name, static_cast<int32_t>(Clock_GetMicroseconds() - g_stepStartUs),
                   static_cast<int32_t>(platform::thread_cpu_microseconds() - g_stepStartCpuUs), count};
}

int32_t runtime::gc_step_parts(const GCStepPart** parts)
{
    *parts = g_stepParts;
    return g_stepPartCount;
}

namespace {

// Begins the promotion after a collection of G >= 2: remembered sets move one generation up, and
// the walk over the slots of generations 0 to G is set up. Those slots stay the collection's
// range until the walk ends, so that no new object is placed among them.
void begin_promotion(int32_t G)
{
    // The promotion walks the slots of everything in generations 0 to G, the nursery's too: its
    // objects become ordinary ones (promoted like every object made during the collection), and
    // a fresh nursery takes what is made from now on, outside the walk.
    runtime::gc_detail::nursery_close();
    if (runtime::gc_switches.nursery) runtime::gc_detail::nursery_open();
    for (int32_t g = G - 2; g >= 0; --g) {
        runtime::ObjectSet& from = state.generations[g].remembered;
        runtime::ObjectSet& to = state.generations[g + 1].remembered;
        const uint8_t fromBit = static_cast<uint8_t>(1u << g);
        const uint8_t toBit = static_cast<uint8_t>(1u << (g + 1));
        from.for_each([&to, fromBit, toBit](const runtime::ObjectSet::Entry& entry) {
            const bool inserted = to.Insert(entry.key, entry.key);
            if (uint8_t* bits = runtime::gc_detail::remembered_bits(entry.key)) {
                *bits = static_cast<uint8_t>((*bits & ~fromBit) | (inserted ? toBit : 0));
            }
        });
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
    if (high < 0) {
        empty_range();
        state.cursor = 0;
        state.promoteHigh = -1;
        return;
    }
    state.rangeLow = low;
    state.rangeHigh = high + 1;
    state.cursor = low;
    // Young collections narrow the generations' ranges to their survivors, so slots emptied
    // below the walk are filled too.
    state.promoteHole = std::min(low, state.lowestFreed);
    state.lowestFreed = runtime::gc_detail::kEmptyLowest;
    state.promoteHigh = high;
    runtime::gc_detail::note_step_part("begin promotion", high + 1 - low);
}

// Promotes the survivors of generations 0 to G - 2 by one and moves each survivor down to the
// lowest empty slot of the walk; false when the budget ran out first. An object the walk has not
// reached yet counts as promoted already (effective_generation).
bool promote(int32_t G, StepBudget* budget)
{
    const int32_t last = std::min(state.promoteHigh, state.capacity - 1);
    while (state.cursor <= last) {
        const int32_t slot = state.cursor;
        prefetch_slot(slot + kPrefetchDistance);
        QXObjectBase* object = state.slots[slot];
        if (object != nullptr && object->generation <= G) {
            // The lowest empty slot below this one, found before anything changes, so that a
            // step that stops in the search takes this slot up again at the next step.
            while (state.promoteHole < slot && state.slots[state.promoteHole] != nullptr) {
                ++state.promoteHole;
                if (budget->tick()) return false;
            }
            if (object->generation < G - 1) ++object->generation;
            int32_t placed = slot;
            if (state.promoteHole < slot) {
                state.slots[state.promoteHole] = object;
                state.slots[slot] = nullptr;
                state.rememberedBits[state.promoteHole] = state.rememberedBits[slot];
                state.rememberedBits[slot] = 0;
                object->registrySlot = state.promoteHole;
                placed = state.promoteHole++;
            }
            GCGeneration_NoteSlot(object->generation, placed);
        }
        ++state.cursor;
        // An empty slot costs little: it counts as a unit every 16 slots.
        if (object != nullptr ? budget->tick(StepBudget::kPromoteUnits) : (slot & 15) == 0 && budget->tick()) return false;
    }
    state.freeCount = 0;
    return true;
}

void record_statistics(int32_t G, int32_t frame)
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
    end_collection();
    state.statisticsValid = true;
}

// Runs the phases of the collection in progress from where it stands; false when the step's
// budget ran out first (or the worker is still busy), true when the collection completed or was
// abandoned by the dispose pass (then marking is off and nothing is recorded).
bool run_phases(int32_t G, int32_t frame, StepBudget* budget)
{
    for (;;) {
        switch (state.phase) {
        case Phase::Mark:
            if (!work_grey_list(budget)) return false;
            runtime::gc_detail::note_step_part("mark done", budget->done);
            // The sweep's dead-object list must be free before the sweep fills it again (a side
            // batch of the nursery's dead may stay with the worker).
            if (runtime::gc_switches.worker && !budget->full && GC_WorkerBusy() && !runtime::gc_side_list_on_worker()) {
                return false;
            }
            state.phase = Phase::FinishBatch;
            break;
        case Phase::FinishBatch:
            if (!runtime::gc_finish_sweep_batch_step(budget)) return false;
            // The barrier may have greyed objects while the batch was being finished.
            if (state.greyScan < state.greyCount) {
                state.phase = Phase::Mark;
                break;
            }
            runtime::gc_detail::note_step_part("last batch finished", budget->done);
            runtime::gc_switches.worker = runtime::gc_switches.workerRequested;
            state.markLimit = 5;
            state.phase = Phase::Dispose;
            state.cursor = state.rangeLow;
            state.disposeRan = false;
            break;
        case Phase::Dispose:
            if (!dispose_pass(G, budget)) return false;
            runtime::gc_detail::note_step_part("dispose pass done", budget->done);
            if (state.disposeRan) {
                // Objects the callbacks made reachable again are found by a fresh collection.
                end_collection();
                return true;
            }
            if (runtime::gc_switches.worker) {
                // The sweep fills its list while the nursery's dead go to the worker on the side
                // list; those that wait for it go there now.
                if (!runtime::gc_finish_sweep_batch_step(budget)) return false;
                runtime::gc_detail::nursery_dead_to_side_list();
                runtime::gc_hand_off_side_list();
            } else {
                // The main thread frees this batch (the worker was just switched off, or was off):
                // every dead nursery object joins it, a side batch finished first.
                if (!runtime::gc_finish_worker_batch_step(budget)) return false;
                runtime::gc_detail::nursery_flush_dead();
            }
            state.phase = Phase::Sweep;
            state.cursor = state.rangeLow;
            state.sweepSeen = 0;
            state.sweepRegistered = state.count;
            state.generations[G].freed = 0;
            for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
                state.survivorLow[g] = runtime::gc_detail::kEmptyLowest;
                state.survivorHigh[g] = -1;
            }
            break;
        case Phase::Sweep:
            if (!sweep(G, budget)) return false;
            runtime::gc_detail::note_step_part("sweep done", budget->done);
            // Condemned nursery objects, those waiting and those on the side list join this batch
            // (see nursery_free_condemned), a side batch handed before finished first; with the
            // worker off they are freed before the completion of the release instead.
            if (runtime::gc_switches.worker) {
                if (!runtime::gc_detail::nursery_free_condemned(budget)) return false;
                if (!runtime::gc_finish_side_batch_step(budget)) return false;
                runtime::gc_detail::nursery_flush_dead();
            }
            if (G < 2) narrow_generation_ranges(G);
            if (runtime::gc_switches.worker) {
                runtime::gc_hand_off_batch();
                state.phase = Phase::Promote;
                if (G >= 2) begin_promotion(G);
            } else {
                state.phase = Phase::Release;
            }
            break;
        case Phase::Release:
            // The dead objects, then the condemned nursery objects, then the completion, which
            // deletes the dead arrays.
            if (!runtime::gc_free_dead_objects_step(budget)) return false;
            runtime::gc_detail::note_step_part("release: dead freed", budget->done);
            if (!runtime::gc_detail::nursery_free_condemned(budget)) return false;
            if (!runtime::gc_free_dead_step(budget)) return false;
            runtime::gc_detail::note_step_part("release done", budget->done);
            state.phase = Phase::Promote;
            if (G >= 2) begin_promotion(G);
            break;
        case Phase::Promote:
            if (G >= 2 && !promote(G, budget)) return false;
            runtime::gc_detail::note_step_part("promotion done", budget->done);
            // The nursery closes with the collection: its condemned objects go first.
            if (!runtime::gc_detail::nursery_free_condemned(budget)) return false;
            record_statistics(G, frame);
            runtime::gc_detail::note_step_part("collection ended", budget->done);
            return true;
        }
    }
}

// Sets up the allocation debt of a collection that starts: its work is estimated in units from
// the objects it will mark (and promote), the objects it covers (each is swept and its garbage
// finished; with the worker off the main thread frees the garbage too) and its empty slots (one
// unit per 16, as the walks count them); the game may make new objects up to a share of the live set
// before it must be done. Objects made before it started owe nothing, so a burst of new objects
// (a room being made) does not turn its first step into a whole collection.
void begin_debt(int32_t G)
{
    const runtime::GCSwitches& sw = runtime::gc_switches;
    const int64_t slots = std::max(0, state.rangeHigh - state.rangeLow);
    const int64_t objects = std::min<int64_t>(slots, state.count);
    // The live set as the collections found it: a collection of an older generation marks the
    // younger ones too, so the largest marked count of the generations' last collections is the
    // best count at hand. Before any collection, every registered object counts.
    int32_t live = 0;
    for (const Generation& record : state.generations) live = std::max(live, record.marked);
    if (live == 0) live = state.count;
    // What this collection will mark: as many as G's last collection did, else the live set.
    const Generation& record = state.generations[G];
    const int64_t marked = std::min<int64_t>(objects, record.lastFrame >= 0 ? record.marked : live);
    state.debtWork = marked * (StepBudget::kMarkUnits + (G >= 2 ? StepBudget::kPromoteUnits : 0)) +
                     objects * (2 + (sw.worker ? 0 : 1)) + slots / 16;
    const double allowance = static_cast<double>(sw.debtAllowance) * static_cast<double>(live);
    state.debtAllowance = std::max<int64_t>({1, sw.debtAllowanceFloor, static_cast<int64_t>(allowance)});
    state.debtStart = state.registered;
    state.nurseryFreedAtDebt = state.nurseryFreed;
    state.debtDone = 0;
}

// The units this step owes: the share of the collection's work that the objects made since it
// started call for, less what earlier steps did. The pace holds past the estimate, so a
// collection that has more work than estimated goes on at the same rate per new object.
int32_t owed_work()
{
    if (runtime::gc_switches.debtAllowance <= 0.0f) return 0;
    // New objects that nursery collections freed (the step's own ran before) are not owed for:
    // only what survives the nursery adds to the heap that this collection must keep up with.
    const int64_t made = std::max<int64_t>(0, static_cast<int64_t>(state.registered - state.debtStart) -
                                                  static_cast<int64_t>(state.nurseryFreed - state.nurseryFreedAtDebt));
    const int64_t due = state.debtWork * made / state.debtAllowance;
    return static_cast<int32_t>(std::clamp<int64_t>(due - state.debtDone, 0, 0x7FFFFFFF));
}

void collect(int32_t G, int32_t frame, bool full)
{
    const int64_t stepStart = Clock_GetMicroseconds();
    runtime::gc_detail::bitset_cover(!state.marking);
    if (!state.marking) {
        if (G > GC_OLDEST_GENERATION || G < 0) return;
        start_collection(G);
        begin_debt(G);
    }
    const int64_t budgetUs = std::max<int64_t>(0, runtime::gc_switches.timeBudgetUs);
    state.deadline = stepStart + budgetUs;

    if (state.phase <= Phase::FinishBatch) {
        state.generations[G].rootCount = 0;
        runtime::gc_detail::run_root_markers();
    }
    // Work rate: new objects since the last step, smoothed; the least work of this step. New
    // objects are counted as registered, not as the change of the registry count: a sweep that
    // spans steps removes objects meanwhile, and the rate must not fall because of it.
    if (state.previousRegistryCount >= 0) {
        const uint32_t added = state.registered - static_cast<uint32_t>(state.previousRegistryCount);
        state.workRate = static_cast<float>(added) * kRateScale * kRateSmoothing + (1.0f - kRateSmoothing) * state.workRate;
    }
    state.previousRegistryCount = state.registered;

    StepBudget budget;
    budget.full = full;
    budget.deadline = state.deadline;
    const runtime::GCSwitches& sw = runtime::gc_switches;
    const int64_t ceilingUs = ++state.steps > sw.patientSteps ? sw.lateStepCeilingUs : sw.stepCeilingUs;
    budget.ceiling = stepStart + std::max(budgetUs, ceilingUs);
    budget.minimum = static_cast<int32_t>(state.workRate);
    if (sw.smallCollectionUnits > 0 && state.debtWork <= sw.smallCollectionUnits) {
        budget.minimum = std::max(budget.minimum, sw.smallCollectionUnits);
    }
    if (state.nurseryOpen && !full) {
        // Young objects are the nursery's, collected at the start of the step (GC_Step): the
        // collection's ceiling is what is left of the step's target after it, and never less
        // than a quarter of the target, so that the collection still ends when the nursery alone
        // takes the whole target (the worker off, or a game that makes very many objects).
        const int64_t shareEnd = std::max(g_stepStartUs + sw.nurseryStepUs, stepStart + std::max(budgetUs, sw.nurseryStepUs / 4));
        budget.ceiling = std::min(budget.ceiling, shareEnd);
    }
    budget.owed = full ? 0 : owed_work();
    g_stepDisposeId = runtime::hold_dispose_member_id(true);
    runtime::gc_detail::note_step_part("collection start (owed)", budget.owed);
    run_phases(G, frame, &budget);
    static const char* const kStoppedIn[] = {"collection stopped in mark", "collection stopped in finish batch",
                                             "collection stopped in dispose", "collection stopped in sweep",
                                             "collection stopped in release", "collection stopped in promote"};
    runtime::gc_detail::note_step_part(state.marking ? kStoppedIn[static_cast<int>(state.phase)] : "collection", budget.done);
    state.debtDone += budget.done;
    runtime::hold_dispose_member_id(false);
    state.generations[G].timeUs += Clock_GetMicroseconds() - stepStart;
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

int32_t g_rootsDropped = 0;

// Drops the pointers to the global object, the keep-alive container, the prototypes and the
// global scope (the objects themselves are left to the registry).
void clear_global_roots()
{
    ++g_rootsDropped;
    runtime::g_GlobalObject = nullptr;
    runtime::g_ObjectContainer = nullptr;
    runtime::g_GlobalObjectPrototype = nullptr;
    runtime::g_FunctionPrototype = nullptr;
    runtime::g_ObjectPrototype = nullptr;
    runtime::g_ReferenceErrorPrototype = nullptr;
    runtime::g_GlobalScope = nullptr;
}

}  // namespace

int32_t GC_RootsDroppedCount() { return g_rootsDropped; }

// ---- steps ----

void GC_RequestCollection()
{
    runtime::gc_switches.collectRequested = true;
    state.pending = 3;
}

namespace {

// After a collection completed (or was abandoned): the policy picks the next generation.
void conclude_collection(int32_t p)
{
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

}  // namespace

void GC_Step(int32_t generation)
{
    const int64_t stepStart = Clock_GetMicroseconds();
    g_stepStartUs = stepStart;
    g_stepPartCount = 0;
    if (runtime::gc_switches.traceSteps) g_stepStartCpuUs = platform::thread_cpu_microseconds();
    state.statisticsValid = false;
    if (!runtime::gc_switches.builtIn) return;
    if (!runtime::gc_switches.enabled && !runtime::gc_switches.collectRequested) return;
    runtime::gc_detail::ensure_initialised();
    const bool full = runtime::gc_switches.collectRequested || generation >= 0;
    if (full && state.marking && state.phase >= Phase::Sweep) {
        // A sweep that has begun has unregistered objects: it is completed (with the promotion
        // that follows it) rather than abandoned.
        const int32_t requested = state.pending;
        const int32_t collecting = state.collecting;
        collect(collecting, state.frame, true);
        if (!state.marking) conclude_collection(collecting);
        if (runtime::gc_switches.collectRequested) state.pending = requested;
    }
    if (full && state.marking) end_collection();  // abandon any incremental collection
    runtime::gc_switches.collectRequested = false;
    if (!state.marking) {
        if (generation >= 0) state.pending = std::min(generation, GC_OLDEST_GENERATION);
        shrink_sparse_remembered_sets();
    }
    const bool nurseryDeadHeld = state.nurseryDeadCount > 0 || runtime::gc_side_list_count() > 0 || !runtime::gc_side_list_free();
    if (!full && state.marking && (nursery_due() || state.nurseryCondemnedCount > 0 || nurseryDeadHeld)) {
        // The nursery first: its marking is the step's fixed cost; finishing the worker's last
        // batch and freeing the condemned objects work until three quarters of the step's target
        // (the condemned of earlier nursery collections whatever it takes), and the collection in
        // progress then works for what is left of the target (see collect), measured rather than
        // estimated.
        StepBudget budget;
        budget.full = false;
        const runtime::GCSwitches& sw = runtime::gc_switches;
        budget.deadline = budget.ceiling = stepStart + std::max(sw.nurseryStepUs - sw.nurseryStepUs / 4, sw.timeBudgetUs);
        if (nursery_due()) collect_nursery(&budget);
        else free_condemned(&budget, true, false);
    }
    collect(state.marking ? state.collecting : state.pending, state.frame, full);
    if (state.marking) return;
    conclude_collection(state.collecting);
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
        // The nursery's dead that the collection's end left on the side list go too.
        runtime::gc_detail::nursery_dead_to_side_list();
        if (runtime::gc_hand_off_side_list()) {
            GC_WaitForWorker();
            GC_FinishWorkerBatch();
        }
    }
    runtime::gc_switches.enabled = enabled;
}

bool GC_IsCondemned(const QXObjectBase* object)
{
    if (object == nullptr) return false;
    if (state.nurseryCondemnedCount > 0 && runtime::gc_detail::nursery_condemned(object)) return true;
    if (!state.marking || state.phase < Phase::Dispose || state.phase > Phase::Sweep) return false;
    const int32_t slot = object->registrySlot;
    return runtime::gc_detail::in_range(slot) && slot < state.capacity && !runtime::gc_detail::bit_is_set(slot) &&
           object->generation <= state.collecting;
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
    StepBudget unlimited;
    runtime::gc_detail::nursery_free_condemned(&unlimited);
    GC_WaitForWorker();  // (a side batch they went to)
    GC_FinishWorkerBatch();
    runtime::gc_detail::nursery_flush_dead();
    runtime::gc_free_dead_now();
    state.pending = 0;
    state.frame = 0;
    // The smoothed work rate starts afresh with the generations: it is a measure of the game that
    // made them, and a rate carried over would set the least work of the next collections.
    state.workRate = 0.0f;
    state.previousRegistryCount = -1;
    end_collection();
    if (state.rememberedBits != nullptr) std::memset(state.rememberedBits, 0, static_cast<size_t>(state.rememberedBitsCapacity));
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
    end_collection();
    GC_WaitForWorker();  // (a side batch the nursery's close handed)
    GC_FinishWorkerBatch();
    runtime::gc_detail::nursery_flush_dead();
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
