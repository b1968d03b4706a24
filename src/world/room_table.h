// The room table: one template Room per room index, loaded from the ROOM chunk of the game data
// file, with each room's name; rooms added (room_add, room_duplicate) and replaced (room_assign)
// while the game runs; and the room order from the header chunk, which fixes the first and last
// room and which room comes next or before.
//
// Rooms in the table are templates: the running room is a copy made at room start, so nothing a
// running game does to it changes the table. Slots never move once made and are never removed;
// new slots are appended. An empty slot (offset 0 in the chunk) has no Room and no name.
//
// ROOM chunk: u32 room count, then that many u32 file offsets of 96-byte room records (0: an empty
// slot); the record, its lists and layer records are described in room_load.cpp and written by
// tools/datafile/room.h.
//
// Ownership: the table owns its Rooms, their names (memory-manager copies) and the room creation
// codes made while loading (shared by every room copied from the template). Room pointers stay
// valid until room_assign replaces the slot or Room_FreeAll.
// Thread: main thread only.
// Failure: lookups never fail loudly: a bad index gives null, false, -1 or "<undefined>". A
// malformed chunk (a count, offset or list that leaves the file) is reported through the host's
// bad-chunk report; the rooms read before it stay.
#pragma once

#include <cstdint>

struct Room;

// Empties the table, the names and the room order; the GUI display settings go back to their
// start values. The second pass over the data file calls it before any chunk.
void Room_Init();
// Chunk reader of ROOM (registered in the host's chunk table).
bool Room_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase);
// Reads the room order from the kept header (the header reader parsed it); an empty order frees it.
bool RoomOrder_Load();
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
// Game preparation step; always true.
bool Room_Prepare();
// Shutdown: clears the current room, frees the persistent room copies, the table's Rooms, the
// order and the names.
void Room_FreeAll();

Room* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
// The name, or "<undefined>" for an index out of range or an empty slot.
const char* Room_GetName(int32_t index);
// First slot (lowest index) holding a room whose name equals the text byte for byte; -1 when none.
int32_t Room_FindByName(const char* name);
int32_t Room_GetCount();
int32_t Room_CountExisting();
// Entry 0 and the last entry of the room order; -1 for an empty order.
int32_t Room_GetFirst();
int32_t Room_GetLast();
// The entry after / before the room's position in the order; -1 when the order holds fewer than
// two entries or the room is not in the order.
int32_t Room_GetNextInOrder(int32_t room);
int32_t Room_GetPreviousInOrder(int32_t room);
// Appends an empty room named "__newroom<index>"; returns its index.
int32_t Room_Add();
// Appends a copy of a room (settings, backgrounds, views, layers and its own copies of the
// definitions, no instances); its index, or -1 when the index names no room.
int32_t Room_Duplicate(int32_t index);
// Replaces room `index` by a copy of room `source`; false when either names no room. Assigning a
// room to itself changes nothing (true).
bool Room_Assign(int32_t index, int32_t source);

// Counters for new instances and tiles (the header chunk sets them; every new instance takes
// LastInstanceId + 1 and stores it back).
extern int32_t LastInstanceId;
extern int32_t LastTileId;

namespace world {
// Sets the room order directly (tests; the header reader goes through RoomOrder_Load).
void set_room_order(const int32_t* indices, int32_t count);
}  // namespace world
