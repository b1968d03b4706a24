// The instances of a room: creation, linking, removal, the purge of destroyed instances after each
// event pass and the moves between the active and deactivated lists.
//
// Which list an instance sits on is CInstance::roomList (kept with the in-deactivated-list flag,
// 0x80000), not its deactivated flag (0x2): an instance deactivated during a step stays on the
// active list until the activation update moves it, and removal must unlink it from the list it
// is really on.
#include <vector>

#include "platform/prefetch.h"
#include "runtime/gc.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/layer_internal.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_services.h"
#include "world/room_table.h"

namespace {

// More destroyed instances than this in one purge rebuild the spatial index instead of taking
// their entries out one by one.
constexpr int32_t kPurgeRebuildThreshold = 250;

// Unlinks the instance from the room's list it is on (nothing when it is on neither).
void unlink_from_room(Room* room, CInstance* instance)
{
    if (room->active.Contains(instance)) room->active.Unlink(instance);
    else if (room->deactivated.Contains(instance)) room->deactivated.Unlink(instance);
    instance->instanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
}

// Fetches the instance's lines that activation reads and writes: the flags, links and object, and
// its object-list entries.
void prefetch_instance(const CInstance* instance)
{
    platform::prefetch_line(&instance->object);
    platform::prefetch_line(instance->objectLists);
}

void link(Room* room, CInstance* instance, Layer* layer)
{
    GC_AddRoot(instance);
    room->active.InsertByDepth(instance);
    InstanceIdMap_Add(instance);
    if (layer != nullptr) Layer_AddInstance(room, layer, instance);
    else Room_AddInstanceToLayer(room, instance);
    InstanceTree_AddInstance(instance);
}

CInstance* create_instance(Room* room, float x, float y, float depth, int32_t object, Layer* layer)
{
    // With many instances at spread depths the new place's neighbours are random in memory: they
    // are fetched while the instance is made.
    room->active.PrefetchPlace(depth);
    CInstance* instance = new CInstance(x, y, ++LastInstanceId, object, true);
    instance->depth = depth;
    instance->CreatePhysicsBody(room);
    link(room, instance, layer);
    // Instances are made one after another in memory, so the next one most likely lies right
    // behind this one: the collector's entries for that address (random in its tables, a memory
    // access each with many instances) are fetched now, for the next creation's root.
    GC_PrefetchRoot(instance + 1, true);
    return instance;
}

void remove(Room* room, CInstance* instance, bool releaseRoot, bool leaveObject)
{
    Room_RemoveInstanceFromLayer(room, instance);
    InstanceIdMap_Remove(instance);
    unlink_from_room(room, instance);
    if (leaveObject) {
        instance->RemoveFromWorld();
    } else {
        Run_RemoveFromInstanceLists(instance);
        InstanceTree_Remove(instance);
    }
    if (releaseRoot) GC_RemoveRoot(instance);
}

// The object whose lists the instance leaves when it leaves the world (the one the object table
// still holds), or null.
const ObjectDefinition* listed_object(const CInstance* instance)
{
    return instance->object != nullptr && Object_FindByIndex(instance->object_index) == instance->object
               ? instance->object
               : nullptr;
}

void remove_all(Room* room, RoomInstanceList& list)
{
    // The list is in depth order, not in memory order. The walk keeps the next kAhead instances
    // in a ring, found by following the links ahead of the removals (removing an instance takes
    // no other off the list, so they stay valid), and fetches what their removals touch in three
    // steps: an instance's lines when it joins the ring (the first, its object-list entries and
    // id-map node, its spatial-index links), its object-list and id-map nodes halfway,
    // those nodes' neighbours (which the removal relinks) shortly before it leaves.
    constexpr size_t kAhead = 8;  // a power of two
    // The list ends empty: keeping its depth index up to date on the way (a search and a shift of
    // a run of depths per removal) is left, the index is made again if it is needed before then.
    list.DropDepthIndex();
    CInstance* ring[kAhead] = {};
    size_t first = 0, queued = 0;
    CInstance* scout = list.head;  // the last instance put in the ring, or null
    auto enqueue = [&](CInstance* instance) {
        prefetch_instance(instance);
        platform::prefetch_line(&instance->idNode);
        // The links of the moved and collision-check lists, which leaving the spatial index reads.
        platform::prefetch_line(&instance->collisionLink);
        platform::prefetch_line(&instance->movedLink);
        // Its entry in the collector's keep-alive container, which releasing the root looks up.
        GC_PrefetchRoot(instance, false);
        ring[(first + queued++) & (kAhead - 1)] = instance;
    };
    if (scout != nullptr) enqueue(scout);
    while (queued > 0) {
        while (queued < kAhead && scout != nullptr && scout->roomNext != nullptr) enqueue(scout = scout->roomNext);
        if (queued > kAhead / 2) {
            const CInstance* half = ring[(first + kAhead / 2) & (kAhead - 1)];
            Object_PrefetchInstance(listed_object(half), half);
            if (half->idNode != nullptr) platform::prefetch_line(half->idNode);
        }
        if (queued > kAhead / 4) {
            const CInstance* near = ring[(first + kAhead / 4) & (kAhead - 1)];
            Object_PrefetchNeighbours(listed_object(near), near);
            InstanceIdMap_PrefetchNeighbours(near);
        }
        CInstance* instance = ring[first];
        first = (first + 1) & (kAhead - 1);
        --queued;
        if (instance->roomList == &list) remove(room, instance, true, true);
    }
    // Whatever the walk did not reach (nothing, unless a removal changed the list otherwise).
    while (CInstance* instance = list.head) remove(room, instance, true, true);
}

}  // namespace

