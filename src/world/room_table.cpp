// The room table, the room order and the run-time additions to the table.
#include "world/room_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/game_header.h"
#include "runtime/code.h"
#include "world/camera.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"

// Keeps the room templates in slots, with rooms and names in two vectors that share one index,
// beside the room order and the creation codes made while loading. The loader sizes the table and
// fills slots by index, while additions at run time are appended, so a room's index stays the same
// until the table is emptied. Lookups go through Room_Get, which turns a bad index into null.
// Replacing or freeing a template has to consider the running room copies, which may share its
// definitions; Room_FreeAll therefore frees the copies before the table.
int32_t LastInstanceId = 100000;
int32_t LastTileId = 10000000;

namespace world {

namespace {

struct RoomTable {
    std::vector<Room*> rooms;   // null: an empty slot
    std::vector<char*> names;   // memory-manager copies; null for an empty slot
    // Holds room indices, separate from slot order; append does not touch it, so rooms added at
    // run time are in the table but not in the order.
    std::vector<int32_t> order;
    std::vector<CCode*> codes;  // room creation codes made while loading (shared by room copies)
};

RoomTable& table()
{
    // Made on first use and never deleted, so destructors that run at program exit can still reach
    // it.
    static auto* t = new RoomTable();
    return *t;
}

void free_table()
{
    // Codes are deleted after the rooms that refer to them. Empty slots are passed on too, so
    // Room_Free and free_owned_text have to accept null.
    RoomTable& t = table();
    for (Room* room : t.rooms) Room_Free(room);
    for (char* name : t.names) free_owned_text(name);
    for (CCode* code : t.codes) delete code;
    t.rooms.clear();
    t.names.clear();
    t.order.clear();
    t.codes.clear();
}

// Index 12 gives "__newroom12". The caller owns the returned copy.
char* new_room_name(int32_t index)
{
    char text[128];
    std::snprintf(text, sizeof text, "__newroom%d", index);
    return String_Duplicate(text);
}

// Takes over both the room and the name. The room gets a duplicate of the name because the table
// and the room each free their own.
int32_t append(Room* room, char* name)
{
    RoomTable& t = table();
    t.rooms.push_back(room);
    t.names.push_back(name);
    room->name = String_Duplicate(name);
    return int32_t(t.rooms.size()) - 1;
}

}  // namespace

void set_room_order(const int32_t* indices, int32_t count)
{
    table().order.assign(indices, indices + (count > 0 ? count : 0));
}

// The room loader's view of the table (room_load.cpp).
void set_room_slot_count(int32_t count)
{
    // Both vectors change size together, as lookups use one index for both. Slots cut off by a
    // smaller count are not freed here.
    RoomTable& t = table();
    t.rooms.resize(size_t(count), nullptr);
    t.names.resize(size_t(count), nullptr);
}

// Frees what the slot held and takes over the new room and name. The index is not checked, so
// set_room_slot_count must have made the slot first.
void set_room_slot(int32_t index, Room* room, char* name)
{
    RoomTable& t = table();
    Room_Free(t.rooms[size_t(index)]);
    free_owned_text(t.names[size_t(index)]);
    t.rooms[size_t(index)] = room;
    t.names[size_t(index)] = name;
}

void keep_room_code(CCode* code) { table().codes.push_back(code); }

}  // namespace world

void Room_Init()
{
    world::free_table();
    if (world::room_services().gui_display_reset != nullptr) world::room_services().gui_display_reset();
}

bool RoomOrder_Load()
{
    const std::vector<int32_t>& order = data::game_header().room_order;
    world::set_room_order(order.data(), int32_t(order.size()));
    return true;
}

