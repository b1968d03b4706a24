// The least audio: no device is opened and no sound plays, so there is nothing to update, stop or
// announce; only the "-noaudio" switch has an effect.
#include "audio/audio_module.h"

#include "host/command_line.h"
#include "host/options.h"

void Audio_InitModule() {}

void Audio_Init()
{
    if (host::command_line().no_audio) runtime::options().audio = false;
}

void Audio_PrepareGroups() {}
void Audio_PostSystemStatus() {}
void Audio_Tick() {}
void Audio_StopAll() {}
