// Room start and room end, in the order of the header's description. Each event pass is followed by
// the frame loop's active-list update and the purge of destroyed instances.
#include "world/room_lifecycle.h"

#include <cmath>

#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "world/camera.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/layer_internal.h"
#include "world/object_definition.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_services.h"
#include "world/room_table.h"

RoomCopies PersistentRoomCopies;
CarriedInstanceList CarriedInstances;

namespace {

void after_pass(Room* room)
{
    if (world::room_services().update_active_lists != nullptr) world::room_services().update_active_lists();
    Room_PurgeDestroyedInstances(room);
}

void run_code(CInstance* instance, CCode* code, int32_t flag)
{
    RValue result = RValue_MakeUndefined();
    Code_Execute(instance, instance, code, &result, flag);
    RValue_Release(&result);
}

void drop_physics_body(CInstance* instance)
{
    if (instance->physicsBody != nullptr && world::instance_services().destroy_body != nullptr)
        world::instance_services().destroy_body(instance->physicsBody);
    instance->physicsBody = nullptr;
}

void join_object_lists(CInstance* instance)
{
    if (instance->object != nullptr && !instance->object->instances.Contains(instance))
        Object_AddInstance(instance->object, instance);
}

// A kept persistent room taken up again (it is the running room already): its instances rejoin
// the world and the spatial index is built from them, with the objects' tracked flags cleared.
// The rebuild alone enters them: it makes a new tree, clears every instance's entry flag, recomputes
// the live boxes into it and queues the collision checks, so adding each instance first would only
// fill a tree that is thrown away.
void resume_kept_room(Room* room)
{
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) {
        join_object_lists(i);
        i->RecreatePhysicsBody(room);
        InstanceIdMap_Add(i);
    }
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->roomNext) i->RecreatePhysicsBody(room);
    InstanceTree_Rebuild(true);
}

CInstance* active_with_id(Room* room, int32_t id)
{
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext)
        if (i->id == id) return i;
    return nullptr;
}

// Step 5 of room start: one carried persistent instance enters the room.
void enter_carried(Room* room, CInstance* carried, const char* layerName)
{
    Layer* layer = layerName != nullptr ? Room_FindLayerByName(room, layerName) : nullptr;
    if (layer == nullptr && layerName != nullptr) layer = Room_CreateLayer(room, int32_t(std::trunc(carried->depth)), layerName);
    CInstance* older = active_with_id(room, carried->id);
    if (older != nullptr && older != carried) {
        // A kept persistent room holds an older copy: it takes the carried instance's state, and the
        // carried instance leaves the world for good.
        if (world::layers_enabled()) {
            older->depth = carried->depth;
            Room_RemoveInstanceFromLayer(room, older);
        }
        // The copy takes the carried instance's flags and box: its index entry goes first (a flag
        // cleared over a live entry would leave the index pointing at it), and it is queued to
        // come back with its new box.
        InstanceTree_Remove(older);
        older->CopyFrom(*carried, true);
        older->RecreatePhysicsBody(room);
        older->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_TREE);
        older->layer = layer != nullptr ? layer->id : -1;
        Room_AddInstanceToLayer(room, older);
        older->instanceFlags |= INSTANCE_CARRIED | INSTANCE_BBOX_DIRTY;
        InstanceTree_MarkMoved(older);
        carried->RemoveFromWorld();
        GC_RemoveRoot(carried);
        return;
    }
    join_object_lists(carried);
    carried->instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(carried);
    if (auto* entry = room->instanceElements.Find(carried->id); entry != nullptr)
        Room_DeleteElement(room, entry->value->id, false, false);
    carried->RecreatePhysicsBody(room);
    room->active.InsertByDepth(carried);
    InstanceIdMap_Add(carried);
    carried->instanceFlags &= ~INSTANCE_ON_LAYER;
    carried->layer = layer != nullptr ? layer->id : -1;
    Room_AddInstanceToLayer(room, carried);
    carried->instanceFlags &= ~INSTANCE_IN_TREE;
    carried->instanceFlags |= INSTANCE_CARRIED;
}

