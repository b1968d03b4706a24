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
// Dead nursery objects that cannot go on the dead-object list at once (the worker still frees
// the last batch) wait in `nurseryDead`, unregistered, and join the next batch; they join the
// next sweep's batch at the latest, because an array they refer to may die in a later
// collection and must not be deleted before they have dropped their references to it.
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
    for (int32_t i = 0; i < state.nurseryDeadCount; ++i) gc_queue_dead_object(state.nurseryDead[i]);
    state.nurseryDeadCount = 0;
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
