// Object definitions: the record, its instance lists, event lookups, inheritance and the spreading
// of collision events to descendants.
//
// Invariant after loading: an object's event table holds its own entries (owner = its index) and
// the entries of its ancestors that it lacks (owner = the ancestor), so a lookup never walks
// parents. Collision entries (type 4) against an object with children are present for every
// descendant of that object too.
#include "world/object_definition.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/prefetch.h"
#include "runtime/code.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "world/address_order_sweep.h"
#include "world/instance.h"
#include "world/object_table.h"

// ---- EventCode ----

void EventCode::Load(runtime::ChunkReader& file, uint32_t listOffset)
{
    Clear();
    if (listOffset == 0 || !file.has(listOffset, 8)) return;
    const uint32_t count = file.u32(listOffset);
    if (count == 0) return;
    const uint32_t action = file.u32(uint64_t(listOffset) + 4);
    if (action == 0 || !file.has(action, 36)) return;  // record outside the file
    code = new CCode(file.i32(uint64_t(action) + 32), 0);
}

void EventCode::Clear()
{
    delete code;
    code = nullptr;
}

// ---- InstanceList ----

namespace {

std::atomic<uint32_t> g_lastListSerial{0};

// The instance's entry for the list of serial `list`, or null.
world::ObjectListSlot* slot_of(const CInstance* instance, uint32_t list)
{
    auto* slots = const_cast<world::ObjectListSlot*>(instance->objectLists);
    for (int32_t k = 0; k < world::kObjectListSlots; ++k)
        if (slots[k].list == list) return &slots[k];
    return nullptr;
}

// List nodes come from blocks of kNodesPerBlock, kept for reuse (never returned, like the memory
// manager's pools): a list of many instances frees and takes many nodes at once, and the heap's
// per-block bookkeeping (and the merging of freed blocks before a large allocation) cost more than
// the list's own work. Sanitizer builds give each node its own block, so that the sanitizer sees
// each node's end and release.
//
// A free node is a bit of its block's map, and nodes are handed out in address order: a sweep
// through the blocks from where the last one was found. Nodes freed in a random order (instances
// leave in depth order, not in the order they joined) are so taken again one after another in
// memory, and a list filled by many appends at once (activating many instances) lies in memory in
// its own order: walking it, and later removing its nodes in that order, reads neighbouring lines
// instead of one random line a node. Each thread has its own blocks (the collector's worker may
// free an instance that is still listed); a node freed on a thread that did not make it is kept on
// that thread's stack and taken first there.
constexpr bool kNodePool = !QX_ADDRESS_SANITIZER;

// A block is aligned to its size, so a node's block is its address rounded down; the block starts
// with its map and the thread pool that made it.
constexpr size_t kBlockBytes = size_t(1) << 16;
constexpr size_t kMapWords = (kBlockBytes / sizeof(InstanceListNode) + 63) / 64;
struct NodeBlockHeader {
    const void* pool;         // the NodePool that made the block
    size_t freeCount;
    uint64_t free[kMapWords]; // bit set: the node is free

    const void* base() const { return this; }
    uint64_t* free_map() { return free; }
    static constexpr size_t map_words() { return kMapWords; }
};
constexpr size_t kHeaderBytes = (sizeof(NodeBlockHeader) + 63) / 64 * 64;
constexpr size_t kNodesPerBlock = (kBlockBytes - kHeaderBytes) / sizeof(InstanceListNode);
static_assert(kNodesPerBlock <= kMapWords * 64);

class NodePool {
public:
    InstanceListNode* take()
    {
        if (!foreign_.empty()) {
            InstanceListNode* node = foreign_.back();
            foreign_.pop_back();
            return node;
        }
        if (sweep_.free_count() == 0) add_block();
        const auto [block, index] = sweep_.take();
        return nodes_of(block) + index;
    }

    void give(InstanceListNode* node)
    {
        auto* b = reinterpret_cast<NodeBlockHeader*>(reinterpret_cast<uintptr_t>(node) & ~(kBlockBytes - 1));
        if (b->pool != this) {
            foreign_.push_back(node);
            return;
        }
        sweep_.give(b, size_t(node - nodes_of(b)));
    }

private:
    static InstanceListNode* nodes_of(NodeBlockHeader* b)
    {
        return reinterpret_cast<InstanceListNode*>(reinterpret_cast<unsigned char*>(b) + kHeaderBytes);
    }

