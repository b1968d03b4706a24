// Rooms: the Room record (settings, 8 legacy backgrounds, 8 views, creation code, definitions,
// instance lists, legacy tiles and layers), its construction, clearing and freeing, the
// instantiation that fills a room from another and creates its instances, the bookkeeping of the
// instance lists, and the per-step updates of legacy backgrounds and layers. Room start and room
// end are in world/room_lifecycle.h, the room table in world/room_table.h.
//
// Rooms in the room table are templates; the room that runs is a copy made at room start, kept in
// PersistentRoomCopies under its index (world/room_lifecycle.h).
//
// Instance lists: the active list runs from the smallest depth to the greatest; an instance goes
// after the last instance whose sort depth is not greater than its depth, so equal depths keep
// their insertion order. The deactivated list is in order of deactivation. To link an instance
// means: collector root added, inserted into the active list by depth, entered in InstanceIdMap,
// placed on a layer. Rooms never delete instances: removal takes an instance out of every list and
// releases its root, and the collector frees it.
//
// Ownership: a Room owns its caption, creation-code name, name, tiles, layers and maps, and, when
// `ownsDefinitions` is set, its record and definition blocks (otherwise they point into the game
// data or are shared with the room it was made from). The creation code is shared (the room table
// owns it). Instances are borrowed.
// Thread: main thread only.
// Failure: a null room or instance makes the operations do nothing; Room_CreateInstanceOnLayer with
// a null layer returns null.
#pragma once

#include <cstdint>

#include "runtime/hash_map.h"
#include "world/instance_lists.h"
#include "world/layer.h"

class CCode;
class CInstance;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool htiled = true, vtiled = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool visible = false;
    float x = 0.0f, y = 0.0f, width = 640.0f, height = 480.0f;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t borderX = 32, borderY = 32;
    int32_t speedX = -1, speedY = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

// A 48-byte instance definition of the room data, as it lies in the file or in an owned block.
struct InstanceDefinition {
    int32_t x, y;
    int32_t object;          // negative: nothing is created
    int32_t id;
    int32_t creationCode;    // after loading: a slot of the code table, -1 none
    float xscale, yscale, imageSpeed;
    int32_t imageIndex;
    uint32_t colour;         // blend in the low 24 bits, alpha x 255 on top
    float angle;
    int32_t preCreateCode;   // as creationCode
};
static_assert(sizeof(InstanceDefinition) == 48, "instance definitions are 48 bytes");
InstanceDefinition InstanceDefinition_Load(const uint8_t* record);
void InstanceDefinition_Store(uint8_t* record, const InstanceDefinition& definition);

constexpr int32_t ROOM_RECORD_SIZE = 96;
constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
constexpr int32_t ROOM_VIEW_COUNT = 8;

using LayerIdMap = runtime::RobinHoodMap<int32_t, Layer*, runtime::IntKeyTraits, 128>;
using ElementIdMap = runtime::RobinHoodMap<int32_t, LayerElement*, runtime::IntKeyTraits, 128>;
using InstanceElementMap = runtime::RobinHoodMap<int32_t, InstanceElement*, runtime::IntKeyTraits, 128>;

// A growable list of int32 ids (capacity doubles, starting at 1).
struct IdList {
    int32_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    void Append(int32_t id);
    // The last entry moves into the removed entry's place.
    void RemoveSwap(int32_t id);
    bool Contains(int32_t id) const;
    void Free();
};

