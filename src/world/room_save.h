// Rooms in a saved game: the room record (settings, legacy backgrounds, views, legacy tiles,
// layers, active and deactivated instances), the rooms part of a snapshot (slot count, the last
// instance and tile ids, then every room copy slot), a side-effect-free check of a rooms part, and
// the rebuilding of every room copy from one.
//
// A load is checked before it is applied: Rooms_CheckState walks the same records as
// Rooms_LoadState, reading sizes and counts against the bytes left, and changes nothing.
//
// Ownership: the buffer is borrowed; rooms read belong to PersistentRoomCopies.
// Thread: main thread only.
// Failure: Room_SaveState raises "ERROR: game_save unavailable for rooms using physics" for a room
// with physics, before anything of it is written.
#pragma once

#include <cstdint>

class IBuffer;
struct Layer;
struct Room;

void Layer_SaveState(Layer* layer, IBuffer* buffer);
void Room_SaveState(Room* room, IBuffer* buffer);
// Fills a room made by Room_Construct from a room record; with `registerInstances` its instances
// enter InstanceIdMap and their layers. False when the record does not fit in the buffer.
bool Room_LoadState(Room* room, IBuffer* buffer, bool registerInstances);

// The rooms part: slot count, LastInstanceId, LastTileId, then per slot a present flag and the
// room record.
void Rooms_SaveState(IBuffer* buffer);
// Walks a rooms part from the cursor without changing anything; false when a count or size does
// not fit in the bytes left (or a slot count above kMaxSavedRoomSlots).
bool Rooms_CheckState(IBuffer* buffer);
// Replaces every room copy by those of the rooms part; `currentIndex` (from the snapshot header)
// becomes the current room.
bool Rooms_LoadState(IBuffer* buffer, int32_t currentIndex);

// Room-copy slots a snapshot may name.
constexpr int32_t kMaxSavedRoomSlots = 1 << 20;

// The smallest instance record: 43 fixed items, the path flag, the layer and the member count.
constexpr int64_t kInstanceRecordMinBytes = 46 * 4;
// Checks one instance record (as CInstance::Serialise writes it) without reading it into anything.
bool Instance_CheckRecord(IBuffer* buffer);

namespace world {
// The saved-game builtins reach the host through this table (installed at start-up); null members
// make the builtins do nothing (result 0).
struct SavedGameServices {
    void (*save_file)(const char* name) = nullptr;
    bool (*save_buffer)(int32_t buffer) = nullptr;
    void (*load_file)(const char* name) = nullptr;
    bool (*load_buffer)(int32_t buffer) = nullptr;
};
SavedGameServices& saved_game_services();
}  // namespace world
