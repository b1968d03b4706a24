// The Ogg streaming layer: pools, channels, the pool threads and the per-frame service.
#include "audio/ogg_stream.h"

#include <pthread.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "audio/ogg_decode.h"
#include "data/save_area.h"
#include "render/debug_overlay.h"
#include "runtime/clock.h"
#include "runtime/console.h"

namespace {

// One decoding stream with a PCM block of two halves. A pool channel also owns two mixer buffers
// and drives the source of its voice slot; a sync group's channel leaves source, buffers and
// voice_slot at their defaults, because the group mixes it. The main thread leaves requests here
// under the lock, and the serving thread copies them before it acts.
struct SOggChannel {
    OggVorbis_File file{};
    bool open = false;
    FILE* fp = nullptr;
    // The decoder holds the address of this cursor while the stream is open, so an open channel
    // must not be moved or copied.
    audio::OggMemory memory;
    int32_t channels = 0;
    int32_t rate = 0;
    uint8_t* block = nullptr;
    // The half of the block, 0 or 1, that the next decode writes.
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
    // The sound asked for by the main thread. The serving thread copies it to sound when it takes
    // the start command, so a running decoder keeps its own sound until then.
    AudioSound* pending_sound = nullptr;
    uint32_t listener_mask = 1;
    float seek_seconds = 0;
    // The pool thread's copy of the listener mask, taken with the command.
    uint32_t play_mask = 1;
    // A pause asked while the stream was starting (guarded by the pool's lock): the service pauses
    // the source once it has started it.
    bool pause_pending = false;
    // Written by the pool's service, read by the main thread for track positions.
    std::atomic<int32_t> buffers_consumed{0};
    // Where in the sound the stream began or was last sought to; with the halves consumed since,
    // it lets the main thread work out the track position.
    float start_seconds = 0;
    // Sync groups: the gain at the last mix, frames decoded so far, the stream's frames.
    float gain_last = 1.0f;
    // For a looping group this wraps at the stream's length, so it is a place in the stream and
    // not a running total.
    int64_t decoded_frames = 0;
    // Written by the group's thread when it opens the stream; read by the debug view.
    std::atomic<int64_t> total_frames{INT64_MAX};
};

// Several streamed sounds summed into one 16-bit block that feeds one mixer source.
struct AudioSyncGroup {
    std::string error;
    bool error_pending = false;
    std::mutex lock;
    // Guarded by the lock.
    bool failed = false, quit = false;
    // One-shot requests: the group's thread copies and clears them together at the top of a pass.
    bool play = false, stop = false, pause = false, resume = false;
    bool playing = false;
    int64_t position = 0;
    // Set at creation.
    bool looping = false;
    int32_t index = -1;
    std::vector<SOggChannel*> channels;
    // Also the number of channels in use: the k-th sound added sits in channel k. The count does
    // not go down while the group lives.
    int32_t sounds_added = 0;  // main thread
    // The group's thread.
    std::atomic<int32_t> underruns{0};  // read by the debug view
    int32_t mix_rate = 44100;
    int32_t mix_format = AL_FORMAT_STEREO16;
    // The allocation as calloc gave it, with 128 spare bytes; halves point to the aligned part
    // inside, so this pointer is the one to free.
    uint8_t* mix_memory = nullptr;
    int16_t* halves[2] = {nullptr, nullptr};
    int32_t buffers[2] = {0, 0};
    int32_t source = 0;
    int32_t current_half = 0;
    std::thread thread;
    bool started = false;
};

// One thread's share of the mixer sources. With P pools, pool p serves slots p, p + P, p + 2P and
// so on, which spreads neighbouring voices over different threads.
struct OggStreamPool {
    // Used when the main thread polls: the clock, in microseconds, at the last service.
    int64_t last_service = 0;
    std::string error;
    bool error_pending = false;
    bool stop_all = false;
    bool started = false;
    std::vector<SOggChannel*> channels;
    int32_t first_slot = -1;
    // The service's copy of the channels' commands for the current pass, one entry a channel.
    std::vector<uint8_t> commands;
    std::mutex lock;
    std::thread thread;
};

struct Layer {
    std::vector<OggStreamPool*> pools;
    std::vector<AudioSyncGroup*> groups;
    int32_t pool_count = 0;
    int32_t total_channels = 0;
    // Set once a pool's thread could not be started; Update then services the pools that have no
    // thread.
    std::atomic<bool> polling{false};
    bool fail_next_thread = false;
};

Layer& layer()
{
    static Layer l;
    return l;
}

// Where a pool's or a sync group's thread collects its messages for the main thread.
struct ErrorSink {
    std::mutex* lock;
    std::string* error;
    bool* pending;
};

void report(const ErrorSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats before it locks, to hold the lock briefly. The sink's mutex is not recursive, so a
// caller must not hold it already. A null sink drops the message.
void report(const ErrorSink* sink, const char* format, ...)
{
    if (sink == nullptr) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> l(*sink->lock);
    // Unprinted text is kept below 2048 bytes: a message that does not fit is left out whole,
    // while the earlier ones stay.
    if (sink->error->size() + std::string(text).size() < 2048) *sink->error += text;
    *sink->pending = true;
}

// Prints and clears a pending error text (main thread).
void flush_errors(std::mutex& lock, std::string& error, bool& pending, int32_t index)
{
    std::lock_guard<std::mutex> l(lock);
    if (!pending) return;
    DebugConsole_Printf("ThreadIndex:(%d): %s", index, error.c_str());
    error.clear();
    pending = false;
}

ErrorSink sink_of(OggStreamPool* pool) { return ErrorSink{&pool->lock, &pool->error, &pool->error_pending}; }

int source_state(int32_t source)
{
    int32_t s = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &s);
    return s;
}

// The thread's sign that it has finished with the channel: Update releases an active streamed
// voice whose channel is no longer active.
void set_inactive(OggStreamPool* pool, SOggChannel* c)
{
    std::lock_guard<std::mutex> l(pool->lock);
    c->active = false;
}

// Stops before unqueuing because the mixer gives back processed buffers only, and stopping a
// source marks its whole queue processed. The buffer names can be dropped here, as the channel
// keeps them in buffers for the next start.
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
bool open_stream(SOggChannel* c, const ErrorSink* pool)
{
    const AudioSound* s = c->sound;
    // A sound with a path is read from its file even when it also has bytes in memory.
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
            // After a failed ov_open the file is still ours to close; after a successful one it
            // belongs to the decoder and ov_clear closes it, hence the bare reset of fp further
            // down.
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

// Reads the channel's current half full (less at the end of a stream that does not loop); the
// bytes read. A looping stream goes round at its end: pool channels from the start of the file,
// sync-group channels to the frame their position comes to modulo their length. Nothing read (or
// a decoding error) flips the half and gives 0.
int32_t read_half(SOggChannel* c, const ErrorSink* sink, bool loop, bool sync)
{
    uint8_t* half = c->block + c->current_half * audio::kStreamHalfBytes;
    int32_t got = 0;
    int bitstream = 0;
    bool rewound = false;
    while (got < audio::kStreamHalfBytes) {
        // One call may give far less than was asked for, so the loop goes on until the half is
        // full or the stream ends.
        const long n = ov_read(&c->file, reinterpret_cast<char*>(half + got), audio::kStreamHalfBytes - got, &bitstream);
        if (n < 0) {
            report(sink, "ov_read error: %d\n", int(n));
            c->current_half ^= 1;
            return 0;
        }
        // The end of the stream. Without looping the half stays short, and a later call that reads
        // nothing at all reports the end.
        if (n == 0) {
            // A stream that gives nothing even from its start would spin for ever.
            if (!loop || rewound || (sync && c->total_frames.load() <= 0)) break;
            const int e = sync ? ov_pcm_seek(&c->file, ov_pcm_tell(&c->file) % c->total_frames.load())
                               : ov_raw_seek(&c->file, 0);
            if (e != 0) {
                report(sink, sync ? "ov_pcm_seek error %d\n" : "ov_raw_seek error %d\n", e);
                break;
            }
            // Marks a rewind made before anything was read into this half. If the next read gives
            // 0 again, the stream is empty and the loop ends; once bytes have been read, the
            // stream is known to hold data and may go round repeatedly to fill one half.
            rewound = got == 0;
            continue;
        }
        rewound = false;
        got += int32_t(n);
    }
    if (got == 0) c->current_half ^= 1;
    // When bytes were read, current_half still names the half that holds them: the caller uses it
    // and then flips it. Flipping earlier would make the caller look at the wrong half.
    return got;
}

// Decodes the next half into the buffer; the bytes decoded (0 at the end of a stream that does not
// loop, or on an error).
int32_t decode_to_buffer(SOggChannel* c, const ErrorSink* pool, int32_t buffer, bool loop)
{
    const int32_t got = read_half(c, pool, loop, false);
    if (got == 0) return 0;
    const uint8_t* half = c->block + c->current_half * audio::kStreamHalfBytes;
    alBufferData(buffer, c->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, got, c->rate);
    c->current_half ^= 1;
    return got;
}

// Decodes both halves, queues what they hold and plays the source; false when nothing decoded.
bool fill_and_play(SOggChannel* c, const ErrorSink* pool)
{
    c->current_half = 0;
    const bool loop = c->state == 2;
    if (decode_to_buffer(c, pool, c->buffers[0], loop) == 0) return false;
    // A sound that fits in one half gives 0 here and is queued as a single buffer; the service
    // meets its end when that buffer comes back.
    const bool second = decode_to_buffer(c, pool, c->buffers[1], loop) > 0;
    alSourceQueueBuffers(c->source, second ? 2 : 1, c->buffers);
    alSetPlayListenerMask(c->play_mask);
    alSourcePlay(c->source);
    return true;
}

// Runs on the thread that services the pool. When the stream cannot be opened or gives no data,
// the channel goes inactive, and Update then releases its voice.
void start_stream(SOggChannel* c, OggStreamPool* pool, bool loop, int32_t seek_ms)
{
    const ErrorSink sink = sink_of(pool);
    if (!open_stream(c, &sink)) {
        set_inactive(pool, c);
        return;
    }
    // Must come before fill_and_play, which reads the looping choice from the state.
    c->state = 1 + (loop ? 1 : 0);
    c->buffers_consumed = 0;
    // A source with a buffer set directly on it cannot take a queue, so any such buffer is
    // detached first.
    alSourcei(c->source, AL_BUFFER, 0);
    // Looping is done by the decoder at the end of the data. A looping source would repeat its
    // queue and not hand buffers back for refilling.
    alSourcei(c->source, AL_LOOPING, 0);
    if (seek_ms > 0) ov_time_seek(&c->file, seek_ms);
    if (!fill_and_play(c, &sink)) {
        close_stream(c);
        set_inactive(pool, c);
    }
}

// One pass over a pool. It copies the requests under the lock, then decodes and drives the sources
// without it, so the main thread does not wait for decoding. For a channel the order is stop or
// start, then seek, then refill, then the check for a source that has stopped.
void service(OggStreamPool* pool)
{
    const ErrorSink sink = sink_of(pool);
    std::vector<int32_t> seek_ms(pool->channels.size(), 0);
    bool stop_all = false;
    {
        std::lock_guard<std::mutex> l(pool->lock);
        for (size_t k = 0; k < pool->channels.size(); ++k) {
            SOggChannel* c = pool->channels[k];
            pool->commands[k] = c->command;
            // Copied and cleared under one lock, so a request made during the pass waits for the
            // next one and is not lost.
            c->command = 0;
            if (pool->commands[k] & audio::kStreamStart) c->sound = c->pending_sound;
            c->play_mask = c->listener_mask;
            // Whole milliseconds, as ov_time_seek wants them: 1.5 seconds becomes 1500.
            seek_ms[k] = int32_t(c->seek_seconds * 1000.0f);
        }
        stop_all = pool->stop_all;
    }
    // Shutdown goes before the commands, so that a start still waiting does not open a stream.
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
        // A start also closes whatever the channel was playing, but leaves it active: start_stream
        // decides whether the new sound keeps it. A plain stop gives the channel up.
        if (start || command == audio::kStreamStop) {
            close_stream(c);
            if (command == audio::kStreamStop) set_inactive(pool, c);
        }
        if (start) {
            start_stream(c, pool, (command & audio::kStreamLoop) != 0,
                         (command & audio::kStreamSeek) != 0 ? seek_ms[k] : 0);
            // A pause asked while the start was pending holds once the stream plays. Read after the
            // play, so a pause that saw the source not yet playing is never lost.
            bool pause_now;
            {
                std::lock_guard<std::mutex> l(pool->lock);
                pause_now = c->pause_pending || (command & audio::kStreamStartPaused) != 0;
                c->pause_pending = false;
            }
            if (pause_now && c->state != 0) alSourcePause(c->source);
        } else if ((command & audio::kStreamSeek) != 0 && c->state != 0) {
            // Stopping the source loses its paused state, so it is noted here and put back once
            // the new data is queued.
            const bool paused = source_state(c->source) == AL_PAUSED;
            alSourceStop(c->source);
            int32_t queued = 0;
            alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
            for (int32_t i = 0; i < queued; ++i) {
                int32_t name = 0;
                alSourceUnqueueBuffers(c->source, 1, &name);
            }
            // The count restarts together with start_seconds, because the track position is the
            // start plus what was consumed since.
            c->buffers_consumed = 0;
            {
                std::lock_guard<std::mutex> l(pool->lock);
                c->start_seconds = float(seek_ms[k]) / 1000.0f;
            }
            ov_time_seek(&c->file, seek_ms[k]);
            // With nothing to decode from the new place, the sound ends here just as it does at
            // its natural end.
            if (!fill_and_play(c, &sink)) {
                close_stream(c);
                set_inactive(pool, c);
                continue;
            }
            alSourcef(c->source, AL_SAMPLE_OFFSET, 0);
            if (paused) alSourcePause(c->source);
        }
        if (c->state == 0) continue;
        // Buffers that have finished playing come off the queue before they are refilled, as the
        // mixer does not let the data of a queued buffer change.
        int32_t processed = 0;
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        for (int32_t i = 0; i < processed; ++i) {
            int32_t name = 0;
            alSourceUnqueueBuffers(c->source, 1, &name);
            ++c->buffers_consumed;
            // The stream has already given its last data, so the remaining buffers are counted and
            // left off the queue.
            if (c->state == 3) continue;
            // A decode that gives nothing marks the end but does not close the stream: the other
            // buffer may still be sounding. For example, buffer A comes back and finds no data, B
            // plays out, and the stopped source then closes the channel.
            if (decode_to_buffer(c, &sink, name, c->state == 2) == 0) c->state = 3;
            else alSourceQueueBuffers(c->source, 1, &name);
        }
        // Checked after the refill, so that a source that ran dry has new buffers queued when it
        // is played again.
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

// Aims at one pass every 16 ms, counted from the start of the pass: a service of 5 ms is followed
// by a sleep of 11, one of 20 by none.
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

// Builds the channels for slots p, p + stride and so on, then the thread. With p 1, stride 4 and
// count 8 the last slot is 1 + 4 * 7 = 29, which must exist among the mixer sources. That is
// checked before anything is allocated, so a refused pool stays unstarted and can be tried again.
bool start_pool(OggStreamPool* pool, int32_t p, int32_t stride, int32_t count)
{
    if (p + stride * (count - 1) >= int32_t(audio::source_names().size())) return false;
    for (int32_t k = 0; k < count; ++k) {
        auto* c = new SOggChannel();
        const int32_t slot = p + stride * k;
        c->source = audio::source_names()[size_t(slot)];
        c->voice_slot = slot;
        // Clears an older error, so that the check below speaks of alGenBuffers alone.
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
    // The thread walks channels and commands without the lock. Both must have their final size
    // before it starts and must not be resized while it runs.
    pool->commands.assign(size_t(count), 0);
    Layer& L = layer();
    bool thread_ok = !L.fail_next_thread;
    L.fail_next_thread = false;
    if (thread_ok) {
        try {
            // The std::thread constructor throws when the system refuses a thread. The pool then
            // still counts as started and is serviced from Update.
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
    // With 4 pools, slot 9 belongs to pool 1 (9 % 4) and its channel 2 (9 / 4), the one start_pool
    // gave slot 1 + 4 * 2.
    OggStreamPool* pool = L.pools[size_t(slot % L.pool_count)];
    if (!pool->started &&
        !start_pool(pool, slot % L.pool_count, L.pool_count, L.total_channels / L.pool_count))
        return nullptr;
    const size_t k = size_t(slot / L.pool_count);
    // Slots above the part shared out among the pools have no channel.
    if (k >= pool->channels.size()) return nullptr;
    *channel = pool->channels[k];
    return pool;
}

// The thread is joined before anything is freed, as it uses the channels without the lock. Main
// thread.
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
            // By now the streams have been closed and their queues emptied; the mixer refuses to
            // delete a buffer that is still queued on a source.
            if (c->buffers_made) alDeleteBuffers(2, c->buffers);
            std::free(c->block);
            // If stop_all was set after the last service took its copy, the thread leaves with
            // decoders still open, and they are closed here.
            if (c->open) ov_clear(&c->file);
            delete c;
        }
    }
    delete pool;
}

// Sync groups.

ErrorSink sink_of(AudioSyncGroup* g) { return ErrorSink{&g->lock, &g->error, &g->error_pending}; }

// Closes the decoder alone: the source and its queue belong to the group and go on for the other
// channels. It takes the group's lock, so the caller must not hold it.
void close_sync_channel(AudioSyncGroup* g, SOggChannel* c)
{
    if (c->open) ov_clear(&c->file);
    c->open = false;
    c->fp = nullptr;
    c->state = 0;
    c->buffers_consumed = 0;
    std::lock_guard<std::mutex> l(g->lock);
    c->active = false;
}

// Decodes the channel's next half and adds it, at its gain ramped from the last mix, into the
// group's current mix half; the bytes decoded.
int32_t decode_and_mix(SOggChannel* c, AudioSyncGroup* g, bool loop)
{
    const ErrorSink sink = sink_of(g);
    const int32_t got = read_half(c, &sink, loop, true);
    if (got == 0) return 0;
    const uint8_t* half = c->block + c->current_half * audio::kStreamHalfBytes;
    const float b = c->gain_last;
    // Read once for the whole half, so a gain changed by the main thread during the mix is heard
    // from the next half on.
    const float gain = c->sound != nullptr ? c->sound->gain.load(std::memory_order_relaxed) : 1.0f;
    // Samples, not frames: 4096 bytes are 2048 samples, whether mono or stereo.
    const int32_t k = got / 2;
    const auto* decoded = reinterpret_cast<const int16_t*>(half);
    int16_t* mix = g->halves[g->current_half];
    for (int32_t i = 0; i < k; ++i) {
        const float f = float(i) / float(k);
        // The gain moves in small steps from the last mix's value towards the new one, which
        // avoids a click. From 0 to 1 over 4 samples the factors are 0, 0.25, 0.5 and 0.75; the
        // next mix begins at 1.
        int32_t v = int32_t((f * (gain - b) + b) * float(decoded[i]) + float(mix[i]));
        // Loud sums are clipped instead of wrapping round: 20000 + 20000 gives 32767.
        v = v < -32767 ? -32767 : v > 32767 ? 32767 : v;
        mix[i] = int16_t(v);
    }
    c->gain_last = gain;
    std::lock_guard<std::mutex> l(g->lock);
    // Bytes to frames: 4096 bytes of stereo are 1024 frames.
    c->decoded_frames += got / (c->channels * 2);
    // Keeps the count inside the stream: at 900 of 1000 frames, 300 more give 1200 % 1000 = 200,
    // the place the decoder reached after going round.
    if (loop && c->total_frames.load() > 0) c->decoded_frames %= c->total_frames.load();
    c->current_half ^= 1;
    return got;
}

void update_active(AudioSyncGroup* g)
{
    std::lock_guard<std::mutex> l(g->lock);
    bool any = false;
    for (int32_t k = 0; k < g->sounds_added && size_t(k) < g->channels.size(); ++k) any = any || g->channels[size_t(k)]->active;
    g->playing = any;
    // When its last channel has ended, the group asks itself to stop; the thread takes that up in
    // its next pass and empties the source.
    if (!any) g->stop = true;
}

// The group's position is that of the channel furthest on, held to the longest stream's length:
// 1200 decoded against a longest stream of 1000 gives 1000.
void update_position(AudioSyncGroup* g)
{
    std::lock_guard<std::mutex> l(g->lock);
    int64_t decoded = 0, total = 0;
    for (int32_t k = 0; k < g->sounds_added && size_t(k) < g->channels.size(); ++k) {
        decoded = std::max(decoded, g->channels[size_t(k)]->decoded_frames);
        total = std::max(total, g->channels[size_t(k)]->total_frames.load());
    }
    g->position = std::min(decoded, total);
}

// Mixes the next half of the first n channels into the group's current mix half, then updates
// position and activity. The caller clears that half beforehand and must not hold the lock, which
// is taken several times in here.
void decode_all(AudioSyncGroup* g, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        SOggChannel* c = g->channels[size_t(k)];
        bool active;
        {
            std::lock_guard<std::mutex> l(g->lock);
            active = c->active;
        }
        if (!active || !c->open) continue;
        ++c->buffers_consumed;
        // Puts the decoder back where the count says it should be. When a half ends exactly on the
        // last of 1000 frames, the decoder stands at 1000 while the count has wrapped to 0, so it
        // seeks to 0.
        if (ov_pcm_tell(&c->file) != c->decoded_frames && c->decoded_frames <= c->total_frames.load())
            ov_pcm_seek(&c->file, c->decoded_frames);
        if (decode_and_mix(c, g, g->looping) == 0) c->state = 3;
        if (c->state == 3) close_sync_channel(g, c);
    }
    update_position(g);
    update_active(g);
}

// The source must have been stopped first, otherwise buffers still waiting to play are not given
// back.
void unqueue_all(int32_t source)
{
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (int32_t i = 0; i < queued; ++i) {
        int32_t name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
    }
}

// The group's loop. A pass copies the requests, handles failure or quitting, then play, stop,
// refill, and finally pause and resume. n is the number of channels to mix and is 0 while nothing
// has been started, which keeps the refill off.
void sync_thread_main(AudioSyncGroup* g)
{
    // 15 characters, the longest thread name Linux accepts; a longer one would be refused.
    pthread_setname_np(pthread_self(), "Ogg Sync Thread");
    const ErrorSink sink = sink_of(g);
    int32_t n = 0;
    for (;;) {
        const auto t = std::chrono::steady_clock::now();
        bool quit, play, stop, pause, resume, failed;
        {
            std::lock_guard<std::mutex> l(g->lock);
            quit = g->quit;
            play = g->play;
            stop = g->stop;
            pause = g->pause;
            resume = g->resume;
            failed = g->failed;
            g->play = g->stop = g->pause = g->resume = false;
            for (SOggChannel* c : g->channels) {
                // Sounds are taken over in the same locked step as the requests, so a play sees
                // the sounds added before it.
                if (c->command & audio::kStreamStart) c->sound = c->pending_sound;
                c->command = 0;
            }
        }
        // The thread ends here. After a failure Update finds the flag still set and tears the
        // group down, since a thread cannot join itself.
        if (failed || quit) {
            alSourceStop(g->source);
            unqueue_all(g->source);
            for (SOggChannel* c : g->channels) close_sync_channel(g, c);
            update_active(g);
            return;
        }
        int state = source_state(g->source);
        if (play) {
            if (state == AL_PLAYING) {
                report(&sink, "OggSyncThread already playing, ignoring new play request\n");
                continue;
            }
            alSourceStop(g->source);
            unqueue_all(g->source);
            // Both halves start as silence, because the channels are added onto them.
            std::memset(g->mix_memory, 0, 2 * audio::kStreamHalfBytes + 128);
            // One past the last channel that has a sound; channels without one below that are
            // skipped when opening.
            n = 0;
            for (size_t k = 0; k < g->channels.size(); ++k)
                if (g->channels[k]->sound != nullptr) n = int32_t(k) + 1;
            {
                std::lock_guard<std::mutex> l(g->lock);
                for (int32_t k = 0; k < n; ++k) g->channels[size_t(k)]->decoded_frames = 0;
                g->position = 0;
            }
            g->current_half = 0;
            bool open_failed = false;
            for (int32_t k = 0; k < n && !open_failed; ++k) {
                SOggChannel* c = g->channels[size_t(k)];
                if (c->sound == nullptr) continue;
                if (c->open) close_sync_channel(g, c);
                // The first half plays at the current gain, without a ramp from an older one.
                c->gain_last = c->sound->gain;
                if (!open_stream(c, &sink)) {
                    report(&sink, "failed to open stream file!\n");
                    // Taken after the reports, which lock the same mutex themselves.
                    std::lock_guard<std::mutex> l(g->lock);
                    g->failed = true;
                    open_failed = true;
                    break;
                }
                {
                    std::lock_guard<std::mutex> l(g->lock);
                    c->active = true;
                }
                c->state = g->looping ? 2 : 1;
                c->buffers_consumed = 0;
                c->total_frames = ov_pcm_total(&c->file, -1);
                c->current_half = 0;
                // This first round fills mix half 0. A stream that gives nothing is closed at
                // once, and the others go on.
                if (decode_and_mix(c, g, g->looping) == 0) close_sync_channel(g, c);
            }
            if (open_failed) continue;
            // The first channel decides the sample format and the rate of the whole mix.
            const SOggChannel* first = g->channels[0];
            g->mix_format = first->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            g->mix_rate = first->rate > 0 ? first->rate : 44100;
            update_position(g);
            update_active(g);
            // The full half is handed over even when the sounds were shorter; the rest of it is
            // the silence set above.
            alBufferData(g->buffers[0], g->mix_format, g->halves[0], audio::kStreamHalfBytes, g->mix_rate);
            g->current_half = 1;
            decode_all(g, n);
            alBufferData(g->buffers[1], g->mix_format, g->halves[1], audio::kStreamHalfBytes, g->mix_rate);
            alSourceQueueBuffers(g->source, 2, g->buffers);
            alSourcePlay(g->source);
            // The source is created with gain 0 and becomes audible here. The sounds' own gains
            // are already in the mix.
            alSourcef(g->source, AL_GAIN, 1.0f);
            // Half 0 was queued first and comes back first, so the next refill writes there.
            g->current_half = 0;
            state = AL_PLAYING;
        }
        bool refill = state == AL_PLAYING;
        // Looked at after play, so when both were taken in one pass the group ends up stopped.
        if (stop) {
            alSourceStop(g->source);
            unqueue_all(g->source);
            n = 0;
            refill = false;
        } else if (n > 0 && state == AL_STOPPED) {
            // Stopped although channels are being mixed and nobody asked for it: the source ran
            // dry. It is refilled and then played again below.
            refill = true;
        }
        if (refill && n > 0) {
            int32_t processed = 0;
            alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
            for (int32_t i = 0; i < processed; ++i) {
                int32_t name = 0;
                alSourceUnqueueBuffers(g->source, 1, &name);
                // Cleared for every refill, otherwise the new sounds would be added to the old
                // mix.
                std::memset(g->halves[g->current_half], 0, audio::kStreamHalfBytes);
                decode_all(g, n);
                alBufferData(name, g->mix_format, g->halves[g->current_half], audio::kStreamHalfBytes, g->mix_rate);
                g->current_half ^= 1;
                alSourceQueueBuffers(g->source, 1, &name);
            }
            if (state == AL_STOPPED) {
                alSourcePlay(g->source);
                ++g->underruns;
            }
        }
        // A pause for a group that is not playing is dropped, and so is a resume for one that is
        // not paused. Taken in the same pass, a pause followed by a resume leaves the group
        // playing.
        if (pause && source_state(g->source) == AL_PLAYING) alSourcePause(g->source);
        if (resume && source_state(g->source) == AL_PAUSED) alSourcePlay(g->source);
        const auto rest = std::chrono::milliseconds(16) - (std::chrono::steady_clock::now() - t);
        if (rest > std::chrono::milliseconds(0)) std::this_thread::sleep_for(rest);
    }
}

// Takes the group apart on the main thread, also when its thread never started. Joining comes
// first: after it nothing else touches the channels, the source or the mix memory. Callers remove
// the group from the layer's table beforehand, so no later call can find it.
void teardown_group(AudioSyncGroup* g)
{
    if (g->thread.joinable()) {
        {
            std::lock_guard<std::mutex> l(g->lock);
            g->quit = true;
        }
        g->thread.join();
    }
    // After the join, so that the thread's last messages are printed too.
    flush_errors(g->lock, g->error, g->error_pending, g->index);
    if (g->source != 0) {
        alSourceStop(g->source);
        unqueue_all(g->source);
        alDeleteSources(1, &g->source);
    }
    if (g->buffers[0] != 0) alDeleteBuffers(2, g->buffers);
    for (SOggChannel* c : g->channels) {
        if (c->open) ov_clear(&c->file);
        std::free(c->block);
        delete c;
    }
    std::free(g->mix_memory);
    delete g;
}

AudioSyncGroup* sync_group_of(int32_t i)
{
    // A destroyed group leaves a null in the table, which keeps the numbers of the others valid.
    std::vector<AudioSyncGroup*>& groups = layer().groups;
    return i >= 0 && i < int32_t(groups.size()) ? groups[size_t(i)] : nullptr;
}

}  // namespace

namespace COggAudio {

void InitPools(int32_t pools, int32_t sources)
{
    ShutdownAll();
    Layer& L = layer();
    L.pool_count = pools;
    // The largest multiple of the pool count: 30 sources in 4 pools give 28, which is 7 channels a
    // pool. The pool count is a divisor and must not be 0.
    L.total_channels = sources - sources % pools;
    // The pools are made without channels or threads; pool_for_slot starts one when a slot of it
    // is first used.
    for (int32_t i = 0; i < pools; ++i) L.pools.push_back(new OggStreamPool());
}

// Queues a sound for streaming; no decoding happens here. Without a sync group the result is the
// channel's place in its pool, or -1 when the sound cannot be streamed. With one it is the sound's
// place in the group, which stays silent until StartSyncGroup.
int32_t PlaySound(AudioSound* sound, AudioVoice* voice, int32_t sync_group)
{
    if (sound->streamed && sound->resolved_path == nullptr) {
        DebugConsole_Printf("COggAudio::PlaySound- could not find audio file for sound %s\n",
                            sound->file_name != nullptr ? sound->file_name : "");
        return -1;
    }
    if (sync_group != -1) {
        AudioSyncGroup* g = sync_group_of(sync_group);
        if (g == nullptr) return 0;
        const int32_t index = g->sounds_added;
        if (index >= int32_t(g->channels.size())) {
            DebugConsole_Printf("Too many sounds added to sync group, not adding this one.\n");
            return index;
        }
        SOggChannel* c = g->channels[size_t(index)];
        std::lock_guard<std::mutex> l(g->lock);
        ++g->sounds_added;
        // Marked active before the stream is opened, so the sound counts as part of the group from
        // now on.
        c->active = true;
        c->command = audio::kStreamStart;
        c->listener_mask = 1;
        c->seek_seconds = 0;
        c->pending_sound = sound;
        c->buffers_consumed = 0;
        return index;
    }
    // The pools cover the largest multiple of their count of sources: a voice on one of the last
    // few has no channel to stream on, and would count as playing for ever with nothing to end it.
    if (layer().pool_count > 0 && voice->source_slot >= layer().total_channels) return -1;
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(voice->source_slot, &c);
    const int32_t index = voice->source_slot / (layer().pool_count > 0 ? layer().pool_count : 1);
    if (pool == nullptr) return index;
    std::lock_guard<std::mutex> l(pool->lock);
    // Assigned, not added: requests still waiting for the slot's previous sound are dropped. The
    // seek and loop bits are then added for this one.
    c->command = audio::kStreamStart;
    c->listener_mask = uint32_t(voice->listener_mask);
    c->seek_seconds = sound->start_offset;
    c->start_seconds = sound->start_offset;
    if (sound->start_offset > 0) c->command |= audio::kStreamSeek;
    if (voice->loop) c->command |= audio::kStreamLoop;
    c->pending_sound = sound;
    c->active = true;
    // A pause meant for the slot's previous sound must not hold back this one.
    c->pause_pending = false;
    c->buffers_consumed = 0;
    alBufferName(c->buffers[0], sound->file_name);
    alBufferName(c->buffers[1], sound->file_name);
    return index;
}

// A playing source is paused directly. Before the service has started it there is nothing to
// pause, so the wish is stored: as a bit of the start command if that has not been taken yet, else
// as pause_pending, which the service reads after its play.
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
    else if (c->active) c->pause_pending = true;  // the service is starting it right now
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
    // Not started yet: the stored pause is withdrawn in both its forms, and the service starts the
    // stream normally.
    c->command &= uint8_t(~audio::kStreamStartPaused);
    c->pause_pending = false;
}

void SeekVoice(int32_t slot, float seconds)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> l(pool->lock);
    // Added to the waiting command, so a seek to 2.5 seconds made before the start is taken up
    // opens the stream at 2500 ms.
    c->command |= audio::kStreamSeek;
    c->seek_seconds = seconds;
}