// Step 6: creation events and codes in definition order.
void create_in_order(Room* room)
{
    for (int32_t k = 0; k < room->creationOrderCount; ++k) {
        CInstance* i = Instance_FindById(room->creationOrder[k]);
        if (i == nullptr) continue;
        if ((i->instanceFlags & INSTANCE_CARRIED) != 0) {
            i->instanceFlags &= ~INSTANCE_CARRIED;
            continue;
        }
        if ((i->instanceFlags & INSTANCE_DESTROYED) != 0) continue;
        PerformEvent(i, i, i->object_index, EVENT_PRECREATE, 0);
        if (i->preCreateCode != nullptr) run_code(i, i->preCreateCode, 1);
        PerformEvent(i, i, i->object_index, EVENT_CREATE, 0);
        if (i->creationCode != nullptr) run_code(i, i->creationCode, 1);
        i->instanceFlags |= INSTANCE_CREATED;
    }
    if (room->creationOrder != nullptr) QX_FREE(room->creationOrder);
    room->creationOrder = nullptr;
    room->creationOrderCount = 0;
}

// Step 9: the room creation code, with a scratch instance as self and other.
void run_room_creation_code(Room* room)
{
    runtime::ErrorEventContext& context = runtime::error_event_context();
    struct Restore {
        runtime::ErrorEventContext& context;
        runtime::ErrorEventContext saved;
        CInstance* scratch;
        ~Restore()
        {
            context.objectIndex = saved.objectIndex;
            context.eventType = saved.eventType;
            context.eventNumber = saved.eventNumber;
            world::release_scratch_instance(scratch);
        }
    } restore{context, context, world::make_scratch_instance()};
    context.objectIndex = -1;
    context.eventType = runtime::kEventTypeRoomCreation;
    context.eventNumber = -1;
    run_code(restore.scratch, room->creationCode, 0);
}

// Puts the pending room code back however the room end passes leave.
struct PendingRoomCodeScope {
    int32_t saved = PendingRoomCode;
    PendingRoomCodeScope() { PendingRoomCode = runtime::kPendingRoomNone; }
    ~PendingRoomCodeScope() { PendingRoomCode = saved; }
};

}  // namespace

// ---- RoomCopies and CarriedInstanceList ----

void RoomCopies::EnsureIndex(int32_t index)
{
    if (index < count) return;
    const int32_t grown = index + 1;
    items = static_cast<Room**>(QX_REALLOC(items, sizeof(Room*) * size_t(grown)));
    for (int32_t i = count; i < grown; ++i) items[i] = nullptr;
    count = grown;
}

void RoomCopies::FreeAll()
{
    for (int32_t i = 0; i < count; ++i) Room_Free(items[i]);
    if (items != nullptr) QX_FREE(items);
    items = nullptr;
    count = 0;
}

void CarriedInstanceList::Append(CInstance* instance, const char* layerName)
{
    if (count == capacity) {
        capacity = capacity == 0 ? 8 : capacity * 2;
        instances = static_cast<CInstance**>(QX_REALLOC(instances, sizeof(CInstance*) * size_t(capacity)));
        layerNames = static_cast<char**>(QX_REALLOC(layerNames, sizeof(char*) * size_t(capacity)));
    }
    instances[count] = instance;
    layerNames[count] = String_Duplicate(layerName);
    ++count;
}

void CarriedInstanceList::Clear()
{
    for (int32_t i = 0; i < count; ++i) world::free_owned_text(layerNames[i]);
    count = 0;
}

void CarriedInstanceList::Free()
{
    Clear();
    if (instances != nullptr) QX_FREE(instances);
    if (layerNames != nullptr) QX_FREE(layerNames);
    instances = nullptr;
    layerNames = nullptr;
    capacity = 0;
}

namespace world {

void set_current_room(Room* room, int32_t index)
{
    RunningRoomView& view = running_room();
    view.room = room;
    view.active = room != nullptr ? &room->active : nullptr;
    view.deactivated = room != nullptr ? &room->deactivated : nullptr;
    view.index = index;
}

}  // namespace world

