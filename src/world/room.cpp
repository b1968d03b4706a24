// The Room record: construction, clearing, freeing, the own definitions of rooms made at run time,
// the id lists kept for drawing and effects, and the per-step scrolling, layer animation and tile
// sorting.
#include "world/room.h"

#include <cmath>
#include <cstring>

#include "runtime/memory_manager.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_tree.h"
#include "world/layer_internal.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/room_table.h"

// ---- definitions ----

InstanceDefinition InstanceDefinition_Load(const uint8_t* record)
{
    InstanceDefinition d;
    std::memcpy(&d, record, sizeof d);
    return d;
}

void InstanceDefinition_Store(uint8_t* record, const InstanceDefinition& definition)
{
    std::memcpy(record, &definition, sizeof definition);
}

// ---- id lists ----

void IdList::Append(int32_t id)
{
    if (count == capacity) {
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        items = static_cast<int32_t*>(QX_REALLOC(items, sizeof(int32_t) * size_t(grown)));
        capacity = grown;
    }
    items[count++] = id;
}

void IdList::RemoveSwap(int32_t id)
{
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == id) {
            items[i] = items[--count];
            return;
        }
}

bool IdList::Contains(int32_t id) const
{
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == id) return true;
    return false;
}

void IdList::Free()
{
    if (items != nullptr) QX_FREE(items);
    items = nullptr;
    count = capacity = 0;
}

void Room_AddFxLayer(Room* room, int32_t layerId)
{
    if (room != nullptr && !room->fxLayers.Contains(layerId)) room->fxLayers.Append(layerId);
}
void Room_RemoveFxLayer(Room* room, int32_t layerId)
{
    if (room != nullptr) room->fxLayers.RemoveSwap(layerId);
}
void Room_ClearFxLayers(Room* room)
{
    if (room != nullptr) room->fxLayers.count = 0;
}
void Room_AddSequenceElementId(Room* room, int32_t elementId)
{
    if (room != nullptr) room->sequenceElements.Append(elementId);
}
void Room_RemoveSequenceElementId(Room* room, int32_t elementId)
{
    if (room != nullptr) room->sequenceElements.RemoveSwap(elementId);
}

// ---- construction and teardown ----

namespace {

void reset_settings(Room* room)
{
    room->speed = 30;
    room->width = 640;
    room->height = 480;
    room->persistent = false;
    room->colour = 0xC0C0C0;
    room->showColour = true;
    for (RoomBackground& b : room->backgrounds) b = RoomBackground{};
    room->viewsEnabled = false;
    room->clearViewBackground = false;
    room->clearDisplayBuffer = false;
    for (RoomView& v : room->views) {
        const int32_t surface = v.surfaceId;
        const int32_t camera = v.cameraId;
        v = RoomView{};
        v.surfaceId = surface;
        v.cameraId = world::layers_enabled() ? -1 : camera;
    }
    room->physics = false;
}

void free_definitions(Room* room)
{
    if (room->ownsDefinitions || room->ownsDefinitionBlocks) {
        DefinitionBlock_Free(room->instanceDefinitions);
        DefinitionBlock_Free(room->tileDefinitions);
    }
    if (room->ownsDefinitions && room->record != nullptr) QX_FREE(room->record);
    room->ownsDefinitionBlocks = false;
    room->instanceDefinitions = nullptr;
    room->tileDefinitions = nullptr;
    room->record = nullptr;
}

}  // namespace

Room* Room_Construct()
{
    Room* room = new Room();
    Room_Clear(room);
    return room;
}

