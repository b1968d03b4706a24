// Streams and the sync-group operations.
#include "audio/audio_streams.h"

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "audio/ogg_stream.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

bool ready() { return !audio::switched_off() && audio::enabled(); }

// Resolves a streamed sound's file into the bundle when it has no path yet.
void resolve_bundle_path(AudioSound* s)
{
    // A path once resolved is kept for later plays. A failed look-up leaves it null, so the next
    // play tries again.
    if (s->resolved_path != nullptr || s->file_name == nullptr) return;
    char path[data::kFilePathCapacity] = {};
    File_ResolveBundlePath(path, s->file_name);
    if (path[0] != 0 && File_ExistsInBundle(s->file_name)) s->resolved_path = String_Duplicate(path);
}

}  // namespace

int32_t Audio_CreateStream(const char* name)
{
    char path[data::kFilePathCapacity] = {};
    // The save area is asked first, so a saved file hides a bundled one of the same name. When
    // neither has it, path stays empty, which is the failure test below.
    if (name != nullptr && File_ExistsInSaveArea(name)) File_ResolveSavePath(path, name);
    else if (name != nullptr && File_ExistsInBundle(name)) File_ResolveBundlePath(path, name);
    if (path[0] == 0) {
        DebugConsole_Printf("audio_create_stream : could not file file '%s'\n", name != nullptr ? name : "");
        return -1;
    }
    std::vector<AudioSound*>& table = audio::streams();
    // The first empty slot is taken before the table grows, so ids can come round again: with
    // slots 0 and 2 in use, the new stream gets slot 1 and id 300001.
    size_t slot = 0;
    while (slot < table.size() && table[slot] != nullptr) ++slot;
    if (slot == table.size()) table.push_back(nullptr);
    auto* s = new AudioSound();
    s->streamed = true;
    s->compressed = true;
    s->mixer_buffer = 0;
    s->channels = 1;
    s->length = 0;
    s->group = 0;
    s->file_name = String_Duplicate(path);
    // Setting the resolved path here keeps the play code from looking up file_name in the bundle,
    // which would fail for a save-area file. The two texts are separate copies because the record
    // holds each in its own field.
    s->resolved_path = String_Duplicate(path);
    table[slot] = s;
    const int32_t id = kStreamBase + int32_t(slot);
    DebugConsole_Printf("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (id < kStreamBase || id >= kVoiceIdBase) {
        DebugConsole_Printf("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    std::vector<AudioSound*>& table = audio::streams();
    const size_t slot = size_t(id - kStreamBase);
    if (slot >= table.size() || table[slot] == nullptr) return -1;
    // Voices are stopped before the record is marked. The record itself stays in the table, since
    // the streaming layer may still be reading from it.
    for (AudioVoice* v : audio::voices())
        if (v->sound_id == id) AudioVoice_Stop(v, true);
    table[slot]->destroyed = true;
    return 1;
}

int32_t Audio_CreateSyncGroup(int32_t looping)
{
    const int32_t group = COggAudio::CreateSyncGroup(looping > 0);
    audio::check_al_error("Audio_CreateSyncGroup");
    return group;
}

void Audio_DestroySyncGroup(int32_t group) { COggAudio::DestroySyncGroup(group); }

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound_id)
{
    if (!ready()) return -1;
    AudioSound* s = Audio_GetSound(sound_id);
    if (s == nullptr) {
        DebugConsole_Printf("Error: no sound exists for soundid %d\n", sound_id);
        return -1;
    }
    // A sync group mixes through the streaming layer, so a sound held in a mixer buffer has no way
    // in.
    if (!s->IsStreamed()) {
        DebugConsole_Printf("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!audio::group_is_loaded(s->group)) {
        DebugConsole_Printf("%s: Audio Group %d is not loaded\n", Audio_GetName(sound_id), s->group);
        return -1;
    }
    if (s->streamed) resolve_bundle_path(s);
    // No AudioVoice is passed, so the track has no voice id; it is controlled through its group.
    return COggAudio::PlaySound(s, nullptr, group);
}

void Audio_StartSyncGroup(int32_t group) { COggAudio::StartSyncGroup(group); }
void Audio_PauseSyncGroup(int32_t group) { COggAudio::PauseSyncGroup(group); }
void Audio_ResumeSyncGroup(int32_t group) { COggAudio::ResumeSyncGroup(group); }
void Audio_StopSyncGroup(int32_t group) { COggAudio::StopSyncGroup(group); }

bool Audio_SyncGroupIsPlaying(int32_t group) { return ready() && COggAudio::SyncGroupIsPlaying(group); }

double Audio_SyncGroupGetTrackPos(int32_t group) { return COggAudio::SyncGroupTrackPos(group); }
