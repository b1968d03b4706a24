// The garbage collector of script objects: a generational (five generations), incremental
// mark-and-sweep collector with an object registry, a write barrier with per-generation
// remembered sets, a grey list worked through within a time budget, a dispose pass, a sweep that
// hands dead objects to the worker thread (gc_worker.h), promotion with registry compaction, and
// a policy that picks the generation of the next collection.
//
// Ownership: the collector owns every registered QXObjectBase; only the sweep, GC_FreeObject and
// shutdown free them. Roots are the remembered sets, the keep-alive container (GC_AddRoot) and the
// per-collection root list filled by registered root markers (the world's instances and rooms).
// Thread: main thread only, except GCDeferralList, which the worker thread fills while it frees a
// batch (the main thread touches it only after GC_WaitForWorker).
// Failure: allocation failures are reported by the memory manager; a registry or set that cannot
// grow keeps working with what it has.
#pragma once

#include <cstdint>

#include "runtime/gc_barrier.h"
#include "runtime/object_base.h"

constexpr int32_t GC_GENERATION_COUNT = 5;
constexpr int32_t GC_OLDEST_GENERATION = 4;

namespace runtime {

// Switches of the collector (main thread). The game-facing builtins and the command line write
// them; the collector reads them at the points its steps say.
struct GCSwitches {
    bool builtIn = true;             // off: registration only, no barrier, collection or generations
    bool enabled = true;             // gc_enable; off: steps collect only on request
    bool collectRequested = false;   // gc_collect (use GC_RequestCollection)
    bool worker = true;              // free swept objects on the worker thread
    bool workerRequested = true;     // copied into `worker` at the end of each mark phase
    bool collectAllDisabled = false; // headless: GC_CollectAll does nothing
    int64_t timeBudgetUs = 100;      // marking budget of one incremental step (never negative)
    // The longest one incremental step works on a collection when the work rate asks for more
    // than the budget allows (the allocation debt below is paid whatever the ceiling). A
    // collection that has already run for more steps than `patientSteps` gets the late ceiling.
    int64_t stepCeilingUs = 900;
    int64_t lateStepCeilingUs = 1800;
    int32_t patientSteps = 30;
    // Allocation debt: a collection must be done by the time the game has made this many new
    // objects per live object (the live set as the last collections marked it, counted when the
    // collection starts; never fewer than `debtAllowanceFloor` objects). Each step owes the share
    // of the collection's estimated work that the objects made since it started call for,
    // whatever the ceiling, so that collections keep pace with allocation and the garbage made
    // meanwhile stays within about this share of the live set. 0 turns the debt off.
    float debtAllowance = 0.85f;
    int32_t debtAllowanceFloor = 4096;
    // A collection whose estimated work (in the units of the debt above) is at most this many is
    // small: each of its steps works at least this many units (up to the ceiling) instead of
    // stopping at the time budget, so that it usually ends in the step it began in. Spreading a
    // collection that takes about the budget gains no shorter steps: the garbage made while it
    // runs waits, every step after it pays for that garbage and the objects made meanwhile land
    // above its slot range, so the registry grows and every later walk covers more empty slots.
    // 0 spreads every collection by the budget.
    int32_t smallCollectionUnits = 65536;
    // The nursery: generation-0 objects made while a collection is in progress are collected on
    // their own (a nursery collection, within one step) once the nursery holds `nurseryObjects`,
    // so that short-lived objects do not wait for a long collection, and the allocation debt
    // counts only what survives them. While the nursery is open a step collects the nursery
    // first, then works on the collection in progress until the step has taken `nurseryStepUs`
    // (at least the time budget and a quarter of `nurseryStepUs` more; the debt is paid whatever
    // that gives). 600 us leaves a step of a game that makes 10^4 short-lived structs a frame
    // 0.4 ms below a millisecond for what the machine adds, and with the worker on the
    // collection still gets about 150-250 us of each step.
    bool nursery = true;
    int32_t nurseryObjects = 4096;
    int64_t nurseryStepUs = 600;
    bool traceSteps = false;  // record the parts of every step (gc_step_parts)
};
extern GCSwitches gc_switches;

// Figures of one generation, as gc_get_stats reports them.
struct GCGenerationStats {
    int32_t lastFrame;      // GC frame of its last collection, -1 never
    int32_t markedCount;    // objects_touched
    int32_t freedCount;     // objects_collected
    int64_t timeUs;         // traversal_time
    int32_t lowestSlot;     // registry slot range of its objects (0x7FFFFFFF and -1 when empty)
    int32_t highestSlot;
    int32_t rememberedCount;
    float ratio;
};
void gc_generation_stats(int32_t generation, GCGenerationStats* out);
int32_t gc_frame();                       // completed collections
int32_t gc_last_collected_generation();   // "generation_collected"
int32_t gc_pending_generation();          // generation of the next collection
int32_t gc_epoch();                       // incremented when a collection starts
bool gc_marking_in_progress();
bool gc_statistics_valid();
int32_t gc_nursery_collections();         // nursery collections run so far
int32_t gc_nursery_count();               // entries of the open nursery (0 when closed)
// With `traceSteps` on, the parts of the last GC_Step in the order they ran, for tracing slow
// steps: each part's name (fixed text), the microseconds from the step's start to its end (wall
// clock, and the main thread's CPU time), and a count the part gives (work units done, or objects
// freed, as its name says). At most kGCStepPartCount are kept; none with `traceSteps` off.
struct GCStepPart {
    const char* name;
    int32_t endUs;
    int32_t endCpuUs;
    int32_t count;
};
constexpr int32_t kGCStepPartCount = 32;
int32_t gc_step_parts(const GCStepPart** parts);
int32_t gc_nursery_waiting_dead();         // dead nursery objects waiting for the worker's list
// Dead nursery objects held back, unregistered and not freed: waiting for a list, on the side list
// and not handed to the worker yet, and on the sweep's list and not handed yet.
struct GCHeldCounts {
    int32_t waiting;
    int32_t sideList;
    int32_t sweepList;
    int32_t total() const { return waiting + sideList + sweepList; }
};
GCHeldCounts gc_held_counts();
bool gc_in_nursery(const QXObjectBase* object);

// Registers a routine that the collector calls at the start of each marking step, before the
// grey list is worked; the routine adds the objects it keeps alive with GC_AddCollectionRoot
// (the world: the runner-internal instances while a room exists). Main thread.
using GCRootMarker = void (*)(void* user);
// Called by GC_RemoveRoot for an instance (object kind 1) before it leaves the container: the
// world releases the instance's physics body there. Null: nothing.
using GCInstanceRootRemoved = void (*)(QXObjectBase* instance);
}  // namespace runtime

void GC_RegisterRootMarker(runtime::GCRootMarker marker, void* user);
void GC_UnregisterRootMarker(runtime::GCRootMarker marker, void* user);
// Inside a root marker: adds `object` (when not null) to the root list of the collection and
// greys it with force.
void GC_AddCollectionRoot(QXObjectBase* object);
void GC_SetInstanceRootRemovedHook(runtime::GCInstanceRootRemoved hook);

namespace runtime {

// Where the worker thread and the object model put what only the main thread may release, while
// the worker frees a batch. Filled on the worker, emptied by GC_FinishWorkerBatch.
struct GCDeferralList {
    // Member cells returned by the worker, linked through their first word.
    RValue* chainHead = nullptr;
    RValue* chainTail = nullptr;
    int32_t chainCount = 0;
    // Strings and arrays to release on the main thread, taken out of their cells by the worker
    // (which clears the cells, so that the main thread never touches them): `kind` is
    // KIND_STRING or KIND_ARRAY.
    struct Value {
        void* pointer;
        uint32_t kind;
    };
    Value* values = nullptr;
    int32_t valueCapacity = 0;
    int32_t valueCount = 0;
    // Arrays to delete on the main thread.
    QXObjectBase** arrays = nullptr;
    int32_t arrayCapacity = 0;
    int32_t arrayCount = 0;
    // Blocks to give back to the memory manager, released in batches (one lock round per batch
    // rather than one per block) by FlushFrees, or when the buffer is full.
    static constexpr int32_t kFreeBuffer = 256;
    // Set while the main thread frees a batch itself (worker off): strings are not queued for a
    // later completion but released in runs (ReleaseString), one round of the string lock per run
    // instead of one per string.
    bool mainThread = false;
    // Reusable shells the frees kept, per object kind, linked through `next`: they go to the
    // reuse lists with the completion.
    QXObjectBase* shellHead[OBJECT_KIND_COUNT] = {};
    QXObjectBase* shellTail[OBJECT_KIND_COUNT] = {};
    int32_t shellCount[OBJECT_KIND_COUNT] = {};
    void* frees[kFreeBuffer] = {};
    int32_t freeCount = 0;
    static constexpr int32_t kStringBuffer = 128;
    RefString* strings[kStringBuffer] = {};
    int32_t stringCount = 0;

