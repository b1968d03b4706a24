// Object definitions: the template of instances (name, sprite, mask, depth, flags, parent,
// physics settings), its event table keyed by (event type, sub-event), its children map and its
// two instance lists (own instances; own plus those of every descendant).
//
// After loading, an object's event table holds its own events and every event of its ancestors
// that it lacks, and collision events against an object with children are spread to those
// children, so dispatching an event is one lookup in one table (world/event_dispatch.h).
//
// Ownership: a definition belongs to the object table (world/object_table.h), which creates and
// frees it. The definition owns its name copy, its maps, its shape points and the nodes of its
// instance lists; it does not own the instances on those lists nor the EventCode records in its
// event table (they belong to the object table, which frees the records of the objects it made;
// an inherited entry shares its ancestor's record).
// Thread: main thread only.
// Failure: allocation failures are reported by the memory manager.
#pragma once

#include <cstdint>

#include "runtime/chunk_reader.h"
#include "runtime/hash_map.h"

class CCode;
class CInstance;

// Object flags (ObjectDefinition::flags).
constexpr int32_t OBJECT_SOLID = 0x1;
constexpr int32_t OBJECT_VISIBLE = 0x2;
constexpr int32_t OBJECT_PERSISTENT = 0x4;
constexpr int32_t OBJECT_HAS_COLLISION_EVENTS = 0x8;  // set by the collision-pair preparation
constexpr int32_t OBJECT_COLLISION_TRACKED = 0x20;    // its instances stay in the spatial index
constexpr int32_t OBJECT_COLLISIONS_PREPARED = 0x40;

// The code record of one event: the code run for it (null when the game has no code for the
// event) and the index of the object that defined it. Inherited table entries share the
// ancestor's record, so `owner` names the ancestor.
struct EventCode {
    CCode* code = nullptr;
    int32_t owner = -1;

    // Binds the code of an event from its action list in the game data file: {u32 count, u32
    // offsets of action records}; the code index is the word at byte 32 of the first action
    // record. A list offset of 0, a count of 0 or an action offset of 0 bind no code. `file` reads
    // the whole file (positions are file offsets); a list or record outside the file binds no
    // code. The CCode made here is owned by this record.
    void Load(runtime::ChunkReader& file, uint32_t listOffset);
    // Deletes the owned code (the record itself stays).
    void Clear();
};

// The 64-bit key of an event: the sub-event in the low 32 bits, the event type OR-ed with the
// sub-event's sign extension in the high 32 bits.
using EventKey = uint64_t;
inline EventKey EventKey_Make(int32_t type, int32_t subEvent)
{
    const uint32_t high = static_cast<uint32_t>(type) | (subEvent < 0 ? 0xFFFFFFFFu : 0u);
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint32_t>(subEvent);
}
inline int32_t EventKey_Type(EventKey key) { return static_cast<int32_t>(key >> 32); }
inline int32_t EventKey_SubEvent(EventKey key) { return static_cast<int32_t>(key & 0xFFFFFFFFu); }

namespace world {

// Hash of an event key: the high 32 bits of key x 0x9E3779B97F4A7C55 (mod 2^64), plus 1.
struct EventKeyTraits {
    static uint32_t hash(EventKey key)
    {
        return static_cast<uint32_t>((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    }
    static bool equal(EventKey a, EventKey b) { return a == b; }
};

}  // namespace world

// (type, sub-event) -> EventCode, Robin Hood probing, initial capacity 8 (threshold 4).
using EventMap = runtime::RobinHoodMap<EventKey, EventCode*, world::EventKeyTraits, 8>;
// Child object index -> child record, initial capacity 4 (threshold 2).
struct ObjectDefinition;
using ObjectChildMap = runtime::RobinHoodMap<int32_t, ObjectDefinition*, runtime::IntKeyTraits, 4>;

// A list of instances in order of joining. Nodes are allocated per entry. Each instance's first
// node on the list (and its number of nodes there) is found in an entry on the instance
// (CInstance::objectLists, tagged with the list's serial number), or for an instance whose
// entries are all taken in the list's own index (`nodes`), so that removal and membership tests
// do not depend on the list's length. The serial number is new for each list and after each
// Clear, so entries of a cleared or freed list never match again.
struct InstanceListNode {
    InstanceListNode* next = nullptr;
    InstanceListNode* prev = nullptr;
    CInstance* instance = nullptr;
};
namespace world {
struct InstanceKeyTraits {
    static uint32_t hash(const CInstance* key)
    {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    static bool equal(const CInstance* a, const CInstance* b) { return a == b; }
};
struct InstanceNodes {
    InstanceListNode* first;
    int32_t count;
};
}  // namespace world
struct InstanceList {
    InstanceListNode* first = nullptr;
    InstanceListNode* last = nullptr;
    int32_t count = 0;
    uint32_t serial = NewSerial();
    // Instances whose entries on the instance are all taken (CInstance::objectListsOverflow).
    runtime::RobinHoodMap<const CInstance*, world::InstanceNodes, world::InstanceKeyTraits, 16> nodes;

