// The object table and the OBJT chunk reader.
//
// Record layout by format version v (offsets inside an object record):
//   0 name, 4 sprite, 8 visible, 12 solid, 16 depth, 20 persistent, 24 parent, 28 mask;
//   v >= 6: 32 uses physics, 36 sensor, 40 shape kind, 44 density, 48 restitution, 52 group,
//           56 linear damping, 60 angular damping, 64 point count n;
//   v >= 9: 68 friction, 72 awake, 76 kinematic;
//   then the n shape points (v >= 6), then the event lists.
// Every offset and count read from the file is checked against the file before it is used.
#include "world/object_table.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/game_header.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/console.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/instance_lists.h"

// Keeps the object definitions in bucket chains hashed by index and fills them from the game data
// file. A load empties the table, turns each usable record into a definition, links parents,
// spreads inherited and collision events, and last adds an internal object at the first index past
// the file's list. The functions share g_table, which holds the chains, the next free index and an
// array of the event records it has made. Deletion unlinks a node before it moves instances and
// children off the record, so walks over the table no longer meet the object being removed.
int32_t InternalObjectIndex = 0;

namespace {

struct ObjectTable {
    world::ObjectTableNode* first[world::kObjectBuckets] = {};
    world::ObjectTableNode* last[world::kObjectBuckets] = {};
    // Counts the nodes on the chains; objectCount is an index bound instead, so the two differ as
    // soon as there are gaps.
    int32_t nodeCount = 0;
    // The next index to hand out. Deleting an object does not lower it.
    int32_t objectCount = 0;
    // EventCode records made by the table (from the file or Object_AddEvent): freed with it.
    EventCode** codes = nullptr;
    int32_t codeCount = 0;
    int32_t codeCapacity = 0;
};

ObjectTable g_table;
bool g_spriteMarkerSeen = false;  // a sprite word with bit 31 set (shown by the debug overlay)

// The mask works as a modulo only while kObjectBuckets is a power of two. It also gives a negative
// index a valid bucket.
int32_t bucket_of(int32_t index) { return index & (world::kObjectBuckets - 1); }

world::ObjectTableNode* find_node(int32_t index)
{
    for (world::ObjectTableNode* n = g_table.first[bucket_of(index)]; n != nullptr; n = n->next)
        if (n->index == index) return n;
    return nullptr;
}

// Adds at the tail, so a chain keeps the order of insertion. There is no test for an index already
// present; find_node would return the older node.
void append_node(ObjectDefinition* record)
{
    // next is not assigned below, so the allocation has to deliver it as null: find_node stops on
    // it.
    auto* node = static_cast<world::ObjectTableNode*>(QX_ALLOC(sizeof(world::ObjectTableNode), true));
    node->index = record->index;
    node->record = record;
    const int32_t b = bucket_of(record->index);
    node->prev = g_table.last[b];
    if (g_table.last[b] != nullptr) g_table.last[b]->next = node;
    else g_table.first[b] = node;
    g_table.last[b] = node;
    ++g_table.nodeCount;
}

// Frees the node but not its record, so callers fetch node->record first.
void unlink_node(world::ObjectTableNode* node)
{
    const int32_t b = bucket_of(node->index);
    if (node->prev != nullptr) node->prev->next = node->next;
    else g_table.first[b] = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else g_table.last[b] = node->prev;
    QX_FREE(node);
    --g_table.nodeCount;
}

// Registers the record in g_table.codes at once. If load_record fails later, deleting the
// definition does not lose the record, because free_event_codes still finds it there.
EventCode* new_event_code(int32_t owner)
{
    if (g_table.codeCount == g_table.codeCapacity) {
        // Capacity goes 64, 128, 256 and so on. Only the pointer array moves when it grows, so
        // EventCode addresses held in event maps stay valid.
        const int32_t capacity = g_table.codeCapacity == 0 ? 64 : g_table.codeCapacity * 2;
        void* block = QX_ALLOC(sizeof(EventCode*) * size_t(capacity), false);
        if (g_table.codes != nullptr) {
            std::memcpy(block, g_table.codes, sizeof(EventCode*) * size_t(g_table.codeCount));
            QX_FREE(g_table.codes);
        }
        g_table.codes = static_cast<EventCode**>(block);
        g_table.codeCapacity = capacity;
    }
    auto* code = new EventCode();
    code->owner = owner;
    g_table.codes[g_table.codeCount++] = code;
    return code;
}

void free_event_codes()
{
    for (int32_t i = 0; i < g_table.codeCount; ++i) {
        g_table.codes[i]->Clear();
        delete g_table.codes[i];
    }
    if (g_table.codes != nullptr) QX_FREE(g_table.codes);
    g_table.codes = nullptr;
    g_table.codeCount = g_table.codeCapacity = 0;
}

// The objects' instances must not keep pointing at a definition that goes away.
void detach_instances(ObjectDefinition* record)
{
    // Leaves the nodes in place; the definition's destructor frees them. Callers must therefore
    // run this before deleting the record.
    for (InstanceListNode* n = record->instances.first; n != nullptr; n = n->next) {
        CInstance* instance = n->instance;
        if (instance == nullptr) continue;
        if (instance->object == record) instance->object = nullptr;
        if (instance->previousObject == record) instance->previousObject = nullptr;
    }
}

void delete_record(ObjectDefinition* record)
{
    // Every instance of the object or of a descendant leaves the lists along its whole chain
    // while the chain is intact; the descendants' instances join their own chains again once
    // the object is cut out, and the object's own instances are detached.
    std::vector<CInstance*> members;
    // Copied to a vector first, because Object_RemoveInstance frees the very nodes this loop
    // walks.
    for (InstanceListNode* n = record->instancesRecursive.first; n != nullptr; n = n->next)
        if (n->instance != nullptr) members.push_back(n->instance);
    for (CInstance* instance : members) {
        // A set previousObject means the instance is still on that object's lists and not yet on
        // those of object, so it decides which chain to leave.
        ObjectDefinition* joined = instance->previousObject != nullptr ? instance->previousObject : instance->object;
        if (joined != nullptr) Object_RemoveInstance(joined, instance);
        if (instance->object == record) instance->object = nullptr;
        if (instance->previousObject == record) instance->previousObject = nullptr;
    }
    // Instances changed to the object during this step are not on its lists yet.
    for (int32_t i = 0; i < ObjectChangeList.count; ++i)
        if (ObjectChangeList.items[i]->object == record) ObjectChangeList.items[i]->object = nullptr;
    // Children become roots before the instances rejoin, so Object_AddInstance climbs from a child
    // and stops there instead of reaching the record about to be freed.
    Object_ForEach([record](ObjectDefinition* o) {
        if (o->parent == record) o->parent = nullptr;
        o->children.Remove(record->index);
    });
    for (CInstance* instance : members) {
        // Instances of the deleted object itself have had the pointer to it nulled, so those with
        // no other object get null here and join no list.
        ObjectDefinition* joined = instance->previousObject != nullptr ? instance->previousObject : instance->object;
        if (joined != nullptr) Object_AddInstance(joined, instance);
    }
    // The object's EventCode records stay in g_table.codes until Object_FreeAll, since descendants
    // may hold inherited entries that point to them.
    delete record;
}

std::string internal_name(int32_t index) { return "__QXInternalObject__" + std::to_string(index); }

// ---- OBJT reading ----

int32_t sprite_from_word(uint32_t raw)
{
    if ((raw & 0x70000000u) != 0) return int32_t(raw);
    if ((raw & 0x80000000u) != 0) g_spriteMarkerSeen = true;
    return int32_t(raw & 0x7FFFFFFFu);
}

// Reads one record at file offset `at` into `record`; false when it leaves the file.
bool load_record(runtime::ChunkReader& r, uint32_t at, int32_t version, ObjectDefinition* record)
{
    record->Clear();
    if (!r.has(at, 32)) return false;
    record->SetName(r.text(r.u32(at)));
    record->sprite = sprite_from_word(r.u32(at + 4));
    // Clear leaves the visible flag on, so a zero word has to switch it off. Solid and persistent
    // start off and only need setting.
    if (r.u32(at + 8) != 0) record->flags |= OBJECT_VISIBLE;
    else record->flags &= ~OBJECT_VISIBLE;
    if (r.u32(at + 12) != 0) record->flags |= OBJECT_SOLID;
    record->depth = r.i32(at + 16);
    if (r.u32(at + 20) != 0) record->flags |= OBJECT_PERSISTENT;
    record->parentIndex = r.i32(at + 24);
    record->mask = r.i32(at + 28);

    // Held in 64 bits so that adding counts from the file cannot wrap before has() checks the
    // result.
    uint64_t events = uint64_t(at) + 32;
    if (version >= 6) {
        if (!r.has(at, 68)) return false;
        record->usesPhysics = r.u32(at + 32) != 0;
        record->sensor = r.u32(at + 36) != 0;
        record->shapeKind = r.i32(at + 40);
        record->density = r.f32(at + 44);
        record->restitution = r.f32(at + 48);
        record->collisionGroup = r.i32(at + 52);
        record->linearDamping = r.f32(at + 56);
        record->angularDamping = r.f32(at + 60);
        const int32_t n = r.i32(at + 64);
        uint64_t points = uint64_t(at) + 68;
        // Values for versions 6 to 8, which do not store these three fields; version 9 and up
        // overwrites them.
        record->friction = 0.2f;
        record->awake = true;
        record->kinematic = false;
        if (version >= 9) {
            if (!r.has(at, 80)) return false;
            record->friction = r.f32(at + 68);
            record->awake = r.u32(at + 72) != 0;
            record->kinematic = r.u32(at + 76) != 0;
            points = uint64_t(at) + 80;
        }
        // The sign is tested first, since the cast would turn a negative count into a huge one.
        if (n < 0 || !r.has(points, uint64_t(n) * 8)) return false;
        if (n > 0) {
            record->shapePoints = static_cast<ObjectShapePoint*>(QX_ALLOC(sizeof(ObjectShapePoint) * size_t(n), false));
            for (int32_t i = 0; i < n; ++i) {
                record->shapePoints[i].x = r.f32(points + uint64_t(i) * 8);
                record->shapePoints[i].y = r.f32(points + uint64_t(i) * 8 + 4);
            }
        }
        record->shapePointCount = n;
        // For a record at 1000 with 3 points, the event lists start at 1068 + 24 = 1092 in version
        // 8 and at 1080 + 24 = 1104 in version 9.
        events = points + uint64_t(n) * 8;
    }

    if (!r.has(events, 4)) return false;
    const uint32_t typeCount = r.u32(events);
    if (!r.has(events + 4, uint64_t(typeCount) * 4)) return false;
    // The position in the outer list is the event type. Each inner entry holds the sub-event,
    // followed 4 bytes later by the action list that EventCode::Load reads.
    for (uint32_t t = 0; t < typeCount; ++t) {
        const uint32_t list = r.u32(events + 4 + uint64_t(t) * 4);
        if (!r.has(list, 4)) return false;
        const uint32_t m = r.u32(list);
        if (!r.has(uint64_t(list) + 4, uint64_t(m) * 4)) return false;
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t entry = r.u32(uint64_t(list) + 4 + uint64_t(k) * 4);
            if (!r.has(entry, 4)) return false;
            EventCode* code = new_event_code(record->index);
            code->Load(r, entry + 4);
            record->events.Insert(EventKey_Make(int32_t(t), r.i32(entry)), code);
        }
    }
    return true;
}

}  // namespace

