// Microphone input for the recorders: the capture device list, capture devices that keep 16 kHz
// mono int16 samples in a 64,000-byte ring buffer (silence while capturing is off, so the ring
// always follows the clock), and the conversion of a float capture packet to those samples.
//
// Ownership: alcCaptureOpenDevice makes the device; alcCaptureCloseDevice stops and frees it.
// Thread: open, start, stop, read and close on the main thread; SDL's capture thread writes the
// ring (under its lock) and reads the capturing flag (an atomic).
// Failure: a device that does not open gives null; the list is empty without capture devices.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/al_device.h"
#include "platform/audio_device.h"

constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;

struct ALCcaptureDevice {
    RingBuffer ring{64000};
    std::atomic<bool> capturing{false};
    platform::AudioCapture input;
};

// The capture devices' names, each ended by a NUL, the list ended by an empty name (at most 1024
// bytes; "out of space for device string %d\n" when a name does not fit).
const char* CaptureDevice_List();
ALCcaptureDevice* alcCaptureOpenDevice(const char* name);
void alcCaptureStart(ALCcaptureDevice* device);
void alcCaptureStop(ALCcaptureDevice* device);
// Copies up to `samples` waiting samples (2 bytes each) into `buffer`.
void alcCaptureSamples(ALCcaptureDevice* device, void* buffer, int32_t samples);
bool alcCaptureCloseDevice(ALCcaptureDevice* device);
// ALC_CAPTURE_SAMPLES: the samples waiting; other parameters print their message.
void alcGetIntegerv(ALCcaptureDevice* device, int32_t param, int32_t size, int32_t* out);

namespace audio {

// One packet of `frames` float frames of 1 or 2 channels at `rate` to 16 kHz mono int16 samples
// (each output the low 16 bits of the truncated sample x 32767; stereo averaged), stepping at the
// 14-bit fixed-point rate ratio; the samples written, or 0 when they would not fit in `capacity`.
int32_t capture_to_16k(const float* packet, int32_t frames, int32_t channels, int32_t rate, int16_t* out,
                       int32_t capacity);

}  // namespace audio
