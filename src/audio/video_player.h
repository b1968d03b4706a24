// The video player: one video at a time, decoded by the platform's FFmpeg decoder
// (platform/video_decoder.h). States: 1 opened (start requested), 2 playing, 5 paused, 6 ended or
// failed (to be closed), 7 closing, 8 closed, 9 shut down (a new video may be opened). The
// per-step service turns the decoder's codes into states and posts the asynchronous events 70
// {"type": "video_start"} and {"type": "video_end"} (none at a loop's restart).
//
// Safe form: a local path is opened only inside the save area or the game bundle; a remote one
// must be an http or https URL.
// Ownership: the player owns its decoder.
// Thread: main thread.
// Failure: a refused or unreadable video is reported on the debug console and leaves no player.
#pragma once

#include <cstdint>

void VideoPlayer_Open(const char* path);
void VideoPlayer_Close();
// The per-step service.
void VideoPlayer_Update();
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height);
double Video_GetFrameWidth();
double Video_GetFrameHeight();
double Video_GetDrawStatus();
void Video_SetLoop(double loop);
double Video_IsLooping();
// Duration and position in units of 100 microseconds.
double Video_GetDuration();
double Video_GetPosition();
void Video_SeekTo(double position);
double Video_GetStatus();
double Video_GetFormat();
double Video_GetVolume();
void Video_SetVolume(double volume);
void Video_Pause();
void Video_Resume();

namespace audio {
// The player's state (0 without a player).
int32_t video_state();
// Frees the player (shutdown, tests).
void free_video();
}  // namespace audio
