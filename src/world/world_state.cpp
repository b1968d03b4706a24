/*
 * Brings the world back to start-up by calling the reset and free routines of many modules and by
 * assigning default values to the state they expose. One routine does this in a fixed sequence:
 * the current room is dropped before the rooms are freed, instances go before the object table
 * that lists them, and the services are cleared at the end. It keeps no state of its own.
 */
#include "world/world_state.h"

#include "data/ds_pools.h"
#include "runtime/gc.h"
#include "world/asset_lookup.h"
#include "world/builtin_variables.h"
#include "world/camera.h"
#include "world/collision.h"
#include "world/collision_builtins.h"
#include "world/collision_pass.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/layer.h"
#include "world/layer_effects.h"
#include "world/object_table.h"
#include "world/motion_planning.h"
#include "world/path.h"
#include "world/room_draw.h"
#include "world/room_draw_services.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/room_table.h"
#include "world/views.h"

void world::reset_state()
{
    // Comes before Room_FreeAll, so the current room never points at a freed one.
    set_current_room(nullptr, -1);
    running_room() = RunningRoomView{};
    Room_FreeAll();
    reset_layer_effects();
    release_layer_script_instance();
    camera_manager_reset();
    Path_FreeAll();
    reset_motion_planning();
    reset_layer_id_counters();
    LayerTargetRoom = -1;
    GlobalTileMask = 0x7FFFFFFF;
    LastInstanceId = 100000;
    game_flow_reset();
    PendingRoomCode = runtime::kPendingRoomNone;
    EventPassCounter = 0;
    InstanceTree_Reset();
    TreeTracksAllInstances = false;
    CollisionPassCounter = 0;
    RoomDraw_Reset();
    Layer_SetForceDepth(false, 0);
    Views_ResetCameraCache();
    // The accessor returns a reference, so this resets the settings in place: width and height go
    // back to -1, both scales to 1.
    Gui_Settings() = GuiSettings{};
    Views_SetPortScale(1.0f, 1.0f);
    Runner_ResetGameGlobals();
    Asset_ResetTableLookups();

    // The data structures hold collector values (arrays, structs): they go before the collector's
    // objects.
    // Then instances: they leave their objects' lists before the table and the lists go.
    DS_FreeAll();
    runtime::gc_free_everything();
    Object_FreeAll();
    InstanceIdMap_Clear();
    ActivationChangeList.Free();
    DepthChangeList.Free();
    ObjectChangeList.Free();
    ObjectLists_Free();
    set_layers_enabled(false);

    // Cleared after the teardown above, so code running while rooms and instances are freed still
    // finds its services installed.
    room_services() = RoomServices{};
    room_draw_services() = RoomDrawServices{};
    instance_services() = InstanceServices{};
    event_dispatch_services() = EventDispatchServices{};
    collision_services() = CollisionServices{};
    collision_list_services() = CollisionListServices{};
    builtin_var_services() = BuiltinVarServices{};
}
