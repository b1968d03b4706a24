// The audio subsystem as the runner's start-up, frame and shut-down see it. The mixer, devices
// and sounds are not built yet: until they land these calls do the least the runner needs of
// them (they keep the audio switch honest and otherwise do nothing), so the start-up sequence
// already calls every one at its place.
//
// Thread: main thread only.
#pragma once

// Audio set-up of the initialisation list.
void Audio_InitModule();
// First step of the game's preparation: `no_audio` ("-noaudio") turns the options' audio switch off.
void Audio_Init(bool no_audio);
// After the preparation steps: sets up the audio groups while the audio switch is on.
void Audio_PrepareGroups();
// Right after the game starts: tells the game that the audio system is available.
void Audio_PostSystemStatus();
// The per-frame audio update.
void Audio_Tick();
// Stops every playing sound (game end).
void Audio_StopAll();
