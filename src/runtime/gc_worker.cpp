// The collector's worker thread: the hand-off of dead objects, the worker's loop and sleep,
// freeing on the worker, and the main thread's completion of each batch.
//
// Hand-off (two threads, no lock): the main thread owns the dead-object list, the handed count,
// the deferral list and the worker-side reuse lists while done == request. It raises `request`
// with a release store after filling the list; the worker's acquire load of `request` makes the
// list visible to it. The worker owns those structures while done < request and raises `done`
// with a release store when it has finished; the main thread's acquire load of `done` makes the
// worker's writes (deferral list, reuse lists) visible before it touches them. Both counters and
// the stop flag are atomics: plain stores across threads would be a data race.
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

// Dead-object list (main thread while idle, worker while pending).
// Kept in blocks of kDeadBlock entries, so that a list of millions grows by one block at a time
// instead of being copied whole by a sweep step.
constexpr int32_t kDeadBlockBits = 14;
constexpr int32_t kDeadBlock = 1 << kDeadBlockBits;
QXObjectBase*** g_deadBlocks = nullptr;
int32_t g_deadBlockCount = 0;
int32_t g_deadBlockCapacity = 0;
int32_t g_deadCount = 0;

QXObjectBase*& dead_at(int32_t index) { return g_deadBlocks[index >> kDeadBlockBits][index & (kDeadBlock - 1)]; }
int32_t g_handedCount = 0;

std::atomic<int32_t> g_request{0};
std::atomic<int32_t> g_done{0};
std::atomic<int32_t> g_workTimeUs{0};

runtime::GCDeferralList g_deferral;
QXObjectBase* g_workerShellHead[OBJECT_KIND_COUNT] = {};
QXObjectBase* g_workerShellTail[OBJECT_KIND_COUNT] = {};
int32_t g_workerShellCount[OBJECT_KIND_COUNT] = {};
// Main thread: the dead-object list was handed to the worker and its batch is not finished yet
// (a list being filled by a sweep that spans steps is not a batch yet).
bool g_batchHanded = false;
// Main thread: objects of the dead-object list already freed by gc_free_dead_step.
int32_t g_freedNow = 0;

WorkerThread* g_thread = nullptr;
std::atomic<runtime::FrameRateSource> g_frameRateSource{nullptr};

void free_batch(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) GC_FreeOnWorker(dead_at(i), false, &g_deferral);
    g_deferral.FlushFrees();
}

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

void runtime::gc_queue_dead_object(QXObjectBase* object)
{
    if (g_deadCount == g_deadBlockCount * kDeadBlock) {
        if (!grow_list(&g_deadBlocks, &g_deadBlockCapacity, g_deadBlockCount + 1)) return;
        void* block = QX_ALLOC(sizeof(QXObjectBase*) * kDeadBlock, false);
        if (block == nullptr) return;
        g_deadBlocks[g_deadBlockCount++] = static_cast<QXObjectBase**>(block);
    }
    dead_at(g_deadCount++) = object;
}

void runtime::gc_hand_off_batch()
{
    if (g_deadCount == 0) {
        g_workTimeUs.store(0, std::memory_order_relaxed);
        return;
    }
    if (!GC_WorkerRunning()) {
        // Nobody would ever pick the batch up: free it here rather than wait forever.
        gc_free_dead_now();
        return;
    }
    g_handedCount = g_deadCount;
    g_batchHanded = true;
    g_request.fetch_add(1, std::memory_order_release);
}

void runtime::gc_free_dead_now()
{
    runtime::gc_detail::StepBudget unlimited;
    gc_free_dead_step(&unlimited);
}

bool runtime::gc_free_dead_objects_step(gc_detail::StepBudget* budget)
{
    if (g_freedNow >= g_deadCount) return true;
    g_deferral.mainThread = true;
    const int32_t count = g_deadCount;
    auto dead_object = [count](int32_t i) -> QXObjectBase* { return i < count ? dead_at(i) : nullptr; };
    runtime::gc_detail::prefetch_free_start(dead_object, g_freedNow);
    for (; g_freedNow < count; ++g_freedNow) {
        if (budget->tick()) {
            g_deferral.mainThread = false;
            g_deferral.FlushFrees();
            return false;
        }
        runtime::gc_detail::prefetch_free_stages(dead_object, g_freedNow);
        GC_FreeOnWorker(dead_at(g_freedNow), false, &g_deferral);
    }
    g_deferral.mainThread = false;
    g_deferral.FlushFrees();
    return true;
}

