// The audio subsystem's entry points for the runner's start-up, frame and shut-down.
#include "audio/audio_module.h"

#include "audio/audio_groups.h"
#include "audio/audio_sounds.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "runtime/game_options.h"

void Audio_InitModule() {}

// Group 0 is prepared here on the calling thread. The other groups are only filed in the table and
// wait for AudioGroupTable_Load.
void Audio_PrepareGroups()
{
    if (audio::switched_off() || !audio::enabled()) return;
    Audio_PrepareSounds();
    audio::gather_group_sounds();
}

namespace {
AudioMapPoster g_map_poster = nullptr;
AudioMapBufferPoster g_map_buffer_poster = nullptr;
}  // namespace

void Audio_SetMapPoster(AudioMapPoster poster) { g_map_poster = poster; }
void Audio_SetMapBufferPoster(AudioMapBufferPoster poster) { g_map_buffer_poster = poster; }

// With a poster installed, the map and the buffer pass to it. Without one they are destroyed here,
// so callers must not use either index after this call.
void audio::post_map_and_buffer(int32_t map, int32_t buffer, int32_t event_number)
{
    if (g_map_buffer_poster != nullptr) {
        g_map_buffer_poster(map, buffer, event_number);
        return;
    }
    DsMap_DestroyByIndex(map);
    BufferManager_DeleteBuffer(buffer);
}

void audio::post_map(int32_t map, int32_t event_number)
{
    if (g_map_poster != nullptr) g_map_poster(map, event_number);
    else DsMap_DestroyByIndex(map);
}

void Audio_PostSystemStatus()
{
    // Tested before the map is created, so there is nothing to destroy when no poster is
    // installed.
    if (g_map_poster == nullptr) return;
    const DsMapPair pairs[] = {{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}};
    g_map_poster(DsMap_CreateFromPairs(2, pairs), 75);
}

void Audio_Shutdown() { audio::shutdown_engine(); }

bool Audio_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) { return Audio_Load(body, size, file_base); }

bool Audio_WAVsChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    return Audio_WAVs(body, size, file_base, 0);
}

// Answers true when audio is off, so a skipped chunk does not count as a failed read. The group
// count then stays as it was; while it is zero, the AUDO reader puts every sound in group 0.
bool AudioGroup_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    return !runtime::options().audio || AudioGroup_Load(body, size, file_base);
}
