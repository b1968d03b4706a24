// Recording from capture devices: the device list (refreshed by audio_get_recorder_count), the
// recorders (one a device, 16 kHz mono int16) and the per-frame step that hands each recorder's
// waiting samples to the script in a new buffer_fast buffer with the Audio Recording event (73)
// {"buffer_id", "channel_index", "data_len"}.
//
// Ownership: the table owns its recorders and their capture devices; the posted buffer belongs to
// the asynchronous queue, which deletes it after the event.
// Thread: main thread (the capture device's own thread fills its ring, al_capture.h).
// Failure: refusals answer -1 after their message; a device that does not open leaves no recorder.
#pragma once

#include <cstdint>

namespace audio {

// Stops and frees every recorder and forgets the device list (shutdown, tests).
void free_recorders();
// Per frame: posts what each recording device has gathered once more than 0.1 s waits.
void capture_step();

}  // namespace audio

int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t device_index);
int32_t Audio_StopRecording(int32_t recorder_index);
