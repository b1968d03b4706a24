// The software mixer: fetch (resampling), channel mixing with gain ramps, output conversion, and
// advancing the sources.
#include "audio/al_mixer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

// Atomic because last_mix_time and set_last_mix_time_if_unset use it without the context lock. 0
// means that nothing has been mixed yet.
std::atomic<int64_t> g_last_mix_time{0};

// The process-wide blocks (under "ALC"); they only grow.
float* g_mix_block = nullptr;
size_t g_mix_capacity = 0;  // floats
float* g_scratch_block = nullptr;
size_t g_scratch_capacity = 0;
std::vector<ALsource*> g_mix_list;

// Growing discards the old contents, so the caller must clear or fill the block before reading it.
float* ensure_block(float*& block, size_t& capacity, size_t floats)
{
    if (floats > capacity) {
        MemoryManager_Free(block);
        block = static_cast<float*>(MemoryManager_Alloc(floats * sizeof(float), __FILE__, __LINE__, false));
        capacity = floats;
    }
    return block;
}

// The position increment per output frame in 1/16384 frame, computed in single precision.
uint32_t source_step(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* device)
{
    // A 24000 Hz buffer on a 48000 Hz device with both pitch factors at 1 gives 0.5 * 16384 =
    // 8192, half a source frame for each output frame. The conversion drops what is left below
    // 1/16384.
    return uint32_t(s->pitch_ratio * s->pitch * float(b->frequency) / float(uint32_t(device->frequency)) * 16384.0f);
}

template <typename Sample>
float sample_value(const uint8_t* p);
template <>
float sample_value<uint8_t>(const uint8_t* p)
{
    // Unsigned 8-bit samples have their zero at 128: 0 becomes -1.0, 128 becomes 0.0 and 255
    // becomes 0.9921875.
    return float(int32_t(*p) - 128) * 0.0078125f;
}
template <>
float sample_value<int16_t>(const uint8_t* p)
{
    int16_t v;
    // Copied rather than read through a cast pointer, since the sample data is plain bytes with no
    // promise of alignment.
    std::memcpy(&v, p, 2);
    return float(v) * 0.000030517578f;
}
template <>
float sample_value<float>(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The frame after the current one for interpolation, when it is past the end of the buffer.
const uint8_t* frame_past_end(const ALsource* s, const ALbuffer* b, uint32_t pos, bool first)
{
    const uint8_t* current = b->data + size_t(pos) * size_t(b->frame_size);
    const ALbuffer* successor = b->queue_next;
    if (first) {
        // The first frame of a call does not consult the looping flag.
        if (successor != nullptr && successor->loop_start < successor->length)
            return successor->data + size_t(successor->loop_start) * size_t(successor->frame_size);
        // Giving the current frame back makes both ends of the interpolation equal, so the last
        // sample is held instead of reading past the data.
        return current;
    }
    // fetch keeps pos below the length and calls this only when pos + 1 reaches it, so this is 0
    // and the next frame is the one at loop_start.
    const uint32_t over = pos + 1 - b->length;
    if (s->looping) {
        const uint32_t at = b->loop_start + over;
        return at < b->length ? b->data + size_t(at) * size_t(b->frame_size) : current;
    }
    if (successor != nullptr) {
        const uint32_t at = successor->loop_start + over;
        if (at < successor->length) return successor->data + size_t(at) * size_t(successor->frame_size);
    }
    return current;
}

// Fills `count` output frames of C channels at the device rate from the source's current buffer
// and its queue; the number of frames produced (fewer when the data ran out).
template <int C, typename Sample>
int32_t fetch(float* scratch, int32_t count, ALbuffer* buffer, ALsource* s, ALCdevice_struct* device)
{
    // Position and fraction are worked on as copies. The source itself moves only in
    // ALu_AdvanceSources, which repeats this arithmetic with the same step.
    uint32_t pos = s->play_position;
    uint32_t frac = s->position_fraction;
    ALbuffer* b = buffer;
    if (b->length == 0 || pos >= b->length) return 0;
    const uint32_t step = source_step(s, b, device);
    // The buffer's fields live in locals: the stores into the scratch block could otherwise alias
    // them (the build does not assume strict aliasing) and force a reload every frame.
    const uint8_t* data = b->data;
    size_t frame_size = size_t(b->frame_size);
    uint32_t length = b->length;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* cur = data + size_t(pos) * frame_size;
        const uint8_t* next = pos + 1 < length ? cur + frame_size : frame_past_end(s, b, pos, i == 0);
        // The fraction is the weight of the next frame: 4096 gives 0.25, so the result is three
        // quarters of the current frame and one quarter of the next.
        const float t = float(frac) * (1.0f / 16384.0f);
        for (int c = 0; c < C; ++c) {
            const float a = sample_value<Sample>(cur + c * sizeof(Sample));
            const float z = sample_value<Sample>(next + c * sizeof(Sample));
            scratch[i * C + c] = (1.0f - t) * a + t * z;
        }
        // The upper bits are whole frames and the low 14 bits the new fraction. A fraction of
        // 12288 plus a step of 8192 is 20480, which moves on one frame and leaves 4096.
        const uint32_t total = frac + step;
        pos += total >> 14;
        frac = total & 16383u;
        // A loop rather than a single test, since a large step can jump over a whole short loop or
        // queued buffer.
        while (pos >= length) {
            if (s->looping) {
                // With a loop start at or past the end, the wrap could never bring pos below the
                // length and this loop would not finish.
                if (b->loop_start >= length) return i;
                // The overshoot is kept so that the loop stays in time: with length 100 and
                // loop_start 20, position 103 becomes 23.
                pos = b->loop_start + (pos - length);
            } else if (b->queue_next != nullptr && b->queue_next->length > 0) {
                // This has to use the old length, so it comes before the locals switch to the next
                // buffer.
                pos = b->queue_next->loop_start + (pos - length);
                b = b->queue_next;
                data = b->data;
                frame_size = size_t(b->frame_size);
                length = b->length;
            } else {
                return i;  // the frame just written is not counted
            }
        }
    }
    return count;
}

