// The Ogg streaming layer: pools, channels, the pool threads and the per-frame service.
#include "audio/ogg_stream.h"

#include <pthread.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "audio/ogg_decode.h"
#include "data/save_area.h"
#include "runtime/clock.h"
#include "runtime/console.h"

namespace {

struct SOggChannel {
    OggVorbis_File file{};
    bool open = false;
    FILE* fp = nullptr;
    audio::OggMemory memory;
    int32_t channels = 0;
    int32_t rate = 0;
    uint8_t* block = nullptr;
    int32_t current_half = 0;
    int32_t buffers[2] = {0, 0};
    int32_t source = 0;
    int32_t voice_slot = -1;
    AudioSound* sound = nullptr;
    int32_t state = 0;  // 0 closed, 1 playing, 2 playing and looping, 3 reached its end
    bool buffers_made = false;
    // Guarded by the pool's lock.
    bool active = false;
    uint8_t command = 0;
    AudioSound* pending_sound = nullptr;
    uint32_t listener_mask = 1;
    float seek_seconds = 0;
    // The pool thread's copy of the listener mask, taken with the command.
    uint32_t play_mask = 1;
    // Written by the pool's service, read by the main thread for track positions.
    std::atomic<int32_t> buffers_consumed{0};
    float start_seconds = 0;
};

struct OggStreamPool {
    int64_t last_service = 0;
    std::string error;
    bool error_pending = false;
    bool stop_all = false;
    bool started = false;
    std::vector<SOggChannel*> channels;
    int32_t first_slot = -1;
    std::vector<uint8_t> commands;
    std::mutex lock;
    std::thread thread;
};

struct Layer {
    std::vector<OggStreamPool*> pools;
    int32_t pool_count = 0;
    int32_t total_channels = 0;
    std::atomic<bool> polling{false};
    bool fail_next_thread = false;
};

Layer& layer()
{
    static Layer l;
    return l;
}

void report(OggStreamPool* pool, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(OggStreamPool* pool, const char* format, ...)
{
    if (pool == nullptr) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> l(pool->lock);
    if (pool->error.size() + std::string(text).size() < 2048) pool->error += text;
    pool->error_pending = true;
}

int source_state(int32_t source)
{
    int32_t s = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &s);
    return s;
}

void set_inactive(OggStreamPool* pool, SOggChannel* c)
{
    std::lock_guard<std::mutex> l(pool->lock);
    c->active = false;
}

void close_stream(SOggChannel* c)
{
    if (c->state == 0) return;
    alSourceStop(c->source);
    int32_t queued = 0;
    alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    for (int32_t i = 0; i < queued; ++i) {
        int32_t name = 0;
        alSourceUnqueueBuffers(c->source, 1, &name);
    }
    if (c->open) ov_clear(&c->file);  // also closes the file of ov_open
    c->open = false;
    c->fp = nullptr;
    c->state = 0;
    c->buffers_consumed = 0;
}

// Opens the channel's decoder on its sound: the bytes in memory, or the file. Refuses streams of
// more than two channels, which the mixer would play as garbled stereo.
bool open_stream(SOggChannel* c, OggStreamPool* pool)
{
    const AudioSound* s = c->sound;
    if (s->compressed_bytes != nullptr && s->resolved_path == nullptr) {
        c->memory = audio::OggMemory{s->compressed_bytes, uint32_t(s->compressed_size), 0};
        const ov_callbacks callbacks{audio::OggMem_Read, audio::OggMem_Seek, audio::OggMem_Close,
                                     audio::OggMem_Tell};
        const int e = ov_open_callbacks(&c->memory, &c->file, nullptr, 0, callbacks);
        if (e != 0) {
            report(pool, "ov_open_callbacks error %d\n", e);
            return false;
        }
    } else {
        const char* path = s->resolved_path != nullptr ? s->resolved_path : "";
        c->fp = File_OpenUtf8(path, "rb");
        if (c->fp == nullptr) {
            report(pool, "Could not open Ogg file %s\n", path);
            return false;
        }
        const int e = ov_open(c->fp, &c->file, nullptr, 0);
        if (e != 0) {
            std::fclose(c->fp);
            c->fp = nullptr;
            report(pool, "ov_open error %d\n", e);
            return false;
        }
    }
    c->open = true;
    const vorbis_info* info = ov_info(&c->file, -1);
    c->channels = info != nullptr ? info->channels : 0;
    c->rate = info != nullptr ? int32_t(info->rate) : 0;
    if (c->channels < 1 || c->channels > 2) {
        report(pool, "Ogg stream for %s has %d channels: only mono and stereo sounds are played\n",
               s->file_name != nullptr ? s->file_name : "", c->channels);
        ov_clear(&c->file);
        c->open = false;
        c->fp = nullptr;
        return false;
    }
    return true;
}

// Decodes the next half into the buffer; the bytes decoded (0 at the end of a stream that does not
// loop, or on an error).
int32_t decode_to_buffer(SOggChannel* c, OggStreamPool* pool, int32_t buffer, bool loop)
{
    uint8_t* half = c->block + c->current_half * audio::kStreamHalfBytes;
    int32_t got = 0;
    int bitstream = 0;
    bool rewound = false;
    while (got < audio::kStreamHalfBytes) {
        const long n = ov_read(&c->file, reinterpret_cast<char*>(half + got), audio::kStreamHalfBytes - got, &bitstream);
        if (n < 0) {
            report(pool, "ov_read error: %d\n", int(n));
            c->current_half ^= 1;
            return 0;
        }
        if (n == 0) {
            // A stream that gives nothing even from its start would spin for ever.
            if (!loop || rewound) break;
            const int e = ov_raw_seek(&c->file, 0);
            if (e != 0) {
                report(pool, "ov_raw_seek error %d\n", e);
                break;
            }
            rewound = got == 0;
            continue;
        }
        rewound = false;
        got += int32_t(n);
    }
    if (got == 0) {
        c->current_half ^= 1;
        return 0;
    }
    alBufferData(buffer, c->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, got, c->rate);
    c->current_half ^= 1;
    return got;
}

// Decodes both halves, queues what they hold and plays the source; false when nothing decoded.
bool fill_and_play(SOggChannel* c, OggStreamPool* pool)
{
    c->current_half = 0;
    const bool loop = c->state == 2;
    if (decode_to_buffer(c, pool, c->buffers[0], loop) == 0) return false;
    const bool second = decode_to_buffer(c, pool, c->buffers[1], loop) > 0;
    alSourceQueueBuffers(c->source, second ? 2 : 1, c->buffers);
    alSetPlayListenerMask(c->play_mask);
    alSourcePlay(c->source);
    return true;
}

void start_stream(SOggChannel* c, OggStreamPool* pool, bool loop, int32_t seek_ms)
{
    if (!open_stream(c, pool)) {
        set_inactive(pool, c);
        return;
    }
    c->state = 1 + (loop ? 1 : 0);
    c->buffers_consumed = 0;
    alSourcei(c->source, AL_BUFFER, 0);
    alSourcei(c->source, AL_LOOPING, 0);
    if (seek_ms > 0) ov_time_seek(&c->file, seek_ms);
    if (!fill_and_play(c, pool)) {
        close_stream(c);
        set_inactive(pool, c);
    }
}

void service(OggStreamPool* pool)
{
    std::vector<int32_t> seek_ms(pool->channels.size(), 0);
    bool stop_all = false;
    {
        std::lock_guard<std::mutex> l(pool->lock);
        for (size_t k = 0; k < pool->channels.size(); ++k) {
            SOggChannel* c = pool->channels[k];
            pool->commands[k] = c->command;
            c->command = 0;
            if (pool->commands[k] & audio::kStreamStart) c->sound = c->pending_sound;
            c->play_mask = c->listener_mask;
            seek_ms[k] = int32_t(c->seek_seconds * 1000.0f);
        }
        stop_all = pool->stop_all;
    }
    if (stop_all) {
        for (SOggChannel* c : pool->channels) {
            close_stream(c);
            set_inactive(pool, c);
        }
        return;
    }
    for (size_t k = 0; k < pool->channels.size(); ++k) {
        SOggChannel* c = pool->channels[k];
        const uint8_t command = pool->commands[k];
        if (command == 0 && c->state == 0) continue;
        const bool start = (command & audio::kStreamStart) != 0;
        if (start || command == audio::kStreamStop) {
            close_stream(c);
            if (command == audio::kStreamStop) set_inactive(pool, c);
        }
        if (start) {
            start_stream(c, pool, (command & audio::kStreamLoop) != 0,
                         (command & audio::kStreamSeek) != 0 ? seek_ms[k] : 0);
            // A pause asked while the start was pending holds once the stream plays.
            if ((command & audio::kStreamStartPaused) != 0 && c->state != 0) alSourcePause(c->source);
        } else if ((command & audio::kStreamSeek) != 0 && c->state != 0) {
            const bool paused = source_state(c->source) == AL_PAUSED;
            alSourceStop(c->source);
            int32_t queued = 0;
            alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
            for (int32_t i = 0; i < queued; ++i) {
                int32_t name = 0;
                alSourceUnqueueBuffers(c->source, 1, &name);
            }
            c->buffers_consumed = 0;
            {
                std::lock_guard<std::mutex> l(pool->lock);
                c->start_seconds = float(seek_ms[k]) / 1000.0f;
            }
            ov_time_seek(&c->file, seek_ms[k]);
            if (!fill_and_play(c, pool)) {
                close_stream(c);
                set_inactive(pool, c);
                continue;
            }
            alSourcef(c->source, AL_SAMPLE_OFFSET, 0);
            if (paused) alSourcePause(c->source);
        }
        if (c->state == 0) continue;
        int32_t processed = 0;
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        for (int32_t i = 0; i < processed; ++i) {
            int32_t name = 0;
            alSourceUnqueueBuffers(c->source, 1, &name);
            ++c->buffers_consumed;
            if (c->state == 3) continue;
            if (decode_to_buffer(c, pool, name, c->state == 2) == 0) c->state = 3;
            else alSourceQueueBuffers(c->source, 1, &name);
        }
        if (source_state(c->source) == AL_STOPPED) {
            if (c->state == 3) {
                close_stream(c);
                set_inactive(pool, c);
            } else {
                // The source ran dry before a refill.
                alSetPlayListenerMask(c->play_mask);
                alSourcePlay(c->source);
            }
        }
    }
}

void thread_main(OggStreamPool* pool)
{
    pthread_setname_np(pthread_self(), "OggThread");
    for (;;) {
        const auto t = std::chrono::steady_clock::now();
        service(pool);
        {
            std::lock_guard<std::mutex> l(pool->lock);
            if (pool->stop_all) return;
        }
        const auto elapsed = std::chrono::steady_clock::now() - t;
        const auto rest = std::chrono::milliseconds(16) - elapsed;
        if (rest > std::chrono::milliseconds(0)) std::this_thread::sleep_for(rest);
    }
}

bool start_pool(OggStreamPool* pool, int32_t p, int32_t stride, int32_t count)
{
    if (p + stride * (count - 1) >= int32_t(audio::source_names().size())) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* c = new SOggChannel();
        const int32_t slot = p + stride * k;
        c->source = audio::source_names()[size_t(slot)];
        c->voice_slot = slot;
        alGetError();
        alGenBuffers(2, c->buffers);
        audio::check_al_error("SOggChannel alGenBuffers");
        c->buffers_made = true;
        c->block = static_cast<uint8_t*>(std::calloc(2, audio::kStreamHalfBytes));
        pool->channels.push_back(c);
    }
    pool->stop_all = false;
    pool->error_pending = false;
    pool->first_slot = p;
    pool->commands.assign(size_t(count), 0);
    Layer& L = layer();
    bool thread_ok = !L.fail_next_thread;
    L.fail_next_thread = false;
    if (thread_ok) {
        try {
            pool->thread = std::thread(thread_main, pool);
        } catch (const std::system_error& e) {
            DebugConsole_Printf("Error %d creating ogg thread, swapping to main thread polling\n", e.code().value());
            thread_ok = false;
        }
    } else {
        DebugConsole_Printf("Error %d creating ogg thread, swapping to main thread polling\n", 11);
    }
    if (!thread_ok) L.polling = true;
    pool->started = true;
    return true;
}

