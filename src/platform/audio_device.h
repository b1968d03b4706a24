// Sound output and input for the mixer: an output device that calls a render routine on its own
// thread for every block it needs, over SDL2 audio (`sdl`) or our own dummy device (`null`) that
// paces blocks by the clock and throws them away, so that playing sounds still advance and finish
// on a machine without a sound card; and a capture device that hands 16 kHz mono int16 samples to
// a routine on SDL's capture thread.
//
// Ownership: the caller owns the device object; the render routine and its user pointer are
// borrowed and must outlive stop() (or the destructor, which stops).
// Thread: open, start, stop and the queries from one thread (the game's main thread); the render
// routine runs on the device's thread, never two calls at once, and never after stop() returned.
// Failure: open and start return false and keep a message in error(); nothing is printed here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class SampleKind { Float32, Int16 };

struct AudioFormat {
    int32_t frequency = 48000;  // frames per second
    int32_t channels = 2;       // interleaved channels of a frame
    SampleKind kind = SampleKind::Float32;

    int32_t bytes_per_frame() const { return channels * (kind == SampleKind::Float32 ? 4 : 2); }
};

// Fills `frames` interleaved frames at `out` in the device's format. Called on the device thread.
using AudioRenderFn = void (*)(void* user, uint8_t* out, int32_t frames);

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Makes the device of that kind: "sdl" (SDL's default output) or "null" (the dummy device).
    // Any other name gives null.
    static std::unique_ptr<AudioDevice> create(const char* name);

    // Opens the output. `want` is what the mixer asks for; the device may change its frequency
    // and channel count (1, 2, 4, 6, 7 or 8, in the channel orders of channel_order()) but always
    // keeps its sample kind. `block_frames` is the dummy device's block; the SDL device asks for
    // about 10 ms a callback.
    virtual bool open(const AudioFormat& want, int32_t block_frames, AudioRenderFn render, void* user) = 0;
    // Starts calling the render routine.
    virtual bool start() = 0;
    // Stops calling it and waits for a call under way to return. Safe to call twice.
    virtual void stop() = 0;
    // True once the system has taken the opened device away (unplugged, server gone): the render
    // routine is no longer called for it.
    virtual bool lost() const { return false; }

    const AudioFormat& format() const { return format_; }
    const std::string& error() const { return error_; }

protected:
    AudioFormat format_;
    std::string error_;
};

// The speaker of each output channel, in the order SDL interleaves them, for 1, 2, 4, 6, 7 and 8
// channels: 0 front-left, 1 front-right, 2 front-centre, 3 low-frequency, 4 back-left,
// 5 back-right, 6 back-centre, 7 side-left, 8 side-right. Empty for other counts.
std::vector<int32_t> channel_order(int32_t channels);

// Receives `count` 16 kHz mono int16 samples on the capture thread.
using CaptureFn = void (*)(void* user, const int16_t* samples, int32_t count);

// The names of the capture devices SDL knows.
std::vector<std::string> capture_device_names();

class AudioCapture {
public:
    ~AudioCapture();
    // Opens the named capture device at 16 kHz mono int16 (SDL converts) and starts it; false
    // with a message in error().
    bool open(const std::string& name, CaptureFn receive, void* user);
    // Stops the capture thread and closes the device.
    void close();
    const std::string& error() const { return error_; }

private:
    uint32_t device_ = 0;
    bool subsystem_ = false;
    void* target_ = nullptr;  // the routine and its user pointer, owned while open
    std::string error_;
};

}  // namespace platform
