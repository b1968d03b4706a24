// The nursery: the generation-0 objects made while a collection is in progress. A collection of
// a large live set spans many steps; without the nursery every object the game makes meanwhile
// waits for that collection to end and the next one to free it, and the long collection must
// hurry to keep memory bounded. With it, a nursery collection (GC_Step, gc.cpp) frees the dead
// nursery objects on its own, within one step, while the long collection goes on at its pace.
//
// Soundness: a nursery collection treats everything outside the nursery as alive. Its roots are
// the nursery objects stored into objects outside the nursery (the write barrier keeps them in
// `nurseryRemembered`) and the root markers' roots; from there it marks only nursery objects.
// Nursery objects lie outside the slot range of the collection in progress (new objects are
// never placed in it), so that collection never sweeps them; a nursery object waiting on its grey
// list is kept. The nursery's marks live in `nurseryBytes`, not in the objects, so the two
// markings never disturb each other.
//
// With the worker on, dead nursery objects go on the worker's side list (gc_worker.h), which is
// handed to the worker as a batch of its own whenever it is idle and the collection in progress
// does not wait for it: the sweep fills the other list over many steps, and the worker may hold
// the sweep's batch for several frames, and neither keeps the nursery's dead waiting. While the
// side list's own batch is not finished yet they wait in `nurseryDead`, unregistered, and go on
// the side list once it is free again. Whatever is still on the side list or waiting when the
// sweep hands its batch joins that batch: dead nursery objects are freed with the next sweep's
// batch at the latest (a batch of their own handed earlier is finished before it), because an
// array they refer to may die in a later collection and must not be deleted before they have
// dropped their references to it.
#include <cstring>

#include "runtime/gc_internal.h"
#include "runtime/gc_worker.h"
#include "runtime/memory_manager.h"

namespace runtime::gc_detail {

void nursery_open()
{
    if (state.nurseryOpen) return;
    state.nurseryOpen = true;
    state.nurseryCount = 0;
}

void nursery_close()
{
    // Condemned objects are freed first: they must not become ordinary objects again (they are
    // dead, and what they refer to may be freed before them).
    StepBudget unlimited;
    nursery_free_condemned(&unlimited);
    if (runtime::gc_switches.worker) {
        nursery_dead_to_side_list();
        gc_hand_off_side_list();
    }
    note_step_part("nursery close", state.nurseryCount);
    for (int32_t i = 0; i < state.nurseryCount; ++i) {
        const int32_t slot = state.nurserySlots[i];
        if (slot < state.nurseryBytesCapacity) state.nurseryBytes[slot] = 0;
    }
    state.nurseryCount = 0;
    state.nurseryGreyCount = 0;
    if (state.nurseryRemembered.count() != 0 || state.nurseryRemembered.capacity() > kRememberedInitialCapacity) {
        state.nurseryRemembered.Init(kRememberedInitialCapacity);
    }
    state.nurseryOpen = false;
}

void nursery_enter(int32_t slot)
{
    if (slot >= state.nurseryBytesCapacity) return;
    if (!grow_list(&state.nurserySlots, &state.nurseryCapacity, state.nurseryCount + 1)) return;
    state.nurseryBytes[slot] = 1;
    state.nurserySlots[state.nurseryCount++] = slot;
}

void nursery_grey(QXObjectBase* object)
{
    const int32_t slot = object->registrySlot;
    if (slot < 0 || slot >= state.nurseryBytesCapacity || state.nurseryBytes[slot] != 1) return;
    state.nurseryBytes[slot] = 2;
    if (!grow_list(&state.nurseryGrey, &state.nurseryGreyCapacity, state.nurseryGreyCount + 1)) {
        state.nurseryMarkFailed = true;  // its members go unmarked: this collection frees nothing
        return;
    }
    state.nurseryGrey[state.nurseryGreyCount++] = object;
}

void nursery_flush_dead()
{
    gc_move_side_list_to_sweep_list();
    for (int32_t i = 0; i < state.nurseryDeadCount; ++i) gc_queue_dead_object(state.nurseryDead[i]);
    state.nurseryDeadListed += state.nurseryDeadCount;
    state.nurseryDeadCount = 0;
}

void nursery_dead_to_side_list()
{
    if (!gc_side_list_free()) return;
    int32_t moved = 0;
    while (moved < state.nurseryDeadCount && gc_queue_side_object(state.nurseryDead[moved])) ++moved;
    state.nurseryDeadCount -= moved;
    if (state.nurseryDeadCount > 0) {
        std::memmove(state.nurseryDead, state.nurseryDead + moved, sizeof(QXObjectBase*) * static_cast<size_t>(state.nurseryDeadCount));
    }
}

void nursery_free_storage()
{
    QX_FREE(state.nurseryDead);
    state.nurseryDead = nullptr;
    state.nurseryDeadCount = state.nurseryDeadCapacity = 0;
    QX_FREE(state.nurserySlots);
    QX_FREE(state.nurseryGrey);
    QX_FREE(state.nurseryCondemned);
    state.nurseryCondemned = nullptr;
    state.nurseryCondemnedCount = state.nurseryCondemnedCapacity = 0;
    state.nurseryCondemnedScan = state.nurseryCondemnedOlder = 0;
    state.nurserySlots = nullptr;
    state.nurseryGrey = nullptr;
    state.nurseryCount = state.nurseryCapacity = 0;
    state.nurseryGreyCount = state.nurseryGreyCapacity = 0;
    state.nurseryRemembered.Free();
    state.nurseryOpen = false;
}

}  // namespace runtime::gc_detail
