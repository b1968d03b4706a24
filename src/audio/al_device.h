// The mixer's output device: the format and rate it mixes at, its speaker layout and panning
// table, and the platform output (SDL, or our dummy device) whose thread asks the mixer for each
// block. Also the speaker panning of one source (ALsource_CalcGains) and the ring buffer that
// capture fills.
//
// Ownership: alcOpenDevice makes the device, alcCloseDevice stops and frees it; the device owns
// its platform output.
// Thread: open, close and the switch to the dummy device on the main thread while no other
// thread uses the device; the platform output's thread calls the mixer (al_mixer.h) with the
// device. Format, channels and panning table never change after open, so the mixer reads them
// without a lock.
// Failure: alcOpenDevice never fails: when no real output opens it prints the fallback line and
// returns the dummy device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/al_context.h"
#include "platform/audio_device.h"

// Speaker identifiers: the 9 entries of a panning-table position.
enum SpeakerChannel : int32_t {
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCentre = 2,
    kLowFrequency = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCentre = 6,
    kSideLeft = 7,
    kSideRight = 8,
};

struct ALCdevice_struct {
    int32_t format = 0x1103;  // stereo 16-bit
    int32_t frequency = 48000;
    int32_t update_size = 1600;  // frames a block of the dummy device
    uint32_t listener_mask = 1;
    int32_t channels = 2;
    int32_t speakers[9] = {};         // the SpeakerChannel of each output channel
    float panning[512][9] = {};       // [position][SpeakerChannel]
    std::unique_ptr<platform::AudioDevice> output;
    bool dummy = false;  // the output is our dummy device
};

// Opens SDL's default output at 48 kHz float (any rate and a layout of 1, 2, 4, 6, 7 or 8
// channels accepted), builds the panning table and starts mixing. When that fails: prints
// "Could not initialize audio output device.  Falling back to use dummy output.\n" and starts the
// dummy device (stereo 16-bit, 48 kHz, 1600-frame blocks).
ALCdevice_struct* alcOpenDevice();
// Stops the output (its thread has ended when this returns) and frees the device; true.
bool alcCloseDevice(ALCdevice_struct* device);
// "QXOpenAL Device" for a device and ALC_DEVICE_SPECIFIER (0x1005); the capture device list
// (al_capture.h) for no device and ALC_CAPTURE_DEVICE_SPECIFIER (0x310); null otherwise.
const char* alcGetString(ALCdevice_struct* device, int32_t param);

namespace audio {

// The sample format of a float output with that many channels (0x10010 mono, 0x10011 stereo,
// 0x1206, 0x120C, 0x120F, 0x1212 for 4, 6, 7, 8), or 0.
int32_t float_format_for_channels(int32_t channels);
// True once the platform output was taken away; the caller then switches to the dummy device.
bool device_lost(const ALCdevice_struct* device);
// Replaces the output with the dummy device in the same format, so that playing sources go on
// advancing and finish; prints "Audio output device lost.  Falling back to use dummy output.\n".
// Main thread.
void switch_to_dummy_output(ALCdevice_struct* device);
// Opens a device on the named platform output ("sdl" or "null") without the fallback, or null;
// tests and the benchmark use it to run the mixer on a known device.
ALCdevice_struct* open_device_on(const char* output, const platform::AudioFormat& want);

}  // namespace audio

// Builds the speaker layout and the 512-position panning table from the device's format.
void ALCdevice_InitPanning(ALCdevice_struct* device);
// Applies the "layout" option to a build-order speaker list (this build has no configuration
// store, so the option is always empty and nothing changes).
void ALCdevice_ParseSpeakerLayout(const char* name, float* angles, int32_t* speakers, int32_t count);
// The configuration look-ups: no store in this build, so both give the default.
const char* QXOpenAL_ConfigString(const char* block, const char* key, const char* fallback);
bool QXOpenAL_ConfigBool(const char* block, const char* key, bool fallback);

// One source's output gains (out[0..8], one a device channel) and pitch ratio (out[9]) for a
// requested gain. The caller holds "ALC".
void ALsource_CalcGains(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                        float gain, float out[10], bool spatial);

// The capture ring buffer: one byte is always kept free, so it holds at most capacity - 1 bytes.
// Thread: any; every index access under its lock "QXRingBufferMutex".
class RingBuffer {
public:
    explicit RingBuffer(int32_t capacity);
    int32_t Available();
    int32_t Read(void* destination, int32_t bytes);
    // Stores what fits in whole units of `unit` bytes (a sample), dropping the rest.
    int32_t Write(const void* source, int32_t bytes, int32_t unit = 1);

private:
    NamedMutex lock_{"QXRingBufferMutex"};
    std::vector<uint8_t> data_;
    int32_t read_ = 0;
    int32_t write_ = 0;
};
