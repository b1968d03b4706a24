// The mixer context, its sources and buffers, and the error word.
#include "audio/al_context.h"

#include <atomic>
#include <cstring>

#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// Holds the records that sound is played from and the calls that edit them. Callers use integer
// names; a call locks the current context through ContextLock, finds the record by walking a
// linked list, checks the value and then stores it. Sources refer to buffers directly, either as
// the current buffer or through a queue whose links live in the buffers, so deleting a buffer must
// first take it off the sources. Failures go to one global error word, which the buffer builders
// at the end also use to learn whether their own steps worked. A context must be made current
// before the other calls have an effect on it.
std::atomic<ALCcontext*> g_current{nullptr};
// One word for the whole process, not one for each context or thread. alGetError swaps it with
// AL_NO_ERROR in a single atomic step, so a code stored at the same moment is either returned or
// left for the next call.
std::atomic<int32_t> g_error{AL_NO_ERROR};
std::atomic<int64_t> g_frame_time{0};

// Locks the current context for a scope; `context` is null when there is none.
struct ContextLock {
    // The pointer is loaded once and kept, so the destructor unlocks the same context even if
    // another one is made current inside the scope. Scopes may nest, as when alListenerfv calls
    // alListener3f, because the lock is re-entrant.
    ContextLock() : context(g_current.load())
    {
        if (context != nullptr) context->lock.Lock();
    }
    ~ContextLock()
    {
        if (context != nullptr) context->lock.Unlock();
    }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    ALCcontext* context;
};

// A newer code replaces an older one that nobody has read. alGetError clears only the global word,
// so last_error keeps the context's latest code. Without a context the global word is still set,
// which is how a getter can fail with AL_INVALID_NAME when none is current.
void set_error(ALCcontext* context, int32_t code)
{
    if (context != nullptr) context->last_error = code;
    g_error.store(code);
}

// Both ends count as inside. A NaN fails both comparisons and is therefore rejected.
bool in_range(float x, float low, float high) { return x >= low && x <= high; }

void free_buffer(ALbuffer* buffer)
{
    // Bit 0 is set by alBufferOwnData; without it the sample bytes belong to the caller and must
    // survive this call. The label is the buffer's own copy and goes either way.
    if ((buffer->flags & 1u) != 0) MemoryManager_Free(const_cast<uint8_t*>(buffer->data));
    MemoryManager_Free(buffer->label);
    delete buffer;
}

// Takes the buffer off the source: out of its queue (counted as unqueued, and as processed when
// the source had played past it) and, when it is the current one, on to the next queued buffer.
void release_buffer(ALsource* s, ALbuffer* b)
{
    // The loop steps index once more after the match, so the buffer's place in the queue is index
    // - 1.
    bool queued = false;
    int32_t index = 0;
    for (const ALbuffer* q = s->queue_head; q != nullptr && !queued; q = q->queue_next, ++index) queued = q == b;
    // This must come before the links are cleared below, because the next buffer is read from b. A
    // buffer that was set directly, and not queued, leaves the source with none.
    if (s->current_buffer == b) {
        s->current_buffer = queued ? b->queue_next : nullptr;
        s->play_position = 0;
        s->position_fraction = 0;
    }
    if (!queued) return;
    // Places below buffers_processed have been played. With A, B, C queued and 1 processed,
    // releasing A (place 0) lowers the count to 0, while releasing B (place 1) leaves it at 1.
    if (index - 1 < s->buffers_processed) --s->buffers_processed;
    --s->buffers_queued;
    if (b->queue_previous != nullptr) b->queue_previous->queue_next = b->queue_next;
    else s->queue_head = b->queue_next;
    if (b->queue_next != nullptr) b->queue_next->queue_previous = b->queue_previous;
    else s->queue_tail = b->queue_previous;
    b->queue_next = b->queue_previous = nullptr;
}

// Assembles little-endian values byte by byte, so the address needs no alignment and the host's
// byte order does not matter: 10 00 00 00 in hex reads as 16.
uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// Covers the same set of formats as AL_ChannelsOf, so the two are zero together. Add a format to
// both: their product is the frame size, by which alBufferData divides.
int32_t AL_BytesPerSample(int32_t format)
{
    switch (format) {
    case 0x1100: case 0x1102: case 0x1204: case 0x120A: case 0x120D: case 0x1210: case 0x10004: return 1;
    case 0x1101: case 0x1103: case 0x1205: case 0x120B: case 0x120E: case 0x1211: case 0x10005: return 2;
    case 0x1206: case 0x120C: case 0x120F: case 0x1212: case 0x10010: case 0x10011: return 4;
    case 0x10012: case 0x10013: return 8;
    default: return 0;
    }
}

