/*
 * Saves the live input state and plays it back later, in two formats whose only common ground is
 * the state returned by IO_Live. For the record file, InputRecord_Open picks reading or writing,
 * and InputRecord_ReadFrame or InputRecord_WriteFrame then moves one fixed-size frame per call.
 * The recorder builds a header and frames in memory between StartRecording and SaveRecording,
 * which compresses them; LoadPlayback unpacks such data, and PlayFrame consumes it from the
 * buffer's cursor. Neither format tags its fields, so each writer and its reader must list the
 * same fields in the same order and widths.
 */
#include "host/input_recording.h"

#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/random.h"

namespace {

constexpr int32_t kSystemEvent = 75;
constexpr int32_t kStringCharacters = IO_STRING_CAPACITY - 1;  // 1024

// ---- the record file ----

struct RecordFile {
    // A file with `playing` false means recording; no file means that both frame functions return
    // without doing anything.
    FILE* file = nullptr;
    bool playing = false;
};
RecordFile g_record;

// Field writer and reader over one frame, in the file's order.
struct FrameCursor {
    // The cursor checks no bounds: the caller's block must hold INPUT_RECORD_FRAME_SIZE bytes.
    // memcpy lets a field start at any offset, whatever its alignment.
    uint8_t* bytes;
    size_t at = 0;
    // The width written is the field's own size, so changing a field's type in InputState changes
    // the file format.
    template <typename T>
    void put(const T& v)
    {
        std::memcpy(bytes + at, &v, sizeof v);
        at += sizeof v;
    }
    void put_bytes(const void* p, size_t n)
    {
        std::memcpy(bytes + at, p, n);
        at += n;
    }
};
struct FrameReader {
    const uint8_t* bytes;
    size_t at = 0;
    template <typename T>
    void get(T* v)
    {
        std::memcpy(v, bytes + at, sizeof *v);
        at += sizeof *v;
    }
    void get_bytes(void* p, size_t n)
    {
        std::memcpy(p, bytes + at, n);
        at += n;
    }
};

void close_record_file()
{
    if (g_record.file != nullptr) std::fclose(g_record.file);
    // Clearing both fields together keeps `playing` from outliving its file, and makes a second
    // close do nothing.
    g_record = RecordFile{};
}

// ---- the recorder's typed writes and reads ----

void put_s32(IBuffer* b, int32_t v) { b->WriteBlock(&v, 4, 1); }
int32_t get_s32(IBuffer* b)
{
    // Starts at zero so that a read that copies nothing yields 0 rather than an indeterminate
    // value.
    int32_t v = 0;
    b->ReadBlock(&v, 4, 1);
    return v;
}

// Bit 1 wins over bit 0: flags 3 gives all IO_DEVICE_COUNT devices, flags 1 gives one, flags 4
// gives none. The writer, the reader and the size check in PlayFrame all take the count from here,
// which keeps their layouts in step.
int32_t mouse_devices(int32_t flags) { return (flags & 2) != 0 ? IO_DEVICE_COUNT : ((flags & 1) != 0 ? 1 : 0); }

void post_playback_stopped()
{
    // The 1 passed below is the number of pairs and has to match this array.
    const DsMapPair pairs[] = {{"type", 0.0, "ReplayPlaybackStopped"}};
    AsyncQueue_PostMap(DsMap_CreateFromPairs(1, pairs), kSystemEvent);
}

}  // namespace

// ---- the record file ----