namespace world {
// The bucket is not checked: it must lie in 0 to kObjectBuckets - 1.
ObjectTableNode* object_bucket_head(int32_t bucket) { return g_table.first[bucket]; }
}  // namespace world

void Object_InitTable()
{
    Object_FreeAll();
}

bool Object_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    Object_FreeAll();  // a second load starts from an empty table
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    runtime::ChunkReader r = chunk.whole_file();
    const int32_t version = data::game_header().format_version;
    const uint32_t count = chunk.list(0);
    bool ok = chunk.ok();
    const uint32_t readable = ok ? count : 0;
    for (uint32_t i = 0; i < readable; ++i) {
        const uint32_t at = chunk.item(0, i);
        // An empty slot still uses up its index. With 3 slots and the second empty, the objects
        // are 0 and 2 and the internal object gets 3.
        if (at == 0) continue;
        auto* record = new ObjectDefinition(int32_t(i));
        if (!load_record(r, at, version, record)) {
            // The first bad record ends the reading. Those before it stay in the table and are
            // still linked below, though the function returns false.
            ok = false;
            delete record;
            break;
        }
        append_node(record);
    }
    g_table.objectCount = int32_t(readable);
    if (!ok) runtime::report_bad_chunk("OBJT", "an object record or event list outside the file");
    // Runs after the whole loop because a parent may come later in the list than its child.
    Object_LinkParentsAndEvents();

    auto* internal = new ObjectDefinition(int32_t(readable));
    internal->SetName(internal_name(int32_t(readable)).c_str());
    append_node(internal);
    InternalObjectIndex = int32_t(readable);
    g_table.objectCount = int32_t(readable) + 1;
    return ok;
}