struct Room {
    // Use Room_Construct / Room_Destroy.
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    int32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomView views[ROOM_VIEW_COUNT];
    char* creationCodeName = nullptr;
    CCode* creationCode = nullptr;   // shared; owned by the room table
    bool physics = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.0f;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    int32_t* creationOrder = nullptr;
    int32_t creationOrderCount = 0;
    uint8_t* record = nullptr;       // in the game data, or owned when ownsDefinitions
    uint8_t* dataBase = nullptr;
    void* physicsWorld = nullptr;    // made by the physics subsystem (room services)
    int32_t tileCount = 0;
    OldTile* tiles = nullptr;
    DefinitionBlock* tileDefinitions = nullptr;
    DefinitionBlock* instanceDefinitions = nullptr;
    char* name = nullptr;
    bool ownsDefinitions = false;
    bool ownsDefinitionBlocks = false;  // a loaded room: its blocks are its own, the records the data's
    Layer* firstLayer = nullptr;
    Layer* lastLayer = nullptr;
    int32_t layerCount = 0;
    LayerIdMap layerIds;
    ElementIdMap elementIds;
    LayerElement* lastElement = nullptr;
    InstanceElementMap instanceElements;
    IdList sequenceElements;
    IdList fxLayers;
};

// ---- construction and teardown ----
// A new empty room with the defaults and fresh maps of 128 buckets.
Room* Room_Construct();
// Back to the defaults (keeps the creation code, gravity, physics scale, data base, name and
// ownsDefinitions); deletes the instances from the lists, frees tiles, layers and maps (fresh
// empty maps afterwards).
void Room_Clear(Room* room);
// The room's teardown (see the .cpp), then the memory. Null does nothing.
void Room_Free(Room* room);
// The own record of a room made by room_add: speed 30, an empty tile block, no instances.
void Room_CreateEmptyData(Room* room);
// room_instance_add: appends a definition with id ++LastInstanceId; returns the id.
int32_t Room_AddInstanceDefinition(Room* room, float x, float y, int32_t object);
// room_instance_clear: does nothing.
void Room_ClearInstanceDefinitions(Room* room);

// ---- instances ----
CInstance* Room_CreateInstanceAtDepth(Room* room, float x, float y, int32_t depth, int32_t object);
CInstance* Room_CreateInstanceOnLayer(Room* room, float x, float y, Layer* layer, int32_t object);
void Room_AddInstance(Room* room, CInstance* instance);
void Room_RemoveInstance(Room* room, CInstance* instance, bool releaseRoot);
// Room_RemoveInstance without releasing the root, keeping the object link.
void Room_DetachInstance(Room* room, CInstance* instance);
void Room_UnlinkInstance(Room* room, CInstance* instance);
void Room_DeleteActiveInstances(Room* room);
void Room_DeleteDeactivatedInstances(Room* room);
// After each event pass: every destroyed instance leaves every list; the spatial index is rebuilt
// when more than 250 went at once. Returns how many left.
int32_t Room_PurgeDestroyedInstances(Room* room);
// Moves instances between the active and deactivated lists by their deactivated flag.
void Room_UpdateActivation(Room* room);
// Room_UpdateActivation, then empties ActivationChangeList (as its Clear does). The walk over the
// lists clears the entries' membership bits on the way, so that with every entry on the room's
// lists no second pass over the instances is made.
void Room_ApplyActivationChanges(Room* room);
// Clean-up event on every active persistent instance (destroyed ones included).
void Room_CleanUpPersistentInstances(Room* room);

// ---- per step ----
void Room_ScrollBackgrounds(Room* room);
// Layer scrolling and element animation with the game clock's frames per second `fps`.
void Room_UpdateLayers(Room* room, double fps);
// Stable sort of the legacy tiles, greatest depth first.
void Room_SortTilesByDepth(Room* room);

// ---- lists kept for drawing and effects ----
void Room_AddFxLayer(Room* room, int32_t layerId);
void Room_RemoveFxLayer(Room* room, int32_t layerId);
void Room_ClearFxLayers(Room* room);
void Room_AddSequenceElementId(Room* room, int32_t elementId);
void Room_RemoveSequenceElementId(Room* room, int32_t elementId);

// ---- instantiation ----
// Fills `room` from `source` (see room_instantiate.cpp); with `createInstances` the instances of
// the source's definitions are made (no events run) and their ids kept in creationOrder.
void Room_InstantiateFrom(Room* room, Room* source, bool clear, bool createInstances);
