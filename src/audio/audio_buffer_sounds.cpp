// Buffer sounds and play queues.
#include "audio/audio_buffer_sounds.h"

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_module.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "runtime/console.h"
#include "runtime/error.h"

namespace {

// Builds sounds from regions of binary buffers and chains them into play queues. Audio_QueueSound
// makes a buffer sound for a region, hands it to the queue's voice and returns that voice's id.
// Audio_ReapAllQueues later collects played regions, and Audio_FreePlayQueue collects those left
// on its voice, both through Audio_ReapQueueBuffers, which frees the region's sound and posts the
// event. Sounds and queues live in two tables where an id is a base plus the slot, so a freed
// slot's id can be given out again.
bool ready() { return !audio::switched_off() && audio::enabled(); }

// Must agree with the channel count that Audio_CreateBufferSound stores: a channels value of 1
// means stereo, while 0 and 2 both give mono.
int32_t mixer_format(int32_t format, int32_t channels)
{
    const bool stereo = channels == 1;
    if (format == kAudioFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

int32_t clamp_rate(int32_t rate) { return rate < 1000 ? 1000 : rate > 48000 ? 48000 : rate; }

// The first empty slot of the table, which grows by `step` when full.
int32_t free_slot(std::vector<AudioSound*>& table, size_t step)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return int32_t(i);
    const size_t slot = table.size();
    table.resize(table.size() + step, nullptr);
    return int32_t(slot);
}

AudioSound* table_slot(std::vector<AudioSound*>& table, int32_t index)
{
    return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)] : nullptr;
}

// Leaves the IBuffer's reference count alone. A failed creation can therefore call it before a
// reference is taken, while Audio_FreeBufferSound gives its reference back itself.
void drop_record(std::vector<AudioSound*>& table, int32_t slot)
{
    delete table[size_t(slot)];
    table[size_t(slot)] = nullptr;
}

// alGetError also clears the error, so a second call after the same operation would find nothing.
bool al_failed(const char* label)
{
    const int32_t e = alGetError();
    if (e == AL_NO_ERROR) return false;
    DebugConsole_Printf("OpenAL error: %d (%s)\n", e, label);
    return true;
}

}  // namespace

