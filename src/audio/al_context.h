// The mixer's programming interface: one context that owns the mixer sources and the sample
// buffers, with the function names and enumerant values of OpenAL 1.1 for the subset the audio
// engine uses, plus a few of the engine's own (listener masks, non-spatial sources, buffer labels
// and owned data, buffers made from WAVE images and raw PCM).
//
// Names: sources and buffers are positive integers from two counters that only grow. A deleted
// source record goes to a free list with its name and settings and comes back as it was from the
// next alGenSources; buffer names are never reused.
// Ownership: the context owns its source and buffer records. A buffer points at the caller's
// sample bytes without copying them; the caller keeps them alive while the buffer may play,
// unless alBufferOwnData handed them over (then alDeleteBuffers frees them with
// MemoryManager_Free).
// Thread: every operation that touches the context takes its re-entrant lock "ALC", which the
// mixing thread also holds for each block it mixes and each advance (al_mixer.h), so the main
// thread may call any of them while sound plays. alGetError reads and clears the pending error
// without the lock (it is an atomic word).
// Failure: an operation that fails records its error code (alGetError); setters given an
// unknown source name do nothing and record nothing, getters record AL_INVALID_NAME.
#pragma once

#include <cstdint>

#include "runtime/threads.h"

// Error codes.
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
// Source states.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
// Source and listener parameters.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_UNDETERMINED = 0x1030;
// Buffer queries.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;
// Distance models.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_FADED = 0xD007;
constexpr int32_t AL_EXPONENT_DISTANCE_FADED = 0xD008;
// The engine's own source parameters.
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_SOURCE_NONSPATIAL = 0xE000;

// Sample formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;

// Bytes per sample and channels of a sample format; 0 for an unknown value. Four bytes always
// means 32-bit float samples.
int32_t AL_BytesPerSample(int32_t format);
int32_t AL_ChannelsOf(int32_t format);

struct ALCdevice_struct;
struct ALbuffer;

struct ALsource {
    ALsource* next = nullptr;
    ALsource* previous = nullptr;
    ALbuffer* queue_head = nullptr;
    ALbuffer* queue_tail = nullptr;
    int32_t buffers_queued = 0;
    int32_t buffers_processed = 0;
    uint32_t listener_mask = 1;
    int32_t name = 0;
    int32_t state = AL_INITIAL;
    bool just_started = false;
    bool non_spatial = false;
    float previous_gains[10] = {};  // one a speaker, then the pitch ratio: the ramps' start
    int64_t play_time = 0;          // microseconds: the audio frame time of the last play
    int32_t frames_mixed = 0;       // frames mixed in the last block when it began late
    float pitch = 1.0f;
    float current_gain = 1.0f;  // the gain the mixer last applied
    float gain = 1.0f;          // the requested gain
    float cone_outer_gain = 0.0f;
    float min_gain = 0.0f;
    float max_gain = 1.0f;
    float cone_inner_angle = 360.0f;
    float cone_outer_angle = 360.0f;
    float reference_distance = 1.0f;
    float max_distance = 3.4028235e38f;
    float rolloff_factor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    int32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t play_position = 0;  // whole frames of the current buffer
    uint32_t position_fraction = 0;  // 1/16384 frame
    float doppler_factor = 1.0f;
    ALbuffer* current_buffer = nullptr;
    int32_t source_type = AL_UNDETERMINED;
    float pitch_ratio = 1.0f;  // the doppler ratio of the last block
};

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* previous = nullptr;
    ALbuffer* queue_next = nullptr;
    ALbuffer* queue_previous = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t frame_size = 0;
    uint32_t loop_start = 0;
    uint32_t length = 0;  // frames
    uint32_t flags = 0;   // bit 0: owns its data
    int32_t name = 0;
    char* label = nullptr;  // null: "test"
};

