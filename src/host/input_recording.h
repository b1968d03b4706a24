// Replaying input, in two independent forms that both act inside the input update (IO_Update):
//
// The record file of "-record NAME" / "-playback NAME": no header, one 5146-byte frame per step
// holding the whole live keyboard and mouse state (the keyboard string included), written after
// the input update or read in its place. A playback frame is applied only when all of its bytes
// are there; at the end of the file nothing more is read, so what was down stays down. The name
// resolves through the save area ("-record") or the save area then the game's folder
// ("-playback"); a name that leaves them (such as one with "..") is refused with the save area's
// message and nothing is recorded or played.
//
// The InputRecorder: a compressed recording of chosen parts of the state (flag bit 0 the mouse of
// device 0, bit 1 the mice of all 10 devices, bit 2 the keyboard) with the random generator's
// state, so that a playback also repeats the random numbers. Its file lies in the save area. The
// end of a playback posts the asynchronous system event (Other 75) with "type" =
// "ReplayPlaybackStopped", once.
//
// Ownership: the record file and the recorder's buffers are process-wide, owned here.
// Thread: main thread only.
// Failure: every failure is a line on the debug console (the texts in the .cpp); none raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/keyboard_mouse.h"

class IBuffer;

constexpr int32_t INPUT_RECORD_FRAME_SIZE = 5146;
constexpr int32_t INPUT_PLAYBACK_VERSION = 20817;

// ---- the record file ----
// Packs the live state into one frame of the record file, and applies one frame to it. The
// keyboard string read back ends at its terminator and holds at most 1024 characters.
void InputRecord_PackFrame(const InputState& state, uint8_t* frame);
void InputRecord_UnpackFrame(const uint8_t* frame, InputState* state);
// Opens the file that "-playback" or "-record" names (IO_Init); closes it (IO_Shutdown).
void InputRecord_Open();
void InputRecord_Close();
bool InputRecord_IsPlaying();
// Reads the next whole frame into the live state; false at the end of the file (nothing read).
bool InputRecord_ReadFrame();
// Appends the live state as a frame and flushes the file.
void InputRecord_WriteFrame();

// ---- the recorder ----
class InputRecorder {
public:
    InputRecorder();
    ~InputRecorder();

    void StartRecording(int32_t flags);
    void RecordFrame();
    void SaveRecording(const char* name);
    void LoadPlayback(const char* name);
    void StartPlayback();
    void PlayFrame();

    bool recording() const { return recording_; }
    bool playing() const { return playing_; }
    uint32_t frame_count() const { return frameCount_; }
    int32_t flags() const { return flags_; }
    // The bytes recorded so far (header and frames), before compression; null when none.
    const IBuffer* record_buffer() const { return record_.get(); }
    // Back to idle, every buffer dropped.
    void Reset();

private:
    void write_frame(const InputState& state);
    void read_frame(InputState* state);

    std::string description_;
    int32_t word_ = 0;
    std::unique_ptr<IBuffer> record_;
    std::unique_ptr<IBuffer> playback_;
    uint32_t frameCount_ = 0;
    int32_t frameCountPosition_ = 0;
    int32_t playbackSize_ = 0;
    int32_t flags_ = 0;
    uint32_t frameIndex_ = 0;
    bool playing_ = false;
    bool recording_ = false;
};

// The one recorder of the runner.
InputRecorder& Input_Recorder();
