// Sounds made from raw PCM in binary buffers. A buffer sound (id 100000 + slot) plays a region of
// one buffer in place; a play queue (id 200000 + slot) plays regions one after another on its one
// voice and hands each region back to the script, once heard, through the Audio Playback
// asynchronous event (74): {"queue_id", "buffer_id", "queue_shutdown"}.
//
// Ownership: a buffer sound's mixer buffer points into the IBuffer's memory; every buffer sound
// holds one reference on its IBuffer, so the buffer can be neither deleted nor resized while the
// sound exists. Each queued region is a buffer sound of its own, freed when it is reaped.
// Thread: main thread.
// Failure: refusals give -1 (create, queue) or 0 (free) after their message; format and channel
// errors are script errors.
#pragma once

#include <cstdint>

struct AudioVoice;

// Formats and channel layouts of the builtins.
constexpr int32_t kAudioFormatU8 = 1;   // buffer_u8
constexpr int32_t kAudioFormatS16 = 4;  // buffer_s16

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);
// Unqueues the regions the voice's source has played, frees their buffer sounds and, for a play
// queue's voice, posts one event 74 for each.
void Audio_ReapQueueBuffers(AudioVoice* voice, int32_t queue_id, int32_t shutdown);
// Per frame: reaps the played regions of every play queue.
void Audio_ReapAllQueues();
