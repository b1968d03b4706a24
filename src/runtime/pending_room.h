// The requests that the pending room code (PendingRoomCode, world/event_dispatch.h) holds besides a
// room index (0 or more): the frame acts on the code after the step. The runtime reads it to stop
// the global-init scripts once one ends the game (runtime/script.h).
#pragma once

#include <cstdint>

namespace runtime {

enum PendingRoom : int32_t {
    kPendingRoomNone = -1,         // no room change pending
    kPendingRoomGameEnded = -100,  // the game ended after its game-end code
    kPendingRoomRestart = -200,    // restart the game
    kPendingRoomLoadGame = -300,   // load a saved game
    kPendingRoomQuit = -400,       // quit at once (fatal error, bad room, game switch)
};

}  // namespace runtime
