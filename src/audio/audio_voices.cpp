// Voices: allocation with priority stealing, start, stop, pause and resume, state queries, track
// positions and listener masks.
#include "audio/audio_voices.h"

#include <cmath>

#include "audio/al_context.h"
#include "audio/audio_buffer_sounds.h"
#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_sounds.h"
#include "audio/ogg_stream.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// Voices are appended and stay in place until free_voices, so a record's index in the table equals
// its source_slot.
struct VoiceState {
    std::vector<AudioVoice*> table;
    // The first id handed out is 400001. Ids count up with each fill, so a reused record does not
    // answer to the id of its earlier sound.
    int32_t next_id = kVoiceIdBase + 1;
    int32_t default_mask = 1;
};

VoiceState& state()
{
    static VoiceState s;
    return s;
}

bool audio_ready() { return !audio::switched_off() && audio::enabled(); }

bool is_queue_id(int32_t id) { return id >= kPlayQueueBase && id < kStreamBase; }

int32_t source_state(const AudioVoice* v)
{
    int32_t s = 0;
    alGetSourcei(v->source(), AL_SOURCE_STATE, &s);
    return s;
}

// A sound that no longer exists counts as not streamed.
bool sound_streamed(int32_t sound_id)
{
    const AudioSound* s = Audio_GetSound(sound_id);
    return s != nullptr && s->IsStreamed();
}

// Writes the error with the sound id when the mixer has one pending.
void check_error(const char* format, int32_t value)
{
    // Reading the error also clears it. That is why callers check before an operation too: an
    // older error would otherwise be blamed on the new sound.
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf(format, value, e);
}

}  // namespace

// Turns a voice from Audio_AllocateVoice into a new play: the old id stops matching and any fade
// is cancelled. The active flag is left to AudioVoice_Start, and the emitter link to the caller.
void AudioVoice_Fill(AudioVoice* v, int32_t sound_id, int32_t loop, float priority)
{
    v->voice_id = state().next_id++;
    v->sound_id = sound_id;
    v->gain = 1.0f;
    v->fade_end_time = 0;
    v->listener_mask = state().default_mask;
    v->loop = loop > 0;
    v->priority = priority;
}

namespace {

// The sound a play operation starts, or null with the play's answer in *refusal: 0 for a missing
// sound, `unloaded` for a sound whose audio group is not loaded (each with its message).
AudioSound* sound_to_play(int32_t sound_id, int32_t unloaded, int32_t* refusal)
{
    // Callers return the refusal as their own result. Audio_PlaySimpleSound passes -1 for an
    // unloaded group, the positional plays pass 0.
    AudioSound* sound = Audio_GetSound(sound_id);
    if (sound == nullptr) {
        DebugConsole_Printf("Error: no sound exists for soundid %d\n", sound_id);
        *refusal = 0;
        return nullptr;
    }
    if (!audio::group_is_loaded(sound->group)) {
        DebugConsole_Printf("%s: Audio Group %d is not loaded\n", Audio_GetName(sound_id), sound->group);
        *refusal = unloaded;
        return nullptr;
    }
    return sound;
}

// The voices a voice or sound id names: the one voice found by id, or every voice of the table
// that plays the sound.
template <typename Fn>
void for_each_named(int32_t id, Fn fn)
{
    // The id look-up passes over voices that are stopping, while the sound loop below hands over
    // idle and stopping ones too, so fn must do its own checks.
    if (id >= kVoiceIdBase) {
        if (AudioVoice* v = Audio_FindVoiceById(id)) fn(v);
        return;
    }
    for (AudioVoice* v : state().table)
        if (v->sound_id == id) fn(v);
}

}  // namespace

int32_t AudioVoice::source() const
{
    const std::vector<int32_t>& names = audio::source_names();
    // A slot outside the engine's source list, as after the sources are gone, gives 0 instead of
    // reading past the end.
    return source_slot >= 0 && source_slot < int32_t(names.size()) ? names[size_t(source_slot)] : 0;
}