using FetchRoutine = int32_t (*)(float*, int32_t, ALbuffer*, ALsource*, ALCdevice_struct*);

// [source channels 0..2][bytes per sample 0..4]
const FetchRoutine ALu_FetchTable[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, fetch<1, uint8_t>, fetch<1, int16_t>, nullptr, fetch<1, float>},
    {nullptr, fetch<2, uint8_t>, fetch<2, int16_t>, nullptr, fetch<2, float>},
};

// Adds `count` frames of an a-channel source into a b-channel block, ramping each output's gain
// from prev over `ramp` frames; prev is updated as the ramps leave it.
void ALu_MixChannels(const ALCdevice_struct* device, int32_t a, const float* src, int32_t b, float* dst,
                     float* prev, const float* gains, int32_t ramp, int32_t count)
{
    for (int32_t i = 0; i < a; ++i) {
        for (int32_t j = 0; j < b; ++j) {
            const float f = ALu_StereoToDeviceGain(device, a, i, j);
            float g = f * prev[j];
            // The change in gain for each frame: from 0.2 to 0.6 over 400 frames with a factor of
            // 1 it is 0.001. A ramp of 0 means no ramp and also avoids the division by zero.
            const float h = ramp < 1 ? 0.0f : (f * gains[j] - g) / float(ramp);
            int32_t k = 0;
            if (std::fabs(h) > 1.1920929e-7f) {
                // count is below ramp when the source ran out of data within the block, and then
                // the ramp stops early.
                const int32_t end = count < ramp ? count : ramp;
                for (; k < end; ++k) {
                    dst[k * b + j] += g * src[k * a + i];
                    g += h;
                }
                if (end == ramp) g = gains[j];
                prev[j] = g;
            }
            // Steady gains of 0.001 or less are skipped as too quiet to matter, which saves the
            // loop for speakers that a source hardly reaches. k goes on from where the ramp ended.
            if (std::fabs(g) > 0.001f)
                for (; k < count; ++k) dst[k * b + j] += g * src[k * a + i];
        }
    }
}

