// The collector's worker thread: the hand-off of dead objects, the worker's loop and sleep,
// freeing on the worker, and the main thread's completion of each batch.
//
// Hand-off (two threads, no lock): there are two dead-object lists (the sweep's and the side list
// of the nursery's dead), each with its own handed count, deferral list and shell lists; the
// worker frees one handed list at a time. The main thread owns a list and its structures unless
// it is the handed one (`g_handedList`) and done < request. It sets `g_handedList` and raises
// `request` with a release store after filling the list; the worker's acquire load of `request`
// makes both visible to it. The worker raises `done` with a release store when it has finished;
// the main thread's acquire load of `done` makes the worker's writes (deferral list, shells)
// visible before it touches them, and only then may it hand either list again. So the main
// thread can finish one list's batch while the worker frees the other's. Both counters and the
// stop flag are atomics: plain stores across threads would be a data race.
#include "runtime/gc_worker.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "runtime/array.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/threads.h"

using runtime::gc_detail::grow_list;

namespace {

constexpr int64_t kLongestPeriodUs = 40000;
constexpr double kSleepCeiling = 0.7;
constexpr double kSleepApproach = 0.02;

// The dead-object lists (main thread while idle, worker while handed): the sweep's, and the side
// list of the nursery's dead, handed to the worker as batches of their own while the sweep fills
// its list or the worker holds it. The worker frees one batch at a time; each list has its own
// deferral list and shells, so that the main thread can finish one batch while the worker frees
// the other.
// A list is kept in blocks of kDeadBlock entries, so that a list of millions grows by one block at
// a time instead of being copied whole by a sweep step.
constexpr int32_t kDeadBlockBits = 14;
constexpr int32_t kDeadBlock = 1 << kDeadBlockBits;
constexpr int32_t kSweepList = 0;
constexpr int32_t kSideList = 1;

struct DeadList {
    QXObjectBase*** blocks = nullptr;
    int32_t blockCount = 0;
    int32_t blockCapacity = 0;
    int32_t count = 0;
    int32_t handedCount = 0;  // the handed batch's objects (read by the worker)
    // Main thread: the list was handed to the worker (or freed by the main thread) and its batch
    // is not finished yet (a list being filled by a sweep that spans steps is not a batch yet).
    bool handed = false;
    int32_t freedNow = 0;     // main thread: objects already freed by gc_free_dead_step
    int32_t finishUnits = 0;  // main thread: the completion's work when it began (0 not begun)
    runtime::GCDeferralList deferral;

    QXObjectBase*& at(int32_t index) { return blocks[index >> kDeadBlockBits][index & (kDeadBlock - 1)]; }
};
DeadList g_lists[2];
// The list of the last hand-off: written before `request` is raised, read by the worker after.
int32_t g_handedList = kSweepList;

std::atomic<int32_t> g_request{0};
std::atomic<int32_t> g_done{0};
std::atomic<int32_t> g_workTimeUs{0};

WorkerThread* g_thread = nullptr;
std::atomic<runtime::FrameRateSource> g_frameRateSource{nullptr};

void free_batch()
{
    DeadList& list = g_lists[g_handedList];
    for (int32_t i = 0; i < list.handedCount; ++i) GC_FreeOnWorker(list.at(i), false, &list.deferral);
    list.deferral.FlushFrees();
}

bool queue_dead(DeadList& list, QXObjectBase* object)
{
    if (list.count == list.blockCount * kDeadBlock) {
        if (!grow_list(&list.blocks, &list.blockCapacity, list.blockCount + 1)) return false;
        void* block = QX_ALLOC(sizeof(QXObjectBase*) * kDeadBlock, false);
        if (block == nullptr) return false;
        list.blocks[list.blockCount++] = static_cast<QXObjectBase**>(block);
    }
    list.at(list.count++) = object;
    return true;
}

// True while the worker frees the batch of list `index`.
bool on_worker(int32_t index) { return g_handedList == index && GC_WorkerBusy(); }

void hand_off(int32_t index)
{
    DeadList& list = g_lists[index];
    list.handedCount = list.count;
    list.handed = true;
    list.finishUnits = 0;
    g_handedList = index;
    g_request.fetch_add(1, std::memory_order_release);
}

bool finish_list_step(int32_t index, runtime::gc_detail::StepBudget* budget);

int64_t frame_length_us() { return 1000000 / runtime::gc_worker_frame_rate(); }

}  // namespace