void Object_LinkParentsAndEvents()
{
    Object_ForEach([](ObjectDefinition* o) {
        // A parent index outside 0 to 99999, a missing parent or the object itself leaves the
        // parent pointer null, which makes the object a root.
        if (o->parentIndex < 0 || o->parentIndex > 99999) return;
        ObjectDefinition* parent = Object_FindByIndex(o->parentIndex);
        if (parent == nullptr || parent == o) return;
        o->parent = parent;
        parent->children.Insert(o->index, o);
    });
    const int64_t start = Clock_GetMicroseconds();
    Object_ForEach([](ObjectDefinition* o) { Object_InheritEvents(o); });
    // A separate pass, so that collision events are spread only once every table has its inherited
    // events.
    Object_ForEach([](ObjectDefinition* o) { Object_PrepareCollisionEvents(o); });
    // The time covers the inheritance pass as well as the collision pass.
    DebugConsole_Printf("Collision Event time(microsecs)=%ld\n", long(Clock_GetMicroseconds() - start));
}

bool Object_Prepare()
{
    DebugConsole_Printf("Preparing %d objects:\n", g_table.objectCount);
    return true;
}

int32_t Object_Add()
{
    // Indices are not reused: after adding object 10 and deleting it, the next call returns 11.
    const int32_t index = g_table.objectCount;
    auto* record = new ObjectDefinition(index);
    record->SetName(internal_name(index).c_str());
    append_node(record);
    g_table.objectCount = index + 1;
    return index;
}