namespace {

// Room_Clear without the index reset (Room_Free resets the index once the running room is back).
void clear_contents(Room* room)
{
    free_definitions(room);
    world::free_owned_text(room->caption);
    room->caption = nullptr;
    world::free_owned_text(room->creationCodeName);
    room->creationCodeName = nullptr;
    reset_settings(room);
    Room_DeleteActiveInstances(room);
    Room_DeleteDeactivatedInstances(room);
    if (room->creationOrder != nullptr) QX_FREE(room->creationOrder);
    room->creationOrder = nullptr;
    room->creationOrderCount = 0;
    if (room->tiles != nullptr) QX_FREE(room->tiles);
    room->tiles = nullptr;
    room->tileCount = 0;
    // Freeing the layers also leaves the id maps without buckets (the next insertion gives them
    // fresh ones of 128) and forgets the last element.
    Room_FreeLayers(room);
    room->sequenceElements.count = 0;
}

// A reset room starts with an index of the running room's instances that tracks only the objects
// that ask for it.
void reset_running_index()
{
    TreeTracksAllInstances = false;
    InstanceTree_Rebuild(false);
}

}  // namespace

void Room_Clear(Room* room)
{
    if (room == nullptr) return;
    clear_contents(room);
    reset_running_index();
}

void Room_Free(Room* room)
{
    if (room == nullptr) return;
    Room* const savedRoom = CurrentRoom;
    const int32_t savedIndex = CurrentRoomIndex;
    world::set_current_room(room, savedRoom == room ? savedIndex : -1);
    if (world::layers_enabled()) {
        for (CInstance* i = room->active.head; i != nullptr;) {
            CInstance* next = i->roomNext;
            if ((i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0)
                PerformEvent_Safe(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
        // Carried instances go on to the next room: they leave this one with their root and object.
        for (int32_t c = 0; c < CarriedInstances.count; ++c) Room_DetachInstance(room, CarriedInstances.instances[c]);
    }
    clear_contents(room);
    if (room->physicsWorld != nullptr && world::room_services().physics_world_destroy != nullptr)
        world::room_services().physics_world_destroy(room->physicsWorld);
    room->physicsWorld = nullptr;
    world::free_owned_text(room->name);
    room->name = nullptr;
    room->sequenceElements.Free();
    room->fxLayers.Free();
    world::set_current_room(savedRoom == room ? nullptr : savedRoom, savedRoom == room ? -1 : savedIndex);
    // The clearing's index reset, done once the running room is back: a running room that goes on
    // (a template freed by room_assign) keeps an index of its own instances.
    reset_running_index();
    delete room;
}

void Room_CreateEmptyData(Room* room)
{
    if (room == nullptr) return;
    free_definitions(room);
    room->ownsDefinitions = true;
    room->record = static_cast<uint8_t*>(QX_ALLOC(ROOM_RECORD_SIZE, true));
    const int32_t speed = 30;
    std::memcpy(room->record + 16, &speed, 4);
    // Non-zero list entries say "has a list": the blocks themselves hang off the Room.
    const uint32_t present = 1;
    std::memcpy(room->record + 48, &present, 4);
    std::memcpy(room->record + 52, &present, 4);
    room->tileDefinitions = DefinitionBlock_New(0);
    room->instanceDefinitions = nullptr;
}

int32_t Room_AddInstanceDefinition(Room* room, float x, float y, int32_t object)
{
    if (room == nullptr) return -1;
    const int64_t count = DefinitionBlock_Count(room->instanceDefinitions);
    DefinitionBlock* grown = DefinitionBlock_Copy(room->instanceDefinitions, count, 1);
    const bool blocksOwned = room->ownsDefinitions || room->ownsDefinitionBlocks;
    if (blocksOwned) DefinitionBlock_Free(room->instanceDefinitions);
    room->instanceDefinitions = grown;
    if (!room->ownsDefinitions) {
        // The room's records lay in the game data; it owns copies of them from now on, and a
        // record of its own keeps the "has instances" entry.
        DefinitionBlock* tiles = DefinitionBlock_Copy(room->tileDefinitions, DefinitionBlock_Count(room->tileDefinitions), 0);
        if (blocksOwned) DefinitionBlock_Free(room->tileDefinitions);
        room->tileDefinitions = tiles;
        room->ownsDefinitions = true;
        room->ownsDefinitionBlocks = false;
        uint8_t* record = static_cast<uint8_t*>(QX_ALLOC(ROOM_RECORD_SIZE, true));
        if (room->record != nullptr) std::memcpy(record + 16, room->record + 16, 4);
        room->record = record;
        const uint32_t present = 1;
        std::memcpy(room->record + 52, &present, 4);
    }
    const uint32_t present = 1;
    std::memcpy(room->record + 48, &present, 4);
    InstanceDefinition d{};
    d.x = int32_t(x);
    d.y = int32_t(y);
    d.object = object;
    d.id = ++LastInstanceId;
    d.creationCode = -1;
    d.preCreateCode = -1;
    d.xscale = d.yscale = d.imageSpeed = 1.0f;
    d.colour = 0xFFFFFFFF;
    InstanceDefinition_Store(grown->records()[count], d);
    return d.id;
}

void Room_ClearInstanceDefinitions(Room*) {}

// ---- per step ----

void Room_ScrollBackgrounds(Room* room)
{
    if (room == nullptr) return;
    for (RoomBackground& b : room->backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

namespace {

int32_t frame_count(int32_t sprite)
{
    auto count = world::instance_services().sprite_frame_count;
    auto exists = world::instance_services().sprite_exists;
    if (count == nullptr || (exists != nullptr && !exists(sprite))) return 0;
    return count(sprite);
}

// Advances an image index by its speed (per step, or per second at `fps`) and wraps it once.
void advance_frame(float* index, float speed, int32_t speedType, double fps, int32_t frames)
{
    if (speedType == 1) *index += speed;
    else if (fps != 0.0) *index += float(double(speed) / fps);
    const float n = float(frames);
    if (*index >= n) *index -= n;
    else if (*index < 0.0f) *index += n;
}

}  // namespace

void Room_UpdateLayers(Room* room, double fps)
{
    if (room == nullptr || !world::layers_enabled()) return;
    const world::RoomServices& services = world::room_services();
    for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind == LAYER_ELEMENT_BACKGROUND) {
                LayerBackground* b = static_cast<BackgroundElement*>(e)->background;
                if (b != nullptr) advance_frame(&b->imageIndex, b->imageSpeed, b->speedType, fps, frame_count(b->sprite));
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                auto* s = static_cast<SpriteElement*>(e);
                const bool sequenced = services.advance_sprite_sequence != nullptr &&
                                       services.advance_sprite_sequence(s->sprite, &s->headPos, &s->headDir, &s->imageIndex,
                                                                        s->imageSpeed, fps, s->id);
                if (!sequenced) advance_frame(&s->imageIndex, s->imageSpeed, s->speedType, fps, frame_count(s->sprite));
            } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
                auto* t = static_cast<TilemapElement*>(e);
                double frameTime = 0.0;
                int32_t frames = 0;
                if (services.tileset_timing != nullptr && services.tileset_timing(t->tileset, &frameTime, &frames) &&
                    frameTime > 0.0 && frames > 0 && fps != 0.0) {
                    t->frame = float(std::fmod(double(t->frame) + (1000000.0 / frameTime) / fps, double(frames)));
                }
            } else if (e->kind == LAYER_ELEMENT_INSTANCE) {
                // Deactivated instances stand at the end of the list: nothing animates after them.
                const CInstance* instance = static_cast<InstanceElement*>(e)->instance;
                if (instance != nullptr && (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) break;
            }
        }
    }
}

void Room_SortTilesByDepth(Room* room)
{
    if (room == nullptr || room->tileCount < 2) return;
    OldTile* t = room->tiles;
    bool sorted = true;
    for (int32_t i = 1; i < room->tileCount && sorted; ++i) sorted = t[i - 1].depth >= t[i].depth;
    if (sorted) return;
    for (int32_t i = 1; i < room->tileCount; ++i) {
        const OldTile moving = t[i];
        int32_t j = i - 1;
        while (j >= 0 && t[j].depth < moving.depth) {
            t[j + 1] = t[j];
            --j;
        }
        t[j + 1] = moving;
    }
}
