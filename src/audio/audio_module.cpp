// The least audio: no device is opened and no sound plays, so there is nothing to update, stop or
// announce; only the "-noaudio" switch has an effect.
#include "audio/audio_module.h"

#include "runtime/game_options.h"

void Audio_InitModule() {}

void Audio_Init(bool no_audio)
{
    if (no_audio) runtime::options().audio = false;
}

void Audio_PrepareGroups() {}
void Audio_PostSystemStatus() {}
void Audio_Tick() {}
void Audio_StopAll() {}
