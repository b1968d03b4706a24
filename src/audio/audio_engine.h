// The audio engine's start-up, switches, channel count, gains, fades and pitch, and the per-frame
// update. "Switched off" is the "-noaudio" command-line switch (nothing of audio runs); "enabled"
// is the game options' audio flag (the device still opens, but no sources, voices or per-frame
// work exist while it is clear).
//
// Ownership: the engine owns the output device, the mixer context, the source names and the
// voice table (audio_voices.h).
// Thread: main thread; the mixer runs on the device's thread behind the context lock.
// Failure: mixer errors are written to the debug console and never stop the engine; without a
// sound card the device layer's dummy device takes over.
#pragma once

#include <cstdint>
#include <vector>

struct ALCdevice_struct;

namespace audio {

bool switched_off();
bool enabled();
// The mixer source of each voice slot.
std::vector<int32_t>& source_names();
int32_t channel_count();
int32_t voice_limit();
// The open output device (null before Audio_Init or when switched off).
ALCdevice_struct* output_device();
// Writes "OpenAL error: %d (%s)\n" (or without a label) when the mixer has an error pending.
void check_al_error(const char* label);
// Closes the device and context and forgets every sound, voice and switch (tests; exit).
void shutdown_engine();

}  // namespace audio

// Opens the output device and context (unless switched off), then, while enabled, makes the 128
// sources and places the listener. `no_audio` is the "-noaudio" switch.
void Audio_Init(bool no_audio);
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t count);
// Once a frame: stamps the frame time, finishes soft stops, steps fades and pushes gains.
void Audio_Tick();
void Audio_PollStreams();

void Audio_SoundSetGain(int32_t id, float gain, int32_t milliseconds);
void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
void Audio_SoundSetPitch(int32_t id, float pitch);
float Audio_SoundGetGain(int32_t id);
float Audio_SoundGetPitch(int32_t id);
void Audio_ApplySoundGain(int32_t sound_id);