// The pool of a slot, started when needed; null when it cannot start.
OggStreamPool* pool_for_slot(int32_t slot, SOggChannel** channel)
{
    Layer& L = layer();
    if (L.pool_count <= 0 || slot < 0) return nullptr;
    OggStreamPool* pool = L.pools[size_t(slot % L.pool_count)];
    if (!pool->started &&
        !start_pool(pool, slot % L.pool_count, L.pool_count, L.total_channels / L.pool_count))
        return nullptr;
    const size_t k = size_t(slot / L.pool_count);
    if (k >= pool->channels.size()) return nullptr;
    *channel = pool->channels[k];
    return pool;
}

void free_pool(OggStreamPool* pool)
{
    if (pool->started) {
        {
            std::lock_guard<std::mutex> l(pool->lock);
            pool->stop_all = true;
        }
        if (pool->thread.joinable()) pool->thread.join();
        else service(pool);  // polling: close the streams here
        for (SOggChannel* c : pool->channels) {
            if (c->buffers_made) alDeleteBuffers(2, c->buffers);
            std::free(c->block);
            if (c->open) ov_clear(&c->file);
            delete c;
        }
    }
    delete pool;
}

}  // namespace

namespace COggAudio {

void InitPools(int32_t pools, int32_t sources)
{
    ShutdownAll();
    Layer& L = layer();
    L.pool_count = pools;
    L.total_channels = sources - sources % pools;
    for (int32_t i = 0; i < pools; ++i) L.pools.push_back(new OggStreamPool());
}

int32_t PlaySound(AudioSound* sound, AudioVoice* voice, int32_t sync_group)
{
    if (sound->streamed && sound->resolved_path == nullptr) {
        DebugConsole_Printf("COggAudio::PlaySound- could not find audio file for sound %s\n",
                            sound->file_name != nullptr ? sound->file_name : "");
        return -1;
    }
    if (sync_group != -1) return 0;
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(voice->source_slot, &c);
    const int32_t index = voice->source_slot / (layer().pool_count > 0 ? layer().pool_count : 1);
    if (pool == nullptr) return index;
    std::lock_guard<std::mutex> l(pool->lock);
    c->command = audio::kStreamStart;
    c->listener_mask = uint32_t(voice->listener_mask);
    c->seek_seconds = sound->start_offset;
    c->start_seconds = sound->start_offset;
    if (sound->start_offset > 0) c->command |= audio::kStreamSeek;
    if (voice->loop) c->command |= audio::kStreamLoop;
    c->pending_sound = sound;
    c->active = true;
    c->buffers_consumed = 0;
    alBufferName(c->buffers[0], sound->file_name);
    alBufferName(c->buffers[1], sound->file_name);
    return index;
}

void PauseVoice(int32_t slot)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    const int s = source_state(c->source);
    if (s == AL_PLAYING) {
        alSourcePause(c->source);
        return;
    }
    if (s == AL_PAUSED) return;
    std::lock_guard<std::mutex> l(pool->lock);
    if (c->command & audio::kStreamStart) c->command |= audio::kStreamStartPaused;
}

