// Audio groups: group 0's audio lies in the game data file and is always loaded; every other
// group's audio lies in "audiogroup%d.dat" beside the game (a container whose first chunk is an
// AUDO chunk, entry offsets counted from the start of that file) and is loaded by script on the
// "Audio group load thread", which prepares the group's sounds and counts its progress. The next
// frame after the thread ends makes the group loaded and posts the Save-Load event (72)
// {"type": "audiogroup_load", "group_id": g}. Unloading soft-stops the group's voices and, once
// none of them is active, deletes the sounds' mixer buffers and frees the file image.
//
// Ownership: the table owns its records, their file images (which the group's sounds point into
// while loaded) and their loader threads.
// Thread: main thread, except the loader thread, which prepares the sounds through the mixer's
// lock and writes the progress under the group's lock.
// Failure: a missing or malformed group file, or a loader thread that cannot start, leaves the
// group unloaded and the load answers false.
#pragma once

#include <cstdint>

namespace audio {

// Builds the table from the AGRP groups and files every sound in its group (game preparation).
void gather_group_sounds();
void free_groups();
bool group_is_loaded(int32_t group);
// Called on the loader thread after each prepared sound with the group's new progress (tests).
using GroupProgressObserver = void (*)(int32_t group, int32_t progress);
void set_group_progress_observer(GroupProgressObserver observer);
// Makes the next loader thread fail to start (tests of that failure).
void fail_next_group_thread_for_test();

}  // namespace audio

bool AudioGroupTable_Load(int32_t group);
bool AudioGroupTable_Unload(int32_t group);
bool AudioGroupTable_IsLoaded(int32_t group);
double AudioGroupTable_GetProgress(int32_t group);
const char* AudioGroupTable_GetName(int32_t group);
// Once a frame: finishes unloads whose voices have ended and loads whose thread has ended.
void AudioGroupTable_Update();
void Audio_GroupStopAll(int32_t group);
bool AudioGroup_IsIdle(int32_t group);