// Multiplied by AL_BytesPerSample this gives the frame size: 0x1103 has 2 channels of 2 bytes, so
// 4 bytes a frame.
int32_t AL_ChannelsOf(int32_t format)
{
    switch (format) {
    case 0x1100: case 0x1101: case 0x10010: case 0x10012: return 1;
    case 0x1102: case 0x1103: case 0x10011: case 0x10013: return 2;
    case 0x1204: case 0x1205: case 0x1206: case 0x10004: case 0x10005: return 4;
    case 0x120A: case 0x120B: case 0x120C: return 6;
    case 0x120D: case 0x120E: case 0x120F: return 7;
    case 0x1210: case 0x1211: case 0x1212: return 8;
    default: return 0;
    }
}

namespace audio {

void al_set_error(int32_t code) { set_error(g_current.load(), code); }

ALsource* al_find_source(ALCcontext* context, int32_t name)
{
    if (context == nullptr) return nullptr;
    for (ALsource* s = context->sources_head; s != nullptr; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

ALbuffer* al_find_buffer(ALCcontext* context, int32_t name)
{
    // Names start at 1, so 0 means no buffer; alSourcei relies on this to detach one.
    if (context == nullptr || name == 0) return nullptr;
    for (ALbuffer* b = context->buffers_head; b != nullptr; b = b->next)
        if (b->name == name) return b;
    return nullptr;
}

}  // namespace audio

using audio::al_find_buffer;
using audio::al_find_source;

// ---- context ------------------------------------------------------------------------------------

ALCcontext* alcCreateContext(ALCdevice_struct* device)
{
    // The new context is not current yet, and the device is only referred to: alcDestroyContext
    // does not free it.
    auto* context = new ALCcontext();
    context->device = device;
    return context;
}

bool alcMakeContextCurrent(ALCcontext* context)
{
    // The context that was current before is neither unlocked nor freed; its owner still has to
    // destroy it.
    g_current.store(context);
    return true;
}

ALCcontext* alcGetCurrentContext() { return g_current.load(); }

void alcDestroyContext(ALCcontext* context)
{
    if (context == nullptr) return;
    // Cleared first, so that calls starting after this point find no context instead of one being
    // torn down.
    if (g_current.load() == context) g_current.store(nullptr);
    for (ALsource* s = context->sources_head; s != nullptr;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    // Deleted sources wait on this second list, so both lists must be emptied. Each loop reads the
    // next pointer before it frees the record.
    for (ALsource* s = context->free_sources; s != nullptr;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALbuffer* b = context->buffers_head; b != nullptr;) {
        ALbuffer* next = b->next;
        free_buffer(b);
        b = next;
    }
    delete context;
}

void alSetFrameTime(int64_t microseconds) { g_frame_time.store(microseconds); }

// ---- listener -----------------------------------------------------------------------------------

void alListener3f(int32_t param, float x, float y, float z)
{
    ContextLock l;
    if (l.context == nullptr) return;
    // Chooses the destination first, so that the three stores are shared; a parameter with no
    // vector gives null and is reported as AL_INVALID_ENUM.
    float* target = param == AL_POSITION ? l.context->listener_position
                    : param == AL_VELOCITY ? l.context->listener_velocity
                                           : nullptr;
    if (target == nullptr) return set_error(l.context, AL_INVALID_ENUM);
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(int32_t param, float x)
{
    ContextLock l;
    if (l.context == nullptr) return;
    if (param != AL_GAIN) return set_error(l.context, AL_INVALID_ENUM);
    // Zero is allowed and there is no upper limit, so a gain above 1 is stored as given.
    if (x < 0) return set_error(l.context, AL_INVALID_VALUE);
    l.context->listener_gain = x;
}

void alListenerfv(int32_t param, const float* v)
{
    ContextLock l;
    if (l.context == nullptr) return;
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY: alListener3f(param, v[0], v[1], v[2]); return;
    case AL_GAIN: alListenerf(param, v[0]); return;
    case AL_ORIENTATION:
        // Orientation needs six floats in v, the forward vector and then the up vector; position
        // and velocity need three, gain one.
        std::memcpy(l.context->listener_at, v, 3 * sizeof(float));
        std::memcpy(l.context->listener_up, v + 3, 3 * sizeof(float));
        return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

// ---- sources ------------------------------------------------------------------------------------

int32_t alGenSources(int32_t n, int32_t* names)
{
    ContextLock l;
    ALCcontext* c = l.context;
    if (c == nullptr) return 0;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s = c->free_sources;
        // A recycled source keeps its old name, state, buffer and settings, so callers must set
        // whatever they depend on. The list is last in, first out: after 1 and then 2 are deleted,
        // the next source made is 2.
        if (s != nullptr) {
            c->free_sources = s->next;
        } else {
            s = new ALsource();
            s->name = c->next_source_name++;
        }
        // Clearing next is right only here, after the free list's head has been moved past this
        // source.
        s->next = nullptr;
        s->previous = c->sources_tail;
        if (c->sources_tail != nullptr) c->sources_tail->next = s;
        else c->sources_head = s;
        c->sources_tail = s;
        names[i] = s->name;
    }
    return n;
}

void alDeleteSources(int32_t n, const int32_t* names)
{
    ContextLock l;
    ALCcontext* c = l.context;
    if (c == nullptr) return;
    for (ALsource* s = c->sources_head; s != nullptr;) {
        // Saved before the source is moved, because its next pointer then links the free list and
        // would lead the walk astray.
        ALsource* next = s->next;
        bool named = false;
        // The walk goes over the live sources and looks each one up in names, so unknown or
        // repeated names do no harm.
        for (int32_t i = 0; i < n && !named; ++i) named = names[i] == s->name;
        if (named) {
            if (s->previous != nullptr) s->previous->next = s->next;
            else c->sources_head = s->next;
            if (s->next != nullptr) s->next->previous = s->previous;
            else c->sources_tail = s->previous;
            s->previous = nullptr;
            // The record is kept, together with any buffer it refers to. That is why
            // alDeleteBuffers visits the free list as well.
            s->next = c->free_sources;
            c->free_sources = s;
        }
        s = next;
    }
}

void alSourcef(int32_t name, int32_t param, float x)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    // Stores x when the check passed; otherwise it records AL_INVALID_VALUE and leaves the field
    // as it was.
    auto store = [&](float& field, bool ok) {
        if (!ok) return set_error(l.context, AL_INVALID_VALUE);
        field = x;
    };
    switch (param) {
    case AL_CONE_INNER_ANGLE: return store(s->cone_inner_angle, in_range(x, 0, 360));
    case AL_CONE_OUTER_ANGLE: return store(s->cone_outer_angle, in_range(x, 0, 360));
    case AL_PITCH:
        if (x < 0) return set_error(l.context, AL_INVALID_VALUE);
        // Zero is accepted but raised to 0.001, so a stored pitch is always above zero; 0.5 stays
        // 0.5.
        s->pitch = x > 0.001f ? x : 0.001f;
        return;
    // This is the requested gain. alGetSourcef reads back current_gain instead, so the two can
    // differ.
    case AL_GAIN: return store(s->gain, x >= 0);
    case AL_MIN_GAIN: return store(s->min_gain, in_range(x, 0, 1));
    case AL_MAX_GAIN: return store(s->max_gain, in_range(x, 0, 1));
    case AL_REFERENCE_DISTANCE: return store(s->reference_distance, x >= 0);
    case AL_ROLLOFF_FACTOR: return store(s->rolloff_factor, x >= 0);
    case AL_MAX_DISTANCE: return store(s->max_distance, x >= 0);
    case AL_CONE_OUTER_GAIN: return store(s->cone_outer_gain, in_range(x, 0, 1));
    case AL_DOPPLER_FACTOR: return store(s->doppler_factor, in_range(x, 0, 1));
    case AL_SEC_OFFSET:
        // The offset is turned into whole frames: 0.5 seconds at 44100 gives 22050.
        if (x < 0) return set_error(l.context, AL_INVALID_VALUE);
        // Seconds need the current buffer's rate; without a buffer there is no position to set.
        if (s->current_buffer != nullptr) s->play_position = uint32_t(x * float(s->current_buffer->frequency));
        return;
    case AL_SAMPLE_OFFSET:
        if (x < 0) return set_error(l.context, AL_INVALID_VALUE);
        // The fraction is dropped, so 100.7 becomes frame 100.
        s->play_position = uint32_t(x);
        return;
    case AL_BYTE_OFFSET:
        if (x < 0) set_error(l.context, AL_INVALID_VALUE);
        return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

void alSource3f(int32_t name, int32_t param, float x, float y, float z)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    // Works like alListener3f, with direction as a third choice. Nothing is normalised or
    // range-checked.
    float* target = param == AL_POSITION    ? s->position
                    : param == AL_VELOCITY  ? s->velocity
                    : param == AL_DIRECTION ? s->direction
                                            : nullptr;
    if (target == nullptr) return set_error(l.context, AL_INVALID_ENUM);
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alSourcei(int32_t name, int32_t param, int32_t value)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Other nonzero values are refused rather than taken as true, unlike AL_SOURCE_NONSPATIAL
        // below.
        if (value != 0 && value != 1) return set_error(l.context, AL_INVALID_VALUE);
        (param == AL_LOOPING ? s->looping : s->relative) = value == 1;
        return;
    case AL_BUFFER: {
        // A playing or paused source refuses a new buffer; call alSourceStop first.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) return set_error(l.context, AL_INVALID_VALUE);
        // Both 0 and an unknown name give null here, which detaches the current buffer without
        // recording an error.
        s->current_buffer = al_find_buffer(l.context, value);
        if (s->current_buffer != nullptr) {
            s->play_position = s->current_buffer->loop_start;
        } else {
            s->play_position = 0;
            s->buffers_processed = 0;
        }
        return;
    }
    case AL_DISTANCE_MODEL: s->distance_model = value; return;
    case AL_SOURCE_NONSPATIAL: s->non_spatial = value != 0; return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

namespace {

// The play position for the offset getters: only while playing or paused.
uint32_t reported_position(const ALsource* s)
{
    // A stopped source reports 0 even though its play_position field is left as it was.
    return s->state == AL_PLAYING || s->state == AL_PAUSED ? s->play_position : 0;
}

float seconds_position(const ALsource* s)
{
    // A buffer that has not been given data yet has frequency 0, so this also prevents a division
    // by zero. Frame 22050 at 44100 gives 0.5.
    if (s->current_buffer == nullptr || s->current_buffer->frequency == 0) return 0.0f;
    return float(reported_position(s)) / float(s->current_buffer->frequency);
}

}  // namespace

void alGetSourcef(int32_t name, int32_t param, float* out)
{
    ContextLock l;
    // Checked before the name, so a null out reports AL_INVALID_VALUE even for an unknown source.
    // On any failure *out is left untouched.
    if (out == nullptr) return set_error(l.context, AL_INVALID_VALUE);
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return set_error(l.context, AL_INVALID_NAME);
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->cone_inner_angle; return;
    case AL_CONE_OUTER_ANGLE: *out = s->cone_outer_angle; return;
    case AL_PITCH: *out = s->pitch; return;
    // The gain the mixer last applied, not the one alSourcef stored, so reading right after
    // setting may return the older value.
    case AL_GAIN: *out = s->current_gain; return;
    case AL_MIN_GAIN: *out = s->min_gain; return;
    case AL_MAX_GAIN: *out = s->max_gain; return;
    case AL_REFERENCE_DISTANCE: *out = s->reference_distance; return;
    case AL_ROLLOFF_FACTOR: *out = s->rolloff_factor; return;
    case AL_MAX_DISTANCE: *out = s->max_distance; return;
    case AL_CONE_OUTER_GAIN: *out = s->cone_outer_gain; return;
    case AL_SEC_OFFSET: *out = seconds_position(s); return;
    // A float holds whole numbers exactly only up to 16,777,216; for later frames alGetSourcei
    // gives the exact position.
    case AL_SAMPLE_OFFSET: *out = float(reported_position(s)); return;
    case AL_BYTE_OFFSET: *out = 0; return;
    case AL_DOPPLER_FACTOR: *out = s->doppler_factor; return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

void alGetSourcei(int32_t name, int32_t param, int32_t* out)
{
    ContextLock l;
    if (out == nullptr) return set_error(l.context, AL_INVALID_VALUE);
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return set_error(l.context, AL_INVALID_NAME);
    switch (param) {
    case AL_SOURCE_RELATIVE: *out = s->relative ? 1 : 0; return;
    case AL_CONE_INNER_ANGLE: *out = int32_t(s->cone_inner_angle); return;
    case AL_CONE_OUTER_ANGLE: *out = int32_t(s->cone_outer_angle); return;
    case AL_LOOPING: *out = s->looping ? 1 : 0; return;
    // Tells whether a buffer is current, as 1 or 0; it does not return the buffer's name.
    case AL_BUFFER: *out = s->current_buffer != nullptr ? 1 : 0; return;
    case AL_SOURCE_STATE: *out = s->state; return;
    case AL_BUFFERS_QUEUED: *out = s->buffers_queued; return;
    case AL_BUFFERS_PROCESSED: *out = s->buffers_processed; return;
    case AL_REFERENCE_DISTANCE: *out = int32_t(s->reference_distance); return;
    case AL_ROLLOFF_FACTOR: *out = int32_t(s->rolloff_factor); return;
    // The default maximum is about 3.4e38, and converting a float beyond the int range is
    // undefined, so large values are capped first. The constant rounds up to 2147483648 as a
    // float, so whatever passes below it fits.
    case AL_MAX_DISTANCE: *out = s->max_distance >= 2147483647.0f ? 2147483647 : int32_t(s->max_distance); return;
    // Truncated to whole seconds: 1.9 reads as 1.
    case AL_SEC_OFFSET: *out = int32_t(seconds_position(s)); return;
    case AL_SAMPLE_OFFSET: *out = int32_t(reported_position(s)); return;
    case AL_BYTE_OFFSET: *out = 0; return;
    case AL_SOURCE_TYPE: *out = AL_UNDETERMINED; return;
    case AL_DOPPLER_FACTOR: *out = int32_t(s->doppler_factor); return;
    case AL_DISTANCE_MODEL: *out = s->distance_model; return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

void alSourcePlay(int32_t name)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    s->state = AL_PLAYING;
    // Overwrites the source's mask with the context's play mask. A mask for one source must
    // therefore be set with alSourceListenerMask after this call, not before it.
    s->listener_mask = l.context->play_listener_mask;
    // Sources started between two alSetFrameTime calls get the same stamp. The play position is
    // not reset, so a paused source goes on from where it was.
    s->play_time = g_frame_time.load();
    s->just_started = true;
    s->frames_mixed = 0;
}

void alSourcePause(int32_t name)
{
    ContextLock l;
    if (ALsource* s = al_find_source(l.context, name)) s->state = AL_PAUSED;
}

void alSourceStop(int32_t name)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    s->state = AL_STOPPED;
    // Counts the whole queue as played, so that all of it can be taken back: with 3 queued,
    // alSourceUnqueueBuffers accepts n = 3 right after a stop.
    s->buffers_processed = s->buffers_queued;
}

void alSourceQueueBuffers(int32_t name, int32_t n, const int32_t* buffers)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = al_find_buffer(l.context, buffers[i]);
        // Unknown names are skipped without an error, and buffers_queued grows only by the buffers
        // found.
        if (b == nullptr) continue;
        // The links are in the buffer record, so a buffer can be in one queue, once, at a time. It
        // must be unqueued before it is queued again, or this overwrites links still in use.
        b->queue_next = nullptr;
        b->queue_previous = s->queue_tail;
        if (s->queue_tail != nullptr) s->queue_tail->queue_next = b;
        else s->queue_head = b;
        s->queue_tail = b;
        ++s->buffers_queued;
    }
    if (s->current_buffer == nullptr) s->current_buffer = s->queue_head;
}

void alSourceUnqueueBuffers(int32_t name, int32_t n, int32_t* out)
{
    ContextLock l;
    ALsource* s = al_find_source(l.context, name);
    if (s == nullptr) return;
    // All or nothing: with 2 processed, asking for 3 removes none and leaves out unwritten.
    if (s->buffers_processed < n) return set_error(l.context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n && s->queue_head != nullptr; ++i) {
        ALbuffer* b = s->queue_head;
        out[i] = b->name;
        s->queue_head = b->queue_next;
        if (s->queue_head != nullptr) s->queue_head->queue_previous = nullptr;
        else s->queue_tail = nullptr;
        b->queue_next = b->queue_previous = nullptr;
        // The caller may delete or refill a returned buffer, so the source must not keep it as
        // current.
        if (s->current_buffer == b) s->current_buffer = nullptr;
        --s->buffers_queued;
        --s->buffers_processed;
    }
}

void alSourceListenerMask(int32_t name, uint32_t mask)
{
    ContextLock l;
    // Holds until the next alSourcePlay, which replaces it with the context's mask.
    if (ALsource* s = al_find_source(l.context, name)) s->listener_mask = mask;
}

void alSetPlayListenerMask(uint32_t mask)
{
    ContextLock l;
    // Affects sources played from now on; those already playing keep the mask they were given.
    if (l.context != nullptr) l.context->play_listener_mask = mask;
}

// ---- buffers ------------------------------------------------------------------------------------

void alGenBuffers(int32_t n, int32_t* names)
{
    ContextLock l;
    ALCcontext* c = l.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // The new buffer has no samples, and format, frequency and length are 0 until alBufferData
        // fills them in.
        auto* b = new ALbuffer();
        b->name = c->next_buffer_name++;
        b->previous = c->buffers_tail;
        if (c->buffers_tail != nullptr) c->buffers_tail->next = b;
        else c->buffers_head = b;
        c->buffers_tail = b;
        names[i] = b->name;
    }
}

void alBufferData(int32_t name, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    ContextLock l;
    ALbuffer* b = al_find_buffer(l.context, name);
    // All the checks come before the first store, so a refused call leaves the buffer's earlier
    // contents in place.
    if (b == nullptr) return set_error(l.context, AL_INVALID_NAME);
    if (size < 1) return set_error(l.context, AL_INVALID_VALUE);
    // Narrower than the format functions: only one- and two-channel formats pass, and both
    // functions know all of these, so the frame size below cannot be 0.
    switch (format) {
    case 0x1100: case 0x1101: case 0x10010: case 0x10012:
    case 0x1102: case 0x1103: case 0x10011: case 0x10013: break;
    default: return set_error(l.context, AL_INVALID_ENUM);
    }
    const int32_t frame = AL_BytesPerSample(format) * AL_ChannelsOf(format);
    // Only whole frames are accepted. With 4-byte frames, 4000 bytes make 1000 frames and 4002
    // bytes are refused.
    if (size % frame != 0) return set_error(l.context, AL_INVALID_VALUE);
    b->data = static_cast<const uint8_t*>(data);
    b->size = uint32_t(size);
    b->format = format;
    b->frequency = frequency;
    b->frame_size = frame;
    b->loop_start = 0;
    b->length = uint32_t(size / frame);
}

void alDeleteBuffers(int32_t n, const int32_t* names)
{
    ContextLock l;
    ALCcontext* c = l.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // Looked up afresh for each name, so a name given twice is simply not found the second
        // time.
        ALbuffer* b = al_find_buffer(c, names[i]);
        if (b == nullptr) continue;
        // A buffer still held by a source would leave it pointing at freed memory: the source
        // lets go of it first (the engine detaches before deleting, so this is only a guard).
        for (ALsource* s = c->sources_head; s != nullptr; s = s->next) release_buffer(s, b);
        for (ALsource* s = c->free_sources; s != nullptr; s = s->next) release_buffer(s, b);
        // Only after the sources have let go is the buffer unlinked from the context's list and
        // freed, along with its samples if it owns them.
        if (b->previous != nullptr) b->previous->next = b->next;
        else c->buffers_head = b->next;
        if (b->next != nullptr) b->next->previous = b->previous;
        else c->buffers_tail = b->previous;
        free_buffer(b);
    }
}

void alGetBufferi(int32_t name, int32_t param, int32_t* out)
{
    ContextLock l;
    if (out == nullptr) return set_error(l.context, AL_INVALID_VALUE);
    ALbuffer* b = al_find_buffer(l.context, name);
    if (b == nullptr) return set_error(l.context, AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY: *out = b->frequency; return;
    // Derived from the format, so a buffer without data yet reports 0, as it does for channels.
    case AL_BITS: *out = AL_BytesPerSample(b->format) * 8; return;
    case AL_CHANNELS: *out = AL_ChannelsOf(b->format); return;
    case AL_SIZE: *out = int32_t(b->size); return;
    default: set_error(l.context, AL_INVALID_ENUM);
    }
}

bool alIsBuffer(int32_t name)
{
    ContextLock l;
    // An unknown name is a normal answer here and records no error.
    return al_find_buffer(l.context, name) != nullptr;
}

void alBufferOwnData(int32_t name)
{
    ContextLock l;
    // From now on the data pointer must be one that MemoryManager_Free can take. A buffer from
    // ALbuffer_FromWav does not qualify, as its pointer lies inside the image. For an unknown name
    // nothing is handed over and the caller keeps the bytes.
    if (ALbuffer* b = al_find_buffer(l.context, name)) b->flags |= 1u;
}

void alBufferName(int32_t name, const char* text)
{
    ContextLock l;
    ALbuffer* b = al_find_buffer(l.context, name);
    if (b == nullptr) return;
    // The old label goes before text is copied, so text must not be the pointer alGetBufferLabel
    // returned for this buffer. A null text removes the label.
    MemoryManager_Free(b->label);
    b->label = text != nullptr ? String_Duplicate(text) : nullptr;
}

const char* alGetBufferLabel(int32_t name)
{
    ContextLock l;
    ALbuffer* b = al_find_buffer(l.context, name);
    if (b == nullptr) return nullptr;
    // The buffer still owns this string: it is valid until the buffer is renamed or deleted.
    return b->label != nullptr ? b->label : "test";
}

int32_t ALbuffer_FromPcm(const uint8_t* data, uint32_t size, int32_t channels, int32_t bits, int32_t frequency)
{
    int32_t format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    if (format == 0) return 0;
    // Empties the error word so that the checks below see only what happens from here on; an older
    // unread error is lost.
    alGetError();
    int32_t name = 0;
    alGenBuffers(1, &name);
    // Without a current context alGenBuffers leaves name at 0.
    if (name == 0 || alGetError() != AL_NO_ERROR) return 0;
    alBufferData(name, format, data, int32_t(size), frequency);
    if (alGetError() != AL_NO_ERROR) {
        // Removes the empty record again when the data was refused, for example for a size of 0 or
        // a partial frame.
        alDeleteBuffers(1, &name);
        return 0;
    }
    return name;
}

int32_t ALbuffer_FromWav(const uint8_t* image, uint32_t size)
{
    if (image == nullptr || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return 0;
    // 64 bits wide, so that adding to it cannot wrap even for an image close to 4 GB.
    uint64_t at = 12;
    bool have_format = false;
    int32_t channels = 0, rate = 0, bits = 0;
    while (at + 8 <= size) {
        const uint8_t* tag = image + at;
        const uint32_t length = read_u32(image + at + 4);
        at += 8;
        // The loop condition keeps at within size, so the subtraction cannot go below zero; a
        // chunk longer than the remaining bytes ends the parse.
        if (uint64_t(length) > size - at) return 0;
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            // The fields read below reach up to byte 16 of the chunk; longer chunks are accepted
            // and the rest ignored.
            if (length < 16) return 0;
            if (read_u16(image + at) != 1) return 0;  // PCM only
            channels = read_u16(image + at + 2);
            rate = int32_t(read_u32(image + at + 4));
            bits = read_u16(image + at + 14);
            have_format = true;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            // The format must come before the samples. The first data chunk ends the search, and
            // its bytes are used in place, so the image must outlive the buffer unless it is
            // replaced.
            if (!have_format) return 0;
            return ALbuffer_FromPcm(image + at, length, channels, bits, rate);
        }
        // Chunks are padded to an even length, so 5 bytes advance by 6. A 16-byte format chunk
        // starting at 12 has its body at 20 and ends at 36; a data chunk right after it has its
        // samples at 44.
        at += length + (length & 1u);
    }
    return 0;
}

// ---- errors -------------------------------------------------------------------------------------

int32_t alGetError() { return g_error.exchange(AL_NO_ERROR); }

void alDistanceModel(int32_t model)
{
    ContextLock l;
    if (l.context == nullptr) return;
    // Accepts 0 and 0xD001 to 0xD008. This sets the context's model; a source has its own, set
    // through alSourcei and not changed here.
    if (model != 0 && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_FADED))
        return set_error(l.context, AL_INVALID_VALUE);
    l.context->distance_model = model;
}
