// Emitters, the listener, the default listener mask and the falloff model.
#include "audio/audio_emitters.h"

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "data/ds_map.h"
#include "runtime/console.h"

namespace {

// Keeps the emitter table and the single listener, and passes their settings to the mixer. Some
// setters merely store a value that a later frame sends: update_emitters pushes emitter position
// and velocity to the attached voices, and AudioListener_Apply sends the listener's placement.
// Pitch, falloff and master gain are not resent by those two, so their setters also call the mixer
// at once. An emitter and its voices point at each other, and both links have to be kept in step
// when a voice is attached, detached or ends. The listener functions do nothing, or answer
// defaults, until create_listener has run.
struct Listener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float orientation[6] = {0, 0, 1, 0, 1, 0};  // "at", then "up"
    float gain = 1.0f;
    bool changed = false;
};

// Table slots may be null, or hold an inactive record that waits for reuse; the slot number is the
// emitter index callers use.
struct EmitterState {
    std::vector<AudioEmitter*> table;
    bool has_listener = false;
    Listener listener;
    int32_t falloff_model = 0;
};

EmitterState& state()
{
    static EmitterState s;
    return s;
}

bool ready() { return !audio::switched_off() && audio::enabled(); }

// The emitter of a setter or getter: the occupied slot, while audio is enabled.
AudioEmitter* slot(int32_t index)
{
    if (!ready()) return nullptr;
    return Audio_GetEmitter(index);
}

// Null covers both an index other than 0 and a listener that has not been created, so callers need
// just one test.
Listener* listener(int32_t index)
{
    return index == 0 && state().has_listener ? &state().listener : nullptr;
}

void check_emitter_error(int32_t index)
{
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error updating audio emitter %d\n", index);
}

// Voices on an emitter that the emitter's changes reach: active, not stopping, with a source.
bool reachable(const AudioVoice* v)
{
    // The null test comes first because emptied list slots stay in the list. The slot test keeps
    // callers from asking for the source of a voice that has none.
    return v != nullptr && v->active && v->stopping == 0 && v->source_slot >= 0;
}

// Whether the voice still sounds: its sound exists and is streamed, or its source plays or waits.
bool sounding(const AudioVoice* v)
{
    if (!v->active) return false;
    const AudioSound* s = Audio_GetSound(v->sound_id);
    if (s == nullptr) return false;
    // A streamed sound counts while its voice is active, whatever state the source is in; the
    // source state decides for other sounds.
    if (s->IsStreamed()) return true;
    int32_t st = 0;
    alGetSourcei(v->source(), AL_SOURCE_STATE, &st);
    return st == AL_PLAYING || st == AL_PAUSED;
}

void reset(AudioEmitter* e)
{
    *e = AudioEmitter();
    // A fresh record starts with mask 1, so the current default mask has to be put in after the
    // wipe. The wipe also empties the voice list.
    e->listener_mask = audio::default_listener_mask();
}

}  // namespace