void convert_output(const ALCdevice_struct* device, const float* mix, void* output, int32_t n)
{
    const size_t samples = size_t(n) * size_t(device->channels);
    const int32_t bytes = AL_BytesPerSample(device->format);
    if (bytes == 4) {
        std::memcpy(output, mix, samples * sizeof(float));
    } else if (bytes == 2) {
        auto* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < samples; ++i) {
            const float v = mix[i] * 32768.0f;
            // The clamp comes before the cast because converting a float outside the range of
            // int16_t is undefined. A full-scale 1.0 becomes 32768 and is stored as 32767.
            out[i] = int16_t(std::fmax(-32768.0f, std::fmin(32767.0f, v)));
        }
    }
}

void silence(const ALCdevice_struct* device, void* output, int32_t n)
{
    const int32_t bytes = AL_BytesPerSample(device->format);
    // Zero bytes are silence both for signed 16-bit and for float samples.
    std::memset(output, 0, size_t(n) * size_t(device->channels) * size_t(bytes > 0 ? bytes : 0));
}

}  // namespace

float ALu_StereoToDeviceGain(const ALCdevice_struct* device, int32_t a, int32_t i, int32_t j)
{
    // A mono source feeds each output in full here; its placing among the speakers comes from the
    // gains of ALsource_CalcGains.
    if (a == 1) return 1.0f;
    // The speaker list and the weight tables have 9 entries, so a higher output channel gets
    // nothing.
    if (a != 2 || j < 0 || j >= device->channels || j >= 9) return 0.0f;
    // Weights by speaker for the left channel; the right one mirrors them.
    static const float kLeft[9] = {1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    static const float kRight[9] = {0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    const int32_t speaker = device->speakers[j];
    if (speaker < 0 || speaker > 8) return 0.0f;
    if (i == 0) return kLeft[speaker];
    if (i == 1) return kRight[speaker];
    return 0.0f;
}

void ALu_Mix(ALCdevice_struct* device, void* output, int32_t n, bool spatial)
{
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || n <= 0) {
        // The block is filled even with nothing to mix, as the caller passes on whatever the
        // memory holds.
        if (n > 0) silence(device, output, n);
        return;
    }
    // Held to the end of the mix, so no source, buffer queue or shared block changes under it.
    NamedMutexGuard guard(context->lock);
    // 1. The sources to mix, and their largest channel count.
    g_mix_list.clear();
    int32_t largest = 1;
    for (ALsource* s = context->sources_head; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current_buffer == nullptr || (s->listener_mask & device->listener_mask) == 0)
            continue;
        g_mix_list.push_back(s);
        // The widest source decides the size of the scratch block, which all sources then use in
        // turn.
        const int32_t c = AL_ChannelsOf(s->current_buffer->format);
        if (c > largest) largest = c;
    }
    // 2. The blocks.
    const int32_t b = device->channels;
    float* mix = ensure_block(g_mix_block, g_mix_capacity, size_t(b) * size_t(n));
    float* scratch = ensure_block(g_scratch_block, g_scratch_capacity, size_t(largest) * size_t(n));
    std::memset(mix, 0, size_t(b) * size_t(n) * sizeof(float));
    // Read once before the sources, so that all of them measure their start against the same
    // previous mix.
    const int64_t last = g_last_mix_time.load();

    // 3. Each source.
    for (ALsource* s : g_mix_list) {
        ALbuffer* buffer = s->current_buffer;
        int32_t offset = 0;
        int32_t frames = n;
        // 0 tells ALu_AdvanceSources to move the source by the whole block; only a start inside
        // the block sets another value.
        s->frames_mixed = 0;
        if (s->play_position == 0 && last > 0) {
            // A play time 5000 microseconds after the last mix gives 240 frames for a 48000 Hz
            // buffer. In a block of 1600 frames the source then starts at frame 240 and mixes
            // 1360.
            const int64_t delay = (s->play_time - last) * int64_t(buffer->frequency) / 1000000;
            if (delay >= 1 && delay < n) {
                offset = int32_t(delay);
                frames = n - offset;
                s->frames_mixed = frames;
            }
        }
        const bool first_block = s->just_started;
        if (first_block) {
            s->current_gain = s->gain;
            // A source's first block has no earlier gains to ramp from, so its starting gains are
            // computed as the current ones. With the ramp of 0 passed below it begins at full
            // level instead of fading in.
            ALsource_CalcGains(s, context, device, s->gain, s->previous_gains, spatial);
            s->just_started = false;
        }
        float gains[10];
        ALsource_CalcGains(s, context, device, s->gain, gains, spatial);
        // Must be set before the fetch, because source_step reads it there and again when the
        // source is advanced.
        s->pitch_ratio = gains[9];

        const int32_t channels = AL_ChannelsOf(buffer->format);
        const int32_t bytes = AL_BytesPerSample(buffer->format);
        const FetchRoutine routine = channels <= 2 && bytes <= 4 ? ALu_FetchTable[channels][bytes] : nullptr;
        if (routine == nullptr) {
            DebugConsole_Printf("no mixing function for %d source channels %d source bytes\n", channels, bytes);
            // The source adds no sound but stays playing, so ALu_AdvanceSources still moves it on
            // and it can finish.
            continue;
        }
        const int32_t produced = routine(scratch, frames, buffer, s, device);
        float prev[10];
        // A copy, because ALu_MixChannels changes the array it ramps from. Without spatial mixing
        // both ends are equal and no ramp takes place.
        std::memcpy(prev, spatial ? s->previous_gains : gains, sizeof prev);
        ALu_MixChannels(device, channels, scratch, b, mix + size_t(offset) * size_t(b), prev, gains,
                        first_block ? 0 : frames, produced < frames ? produced : frames);
        // The gains this block aimed for become the start of the next block's ramp, which avoids a
        // jump in level between blocks.
        std::memcpy(s->previous_gains, gains, sizeof gains);
        s->current_gain = s->gain;
    }
    // 4. Output.
    convert_output(device, mix, output, n);
    // 5.
    g_last_mix_time.store(Clock_GetMicroseconds());
}

