// The audio-group table, group files, the loader thread and the per-frame group update.
#include "audio/audio_groups.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_module.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "audio/ogg_stream.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

// A load moves a group from kUnloaded to kLoading to kLoaded, an unload from there to kUnloading
// and back to kUnloaded. Load accepts a group only in kUnloaded and Unload only in kLoaded, so
// requests made halfway are refused.
enum GroupState : int32_t { kUnloaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };

// The state belongs to the main thread alone. The loader thread reports back only through
// progress, under the lock, and through running. The sound list is filled before any load starts,
// so both threads can read it without locking.
struct AudioGroup {
    int32_t state = kUnloaded;
    int32_t index = 0;
    std::vector<AudioSound*> sounds;
    int32_t prepared = 0;  // loader thread only
    std::mutex lock;       // guards progress
    int32_t progress = 0;
    char* image = nullptr;
    std::thread loader;
    std::atomic<bool> running{false};
};

struct GroupTable {
    std::vector<AudioGroup*> groups;
    audio::GroupProgressObserver observer = nullptr;
    bool fail_next_thread = false;
};

// The position of a record in the table equals its group index, which the look-ups and the update
// loop rely on.
GroupTable& table()
{
    static GroupTable t;
    return t;
}

AudioGroup* get(int32_t i)
{
    std::vector<AudioGroup*>& g = table().groups;
    return i >= 0 && i < int32_t(g.size()) ? g[size_t(i)] : nullptr;
}

void say(int32_t group, const char* what) { DebugConsole_Printf("Audio group %d -> %s\n", group, what); }

// Prepares the sounds one by one and publishes a truncated percentage after each: with 3 sounds,
// 33, 66 and 100. The division needs at least one sound, which AudioGroupTable_Load ensures by
// refusing empty groups.
void load_thread_main(AudioGroup* group)
{
    pthread_setname_np(pthread_self(), "AudioGroupLoad");
    const size_t count = group->sounds.size();
    for (AudioSound* s : group->sounds) {
        AudioSound_Prepare(s, group->index);
        ++group->prepared;
        const int32_t progress = int32_t(group->prepared * 100 / int32_t(count));
        {
            std::lock_guard<std::mutex> l(group->lock);
            group->progress = progress;
        }
        if (table().observer != nullptr) table().observer(group->index, progress);
    }
    // Cleared last, because AudioGroupTable_Update takes a false value in kLoading as the sign
    // that every sound is prepared.
    group->running = false;
}

// Forgets the sounds' buffers and the file image they point into.
void release_audio(AudioGroup* group)
{
    for (AudioSound* s : group->sounds) {
        if (s->mixer_buffer >= 1 && alIsBuffer(s->mixer_buffer)) alDeleteBuffers(1, &s->mixer_buffer);
        s->mixer_buffer = -1;
        s->audio_data = nullptr;
        s->compressed_bytes = nullptr;
        s->compressed_size = 0;
    }
    // The image goes only after the loop has cleared the pointers into it, so no sound of the
    // group is left pointing at freed bytes.
    MemoryManager_Free(group->image);
    group->image = nullptr;
}

}  // namespace

namespace audio {

// Rebuilds from scratch: the old records go first, then one record is made per AGRP group and each
// sound is filed by its group number. A sound whose number is outside the table is filed nowhere.
// The records hold bare pointers, so this must run again whenever the sound assets are replaced.
void gather_group_sounds()
{
    free_groups();
    const int32_t count = group_count();
    GroupTable& t = table();
    for (int32_t i = 0; i < count; ++i) {
        auto* g = new AudioGroup();
        g->index = i;
        t.groups.push_back(g);
    }
    for (AudioSound* s : sound_assets())
        if (s != nullptr && s->group >= 0 && s->group < count) t.groups[size_t(s->group)]->sounds.push_back(s);
}

void free_groups()
{
    GroupTable& t = table();
    for (AudioGroup* g : t.groups) {
        // The loader reads the image and the record, so it must have ended before either is freed.
        // Destroying a std::thread that is still joinable would also terminate the program.
        if (g->loader.joinable()) g->loader.join();
        MemoryManager_Free(g->image);
        delete g;
    }
    t.groups.clear();
}

bool group_is_loaded(int32_t group) { return AudioGroupTable_IsLoaded(group); }

void set_group_progress_observer(GroupProgressObserver observer) { table().observer = observer; }

void fail_next_group_thread_for_test() { table().fail_next_thread = true; }

}  // namespace audio

