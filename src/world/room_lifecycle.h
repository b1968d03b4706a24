// Room start and room end: the running room made from its template (or a kept persistent room taken
// up again) with its instances, their events and creation code in their fixed order, and the room
// taken down again, keeping persistent rooms and carrying persistent instances into the next room.
// The frame loop's room change calls Room_Start and Room_End; everything else here is state they
// share with it.
//
// Room start (index, first room of the game or not):
//   1. pending room code -1; the first room clears the input; effects cleared;
//   2. CurrentRoom = the kept copy for the index, or a new copy of the template
//      (Room_InstantiateFrom, instances made, no events yet);
//   3. spatial index, camera room-start step, layers instantiated (Room_InstantiateLayers),
//      particle systems back on layers, the screen sized from the view ports;
//   4. carried persistent instances enter (onto their saved layer by name);
//   5. a new room runs, per instance in definition order: pre-create event, pre-create code, create
//      event, creation code;
//   6. the first room runs the game start event on every instance;
//   7. a new room runs its creation code (scratch instance of the internal object as self and
//      other; event_object, event_type, event_number -1, -2, -1 meanwhile);
//   8. the room start event on every instance; layer effects' "room_start".
// Every event pass is followed by the frame loop's active-list update and the purge of destroyed
// instances.
//
// Room end (game ending or not): cameras of a persistent room are kept, the others released;
// "room_end" on the layer effects, the room end event (and the game end event when the game ends);
// persistent instances are carried to the next room; a persistent room keeps its instances and
// layers (un-instantiated) in PersistentRoomCopies, any other room is freed.
//
// Ownership: PersistentRoomCopies owns the running and the kept rooms. CarriedInstances borrows
// its instances (they stay collector roots) and owns its layer names.
// Thread: main thread only.
// Failure: script errors from events and code propagate to the caller (the frame loop); the room
// state is then as far as the sequence got.
#pragma once

#include <cstdint>

#include "world/instance_lists.h"

class CInstance;
struct Room;

// CurrentRoom and CurrentRoomIndex, the running room and its index: world/instance_lists.h.

// The running copy of the current room and the kept copies of persistent rooms, by room index.
struct RoomCopies {
    Room** items = nullptr;
    int32_t count = 0;
    // Grows to hold `index` (new entries null).
    void EnsureIndex(int32_t index);
    Room* Get(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }
    // Frees every room and the array.
    void FreeAll();
};
extern RoomCopies PersistentRoomCopies;

// Persistent instances moving to the next room, with the names of the layers they were on (null
// for a dynamic layer).
struct CarriedInstanceList {
    CInstance** instances = nullptr;
    char** layerNames = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    void Append(CInstance* instance, const char* layerName);
    // Frees the names and empties the list (keeps the storage).
    void Clear();
    void Free();
};
extern CarriedInstanceList CarriedInstances;

// The frame loop's room start for `index`; `firstRoom` for the first room of the game.
void Room_Start(int32_t index, bool firstRoom);
// The room end of the current room; `gameEnding` when the game ends.
void Room_End(bool gameEnding);

namespace world {
// Makes `room` (null: none) the current room with index `index`: fills the record of the
// current room (world/instance_lists.h), which CurrentRoom and CurrentRoomIndex name.
void set_current_room(Room* room, int32_t index);
}  // namespace world
