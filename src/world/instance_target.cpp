// Instance targets: the iterator's state machine, the id map, and the world's side of the script
// runtime's instance interface.
//
// Iterator states: -1 one object (self, other, the global object, an instance by id); -2 the
// active list of the running room; 0 the object's with-descendants list; 1 ObjectChangeList
// entries of exactly the object; 2 ActivationChangeList entries of exactly the object that still
// sit in the deactivated list; 3 finished.
#include "world/instance_target.h"

#include <algorithm>
#include <vector>

#include "platform/prefetch.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_table.h"

namespace {

// The buckets keep the map's order (bucket by bucket, each in insertion order); an index finds a
// node by id (the first node of that id and how many there are), and each instance holds its own
// node (CInstance::idNode), so lookups, additions and removals do not walk a bucket.
// The instance of the first node is kept beside it, so that a lookup reads only the index entry.
// The hash index holds only the ids the dense table (below) cannot answer for alone: ids outside
// its range, and ids that more than one node has. An id of the range with one node is only in
// the dense table, whose slot gives its instance and so its node (CInstance::idNode): with many
// instances a hash index entry for each is memory the size of the instances' hot lines, touched
// at random and copied as it grows.
struct IdNodes {
    InstanceIdNode* first;
    CInstance* instance;  // first->instance
    int32_t count;
};
struct IdMap {
    InstanceIdNode* first[kInstanceIdBuckets] = {};
    InstanceIdNode* last[kInstanceIdBuckets] = {};
    int32_t count = 0;
    runtime::RobinHoodMap<int32_t, IdNodes, runtime::IntKeyTraits, 1024> byId;
};
IdMap g_ids;

// Ids are handed out in increasing order, so the live ones mostly lie in one narrow range: a
// table indexed by id - base holds the first instance of every id of [base, base + size), null
// for an absent id. Ids outside the range (given by rooms or saved games, or too far from the
// others) are only in the hash index; while there are none, the range may be moved or widened
// freely, and an id outside it is absent. A live id of the range stays in it: the range only drops
// empty slots.
//
// A slot is 4 bytes: the instance's distance from `origin` in cache lines (instances start on
// line boundaries), 0 for none. That is half a pointer, so that looking up random ids of 100,000
// instances reads half as many lines and stays within a core's cache where a table of pointers
// would not. An instance that does not fit (not on a line boundary, or more than 256 GB from the
// origin) turns the table into one of pointers (`wide`) until the map is cleared.
struct DenseIds {
    std::vector<uint32_t> narrow;  // the slots while !isWide
    std::vector<CInstance*> wide;  // the slots while isWide
    bool isWide = false;
    bool hasOrigin = false;
    uintptr_t origin = 0;
    int32_t base = 0;
    int32_t live = 0;     // non-null slots
    int32_t outside = 0;  // ids in the hash index outside the range
};
DenseIds g_dense;

constexpr unsigned kDenseLineShift = 6;  // 64-byte lines
// The origin lies this far below the first instance stored, so that the slots reach instances
// below it as well as above.
constexpr uintptr_t kDenseOriginReach = uintptr_t(1) << 37;

// Calls `f` with the slot vector in use; both hold nulls as zero-initialised values.
template <class F>
decltype(auto) dense_vector(F&& f)
{
    return g_dense.isWide ? f(g_dense.wide) : f(g_dense.narrow);
}

size_t dense_size() { return g_dense.isWide ? g_dense.wide.size() : g_dense.narrow.size(); }

CInstance* dense_decode(uint32_t v)
{
    return v != 0 ? reinterpret_cast<CInstance*>(g_dense.origin + (uintptr_t(v) << kDenseLineShift)) : nullptr;
}

// The narrow slot of `instance` (non-null), fixing the origin on first use; false when it does
// not fit.
bool dense_encode(const CInstance* instance, uint32_t* out)
{
    const auto address = reinterpret_cast<uintptr_t>(instance);
    if (!g_dense.hasOrigin) {
        g_dense.origin = address > kDenseOriginReach ? (address - kDenseOriginReach) & ~uintptr_t(63) : 0;
        g_dense.hasOrigin = true;
    }
    if (address <= g_dense.origin) return false;
    const uintptr_t distance = address - g_dense.origin;
    if ((distance & 63) != 0 || (distance >> kDenseLineShift) > UINT32_MAX) return false;
    *out = uint32_t(distance >> kDenseLineShift);
    return true;
}

CInstance* dense_get(size_t at) { return g_dense.isWide ? g_dense.wide[at] : dense_decode(g_dense.narrow[at]); }

// Makes the slots pointers, keeping their instances.
void dense_widen()
{
    if (g_dense.isWide) return;
    g_dense.wide.resize(g_dense.narrow.size());
    for (size_t k = 0; k < g_dense.narrow.size(); ++k) g_dense.wide[k] = dense_decode(g_dense.narrow[k]);
    g_dense.narrow.clear();
    g_dense.narrow.shrink_to_fit();
    g_dense.isWide = true;
}

// Stores `instance` (or null) in slot `at` without counting.
void dense_store(size_t at, CInstance* instance)
{
    if (!g_dense.isWide) {
        uint32_t v = 0;
        if (instance == nullptr || dense_encode(instance, &v)) {
            g_dense.narrow[at] = v;
            return;
        }
        dense_widen();  // out of reach of the narrow slots: pointers from now on
    }
    g_dense.wide[at] = instance;
}

// The range may span this many ids, or four for each live one if that is more: wider than that
// (a few old instances among many newer ones) the leading empty slots are dropped, and past that
// an id stays outside.
constexpr int64_t kDenseMinimumSpan = 4096;

bool dense_span_allowed(int64_t span)
{
    return span <= std::max<int64_t>(kDenseMinimumSpan, 4 * int64_t(g_dense.live + 1));
}

// Drops the empty slots at the front of the range.
void dense_drop_leading_gaps()
{
    const size_t size = dense_size();
    size_t gap = 0;
    while (gap < size && dense_get(gap) == nullptr) ++gap;
    dense_vector([&](auto& slots) { slots.erase(slots.begin(), slots.begin() + std::ptrdiff_t(gap)); });
    g_dense.base = gap == size ? 0 : int32_t(int64_t(g_dense.base) + int64_t(gap));
}

// Tries to widen the range to `id` (absent from it); false when the id must stay outside.
bool dense_cover(int32_t id)
{
    DenseIds& d = g_dense;
    if (d.outside > 0) return false;  // a wider range could take in an id it does not hold
    if (d.live == 0) {
        dense_vector([](auto& slots) {
            slots.clear();
            slots.emplace_back();
        });
        d.base = id;
        return true;
    }
    if (int64_t(id) >= int64_t(d.base) + int64_t(dense_size())) {
        if (!dense_span_allowed(int64_t(id) - d.base + 1)) dense_drop_leading_gaps();
        const int64_t span = int64_t(id) - d.base + 1;
        if (!dense_span_allowed(span)) return false;
        dense_vector([&](auto& slots) { slots.resize(size_t(span)); });
        return true;
    }
    const int64_t span = int64_t(d.base) + int64_t(dense_size()) - id;
    if (!dense_span_allowed(span)) return false;
    dense_vector([&](auto& slots) { slots.insert(slots.begin(), size_t(int64_t(d.base) - id), {}); });
    d.base = id;
    return true;
}

// Puts `instance` (or null) in slot `at` of the range, counting the live slots.
void dense_put(size_t at, CInstance* instance)
{
    g_dense.live += int32_t(instance != nullptr) - int32_t(dense_get(at) != nullptr);
    dense_store(at, instance);
}

// The slot of `id` in `at`; false when the id lies outside the range.
bool dense_index(int32_t id, size_t* at)
{
    const uint64_t k = uint64_t(int64_t(id) - int64_t(g_dense.base));
    if (k >= dense_size()) return false;
    *at = size_t(k);
    return true;
}

void dense_clear()
{
    g_dense = DenseIds{};
}

int32_t bucket_of(int32_t id) { return id & (kInstanceIdBuckets - 1); }

// The node after `node` in its bucket with the same id (the next of that id in insertion order).
InstanceIdNode* next_of_same_id(const InstanceIdNode* node)
{
    InstanceIdNode* again = node->next;
    while (again != nullptr && again->id != node->id) again = again->next;
    return again;
}

void unlink_node(InstanceIdNode* node)
{
    const int32_t b = bucket_of(node->id);
    auto* entry = g_ids.byId.count() != 0 ? g_ids.byId.Find(node->id) : nullptr;
    size_t at = 0;
    if (dense_index(node->id, &at) && dense_get(at) != nullptr) {
        if (entry == nullptr) {
            dense_put(at, nullptr);  // its only node
        } else {
            // Another instance has the same id; when the leaving node is the first, the next of
            // that id, later in the same bucket, comes first now. One node left: the dense slot
            // alone answers for the id again.
            if (entry->value.first == node) {
                entry->value.first = next_of_same_id(node);
                entry->value.instance = entry->value.first != nullptr ? entry->value.first->instance : nullptr;
                dense_store(at, entry->value.instance);
            }
            if (--entry->value.count == 1) g_ids.byId.Remove(node->id);
        }
    } else if (entry != nullptr) {
        if (--entry->value.count == 0) {
            g_ids.byId.Remove(node->id);
            --g_dense.outside;
        } else if (entry->value.first == node) {
            entry->value.first = next_of_same_id(node);
            entry->value.instance = entry->value.first != nullptr ? entry->value.first->instance : nullptr;
        }
    }
    if (node->instance != nullptr) node->instance->idNode = nullptr;
    if (node->prev != nullptr) node->prev->next = node->next;
    else g_ids.first[b] = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else g_ids.last[b] = node->prev;
    node->prev = node->next = nullptr;
    --g_ids.count;
}

// The collector's root marker: every instance in the id map is in a room and stays alive.
void mark_room_instances(void*)
{
    for (int32_t b = 0; b < kInstanceIdBuckets; ++b)
        for (InstanceIdNode* n = g_ids.first[b]; n != nullptr; n = n->next) GC_AddCollectionRoot(n->instance);
}
bool g_rootMarkerRegistered = false;

}  // namespace