    void add_block()
    {
        void* memory = MemoryManager_AllocAligned(kBlockBytes, kBlockBytes, __FILE__, __LINE__, false, false);
        if (memory == nullptr) throw std::bad_alloc();
        auto* b = static_cast<NodeBlockHeader*>(memory);
        b->pool = this;
        b->freeCount = kNodesPerBlock;
        std::fill(std::begin(b->free), std::end(b->free), uint64_t(0));
        for (size_t k = 0; k < kNodesPerBlock; ++k) b->free[k / 64] |= uint64_t(1) << (k % 64);
        sweep_.add(b);
    }

    world::AddressOrderSweep<NodeBlockHeader> sweep_;  // its blocks are kept to the end
    std::vector<InstanceListNode*> foreign_;    // freed here, made on another thread
};

thread_local NodePool* t_nodePool = nullptr;  // kept to the end, like the blocks

NodePool& node_pool()
{
    if (t_nodePool == nullptr) t_nodePool = new NodePool();
    return *t_nodePool;
}

InstanceListNode* new_node(CInstance* instance)
{
    InstanceListNode* node;
    if (!kNodePool) {
        node = static_cast<InstanceListNode*>(QX_ALLOC(sizeof(InstanceListNode), true));
    } else {
        node = node_pool().take();
        node->next = nullptr;
    }
    node->instance = instance;
    return node;
}

void free_node(InstanceListNode* node)
{
    if (!kNodePool) QX_FREE(node);
    else node_pool().give(node);
}

}  // namespace

uint32_t InstanceList::NewSerial()
{
    uint32_t s = ++g_lastListSerial;
    while (s == 0) s = ++g_lastListSerial;
    return s;
}

void InstanceList::Append(CInstance* instance)
{
    InstanceListNode* node = new_node(instance);
    node->prev = last;
    if (last != nullptr) last->next = node;
    else first = node;
    last = node;
    ++count;
    if (world::ObjectListSlot* slot = slot_of(instance, serial)) {
        ++slot->count;
        return;
    }
    if (instance->objectListsOverflow) {
        if (auto* entry = nodes.Find(instance)) {
            ++entry->value.count;
            return;
        }
    }
    if (world::ObjectListSlot* slot = slot_of(instance, 0)) {
        *slot = world::ObjectListSlot{serial, 1, node};
        return;
    }
    instance->objectListsOverflow = true;
    nodes.Insert(instance, world::InstanceNodes{node, 1});
}

bool InstanceList::Remove(CInstance* instance)
{
    if (instance == nullptr) return false;
    InstanceListNode* n;
    int32_t left;
    InstanceListNode** firstRef;
    world::ObjectListSlot* slot = slot_of(instance, serial);
    decltype(nodes.Find(instance)) entry = nullptr;
    if (slot != nullptr) {
        n = slot->first;
        left = --slot->count;
        firstRef = &slot->first;
    } else {
        entry = instance->objectListsOverflow ? nodes.Find(instance) : nullptr;
        if (entry == nullptr) return false;
        n = entry->value.first;
        left = --entry->value.count;
        firstRef = &entry->value.first;
    }
    if (left == 0) {
        if (slot != nullptr) *slot = world::ObjectListSlot{};
        else nodes.Remove(instance);
    } else {
        // The instance is listed again further on (joined twice): its next node becomes the first.
        InstanceListNode* again = n->next;
        while (again != nullptr && again->instance != instance) again = again->next;
        *firstRef = again;
    }
    if (n->prev != nullptr) n->prev->next = n->next;
    else first = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    else last = n->prev;
    free_node(n);
    --count;
    return true;
}

void InstanceList::Clear()
{
    for (InstanceListNode* n = first; n != nullptr;) {
        InstanceListNode* next = n->next;
        free_node(n);
        n = next;
    }
    first = last = nullptr;
    count = 0;
    nodes.Free();
    // The instances' entries for this list may belong to instances already gone: they are not
    // touched, the list takes a new serial number instead.
    serial = NewSerial();
}

bool InstanceList::Contains(const CInstance* instance) const
{
    if (instance == nullptr) return false;
    if (slot_of(instance, serial) != nullptr) return true;
    return instance->objectListsOverflow && nodes.Find(instance) != nullptr;
}

// ---- ObjectDefinition ----

ObjectDefinition::ObjectDefinition(int32_t objectIndex) : index(objectIndex)
{
    events.Init(8);
    children.Init(4);
}