// Reads and checks the group file on the main thread, binds the sounds to entries inside it, and
// leaves only the preparation to the loader. Group 0 is refused, as are unknown, empty and not
// fully unloaded groups. True means that loading has begun, not that the group is ready.
bool AudioGroupTable_Load(int32_t i)
{
    AudioGroup* g = i == 0 ? nullptr : get(i);
    if (g == nullptr || g->sounds.empty() || g->state != kUnloaded) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", i);
    int32_t size = 0;
    char* image = File_ReadAllFromBundle(name, &size);
    if (image == nullptr) {
        DebugConsole_Printf("Failed to load %s\n", name);
        return false;
    }
    uint32_t audo_size = 0;
    // The size field is copied out only when the file has at least 16 bytes: the chunk name lies
    // at 8, its size at 12 and its body at 16. For a shorter file the size test below fails before
    // the name is compared.
    if (size >= 16) std::memcpy(&audo_size, image + 12, 4);
    if (size < 16 || std::memcmp(image + 8, "AUDO", 4) != 0 || audo_size == 0 ||
        !Audio_WAVsInFile(reinterpret_cast<uint8_t*>(image), uint32_t(size), 16, audo_size, i)) {
        DebugConsole_Printf("Format error loading %s\n", name);
        MemoryManager_Free(image);
        return false;
    }
    g->image = image;
    g->state = kLoading;
    say(i, "Loading...");
    g->prepared = 0;
    g->progress = 0;
    // Must be set before the thread starts. Set afterwards, it could overwrite the false of a
    // thread that had already finished, and the group would stay in kLoading for good.
    g->running = true;
    GroupTable& t = table();
    bool started = !t.fail_next_thread;
    t.fail_next_thread = false;
    if (started) {
        try {
            // std::thread throws std::system_error when the system cannot start a thread. That is
            // handled like the forced test failure, and the group returns to kUnloaded so that a
            // later load can try again.
            g->loader = std::thread(load_thread_main, g);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        // A thread that never ran prepared nothing: the group must not be reported loaded.
        DebugConsole_Printf("Could not start the load thread of audio group %d\n", i);
        g->running = false;
        release_audio(g);
        g->state = kUnloaded;
        return false;
    }
    return true;
}

// Only asks for the unload. The memory stays until AudioGroupTable_Update finds the group idle,
// since voices may still be playing from it.
bool AudioGroupTable_Unload(int32_t i)
{
    AudioGroup* g = i == 0 ? nullptr : get(i);
    if (g == nullptr || g->state != kLoaded) return false;
    g->state = kUnloading;
    say(i, "Unloading...");
    Audio_GroupStopAll(i);
    return true;
}

bool AudioGroupTable_IsLoaded(int32_t i)
{
    if (i == 0) return true;
    const AudioGroup* g = get(i);
    return g != nullptr && g->state == kLoaded;
}

// While loading, the answer can already be 100 although AudioGroupTable_IsLoaded is still false,
// because the state changes only in the next update. Unloaded, unloading and unknown groups give
// 0.
double AudioGroupTable_GetProgress(int32_t i)
{
    if (i == 0) return 100.0;
    AudioGroup* g = get(i);
    if (g == nullptr) return 0.0;
    if (g->state == kLoaded) return 100.0;
    if (g->state == kLoading) {
        std::lock_guard<std::mutex> l(g->lock);
        return g->progress;
    }
    return 0.0;
}

const char* AudioGroupTable_GetName(int32_t i)
{
    const char* name = get(i) != nullptr ? audio::group_name(i) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// Starts at 1, since group 0 is never loaded or unloaded here.
void AudioGroupTable_Update()
{
    std::vector<AudioGroup*>& groups = table().groups;
    for (size_t i = 1; i < groups.size(); ++i) {
        AudioGroup* g = groups[i];
        if (g->state == kUnloading && AudioGroup_IsIdle(int32_t(i))) {
            release_audio(g);
            g->state = kUnloaded;
            say(int32_t(i), "Unloaded");
        } else if (g->state == kLoading && !g->running) {
            // Set before the event is posted, so that whoever handles it finds the group loaded.
            g->state = kLoaded;
            say(int32_t(i), "Loaded");
            // The thread has finished its work, so the wait is short. The join is needed because a
            // later load assigns a new thread to this member, and assigning over a joinable one
            // terminates the program.
            if (g->loader.joinable()) g->loader.join();
            const DsMapPair pairs[] = {{"type", 0, "audiogroup_load"}, {"group_id", double(i), nullptr}};
            audio::post_map(DsMap_CreateFromPairs(2, pairs), 72);
        }
    }
}

void Audio_GroupStopAll(int32_t group)
{
    if (audio::switched_off() || !audio::enabled()) return;
    for (AudioVoice* v : audio::voices()) {
        if (!v->active) continue;
        const AudioSound* s = Audio_GetSound(v->sound_id);
        if (s != nullptr && s->group == group) AudioVoice_Stop(v, false);
    }
}

bool AudioGroup_IsIdle(int32_t group)
{
    for (const AudioVoice* v : audio::voices()) {
        if (!v->active) continue;
        const AudioSound* s = Audio_GetSound(v->sound_id);
        if (s != nullptr && s->group == group) return false;
    }
    // A sync group decodes its sounds from the group's file image, which unloading frees.
    return !COggAudio::SyncGroupsPlayAudioGroup(group);
}