void InputRecord_PackFrame(const InputState& s, uint8_t* frame)
{
    FrameCursor w{frame};
    w.put(s.lastchar);
    // The text takes its full 1025 characters in every frame, which keeps the frame size constant.
    // Zero filling ends the string and keeps stale stack bytes out of the file; the cap of 1024
    // copied characters leaves the last element as a terminator.
    uint32_t text[IO_STRING_CAPACITY] = {};
    const int32_t length = s.stringLength < kStringCharacters ? s.stringLength : kStringCharacters;
    for (int32_t i = 0; i < length; ++i) text[i] = s.string[i];
    w.put_bytes(text, sizeof text);
    w.put(s.lastkey);
    w.put(s.key);
    w.put_bytes(s.keyDown, IO_KEY_COUNT);
    w.put_bytes(s.keyReleased, IO_KEY_COUNT);
    w.put_bytes(s.keyPressed, IO_KEY_COUNT);
    w.put_bytes(s.mouseLastButton, sizeof s.mouseLastButton);
    w.put_bytes(s.mouseButton, sizeof s.mouseButton);
    w.put_bytes(s.mouseDown, sizeof s.mouseDown);
    w.put_bytes(s.mouseReleased, sizeof s.mouseReleased);
    w.put_bytes(s.mousePressed, sizeof s.mousePressed);
    w.put_bytes(s.wheelUp, sizeof s.wheelUp);
    w.put_bytes(s.wheelDown, sizeof s.wheelDown);
    w.put(s.cursorScreenX);
    w.put(s.cursorScreenY);
    // Only device 0's window position is stored, although the button and wheel arrays above cover
    // every device.
    w.put(s.windowX[0]);
    w.put(s.windowY[0]);
}

void InputRecord_UnpackFrame(const uint8_t* frame, InputState* s)
{
    FrameReader r{frame};
    r.get(&s->lastchar);
    uint32_t text[IO_STRING_CAPACITY];
    r.get_bytes(text, sizeof text);
    // The length is the terminator's position; a frame without one stops at 1024 characters.
    int32_t length = 0;
    while (length < kStringCharacters && text[length] != 0) ++length;
    std::memcpy(s->string, text, sizeof(uint32_t) * size_t(length));
    s->string[length] = 0;
    s->stringLength = length;
    r.get(&s->lastkey);
    r.get(&s->key);
    r.get_bytes(s->keyDown, IO_KEY_COUNT);
    r.get_bytes(s->keyReleased, IO_KEY_COUNT);
    r.get_bytes(s->keyPressed, IO_KEY_COUNT);
    r.get_bytes(s->mouseLastButton, sizeof s->mouseLastButton);
    r.get_bytes(s->mouseButton, sizeof s->mouseButton);
    r.get_bytes(s->mouseDown, sizeof s->mouseDown);
    r.get_bytes(s->mouseReleased, sizeof s->mouseReleased);
    r.get_bytes(s->mousePressed, sizeof s->mousePressed);
    r.get_bytes(s->wheelUp, sizeof s->wheelUp);
    r.get_bytes(s->wheelDown, sizeof s->wheelDown);
    r.get(&s->cursorScreenX);
    r.get(&s->cursorScreenY);
    r.get(&s->windowX[0]);
    r.get(&s->windowY[0]);
    // The cursor's window position has no field of its own in the frame; it is rebuilt from device
    // 0's position.
    s->cursorWindowX = s->windowX[0];
    s->cursorWindowY = s->windowY[0];
}

void InputRecord_Open()
{
    close_record_file();
    const host::CommandLineOptions& options = host::command_line();
    char path[data::kFilePathCapacity] = {};
    // Playback wins when both options name a file, and a playback file that fails to open does not
    // fall back to recording. A playback option without a name still lets the record option apply.
    if (options.playback && !options.playback_file.empty()) {
        const char* name = options.playback_file.c_str();
        if (File_ExistsInSaveArea(name)) File_ResolveSavePath(path, name);
        else File_ResolveBundlePath(path, name);
        // An empty path means that the name was not resolved, so the function leaves with no file
        // open.
        if (path[0] == '\0') return;
        g_record.file = File_OpenUtf8(path, "rb");
        g_record.playing = g_record.file != nullptr;
    } else if (options.record && !options.record_file.empty()) {
        File_ResolveSavePath(path, options.record_file.c_str());
        if (path[0] == '\0' || !File_EnsureParentDirectory(path)) return;
        // This mode empties an existing recording of the same name.
        g_record.file = File_OpenUtf8(path, "w+b");
    }
    // setvbuf has to come before any read or write on the stream, so it directly follows the
    // opening.
    if (g_record.file != nullptr) std::setvbuf(g_record.file, nullptr, _IONBF, 0);
}

