// The output device: opening SDL's output or falling back to the dummy device, the switch to the
// dummy device when the output is lost, and the capture ring buffer.
#include "audio/al_device.h"

#include <cstring>

#include "audio/al_capture.h"
#include "audio/al_mixer.h"
#include "runtime/console.h"

namespace {

// The device thread's block: mix, then advance by the same frames.
void render_block(void* user, uint8_t* out, int32_t frames)
{
    // The pointer is the device that run_output or switch_to_dummy_output handed to open. Mixing
    // has to come first: ALu_Mix sets each source's pitch_ratio and frames_mixed, and
    // ALu_AdvanceSources moves positions by those values.
    auto* device = static_cast<ALCdevice_struct*>(user);
    ALu_Mix(device, out, frames, true);
    ALu_AdvanceSources(device, frames);
}

// Opens and starts `output` for the device; false when either step fails.
bool run_output(ALCdevice_struct* device, std::unique_ptr<platform::AudioDevice> output,
                const platform::AudioFormat& want)
{
    if (output == nullptr || !output->open(want, device->update_size, render_block, device)) return false;
    // The output may have opened in another format than the one wanted, so from here on the device
    // takes its format and rate from what was opened.
    const platform::AudioFormat& have = output->format();
    const int32_t format = have.kind == platform::SampleKind::Float32 ? audio::float_format_for_channels(have.channels)
                           : have.channels == 1                       ? 0x1101
                                                                      : 0x1103;
    // A float layout without a format code, such as 3 channels, counts as a failed open.
    if (format == 0) return false;
    device->format = format;
    device->frequency = have.frequency;
    // The table must be complete before start below, because the output's thread reads it without
    // a lock.
    ALCdevice_InitPanning(device);
    device->output = std::move(output);
    // Starting comes last, when the device owns the output and all its fields are set, since
    // render_block may run from here on. If it fails, the output stays in the device and the
    // caller disposes of both.
    return device->output->start();
}

// The dummy device's format: stereo 16-bit at 48 kHz in 1600-frame blocks.
void open_dummy(ALCdevice_struct* device)
{
    // 1600 frames at 48000 Hz make a block of 1/30 second.
    device->update_size = 1600;
    device->dummy = true;
    run_output(device, platform::AudioDevice::create("null"),
               platform::AudioFormat{48000, 2, platform::SampleKind::Int16});
}

}  // namespace

namespace audio {

int32_t float_format_for_channels(int32_t channels)
{
    switch (channels) {
    case 1: return 0x10010;
    case 2: return 0x10011;
    case 4: return 0x1206;
    case 6: return 0x120C;
    case 7: return 0x120F;
    case 8: return 0x1212;
    default: return 0;
    }
}

bool device_lost(const ALCdevice_struct* device)
{
    // A null device or one without an output counts as not lost.
    return device != nullptr && device->output != nullptr && device->output->lost();
}

void switch_to_dummy_output(ALCdevice_struct* device)
{
    if (device == nullptr) return;
    // The old output stops before the new one starts, so that two threads never run render_block
    // on one device.
    if (device->output != nullptr) device->output->stop();
    DebugConsole_Printf("Audio output device lost.  Falling back to use dummy output.\n");
    // The same format and rate, so the panning table and every source's step stay as they are.
    platform::AudioFormat format{device->frequency, device->channels,
                                 AL_BytesPerSample(device->format) == 4 ? platform::SampleKind::Float32
                                                                       : platform::SampleKind::Int16};
    auto output = platform::AudioDevice::create("null");
    output->open(format, device->update_size, render_block, device);
    device->output = std::move(output);
    device->dummy = true;
    device->output->start();
}

ALCdevice_struct* open_device_on(const char* output, const platform::AudioFormat& want)
{
    auto* device = new ALCdevice_struct();
    device->dummy = std::strcmp(output, "null") == 0;
    if (!run_output(device, platform::AudioDevice::create(output), want)) {
        // This handles both failures: the device has no output when opening failed, and still owns
        // one when only the start failed.
        alcCloseDevice(device);
        return nullptr;
    }
    return device;
}

}  // namespace audio