ObjectDefinition::~ObjectDefinition()
{
    Clear();
    events.Free();
    children.Free();
}

void ObjectDefinition::Clear()
{
    flags = OBJECT_VISIBLE | 0x10;
    sprite = -1;
    depth = 0;
    parentIndex = -1;
    parent = nullptr;
    mask = -1;
    SetName(nullptr);
    if (shapePoints != nullptr) QX_FREE(shapePoints);
    shapePoints = nullptr;
    shapePointCount = 0;
    instances.Clear();
    instancesRecursive.Clear();
    events.Init(events.capacity() > 0 ? events.capacity() : 8);
}

void ObjectDefinition::SetName(const char* text)
{
    if (name != nullptr) QX_FREE(name);
    name = nullptr;
    if (text == nullptr || text[0] == '\0') return;
    name = String_Duplicate(text);
}

// ---- lookups ----

EventCode* Object_FindEvent(ObjectDefinition* object, int32_t type, int32_t subEvent)
{
    if (object == nullptr) return nullptr;
    EventMap::Entry* e = object->events.Find(EventKey_Make(type, subEvent));
    return e != nullptr ? e->value : nullptr;
}

EventCode* Object_FindOwnEvent(ObjectDefinition* object, int32_t type, int32_t subEvent)
{
    EventCode* code = Object_FindEvent(object, type, subEvent);
    return code != nullptr && code->owner == object->index ? code : nullptr;
}

bool Object_HasEvent(ObjectDefinition* object, int32_t type, int32_t subEvent)
{
    return Object_FindEvent(object, type, subEvent) != nullptr;
}

bool Object_IsDescendantOf(ObjectDefinition* object, int32_t index)
{
    if (object == nullptr) return false;
    int32_t steps = Object_Count() + 1;  // a parent cycle made at run time must end
    for (ObjectDefinition* o = Object_FindByIndex(object->parentIndex); o != nullptr && steps-- > 0;
         o = Object_FindByIndex(o->parentIndex)) {
        if (o->index == index) return true;
    }
    return false;
}

// ---- inheritance ----

void Object_InheritEvents(ObjectDefinition* object)
{
    if (object == nullptr || object->parentIndex < 0) return;
    int32_t steps = Object_Count() + 1;
    for (ObjectDefinition* a = Object_FindByIndex(object->parentIndex); a != nullptr && a != object && steps-- > 0;
         a = Object_FindByIndex(a->parentIndex)) {
        // The ancestor's entries in its slot order; `a` is never the record itself, so the map
        // being read does not change.
        const int32_t capacity = a->events.capacity();
        EventMap::Entry* entries = a->events.entries();
        for (int32_t i = 0; i < capacity; ++i) {
            if (entries[i].hash == 0) continue;
            if (object->events.Find(entries[i].key) == nullptr) object->events.Insert(entries[i].key, entries[i].value);
        }
    }
}

void Object_RemoveInheritedEvents(ObjectDefinition* object)
{
    if (object == nullptr) return;
    // A removal shifts following entries back into the slot just examined, so the same slot is
    // examined again until it holds an own entry or is empty.
    int32_t i = 0;
    while (i < object->events.capacity()) {
        EventMap::Entry& e = object->events.entries()[i];
        if (e.hash != 0 && e.value != nullptr && e.value->owner != object->index) {
            object->events.Remove(e.key);
            continue;
        }
        ++i;
    }
}

// ---- instance lists ----

void Object_AddInstance(ObjectDefinition* object, CInstance* instance)
{
    if (object == nullptr) return;
    object->instances.Append(instance);
    int32_t steps = Object_Count() + 1;
    for (ObjectDefinition* o = object; o != nullptr && steps-- > 0; o = o->parent) o->instancesRecursive.Append(instance);
}

void Object_RemoveInstance(ObjectDefinition* object, CInstance* instance)
{
    if (object == nullptr) return;
    object->instances.Remove(instance);
    int32_t steps = Object_Count() + 1;
    for (ObjectDefinition* o = object; o != nullptr && steps-- > 0; o = o->parent) o->instancesRecursive.Remove(instance);
}

void Object_PrefetchInstance(const ObjectDefinition* object, const CInstance* instance)
{
    if (object == nullptr) return;
    // The entries are read here (fetch them first when they may be far): their first nodes and
    // the nodes' neighbours are what a removal changes.
    for (const world::ObjectListSlot& slot : instance->objectLists)
        if (slot.list != 0) platform::prefetch_line(slot.first);
    object->instances.Prefetch(instance);
    int32_t steps = Object_Count() + 1;
    for (const ObjectDefinition* o = object; o != nullptr && steps-- > 0; o = o->parent)
        o->instancesRecursive.Prefetch(instance);
}

