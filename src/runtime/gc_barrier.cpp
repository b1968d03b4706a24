// The write barrier and the container stack of the collector.
//
// Barrier invariant (incremental marking): no marked object, and no object outside the slots
// being collected, may refer to an unmarked object of the collection without that object being
// grey. Generational invariant: an object of generation g referred to by an older object is in
// the remembered set of g, and the older object is in the sets of every generation strictly
// between them, so a collection of generations 0 to G finds every such reference from its own
// set of G. Nursery invariant: a nursery object referred to by an object outside the nursery is
// in the nursery's remembered set (gc_nursery.cpp).
#include "runtime/gc_barrier.h"

#include "runtime/array.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"

using runtime::gc_detail::in_range;
using runtime::gc_detail::state;

namespace {

// Greys the target when marking would otherwise miss it; true when it did.
bool grey_if_hidden(QXObjectBase* container, QXObjectBase* target)
{
    // Until the dispose pass begins: marking is complete only once the grey list is empty when
    // the worker's previous batch has been finished.
    if (!state.marking || state.phase > runtime::gc_detail::Phase::FinishBatch) return false;
    if (!in_range(target->registrySlot) || target->markFrame >= state.epoch || target->generation > state.collecting) {
        return false;
    }
    if (container->markFrame != state.epoch && in_range(container->registrySlot)) return false;
    GC_MarkObject(target, false);
    return true;
}

}  // namespace

namespace runtime {

constinit ContainerStack container_stack;

void push_container_growing(QXObjectBase* object)
{
    ContainerStack& stack = container_stack;
    if (!gc_detail::grow_list(&stack.items, &stack.capacity, stack.count + 1)) return;
    stack.items[stack.count++] = object;
}

}  // namespace runtime

namespace {

// The barrier's work for a store that may concern the collector (see GC_WriteBarrier).
[[gnu::noinline]] void write_barrier_work(QXObjectBase* container, QXObjectBase* target)
{
    // A nursery object stored into an object outside the nursery is a root of the nursery.
    if (runtime::gc_detail::in_nursery(target) && !runtime::gc_detail::in_nursery(container)) {
        state.nurseryRemembered.Insert(target, target);
    }
    const bool greyed = grey_if_hidden(container, target);
    const int32_t containerGeneration = runtime::gc_detail::effective_generation(container);
    const int32_t targetGeneration = runtime::gc_detail::effective_generation(target);
    if (containerGeneration <= targetGeneration) return;
    runtime::gc_detail::remember_in(targetGeneration, target);
    if (!greyed) grey_if_hidden(container, target);
    // The container is mostly in those sets already (an old array or struct filled over and
    // over): its bits say so without a call per generation.
    const uint8_t* bits = runtime::gc_detail::remembered_bits(container);
    for (int32_t g = targetGeneration + 1; g < containerGeneration; ++g) {
        if (bits == nullptr || ((*bits >> g) & 1u) == 0) GCGeneration_Remember(g, container);
    }
}

}  // namespace

void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* target)
{
    if (!runtime::gc_switches.builtIn || container == nullptr || target == nullptr) return;
    // With no collection marking and the nursery closed, generations are what the objects say
    // and nothing is greyed: a store into an object no older than its target asks nothing more.
    // Most stores are of that kind (into new objects and call locals), and end here without the
    // frame of the full barrier.
    if (!state.marking && !state.nurseryOpen && container->generation <= target->generation) return;
    write_barrier_work(container, target);
}

