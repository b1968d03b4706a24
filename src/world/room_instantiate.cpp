// Room_InstantiateFrom: filling a room from another. Room start makes the running room from its
// template this way (instances created), room_duplicate a copy with its own definitions (no
// instances), room_assign a replacement (instances created).
#include <cstring>

#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/layer_internal.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"

namespace {

// Byte offsets of the three 4-byte words this code touches in a room record; a room that owns its
// definitions gets a new record with these words filled in.
constexpr int32_t kRecordSpeed = 16;
constexpr int32_t kRecordInstances = 48;
constexpr int32_t kRecordTiles = 52;

// Copies the word out with memcpy, so `record + at` need not be aligned. `record` must not be
// null; callers test for that first.
uint32_t record_word(const uint8_t* record, int32_t at)
{
    uint32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}

// Texts are freed and duplicated, so the rooms do not share a caption or code name; the creation
// code itself is shared by pointer.
void copy_settings(Room* room, const Room* source)
{
    world::free_owned_text(room->caption);
    room->caption = String_Duplicate(source->caption);
    room->width = source->width;
    room->height = source->height;
    room->speed = source->speed;
    room->persistent = source->persistent;
    room->colour = source->colour;
    room->showColour = source->showColour;
    world::free_owned_text(room->creationCodeName);
    room->creationCodeName = String_Duplicate(source->creationCodeName);
    room->creationCode = source->creationCode;
    room->physics = source->physics;
    room->gravityX = source->gravityX;
    room->gravityY = source->gravityY;
    room->pixelsToMetres = source->pixelsToMetres;
    for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) room->backgrounds[i] = source->backgrounds[i];
    room->viewsEnabled = source->viewsEnabled;
    room->clearViewBackground = source->clearViewBackground;
    room->clearDisplayBuffer = source->clearDisplayBuffer;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView& v = room->views[i];
        // The struct assignment below overwrites the whole view, so the destination's own surface
        // and camera ids are set aside and put back after it.
        const int32_t surface = v.surfaceId;
        const int32_t camera = v.cameraId;
        v = source->views[i];
        v.surfaceId = surface;
        v.cameraId = camera;
        // With layers on, the kept camera id gives way to that of a new copy of the source view's
        // camera, or to -1 when no copy could be made.
        if (world::layers_enabled()) {
            const Camera* copy = CameraManager_CopyCamera(source->views[i].cameraId);
            v.cameraId = copy != nullptr ? copy->id : -1;
        }
    }
}

void copy_definitions(Room* room, const Room* source)
{
    // A room without its own definitions borrows the source's pointers. The source's definitions
    // must therefore outlive it, and the old pointers are overwritten here without being freed.
    if (!room->ownsDefinitions) {
        room->record = source->record;
        room->dataBase = source->dataBase;
        room->instanceDefinitions = source->instanceDefinitions;
        return;
    }
    DefinitionBlock_Free(room->instanceDefinitions);
    DefinitionBlock_Free(room->tileDefinitions);
    if (room->record != nullptr) QX_FREE(room->record);
    room->record = static_cast<uint8_t*>(QX_ALLOC(ROOM_RECORD_SIZE, true));
    if (source->record != nullptr) std::memcpy(room->record + kRecordSpeed, source->record + kRecordSpeed, 4);
    // Both presence words become 1 even when the source lacks a block; a null block pointer then
    // stands for the missing definitions.
    const uint32_t present = 1;
    std::memcpy(room->record + kRecordInstances, &present, 4);
    std::memcpy(room->record + kRecordTiles, &present, 4);
    // A zero presence word means the source's block pointer is not to be used, and the copy gets
    // null instead.
    const bool sourceInstances = source->record != nullptr && record_word(source->record, kRecordInstances) != 0;
    const bool sourceTiles = source->record != nullptr && record_word(source->record, kRecordTiles) != 0;
    room->instanceDefinitions =
        sourceInstances ? DefinitionBlock_Copy(source->instanceDefinitions, DefinitionBlock_Count(source->instanceDefinitions), 0)
                        : nullptr;
    room->tileDefinitions =
        sourceTiles ? DefinitionBlock_Copy(source->tileDefinitions, DefinitionBlock_Count(source->tileDefinitions), 0) : nullptr;
    room->tileCount = int32_t(DefinitionBlock_Count(room->tileDefinitions));
}

