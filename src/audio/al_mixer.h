// The software mixer: turns the current context's playing sources into one block of interleaved
// frames in the device's format. Per source and block it computes the speaker gains and doppler
// ratio (ALsource_CalcGains), resamples the source's samples to the device rate with linear
// interpolation at a 14-bit fixed-point position, and adds them with gains that ramp linearly
// from the previous block's. A source played during a frame starts at the matching frame inside
// the block (its play time after the last mix). Float output is copied, 16-bit output clamped.
//
// Thread: ALu_Mix and ALu_AdvanceSources run on the device's thread (al_device.h), each under the
// context lock "ALC"; another thread's operation may run between the mix of a block and its
// advance. The mix and scratch blocks are process-wide: one device mixes at a time.
// Performance: no allocation once the blocks have grown to the largest block asked for.
#pragma once

#include <cstdint>

#include "audio/al_context.h"
#include "audio/al_device.h"

// Mixes n frames into `output` in the device's format; silence without a current context.
void ALu_Mix(ALCdevice_struct* device, void* output, int32_t n, bool spatial);
// Moves every playing source with a current buffer on by n frames (or by the frames it mixed in
// the last block, when it started inside it); a source that runs off its last buffer stops.
void ALu_AdvanceSources(ALCdevice_struct* device, int32_t n);
// The factor with which source channel i of an a-channel source feeds output channel j: 1 for
// mono sources; a stereo source's left feeds the left speakers (front, back, side), its right the
// right ones, each half into the centre and low-frequency speakers, and each half into a mono
// device.
float ALu_StereoToDeviceGain(const ALCdevice_struct* device, int32_t a, int32_t i, int32_t j);

namespace audio {

// The time of the last mix (Clock_GetMicroseconds), 0 before the first; the audio tick sets it to
// now while it is still 0.
int64_t last_mix_time();
void set_last_mix_time_if_unset(int64_t microseconds);
// Frees the mix and scratch blocks and forgets the last mix time (no device may be mixing).
void reset_mixer();

}  // namespace audio