// Arguments are checked before a slot is taken, and the buffer's reference is added only after
// both mixer calls succeed, so the error paths have none to give back.
int32_t Audio_CreateBufferSound(int32_t buffer_index, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (format != kAudioFormatU8 && format != kAudioFormatS16) {
        VM_ThrowError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = BufferManager_GetBuffer(buffer_index);
    if (buffer == nullptr) {
        DebugConsole_Printf("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer_index);
        return -1;
    }
    if (buffer->kind == buffer_grow) {
        DebugConsole_Printf("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (buffer->used_size == 0) {
        DebugConsole_Printf("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer_index);
        return -1;
    }
    rate = clamp_rate(rate);
    if (channels < 0 || channels > 2) {
        VM_ThrowError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    // Done before the range check, so a negative offset counts as 0 there. That check adds in 64
    // bits because the sum of two large int32_t values could overflow.
    if (offset < 0) offset = 0;
    // A negative length or one past the used bytes would hand the mixer memory outside the buffer.
    if (length < 0 || int64_t(offset) + int64_t(length) > int64_t(buffer->used_size)) {
        DebugConsole_Printf("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
                            "length %d",
                            offset, length);
        return -1;
    }
    // A length of 0 asks for the rest: 1000 used bytes and an offset of 200 give 800.
    if (length == 0) length = buffer->used_size - offset;

    std::vector<AudioSound*>& table = audio::buffer_sounds();
    const int32_t slot = free_slot(table, 16);
    auto* s = new AudioSound();
    table[size_t(slot)] = s;
    // Discards any earlier error, which the next check would otherwise blame on alGenBuffers.
    alGetError();
    int32_t name = 0;
    alGenBuffers(1, &name);
    if (al_failed("Audio_CreateBufferSound(1)")) {
        drop_record(table, slot);
        return -1;
    }
    s->mixer_buffer = name;
    alBufferData(name, mixer_format(format, channels), buffer->data + offset, length, rate);
    if (al_failed("Audio_CreateBufferSound(2)")) {
        drop_record(table, slot);
        DebugConsole_Printf(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    s->channels = channels == 1 ? 2 : 1;
    s->sample_rate = rate;
    const int32_t bytes_per_sample = format == kAudioFormatU8 ? 1 : 2;
    // Dividing by the bytes per frame and then the rate gives seconds: 176400 bytes of 16-bit
    // stereo at 44100 are 176400 / 4 / 44100 = 1.
    s->length = float(double(length) / double(s->channels * bytes_per_sample) / double(rate));
    s->source_buffer = buffer_index;
    ++buffer->ref_count;
    return kBufferSoundBase + slot;
}

// Voices playing the sound are stopped first, because the mixer reads the IBuffer's memory in
// place and the reference dropped afterwards is what holds that memory.
int32_t Audio_FreeBufferSound(int32_t id)
{
    std::vector<AudioSound*>& table = audio::buffer_sounds();
    const int32_t slot = id - kBufferSoundBase;
    AudioSound* s = table_slot(table, slot);
    if (s == nullptr) return 0;
    for (AudioVoice* v : audio::voices())
        if (v->sound_id == id) AudioVoice_Stop(v, true);
    if (IBuffer* buffer = BufferManager_GetBuffer(s->source_buffer)) {
        if (--buffer->ref_count < 0) DebugConsole_Printf("Decrementing buffer ref count to less than zero\n");
    }
    drop_record(table, slot);
    return 1;
}

// Stores settings and has no mixer buffer of its own, hence the -1. queue_channels keeps the
// script's value, because Audio_QueueSound passes it on with each region, while channels is simply
// 1.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (channels < 0 || channels > 2) {
        VM_ThrowError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    rate = clamp_rate(rate);
    if (format != kAudioFormatU8 && format != kAudioFormatS16) {
        VM_ThrowError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    std::vector<AudioSound*>& table = audio::play_queues();
    const int32_t slot = free_slot(table, 1);
    auto* q = new AudioSound();
    q->is_play_queue = true;
    q->queue_format = format;
    q->queue_channels = channels;
    q->sample_rate = rate;
    q->channels = 1;
    q->mixer_buffer = -1;
    q->length = 0;
    table[size_t(slot)] = q;
    const int32_t id = kPlayQueueBase + slot;
    DebugConsole_Printf("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueSound(int32_t queue_id, int32_t buffer, int32_t offset, int32_t length)
{
    if (!ready()) return -1;
    AudioSound* q = table_slot(audio::play_queues(), queue_id - kPlayQueueBase);
    if (q == nullptr) {
        DebugConsole_Printf("audio_queue_buffer_sound : Invalid queue id: %d\n", queue_id);
        return -1;
    }
    // The region becomes a sound before a voice is sought, so a refused region leaves the queue's
    // voice untouched.
    const int32_t sound_id = Audio_CreateBufferSound(buffer, q->queue_format, q->sample_rate, offset, length,
                                                     q->queue_channels);
    const AudioSound* s = Audio_GetSound(sound_id);
    if (sound_id < kBufferSoundBase || s == nullptr) {
        DebugConsole_Printf("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", sound_id);
        return -1;
    }
    AudioVoice* v = q->queue_voice;
    // A voice stolen by another sound plays that sound now: the queue needs a voice again.
    if (v != nullptr && v->sound_id != queue_id) v = q->queue_voice = nullptr;
    if (v == nullptr) {
        v = Audio_AllocateVoice(queue_id, 10.0f);
        if (v == nullptr) {
            // The region's buffer sound would otherwise stay, unknown to the script, holding its buffer.
            Audio_FreeBufferSound(sound_id);
            return -1;
        }
        AudioVoice_Fill(v, queue_id, 0, 10.0f);
        const int32_t source = v->source();
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, q->gain);
        alSourcef(source, AL_PITCH, q->pitch);
        // Puts the source at the listener, without movement or a distance model, so regions play
        // with neither attenuation nor doppler.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
        q->queue_voice = v;
    }
    if (s->mixer_buffer >= 1) {
        alSourceQueueBuffers(v->source(), 1, &s->mixer_buffer);
        const int32_t e = alGetError();
        if (e != AL_NO_ERROR) DebugConsole_Printf("audio_queue_buffer_sound : OpenAL Error queueing buffer %d\n", e);
        // In OpenAL a looping source does not mark its buffers as processed, and without that mark
        // no region could be reaped.
        alSourcei(v->source(), AL_LOOPING, 0);
    }
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole_Printf("audio_queue_buffer_sound : OpenAL Error playing queued sound %d\n", e);
    return v->voice_id;
}

void Audio_ReapQueueBuffers(AudioVoice* v, int32_t queue_id, int32_t shutdown)
{
    if (v == nullptr) return;
    // If the query writes nothing, -1 keeps the loop from running.
    int32_t processed = -1;
    alGetSourcei(v->source(), AL_BUFFERS_PROCESSED, &processed);
    std::vector<AudioSound*>& table = audio::buffer_sounds();
    for (int32_t i = 0; i < processed; ++i) {
        int32_t name = 0;
        alSourceUnqueueBuffers(v->source(), 1, &name);
        int32_t buffer_index = -1;
        for (int32_t slot = 0; slot < int32_t(table.size()); ++slot) {
            if (table[size_t(slot)] != nullptr && table[size_t(slot)]->mixer_buffer == name) {
                // Read before the free, which deletes the record that holds it.
                buffer_index = table[size_t(slot)]->source_buffer;
                Audio_FreeBufferSound(kBufferSoundBase + slot);
                break;
            }
        }
        // Ids from kPlayQueueBase up to kStreamBase belong to play queues. Other voices have their
        // played buffers unqueued and freed without an event.
        if (v->sound_id >= kPlayQueueBase && v->sound_id < kStreamBase) {
            const DsMapPair pairs[] = {{"queue_id", double(queue_id), nullptr},
                                       {"buffer_id", double(buffer_index), nullptr},
                                       {"queue_shutdown", double(shutdown), nullptr}};
            audio::post_map(DsMap_CreateFromPairs(3, pairs), 74);
        }
    }
}

void Audio_ReapAllQueues()
{
    const std::vector<AudioSound*>& queues = audio::play_queues();
    // Walks by index because a queue's id is the base plus its slot. A null voice makes the reap
    // return at once.
    for (int32_t j = 0; j < int32_t(queues.size()); ++j)
        if (queues[size_t(j)] != nullptr)
            Audio_ReapQueueBuffers(Audio_FindQueueVoice(kPlayQueueBase + j), kPlayQueueBase + j, 0);
}

int32_t Audio_FreePlayQueue(int32_t id)
{
    std::vector<AudioSound*>& table = audio::play_queues();
    const int32_t slot = id - kPlayQueueBase;
    AudioSound* q = table_slot(table, slot);
    if (q == nullptr) return 0;
    AudioVoice* v = q->queue_voice;
    // A voice taken over by another sound no longer carries this id, and stopping it would cut
    // that sound off.
    if (v != nullptr && v->sound_id == id) {
        // Stopping counts every queued region as played, so each is reaped and reported.
        alSourcePlay(v->source());
        alSourceStop(v->source());
        Audio_ReapQueueBuffers(v, id, 1);
        AudioVoice_Stop(v, true);
        // The voice no longer belongs to a queue: a later queue in this slot takes a new one.
        v->sound_id = -1;
    }
    drop_record(table, slot);
    return 1;
}
