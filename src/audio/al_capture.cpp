// Capture devices over the platform's capture input, and the float-packet conversion.
#include "audio/al_capture.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/console.h"

namespace {

// Lists the capture devices, opens one by name and lets the main thread poll its samples. Sound
// arrives in receive, which fills the device's ring whether capturing is on or off; the main
// thread asks alcGetIntegerv how much is waiting and takes it with alcCaptureSamples. Starting and
// stopping only flip the capturing flag. The packet conversion at the end stands apart and keeps
// no state between packets.
char g_device_list[1024];

// SDL's capture thread: the samples while capturing, silence otherwise.
void receive(void* user, const int16_t* samples, int32_t count)
{
    auto* device = static_cast<ALCcaptureDevice*>(user);
    if (device->capturing.load()) {
        device->ring.Write(samples, count * 2, 2);
        return;
    }
    static const int16_t kSilence[1024] = {};
    // Silence goes in blocks no longer than the zero array: 2500 samples become 1024, 1024 and
    // 452, the same 5000 bytes real samples would take.
    for (int32_t left = count; left > 0; left -= 1024) device->ring.Write(kSilence, (left < 1024 ? left : 1024) * 2, 2);
}

}  // namespace

const char* CaptureDevice_List()
{
    std::memset(g_device_list, 0, sizeof g_device_list);
    size_t used = 0;
    const std::vector<std::string> names = platform::capture_device_names();
    for (size_t i = 0; i < names.size(); ++i) {
        // Keeps a zero byte free after the last name: in an empty list 1022 characters fit (1023 <
        // 1024), 1023 do not.
        if (used + names[i].size() + 1 >= sizeof g_device_list) {
            DebugConsole_Printf("out of space for device string %d\n", int32_t(i));
            break;
        }
        std::memcpy(g_device_list + used, names[i].c_str(), names[i].size() + 1);
        used += names[i].size() + 1;
    }
    return g_device_list;
}

ALCcaptureDevice* alcCaptureOpenDevice(const char* name)
{
    const std::string wanted = name != nullptr ? name : "";
    bool found = false;
    for (const std::string& n : platform::capture_device_names()) found = found || n == wanted;
    if (!found) {
        DebugConsole_Printf("could not find device %s\n", wanted.c_str());
        return nullptr;
    }
    auto* device = new ALCcaptureDevice();
    // The device is made before the input opens because receive needs its address as the user
    // pointer.
    if (!device->input.open(wanted, receive, device)) {
        DebugConsole_Printf("%s\n", device->input.error().c_str());
        delete device;
        return nullptr;
    }
    return device;
}

void alcCaptureStart(ALCcaptureDevice* device)
{
    if (device != nullptr) device->capturing.store(true);
}

void alcCaptureStop(ALCcaptureDevice* device)
{
    if (device != nullptr) device->capturing.store(false);
}

void alcCaptureSamples(ALCcaptureDevice* device, void* buffer, int32_t samples)
{
    // The caller is not told how many samples came, so it should query ALC_CAPTURE_SAMPLES first.
    if (device != nullptr) device->ring.Read(buffer, samples * 2);
}

bool alcCaptureCloseDevice(ALCcaptureDevice* device)
{
    if (device == nullptr) return true;
    alcCaptureStop(device);
    // The input closes before the delete, since receive writes through the raw device pointer.
    device->input.close();
    delete device;
    return true;
}

void alcGetIntegerv(ALCcaptureDevice* device, int32_t param, int32_t size, int32_t* out)
{
    if (param != ALC_CAPTURE_SAMPLES) {
        DebugConsole_Printf("QXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
        return;
    }
    if (out != nullptr && size > 0) *out = device != nullptr ? device->ring.Available() / 2 : 0;
}

namespace audio {

int32_t capture_to_16k(const float* packet, int32_t frames, int32_t channels, int32_t rate, int16_t* out,
                       int32_t capacity)
{
    if (channels != 1 && channels != 2) {
        DebugConsole_Printf("Unhandled input format : %d channels, %d bits per sample\n", channels, 32);
        return 0;
    }
    // Input frames per output sample in 1/16384 frame: 48000 gives 49152, exactly 3 frames; 44100
    // gives 45158.
    const auto step = uint32_t(float(rate) / 16000.0f * 16384.0f);
    uint32_t position = 0, fraction = 0;
    int32_t written = 0;
    while (position < uint32_t(frames)) {
        if (written == capacity) return 0;  // a packet that does not fit yields nothing
        const float* frame = packet + size_t(position) * size_t(channels);
        const float v = channels == 1 ? frame[0] * 32767.0f : (frame[0] * 32767.0f + frame[1] * 32767.0f) * 0.5f;
        out[written++] = int16_t(uint16_t(int32_t(v)));
        // At 44100 the first step moves 2 frames and keeps 12390; the second totals 57548, moves 3
        // and keeps 8396. Frames 0, 2 and 5 are picked, without interpolation.
        const uint32_t total = fraction + step;
        position += total >> 14;
        fraction = total & 16383u;
    }
    return written;
}

}  // namespace audio