namespace audio {

std::vector<AudioVoice*>& voices() { return state().table; }

void free_voices()
{
    // Pointers to voices kept elsewhere are dangling after this. Ids run on until reset_voice_ids
    // is called.
    for (AudioVoice* v : state().table) delete v;
    state().table.clear();
}

void reset_voice_ids()
{
    state().next_id = kVoiceIdBase + 1;
    state().default_mask = 1;
}

int32_t default_listener_mask() { return state().default_mask; }

// Reaches voices filled from now on; those already filled keep the mask they copied.
void set_default_listener_mask(int32_t mask) { state().default_mask = mask; }

}  // namespace audio

// Finds a record in four steps: the queue's own voice, an idle or finished one, a new one while
// the limit allows, then a stolen one. Null means nothing could be had. The result still carries
// its old values, so AudioVoice_Fill must run before AudioVoice_Start.
AudioVoice* Audio_AllocateVoice(int32_t sound_id, float priority)
{
    if (audio::switched_off()) return nullptr;
    const bool streamed = sound_streamed(sound_id);
    if (is_queue_id(sound_id)) {
        if (AudioVoice* v = Audio_FindQueueVoice(sound_id)) return v;
    }
    std::vector<AudioVoice*>& table = state().table;
    for (AudioVoice* v : table) {
        if (is_queue_id(v->sound_id)) {
            // A queue's voice that still holds buffers is in use even if it is inactive or its
            // source has stopped; taking it would lose the queued audio.
            int32_t queued = 0;
            alGetSourcei(v->source(), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // The source state does not settle whether a streamed voice is finished, so an active one
        // is not reclaimed here.
        if (sound_streamed(v->sound_id)) continue;
        const int32_t s = source_state(v);
        if (s == AL_STOPPED || s == AL_INITIAL) {
            // A buffer that played to its end leaves its voice active, and this is where such a
            // voice is noticed. Releasing it takes it off its emitter and detaches the buffer
            // before reuse.
            AudioVoice_Release(v);
            return v;
        }
    }
    if (int32_t(table.size()) < audio::voice_limit()) {
        auto* v = new AudioVoice();
        v->source_slot = int32_t(table.size());
        table.push_back(v);
        return v;
    }
    // Steal: the lowest priority below the new one, the earliest among equals; streamed voices
    // only for another streamed sound.
    AudioVoice* choice = nullptr;
    // The threshold drops to each candidate's priority. For a new priority of 10 against voices of
    // 5, 3 and 3 it goes 10, 5, 3 and the first 3 is chosen. A voice at 10 would be kept, because
    // equal priority does not steal.
    float threshold = priority;
    for (AudioVoice* v : table) {
        if (!(v->priority < threshold)) continue;
        if (sound_streamed(v->sound_id) && !streamed) continue;
        choice = v;
        threshold = v->priority;
    }
    if (choice != nullptr) AudioVoice_Stop(choice, true);
    return choice;
}

// Starts a filled voice by the route its sound needs. Gain, pitch and position must already be on
// the source, since playback begins inside this call.
bool AudioVoice_Start(AudioSound* sound, AudioVoice* v)
{
    if (audio::switched_off()) return false;
    bool started = false;
    const int32_t source = v->source();
    if (sound->is_play_queue) {
        // The mask call names no source; it applies to the play that follows, so it has to come
        // first. The queue's buffers are already on the source, so none is attached here.
        alSetPlayListenerMask(uint32_t(v->listener_mask));
        alSourcePlay(source);
        started = true;
    } else if (sound->IsStreamed()) {
        if (sound->streamed && sound->resolved_path == nullptr && sound->file_name != nullptr) {
            char path[data::kFilePathCapacity] = {};
            File_ResolveBundlePath(path, sound->file_name);
            if (path[0] != 0 && File_ExistsInBundle(sound->file_name)) sound->resolved_path = String_Duplicate(path);
        }
        // Clears any sync group left from the record's earlier use. The streaming layer answers -1
        // when it cannot start the sound.
        v->stream_group = -1;
        started = COggAudio::PlaySound(sound, v, -1) != -1;
    } else if (sound->mixer_buffer >= 1) {
        // Mixer buffers count from 1. A sound with -1 or 0 that is neither queue nor streamed
        // matches no branch and does not start.
        alSourcei(source, AL_BUFFER, sound->mixer_buffer);
        alBufferName(sound->mixer_buffer, sound->file_name);
        check_error("Error setting audio sample buffer %d\n", sound->mixer_buffer);
        alSourcei(source, AL_LOOPING, v->loop ? 1 : 0);
        // The offset is a place in the attached buffer, so it follows AL_BUFFER, and it precedes
        // the play so that the first samples heard come from there.
        alSourcef(source, AL_SEC_OFFSET, sound->start_offset);
        audio::check_al_error("Failed to set track position");
        alSetPlayListenerMask(uint32_t(v->listener_mask));
        alSourcePlay(source);
        started = true;
    }
    if (started) {
        v->hard_stopped = false;
        v->streamed = sound->IsStreamed();
        // From here Audio_FindVoiceById can find the voice.
        v->active = true;
    } else if (v->emitter != nullptr) {
        // Audio_PlaySound links the voice to its emitter before starting it, so a failed start has
        // to undo the link.
        v->emitter->RemoveVoice(v);
    }
    return started;
}

namespace {

audio::SoundStartObserver g_start_observer = nullptr;

void notify_start(int32_t sound_id)
{
    if (g_start_observer != nullptr) g_start_observer(sound_id);
}

}  // namespace

// There is one observer at a time: a new one replaces the last, and null turns the notice off.
void audio::set_sound_start_observer(SoundStartObserver observer) { g_start_observer = observer; }

int32_t Audio_PlaySimpleSound(int32_t sound_id, float priority, int32_t loop)
{
    if (!audio_ready()) return -1;
    int32_t refusal = 0;
    AudioSound* sound = sound_to_play(sound_id, -1, &refusal);
    if (sound == nullptr) return refusal;
    AudioVoice* v = Audio_AllocateVoice(sound_id, priority);
    // For a queue, allocation may return the voice that is already playing. Refilling it would
    // change its id in mid-play, so the request is refused.
    if (v != nullptr && sound->is_play_queue && source_state(v) == AL_PLAYING) return -1;
    if (v == nullptr) return -1;
    check_error("Error before playing sample %d\n", sound_id);
    AudioVoice_Fill(v, sound_id, loop, priority);
    const int32_t source = v->source();
    // Sources are reused and keep their last settings, so these are written on every play.
    // Relative to the listener at 0,0,0 the distance is zero, and the sound plays without a
    // direction.
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    // The start's result is not looked at: a sound without a mixer buffer still gets an id, and
    // the observer is still told.
    AudioVoice_Start(sound, v);
    check_error("Error playing simple sound %d\n", sound_id);
    notify_start(sound_id);
    return v->voice_id;
}

int32_t Audio_PlaySoundAt(int32_t sound_id, float x, float y, float z, float falloff_reference,
                          float falloff_maximum, float falloff_factor, int32_t loop, float priority)
{
    if (!audio_ready()) return -1;
    int32_t refusal = 0;
    AudioSound* sound = sound_to_play(sound_id, 0, &refusal);
    if (sound == nullptr) return refusal;
    AudioVoice* v = Audio_AllocateVoice(sound_id, priority);
    if (v == nullptr) return -1;
    AudioVoice_Fill(v, sound_id, loop, priority);
    const int32_t source = v->source();
    check_error("Error prior to playing sample %d\n", sound_id);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    check_error("Error setting audio sample buffer %d\n", sound_id);
    alSourcef(source, AL_MAX_DISTANCE, falloff_maximum);
    // The model is read at play time and set on this one source, along with its own reference,
    // maximum and rolloff.
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetDistanceModel());
    check_error("Error playing sample %d\n", sound_id);
    alSourcef(source, AL_REFERENCE_DISTANCE, falloff_reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, falloff_factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    check_error("Error updating audio sample position %d\n", sound_id);
    AudioVoice_Start(sound, v);
    notify_start(sound_id);
    return v->voice_id;
}

int32_t Audio_PlaySound(int32_t emitter_index, int32_t sound_id, int32_t loop, float priority)
{
    if (!audio_ready()) return -1;
    check_error("Error prior to playing sample 2 %d\n", sound_id);
    // The index is checked against the table before the emitter is fetched, and a bad one is
    // refused without a message.
    if (emitter_index < 0 || emitter_index >= int32_t(audio::emitters().size())) return -1;
    AudioEmitter* e = Audio_GetEmitter(emitter_index);
    if (e == nullptr || !e->active) {
        DebugConsole_Printf("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter_index);
        return -1;
    }
    int32_t refusal = 0;
    AudioSound* sound = sound_to_play(sound_id, 0, &refusal);
    if (sound == nullptr) return refusal;
    AudioVoice* v = Audio_AllocateVoice(sound_id, priority);
    if (v == nullptr) return -1;
    AudioVoice_Fill(v, sound_id, loop, priority);
    // Linked after the fill and before the start, so that AudioVoice_Start can unlink it on
    // failure.
    e->AddVoice(v);
    const int32_t source = v->source();
    check_error("Error prior to playing sample %d\n", sound_id);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, e->max_distance);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetDistanceModel());
    // Sound and emitter values multiply: a sound gain of 0.5 on an emitter of 0.8 plays at 0.4.
    // Pitch combines the same way.
    alSourcef(source, AL_GAIN, sound->gain * e->gain);
    alSourcef(source, AL_PITCH, e->pitch * sound->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, e->falloff_reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, e->falloff_factor);
    alSource3f(source, AL_POSITION, e->x, e->y, e->z);
    alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
    AudioVoice_Start(sound, v);
    check_error("Error playing sample %d\n", sound_id);
    notify_start(sound_id);
    return v->voice_id;
}

// An immediate stop ends the sound now. The other kind only silences the voice and marks it as
// stopping, leaving its source running.
void AudioVoice_Stop(AudioVoice* v, bool immediate)
{
    if (audio::switched_off() || v == nullptr) return;
    // An inactive queue voice is let through because it may still hold buffers.
    if (!v->active && !is_queue_id(v->sound_id)) return;
    if (immediate) {
        // Matters for streamed voices, which are not released here: until the flag is cleared
        // their position reads 0 and Audio_StopSound by sound id passes them over.
        v->hard_stopped = true;
        if (sound_streamed(v->sound_id)) {
            COggAudio::StopVoice(v->source_slot);
            return;
        }
        alSourceStop(v->source());
        const int32_t e = alGetError();
        if (e != AL_NO_ERROR) DebugConsole_Printf("Error stopping sound %d error code %d\n", v->sound_id, e);
        AudioVoice_Release(v);
        return;
    }
    if (v->stopping != 0) return;
    // Hides the voice from look-ups by id and from Audio_IsPlaying at once, though its source
    // still runs. The very low priority makes it the first choice when a voice must be stolen.
    v->stopping = 1;
    v->gain = 0.0f;
    v->priority = -1e9f;
    alSourcef(v->source(), AL_GAIN, 0.0f);
}

// Makes a record idle again. The source should be stopped or never started, since OpenAL refuses
// to change the buffer of a playing or paused one.
void AudioVoice_Release(AudioVoice* v)
{
    v->active = false;
    v->stopping = 0;
    v->hard_stopped = false;
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    // Only a play queue's voice hands its played regions back: any other voice's buffer may be a
    // buffer sound the script still owns.
    if (is_queue_id(v->sound_id)) Audio_ReapQueueBuffers(v, v->sound_id, 1);
    // Detaching comes last because it also empties the source's queue, after which the played
    // regions could not be collected.
    alSourcei(v->source(), AL_BUFFER, 0);
}

void Audio_StopSound(int32_t id)
{
    if (!audio_ready()) return;
    if (id >= kVoiceIdBase) {
        // An unknown or already stopping id gives null, which AudioVoice_Stop ignores.
        AudioVoice_Stop(Audio_FindVoiceById(id), false);
        return;
    }
    for (AudioVoice* v : state().table)
        if (v->sound_id == id && !v->hard_stopped) AudioVoice_Stop(v, false);
}

void Audio_StopAll(bool immediate)
{
    for (AudioVoice* v : state().table) AudioVoice_Stop(v, immediate);
}

void AudioVoice_Pause(AudioVoice* v)
{
    if (v == nullptr || !v->active || Audio_GetSound(v->sound_id) == nullptr) return;
    if (sound_streamed(v->sound_id)) {
        COggAudio::PauseVoice(v->source_slot);
        return;
    }
    // A source that has finished must stay stopped, so that allocation can recognise it and take
    // it back.
    if (source_state(v) != AL_PLAYING) return;
    alSourcePause(v->source());
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error pausing sound %d error code %d\n", v->sound_id, e);
}

void AudioVoice_Resume(AudioVoice* v)
{
    if (v == nullptr || !v->active || Audio_GetSound(v->sound_id) == nullptr) return;
    if (sound_streamed(v->sound_id)) {
        COggAudio::ResumeVoice(v->source_slot, v);
        return;
    }
    // Playing a source that is not paused would start it again from the beginning.
    if (source_state(v) != AL_PAUSED) return;
    alSetPlayListenerMask(uint32_t(v->listener_mask));
    alSourcePlay(v->source());
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("Error resuming sound %d error code %d\n", v->sound_id, e);
}

void Audio_PauseSound(int32_t id)
{
    if (audio_ready()) for_each_named(id, AudioVoice_Pause);
}

void Audio_ResumeSound(int32_t id)
{
    if (audio_ready()) for_each_named(id, AudioVoice_Resume);
}

void Audio_PauseAll()
{
    if (!audio_ready()) return;
    for (AudioVoice* v : state().table)
        if (v->active) AudioVoice_Pause(v);
}

void Audio_ResumeAll()
{
    if (!audio_ready()) return;
    for (AudioVoice* v : state().table)
        if (v->active) AudioVoice_Resume(v);
}

// Paused voices count as playing. An active streamed voice counts without a look at its source,
// which may run dry between refills.
bool AudioVoice_IsPlaying(const AudioVoice* v)
{
    if (!v->active) return false;
    const AudioSound* s = Audio_GetSound(v->sound_id);
    if (s == nullptr) return false;
    if (s->IsStreamed()) return true;
    const int32_t st = source_state(v);
    return st == AL_PLAYING || st == AL_PAUSED;
}

bool Audio_IsPlaying(int32_t id)
{
    if (!audio_ready()) return false;
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        return v != nullptr && v->stopping == 0 && AudioVoice_IsPlaying(v);
    }
    for (const AudioVoice* v : state().table)
        if (v->sound_id == id && v->stopping == 0 && AudioVoice_IsPlaying(v)) return true;
    return false;
}

