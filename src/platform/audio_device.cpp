// Output over SDL2 audio, the dummy output, and capture over SDL2.
#include "platform/audio_device.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>


namespace platform {

namespace {

bool known_channel_count(int32_t channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

// SDL's callback thread is the mixing thread: the render routine writes straight into SDL's
// buffer. SDL converts our float (or int16) frames to whatever the hardware takes, so a 24- or
// 32-bit card never receives float bits it does not expect.
class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { stop(); }

    bool open(const AudioFormat& want, int32_t, AudioRenderFn render, void* user) override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error_ = std::string("SDL audio: ") + SDL_GetError();
            return false;
        }
        subsystem_ = true;
        render_ = render;
        user_ = user;
        SDL_AudioSpec spec{};
        spec.freq = want.frequency;
        spec.format = want.kind == SampleKind::Float32 ? AUDIO_F32SYS : AUDIO_S16SYS;
        spec.channels = uint8_t(want.channels);
        spec.samples = 512;  // about 10 ms at 48 kHz: one callback a device period
        spec.callback = &SdlAudioDevice::callback;
        spec.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device_ != 0 && !known_channel_count(have.channels)) {
            // A layout the mixer has no speaker table for (3 or 5 channels): take the channels
            // we asked for and let SDL convert.
            SDL_CloseAudioDevice(device_);
            device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (device_ == 0) {
            error_ = std::string("SDL audio: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
            return false;
        }
        format_ = AudioFormat{have.freq, have.channels, want.kind};
        return true;
    }

    bool start() override
    {
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        started_ = true;
        return true;
    }

    void stop() override
    {
        // SDL_CloseAudioDevice waits for the callback thread to end.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        started_ = false;
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }

    bool lost() const override { return started_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

private:
    static void callback(void* user, Uint8* stream, int len)
    {
        auto* self = static_cast<SdlAudioDevice*>(user);
        const int32_t frame = self->format_.bytes_per_frame();
        self->render_(self->user_, stream, frame > 0 ? len / frame : 0);
    }

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    bool started_ = false;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
};

// Our dummy output: a thread that renders one block whenever a block's worth of time has passed
// since the last one, into a scratch block that nobody hears. After a delay it catches up in a
// burst, so playing sounds keep to the clock.
class NullAudioDevice final : public AudioDevice {
public:
    ~NullAudioDevice() override { stop(); }

    bool open(const AudioFormat& want, int32_t block_frames, AudioRenderFn render, void* user) override
    {
        format_ = want;
        block_ = block_frames > 0 ? block_frames : 1600;
        render_ = render;
        user_ = user;
        scratch_.assign(size_t(format_.bytes_per_frame()) * size_t(block_), 0);
        return true;
    }

    bool start() override
    {
        if (thread_.joinable()) return true;
        stopping_.store(false);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run()
    {
        const auto micros = [] {
            using namespace std::chrono;
            return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        };
        int64_t start = micros();
        while (!stopping_.load()) {
            int64_t due = (micros() - start) * format_.frequency / 1000000;
            if (due < block_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            while (due >= block_ && !stopping_.load()) {
                render_(user_, scratch_.data(), block_);
                start += int64_t(uint64_t(block_) * 1000000u / uint64_t(format_.frequency));
                due -= block_;
            }
        }
    }

    int32_t block_ = 1600;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
    std::vector<uint8_t> scratch_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct CaptureTarget {
    CaptureFn receive;
    void* user;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::create(const char* name)
{
    const std::string n = name != nullptr ? name : "";
    if (n == "sdl") return std::make_unique<SdlAudioDevice>();
    if (n == "null") return std::make_unique<NullAudioDevice>();
    return nullptr;
}

std::vector<int32_t> channel_order(int32_t channels)
{
    switch (channels) {
    case 1: return {2};
    case 2: return {0, 1};
    case 4: return {0, 1, 4, 5};
    case 6: return {0, 1, 2, 3, 4, 5};
    case 7: return {0, 1, 2, 3, 6, 7, 8};
    case 8: return {0, 1, 2, 3, 4, 5, 7, 8};
    default: return {};
    }
}

std::vector<std::string> capture_device_names()
{
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name != nullptr) names.emplace_back(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

AudioCapture::~AudioCapture() { close(); }

namespace {
void capture_callback(void* user, Uint8* stream, int len)
{
    auto* target = static_cast<CaptureTarget*>(user);
    target->receive(target->user, reinterpret_cast<const int16_t*>(stream), len / 2);
}
}  // namespace

bool AudioCapture::open(const std::string& name, CaptureFn receive, void* user)
{
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("SDL audio: ") + SDL_GetError();
        return false;
    }
    subsystem_ = true;
    auto* target = new CaptureTarget{receive, user};
    SDL_AudioSpec spec{};
    spec.freq = 16000;
    spec.format = AUDIO_S16SYS;
    spec.channels = 1;
    spec.samples = 512;
    spec.callback = capture_callback;
    spec.userdata = target;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &spec, &have, 0);
    if (device_ == 0) {
        delete target;
        error_ = std::string("SDL capture: ") + SDL_GetError();
        close();
        return false;
    }
    target_ = target;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioCapture::close()
{
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    delete static_cast<CaptureTarget*>(target_);
    target_ = nullptr;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

}  // namespace platform