void ResumeVoice(int32_t slot, AudioVoice* voice)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    const int s = source_state(c->source);
    if (s == AL_PAUSED) {
        alSetPlayListenerMask(uint32_t(voice->listener_mask));
        alSourcePlay(c->source);
        return;
    }
    if (s == AL_PLAYING) return;
    std::lock_guard<std::mutex> l(pool->lock);
    c->command &= uint8_t(~audio::kStreamStartPaused);
}

void SeekVoice(int32_t slot, float seconds)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> l(pool->lock);
    c->command |= audio::kStreamSeek;
    c->seek_seconds = seconds;
}

void StopVoice(int32_t slot)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> l(pool->lock);
    c->command = audio::kStreamStop;
}

bool ChannelPosition(int32_t slot, int32_t* buffers_consumed, float* start_seconds)
{
    Layer& L = layer();
    if (L.pool_count <= 0 || slot < 0) return false;
    OggStreamPool* pool = L.pools[size_t(slot % L.pool_count)];
    const size_t k = size_t(slot / L.pool_count);
    if (!pool->started || k >= pool->channels.size()) return false;
    *buffers_consumed = pool->channels[k]->buffers_consumed;
    std::lock_guard<std::mutex> l(pool->lock);
    *start_seconds = pool->channels[k]->start_seconds;
    return true;
}