    // Appends a node for `instance`.
    void Append(CInstance* instance);
    // Removes the first node of `instance`; false when it has none.
    bool Remove(CInstance* instance);
    // Frees every node.
    void Clear();
    // Whether a live instance is on the list (its entries are read: not for a freed instance).
    bool Contains(const CInstance* instance) const;
    // Fetches the index entry of `instance` ahead of an Append, Remove or Contains of it.
    void Prefetch(const CInstance* instance) const
    {
        if (nodes.count() > 0) nodes.Prefetch(instance);
    }
    // A serial number no list has had (never 0).
    static uint32_t NewSerial();
};

// A physics shape point.
struct ObjectShapePoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct ObjectDefinition {
    explicit ObjectDefinition(int32_t index);
    // Clear, then frees the maps and the list nodes. The EventCode records are not freed here.
    ~ObjectDefinition();
    ObjectDefinition(const ObjectDefinition&) = delete;
    ObjectDefinition& operator=(const ObjectDefinition&) = delete;

    // Back to the defaults: flags 0x12, sprite -1, depth 0, parent index -1, parent null, mask
    // -1, name freed, shape points freed, both instance lists emptied, the event map emptied at
    // its current capacity.
    void Clear();
    // Frees the old name; copies `text`, or leaves null for a null or empty text.
    void SetName(const char* text);

    char* name = nullptr;                  // memory-manager copy, or null
    ObjectDefinition* parent = nullptr;    // linked after loading (borrowed)
    ObjectChildMap children;
    EventMap events;
    ObjectShapePoint* shapePoints = nullptr;  // memory-manager block of shapePointCount points
    bool usesPhysics = false;
    bool sensor = false;
    bool awake = false;
    bool kinematic = false;
    int32_t shapeKind = 0;                 // 0 circle, 1 box, 2 polygon
    int32_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.0f;
    int32_t shapePointCount = 0;
    InstanceList instances;                // own instances
    InstanceList instancesRecursive;       // own and every descendant's
    int32_t flags = OBJECT_VISIBLE | 0x10;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t mask = -1;
    int32_t index = 0;
};

// ---- one object ----

// The event of (type, sub-event): own or inherited; null when absent (or for a null record).
EventCode* Object_FindEvent(ObjectDefinition* object, int32_t type, int32_t subEvent);
// As Object_FindEvent, but null when another object defined the entry.
EventCode* Object_FindOwnEvent(ObjectDefinition* object, int32_t type, int32_t subEvent);
bool Object_HasEvent(ObjectDefinition* object, int32_t type, int32_t subEvent);
// Whether `index` is among the record's ancestors (the record itself does not count). Walks
// parent indices through the table; stops after as many steps as there are objects, so a cycle
// made by object_set_parent ends.
bool Object_IsDescendantOf(ObjectDefinition* object, int32_t index);
// Inserts every event of each ancestor (found by parent index) that the record lacks.
void Object_InheritEvents(ObjectDefinition* object);
// Removes every entry whose owner is not the record's index.
void Object_RemoveInheritedEvents(ObjectDefinition* object);
// Appends the instance to the own list, and to the with-descendants list of the record and of
// each ancestor (by parent pointer).
void Object_AddInstance(ObjectDefinition* object, CInstance* instance);
// Removes the instance's first node from those same lists.
void Object_RemoveInstance(ObjectDefinition* object, CInstance* instance);
// Fetches what Object_AddInstance / Object_RemoveInstance of the instance will look up first
// (for loops over many instances, a few instances ahead). Reads the instance's list entries, so
// the instance's lines are best fetched some steps before.
void Object_PrefetchInstance(const ObjectDefinition* object, const CInstance* instance);
// The step after Object_PrefetchInstance for a removal: fetches the neighbours of the instance's
// first nodes on the object's lists (which a removal relinks). Reads those nodes, so they are
// best fetched first.
void Object_PrefetchNeighbours(const ObjectDefinition* object, const CInstance* instance);
// Unless the record has 0x8 or 0x20: sets 0x20 on it and on every descendant.
void Object_MarkCollisionTracked(ObjectDefinition* object);
// Spreads collision events to the descendants of the other objects (once per object, parents
// first); sets 0x40.
void Object_PrepareCollisionEvents(ObjectDefinition* object);