namespace world {

void destroy_instance(CInstance* instance)
{
    if (room_services().destroy_instance != nullptr) {
        room_services().destroy_instance(instance);
        return;
    }
    if (instance == nullptr || (instance->instanceFlags & INSTANCE_BEING_DESTROYED) != 0) return;
    instance->instanceFlags |= INSTANCE_BEING_DESTROYED;
    PerformEvent(instance, instance, instance->object_index, EVENT_DESTROY, 0);
    PerformEvent(instance, instance, instance->object_index, EVENT_CLEANUP, 0);
    instance->instanceFlags |= INSTANCE_DESTROYED;
    if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) DeactivatedListStale = true;
    else ActiveListStale = true;
}

}  // namespace world

CInstance* Room_CreateInstanceAtDepth(Room* room, float x, float y, int32_t depth, int32_t object)
{
    if (room == nullptr) return nullptr;
    return create_instance(room, x, y, float(depth), object, nullptr);
}

CInstance* Room_CreateInstanceOnLayer(Room* room, float x, float y, Layer* layer, int32_t object)
{
    if (room == nullptr || layer == nullptr) return nullptr;
    return create_instance(room, x, y, float(layer->depth), object, layer);
}

void Room_AddInstance(Room* room, CInstance* instance)
{
    if (room != nullptr && instance != nullptr) link(room, instance, nullptr);
}

void Room_RemoveInstance(Room* room, CInstance* instance, bool releaseRoot)
{
    if (room != nullptr && instance != nullptr) remove(room, instance, releaseRoot, true);
}

void Room_DetachInstance(Room* room, CInstance* instance)
{
    if (room != nullptr && instance != nullptr) remove(room, instance, false, false);
}

void Room_UnlinkInstance(Room* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr) return;
    unlink_from_room(room, instance);
    GC_RemoveRoot(instance);
}

void Room_DeleteActiveInstances(Room* room)
{
    if (room != nullptr) remove_all(room, room->active);
}

void Room_DeleteDeactivatedInstances(Room* room)
{
    if (room != nullptr) remove_all(room, room->deactivated);
}

int32_t Room_PurgeDestroyedInstances(Room* room)
{
    if (room == nullptr) return 0;
    int32_t waiting = 0;
    for (const RoomInstanceList* list : {&room->active, &room->deactivated})
        for (const CInstance* i = list->head; i != nullptr; i = i->roomNext)
            if ((i->instanceFlags & INSTANCE_DESTROYED) != 0) ++waiting;
    if (waiting == 0) return 0;
    // Taking many entries out one by one costs more than building the index again from the
    // instances that stay: without an index, removal only clears the entry flag.
    const bool rebuild = waiting > kPurgeRebuildThreshold;
    if (rebuild) {
        delete InstanceTree;
        InstanceTree = nullptr;
    }
    int32_t removed = 0;
    for (RoomInstanceList* list : {&room->active, &room->deactivated}) {
        for (CInstance* i = list->head; i != nullptr;) {
            CInstance* next = i->roomNext;
            if ((i->instanceFlags & INSTANCE_DESTROYED) != 0) {
                remove(room, i, true, true);
                ++removed;
            }
            i = next;
        }
    }
    if (rebuild) InstanceTree_Rebuild(false);
    return removed;
}