void ReadStreamInfo(AudioSound* sound)
{
    SOggChannel c;
    c.sound = sound;
    if (!open_stream(&c, nullptr)) return;
    const int64_t total = ov_pcm_total(&c.file, -1);
    sound->sample_rate = c.rate;
    sound->channels = c.channels;
    sound->length = total > 0 && c.rate > 0 ? float(double(total) / double(c.rate)) : 0.0f;
    ov_clear(&c.file);
}

void Update(std::vector<AudioVoice*>& voices)
{
    Layer& L = layer();
    for (OggStreamPool* pool : L.pools) {
        if (!pool->started) continue;
        {
            std::lock_guard<std::mutex> l(pool->lock);
            if (pool->error_pending) {
                DebugConsole_Printf("ThreadIndex:(%d): %s", pool->first_slot, pool->error.c_str());
                pool->error.clear();
                pool->error_pending = false;
            }
        }
        if (L.polling && !pool->thread.joinable()) {
            const int64_t now = Clock_GetMicroseconds();
            if ((now - pool->last_service) / 1000 > 15) {
                pool->last_service = now;
                service(pool);
            }
        }
        for (SOggChannel* c : pool->channels) {
            if (c->voice_slot < 0 || c->voice_slot >= int32_t(voices.size())) break;
            AudioVoice* v = voices[size_t(c->voice_slot)];
            bool active;
            {
                std::lock_guard<std::mutex> l(pool->lock);
                active = c->active;
            }
            if (v->active && v->streamed && !active) AudioVoice_Release(v);
        }
    }
}

bool Polling() { return layer().polling; }

void ShutdownAll()
{
    Layer& L = layer();
    for (OggStreamPool* pool : L.pools) free_pool(pool);
    L.pools.clear();
    L.polling = false;
}

void FailNextThreadStartForTest() { layer().fail_next_thread = true; }

}  // namespace COggAudio