void InputRecord_Close() { close_record_file(); }

bool InputRecord_IsPlaying() { return g_record.playing; }

bool InputRecord_ReadFrame()
{
    if (!g_record.playing || g_record.file == nullptr) return false;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    // The position is kept so that a short read can be undone. With 10300 bytes, two frames end at
    // 10292; the third call gets 8 bytes, seeks back to 10292 and returns false, as does each
    // later call while the file stays that size. `playing` stays set, so InputRecord_IsPlaying
    // remains true until the file is closed.
    const long start = std::ftell(g_record.file);
    if (std::fread(frame, 1, sizeof frame, g_record.file) != sizeof frame) {
        // A frame cut short is not applied; the file stays at its end.
        if (start >= 0) std::fseek(g_record.file, start, SEEK_SET);
        return false;
    }
    InputRecord_UnpackFrame(frame, &IO_Live());
    return true;
}

void InputRecord_WriteFrame()
{
    if (g_record.playing || g_record.file == nullptr) return;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    InputRecord_PackFrame(IO_Live(), frame);
    std::fwrite(frame, 1, sizeof frame, g_record.file);
    // Flushing per frame hands each one to the system at once, so an abrupt end of the program
    // does not lose earlier frames in a stream buffer.
    std::fflush(g_record.file);
}

// ---- the recorder ----

InputRecorder::InputRecorder() = default;
// Defined here because the header only declares IBuffer, and the unique_ptr members need the
// complete type to delete it.
InputRecorder::~InputRecorder() = default;

void InputRecorder::Reset()
{
    record_.reset();
    playback_.reset();
    description_.clear();
    frameCount_ = 0;
    frameCountPosition_ = 0;
    playbackSize_ = 0;
    flags_ = 0;
    frameIndex_ = 0;
    playing_ = recording_ = false;
}

void InputRecorder::StartRecording(int32_t flags)
{
    if (playing_) {
        DebugConsole.Output("Input already playing back, can't record\n");
        return;
    }
    if (recording_) {
        DebugConsole.Output("Input already recording, can't record\n");
        return;
    }
    // A buffer is still held after a save whose compression failed; recording stays refused until
    // a later save succeeds or Reset drops it.
    if (record_ != nullptr) {
        DebugConsole.Output("Record buffer already set, can't record\n");
        return;
    }
    record_.reset(new IBuffer(1024, buffer_grow, 1));
    recording_ = true;
    flags_ = flags;
    frameCount_ = 0;
    // The generator's state is only read here, so random numbers drawn from this point on are the
    // ones a playback repeats.
    const RandomState random = Random_GetState();
    put_s32(record_.get(), INPUT_PLAYBACK_VERSION);
    const uint32_t seed = Random_GetSeed();
    record_->WriteBlock(&seed, 4, 1);
    const uint32_t index = uint32_t(random.index);
    record_->WriteBlock(&index, 4, 1);
    record_->WriteBlock(random.words, 4, 16);
    put_s32(record_.get(), word_);
    // The count is unknown until the end, so a zero holds its place and SaveRecording overwrites
    // it. The fields before it take 4 + 4 + 4 + 64 + 4 bytes, which puts it at offset 80.
    frameCountPosition_ = record_->cursor;
    put_s32(record_.get(), 0);
    put_s32(record_.get(), flags_);
    record_->WriteString(description_.c_str());
    frameIndex_ = 0;
}

