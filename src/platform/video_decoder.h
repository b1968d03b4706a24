// Video decoding over FFmpeg: one decoder thread per open video reads the file (or an http/https
// URL), paces its frames by their presentation times, converts each picture to packed 4:2:2
// (Y0 U Y1 V; a 4:2:0 picture gives each chroma sample to both rows it covers, other formats go
// through swscale) and from there to RGBA by the integer BT.601 limited-range formula into a frame of
// width x height x 4 bytes, and plays the sound through libswresample on an SDL audio device of
// its own (the volume applied in software). The thread reports what happened through a queue of
// codes the player reads on the main thread.
//
// Safe form: a local source may only use FFmpeg's file protocol and a remote one only http and
// https (with the tcp and tls they ride on); playlist and concatenation demuxers, which would open
// further sources of their own, are refused.
// Ownership: the decoder owns its FFmpeg contexts, its thread, its audio device and the frame.
// Thread: the control calls and the frame copy come from the main thread; the frame is guarded by
// the lock "VIDEOMutex".
// Failure: open gives false with the reason; a decoding error while playing queues kError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VideoDecoder {
public:
    enum Code : int32_t { kStarted = 1, kEnded = 2, kError = 3 };

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens the source (`remote`: an http or https URL) and starts playing it.
    bool open(const std::string& source, bool remote, std::string* error);
    // Stops the thread and frees everything (also done by the destructor).
    void close();
    // The next code the thread queued, or 0.
    int32_t next_code();

    int32_t width() const;
    int32_t height() const;
    // Duration and position in microseconds.
    int64_t duration() const;
    int64_t position() const;
    void set_loop(bool loop);
    bool looping() const;
    void pause();
    void resume();
    void seek(int64_t microseconds);
    void set_volume(float volume);
    float volume() const;
    // Copies min(bytes, frame size) bytes of the last frame; false before the first frame.
    bool copy_frame(uint8_t* destination, int64_t bytes);

    // The integer BT.601 conversion of one packed 4:2:2 row of `pixels` pixels to RGBA (an odd
    // count ends on a whole pair whose first pixel is the last one).
    static void yuyv_to_rgba(const uint8_t* yuyv, int32_t pixels, uint8_t* rgba);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform
