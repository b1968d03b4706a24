// Instance targets and iteration, and the map from instance id to instance.
//
// An instance target names the instances game code acts on: -1 self, -2 other, -3 all (the
// running room's active list), -4 noone, -5 the global object, an id above 99999 one instance,
// and an object index every instance of that object and its descendants. InstanceIterator turns
// a target into a sequence; it does not look at the destroyed and deactivated flags, so callers
// skip instances with 0x1 or 0x2 themselves.
//
// An object target yields, in this order: the instances of the object's with-descendants list
// (order of joining), then those whose object was changed to exactly this object during the
// step (ObjectChangeList), then those of exactly this object being activated in this step
// (ActivationChangeList entries still in the deactivated list).
//
// InstanceIdMap: 512 buckets, hash = id AND 511, each bucket a list in insertion order. The room
// code adds an instance when it enters a room and removes it when it leaves.
//
// The world also implements runtime/instance_world.h for the script runtime's variable access
// (world_install_instance_world).
//
// Ownership: the id map links nodes that its instances hold (CInstance::idNodeCell) and borrows
// the instances, except at shutdown (Instance_DeleteAll, InstanceIdMap_Clear), which delete them.
// An instance leaves the map before it is freed (CInstance::DetachFromWorld). An iterator lives on the stack
// for one loop and borrows everything it points at.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "world/instance.h"
#include "world/object_definition.h"

class CInstance;
class QXObjectBase;

struct InstanceIterator {
    InstanceListNode* node = nullptr;   // state 0: current node of the with-descendants list
    CInstance* allCursor = nullptr;     // state -2: current instance of the active list
    ObjectDefinition* object = nullptr;
    QXObjectBase* single = nullptr;     // state -1: the one object
    int32_t target = 0;
    int32_t state = 3;                  // -1 single, -2 all, 0 object list, 1 changed, 2 activated, 3 done
    int32_t position = 0;               // index into the list of states 1 and 2
};

// Prepares the iterator for `target` with `self` and `other` (either may be null).
void InstanceIterator_Init(InstanceIterator* it, int32_t target, QXObjectBase* self, QXObjectBase* other);
// The current object, or null when the sequence is finished; does not advance. For target -5 the
// global object, which is not an instance; every other result is a CInstance.
QXObjectBase* InstanceIterator_Get(InstanceIterator* it);
void InstanceIterator_Next(InstanceIterator* it);

// ---- InstanceIdMap ----
// InstanceIdNode (world/instance.h): a node of the map's bucket lists, held by its instance.
constexpr int32_t kInstanceIdBuckets = 512;

// Appends (instance->id, instance); an instance already present under that id is not added twice.
void InstanceIdMap_Add(CInstance* instance);
// Removes the node of the instance (the one it holds, CInstance::idNode); false when absent.
bool InstanceIdMap_Remove(CInstance* instance);
int32_t InstanceIdMap_Count();
// Tests: the table of ids holds pointers from now on until the map is cleared, as it does after
// an instance lies too far from the others for its compact slots.
void InstanceIdMap_UsePointerSlotsForTest();
// Fetches the neighbours of the instance's node (which its removal relinks) and the node's entries
// in the indexes by id, for loops that remove many instances; reads the node, so it is best
// fetched first.
void InstanceIdMap_PrefetchNeighbours(const CInstance* instance);
// Empties the map, deleting each instance through its destructor (shutdown).
void InstanceIdMap_Clear();
// The first instance with this id, or null (also for negative ids).
CInstance* Instance_FindById(int32_t id);
// Shutdown: deletes every instance of the map and empties it.
void Instance_DeleteAll();

// The bucket walk of the id map: from `bucket` on, the first non-empty bucket's head node. Past
// the last bucket `bucket` becomes -1 and the result null. Callers walk each bucket's nodes by
// `next` and then continue from bucket + 1.
struct HashIterator {
    int32_t bucket = 0;
    InstanceIdNode* node = nullptr;
    // Seeks from the current bucket; returns the head node's instance or null.
    CInstance* SeekBucket_Copy4();
};

namespace world {
// Installs the world's implementation of runtime::InstanceWorld (instances by id, the room's
// lists, object names, the current self) and the collector's hook that releases an instance's
// physics body when the keep-alive container lets go of it. Idempotent.
void world_install_instance_world();
}  // namespace world
