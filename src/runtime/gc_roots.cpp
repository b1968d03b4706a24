// Roots of the collector: the keep-alive container (GCObjectContainer) with GC_AddRoot and
// GC_RemoveRoot, the global object, and the root markers through which other subsystems (the
// world: runner-internal instances while a room exists) add per-collection roots.
#include <new>

#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"

using runtime::gc_detail::state;

namespace runtime {

// Keeps objects alive through a set whose entries are marked whenever the container is, and
// through callbacks that report further roots during a collection. GC_AddRoot puts an object in
// the set and then issues a write barrier; GC_RemoveRoot tells the instance hook first and then
// takes the object out. Registered callbacks run from run_root_markers and can pass objects to
// GC_AddCollectionRoot, which acts only while marking is under way. GC_CreateObjectContainer has
// to come first, because GC_AddRoot does nothing without a container.
GCObjectContainer* g_ObjectContainer = nullptr;

namespace {

struct RootMarker {
    GCRootMarker marker;
    // Handed back to the marker on each run, and part of the entry's identity when unregistering.
    void* user;
};
RootMarker* g_markers = nullptr;
int32_t g_markerCount = 0;
int32_t g_markerCapacity = 0;
// A single slot: setting a new hook replaces the old one, and null turns the notification off.
GCInstanceRootRemoved g_instanceRootRemoved = nullptr;

}  // namespace

// ---- the keep-alive container ----

GCObjectContainer::GCObjectContainer() : QXObjectBase(default_struct_slot_count(), KIND_UNSET)
{
    void* block = QX_ALLOC(sizeof(ObjectSet), true);
    if (block == nullptr) throw std::bad_alloc();
    set_ = new (block) ObjectSet();
    set_->Init(8);
    // Registered last, once set_ is usable, because Mark reads set_ without a null check.
    RegisterWithCollector(OBJECT_KIND_CONTAINER);
}

GCObjectContainer::~GCObjectContainer()
{
    // The set was built by placement new in a QX_ALLOC block, so it is destroyed by hand and the
    // block goes back through QX_FREE.
    set_->~ObjectSet();
    QX_FREE(set_);
    // Later root calls then find null and skip the container instead of reaching a deleted one.
    if (g_ObjectContainer == this) g_ObjectContainer = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitset, int32_t capacity)
{
    // The entries are walked only when the base call returns true.
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    set_->for_each([](const ObjectSet::Entry& entry) { GC_MarkObject(entry.key, false); });
    return true;
}

void GCObjectContainer::Free(bool keepMap)
{
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

void GCObjectContainer::FreeDeferred(bool keepMap, GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    // Only the members go through the list; the set itself is freed at once by the destructor.
    delete this;
}

bool GCObjectContainer::Contains(QXObjectBase* object) const { return set_->Find(object) != nullptr; }

void GCObjectContainer::Insert(QXObjectBase* object) { set_->Insert(object, object); }

void GCObjectContainer::Remove(QXObjectBase* object)
{
    set_->Remove(object);
    // Shrinks below a quarter full: at capacity 64, 15 entries (60 < 64) shrink it and 16 do not.
    // The 8 matches the size given to Init.
    if (set_->count() * 4 < set_->capacity()) object_set_shrink(set_, 8);
}

void GCObjectContainer::Prefetch(const void* object) const
{
    set_->Prefetch(static_cast<QXObjectBase*>(const_cast<void*>(object)));
}

int32_t GCObjectContainer::Count() const { return set_->count(); }
int32_t GCObjectContainer::Capacity() const { return set_->capacity(); }

// ---- root markers ----

void gc_detail::run_root_markers()
{
    for (int32_t i = 0; i < g_markerCount; ++i) g_markers[i].marker(g_markers[i].user);
}

}  // namespace runtime

// Duplicates are not checked: a pair registered twice runs twice and needs two unregister calls.
void GC_RegisterRootMarker(runtime::GCRootMarker marker, void* user)
{
    using runtime::g_markers;
    if (marker == nullptr) return;
    if (!runtime::gc_detail::grow_list(&g_markers, &runtime::g_markerCapacity, runtime::g_markerCount + 1)) return;
    g_markers[runtime::g_markerCount++] = runtime::RootMarker{marker, user};
}

void GC_UnregisterRootMarker(runtime::GCRootMarker marker, void* user)
{
    for (int32_t i = 0; i < runtime::g_markerCount; ++i) {
        if (runtime::g_markers[i].marker == marker && runtime::g_markers[i].user == user) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            runtime::g_markers[i] = runtime::g_markers[--runtime::g_markerCount];
            return;
        }
    }
}