void Room_Start(int32_t index, bool firstRoom)
{
    const world::RoomServices& services = world::room_services();
    PendingRoomCode = runtime::kPendingRoomNone;
    if (firstRoom && services.input_clear != nullptr) services.input_clear();
    if (services.effects_clear != nullptr) services.effects_clear();

    PersistentRoomCopies.EnsureIndex(index);
    Room* room = PersistentRoomCopies.items[index];
    world::set_current_room(room, index);
    const bool newRoom = room == nullptr;
    if (newRoom) {
        room = Room_Construct();
        PersistentRoomCopies.items[index] = room;
        Room_InstantiateFrom(room, Room_Get(index), false, true);
        world::set_current_room(room, index);
    } else {
        resume_kept_room(room);
    }

    if (InstanceTree == nullptr) InstanceTree_Rebuild(false);
    if (world::layers_enabled()) CameraManager_RoomStart();
    Room_InstantiateLayers(room);
    if (services.particles_enter_room != nullptr) services.particles_enter_room();
    if (services.screen_from_ports != nullptr) services.screen_from_ports(room);

    for (int32_t c = 0; c < CarriedInstances.count; ++c)
        enter_carried(room, CarriedInstances.instances[c], CarriedInstances.layerNames[c]);
    CarriedInstances.Clear();

    if (newRoom) create_in_order(room);
    after_pass(room);
    if (firstRoom) {
        PerformEvent_AllInstances(EVENT_OTHER, EVENT_OTHER_GAME_START);
        after_pass(room);
    }
    if (newRoom && room->creationCode != nullptr && room->creationCodeName != nullptr) run_room_creation_code(room);
    PerformEvent_AllInstances(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    if (services.layer_effects_call != nullptr) services.layer_effects_call("room_start");
    after_pass(room);
}

void Room_End(bool gameEnding)
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    const world::RoomServices& services = world::room_services();
    for (const RoomView& view : room->views)
        if (view.cameraId != -1)
            if (Camera* camera = CameraManager_FindCamera(view.cameraId)) camera->keep = room->persistent ? 1 : 0;
    if (world::layers_enabled()) CameraManager_ReleaseRoomCameras();
    after_pass(room);
    {
        PendingRoomCodeScope pending;
        if (services.layer_effects_call != nullptr) services.layer_effects_call("room_end");
        PerformEvent_AllInstances(EVENT_OTHER, EVENT_OTHER_ROOM_END);
        after_pass(room);
        if (gameEnding) {
            PerformEvent_AllInstances(EVENT_OTHER, EVENT_OTHER_GAME_END);
            Room_CleanUpPersistentInstances(room);
            after_pass(room);
        }
    }
    if (services.particles_leave_room != nullptr) services.particles_leave_room();
    if (services.input_room_end != nullptr) services.input_room_end();
    Room_UpdateActivation(room);

    CarriedInstances.Clear();
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) {
        drop_physics_body(i);
        if ((i->instanceFlags & INSTANCE_PERSISTENT) == 0 || i->IsDestroyedOrDeactivated()) continue;
        const Layer* layer = Room_FindLayerById(room, i->layer);
        CarriedInstances.Append(i, layer != nullptr && !layer->dynamic ? layer->name : nullptr);
    }

    if (room->persistent) {
        for (int32_t c = 0; c < CarriedInstances.count; ++c) Room_DetachInstance(room, CarriedInstances.instances[c]);
        after_pass(room);
        for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) {
            if ((i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) != 0) continue;
            if (i->object != nullptr) Object_RemoveInstance(i->object, i);
            const int32_t layerId = i->layer;
            Room_RemoveInstanceFromLayer(room, i);
            i->layer = layerId;
            InstanceIdMap_Remove(i);
        }
        Room_ReleaseLayerElements(room);
        InstanceTree_Reset();
    } else {
        Room_ReleaseLayerElements(room);
        PersistentRoomCopies.items[CurrentRoomIndex] = nullptr;
        Room_Free(room);
    }
    world::set_current_room(nullptr, CurrentRoomIndex);
    // The game's end leaves no index behind either (a freed room's clearing already emptied it).
    if (gameEnding) InstanceTree_Reset();
}
