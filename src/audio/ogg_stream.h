// The streaming layer: sounds of the streamed family (compressed Ogg Vorbis bytes held in memory,
// or an Ogg file in the bundle) are decoded while they play. Every mixer source slot has a
// streaming channel with two 16 KB halves and two mixer buffers queued on the slot's source; four
// pools share the slots (slot mod 4), each serviced every 16 ms by its own "OggThread", which
// refills the buffers the mixer has finished. When a pool thread cannot start, every pool is
// serviced from the main thread (Audio_PollStreams) instead.
//
// Ownership: the layer owns its pools, channels, decode blocks and mixer buffers (the buffers
// point into the halves, the data is never copied). It reads sounds and voices it does not own.
// Thread: the control calls and Update run on the main thread; each pool thread works on its own
// channels. A pool's lock guards its channels' command, pending and active fields and its error
// text; decoders, stream states and mixer buffers belong to the pool's thread.
// Failure: decoder, file and mixer errors on a pool thread go to the pool's error text, printed by
// the main thread's Update as "ThreadIndex:(%d): <text>"; a stream that cannot open (a missing
// file, more than two channels) leaves its channel inactive and the next Update releases its voice.
#pragma once

#include <cstdint>
#include <vector>

struct AudioSound;
struct AudioVoice;

namespace audio {

// Channel command bits.
constexpr uint8_t kStreamStart = 0x01;
constexpr uint8_t kStreamLoop = 0x02;
constexpr uint8_t kStreamStartPaused = 0x04;
constexpr uint8_t kStreamStop = 0x08;
constexpr uint8_t kStreamSeek = 0x10;

// Half of a channel's decode block: a mixer buffer holds at most this much.
constexpr int32_t kStreamHalfBytes = 16384;

}  // namespace audio

namespace COggAudio {

// Lays out `pools` pools over `sources` mixer sources (called when the sources are made).
void InitPools(int32_t pools, int32_t sources);
// Starts the sound on the voice's channel; the channel index, or -1 for a file-streamed sound
// without a file or a voice whose source slot has no channel.
int32_t PlaySound(AudioSound* sound, AudioVoice* voice, int32_t sync_group);
void PauseVoice(int32_t slot);
void ResumeVoice(int32_t slot, AudioVoice* voice);
void SeekVoice(int32_t slot, float seconds);
void StopVoice(int32_t slot);
// The channel's decoded-buffer count and start position for track positions: false without a
// started channel.
bool ChannelPosition(int32_t slot, int32_t* buffers_consumed, float* start_seconds);
// Fills the sound's duration, rate, channels and length from its stream header.
void ReadStreamInfo(AudioSound* sound);
// Per frame: prints pool errors, services pools in polling mode, releases voices whose stream
// ended, frees destroyed streams that nothing plays.
void Update(std::vector<AudioVoice*>& voices);
// Sync groups: several streamed sounds mixed in step by a thread of their own into one source.
// A group's index is its slot; sounds join with PlaySound(sound, null, index).
int32_t CreateSyncGroup(bool looping);
void DestroySyncGroup(int32_t group);
void StartSyncGroup(int32_t group);
void StopSyncGroup(int32_t group);
void PauseSyncGroup(int32_t group);
void ResumeSyncGroup(int32_t group);
bool SyncGroupIsPlaying(int32_t group);
// Seconds played, -1 for no group.
double SyncGroupTrackPos(int32_t group);
// The mixer source the group plays on (0 for no group).
int32_t SyncGroupSource(int32_t group);
// Whether a sync group that plays (or has a play or stop still to take up) decodes a sound of that
// audio group: its compressed bytes must stay in place until then.
bool SyncGroupsPlayAudioGroup(int32_t audio_group);
// Whether the pools are serviced from the main thread (a pool thread failed to start).
bool Polling();
// Stops and frees every pool (a new channel count, shutdown).
void ShutdownAll();
// Makes the next pool start fail as if its thread could not be created (tests of polling mode).
void FailNextThreadStartForTest();
// The sync-group debug view: the group it shows (-1: none), drawn in the overlay's 2D state.
void SetDebugSyncGroup(int32_t group);
int32_t DebugSyncGroup();
void DrawSyncGroupDebug();

}  // namespace COggAudio
