// Audio start-up, the channel count, gains, fades and pitch, and the per-frame update.
#include "audio/audio_engine.h"

#include "audio/al_context.h"
#include "audio/al_device.h"
#include "audio/al_mixer.h"
#include "audio/audio_buffer_sounds.h"
#include "audio/audio_emitters.h"
#include "audio/audio_groups.h"
#include "audio/audio_recording.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "audio/ogg_stream.h"
#include "audio/video_player.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/game_options.h"

namespace {

// Opens the output, creates the mixer sources, and keeps the gain and pitch of playing voices up
// to date. Audio_Init must run before the rest; after it Audio_Tick, called per frame, moves fades
// on, counts down stopping voices and sends the resulting gains to the sources. Ids from
// kVoiceIdBase up address one playing voice, while lower ids address a sound and so reach the
// voices playing it. Changing the channel count tears down sources, streams and voices and builds
// them anew, whereas shutdown_engine also drops the sounds, emitters and device.
struct EngineState {
    bool switched_off = false;
    ALCdevice_struct* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<int32_t> sources;
    int32_t channel_count = 0;
    int32_t voice_limit = 0;
};

EngineState& engine()
{
    static EngineState e;
    return e;
}

bool ready() { return !engine().switched_off && audio::enabled(); }

// Opens the output device and the context once a run.
void SoundHardware_Init()
{
    EngineState& e = engine();
    // A device that is already open is kept, so a repeated Audio_Init does not open a second one.
    if (e.switched_off || e.device != nullptr) return;
    e.device = alcOpenDevice();
    e.context = alcCreateContext(e.device);
    if (!alcMakeContextCurrent(e.context)) {
        alcDestroyContext(e.context);
        alcCloseDevice(e.device);
        // Both pointers are cleared after a failure, so they do not dangle and a later Audio_Init
        // may try again.
        e.context = nullptr;
        e.device = nullptr;
    }
    const int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole_Printf("AL Error : %08x(%d)\n", error, error);
}

// One step of a timed fade: lands on the target once its end has passed.
template <typename Faded, typename Gain>
void fade_step(Faded* f, Gain& gain, int64_t now)
{
    // Past the end the gain is set to the exact target, free of rounding. An end time of 0 marks
    // that no fade is running.
    if (now > f->fade_end_time) {
        gain = f->fade_target_gain;
        f->fade_end_time = 0;
        return;
    }
    // Linear interpolation: from 1.0 to 0.0 over 1000 ms, 250 ms in gives t = 0.25 and gain 0.75.
    // The divisor cannot be zero here, since callers start fades with a nonzero duration and an
    // end already passed has returned above.
    const float t = float(double(now - f->fade_start_time) / double(f->fade_end_time - f->fade_start_time));
    gain = f->fade_start_gain + t * (f->fade_target_gain - f->fade_start_gain);
}

template <typename Faded>
void start_fade(Faded* f, float from, float to, int32_t milliseconds)
{
    const int64_t now = Clock_GetMicroseconds();
    f->fade_target_gain = to;
    f->fade_start_gain = from;
    f->fade_start_time = now;
    // Widened before multiplying, because 3,000,000 ms is 3,000,000,000 microseconds, too large
    // for 32 bits. A negative duration puts the end in the past, so the next step lands on the
    // target.
    f->fade_end_time = now + int64_t(milliseconds) * 1000;
}

// The gain a voice's source plays at: the sound's gain (1 when it is gone) times the voice's and
// its emitter's.
float effective_gain(const AudioVoice* v)
{
    const AudioSound* s = engine().switched_off ? nullptr : Audio_GetSound(v->sound_id);
    // The factors multiply: sound 0.5, voice 0.8 and emitter 0.5 give 0.2. A voice without an
    // emitter uses 1 for that factor.
    return (s != nullptr ? s->gain.load() : 1.0f) * v->gain * (v->emitter != nullptr ? v->emitter->gain : 1.0f);
}

void free_sources()
{
    EngineState& e = engine();
    if (e.sources.empty()) return;
    // Buffer 0 detaches whatever the source holds before the source is deleted.
    for (int32_t name : e.sources) alSourcei(name, AL_BUFFER, 0);
    alDeleteSources(int32_t(e.sources.size()), e.sources.data());
    e.sources.clear();
}

}  // namespace

