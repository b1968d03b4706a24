// The collector's worker thread, "GC Thread": the sweep hands it a batch of dead, unregistered
// objects; it frees them away from the frame, queueing on the deferral list what only the main
// thread may release (strings, arrays, member cells, reusable shells); the main thread waits for
// the batch and finishes it (GC_FinishWorkerBatch) before the next sweep. The nursery's dead have
// a side list of their own, handed as a batch of its own whenever the worker is idle, so that
// they do not wait for the sweep's list (see gc_nursery.cpp).
//
// Hand-off: the main thread fills the dead-object list and the handed count, then raises the
// request counter (release); the worker sees it (acquire), frees the batch and raises the done
// counter (release); the main thread reads done (acquire) before it touches the list again. Work
// is pending while done < request. The counters and the stop flag are atomics: they are written
// on one thread and read on the other.
//
// Ownership: the worker record is owned here (made by GC_StartThread, ended by GC_StopThread).
// Thread: every function below runs on the main thread except GC_ThreadMain and GC_FreeOnWorker.
#pragma once

#include <cstdint>

#include "runtime/gc.h"

class WorkerThread;
namespace runtime::gc_detail {
struct StepBudget;
}

// Makes and starts the worker when it does not exist yet (and the collector is built in).
void GC_StartThread();
// Stops and joins the worker and deletes its record; finishes its last batch first. Shutdown.
void GC_StopThread();
bool GC_WorkerRunning();
// Spins until the worker has finished the batch it was handed (done >= request). Returns at once
// when nothing is pending.
void GC_WaitForWorker();
// True while a handed batch is not done.
bool GC_WorkerBusy();
// Main thread, after GC_WaitForWorker: shells to the reuse lists, queued strings and arrays
// released, queued arrays deleted, returned cells to the member-cell pool (both lists' batches).
void GC_FinishWorkerBatch();
// The worker's loop (until the stop flag is set).
int32_t GC_ThreadMain(WorkerThread* record);
// Frees one object on the worker.
void GC_FreeOnWorker(QXObjectBase* object, bool keepMap, runtime::GCDeferralList* list);

namespace runtime {
// The sweep's hand-off of the dead-object list (called by the collector): when the list is not
// empty, handed count := its count and request + 1; else the worker's last work time := 0.
void gc_hand_off_batch();
// Appends a dead object to the list (the sweep; only while the worker is idle).
void gc_queue_dead_object(QXObjectBase* object);
// The side list of the nursery's dead. It is free (may be filled) while no batch of it is handed
// or unfinished; its count is of objects not handed yet.
bool gc_side_list_free();
int32_t gc_side_list_count();
// True while the worker frees a batch of the side list.
bool gc_side_list_on_worker();
// Appends a dead nursery object to the side list (only while it is free); false when the list
// could not grow.
bool gc_queue_side_object(QXObjectBase* object);
// Appends `count` of them; returns how many it appended (fewer only when the list could not grow).
int32_t gc_queue_side_objects(QXObjectBase* const* objects, int32_t count);
// Hands the side list to the worker as a batch of its own when it is free, not empty, and the
// worker runs and holds no batch; true when it did.
bool gc_hand_off_side_list();
// Moves the side list onto the sweep's list (the side list free): they join the sweep's batch.
void gc_move_side_list_to_sweep_list();
// The completion of one list's batch, within the budget (see gc_finish_worker_batch_step); the
// side list's does at least a quarter of its work in every call, whatever the budget.
bool gc_finish_side_batch_step(gc_detail::StepBudget* budget);
bool gc_finish_sweep_batch_step(gc_detail::StepBudget* budget);
// Frees the dead-object list at once on the calling (main) thread, in the worker's order, and
// finishes the batch. The worker must be idle.
void gc_free_dead_now();
// The same within a step's budget: false when the budget ran out first (call again to go on).
bool gc_free_dead_step(gc_detail::StepBudget* budget);
// Its first part: the dead objects freed, their dead arrays left for the completion.
bool gc_free_dead_objects_step(gc_detail::StepBudget* budget);
// GC_FinishWorkerBatch within a step's budget: false when the worker is still busy or the budget
// ran out first (call again to go on); true once both lists' batches are finished (or none was
// handed). The side list's goes first.
bool gc_finish_worker_batch_step(gc_detail::StepBudget* budget);
// Frees one dead, unregistered object at once on the main thread (worker off), in the worker's
// order: what it holds that only the batch's completion may release (arrays to delete) waits on
// the deferral list for the next completion. The worker must be idle. gc_flush_frees gives the
// blocks freed meanwhile back to the memory manager.
void gc_free_dead_at_once(QXObjectBase* object);
void gc_flush_frees();
// Worker off, between completions: what the frees since the last completion left for it, except
// the dead arrays (shells to the reuse lists, queued values released, cells to the pool), so that
// frees spread over steps are reused at once. Does nothing while a batch is handed.
void gc_finish_frees_but_arrays();
// Frees the storage of the dead-object list and the deferral list (shutdown; worker idle).
void gc_free_worker_storage();
// Batches handed to the worker so far (the request counter).
int32_t gc_batches_handed();
// The worker's last work time in microseconds ("collection_time").
int32_t gc_worker_time_us();
// Frames per second of the game clock, read by the worker for its sleep; null gives 60.
using FrameRateSource = int32_t (*)();
void gc_set_frame_rate_source(FrameRateSource source);
// The frames per second the worker paces its loop by: the source's, at least 1; 60 without one.
int32_t gc_worker_frame_rate();
}  // namespace runtime