// ---- iterator ----

void InstanceIterator_Init(InstanceIterator* it, int32_t target, QXObjectBase* self, QXObjectBase* other)
{
    *it = InstanceIterator{};
    it->target = target;
    it->state = -1;
    switch (target) {
    case -1:
        it->single = self;
        return;
    case -2:
        it->single = other;
        return;
    case -5:
        it->single = runtime::g_GlobalObject;
        return;
    case -3:
        if (world::room_is_current()) {
            it->allCursor = world::running_room().active->head;
            it->state = -2;
        }
        return;
    default:
        break;
    }
    if (target > 99999) {
        it->single = Instance_FindById(target);
        return;
    }
    it->state = 0;
    it->object = Object_FindByIndex(target);
    if (it->object == nullptr) return;  // node stays null: nothing is produced
    it->node = it->object->instancesRecursive.first;
    if (it->node == nullptr) it->state = 1;
}

QXObjectBase* InstanceIterator_Get(InstanceIterator* it)
{
    switch (it->state) {
    case -1:
        return it->single;
    case -2:
        return it->allCursor;
    case 0:
        return it->node != nullptr ? it->node->instance : nullptr;
    case 1:
        for (; it->position < ObjectChangeList.count; ++it->position) {
            CInstance* i = ObjectChangeList.items[it->position];
            if (i->object_index == it->target) return i;
        }
        it->position = 0;
        it->state = 2;
        [[fallthrough]];
    case 2:
        for (; it->position < ActivationChangeList.count; ++it->position) {
            CInstance* i = ActivationChangeList.items[it->position];
            if (i->object_index == it->target && (i->instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0) return i;
        }
        it->position = 0;
        it->state = 3;
        return nullptr;
    default:
        return nullptr;
    }
}

void InstanceIterator_Next(InstanceIterator* it)
{
    switch (it->state) {
    case -1:
        it->single = nullptr;
        return;
    case -2:
        if (it->allCursor != nullptr) it->allCursor = it->allCursor->roomNext;
        return;
    case 0:
        if (it->node != nullptr) it->node = it->node->next;
        if (it->node == nullptr || it->node->instance == nullptr) {
            // An object target that named no object produces nothing at all.
            it->state = it->object != nullptr ? 1 : 3;
            it->position = 0;
        }
        return;
    case 1:
    case 2: {
        const int32_t count = it->state == 1 ? ObjectChangeList.count : ActivationChangeList.count;
        if (it->position < count) {
            ++it->position;
        } else {
            ++it->state;
            it->position = 0;
        }
        return;
    }
    default:
        return;
    }
}

// ---- id map ----

void InstanceIdMap_Add(CInstance* instance)
{
    const int32_t b = bucket_of(instance->id);
    if (instance->idNode != nullptr) return;
    if (!g_rootMarkerRegistered) {
        GC_RegisterRootMarker(mark_room_instances, nullptr);
        g_rootMarkerRegistered = true;
    }
    InstanceIdNode* node = &instance->idNodeCell;
    *node = InstanceIdNode{};
    node->id = instance->id;
    node->instance = instance;
    node->prev = g_ids.last[b];
    if (g_ids.last[b] != nullptr) g_ids.last[b]->next = node;
    else g_ids.first[b] = node;
    g_ids.last[b] = node;
    ++g_ids.count;
    instance->idNode = node;
    size_t at = 0;
    const bool inRange = dense_index(node->id, &at);
    if (CInstance* present = inRange ? dense_get(at) : nullptr; present != nullptr) {
        // A second node of an id of the range: the hash index counts them from now on.
        if (auto* entry = g_ids.byId.Find(node->id)) ++entry->value.count;
        else g_ids.byId.Insert(node->id, IdNodes{present->idNode, present, 2});
    } else if (auto* entry = g_dense.outside > 0 ? g_ids.byId.Find(node->id) : nullptr) {
        ++entry->value.count;
    } else if (inRange || dense_cover(node->id)) {
        dense_index(node->id, &at);
        dense_put(at, node->instance);
    } else {
        ++g_dense.outside;
        g_ids.byId.Insert(node->id, IdNodes{node, node->instance, 1});
    }
}

bool InstanceIdMap_Remove(CInstance* instance)
{
    // Found by the instance, so a node whose instance has changed its id since (CopyFrom) goes too.
    if (instance == nullptr || instance->idNode == nullptr) return false;
    unlink_node(instance->idNode);
    return true;
}

int32_t InstanceIdMap_Count() { return g_ids.count; }

void InstanceIdMap_UsePointerSlotsForTest() { dense_widen(); }

void InstanceIdMap_PrefetchNeighbours(const CInstance* instance)
{
    const InstanceIdNode* node = instance->idNode;
    if (node == nullptr) return;
    if (g_ids.byId.count() != 0) g_ids.byId.Prefetch(node->id);
    if (size_t at = 0; dense_index(node->id, &at)) {
        if (g_dense.isWide) platform::prefetch_line(&g_dense.wide[at]);
        else platform::prefetch_line(&g_dense.narrow[at]);
    }
    if (node->prev != nullptr) platform::prefetch_line(node->prev);
    if (node->next != nullptr) platform::prefetch_line(node->next);
}

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0) return nullptr;
    const uint64_t at = uint64_t(int64_t(id) - int64_t(g_dense.base));
    if (!g_dense.isWide) {
        if (at < g_dense.narrow.size()) return dense_decode(g_dense.narrow[size_t(at)]);
    } else if (at < g_dense.wide.size()) {
        return g_dense.wide[size_t(at)];
    }
    if (g_dense.outside == 0) return nullptr;
    const auto* entry = g_ids.byId.Find(id);
    return entry != nullptr ? entry->value.instance : nullptr;
}