void StopVoice(int32_t slot)
{
    SOggChannel* c = nullptr;
    OggStreamPool* pool = pool_for_slot(slot, &c);
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> l(pool->lock);
    // Replaces the waiting command, so a start not yet taken up does not happen. The channel stays
    // active until the service has closed the stream.
    c->command = audio::kStreamStop;
}

// Unlike the calls above, asking for a position does not start the pool. The two results are
// written only when the answer is true.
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

// Opens the stream on a temporary channel to read its rate, channels and length, for example
// 441000 frames at 44100 Hz as 10 seconds. If it does not open, the sound is left as it was, and
// the null sink keeps that quiet.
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

// The main thread's tick: it services pools without a thread, releases voices whose streams have
// ended, prints the threads' messages, deletes destroyed streams that are no longer used and
// removes failed sync groups.
void Update(std::vector<AudioVoice*>& voices)
{
    Layer& L = layer();
    for (OggStreamPool* pool : L.pools) {
        if (!pool->started) continue;
        if (L.polling && !pool->thread.joinable()) {
            const int64_t now = Clock_GetMicroseconds();
            // Whole milliseconds: 15999 microseconds count as 15 and wait, 16000 are serviced.
            // This keeps the pace of the pool threads.
            if ((now - pool->last_service) / 1000 > 15) {
                pool->last_service = now;
                service(pool);
            }
        }
        for (SOggChannel* c : pool->channels) {
            // Slots rise along a pool's channels, so the rest have no voice yet either.
            if (c->voice_slot < 0 || c->voice_slot >= int32_t(voices.size())) break;
            AudioVoice* v = voices[size_t(c->voice_slot)];
            bool active;
            {
                std::lock_guard<std::mutex> l(pool->lock);
                active = c->active;
            }
            if (v->active && v->streamed && !active) AudioVoice_Release(v);
        }
        // After the channels: a thread reports a failure before it gives its channel up, so a
        // voice released here has its report printed in the same tick.
        flush_errors(pool->lock, pool->error, pool->error_pending, pool->first_slot);
    }
    // Destroyed streams go once no channel plays them.
    std::vector<AudioSound*>& streams = audio::streams();
    for (size_t i = streams.size(); i-- > 0;) {
        AudioSound* s = streams[i];
        if (s == nullptr || !s->destroyed) continue;
        bool playing = false;
        for (OggStreamPool* pool : L.pools) {
            std::lock_guard<std::mutex> l(pool->lock);
            // Compares the requested sound, which also covers a start that the pool's thread has
            // not taken up.
            for (const SOggChannel* c : pool->channels) playing = playing || (c->active && c->pending_sound == s);
        }
        // A sync group keeps its sounds for every later start and for its position, playing or
        // not: the stream stays until the group is destroyed.
        for (AudioSyncGroup* g : L.groups) {
            if (g == nullptr) continue;
            for (int32_t k = 0; k < g->sounds_added && size_t(k) < g->channels.size(); ++k)
                playing = playing || g->channels[size_t(k)]->pending_sound == s;
        }
        if (playing) continue;
        delete s;
        // The entry is emptied but kept, so the other streams keep their indices.
        streams[i] = nullptr;
    }
    for (size_t i = 0; i < L.groups.size(); ++i) {
        AudioSyncGroup* g = L.groups[i];
        if (g == nullptr) continue;
        flush_errors(g->lock, g->error, g->error_pending, g->index);
        bool failed;
        {
            std::lock_guard<std::mutex> l(g->lock);
            failed = g->failed;
        }
        if (failed) {
            // Taken out of the table before the teardown, so its number no longer leads to the
            // dying group.
            L.groups[i] = nullptr;
            teardown_group(g);
        }
    }
}

