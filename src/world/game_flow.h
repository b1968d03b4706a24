// Game-flow commands: creating, changing and destroying instances with their events, and the
// requests for a room change, a restart or the end of the game. A room change is never made at
// once: it is recorded in PendingRoomCode (world/event_dispatch.h), which the frame acts on after
// the step; while the code is kPendingRoomGameEnded or kPendingRoomQuit room requests are refused.
//
// Ownership: instances are created in and owned by the current room; destroyed instances stay in
// the lists until the room purges them.
// Thread: main thread only.
// Failure: the runtime errors named below are raised through VM_ThrowError (script exceptions);
// while errors are suppressed the command goes on as stated (null result, kPendingRoomQuit pending).
#pragma once

#include <cstdint>

class CInstance;
class QXObjectBase;

// A new instance of `object` at (x, y) with the depth in the current room: Pre-Create, then
// Create, then its created flag. Null without a current room; for a missing object raises
// "Creating instance for non-existing object: <object>" and returns null.
CInstance* Instance_CreateDepth(int32_t object, float x, float y, int32_t depth, QXObjectBase* owningSequence);
// The same on the layer of that id; a missing layer prints "Specified layer does not exist\n"
// on DebugConsole and returns null.
CInstance* Instance_CreateLayer(int32_t object, float x, float y, int32_t layerId, QXObjectBase* owningSequence);
// The same on the layer of that name; a missing layer raises
// "instance_create_layer :: specified layer \"<name>\" does not exist".
CInstance* Instance_CreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                      QXObjectBase* owningSequence);
// instance_change: with events, Destroy and Clean Up (unless the instance is being destroyed),
// the change, then Pre-Create and Create.
void Instance_Change(QXObjectBase* self, int32_t object, bool performEvents);
// Destroy and Clean Up once; the instance is then flagged destroyed and purged later.
void Instance_Destroy(QXObjectBase* self);

void Room_Goto(int32_t room);
void Room_GotoNext();
void Room_GotoPrevious();
void Room_Restart();
void Game_Restart();
// Runs the game-end code list once, then sets the pending code to kPendingRoomGameEnded.
void Game_End();

namespace world {

// Instances destroyed so far, and whether the active / deactivated lists have destroyed
// instances to purge.
struct DestroyBookkeeping {
    int32_t destroyedCount = 0;
    bool activeDirty = false;
    bool deactivatedDirty = false;
};
DestroyBookkeeping& destroy_bookkeeping();
// The room transition kind, the one the transition_kind variable reads (room_goto sets 0).
int32_t& transition_kind();
// Whether the game-end code list has run (it runs once per game); a new game clears it.
void game_flow_reset();
// True while Game_End runs the game-end code list.
bool game_end_running();

}  // namespace world
