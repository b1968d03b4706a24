// The run state of the game and the steps that carry it: the start (Run_Start, which enters the
// main loop), one frame, the game end and the run values' life cycle.
//
// Run_Frame is the frame loop (host/frame_loop.h); Run_Start and Run_GameEnd are the game flow
// (host/game_flow_rooms.h).
//
// Thread: main thread only; the run state is an atomic so that other threads may read it.
#pragma once

#include <cstdint>

namespace host {

// 1 while the game runs, 0 otherwise.
int32_t run_state();
void set_run_state(int32_t state);
// Set when the window's event queue asked to quit.
bool quit_requested();
void set_quit_requested(bool quit);

}  // namespace host

// Initialisation list: the run values to their start values (run state 0, no quit).
void Run_InitRunState();
// Enters the main loop: run state 1 and the game started in its first room (when it was 0), the
// frame counts reset, messages pumped, then on the output console
// "**********************************.\n", "Entering main loop.\n" and the stars line again.
void Run_Start();
// One frame of the main loop.
int64_t Run_Frame();
// Ends the game (the main loop ended with the run state at 0).
void Run_GameEnd();
// Shut-down: the run values back to their start values.
void Run_FreeRunState();