// Goes by the source state for streamed voices as well.
bool Audio_IsPaused(int32_t id)
{
    if (!audio_ready()) return false;
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        return v != nullptr && source_state(v) == AL_PAUSED;
    }
    for (const AudioVoice* v : state().table)
        if (v->sound_id == id && v->active && source_state(v) == AL_PAUSED) return true;
    return false;
}

AudioVoice* Audio_FindVoiceById(int32_t voice_id)
{
    for (AudioVoice* v : state().table)
        if (v->active && v->stopping == 0 && v->voice_id == voice_id) return v;
    return nullptr;
}

// Does not ask for an active voice, because a queue can own one that holds buffers before it is
// first played.
AudioVoice* Audio_FindQueueVoice(int32_t sound_id)
{
    for (AudioVoice* v : state().table)
        if (v->stopping == 0 && v->sound_id == sound_id) return v;
    return nullptr;
}

namespace {

// A streamed voice's position: the halves its channel has finished plus the source's offset into
// the current one, from the channel's start position; a looping voice wraps at the sound's length.
float streamed_track_pos(const AudioVoice* v)
{
    if (v->hard_stopped) return 0.0f;
    AudioSound* s = Audio_GetSound(v->sound_id);
    // Rate, channels and length are read on first need. The caller has already made sure that the
    // sound exists.
    if (s->sample_rate == 0) COggAudio::ReadStreamInfo(s);
    int32_t offset = 0, processed = 0, consumed = 0;
    alGetSourcei(v->source(), AL_SAMPLE_OFFSET, &offset);
    audio::check_al_error("Audio_GetTrackPos");
    alGetSourcei(v->source(), AL_BUFFERS_PROCESSED, &processed);
    float start = 0.0f;
    // No channel means no position, and the rate test keeps the division below from dividing by
    // zero.
    if (!COggAudio::ChannelPosition(v->source_slot, &consumed, &start) || s->sample_rate <= 0) return 0.0f;
    // A frame is one 16-bit sample per channel, so 4 bytes in stereo: a half of 4096 bytes would
    // hold 1024 frames.
    const int32_t frames_per_half = audio::kStreamHalfBytes / (2 * (s->channels > 0 ? s->channels : 1));
    // With 1000 frames to a half at 1000 Hz, 3 halves consumed, 1 processed, an offset of 500 and
    // a start of 2 seconds, this gives 4.5 + 2 = 6.5 seconds.
    float position = float(double(int64_t(consumed + processed) * frames_per_half + offset) / s->sample_rate) + start;
    // At a length of 5 seconds, 6.5 becomes 1.5 for a looping voice and 5 for any other. A length
    // of zero or less is taken as unknown and leaves the position alone.
    if (s->length > 0 && position > s->length) position = v->loop ? std::fmod(position, s->length) : s->length;
    return position;
}

}  // namespace