void AudioEmitter::AddVoice(AudioVoice* voice)
{
    voice->emitter = this;
    // The mask is copied here, so a later Audio_EmitterSetListenerMask does not alter voices
    // already attached.
    voice->listener_mask = listener_mask;
    for (AudioVoice*& held : voices) {
        if (held == nullptr || !held->active) {
            // The displaced inactive voice loses its link back to this emitter. The link is left
            // alone when that voice has since been attached to another emitter, or is the very
            // voice being added.
            if (held != nullptr && held != voice && held->emitter == this) held->emitter = nullptr;
            held = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void AudioEmitter::RemoveVoice(AudioVoice* voice)
{
    // Matching slots are emptied rather than erased, so the list keeps its length and a voice held
    // twice is removed from both slots.
    for (AudioVoice*& held : voices)
        if (held == voice) held = nullptr;
    if (voice->emitter == this) voice->emitter = nullptr;
}

namespace audio {

std::vector<AudioEmitter*>& emitters() { return state().table; }

void free_emitters()
{
    for (AudioEmitter* e : state().table) delete e;
    // Replacing the whole state also clears has_listener, so listener calls are ignored until
    // create_listener runs again.
    state() = EmitterState();
}

void forget_emitter_voices()
{
    // The emitters themselves, with their settings and active flags, survive; this lets
    // Audio_SetChannelCount replace the voices without dropping emitters.
    for (AudioEmitter* e : state().table)
        if (e != nullptr) e->voices.clear();
}

void create_listener()
{
    EmitterState& s = state();
    s.has_listener = true;
    alListener3f(AL_POSITION, s.listener.position[0], s.listener.position[1], s.listener.position[2]);
    alListenerfv(AL_ORIENTATION, s.listener.orientation);
}

void AudioListener_Apply()
{
    EmitterState& s = state();
    if (!s.has_listener) return;
    Listener& l = s.listener;
    alListener3f(AL_POSITION, l.position[0], l.position[1], l.position[2]);
    // The error is read after each call so that the message names the property that failed,
    // instead of blaming a later one.
    int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error setting listener position %d\n", e);
    alListener3f(AL_VELOCITY, l.velocity[0], l.velocity[1], l.velocity[2]);
    e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error setting listener velocity %d\n", e);
    alListenerfv(AL_ORIENTATION, l.orientation);
    e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error setting listener orientation %d\n", e);
    l.changed = false;
}

void update_emitters()
{
    std::vector<AudioEmitter*>& table = state().table;
    for (int32_t i = 0; i < int32_t(table.size()); ++i) {
        AudioEmitter* e = table[size_t(i)];
        if (e == nullptr || !e->active) continue;
        // Taken by reference so that an ended voice's slot can be emptied in place, ready for
        // AddVoice.
        for (AudioVoice*& v : e->voices) {
            if (v == nullptr) continue;
            if (sounding(v)) {
                alSource3f(v->source(), AL_POSITION, e->x, e->y, e->z);
                alSource3f(v->source(), AL_VELOCITY, e->vx, e->vy, e->vz);
                check_emitter_error(i);
                continue;
            }
            // The voice's sound is gone or its source has finished. Its flags and its link to the
            // emitter are cleared together with the slot, so neither side keeps pointing at the
            // other.
            v->active = false;
            v->stopping = 0;
            v->hard_stopped = false;
            v->emitter = nullptr;
            v = nullptr;
        }
    }
}

}  // namespace audio

AudioEmitter* Audio_GetEmitter(int32_t index)
{
    const std::vector<AudioEmitter*>& table = state().table;
    return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)] : nullptr;
}

int32_t Audio_CreateEmitter()
{
    if (!audio::enabled() || audio::switched_off()) return -1;
    std::vector<AudioEmitter*>& table = state().table;
    int32_t chosen = -1;
    for (int32_t i = 0; i < int32_t(table.size()) && chosen < 0; ++i) {
        // Slots left null by an earlier growth get their record when the search reaches them. A
        // new record is inactive, so it is chosen straight away.
        if (table[size_t(i)] == nullptr) table[size_t(i)] = new AudioEmitter();
        if (!table[size_t(i)]->active) chosen = i;
    }
    if (chosen < 0) {
        chosen = int32_t(table.size());
        // Growth is by eight slots, of which the first is filled here. From an empty table the
        // first call returns 0 and leaves slots 1 to 7 null for the next calls; when all eight are
        // active, the next index is 8 and the table has 16 slots.
        table.resize(table.size() + 8, nullptr);
        table[size_t(chosen)] = new AudioEmitter();
    }
    AudioEmitter* e = table[size_t(chosen)];
    reset(e);
    e->active = true;
    return chosen;
}

void Audio_FreeEmitter(int32_t index)
{
    AudioEmitter* e = slot(index);
    if (e == nullptr) return;
    // Voices that are already stopping or have no source are passed over. The record stays in its
    // slot, so pointers to it remain valid and the index can be handed out again.
    for (AudioVoice* v : e->voices)
        if (reachable(v)) Audio_StopSound(v->voice_id);
    e->active = false;
}

bool Audio_EmitterExists(int32_t index)
{
    if (audio::switched_off()) return false;
    const AudioEmitter* e = Audio_GetEmitter(index);
    return e != nullptr && e->active;
}

void Audio_EmitterSetPosition(int32_t index, float x, float y, float z)
{
    // Stored here and sent to the voices' sources by the next update_emitters.
    if (AudioEmitter* e = slot(index)) {
        e->x = x;
        e->y = y;
        e->z = z;
    }
}

void Audio_EmitterSetVelocity(int32_t index, float vx, float vy, float vz)
{
    if (AudioEmitter* e = slot(index)) {
        e->vx = vx;
        e->vy = vy;
        e->vz = vz;
    }
}

void Audio_EmitterSetGain(int32_t index, float gain)
{
    AudioEmitter* e = slot(index);
    // A negative gain is ignored, not clamped. The new value is heard once Audio_Tick next works
    // out the voices' gains.
    if (e != nullptr && gain >= 0) e->gain = gain;
}

void Audio_EmitterSetPitch(int32_t index, float pitch)
{
    AudioEmitter* e = slot(index);
    // Written as a negated comparison so that NaN is rejected along with negative values.
    if (e == nullptr || !(pitch >= 0)) return;
    e->pitch = pitch;
    for (AudioVoice* v : e->voices) {
        if (!reachable(v)) continue;
        // The emitter's pitch multiplies the sound's: 2.0 on a sound at 0.5 plays at 1.0. A voice
        // whose sound no longer exists is left as it is.
        if (const AudioSound* s = Audio_GetSound(v->sound_id)) alSourcef(v->source(), AL_PITCH, e->pitch * s->pitch);
    }
}

void Audio_EmitterSetFalloff(int32_t index, float reference, float maximum, float factor)
{
    AudioEmitter* e = slot(index);
    if (e == nullptr) return;
    e->falloff_reference = reference;
    e->max_distance = maximum;
    e->falloff_factor = factor;
    for (AudioVoice* v : e->voices) {
        // Unlike the pitch setter this uses sounding, so a voice that is stopping but still
        // audible gets the new falloff too.
        if (v == nullptr || !v->active || !sounding(v)) continue;
        const int32_t source = v->source();
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        check_emitter_error(index);
    }
}

void Audio_EmitterSetListenerMask(int32_t index, int32_t mask)
{
    if (AudioEmitter* e = slot(index)) e->listener_mask = mask;
}

float Audio_EmitterGetGain(int32_t index)
{
    // The slot's record is enough for the getters: a freed emitter that has not been reused still
    // reports its last values.
    const AudioEmitter* e = slot(index);
    return e != nullptr ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t index)
{
    const AudioEmitter* e = slot(index);
    return e != nullptr ? e->pitch : 1.0f;
}

void Audio_EmitterGetPosition(int32_t index, float* out)
{
    const AudioEmitter* e = slot(index);
    out[0] = e != nullptr ? e->x : 0.0f;
    out[1] = e != nullptr ? e->y : 0.0f;
    out[2] = e != nullptr ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t index, float* out)
{
    const AudioEmitter* e = slot(index);
    out[0] = e != nullptr ? e->vx : 0.0f;
    out[1] = e != nullptr ? e->vy : 0.0f;
    out[2] = e != nullptr ? e->vz : 0.0f;
}

int32_t Audio_EmitterGetListenerMask(int32_t index)
{
    const AudioEmitter* e = slot(index);
    return e != nullptr ? e->listener_mask : 1;
}

int32_t Audio_CountEmitters()
{
    // Counts records, not active emitters: a freed one is still included, while null slots are
    // not.
    int32_t n = 0;
    for (const AudioEmitter* e : state().table)
        if (e != nullptr) ++n;
    return n;
}

void Audio_ListenerSetPosition(int32_t index, float x, float y, float z)
{
    // The listener setters store values for AudioListener_Apply, which sends them on the next
    // Audio_Tick.
    if (Listener* l = listener(index)) {
        l->position[0] = x;
        l->position[1] = y;
        l->position[2] = z;
        l->changed = true;
    }
}

void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz)
{
    if (Listener* l = listener(index)) {
        l->velocity[0] = vx;
        l->velocity[1] = vy;
        l->velocity[2] = vz;
        l->changed = true;
    }
}