namespace audio {

bool switched_off() { return engine().switched_off; }
// This is the game option, separate from the switched_off flag; Audio_Init turns it off as well
// when audio is switched off.
bool enabled() { return runtime::options().audio; }
std::vector<int32_t>& source_names() { return engine().sources; }
int32_t channel_count() { return engine().channel_count; }
int32_t voice_limit() { return engine().voice_limit; }
ALCdevice_struct* output_device() { return engine().device; }

void check_al_error(const char* label)
{
    const int32_t error = alGetError();
    if (error == AL_NO_ERROR) return;
    if (label != nullptr) DebugConsole_Printf("OpenAL error: %d (%s)\n", error, label);
    else DebugConsole_Printf("OpenAL error: %d\n", error);
}

void shutdown_engine()
{
    EngineState& e = engine();
    // Streams are shut down first, while the voices and sounds still exist. Emitters go before
    // voices because their lists point at them.
    COggAudio::ShutdownAll();
    free_video();
    free_emitters();
    free_recorders();
    free_voices();
    free_sounds();
    // The device's thread ends before the context it mixes goes away.
    alcCloseDevice(e.device);
    if (e.context != nullptr) alcDestroyContext(e.context);
    alcMakeContextCurrent(nullptr);
    reset_mixer();
    reset_voice_ids();
    // Puts back the defaults, including switched_off, so a later Audio_Init starts from its own
    // argument.
    e = EngineState();
    alGetError();
}

}  // namespace audio

void Audio_Init(bool no_audio)
{
    EngineState& e = engine();
    // Once set, the flag stays set across further calls; passing false later does not switch audio
    // back on.
    e.switched_off = e.switched_off || no_audio;
    SoundHardware_Init();
    if (e.switched_off) {
        runtime::options().audio = false;
        return;
    }
    if (!audio::enabled()) return;
    if (e.sources.empty()) Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    audio::create_listener();
    audio::check_al_error("Audio_Init");
}

void Audio_CreateSources(int32_t count)
{
    EngineState& e = engine();
    e.channel_count = count;
    // The list is sized first because alGenSources writes the names straight into it.
    e.sources.assign(size_t(count), 0);
    alGenSources(count, e.sources.data());
    const int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole_Printf("Error creating audio sources %d\n", error);
    COggAudio::InitPools(4, count);
    e.voice_limit = count;
    audio::check_al_error("Audio_CreateSources");
}

void Audio_SetChannelCount(int32_t count)
{
    if (!audio::enabled()) return;
    int32_t n = count > 2 ? count : 2;
    n += n % 4;
    // An unchanged count returns before anything is stopped, so playing sounds are not cut off for
    // nothing.
    if (n == engine().channel_count) return;
    DebugConsole_Printf("Audio setting channel count to %d\n", n);
    // Playback and streams end before their sources are deleted, and the new set is created last.
    // Sounds and emitters are kept throughout.
    Audio_StopAll(true);
    COggAudio::ShutdownAll();
    free_sources();
    // Emitters and play queues would otherwise keep pointers to the freed voices.
    audio::forget_emitter_voices();
    audio::free_voices();
    for (AudioSound* s : audio::play_queues())
        if (s != nullptr) s->queue_voice = nullptr;
    Audio_CreateSources(n);
}

void Audio_Tick()
{
    if (!audio::enabled() || engine().switched_off) return;
    EngineState& e = engine();
    // A lost output (unplugged, sound server gone) would leave every playing sound playing for
    // ever: the dummy device takes over, so sounds go on, finish and report it.
    if (audio::device_lost(e.device)) audio::switch_to_dummy_output(e.device);
    // One time is used for the whole tick, so fades of sounds and voices advance to the same
    // moment.
    const int64_t now = Clock_GetMicroseconds();
    audio::set_last_mix_time_if_unset(now);
    alSetFrameTime(now);
    AudioGroupTable_Update();
    audio::AudioListener_Apply();
    audio::check_al_error("Audio_Tick Start");
    COggAudio::Update(audio::voices());
    // Sound fades step before the voice loop, so the gains computed there already include this
    // frame's value.
    for (auto* table : {&audio::sound_assets(), &audio::buffer_sounds(), &audio::play_queues()})
        for (AudioSound* s : *table)
            if (s != nullptr && s->fade_end_time > 0) fade_step(s, s->gain, now);
    for (AudioVoice* v : audio::voices()) {
        if (!v->active) continue;
        // A count of 1 becomes 2 on this tick and 3 on the next, when AudioVoice_Stop is called;
        // going past 3 returns it to 0. Meanwhile the voice's fade and gain are left alone.
        if (v->stopping != 0) {
            ++v->stopping;
            if (v->stopping > 3) v->stopping = 0;
            else if (v->stopping == 3) AudioVoice_Stop(v, true);
            continue;
        }
        if (v->fade_end_time > 0) fade_step(v, v->gain, now);
        // Sent on each tick even without a fade on the voice, which is how changes to emitter gain
        // and fades of the sound reach the source.
        if (v->source_slot >= 0) alSourcef(v->source(), AL_GAIN, effective_gain(v));
    }
    audio::update_emitters();
    audio::capture_step();
    Audio_ReapAllQueues();
    audio::check_al_error("Audio_Tick End");
}