void InstanceIdMap_Clear()
{
    g_ids.byId.Free();
    dense_clear();
    for (int32_t b = kInstanceIdBuckets - 1; b >= 0; --b) {
        InstanceIdNode* n = g_ids.first[b];
        g_ids.first[b] = g_ids.last[b] = nullptr;
        while (n != nullptr) {
            InstanceIdNode* next = n->next;
            CInstance* instance = n->instance;
            if (instance != nullptr) instance->idNode = nullptr;
            --g_ids.count;
            if (instance != nullptr) GC_FreeObject(instance, false);
            n = next;
        }
    }
}

void Instance_DeleteAll()
{
    HashIterator walk;
    for (CInstance* instance = walk.SeekBucket_Copy4(); instance != nullptr; instance = walk.SeekBucket_Copy4()) {
        // The instance's own destructor leaves the map too; its node is unlinked first so that
        // the walk never holds a freed node.
        unlink_node(walk.node);
        GC_FreeObject(instance, false);
    }
    InstanceIdMap_Clear();
}

CInstance* HashIterator::SeekBucket_Copy4()
{
    if (bucket < 0) return nullptr;
    for (; bucket < kInstanceIdBuckets; ++bucket) {
        if (g_ids.first[bucket] != nullptr) {
            node = g_ids.first[bucket];
            return node->instance;
        }
    }
    bucket = -1;
    node = nullptr;
    return nullptr;
}