// Matches by id, not by pointer: a carried instance joins the room later (enter_carried), and a
// definition with the same id would give the room a second one.
bool is_carried(int32_t id)
{
    for (int32_t i = 0; i < CarriedInstances.count; ++i)
        if (CarriedInstances.instances[i]->id == id) return true;
    return false;
}

// Builds one placed instance but runs no events; create_in_order does that later, from the ids
// create_instances records.
CInstance* instance_from_definition(Room* room, const InstanceDefinition& d)
{
    CInstance* instance = new CInstance(float(d.x), float(d.y), d.id, d.object, true);
    instance->creationCode = d.creationCode >= 0 ? Code_GetByIndex(d.creationCode) : nullptr;
    instance->preCreateCode = d.preCreateCode >= 0 ? Code_GetByIndex(d.preCreateCode) : nullptr;
    instance->SetImageXscale(d.xscale);
    instance->SetImageYscale(d.yscale);
    instance->image_speed = d.imageSpeed;
    instance->image_index = float(d.imageIndex);
    instance->sequenceHead = instance->sequenceHeadPrevious = instance->image_index;
    // The low 24 bits are the blend colour and the top byte the alpha: 0x7FFFFFFF gives blend
    // 0xFFFFFF and alpha 127 / 255, about 0.498.
    instance->image_blend = d.colour & 0xFFFFFF;
    instance->image_alpha = float(d.colour >> 24) / 255.0f;
    const bool simple = instance->image_xscale == 1.0f && instance->image_yscale == 1.0f && instance->image_angle == 0.0f &&
                        instance->image_blend == 0xFFFFFF && instance->image_alpha == 1.0f;
    if (simple) instance->instanceFlags |= INSTANCE_SIMPLE_DRAW;
    else instance->instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
    instance->SetImageAngle(d.angle);
    runtime::error_event_context().objectIndex = instance->object_index;
    instance->CreatePhysicsBody(room);
    // Finds the layer through the instance element with this id, which is why the layers are
    // copied before instances are made. An instance without such an element is placed later by
    // Room_InstantiateLayers.
    if (auto* entry = room->instanceElements.Find(instance->id);
        world::layers_enabled() && entry != nullptr && entry->value->layer != nullptr)
        Layer_AddInstance(room, entry->value->layer, instance);
    GC_AddRoot(instance);
    room->active.InsertByDepth(instance);
    InstanceIdMap_Add(instance);
    InstanceTree_MarkMoved(instance);
    return instance;
}

// Reads the definitions from the source, not from the room, and needs a non-null `source->record`,
// which the caller checks.
void create_instances(Room* room, Room* source)
{
    const DefinitionBlock* tileSource = record_word(source->record, kRecordTiles) != 0 ? source->tileDefinitions : nullptr;
    const int64_t tileCount = DefinitionBlock_Count(tileSource);
    const int64_t count = DefinitionBlock_Count(source->instanceDefinitions);
    if (count > 0) {
        if (room->creationOrder != nullptr) QX_FREE(room->creationOrder);
        // Sized for every record, though skipped ones leave the tail unused: of 5 records with one
        // null and one carried, 3 ids are stored and creationOrderCount ends at 3.
        room->creationOrder = static_cast<int32_t*>(QX_ALLOC(sizeof(int32_t) * size_t(count), true));
        room->creationOrderCount = 0;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* record = source->instanceDefinitions->records()[i];
            if (record == nullptr) continue;
            const InstanceDefinition d = InstanceDefinition_Load(record);
            if (d.object < 0 || is_carried(d.id)) continue;
            instance_from_definition(room, d);
            room->creationOrder[room->creationOrderCount++] = d.id;
        }
    }
    // Without a tile block in the source, the room's tiles and tile count stay as they were.
    if (tileSource == nullptr) return;
    if (room->tiles != nullptr) QX_FREE(room->tiles);
    room->tiles = nullptr;
    room->tileCount = int32_t(tileCount);
    if (tileCount == 0) return;
    room->tiles = static_cast<OldTile*>(QX_ALLOC(sizeof(OldTile) * size_t(tileCount), true));
    for (int64_t i = 0; i < tileCount; ++i) {
        const uint8_t* record = tileSource->records()[i];
        // A null record still takes a slot, as a default tile, so tile indices keep matching the
        // definition indices.
        room->tiles[i] = record != nullptr ? OldTile_FromDefinition(TileDefinition_Load(record)) : OldTile{};
    }
}