// ---- the deferral list ----

void runtime::GCDeferralList::QueueCell(RValue* cell, bool toPool)
{
    const uint32_t kind = RValue_Kind(*cell);
    if (!grow_list(&values, &valueCapacity, valueCount + 1)) return;  // the value leaks, never dangles
    values[valueCount++] = Value{kind == KIND_STRING ? static_cast<void*>(cell->str) : static_cast<void*>(cell->arr), kind};
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = KIND_UNSET;
    if (toPool) ReturnCell(cell);
}

void runtime::GCDeferralList::QueueArray(QXObjectBase* array)
{
    if (!grow_list(&arrays, &arrayCapacity, arrayCount + 1)) return;
    arrays[arrayCount++] = array;
}

void runtime::GCDeferralList::FreeBlock(void* block)
{
    if (block == nullptr) return;
    if (freeCount == kFreeBuffer) FlushFrees();
    frees[freeCount++] = block;
}

void runtime::GCDeferralList::ReleaseString(RefString* record)
{
    if (record == nullptr) return;
    if (stringCount == kStringBuffer) {
        RefString_ReleaseMany(strings, stringCount);
        stringCount = 0;
    }
    strings[stringCount++] = record;
}

void runtime::GCDeferralList::FlushFrees()
{
    if (stringCount > 0) {
        RefString_ReleaseMany(strings, stringCount);
        stringCount = 0;
    }
    MemoryManager_FreeBatch(frees, freeCount);
    freeCount = 0;
}

void runtime::GCDeferralList::ReturnCell(RValue* cell)
{
    *reinterpret_cast<RValue**>(cell) = nullptr;
    if (chainTail == nullptr) chainHead = cell;
    else *reinterpret_cast<RValue**>(chainTail) = cell;
    chainTail = cell;
    ++chainCount;
}

void runtime::GCDeferralList::FreeStorage()
{
    FlushFrees();
    QX_FREE(values);
    QX_FREE(arrays);
    values = nullptr;
    arrays = nullptr;
    valueCapacity = valueCount = arrayCapacity = arrayCount = 0;
}

// ---- hand-off ----

void runtime::gc_queue_dead_object(QXObjectBase* object) { queue_dead(g_lists[kSweepList], object); }

void runtime::gc_hand_off_batch()
{
    runtime::gc_detail::state.nurseryDeadListed = 0;
    if (g_lists[kSweepList].count == 0) {
        g_workTimeUs.store(0, std::memory_order_relaxed);
        return;
    }
    if (!GC_WorkerRunning()) {
        // Nobody would ever pick the batch up: free it here rather than wait forever.
        gc_free_dead_now();
        return;
    }
    hand_off(kSweepList);
}

bool runtime::gc_side_list_free() { return !g_lists[kSideList].handed; }

bool runtime::gc_side_list_on_worker() { return on_worker(kSideList); }

int32_t runtime::gc_side_list_count() { return g_lists[kSideList].handed ? 0 : g_lists[kSideList].count; }

bool runtime::gc_queue_side_object(QXObjectBase* object) { return queue_dead(g_lists[kSideList], object); }

int32_t runtime::gc_queue_side_objects(QXObjectBase* const* objects, int32_t count)
{
    DeadList& list = g_lists[kSideList];
    int32_t queued = 0;
    while (queued < count) {
        // What fits in the block of the next entry goes in one copy; past the last block,
        // queue_dead adds one.
        const int32_t room = list.count < list.blockCount * kDeadBlock ? kDeadBlock - (list.count & (kDeadBlock - 1)) : 0;
        if (room == 0) {
            if (!queue_dead(list, objects[queued])) break;
            ++queued;
            continue;
        }
        const int32_t n = std::min(room, count - queued);
        std::copy(objects + queued, objects + queued + n, &list.at(list.count));
        list.count += n;
        queued += n;
    }
    return queued;
}

