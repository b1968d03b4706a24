// Voices: one playing instance of a sound on one mixer source. Voice i always plays on source slot
// i; the table only grows (up to the voice limit) and is emptied whole when the channel count
// changes. Allocation takes a free voice, else makes one, else steals the voice of lowest priority
// (the earliest among equals) when its priority is below the new sound's.
//
// Ownership: the table owns its voices; the records are reused, never freed one by one.
// Thread: main thread; every mixer call takes the mixer's own lock.
// Failure: mixer errors are written to the debug console; a sound that cannot start still gets a
// voice id, but its voice stays inactive.
#pragma once

#include <cstdint>
#include <vector>

struct AudioSound;
struct AudioEmitter;

struct AudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopping = 0;  // 0, or the soft-stop counter advanced once a frame
    bool streamed = false;
    bool hard_stopped = false;
    int32_t source_slot = -1;
    int32_t voice_id = 0;
    int32_t sound_id = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t stream_group = -1;
    int32_t listener_mask = 1;
    float fade_start_gain = 0.0f;
    float fade_target_gain = 0.0f;
    int64_t fade_start_time = 0;
    int64_t fade_end_time = 0;
    AudioEmitter* emitter = nullptr;

    // The voice's mixer source name (0 without a slot).
    int32_t source() const;
};

namespace audio {

std::vector<AudioVoice*>& voices();
// Frees every voice (the channel count changed, or shutdown).
void free_voices();
// Forgets the voice-id counter and the default listener mask (tests).
void reset_voice_ids();
int32_t default_listener_mask();
void set_default_listener_mask(int32_t mask);

// Told the sound number of every sound that starts playing on a voice (the game driver's sound
// trace); null: nobody.
using SoundStartObserver = void (*)(int32_t sound);
void set_sound_start_observer(SoundStartObserver observer);

}  // namespace audio

int32_t Audio_PlaySimpleSound(int32_t sound_id, float priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t sound_id, float x, float y, float z, float falloff_reference,
                          float falloff_maximum, float falloff_factor, int32_t loop, float priority);
// audio_play_sound_on: plays the sound on the emitter; the voice id, 0 for a missing sound or an
// unloaded group, -1 for a bad emitter or no voice.
int32_t Audio_PlaySound(int32_t emitter, int32_t sound_id, int32_t loop, float priority);
AudioVoice* Audio_AllocateVoice(int32_t sound_id, float priority);
// Gives the voice the next voice id and the play's settings (gain 1, no fade, default mask).
void AudioVoice_Fill(AudioVoice* voice, int32_t sound_id, int32_t loop, float priority);
bool AudioVoice_Start(AudioSound* sound, AudioVoice* voice);
void AudioVoice_Stop(AudioVoice* voice, bool immediate);
void AudioVoice_Release(AudioVoice* voice);
void AudioVoice_Pause(AudioVoice* voice);
void AudioVoice_Resume(AudioVoice* voice);
bool AudioVoice_IsPlaying(const AudioVoice* voice);
void AudioVoice_SetGain(AudioVoice* voice, float gain, int32_t milliseconds);
void AudioVoice_ApplyGain(AudioVoice* voice);

void Audio_StopSound(int32_t id);
// Stops every voice: at once (game end, restart, a new channel count) or softly (audio_stop_all).
void Audio_StopAll(bool immediate = true);
void Audio_PauseSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeSound(int32_t id);
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
AudioVoice* Audio_FindVoiceById(int32_t voice_id);
AudioVoice* Audio_FindQueueVoice(int32_t sound_id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
void Audio_SoundSetListenerMask(int32_t voice_id, int32_t mask);
int32_t Audio_SoundGetListenerMask(int32_t id);