bool runtime::gc_free_dead_step(gc_detail::StepBudget* budget)
{
    if (!gc_free_dead_objects_step(budget)) return false;
    // Every dead object has dropped its references: the queued values and arrays may go now.
    g_batchHanded = true;
    return gc_finish_worker_batch_step(budget);
}

void runtime::gc_free_dead_at_once(QXObjectBase* object)
{
    g_deferral.mainThread = true;
    GC_FreeOnWorker(object, false, &g_deferral);
    g_deferral.mainThread = false;
}

void runtime::gc_flush_frees() { g_deferral.FlushFrees(); }

void runtime::gc_free_worker_storage()
{
    GC_WaitForWorker();
    GC_FinishWorkerBatch();
    g_deferral.FreeStorage();
    for (int32_t i = 0; i < g_deadBlockCount; ++i) QX_FREE(g_deadBlocks[i]);
    QX_FREE(g_deadBlocks);
    g_deadBlocks = nullptr;
    g_deadBlockCount = g_deadBlockCapacity = 0;
    g_deadCount = 0;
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
            free_batch(g_handedCount);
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
    object->next = g_workerShellHead[kind];
    object->prev = nullptr;
    if (g_workerShellHead[kind] == nullptr) g_workerShellTail[kind] = object;
    g_workerShellHead[kind] = object;
    ++g_workerShellCount[kind];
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

void splice_worker_shells()
{
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        if (g_workerShellHead[kind] == nullptr) continue;
        QXObjectBase_SpliceShells(kind, g_workerShellHead[kind], g_workerShellTail[kind], g_workerShellCount[kind]);
        g_workerShellHead[kind] = g_workerShellTail[kind] = nullptr;
        g_workerShellCount[kind] = 0;
    }
}

void return_cell_chain()
{
    runtime::GCDeferralList& list = g_deferral;
    if (list.chainHead != nullptr) MemberCellPool_ReturnChain(list.chainHead, list.chainTail, list.chainCount);
    list.chainHead = list.chainTail = nullptr;
    list.chainCount = 0;
}

}  // namespace

void runtime::gc_finish_frees_but_arrays()
{
    if (GC_WorkerBusy() || g_batchHanded) return;
    splice_worker_shells();
    // Only arrays are queued on the main thread (strings are released at once); their values are
    // released here, the dead arrays themselves wait for the batch's completion.
    GCDeferralList& list = g_deferral;
    for (int32_t i = list.valueCount - 1; i >= 0; --i) {
        const GCDeferralList::Value value = list.values[i];
        if (value.kind == KIND_ARRAY && value.pointer != nullptr) Array_Release(static_cast<RefDynamicArrayOfRValue*>(value.pointer));
        else if (value.kind != KIND_ARRAY) RefString_ReleaseMany(reinterpret_cast<RefString* const*>(&value.pointer), 1);
    }
    list.valueCount = 0;
    list.FlushFrees();
    return_cell_chain();
}

bool runtime::gc_finish_worker_batch_step(gc_detail::StepBudget* budget)
{
    if (!g_batchHanded) return true;  // nothing handed, or finished already
    if (GC_WorkerBusy()) return false;  // not yet: the worker still owns the lists
    splice_worker_shells();
    // Queued values, from the last to the first (the worker took them out of their cells and
    // returned the cells). Strings are released in runs, one round of the string lock per run;
    // the list's count falls as values are done, so a step that runs out of time leaves the rest
    // for the next one.
    GCDeferralList& list = g_deferral;
    constexpr int32_t kRun = 256;
    RefString* strings[kRun];
    int32_t stringCount = 0;
    bool stopped = false;
    while (list.valueCount > 0 && !stopped) {
        stopped = budget->tick();
        const int32_t i = list.valueCount - 1;
        if (i >= 8) platform::prefetch_line(list.values[i - 8].pointer);  // records lie scattered over the heap
        const GCDeferralList::Value value = list.values[i];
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
    return_cell_chain();
    g_deadCount = 0;
    g_freedNow = 0;
    g_batchHanded = false;
    return true;
}