bool runtime::gc_hand_off_side_list()
{
    DeadList& side = g_lists[kSideList];
    if (side.handed || side.count == 0 || GC_WorkerBusy() || !GC_WorkerRunning()) return false;
    hand_off(kSideList);
    return true;
}

void runtime::gc_move_side_list_to_sweep_list()
{
    DeadList& side = g_lists[kSideList];
    if (side.handed) return;
    for (int32_t i = 0; i < side.count; ++i) {
        if (queue_dead(g_lists[kSweepList], side.at(i))) ++runtime::gc_detail::state.nurseryDeadListed;
    }
    side.count = 0;
}

bool runtime::gc_finish_side_batch_step(gc_detail::StepBudget* budget) { return finish_list_step(kSideList, budget); }

bool runtime::gc_finish_sweep_batch_step(gc_detail::StepBudget* budget) { return finish_list_step(kSweepList, budget); }

void runtime::gc_free_dead_now()
{
    runtime::gc_detail::state.nurseryDeadListed = 0;
    runtime::gc_detail::StepBudget unlimited;
    gc_free_dead_step(&unlimited);
}

bool runtime::gc_free_dead_objects_step(gc_detail::StepBudget* budget)
{
    DeadList& list = g_lists[kSweepList];
    if (list.freedNow >= list.count) return true;
    GCDeferralList& deferral = list.deferral;
    deferral.mainThread = true;
    const int32_t count = list.count;
    auto dead_object = [count, &list](int32_t i) -> QXObjectBase* { return i < count ? list.at(i) : nullptr; };
    runtime::gc_detail::prefetch_free_start(dead_object, list.freedNow);
    for (; list.freedNow < count; ++list.freedNow) {
        if (budget->tick()) {
            deferral.mainThread = false;
            deferral.FlushFrees();
            return false;
        }
        runtime::gc_detail::prefetch_free_stages(dead_object, list.freedNow);
        GC_FreeOnWorker(list.at(list.freedNow), false, &deferral);
    }
    deferral.mainThread = false;
    deferral.FlushFrees();
    return true;
}

bool runtime::gc_free_dead_step(gc_detail::StepBudget* budget)
{
    if (!gc_free_dead_objects_step(budget)) return false;
    // Every dead object has dropped its references: the queued values and arrays may go now.
    g_lists[kSweepList].handed = true;
    return finish_list_step(kSweepList, budget);
}

void runtime::gc_free_dead_at_once(QXObjectBase* object)
{
    GCDeferralList& deferral = g_lists[kSweepList].deferral;
    deferral.mainThread = true;
    GC_FreeOnWorker(object, false, &deferral);
    deferral.mainThread = false;
}

void runtime::gc_flush_frees() { g_lists[kSweepList].deferral.FlushFrees(); }

void runtime::gc_free_worker_storage()
{
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    for (DeadList& list : g_lists) {
        list.deferral.FreeStorage();
        for (int32_t i = 0; i < list.blockCount; ++i) QX_FREE(list.blocks[i]);
        QX_FREE(list.blocks);
        list.blocks = nullptr;
        list.blockCount = list.blockCapacity = 0;
        list.count = 0;
    }
}

int32_t runtime::gc_batches_handed() { return g_request.load(std::memory_order_relaxed); }

int32_t runtime::gc_worker_time_us() { return g_workTimeUs.load(std::memory_order_relaxed); }

int32_t runtime::gc_worker_frame_rate()
{
    const runtime::FrameRateSource source = g_frameRateSource.load(std::memory_order_acquire);
    return std::max(1, source != nullptr ? source() : 60);
}

void runtime::gc_set_frame_rate_source(FrameRateSource source)
{
    g_frameRateSource.store(source, std::memory_order_release);
}

bool GC_WorkerBusy()
{
    return g_done.load(std::memory_order_acquire) < g_request.load(std::memory_order_relaxed);
}

void GC_WaitForWorker()
{
    while (GC_WorkerBusy()) std::this_thread::yield();
}

// ---- the worker ----

