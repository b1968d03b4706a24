/*
 * Carries out requests from game code to create, change and destroy instances, to change rooms and
 * to end the game. Creation checks the room and the object, has the room make the instance, and
 * passes it to finish_create for its events. Destruction only flags and counts, leaving the purge
 * to the room. Room and game requests meet in PendingRoomCode, where a later accepted request
 * replaces an earlier one. The file's own state is the destruction bookkeeping and two game-end
 * flags, all cleared by game_flow_reset.
 */
#include "world/game_flow.h"

#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/gc_barrier.h"
#include "runtime/object_base.h"
#include "runtime/script_ref.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_table.h"

namespace {

world::DestroyBookkeeping g_destroyed;
// Set only while the game-end list runs, so that a script in the list which ends the game again
// does not start the list a second time.
bool g_gameEndRunning = false;
bool g_gameEndDone = false;  // the list's count is -1

// False is returned only when VM_ThrowError comes back, which it does while errors are suppressed;
// callers must then give up with null.
bool check_object(int32_t object)
{
    if (Object_Exists(object)) return true;
    VM_ThrowError("Creating instance for non-existing object: %d", object);
    return false;
}

// Steps 3 to 5 of creation: the owner, Pre-Create and Create, the created flag.
CInstance* finish_create(CInstance* instance, QXObjectBase* owningSequence)
{
    if (instance == nullptr) return nullptr;
    // The owner is stored before the events, so Pre-Create and Create code already finds the
    // instance tied to its sequence. The write barrier follows the store to tell the collector of
    // the new reference.
    if (owningSequence != nullptr) {
        instance->instanceFlags |= INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_DRAWN;
        instance->sequenceInstance = owningSequence;
        GC_WriteBarrier(instance, owningSequence);
    }
    PerformEvent_Safe(instance, instance, EVENT_PRECREATE, 0);
    PerformEvent_Safe(instance, instance, EVENT_CREATE, 0);
    // Set after both events, so code running in Pre-Create or Create still sees the flag clear.
    instance->instanceFlags |= INSTANCE_CREATED;
    return instance;
}

}  // namespace

CInstance* Instance_CreateDepth(int32_t object, float x, float y, int32_t depth, QXObjectBase* owningSequence)
{
    // The room is tested before the object, so without a current room even a missing object gives
    // null and raises no error.
    if (CurrentRoom == nullptr) return nullptr;
    if (!check_object(object)) return nullptr;
    return finish_create(Room_CreateInstanceAtDepth(CurrentRoom, x, y, depth, object), owningSequence);
}

CInstance* Instance_CreateLayer(int32_t object, float x, float y, int32_t layerId, QXObjectBase* owningSequence)
{
    if (CurrentRoom == nullptr) return nullptr;
    if (!check_object(object)) return nullptr;
    Layer* layer = Room_FindLayerById(CurrentRoom, layerId);
    if (layer == nullptr) {
        DebugConsole_Printf("Specified layer does not exist\n");
        return nullptr;
    }
    return finish_create(Room_CreateInstanceOnLayer(CurrentRoom, x, y, layer, object), owningSequence);
}