struct ALCcontext {
    int32_t last_error = AL_NO_ERROR;
    int32_t distance_model = 0;
    float listener_position[3] = {0, 0, 0};
    float listener_velocity[3] = {0, 0, 0};
    float listener_up[3] = {0, 1, 0};
    float listener_at[3] = {0, 0, -1};
    float listener_gain = 1.0f;
    float doppler_factor = 1.0f;
    float doppler_velocity = 1.0f;
    float speed_of_sound = 343.3f;
    uint32_t play_listener_mask = 1;
    NamedMutex lock{"ALC"};
    ALsource* sources_head = nullptr;
    ALsource* sources_tail = nullptr;
    int32_t next_source_name = 1;
    ALsource* free_sources = nullptr;
    ALbuffer* buffers_head = nullptr;
    ALbuffer* buffers_tail = nullptr;
    int32_t next_buffer_name = 1;
    ALCdevice_struct* device = nullptr;
};

// Context. None of them locks.
ALCcontext* alcCreateContext(ALCdevice_struct* device);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
// Frees the context with its sources and buffers (owned data included). It must not be current
// while a device still mixes it.
void alcDestroyContext(ALCcontext* context);

// Listener.
void alListener3f(int32_t param, float x, float y, float z);
void alListenerf(int32_t param, float x);
void alListenerfv(int32_t param, const float* values);

// Sources.
int32_t alGenSources(int32_t n, int32_t* names);
void alDeleteSources(int32_t n, const int32_t* names);
void alSourcef(int32_t name, int32_t param, float x);
void alSource3f(int32_t name, int32_t param, float x, float y, float z);
void alSourcei(int32_t name, int32_t param, int32_t value);
void alGetSourcef(int32_t name, int32_t param, float* out);
void alGetSourcei(int32_t name, int32_t param, int32_t* out);
// Play, pause and stop; an unknown name does nothing.
void alSourcePlay(int32_t name);
void alSourcePause(int32_t name);
void alSourceStop(int32_t name);
void alSourceQueueBuffers(int32_t name, int32_t n, const int32_t* buffers);
void alSourceUnqueueBuffers(int32_t name, int32_t n, int32_t* out);
void alSourceListenerMask(int32_t name, uint32_t mask);
void alSetPlayListenerMask(uint32_t mask);

// Buffers.
void alGenBuffers(int32_t n, int32_t* names);
void alBufferData(int32_t name, int32_t format, const void* data, int32_t size, int32_t frequency);
void alDeleteBuffers(int32_t n, const int32_t* names);
void alGetBufferi(int32_t name, int32_t param, int32_t* out);
bool alIsBuffer(int32_t name);
void alBufferOwnData(int32_t name);
void alBufferName(int32_t name, const char* text);
// The buffer's label ("test" until alBufferName); null for an unknown name.
const char* alGetBufferLabel(int32_t name);
// A buffer over the PCM data of a RIFF WAVE image in memory (no copy); 0 when the image is not
// 8- or 16-bit mono or stereo PCM or does not parse.
int32_t ALbuffer_FromWav(const uint8_t* image, uint32_t size);
// A buffer over raw PCM (no copy); 0 for other than 1 or 2 channels of 8 or 16 bits, or an error.
int32_t ALbuffer_FromPcm(const uint8_t* data, uint32_t size, int32_t channels, int32_t bits, int32_t frequency);

// Errors.
int32_t alGetError();
void alDistanceModel(int32_t model);

// The audio frame time (microseconds) that alSourcePlay stamps on a source; the audio engine's
// tick sets it once a frame.
void alSetFrameTime(int64_t microseconds);

namespace audio {

// Records an error as a failing operation does (the mixer's own routines use it).
void al_set_error(int32_t code);
// The source or buffer of a name in the current context, or null; the caller holds "ALC".
ALsource* al_find_source(ALCcontext* context, int32_t name);
ALbuffer* al_find_buffer(ALCcontext* context, int32_t name);

}  // namespace audio