void Audio_ListenerSetOrientation(int32_t index, float at_x, float at_y, float at_z, float up_x, float up_y,
                                  float up_z)
{
    if (Listener* l = listener(index)) {
        const float o[6] = {at_x, at_y, at_z, up_x, up_y, up_z};
        for (int i = 0; i < 6; ++i) l->orientation[i] = o[i];
        l->changed = true;
    }
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    if (!ready()) return;
    Listener* l = listener(index);
    if (l == nullptr) return;
    // Negative gain becomes silence. It goes to the mixer here because AudioListener_Apply does
    // not send the gain.
    l->gain = gain < 0 ? 0.0f : gain;
    alListenerf(AL_GAIN, l->gain);
}

float Audio_GetMasterGain(int32_t index)
{
    const Listener* l = listener(index);
    return l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_ListenerGetData(int32_t index)
{
    const Listener* l = listener(index);
    if (l == nullptr) return -1;
    // The six orientation values are split as stored: 0 to 2 are the look-at vector and 3 to 5 the
    // up vector.
    const DsMapPair pairs[] = {
        {"x", l->position[0], nullptr},       {"y", l->position[1], nullptr},
        {"z", l->position[2], nullptr},       {"vx", l->velocity[0], nullptr},
        {"vy", l->velocity[1], nullptr},      {"vz", l->velocity[2], nullptr},
        {"lookat_x", l->orientation[0], nullptr}, {"lookat_y", l->orientation[1], nullptr},
        {"lookat_z", l->orientation[2], nullptr}, {"up_x", l->orientation[3], nullptr},
        {"up_y", l->orientation[4], nullptr}, {"up_z", l->orientation[5], nullptr},
    };
    return DsMap_CreateFromPairs(int32_t(sizeof pairs / sizeof pairs[0]), pairs);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (index != 0) return -1;
    const DsMapPair pairs[] = {{"name", 0, "default"}, {"mask", 1, nullptr}, {"index", 0, nullptr}};
    return DsMap_CreateFromPairs(3, pairs);
}

int32_t Audio_GetListenerCount() { return 1; }

void Audio_SetDefaultListenerMask(int32_t mask) { audio::set_default_listener_mask(mask); }

int32_t Audio_GetDefaultListenerMask() { return audio::default_listener_mask(); }

void Audio_SetFalloffModel(int32_t model)
{
    if (audio::switched_off()) return;
    // Stored before the range check, so an unknown number stays in force for
    // Audio_GetDistanceModel, which then answers -1, while the mixer keeps its former model.
    state().falloff_model = model;
    if (model == 0) alDistanceModel(AL_NONE);
    else if (model >= 1 && model <= 8) alDistanceModel(AL_INVERSE_DISTANCE + model - 1);
    else DebugConsole_Printf("Attempting to set audio falloff to unknown model\n");
}

int32_t Audio_GetDistanceModel()
{
    const int32_t model = state().falloff_model;
    if (model == 0) return AL_NONE;
    if (model >= 1 && model <= 8) return AL_INVERSE_DISTANCE + model - 1;
    DebugConsole_Printf("Audio falloff is an unknown model\n");
    return -1;
}