bool Polling() { return layer().polling; }

// Takes the first empty slot of the table or adds one, and gives its number. The channels are made
// in advance, as many as one pool has, or 32 without pools. They are not added to later, because
// the thread walks them without the lock.
int32_t CreateSyncGroup(bool looping)
{
    Layer& L = layer();
    auto* g = new AudioSyncGroup();
    g->looping = looping;
    size_t slot = 0;
    while (slot < L.groups.size() && L.groups[slot] != nullptr) ++slot;
    if (slot == L.groups.size()) L.groups.push_back(nullptr);
    L.groups[slot] = g;
    g->index = int32_t(slot);
    const int32_t capacity = L.pool_count > 0 ? L.total_channels / L.pool_count : 32;
    for (int32_t k = 0; k < capacity; ++k) {
        auto* c = new SOggChannel();
        c->block = static_cast<uint8_t*>(std::calloc(2, audio::kStreamHalfBytes));
        g->channels.push_back(c);
    }
    g->mix_memory = static_cast<uint8_t*>(std::calloc(1, 2 * audio::kStreamHalfBytes + 128));
    // Moves up to the next multiple of 128: an address 16 past one gets 112 added. The outer
    // remainder turns 128 into 0 for an address that is already aligned, and the 128 spare bytes
    // cover the shift.
    uint8_t* aligned = g->mix_memory + (128 - reinterpret_cast<uintptr_t>(g->mix_memory) % 128) % 128;
    g->halves[0] = reinterpret_cast<int16_t*>(aligned);
    g->halves[1] = reinterpret_cast<int16_t*>(aligned + audio::kStreamHalfBytes);
    alGenSources(1, &g->source);
    alSourcef(g->source, AL_GAIN, 0.0f);
    // No distance model and no spatial placement: the mix sounds the same wherever the listener
    // is.
    alSourcei(g->source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(g->source, AL_SOURCE_NONSPATIAL, 1);
    alGenBuffers(2, g->buffers);
    try {
        // Started last, since the thread uses the source, buffers and mix memory at once. If that
        // fails the group is removed again, and the number returned names an empty slot.
        g->thread = std::thread(sync_thread_main, g);
        g->started = true;
    } catch (const std::system_error& e) {
        DebugConsole_Printf("Error %d creating ogg thread\n", e.code().value());
        L.groups[slot] = nullptr;
        teardown_group(g);
    }
    return int32_t(slot);
}

// Waits for the group's thread to finish its current pass. An unknown number is ignored.
void DestroySyncGroup(int32_t i)
{
    AudioSyncGroup* g = sync_group_of(i);
    if (g == nullptr) return;
    layer().groups[size_t(i)] = nullptr;
    teardown_group(g);
}

// Sets one request of the group under its lock.
template <typename Set>
void request(int32_t i, Set set)
{
    AudioSyncGroup* g = sync_group_of(i);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> l(g->lock);
    set(g);
}

void StartSyncGroup(int32_t i)
{
    request(i, [](AudioSyncGroup* g) {
        if (g->sounds_added == 0) return;
        g->play = true;
        // Set here as well as by the thread, so SyncGroupIsPlaying answers true straight after the
        // call. A group without sounds is not started.
        g->playing = true;
    });
}

void StopSyncGroup(int32_t i)
{
    request(i, [](AudioSyncGroup* g) {
        g->stop = true;
        g->playing = false;
    });
}

void PauseSyncGroup(int32_t i)
{
    // playing is left as it is, so a paused group still counts as playing.
    request(i, [](AudioSyncGroup* g) { g->pause = true; });
}

void ResumeSyncGroup(int32_t i)
{
    request(i, [](AudioSyncGroup* g) { g->resume = true; });
}

bool SyncGroupIsPlaying(int32_t i)
{
    AudioSyncGroup* g = sync_group_of(i);
    if (g == nullptr) return false;
    std::lock_guard<std::mutex> l(g->lock);
    return g->playing;
}

// Seconds, from the mixer's offset in the queue plus the group's position, at the first sound's
// rate: 22050 + 44100 frames at 44100 Hz give 1.5. An unknown group gives -1.
double SyncGroupTrackPos(int32_t i)
{
    AudioSyncGroup* g = sync_group_of(i);
    if (g == nullptr) return -1.0;
    int32_t offset = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    int64_t position;
    {
        std::lock_guard<std::mutex> l(g->lock);
        position = g->position;
    }
    AudioSound* s = g->sounds_added > 0 ? g->channels[0]->pending_sound : nullptr;
    // The rate is read from the stream on first need; if that fails, 44100 is used.
    if (s != nullptr && s->sample_rate == 0) ReadStreamInfo(s);
    const int32_t rate = s != nullptr && s->sample_rate > 0 ? s->sample_rate : 44100;
    return double(int64_t(offset) + position) / double(rate);
}

int32_t SyncGroupSource(int32_t i)
{
    const AudioSyncGroup* g = sync_group_of(i);
    return g != nullptr ? g->source : 0;
}

// Tells whether a sync group may still be decoding a sound of this audio group, in which case the
// sound's data has to stay.
bool SyncGroupsPlayAudioGroup(int32_t audio_group)
{
    for (AudioSyncGroup* g : layer().groups) {
        if (g == nullptr) continue;
        bool busy;
        {
            // A stop not yet taken up by the thread may find it in the middle of a decode.
            std::lock_guard<std::mutex> l(g->lock);
            busy = g->playing || g->play || g->stop;
        }
        if (!busy) continue;
        for (int32_t k = 0; k < g->sounds_added && size_t(k) < g->channels.size(); ++k) {
            const AudioSound* s = g->channels[size_t(k)]->pending_sound;
            if (s != nullptr && s->group == audio_group) return true;
        }
    }
    return false;
}

// Joins the threads of all pools and sync groups and frees them. InitPools runs it first, so the
// layer can be set up again. Clearing polling lets the new pools try threads afresh.
void ShutdownAll()
{
    Layer& L = layer();
    for (OggStreamPool* pool : L.pools) free_pool(pool);
    L.pools.clear();
    L.polling = false;
    for (AudioSyncGroup* g : L.groups)
        if (g != nullptr) teardown_group(g);
    L.groups.clear();
}

// Works once, on the next pool to be started; sync groups do not look at it.
void FailNextThreadStartForTest() { layer().fail_next_thread = true; }

namespace {
int32_t g_debug_group = -1;
}

void SetDebugSyncGroup(int32_t group) { g_debug_group = group; }
int32_t DebugSyncGroup() { return g_debug_group; }

void DrawSyncGroupDebug()
{
    if (g_debug_group == -1) return;
    const Layer& L = layer();
    const float h = render::kOverlayLineHeight;
    const int32_t count = int32_t(L.groups.size());
    AudioSyncGroup* g = sync_group_of(g_debug_group);
    if (g == nullptr) {
        render::DebugOverlay_PrintOutlined(10, 100, 0xFF000000u, 0xFFFFFFFFu, "Audio Sync Count %d", count);
        return;
    }
    render::DebugOverlay_PrintOutlined(10, 100, 0xFF000000u, 0xFFFFFFFFu,
                                       "Audio Sync Count %d Debug %d, %d channels, %d fails", count, g_debug_group,
                                       g->sounds_added, g->underruns.load());
    int32_t queued = 0, offset = 0;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    const int32_t state = source_state(g->source);
    const AudioSound* first = g->sounds_added > 0 ? g->channels[0]->pending_sound : nullptr;
    const int32_t first_channels = first != nullptr ? first->channels : 1;
    float y = 100 + 2 * h;
    for (int32_t b = 0; b < queued; ++b) {
        // One box of 100 pixels for each queued buffer. In the first, a thin line marks the play
        // position: frames times 2 bytes times channels, as a share of a half.
        const float x = float(10 + 105 * b);
        render::DebugOverlay_FillRect(x, y, 100, h, 0xFFFFFFFFu);
        if (b == 0)
            render::DebugOverlay_FillRect(float(10 + offset * 100 * 2 * first_channels / audio::kStreamHalfBytes), y, 1, h,
                                          0xFF0000FFu);
    }
    render::DebugOverlay_PrintOutlined(10, y, 0xFF000000u, 0xFFFFFFFFu, "%d buffers queued", queued);
    int64_t position = 0;
    std::vector<int64_t> decoded(size_t(g->sounds_added), 0);
    {
        // The counts are copied under the lock and drawn without it, so the overlay does not hold
        // up the group's thread.
        std::lock_guard<std::mutex> l(g->lock);
        position = g->position;
        for (int32_t k = 0; k < g->sounds_added; ++k) decoded[size_t(k)] = g->channels[size_t(k)]->decoded_frames;
    }
    y += 2 * h;
    for (int32_t k = 0; k < g->sounds_added; ++k, y += h) {
        const SOggChannel* c = g->channels[size_t(k)];
        const AudioSound* s = c->pending_sound;
        int64_t total = c->total_frames.load();
        // The stream has not been opened yet, so its length is unknown and shown as 0; the modulo
        // below is then skipped.
        if (total == INT64_MAX) total = 0;
        // The colour tells sounds louder than 0.01 from silent ones while the source plays; for a
        // source in another state, that state's colour replaces it.
        uint32_t colour = s != nullptr && s->gain.load(std::memory_order_relaxed) > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
        if (state == AL_INITIAL) {
            colour = 0xFF00FFFFu;
            total = 0;
        } else if (state == AL_PAUSED) {
            colour = 0xFFFF0000u;
        } else if (state == AL_STOPPED) {
            colour = 0xFFFF00FFu;
        }
        render::DebugOverlay_PrintOutlined(
            10, y, 0xFF000000u, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", k,
            s != nullptr && s->file_name != nullptr ? s->file_name : "NULL", static_cast<long long>(decoded[size_t(k)]),
            s != nullptr ? s->channels : 1, s != nullptr && s->sample_rate > 0 ? s->sample_rate : 44100,
            static_cast<long long>(total), static_cast<long long>(total > 0 ? position % total : position));
    }
}

}  // namespace COggAudio
