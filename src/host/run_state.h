// The run state of the game and the steps that carry it: the start (Run_Start, which enters the
// main loop), one frame, the game end and the run values' life cycle.
//
// The rooms, the frame loop with its pacing and the game flow are not built yet, so these do the
// least the start-up and the main loop need of them:
//  - Run_Start sets the run state to 1 and writes the "Entering main loop." banner on the output
//    console (no room is started);
//  - Run_Frame draws one empty frame (clear to the window colour, present) and waits out the rest
//    of a 60th of a second;
//  - Run_GameEnd stops the audio.
// Their full forms replace them with the frame loop and the game flow.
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
// Enters the main loop: run state 1 (when it was 0), messages pumped, then on the output console
// "**********************************.\n", "Entering main loop.\n" and the stars line again.
void Run_Start();
// One frame of the main loop.
void Run_Frame();
// Ends the game (the main loop ended with the run state at 0).
void Run_GameEnd();
// Shut-down: the run values back to their start values.
void Run_FreeRunState();