bool Object_Delete(int32_t index)
{
    world::ObjectTableNode* node = find_node(index);
    // Deleting an index that has no object counts as success.
    if (node == nullptr) return true;
    ObjectDefinition* record = node->record;
    unlink_node(node);
    delete_record(record);
    return true;
}

void Object_FreeAll()
{
    // The internal object goes first, while InternalObjectIndex still names it.
    if (world::ObjectTableNode* internal = find_node(InternalObjectIndex); internal != nullptr && g_table.objectCount > 0) {
        ObjectDefinition* record = internal->record;
        unlink_node(internal);
        detach_instances(record);
        delete record;
    }
    InternalObjectIndex = 0;
    g_table.objectCount = 0;
    for (int32_t b = world::kObjectBuckets - 1; b >= 0; --b) {
        while (g_table.first[b] != nullptr) {
            // The record is read before unlink_node, which frees the node and moves the bucket
            // head on to the next one.
            ObjectDefinition* record = g_table.first[b]->record;
            unlink_node(g_table.first[b]);
            detach_instances(record);
            delete record;
        }
    }
    // Last, because the event maps of the definitions point to these records.
    free_event_codes();
}

void Object_ShutdownHook() {}

// Only the lists are emptied; the instances keep their object pointers.
void Object_ClearAllInstanceLists()
{
    Object_ForEach([](ObjectDefinition* o) {
        o->instances.Clear();
        o->instancesRecursive.Clear();
    });
}

ObjectDefinition* Object_FindByIndex(int32_t index)
{
    world::ObjectTableNode* node = find_node(index);
    return node != nullptr ? node->record : nullptr;
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

// Compares addresses without reading the record, so a pointer to a freed definition may be passed.
// If a newer definition reuses the address, the answer is true. Visits every object.
bool Object_IsLive(const ObjectDefinition* record)
{
    bool live = false;
    Object_ForEach([&](ObjectDefinition* o) { live = live || o == record; });
    return live;
}

const char* Object_GetName(int32_t index)
{
    ObjectDefinition* o = Object_FindByIndex(index);
    return o != nullptr && o->name != nullptr ? o->name : "<undefined>";
}

int32_t Object_FindByName(const char* text)
{
    if (text == nullptr) return -1;
    int32_t found = -1;
    Object_ForEach([&](ObjectDefinition* o) {
        // Case-sensitive; the first match in walking order wins, and the walk goes on to the end
        // regardless.
        if (found < 0 && o->name != nullptr && std::strcmp(o->name, text) == 0) found = o->index;
    });
    return found;
}

// An upper bound for indices, gaps included, so a caller counting up to it must expect
// Object_FindByIndex to return null for some.
int32_t Object_Count() { return g_table.objectCount; }

// On success the table owns the definition and later frees it with delete, so it must come from
// new. On false it remains the caller's.
bool Object_Insert(ObjectDefinition* object)
{
    if (object == nullptr || find_node(object->index) != nullptr) return false;
    append_node(object);
    if (object->index + 1 > g_table.objectCount) g_table.objectCount = object->index + 1;
    return true;
}

// The table takes over `code` and deletes it with the record. Only this object's event map
// changes; descendants do not receive the event here. `object` must not be null.
EventCode* Object_AddEvent(ObjectDefinition* object, int32_t type, int32_t subEvent, CCode* code)
{
    EventCode* record = new_event_code(object->index);
    record->code = code;
    object->events.Insert(EventKey_Make(type, subEvent), record);
    return record;
}

// Stays true once set: neither Object_FreeAll nor a new load resets it.
bool Object_SpriteMarkerSeen() { return g_spriteMarkerSeen; }