void Audio_PollStreams()
{
    if (COggAudio::Polling()) COggAudio::Update(audio::voices());
}

void AudioVoice_ApplyGain(AudioVoice* v)
{
    if (v->active && v->stopping == 0 && v->source_slot >= 0) alSourcef(v->source(), AL_GAIN, effective_gain(v));
}

void AudioVoice_SetGain(AudioVoice* v, float gain, int32_t milliseconds)
{
    if (engine().switched_off || v == nullptr) return;
    if (gain < 0) gain = 0;
    // A timed change starts from the present gain, so a fade interrupted halfway continues without
    // a jump. The source hears it through later ticks.
    if (milliseconds != 0) {
        start_fade(v, v->gain, gain, milliseconds);
        return;
    }
    if (gain == v->gain && v->fade_end_time == 0) return;
    v->gain = gain;
    // Cancels a running fade; otherwise the next tick would overwrite the gain just set.
    v->fade_end_time = 0;
    AudioVoice_ApplyGain(v);
}

void Audio_ApplySoundGain(int32_t sound_id)
{
    for (AudioVoice* v : audio::voices())
        if (v->sound_id == sound_id) AudioVoice_ApplyGain(v);
}

void Audio_SoundSetGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!ready()) return;
    if (gain < 0) gain = 0;
    if (id >= kVoiceIdBase) {
        AudioVoice_SetGain(Audio_FindVoiceById(id), gain, milliseconds);
        return;
    }
    AudioSound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    if (milliseconds != 0) {
        start_fade(s, s->gain, gain, milliseconds);
        return;
    }
    if (gain == s->gain && s->fade_end_time == 0) return;
    s->gain = gain;
    s->fade_end_time = 0;
    Audio_ApplySoundGain(id);
}

void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds)
{
    const std::vector<AudioSound*>& assets = audio::sound_assets();
    // The index in the asset table doubles as the sound id. Sounds in the buffer and play-queue
    // tables are not searched.
    for (int32_t i = 0; i < int32_t(assets.size()); ++i)
        if (assets[size_t(i)] != nullptr && assets[size_t(i)]->group == group) Audio_SoundSetGain(i, gain, milliseconds);
}

void Audio_SoundSetPitch(int32_t id, float pitch)
{
    if (!ready()) return;
    // Keeps the pitch above zero: 0 becomes 0.0039, and 1000 becomes 256.
    pitch = pitch < 0.0039f ? 0.0039f : pitch > 256.0f ? 256.0f : pitch;
    if (id >= kVoiceIdBase) {
        AudioVoice* v = Audio_FindVoiceById(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        // A voice's own pitch goes to its source as it is, without the emitter factor used for
        // sound ids below.
        if (v->source_slot >= 0) alSourcef(v->source(), AL_PITCH, pitch);
        return;
    }
    if (AudioSound* s = Audio_GetSound(id)) s->pitch = pitch;
    for (AudioVoice* v : audio::voices())
        if (v->sound_id == id && v->active && v->stopping == 0)
            alSourcef(v->source(), AL_PITCH, pitch * (v->emitter != nullptr ? v->emitter->pitch : 1.0f));
}

float Audio_SoundGetGain(int32_t id)
{
    if (!audio::enabled()) return 0.0f;
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        // During a fade this is the gain reached at the last tick, not the target. An unknown id
        // answers 0, where Audio_SoundGetPitch answers 1.
        return v != nullptr ? v->gain : 0.0f;
    }
    const AudioSound* s = Audio_GetSound(id);
    return s != nullptr ? s->gain.load() : 0.0f;
}

float Audio_SoundGetPitch(int32_t id)
{
    if (!audio::enabled()) return 1.0f;
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    const AudioSound* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}