void Room_SetLastInstanceId(int32_t id) { LastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { LastTileId = id; }
bool Room_Prepare() { return true; }

void Room_FreeAll()
{
    world::set_current_room(nullptr, -1);
    PersistentRoomCopies.FreeAll();
    CarriedInstances.Free();
    world::free_table();
}

Room* Room_Get(int32_t index)
{
    const world::RoomTable& t = world::table();
    return index >= 0 && size_t(index) < t.rooms.size() ? t.rooms[size_t(index)] : nullptr;
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

const char* Room_GetName(int32_t index)
{
    const world::RoomTable& t = world::table();
    // Room_Get checks the range, which makes the index valid for names too. The returned text
    // stays the table's and must not be freed.
    if (Room_Get(index) == nullptr || t.names[size_t(index)] == nullptr) return "<undefined>";
    return t.names[size_t(index)];
}

int32_t Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    const world::RoomTable& t = world::table();
    for (size_t i = 0; i < t.rooms.size(); ++i)
        if (t.rooms[i] != nullptr && t.names[i] != nullptr && std::strcmp(t.names[i], name) == 0) return int32_t(i);
    return -1;
}

// Counts empty slots too, which makes it the index the next appended room will get;
// Room_CountExisting leaves them out.
int32_t Room_GetCount() { return int32_t(world::table().rooms.size()); }

int32_t Room_CountExisting()
{
    int32_t n = 0;
    for (Room* room : world::table().rooms) n += room != nullptr ? 1 : 0;
    return n;
}

int32_t Room_GetFirst()
{
    const std::vector<int32_t>& order = world::table().order;
    return order.empty() ? -1 : order.front();
}

int32_t Room_GetLast()
{
    const std::vector<int32_t>& order = world::table().order;
    return order.empty() ? -1 : order.back();
}

// Searches from the back and starts one before the end, so a match always has a follower. In the
// order 3, 5, 3, 7 the room after 3 is 7; for 7 the result is -1.
int32_t Room_GetNextInOrder(int32_t room)
{
    const std::vector<int32_t>& order = world::table().order;
    const int32_t n = int32_t(order.size());
    for (int32_t p = n - 2; p >= 0; --p)
        if (order[size_t(p)] == room) return order[size_t(p) + 1];
    return -1;
}

// Searches from the front, starting at the second place: in the order 3, 5, 3, 7 the room before 3
// is 5.
int32_t Room_GetPreviousInOrder(int32_t room)
{
    const std::vector<int32_t>& order = world::table().order;
    const int32_t n = int32_t(order.size());
    for (int32_t p = 1; p < n; ++p)
        if (order[size_t(p)] == room) return order[size_t(p) - 1];
    return -1;
}

int32_t Room_Add()
{
    const int32_t index = Room_GetCount();
    Room* room = Room_Construct();
    Room_CreateEmptyData(room);
    return world::append(room, world::new_room_name(index));
}

namespace {

// A copy of `source` owning its definitions and record, without instances. Its view cameras belong
// to a template like those made while loading: they are not room copies, which room end destroys.
Room* copy_room(Room* source)
{
    Room* room = Room_Construct();
    // Set before instantiating, so the room already counts as the owner when its definitions are
    // filled in.
    room->ownsDefinitions = true;
    Room_InstantiateFrom(room, source, false, false);
    for (const RoomView& view : room->views)
        if (Camera* camera = CameraManager_FindCamera(view.cameraId)) camera->roomCopy = 0;
    return room;
}

void destroy_view_cameras(Room* room)
{
    for (const RoomView& view : room->views)
        if (view.cameraId != -1) CameraManager_DestroyCamera(view.cameraId);
}

}  // namespace

int32_t Room_Duplicate(int32_t index)
{
    Room* source = Room_Get(index);
    if (source == nullptr) return -1;
    const int32_t newIndex = Room_GetCount();
    return world::append(copy_room(source), world::new_room_name(newIndex));
}

bool Room_Assign(int32_t index, int32_t source)
{
    Room* target = Room_Get(index);
    Room* from = Room_Get(source);
    if (target == nullptr || from == nullptr) return false;
    if (index == source) return true;
    // The copy is complete before the slot changes hands, and it owns everything it holds, so
    // the replaced room can be freed.
    Room* room = copy_room(from);
    // The slot keeps its own name; only the contents come from the source room.
    room->name = String_Duplicate(Room_GetName(index));
    world::table().rooms[size_t(index)] = room;
    // Running copies made from the replaced template shared its definition blocks.
    for (int32_t i = 0; i < PersistentRoomCopies.count; ++i) {
        Room* copy = PersistentRoomCopies.items[i];
        // These pointers must be cleared before Room_Free releases the replaced template, or the
        // copies would keep pointing at freed definitions. Copies that own their definitions are
        // left alone.
        if (copy != nullptr && !copy->ownsDefinitions && copy->instanceDefinitions == target->instanceDefinitions)
            copy->instanceDefinitions = nullptr;
    }
    // Comes before Room_Free because the camera ids are read from the old template's views.
    destroy_view_cameras(target);
    Room_Free(target);
    return true;
}