void InputRecorder::RecordFrame()
{
    if (!recording_) {
        DebugConsole.Output("Not recording, can't record frame\n");
        return;
    }
    if (record_ == nullptr) {
        DebugConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++frameCount_;
    ++frameIndex_;
    write_frame(IO_Live());
}

// Every value is widened to 4 bytes. A mouse device takes 16 bytes of position and button codes,
// 12 per button and 8 for the wheel, 84 in all; the keyboard takes 3092. PlayFrame repeats these
// totals as constants, so a field added here must also be added there and in read_frame.
void InputRecorder::write_frame(const InputState& s)
{
    IBuffer* b = record_.get();
    for (int32_t d = 0; d < mouse_devices(flags_); ++d) {
        put_s32(b, s.windowX[d]);
        put_s32(b, s.windowY[d]);
        put_s32(b, s.mouseLastButton[d]);
        put_s32(b, s.mouseButton[d]);
        for (int32_t button = 0; button < IO_BUTTON_COUNT; ++button) {
            // The button arrays are flat, one run of buttons per device: with 5 buttons, button 3
            // of device 2 is element 13.
            const int32_t at = d * IO_BUTTON_COUNT + button;
            put_s32(b, s.mouseDown[at]);
            put_s32(b, s.mouseReleased[at]);
            put_s32(b, s.mousePressed[at]);
        }
        put_s32(b, s.wheelUp[d]);
        put_s32(b, s.wheelDown[d]);
    }
    if ((flags_ & 4) != 0) {
        put_s32(b, s.lastkey);
        put_s32(b, s.key);
        for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
            put_s32(b, s.keyDown[k]);
            put_s32(b, s.keyReleased[k]);
            put_s32(b, s.keyPressed[k]);
        }
        put_s32(b, s.anyKeyPressed);
        put_s32(b, s.anyKeyReleased);
        put_s32(b, s.anyKeyDown);
    }
}

// Reads by the flags from the loaded header and checks no length itself; PlayFrame must first have
// made sure that a whole frame is left.
void InputRecorder::read_frame(InputState* s)
{
    IBuffer* b = playback_.get();
    for (int32_t d = 0; d < mouse_devices(flags_); ++d) {
        s->windowX[d] = get_s32(b);
        s->windowY[d] = get_s32(b);
        s->mouseLastButton[d] = get_s32(b);
        s->mouseButton[d] = get_s32(b);
        for (int32_t button = 0; button < IO_BUTTON_COUNT; ++button) {
            const int32_t at = d * IO_BUTTON_COUNT + button;
            s->mouseDown[at] = uint8_t(get_s32(b));
            s->mouseReleased[at] = uint8_t(get_s32(b));
            s->mousePressed[at] = uint8_t(get_s32(b));
        }
        s->wheelUp[d] = uint8_t(get_s32(b));
        s->wheelDown[d] = uint8_t(get_s32(b));
    }
    if ((flags_ & 4) != 0) {
        s->lastkey = get_s32(b);
        s->key = get_s32(b);
        for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
            s->keyDown[k] = uint8_t(get_s32(b));
            s->keyReleased[k] = uint8_t(get_s32(b));
            s->keyPressed[k] = uint8_t(get_s32(b));
        }
        s->anyKeyPressed = uint8_t(get_s32(b));
        s->anyKeyReleased = uint8_t(get_s32(b));
        s->anyKeyDown = uint8_t(get_s32(b));
    }
}