// ---- the runtime's instance interface ----

namespace {

CInstance* as_instance(const QXObjectBase* object)
{
    return Object_IsInstance(object) ? static_cast<CInstance*>(const_cast<QXObjectBase*>(object)) : nullptr;
}

class WorldInstances final : public runtime::InstanceWorld {
public:
    QXObjectBase* find_instance(int32_t id) override { return Instance_FindById(id); }
    void visit_active(runtime::InstanceVisitor visit, void* context) override
    {
        if (!world::room_is_current()) return;
        for (CInstance* i = world::running_room().active->head; i != nullptr;) {
            CInstance* next = i->roomNext;
            if (!visit(i, context)) return;
            i = next;
        }
    }
    void visit_object_instances(int32_t objectIndex, runtime::InstanceVisitor visit, void* context) override
    {
        ObjectDefinition* object = Object_FindByIndex(objectIndex);
        if (object == nullptr) return;
        for (InstanceListNode* n = object->instancesRecursive.first; n != nullptr;) {
            InstanceListNode* next = n->next;
            if (n->instance != nullptr && !visit(n->instance, context)) return;
            n = next;
        }
    }
    void visit_changed_object(runtime::InstanceVisitor visit, void* context) override
    {
        visit_array(ObjectChangeList, visit, context);
    }
    void visit_newly_deactivated(runtime::InstanceVisitor visit, void* context) override
    {
        visit_array(ActivationChangeList, visit, context);
    }
    int32_t instance_id(const QXObjectBase* instance) override
    {
        const CInstance* i = as_instance(instance);
        return i != nullptr ? i->id : 0;
    }
    int32_t instance_object_index(const QXObjectBase* instance) override
    {
        const CInstance* i = as_instance(instance);
        return i != nullptr ? i->object_index : -1;
    }
    uint32_t instance_state(const QXObjectBase* instance) override
    {
        const CInstance* i = as_instance(instance);
        return i != nullptr ? i->instanceFlags : 0;
    }
    const char* object_name(int32_t objectIndex) override
    {
        ObjectDefinition* object = Object_FindByIndex(objectIndex);
        return object != nullptr ? object->name : nullptr;
    }
    QXObjectBase* current_self() override { return world::current_event_self(); }
    int32_t current_room_index() override { return CurrentRoomIndex; }

private:
    static void visit_array(const InstanceArray& array, runtime::InstanceVisitor visit, void* context)
    {
        for (int32_t k = 0; k < array.count; ++k)
            if (!visit(array.items[k], context)) return;
    }
};

WorldInstances g_worldInstances;

// The keep-alive container lets go of an instance: its physics body goes with it.
void release_physics_body(QXObjectBase* object)
{
    CInstance* instance = as_instance(object);
    if (instance == nullptr || instance->physicsBody == nullptr) return;
    if (world::instance_services().destroy_body != nullptr) world::instance_services().destroy_body(instance->physicsBody);
    instance->physicsBody = nullptr;
}

}  // namespace

namespace world {
void world_install_instance_world()
{
    runtime::set_instance_world(&g_worldInstances);
    GC_SetInstanceRootRemovedHook(release_physics_body);
}
}  // namespace world