CInstance* Instance_CreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                      QXObjectBase* owningSequence)
{
    if (CurrentRoom == nullptr) return nullptr;
    if (!check_object(object)) return nullptr;
    Layer* layer = Room_FindLayerByName(CurrentRoom, layerName);
    if (layer == nullptr) {
        // A null name is printed as an empty string, since passing null for %s is undefined.
        VM_ThrowError("instance_create_layer :: specified layer \"%s\" does not exist",
                      layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return finish_create(Room_CreateInstanceOnLayer(CurrentRoom, x, y, layer, object), owningSequence);
}

void Instance_Change(QXObjectBase* self, int32_t object, bool performEvents)
{
    if (!Object_Exists(object)) {
        VM_ThrowError("Asking to change into non-existing object: %d", object);
        return;
    }
    if (!Object_IsInstance(self)) {
        VM_ThrowError("not an instance");
        return;
    }
    auto* instance = static_cast<CInstance*>(self);
    // Changing to the object it already has does nothing, and no events run even when they were
    // asked for.
    if (object == instance->object_index) return;
    if (!performEvents) {
        instance->ChangeObject(object);
        return;
    }
    // Instance_Destroy sets this flag before it runs the two events. A change made from inside
    // Destroy must not run Destroy again, or it would nest without end; Pre-Create and Create of
    // the new object still run.
    if ((instance->instanceFlags & INSTANCE_BEING_DESTROYED) == 0) {
        PerformEvent_Safe(instance, instance, EVENT_DESTROY, 0);
        PerformEvent_Safe(instance, instance, EVENT_CLEANUP, 0);
    }
    // PerformEvent_Safe uses the instance's object at the time of the call, so the change must
    // stand between the pairs: the old object's Destroy and Clean Up, then the new object's
    // Pre-Create and Create.
    instance->ChangeObject(object);
    PerformEvent_Safe(instance, instance, EVENT_PRECREATE, 0);
    PerformEvent_Safe(instance, instance, EVENT_CREATE, 0);
}

void Instance_Destroy(QXObjectBase* self)
{
    if (!Object_IsInstance(self)) {
        VM_ThrowError("not an instance");
        return;
    }
    auto* instance = static_cast<CInstance*>(self);
    if ((instance->instanceFlags & INSTANCE_BEING_DESTROYED) != 0) return;
    // Marked before the events, so event code that destroys the same instance again returns at the
    // test above and each event runs once.
    instance->instanceFlags |= INSTANCE_BEING_DESTROYED;
    PerformEvent_Safe(instance, instance, EVENT_DESTROY, 0);
    PerformEvent_Safe(instance, instance, EVENT_CLEANUP, 0);
    instance->instanceFlags |= INSTANCE_DESTROYED;
    ++g_destroyed.destroyedCount;
    // Read after the events, so the flag raised belongs to the state the instance is in once they
    // have run.
    if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) g_destroyed.deactivatedDirty = true;
    else g_destroyed.activeDirty = true;
}

void Room_Goto(int32_t room)
{
    if (PendingRoomCode == runtime::kPendingRoomQuit || PendingRoomCode == runtime::kPendingRoomGameEnded) {
        DebugConsole_Printf("Unable to change room when exiting the game\n");
        return;
    }
    PendingRoomCode = room;
    // A plain room change drops any transition chosen earlier, also when the room turns out to be
    // missing.
    world::transition_kind() = 0;
    if (!Room_Exists(room)) {
        // A request for a missing room never stays pending, also when the error is suppressed.
        PendingRoomCode = runtime::kPendingRoomQuit;
        VM_ThrowError("Unexisting room number: %d", room);
    }
}

void Room_Restart() { Room_Goto(CurrentRoomIndex); }

void Room_GotoNext()
{
    if (CurrentRoomIndex == Room_GetLast()) {
        // Stored before the error is raised, because a script exception leaves the function at
        // that point.
        PendingRoomCode = runtime::kPendingRoomQuit;
        VM_ThrowError("Moving to next room after the last room.");
        return;
    }
    Room_Goto(Room_GetNextInOrder(CurrentRoomIndex));
}

void Room_GotoPrevious()
{
    if (CurrentRoomIndex == Room_GetFirst()) {
        PendingRoomCode = runtime::kPendingRoomQuit;
        VM_ThrowError("Moving to previous room before the first room.");
        return;
    }
    Room_Goto(Room_GetPreviousInOrder(CurrentRoomIndex));
}

void Game_Restart() { PendingRoomCode = runtime::kPendingRoomRestart; }

void Game_End()
{
    if (g_gameEndRunning) return;
    if (!g_gameEndDone) {
        g_gameEndRunning = true;
        // The destructor clears the running flag even when a script exception leaves the loop. The
        // done flag then stays false and the pending code is not set, so a later call starts the
        // list again from its first entry.
        struct Clear {
            ~Clear() { g_gameEndRunning = false; }
        } clear;
        CInstance* global = runtime::as_instance(runtime::g_GlobalObject);
        for (int32_t index : runtime::game_end_codes().code_indices) {
            CCode code(index, 0);
            RValue result = RValue_MakeUndefined();
            Code_Execute(global, global, &code, &result, 0);
            // Each script's result is unused, but one that holds a reference must be released or
            // it would leak.
            if (RValue_OwnsRef(result)) RValue_Release(&result);
        }
        g_gameEndDone = true;
    }
    PendingRoomCode = runtime::kPendingRoomGameEnded;
}

namespace world {

DestroyBookkeeping& destroy_bookkeeping() { return g_destroyed; }
// Hands out the field in g_GameGlobals itself, so a write through the reference is what the
// variable reads next.
int32_t& transition_kind() { return g_GameGlobals.transitionKind; }
bool game_end_running() { return g_gameEndRunning; }
void game_flow_reset()
{
    g_destroyed = DestroyBookkeeping{};
    transition_kind() = 0;
    g_gameEndRunning = false;
    g_gameEndDone = false;
}

}  // namespace world