void InputRecorder::SaveRecording(const char* name)
{
    // Recording ends even when the save fails below, but a failed compression keeps the buffer, so
    // the save can be tried again.
    recording_ = false;
    if (record_ == nullptr) {
        DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    const int32_t end = record_->cursor;
    record_->Seek(0, frameCountPosition_);
    record_->WriteBlock(&frameCount_, 4, 1);
    // The cursor marks the end of the data, so it goes back there after the count is patched; a
    // repeated save would otherwise take the header's middle as the end.
    record_->Seek(0, end);
    int32_t length = 0;
    uint8_t* compressed = record_->Compress(0, end, &length);
    if (compressed == nullptr || length == 0) {
        if (compressed != nullptr) QX_FREE(compressed);
        DebugConsole.Output("Unable to Compress buffer\n");
        return;
    }
    // A name the save area refuses writes nothing; the recording is dropped as on success.
    File_WriteAllToSaveArea(name, compressed, length);
    QX_FREE(compressed);
    record_.reset();
}

void InputRecorder::LoadPlayback(const char* name)
{
    int32_t size = 0;
    char* bytes = File_ReadAllFromBundle(name, &size);
    // The game's own files come first and the save area second, the reverse of the order used for
    // the record file.
    if (bytes == nullptr) bytes = File_ReadAllFromSaveArea(name, &size);
    if (bytes == nullptr) {
        DebugConsole.Output("Unable to load file unable to playback input %s\n", name != nullptr ? name : "");
        return;
    }
    std::unique_ptr<IBuffer> packed(IBuffer::IBuffer_FromMemory(bytes, size, buffer_fixed, 1, true));
    packed->used_size = size;
    int32_t length = 0;
    uint8_t* unpacked = packed->Decompress(&length);
    if (unpacked == nullptr || length <= 0) {
        if (unpacked != nullptr) QX_FREE(unpacked);
        DebugConsole.Output("Unable to load file unable to playback input %s\n", name != nullptr ? name : "");
        return;
    }
    std::unique_ptr<IBuffer> playback(IBuffer::IBuffer_FromMemory(unpacked, length, buffer_fixed, 1, true));
    playback->used_size = length;
    const int32_t version = get_s32(playback.get());
    // All checks come before the generator or any member is touched, so a failed load leaves an
    // earlier playback usable.
    if (version != INPUT_PLAYBACK_VERSION) {
        DebugConsole.Output("Version mismatch in input playback %d to %d \n", version, INPUT_PLAYBACK_VERSION);
        return;
    }
    uint32_t seed = 0, index = 0;
    RandomState random{};
    playback->ReadBlock(&seed, 4, 1);
    playback->ReadBlock(&index, 4, 1);
    playback->ReadBlock(random.words, 4, 16);
    random.index = int32_t(index);
    // The generator is set on loading, not in StartPlayback: random numbers drawn between the two
    // calls shift the sequence away from the recorded one.
    Random_SetState(seed, random);
    get_s32(playback.get());  // the recorder's word
    // The count serves the message and frame_count(); PlayFrame finds the end by bytes. This
    // field, the flags and the description are shared with recording, so a load does not belong
    // inside a running recording.
    frameCount_ = uint32_t(get_s32(playback.get()));
    flags_ = get_s32(playback.get());
    char* description = playback->ReadStringDup();
    description_ = description != nullptr ? description : "";
    if (description != nullptr) QX_FREE(description);
    playbackSize_ = length;
    frameIndex_ = 0;
    // The cursor moves along with the buffer and now stands just after the header, at the first
    // frame.
    playback_ = std::move(playback);
    DebugConsole.Output("Found input playback of %d frames \n", int32_t(frameCount_));
}

void InputRecorder::StartPlayback()
{
    if (playing_) {
        DebugConsole.Output("Input already playing back\n");
        return;
    }
    if (recording_) {
        DebugConsole.Output("Input already recording, can't playback\n");
        return;
    }
    // Neither rewinds nor checks for a buffer: playing again after the end needs a new
    // LoadPlayback, and a missing buffer is reported by PlayFrame.
    playing_ = true;
}

// Does not test playing_, so the caller has to stop once playing() is false; a further call at the
// end would post the event again.
void InputRecorder::PlayFrame()
{
    if (recording_) {
        DebugConsole.Output("Recording, can't playback frame\n");
        return;
    }
    if (playback_ == nullptr) {
        DebugConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    // A frame is read only whole: a playback whose last frame was cut short ends before it.
    const int32_t frameBytes = mouse_devices(flags_) * 84 + ((flags_ & 4) != 0 ? 3092 : 0);
    // With 5000 bytes and flags 1, a frame at 4900 ends at 4984 and is read; the next call stops,
    // since 4984 is 5000 - 16. The first test also ends a recording whose flags select nothing:
    // its frames take no bytes, so the cursor would never pass the end. The 64-bit sum cannot
    // overflow.
    if (playback_->cursor >= playbackSize_ - 16 || int64_t(playback_->cursor) + frameBytes > playbackSize_) {
        DebugConsole.Output("Ending playback as we have reached the end of the buffer %d\n", playbackSize_);
        playing_ = false;
        post_playback_stopped();
        return;
    }
    ++frameIndex_;
    read_frame(&IO_Live());
}

InputRecorder& Input_Recorder()
{
    // Created on the first call and kept until the program exits, when its destructor frees any
    // buffers left.
    static InputRecorder recorder;
    return recorder;
}