void Object_PrefetchNeighbours(const ObjectDefinition* object, const CInstance* instance)
{
    if (object == nullptr) return;
    // A removal writes the neighbours of each first node: with the nodes here (fetched by
    // Object_PrefetchInstance), their neighbours are fetched for writing. Only the entries of the
    // lists the removal leaves are read (an entry of a list cleared since may name a freed node):
    // the serial numbers of the object's list and of its and its ancestors' with-descendants
    // lists, as far as kDepth levels.
    constexpr int32_t kDepth = 6;
    uint32_t lists[kDepth + 1];
    int32_t n = 0;
    lists[n++] = object->instances.serial;
    for (const ObjectDefinition* o = object; o != nullptr && n <= kDepth; o = o->parent)
        lists[n++] = o->instancesRecursive.serial;
    for (const world::ObjectListSlot& slot : instance->objectLists) {
        if (slot.list == 0 || slot.first == nullptr) continue;
        bool left = false;
        for (int32_t k = 0; k < n; ++k) left |= slot.list == lists[k];
        if (!left) continue;
        if (slot.first->prev != nullptr) platform::prefetch_line(slot.first->prev);
        if (slot.first->next != nullptr) platform::prefetch_line(slot.first->next);
    }
}

void Object_MarkCollisionTracked(ObjectDefinition* object)
{
    if (object == nullptr || (object->flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_TRACKED)) != 0) return;
    object->flags |= OBJECT_COLLISION_TRACKED;
    object->children.for_each([](const ObjectChildMap::Entry& e) { Object_MarkCollisionTracked(e.value); });
}

// ---- collision events ----

namespace {

// Inserts (4, c) with `code` for every descendant c of `other` that the record lacks, depth first
// in children-map slot order. `depth` bounds a cycle of children maps.
void add_collision_events_for_descendants(ObjectDefinition* record, EventCode* code, ObjectDefinition* other,
                                          int32_t depth)
{
    if (depth > Object_Count()) return;
    const int32_t capacity = other->children.capacity();
    for (int32_t i = 0; i < capacity; ++i) {
        const ObjectChildMap::Entry& e = other->children.entries()[i];
        if (e.hash == 0) continue;
        ObjectDefinition* child = e.value;
        const EventKey key = EventKey_Make(4, child->index);
        if (record->events.Find(key) == nullptr) record->events.Insert(key, code);
        add_collision_events_for_descendants(record, code, child, depth + 1);
    }
}

void prepare_collision_events(ObjectDefinition* object, int32_t depth)
{
    if ((object->flags & OBJECT_COLLISIONS_PREPARED) != 0) return;
    if (object->parent != nullptr && (object->parent->flags & OBJECT_COLLISIONS_PREPARED) == 0 &&
        depth <= Object_Count())
        prepare_collision_events(object->parent, depth + 1);

    struct Pair {
        EventCode* code;
        ObjectDefinition* other;
    };
    std::vector<Pair> gathered;
    gathered.reserve(16);
    object->events.for_each([&](const EventMap::Entry& e) {
        if (EventKey_Type(e.key) != 4) return;
        ObjectDefinition* other = Object_FindByIndex(EventKey_SubEvent(e.key));
        if (other != nullptr && other->children.count() > 0) gathered.push_back({e.value, other});
    });
    for (const Pair& p : gathered) add_collision_events_for_descendants(object, p.code, p.other, 0);

    if (object->parent != nullptr) {
        std::vector<std::pair<EventKey, EventCode*>> inherited;
        object->parent->events.for_each([&](const EventMap::Entry& e) {
            if (EventKey_Type(e.key) == 4 && Object_Exists(EventKey_SubEvent(e.key)) &&
                object->events.Find(e.key) == nullptr)
                inherited.emplace_back(e.key, e.value);
        });
        for (auto& [key, code] : inherited)
            if (object->events.Find(key) == nullptr) object->events.Insert(key, code);
    }
    object->flags |= OBJECT_COLLISIONS_PREPARED;
}

}  // namespace

void Object_PrepareCollisionEvents(ObjectDefinition* object)
{
    if (object != nullptr) prepare_collision_events(object, 0);
}
