// The runner's lists of instances outside the object lists: the three change lists that the
// active-list update applies after each phase (activation, depth, object), the room's
// depth-sorted instance lists (active and deactivated), and the view of the running room that the
// instance code and event dispatch need.
//
// Ownership: the change lists own their pointer arrays, not the instances. A RoomInstanceList is
// intrusive (CInstance::roomNext / roomPrev); it belongs to its Room and borrows the instances.
// RunningRoomView is filled by the room code at room start and cleared at room end; it borrows
// the running room's lists.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "world/instance_tree.h"

class CInstance;
struct Room;

// A growable array of instance pointers {items, capacity, count}, growing by doubling.
struct InstanceArray {
    CInstance** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    void Clear() { count = 0; }
    void Free();
    // Index of `instance`, or -1.
    int32_t Find(const CInstance* instance) const;
    // Removes every entry of `instance` (order kept).
    void Remove(const CInstance* instance);
};
// Linear search, then an append when the pointer is absent; returns its index.
int32_t InstanceArray_AddUnique(InstanceArray* array, CInstance* instance);

extern InstanceArray ActivationChangeList;  // deactivated flag changed: move between room lists
extern InstanceArray DepthChangeList;       // depth changed: re-sort
extern InstanceArray ObjectChangeList;      // object changed during this step
// Tell the instance listings to rebuild their cached arrays.
extern bool DeactivatedListStale;
extern bool ActiveListStale;

// A room's instance list linked through CInstance::roomNext / roomPrev.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Unlinks the instance (it must be on this list).
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    // Walking from the tail towards the head, inserts after the first instance whose sort depth is
    // not greater than the instance's depth, or at the head; the sort depth becomes its depth.
    void InsertByDepth(CInstance* instance);
};

namespace world {

// The record of the current room: the one place that says which room runs. CurrentRoom and
// CurrentRoomIndex name its room and index; the runtime's error reports read the index through
// the installed world (runtime/instance_world.h). world::set_current_room (world/room_lifecycle.h)
// fills it; instance code and event dispatch reach the room's lists through it. `active` is null
// when no room is current.
struct RunningRoomView {
    Room* room = nullptr;
    RoomInstanceList* active = nullptr;
    RoomInstanceList* deactivated = nullptr;
    int32_t index = -1;
};
RunningRoomView& running_room();
inline bool room_is_current() { return running_room().active != nullptr; }

// Whether the world uses layers (data header generation 2 or more): instances sit on layers,
// object changes keep the depth.
bool layers_enabled();
void set_layers_enabled(bool on);

}  // namespace world

// The running room (null before the first room) and its index (the builtin variable `room`): the
// room and index of world::running_room(), under the names the room code uses.
extern Room*& CurrentRoom;
extern int32_t& CurrentRoomIndex;

// Takes a freed or departing instance out of the runner's lists: the room's active and deactivated
// lists (whichever holds it) and the three change lists.
void Run_RemoveFromInstanceLists(CInstance* instance);

// The spatial-index calls that instance setters make (InstanceTree_MarkMoved, InstanceTree_Remove,
// TreeTracksAllInstances) are declared in world/instance_tree.h.