    // Takes the string or array out of `cell` for the main thread and clears the cell; a member
    // cell (`toPool`) then goes to the chain.
    void QueueCell(RValue* cell, bool toPool);
    void QueueArray(QXObjectBase* array);
    void FreeBlock(void* block);
    // Main thread: a string reference of a freed object, released with the next run.
    void ReleaseString(RefString* record);
    // Releases the buffered strings, then gives the buffered blocks back.
    void FlushFrees();
    // A member cell whose content was released: goes to the chain.
    void ReturnCell(RValue* cell);
    void FreeStorage();  // frees the two queues' storage (shutdown)
};

// The keep-alive container (object kind 7): a set of objects kept alive as roots. One global
// instance made at data load (GC_CreateObjectContainer).
class GCObjectContainer : public QXObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;  // greys every held object
    void Free(bool keepMap) override;                          // frees members, deletes
    void FreeDeferred(bool keepMap, GCDeferralList* list) override;
    bool Contains(QXObjectBase* object) const;
    void Insert(QXObjectBase* object);
    // Removes the object; shrinks the set when it is less than a quarter full.
    void Remove(QXObjectBase* object);
    // Fetches the set's entry where a look-up of `object` starts (any address; nothing is read).
    void Prefetch(const void* object) const;
    int32_t Count() const;
    int32_t Capacity() const;

private:
    struct ObjectSet* set_;
};
extern GCObjectContainer* g_ObjectContainer;

// Frees every registered object at once (no dispose callbacks, no "dispose" members), in the
// worker's order so that arrays outlive every reference to them; the registry is left empty.
// For the final shutdown and tests; the worker must be idle.
void gc_free_everything();

// Set-up and tear-down of the collector's globals (runtime_globals.cpp runs them in order). The
// generations: five records, each with an empty remembered set of 16 entries, no roots, slot
// range empty, last frame -1, counters 0, ratio 4096.0. The registry: 128 empty slots, count 0,
// scan 0, free-slot list 127 .. 0 (slot 0 is handed out first). Both are also made on first use.
// Tear-down frees their storage (objects must have been freed before).
void gc_init_generations();
void gc_init_registry();
void gc_free_generations();
void gc_free_registry();

}  // namespace runtime

// ---- registry ----
// Enters the object in the registry and returns its slot (also stored in the object).
int32_t GCRegistry_Add(QXObjectBase* object);
int32_t GCRegistry_Count();
int32_t GCRegistry_Capacity();
// The object in `slot`, or null.
QXObjectBase* GCRegistry_Get(int32_t slot);

// The generation for new objects: 0, or 4 while the game data file is linked.
int32_t GC_GetNewObjectGeneration();
void GC_SetNewObjectGeneration(int32_t generation);

