// Streams (sounds made at run time from an Ogg file in the save area or the bundle, played as
// streamed sounds) and the engine side of sync groups: the checks of the builtins and the
// hand-over to the streaming layer (ogg_stream.h).
//
// Ownership: the stream table owns its records; a destroyed stream keeps its slot until the
// streaming layer frees it.
// Thread: main thread.
// Failure: refusals answer -1 after their message.
#pragma once

#include <cstdint>

int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
int32_t Audio_CreateSyncGroup(int32_t looping);
void Audio_DestroySyncGroup(int32_t group);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound_id);
void Audio_StartSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
double Audio_SyncGroupGetTrackPos(int32_t group);
