// The "Sound.." builtin family: the audio_* builtins and MCI_command, registered in the family's
// order (null rows, whose parts are not built, are skipped). Every builtin except
// audio_system_is_available, audio_sound_is_playable and MCI_command returns at once, leaving its
// result as preset, while audio is switched off ("-noaudio").
//
// Thread: registration and every builtin on the main thread.
#pragma once

#include <cstdint>

// Registers the family (the "Sound.." step of start-up).
void Sound_RegisterBuiltins();

namespace audio {

// The family's rows, built or not, in order (for tests of the order).
int32_t sound_family_size();
const char* sound_family_name(int32_t index);

}  // namespace audio
