// Game start, room changes and game end as the frame loop drives them: the first room of the game
// (and a room change requested by its create events, honoured before the first frame), the switch
// to a pending room index at the end of a frame, the restart and the game end. The room sequences
// themselves (events, persistent rooms, carried instances) are Room_Start and Room_End of
// world/room_lifecycle.h; this adds the order around them.
//
// Ownership: the kept room copies are world::PersistentRoomCopies; the game end frees them.
// Thread: main thread only, under the run lock.
// Failure: script exceptions from events propagate to the caller (the frame).
#pragma once

#include <cstdint>

// The game values at the start of a game (the first step of preparing it): with the
// second-generation switch the draw colour becomes the options' default and the game clock takes
// the header's game speed; score 0, lives -1, no cursor sprite, transition 0 and the other run
// values at their start values; the window cursor the default arrow when the options show the
// cursor, else none; texture interpolation as the display's default.
void Run_ResetGameState();
// Starts the game in the first room of the room order (or the pending room index).
void Run_GameStart();
void Run_StartRoom(int32_t index, bool gameStarting);

namespace host {

// Told the index of every room as it starts (before its instances are made); null: nobody. The
// game driver's room trace listens here.
using RoomStartObserver = void (*)(int32_t index);
void set_room_start_observer(RoomStartObserver observer);

}  // namespace host
void Run_EndRoom(bool gameEnding);
// Ends the current room and starts room `index`.
void Run_SwitchRoom(int32_t index);
// Ends the current room with the game end event, frees every room copy; no room is current.
void Run_GameEnd();