namespace {

// Room_UpdateActivation; with `clearChanges` the activation change list is emptied too.
void update_activation(Room* room, bool clearChanges)
{
    if (room == nullptr) return;
    // Each instance of the lists is met once below: an entry of the change list met there loses
    // its membership bit then, on the line already fetched. When every entry is met, nothing is
    // left for the list's Clear to do but forget the entries.
    const uint8_t changeBit = clearChanges ? ActivationChangeList.memberBit : uint8_t(0);
    int32_t changesMet = 0;
    auto meet = [changeBit, &changesMet](CInstance* i) {
        if ((i->changeLists & changeBit) != 0) {
            i->changeLists &= uint8_t(~changeBit);
            ++changesMet;
        }
    };
    // Both lists are walked in their order (depth order, random in memory) through their arrays
    // (RoomInstanceList::Ordered), fetching instances a few places ahead: a walk along the links
    // waits for each instance in turn. The arrays are copied, as the walks change the lists.
    constexpr size_t kAhead = 16;
    // The activated instances leave the deactivated list in its order, join their object lists and
    // find their layer places in that order, and are inserted by depth in that order (all at once,
    // which places them as one insertion after another would). The room list, the object lists
    // and the layers do not read one another, so all but the insertion happen in one pass: with
    // many instances each pass over them is a memory access per instance.
    // Only the instances already on the active list can leave it: the ones that join it now are
    // not deactivated. They keep their order when the others join, so the walk for the leaving
    // ones takes them from a copy made now, and skips the newcomers (all of the list after
    // instance_activate_all).
    const std::vector<CInstance*> residents = room->active.Ordered();
    RoomInstanceList::DepthKeys activated;
    {
        const std::vector<CInstance*> walk = room->deactivated.Ordered();
        activated.reserve(walk.size());
        for (size_t k = 0; k < walk.size(); ++k) {
            // Joining a list reads the instance's entries and the list's last node (the one the
            // previous join made): only the instance's own lines are fetched.
            if (k + 2 * kAhead < walk.size()) prefetch_instance(walk[k + 2 * kAhead]);
            CInstance* i = walk[k];
            meet(i);
            if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0) {
                room->deactivated.Unlink(i);
                activated.push_back(RoomInstanceList::key_of(i));
                i->instanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
                if (i->object != nullptr) Object_AddInstance(i->object, i);
                Layer_PlaceInstanceElement(room, i);
            }
        }
    }
    room->active.InsertAllByDepth(activated);
    // Three steps for the instances that leave: their lines, then their object-list nodes, then
    // those nodes' neighbours in the lists.
    const std::vector<CInstance*>& walk = residents;
    // When the change entries not met yet are as many as the residents, all of them may leave
    // (instance_deactivate_all): the active list's depth index is then not kept up to date entry
    // by entry, only made anew if an insertion needs it (none is needed once the list is empty).
    if (clearChanges && !walk.empty() && size_t(ActivationChangeList.count - changesMet) >= walk.size())
        room->active.DropDepthIndex();
    constexpr size_t kNear = kAhead / 2;
    for (size_t k = 0; k < walk.size(); ++k) {
        if (k + 2 * kAhead < walk.size()) prefetch_instance(walk[k + 2 * kAhead]);
        if (k + kAhead < walk.size() && (walk[k + kAhead]->instanceFlags & INSTANCE_DEACTIVATED) != 0)
            Object_PrefetchInstance(walk[k + kAhead]->object, walk[k + kAhead]);
        if (k + kNear < walk.size() && (walk[k + kNear]->instanceFlags & INSTANCE_DEACTIVATED) != 0)
            Object_PrefetchNeighbours(walk[k + kNear]->object, walk[k + kNear]);
        CInstance* i = walk[k];
        meet(i);
        if ((i->instanceFlags & INSTANCE_DEACTIVATED) != 0) {
            room->active.Unlink(i);
            room->deactivated.Append(i);
            if (i->object != nullptr) Object_RemoveInstance(i->object, i);
            i->instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
            Layer_PlaceInstanceElement(room, i);
        }
    }
    if (!clearChanges) return;
    // Entries off the room's lists (or met in neither walk) keep their bits: the list's own Clear.
    if (changesMet == ActivationChangeList.count) ActivationChangeList.count = 0;
    else ActivationChangeList.Clear();
}

}  // namespace

void Room_UpdateActivation(Room* room) { update_activation(room, false); }

void Room_ApplyActivationChanges(Room* room)
{
    if (room == nullptr) ActivationChangeList.Clear();
    else update_activation(room, true);
}

void Room_CleanUpPersistentInstances(Room* room)
{
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr;) {
        CInstance* next = i->roomNext;
        if ((i->instanceFlags & INSTANCE_PERSISTENT) != 0) PerformEvent_Safe(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}