// ---- generations and remembered sets ----
void GCGeneration_NoteSlot(int32_t generation, int32_t slot);
void GCGeneration_Remember(int32_t generation, QXObjectBase* object);
void GCGeneration_Forget(int32_t generation, QXObjectBase* object);
bool GCGeneration_Remembers(int32_t generation, QXObjectBase* object);
// Removes the object from the remembered sets of generations 0 to its own.
void GC_ForgetObject(QXObjectBase* object);

// ---- marking ----
// Greys an object: nothing when it is grey already, marked in this epoch, or (unforced) above
// the mark limit.
void GC_MarkObject(QXObjectBase* object, bool force);
// Greys the object held by a value of kind array, object or accessor.
void GC_MarkValue(const RValue* value);

// ---- container stack (the stack and GC_TopContainer are in gc_barrier.h) ----
namespace runtime {
// The push of a full stack: grows it, then pushes (nothing when it cannot grow).
void push_container_growing(QXObjectBase* object);
}  // namespace runtime
// Pushes `object` (only while the collector is built in); returns it.
inline QXObjectBase* GC_PushContainer(QXObjectBase* object)
{
    if (!runtime::gc_switches.builtIn) return object;
    runtime::ContainerStack& stack = runtime::container_stack;
    if (stack.count < stack.capacity) stack.items[stack.count++] = object;
    else runtime::push_container_growing(object);
    return object;
}
// Pops `count` objects (all of them when the stack holds fewer).
inline void GC_PopContainers(int32_t count)
{
    runtime::ContainerStack& stack = runtime::container_stack;
    stack.count = count >= stack.count ? 0 : stack.count - (count > 0 ? count : 0);
}

// ---- roots ----
// Keeps `object` alive through the keep-alive container (nothing before the container exists).
void GC_AddRoot(QXObjectBase* object);
void GC_RemoveRoot(QXObjectBase* object);
// Fetches the entries that GC_AddRoot (`adding`) or GC_RemoveRoot of an object at `object` will
// look up first: its place in the keep-alive container and, for the addition of a new object, in
// the remembered sets that the write barrier fills. For loops over many objects, some steps
// ahead; `object` may be a guess (the address of the next object to be made): nothing is read
// there.
void GC_PrefetchRoot(const void* object, bool adding);
// How many times the collector has dropped its global roots (the keep-alive container with
// them): at a reset that frees everything, and when the globals are released at shut-down. An
// object kept alive only by GC_AddRoot may be gone once this has changed; an object that moves in
// the registry does not change it.
int32_t GC_RootsDroppedCount();
// Makes the keep-alive container (in generation 4) when it does not exist, and stores it as
// member "ObjectContainer" of the global object when that exists.
runtime::GCObjectContainer* GC_CreateObjectContainer();
// The global object: made in generation 4 at data load and entered in generation 4's
// remembered set. Null clears it.
void GC_SetGlobalObject(QXObjectBase* object);

// ---- collection ----
// gc_collect: a full collection at the next step, of generation 3.
void GC_RequestCollection();
// The per-step entry: -1 continues or starts the policy's collection incrementally; a
// generation >= 0 abandons any marking and collects that generation in full.
void GC_Step(int32_t generation);
// A full collection of the oldest generation (enable switch forced on for the call); waits for
// the worker and finishes its batch.
void GC_CollectAll();
// True while a collection whose marking is complete has found `object` unreachable and has not
// freed it yet (its dispose pass and sweep may span steps): a weak reference to it reads as empty.
bool GC_IsCondemned(const QXObjectBase* object);
// Frees one object at once on the main thread (unregistered first when registered).
void GC_FreeObject(QXObjectBase* object, bool keepMap);

// ---- shutdown ----
// Waits for the worker and finishes its batch, removes the global object from the remembered
// sets and forgets the global objects and prototypes.
void GC_ReleaseGlobals();
// Waits for the worker, and resets the five generation records and the policy.
void GC_ResetGenerations();
