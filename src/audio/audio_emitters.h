// Positional sound: emitters (movable sources that voices are attached to), the one listener
// (index 0, "default", mask bit 1) with the master gain, the default listener mask, and the
// falloff model that picks the mixer's distance model for voices played at a position or on an
// emitter.
//
// Ownership: the emitter table owns its records; a freed emitter stays in its slot, inactive, for
// reuse. An emitter's voice list only names voices of the voice table (audio_voices.h).
// Thread: main thread; the mixer reads what is set here under its own lock.
// Failure: bad indices are ignored by setters; getters answer their defaults.
#pragma once

#include <cstdint>
#include <vector>

struct AudioVoice;

struct AudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloff_reference = 100.0f;
    float max_distance = 100000.0f;
    float falloff_factor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listener_mask = 1;
    std::vector<AudioVoice*> voices;  // not owned; a slot may be empty

    // The voice plays on this emitter: it takes the emitter's listener mask and the first empty
    // slot (or one of an inactive voice) of the list.
    void AddVoice(AudioVoice* voice);
    void RemoveVoice(AudioVoice* voice);
};

namespace audio {

std::vector<AudioEmitter*>& emitters();
// Frees every emitter and forgets the listener and falloff settings (shutdown, tests).
void free_emitters();
// Empties every emitter's voice list: the voice table is about to be freed.
void forget_emitter_voices();
// Makes the listener (start-up).
void create_listener();
// Hands the listener to the mixer (every frame).
void AudioListener_Apply();
// Per frame: moves the voices of active emitters to their emitter; clears the ones that ended.
void update_emitters();

}  // namespace audio

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
// The emitter of that index when its slot is occupied (active or not), else null.
AudioEmitter* Audio_GetEmitter(int32_t index);
void Audio_EmitterSetPosition(int32_t index, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t index, float vx, float vy, float vz);
void Audio_EmitterSetGain(int32_t index, float gain);
void Audio_EmitterSetPitch(int32_t index, float pitch);
void Audio_EmitterSetFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
float Audio_EmitterGetGain(int32_t index);
float Audio_EmitterGetPitch(int32_t index);
// x, y, z (or vx, vy, vz) into out[3]; zeros for a bad index.
void Audio_EmitterGetPosition(int32_t index, float* out);
void Audio_EmitterGetVelocity(int32_t index, float* out);
int32_t Audio_EmitterGetListenerMask(int32_t index);
int32_t Audio_CountEmitters();

void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz);
void Audio_ListenerSetOrientation(int32_t index, float at_x, float at_y, float at_z, float up_x, float up_y,
                                  float up_z);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_ListenerGetData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerCount();
void Audio_SetDefaultListenerMask(int32_t mask);
int32_t Audio_GetDefaultListenerMask();
void Audio_SetFalloffModel(int32_t model);
// The mixer's distance model of the current falloff number; -1 (with a message) for an unknown one.
int32_t Audio_GetDistanceModel();