void ALu_AdvanceSources(ALCdevice_struct* device, int32_t n)
{
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    NamedMutexGuard guard(context->lock);
    for (ALsource* s = context->sources_head; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current_buffer == nullptr) continue;
        const uint32_t frames = s->frames_mixed > 0 ? uint32_t(s->frames_mixed) : uint32_t(n);
        // Same step and fixed-point form as in fetch, so the next block begins where this one
        // ended: 1600 frames at a step of 8192 move the source on by 800 frames.
        const uint32_t total = s->position_fraction + frames * source_step(s, s->current_buffer, device);
        s->play_position += total >> 14;
        s->position_fraction = total & 16383u;
        // The test for null is needed on every pass, since the queue branch may have just moved
        // past the last buffer.
        while (s->current_buffer != nullptr && s->play_position >= s->current_buffer->length) {
            ALbuffer* b = s->current_buffer;
            if (s->looping && b->loop_start < b->length) {
                // The unsigned difference wraps around, but the sum wraps back to the right value:
                // position 103 with length 100 and loop_start 20 gives 23.
                s->play_position += b->loop_start - b->length;
            } else if (s->buffers_queued > 0) {
                s->play_position -= b->length;
                s->current_buffer = b->queue_next;
                ++s->buffers_processed;
                if (s->current_buffer == nullptr) {
                    s->state = AL_STOPPED;
                    s->play_position = 0;
                }
            } else {
                s->state = AL_STOPPED;
                s->play_position = 0;
                // current_buffer stays set here, so with an empty buffer position 0 would still
                // meet the loop condition and the loop would never end.
                break;
            }
        }
    }
}

namespace audio {

int64_t last_mix_time() { return g_last_mix_time.load(); }

void set_last_mix_time_if_unset(int64_t microseconds)
{
    int64_t expected = 0;
    // Stores only while the value is still 0, in one atomic step, so a time that a mix stores in
    // the meantime is not overwritten.
    g_last_mix_time.compare_exchange_strong(expected, microseconds);
}

void reset_mixer()
{
    MemoryManager_Free(g_mix_block);
    MemoryManager_Free(g_scratch_block);
    g_mix_block = g_scratch_block = nullptr;
    // The capacities go back to 0 together with the pointers; otherwise ensure_block would hand
    // out a null block as large enough.
    g_mix_capacity = g_scratch_capacity = 0;
    // Assigning an empty vector lets go of the list's storage, which clear() would keep.
    g_mix_list = std::vector<ALsource*>();
    g_last_mix_time.store(0);
}

}  // namespace audio