int32_t GC_ThreadMain(WorkerThread* record)
{
    bool havePrevious = false;
    bool haveDeadline = false;
    bool firstSleep = true;
    int64_t previous = 0;
    int64_t deadline = 0;
    int64_t previousSleep = 0;
    while (!record->stop.load(std::memory_order_acquire)) {
        const int64_t now = Clock_GetMicroseconds();
        const int32_t request = g_request.load(std::memory_order_acquire);
        const bool pending = g_done.load(std::memory_order_relaxed) < request;
        if (havePrevious) {
            const int64_t frameLength = frame_length_us();
            const int64_t since = now - previous;
            int64_t period = (pending && since < frameLength) ? since : frameLength;
            period = std::min(period, kLongestPeriodUs);
            deadline = now + period;
            haveDeadline = true;
        }
        if (pending) {
            free_batch();
            g_done.fetch_add(1, std::memory_order_release);
        }
        previous = now;
        havePrevious = true;
        if (!haveDeadline) continue;

        const int64_t after = Clock_GetMicroseconds();
        g_workTimeUs.store(static_cast<int32_t>(after - now), std::memory_order_relaxed);
        const int64_t remaining = deadline - after;
        int64_t sleep = 0;
        if (!firstSleep) {
            if (static_cast<double>(previousSleep) > static_cast<double>(remaining) * kSleepCeiling) {
                sleep = static_cast<int64_t>(static_cast<double>(remaining) * kSleepCeiling);
            } else {
                sleep = previousSleep + static_cast<int64_t>(static_cast<double>(remaining - previousSleep) * kSleepApproach);
            }
        }
        firstSleep = false;
        if (sleep < 0) sleep = 0;
        Clock_SleepMicroseconds(sleep, false);
        previousSleep = sleep;
    }
    return 0;
}

void GC_FreeOnWorker(QXObjectBase* object, bool keepMap, runtime::GCDeferralList* list)
{
    const int32_t kind = object->objectKind;
    if (kind == OBJECT_KIND_SCRIPT_REF) {
        // Method values keep no shell and have no deleting variant of their own (the sweep frees
        // them on the main thread; only a whole-registry release brings one here).
        object->FreeDeferred(keepMap, list);
        delete object;
        return;
    }
    if (!ObjectKind_ReusesShell(kind)) {
        object->FreeDeferred(keepMap, list);  // ends by deleting the object
        return;
    }
    // A reused shell keeps its emptied member map (when it has the first size, 8 entries): the
    // struct made from it next needs no new map, the common case of structs of a few members.
    object->FreeDeferred(true, list);
    object->next = list->shellHead[kind];
    object->prev = nullptr;
    if (list->shellHead[kind] == nullptr) list->shellTail[kind] = object;
    list->shellHead[kind] = object;
    ++list->shellCount[kind];
}

void GC_StartThread()
{
    if (g_thread != nullptr || !runtime::gc_switches.builtIn) return;
    g_thread = new WorkerThread();
    if (!g_thread->Start(&GC_ThreadMain, 0, "GC Thread", 1)) {
        delete g_thread;
        g_thread = nullptr;
    }
}

void GC_StopThread()
{
    if (g_thread == nullptr) return;
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    g_thread->RequestStop();
    g_thread->Join();
    delete g_thread;
    g_thread = nullptr;
}

bool GC_WorkerRunning() { return g_thread != nullptr && g_thread->running.load(std::memory_order_acquire); }

// ---- the main thread's completion ----

void GC_FinishWorkerBatch()
{
    runtime::gc_detail::StepBudget unlimited;
    runtime::gc_finish_worker_batch_step(&unlimited);
}

namespace {

void splice_shells(runtime::GCDeferralList& list)
{
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        if (list.shellHead[kind] == nullptr) continue;
        QXObjectBase_SpliceShells(kind, list.shellHead[kind], list.shellTail[kind], list.shellCount[kind]);
        list.shellHead[kind] = list.shellTail[kind] = nullptr;
        list.shellCount[kind] = 0;
    }
}

void return_cell_chain(runtime::GCDeferralList& list)
{
    if (list.chainHead != nullptr) MemberCellPool_ReturnChain(list.chainHead, list.chainTail, list.chainCount);
    list.chainHead = list.chainTail = nullptr;
    list.chainCount = 0;
}