void GC_AddCollectionRoot(QXObjectBase* object)
{
    if (object == nullptr || !state.marking) return;
    // Nursery marking only greys the object; no generation's root list records it.
    if (state.nurseryMarking) {
        runtime::gc_detail::nursery_grey(object);
        return;
    }
    runtime::gc_detail::Generation& record = state.generations[state.collecting];
    if (!runtime::gc_detail::grow_list(&record.roots, &record.rootCapacity, record.rootCount + 1)) return;
    record.roots[record.rootCount++] = object;
    GC_MarkObject(object, true);
}

void GC_SetInstanceRootRemovedHook(runtime::GCInstanceRootRemoved hook) { runtime::g_instanceRootRemoved = hook; }

// ---- roots ----

void GC_AddRoot(QXObjectBase* object)
{
    runtime::GCObjectContainer* container = runtime::g_ObjectContainer;
    if (container == nullptr || object == nullptr) return;
    container->Insert(object);
    // The container is made in the oldest generation and the object may be younger, so the
    // collector must be told of this reference or a younger collection could miss it.
    GC_WriteBarrier(container, object);
}

void GC_RemoveRoot(QXObjectBase* object)
{
    if (object == nullptr) return;
    // Called before the removal, and even when the container is absent or never held the instance.
    if (object->objectKind == OBJECT_KIND_INSTANCE && runtime::g_instanceRootRemoved != nullptr) {
        runtime::g_instanceRootRemoved(object);
    }
    if (runtime::g_ObjectContainer != nullptr) runtime::g_ObjectContainer->Remove(object);
}

void GC_PrefetchRoot(const void* object, bool adding)
{
    auto* key = static_cast<QXObjectBase*>(const_cast<void*>(object));
    if (runtime::g_ObjectContainer != nullptr) runtime::g_ObjectContainer->Prefetch(key);
    if (!adding) return;
    // A new object is in the generation new objects are made in; a nursery object also joins the
    // nursery's remembered set.
    state.generations[state.newObjectGeneration].remembered.Prefetch(key);
    if (state.nurseryOpen) state.nurseryRemembered.Prefetch(key);
}

runtime::GCObjectContainer* GC_CreateObjectContainer()
{
    if (runtime::g_ObjectContainer != nullptr) return runtime::g_ObjectContainer;
    // Made in the oldest generation, like everything made while the game data is linked.
    const int32_t saved = GC_GetNewObjectGeneration();
    // Must precede the new, since the constructor itself registers the object with the collector.
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    runtime::g_ObjectContainer = new runtime::GCObjectContainer();
    GC_SetNewObjectGeneration(saved);
    // Also kept by the oldest remembered set, so it survives even before the global object holds it.
    GCGeneration_Remember(GC_OLDEST_GENERATION, runtime::g_ObjectContainer);
    if (runtime::g_GlobalObject != nullptr) {
        Struct_AddObject(runtime::g_GlobalObject, "ObjectContainer", runtime::g_ObjectContainer, 0);
    }
    return runtime::g_ObjectContainer;
}

void GC_SetGlobalObject(QXObjectBase* object)
{
    runtime::g_GlobalObject = object;
    // Null only clears the pointer; there is nothing to remember.
    if (object != nullptr) GCGeneration_Remember(GC_OLDEST_GENERATION, object);
}