ALCdevice_struct* alcOpenDevice()
{
    auto* device = new ALCdevice_struct();
    auto output = platform::AudioDevice::create("sdl");
    if (run_output(device, std::move(output), platform::AudioFormat{48000, 2, platform::SampleKind::Float32}))
        return device;
    delete device;
    DebugConsole_Printf("Could not initialize audio output device.  Falling back to use dummy output.\n");
    // A new device begins with the struct's defaults, so no format, rate or panning from the
    // failed attempt carries over.
    device = new ALCdevice_struct();
    open_dummy(device);
    return device;
}

bool alcCloseDevice(ALCdevice_struct* device)
{
    if (device == nullptr) return true;
    // The thread has to end before the delete, because render_block uses the device until then.
    if (device->output != nullptr) device->output->stop();
    delete device;
    return true;
}

const char* alcGetString(ALCdevice_struct* device, int32_t param)
{
    if (param == 0x1005) return device != nullptr ? "QXOpenAL Device" : nullptr;
    if (param == 0x310) {
        // The capture list belongs to no device, so it is given only for a null one.
        if (device == nullptr) return CaptureDevice_List();
        DebugConsole_Printf("QXOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    DebugConsole_Printf("QXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

// At least one byte is allocated, because the index arithmetic takes remainders by the capacity. A
// buffer of capacity 1 holds nothing.
RingBuffer::RingBuffer(int32_t capacity) : data_(size_t(capacity > 0 ? capacity : 1)) {}

int32_t RingBuffer::Available()
{
    NamedMutexGuard guard(lock_);
    const int32_t capacity = int32_t(data_.size());
    // Adding the capacity keeps the difference positive after write_ has wrapped: with capacity
    // 16, read_ 10 and write_ 3 this gives 19 % 16 = 9 bytes. Equal indices mean empty.
    return (write_ + capacity - read_) % capacity;
}

int32_t RingBuffer::Read(void* destination, int32_t bytes)
{
    NamedMutexGuard guard(lock_);
    const int32_t capacity = int32_t(data_.size());
    const int32_t available = (write_ + capacity - read_) % capacity;
    const int32_t count = bytes < available ? bytes : available;
    if (count <= 0) return 0;
    // The bytes up to the end of the storage are copied first and the rest from its start. With
    // capacity 16, read_ 10 and count 9, that is 6 and then 3; without a wrap the second copy has
    // length 0.
    const int32_t first = count < capacity - read_ ? count : capacity - read_;
    std::memcpy(destination, data_.data() + read_, size_t(first));
    std::memcpy(static_cast<uint8_t*>(destination) + first, data_.data(), size_t(count - first));
    read_ = (read_ + count) % capacity;
    return count;
}

int32_t RingBuffer::Write(const void* source, int32_t bytes, int32_t unit)
{
    NamedMutexGuard guard(lock_);
    const int32_t capacity = int32_t(data_.size());
    // The byte held back keeps a full buffer from looking empty, as equal indices would. With
    // capacity 16, read_ 10 and write_ 3 there are 22 % 16 = 6 bytes free beside the 9 stored.
    const int32_t free_bytes = (read_ + capacity - write_ - 1) % capacity;
    int32_t count = bytes < free_bytes ? bytes : free_bytes;
    // Part of a sample would shift every later sample by a byte for the reader.
    if (unit > 1) count -= count % unit;
    if (count <= 0) return 0;
    const int32_t first = count < capacity - write_ ? count : capacity - write_;
    std::memcpy(data_.data() + write_, source, size_t(first));
    std::memcpy(data_.data(), static_cast<const uint8_t*>(source) + first, size_t(count - first));
    write_ = (write_ + count) % capacity;
    return count;
}