// A voice or queue id gives the playing position; another sound id gives the stored start offset,
// whatever its voices are doing. Negative ids and missing voices give 0.
float Audio_GetTrackPos(int32_t id)
{
    const AudioVoice* v = nullptr;
    if (id >= kVoiceIdBase) {
        v = Audio_FindVoiceById(id);
    } else if (is_queue_id(id)) {
        v = Audio_FindQueueVoice(id);
    } else if (id >= 0) {
        const AudioSound* s = Audio_GetSound(id);
        return s != nullptr ? s->start_offset : 0.0f;
    }
    if (v == nullptr || Audio_GetSound(v->sound_id) == nullptr) return 0.0f;
    // A streamed source knows only its queued buffers, so its own offset would not be the place in
    // the whole sound.
    if (sound_streamed(v->sound_id)) return streamed_track_pos(v);
    float seconds = 0.0f;
    alGetSourcef(v->source(), AL_SEC_OFFSET, &seconds);
    return seconds;
}

void Audio_SetTrackPosition(int32_t id, float seconds)
{
    // Written this way round, the test turns NaN into 0 along with negative values.
    if (!(seconds > 0.0f)) seconds = 0.0f;
    if (id >= kVoiceIdBase) {
        AudioVoice* v = Audio_FindVoiceById(id);
        if (v == nullptr || sound_streamed(v->sound_id) || !AudioVoice_IsPlaying(v)) return;
        alSourcef(v->source(), AL_SEC_OFFSET, seconds);
        audio::check_al_error("Set track position failed");
        return;
    }
    if (is_queue_id(id)) {
        DebugConsole_Printf("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    AudioSound* s = id >= 0 ? Audio_GetSound(id) : nullptr;
    // The offset must lie below the length: for a 10 second sound 9.5 is stored and 10 is ignored.
    // Buffered voices already playing do not move; the next start uses it.
    if (s != nullptr && seconds < Audio_SoundLength(id)) s->start_offset = seconds;
}

void Audio_SoundSetListenerMask(int32_t voice_id, int32_t mask)
{
    if (!audio_ready() || voice_id < kVoiceIdBase) return;
    AudioVoice* v = Audio_FindVoiceById(voice_id);
    if (v == nullptr) return;
    // Kept on the voice because a resume passes the mask again; the call below changes the source
    // straight away.
    v->listener_mask = mask;
    alSourceListenerMask(v->source(), uint32_t(mask));
}

int32_t Audio_SoundGetListenerMask(int32_t id)
{
    if (!audio_ready()) return 1;
    const AudioVoice* v = id >= kVoiceIdBase ? Audio_FindVoiceById(id) : nullptr;
    // Sound ids and voices not found answer 1, not the current default mask.
    return v != nullptr ? v->listener_mask : 1;
}
