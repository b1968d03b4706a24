// The audio subsystem as the runner's start-up, frame and shut-down see it: module set-up, the
// engine's start-up (audio_engine.h), the preparation of the sounds, the per-frame tick, stopping
// every sound at game end, and shutting the output device down when the run is over.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "audio/audio_engine.h"
#include "audio/audio_voices.h"

// Audio set-up of the initialisation list.
void Audio_InitModule();
// After the preparation steps: prepares the sounds of group 0 while the audio switch is on.
void Audio_PrepareGroups();
// Right after the game starts: posts the asynchronous System Event (75) with the map
// {"event_type": "audio_system_status", "status": "available"}, whether or not audio is enabled.
void Audio_PostSystemStatus();
// The host's asynchronous queue, which takes a map index and an event number; installed at
// start-up (until then the event is not posted).
using AudioMapPoster = void (*)(int32_t map, int32_t event_number);
void Audio_SetMapPoster(AudioMapPoster poster);
// The same with a buffer that the queue deletes after the event (recordings).
using AudioMapBufferPoster = void (*)(int32_t map, int32_t buffer, int32_t event_number);
void Audio_SetMapBufferPoster(AudioMapBufferPoster poster);
namespace audio {
// Post through the installed posters (without one, the map and the buffer are destroyed).
void post_map(int32_t map, int32_t event_number);
void post_map_and_buffer(int32_t map, int32_t buffer, int32_t event_number);
}  // namespace audio
// Stops the output device and frees every sound and voice: the run is over, and the sounds point
// into the game data file that is freed next.
void Audio_Shutdown();
// The "SOND", "AUDO" and "AGRP" readers in the chunk table's form; AGRP is read only while the
// options' audio switch is on.
bool Audio_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool Audio_WAVsChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool AudioGroup_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