// Finishes the batch of list `index` within the budget: false when the worker still frees it or
// the budget ran out first; true once it is finished (or none was handed). A full budget waits
// for the worker. The side list's batch does at least a quarter of its work in every call
// whatever the budget, so that it is finished within a few steps even when the nursery's marking
// takes the whole budget: its list is free again only then.
bool finish_list_step(int32_t index, runtime::gc_detail::StepBudget* budget)
{
    DeadList& dead = g_lists[index];
    if (!dead.handed) return true;  // nothing handed, or finished already
    if (on_worker(index)) {
        if (!budget->full) return false;  // not yet: the worker still owns the lists
        GC_WaitForWorker();  // a full step never stops
    }
    runtime::GCDeferralList& list = dead.deferral;
    if (index == kSideList) {
        constexpr int32_t kLeastShare = 256;
        if (dead.finishUnits == 0) dead.finishUnits = list.valueCount + list.arrayCount + 1;
        budget->owed = std::max(budget->owed, budget->done + std::max(kLeastShare, dead.finishUnits / 4));
    }
    splice_shells(list);
    // Queued values, from the last to the first (the worker took them out of their cells and
    // returned the cells). Strings are released in runs, one round of the string lock per run;
    // the list's count falls as values are done, so a step that runs out of time leaves the rest
    // for the next one.
    constexpr int32_t kRun = 256;
    RefString* strings[kRun];
    int32_t stringCount = 0;
    bool stopped = false;
    while (list.valueCount > 0 && !stopped) {
        stopped = budget->tick();
        const int32_t i = list.valueCount - 1;
        if (i >= 8) platform::prefetch_line(list.values[i - 8].pointer);  // records lie scattered over the heap
        const runtime::GCDeferralList::Value value = list.values[i];
        if (value.kind == KIND_ARRAY) {
            if (value.pointer != nullptr) Array_Release(static_cast<RefDynamicArrayOfRValue*>(value.pointer));
        } else {
            if (stringCount == kRun) {
                RefString_ReleaseMany(strings, stringCount);
                stringCount = 0;
            }
            strings[stringCount++] = static_cast<RefString*>(value.pointer);
        }
        list.valueCount = i;
    }
    RefString_ReleaseMany(strings, stringCount);
    if (stopped) return false;
    while (list.arrayCount > 0) {
        if (budget->tick()) return false;
        QXObjectBase* array = list.arrays[--list.arrayCount];
        if (array == nullptr) DebugConsole_Printf("NULL array found in free list\n");
        else delete array;
    }
    list.FlushFrees();
    return_cell_chain(list);
    dead.count = 0;
    dead.freedNow = 0;
    dead.finishUnits = 0;
    dead.handed = false;
    if (index == kSweepList) runtime::gc_detail::state.nurseryDeadListed = 0;
    return true;
}

}  // namespace

void runtime::gc_finish_frees_but_arrays()
{
    DeadList& dead = g_lists[kSweepList];
    if (on_worker(kSweepList) || dead.handed) return;
    GCDeferralList& list = dead.deferral;
    splice_shells(list);
    // Only arrays are queued on the main thread (strings are released at once); their values are
    // released here, the dead arrays themselves wait for the batch's completion.
    for (int32_t i = list.valueCount - 1; i >= 0; --i) {
        const GCDeferralList::Value value = list.values[i];
        if (value.kind == KIND_ARRAY && value.pointer != nullptr) Array_Release(static_cast<RefDynamicArrayOfRValue*>(value.pointer));
        else if (value.kind != KIND_ARRAY) RefString_ReleaseMany(reinterpret_cast<RefString* const*>(&value.pointer), 1);
    }
    list.valueCount = 0;
    list.FlushFrees();
    return_cell_chain(list);
}

bool runtime::gc_finish_worker_batch_step(gc_detail::StepBudget* budget)
{
    // The side list first: a side batch handed before the sweep's must be finished before it.
    if (!finish_list_step(kSideList, budget)) return false;
    return finish_list_step(kSweepList, budget);
}
