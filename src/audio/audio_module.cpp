// The audio subsystem's entry points for the runner's start-up, frame and shut-down.
#include "audio/audio_module.h"

#include "audio/audio_sounds.h"
#include "runtime/game_options.h"

void Audio_InitModule() {}

void Audio_PrepareGroups()
{
    if (!audio::switched_off() && audio::enabled()) Audio_PrepareSounds();
}

// The asynchronous "audio_system_status" event needs the host's event queue, which this layer
// cannot reach yet.
void Audio_PostSystemStatus() {}

void Audio_Shutdown() { audio::shutdown_engine(); }

bool Audio_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) { return Audio_Load(body, size, file_base); }

bool Audio_WAVsChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    return Audio_WAVs(body, size, file_base, 0);
}

bool AudioGroup_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    return !runtime::options().audio || AudioGroup_Load(body, size, file_base);
}