// Copies the live tiles as they now stand, unlike create_instances, which builds them anew from
// definitions.
void copy_tiles(Room* room, const Room* source)
{
    if (room->tiles != nullptr) QX_FREE(room->tiles);
    room->tiles = nullptr;
    room->tileCount = source->tileCount;
    if (source->tileCount <= 0 || source->tiles == nullptr) return;
    room->tiles = static_cast<OldTile*>(QX_ALLOC(sizeof(OldTile) * size_t(source->tileCount), false));
    std::memcpy(room->tiles, source->tiles, sizeof(OldTile) * size_t(source->tileCount));
}

// Every instance of the source is copied as an instance of the internal object.
void copy_instances(Room* room, const Room* source)
{
    for (CInstance* s = source->active.head; s != nullptr; s = s->roomNext) {
        // The id 0 and zero position are placeholders. CopyFrom has to come before the list and id
        // map insertions, which need the copied depth and id.
        CInstance* copy = new CInstance(0.0f, 0.0f, 0, InternalObjectIndex, false);
        copy->CopyFrom(*s, true);
        GC_AddRoot(copy);
        room->active.InsertByDepth(copy);
        InstanceIdMap_Add(copy);
    }
    for (CInstance* s = source->deactivated.head; s != nullptr; s = s->roomNext) {
        CInstance* copy = new CInstance(0.0f, 0.0f, 0, InternalObjectIndex, false);
        copy->CopyFrom(*s, false);
        GC_AddRoot(copy);
        room->deactivated.Append(copy);
        // Set after CopyFrom, so that the copied state cannot overwrite it.
        copy->instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        InstanceIdMap_Add(copy);
    }
}

}  // namespace

// Fills `room` in a fixed order: settings, physics world, layers, definitions, then tiles and
// instances, each step using what the earlier ones left. With a null source, `clear` still empties
// the room.
void Room_InstantiateFrom(Room* room, Room* source, bool clear, bool createInstances)
{
    if (room == nullptr) return;
    if (clear) Room_Clear(room);
    if (source == nullptr) return;
    copy_settings(room, source);
    const world::RoomServices& services = world::room_services();
    // Comes before any instance is made, because instance_from_definition creates physics bodies
    // in this room.
    if (source->physicsWorld != nullptr && services.physics_world_copy != nullptr) {
        if (room->physicsWorld != nullptr && services.physics_world_destroy != nullptr)
            services.physics_world_destroy(room->physicsWorld);
        room->physicsWorld = services.physics_world_copy(source->physicsWorld);
    }
    Room_CopyLayers(room, source);
    copy_definitions(room, source);
    // A room that owns its definitions and creates no instances skips both branches: it has tile
    // definitions but gets no live tiles here.
    if (createInstances && source->record != nullptr) create_instances(room, source);
    else if (!room->ownsDefinitions) copy_tiles(room, source);
    // Runs in both cases, so live instances already in the source are added to those just made
    // from definitions.
    copy_instances(room, source);
}
