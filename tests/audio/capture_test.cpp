// Capture: the float-packet conversion to 16 kHz mono, and a capture device on SDL's disk driver,
// which reads its input from a file.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "audio/al_capture.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// SDL's disk driver reading its capture input from a file of `count` samples of `value`, for the
// life of this object (the driver and the file's name go back as they were after it).
struct DiskCaptureInput {
    fs::path path;
    std::string savedDriver;
    DiskCaptureInput(const char* name, size_t count, int16_t value)
        : path(fs::temp_directory_path() / (name + std::to_string(::getpid()) + ".raw"))
    {
        std::vector<int16_t> samples(count, value);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                                      std::streamsize(samples.size() * 2));
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        savedDriver = driver != nullptr ? driver : "";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
    }
    ~DiskCaptureInput()
    {
        if (savedDriver.empty()) ::unsetenv("SDL_AUDIODRIVER");
        else ::setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
        ::unsetenv("SDL_DISKAUDIOFILEIN");
        std::error_code ec;
        fs::remove(path, ec);
    }
};

TEST(CaptureConversion, A48kHzStereoPacketGivesEveryThirdFrameAveraged)
{
    std::vector<float> packet(480 * 2);
    for (size_t i = 0; i < 480; ++i) {
        packet[2 * i] = float(i) / 1000.0f;
        packet[2 * i + 1] = 0.0f;
    }
    std::vector<int16_t> out(2048);
    ASSERT_EQ(audio::capture_to_16k(packet.data(), 480, 2, 48000, out.data(), 2048), 160);
    EXPECT_EQ(out[1], int16_t(int32_t(0.003f * 32767.0f * 0.5f)));
    EXPECT_EQ(audio::capture_to_16k(packet.data(), 480, 2, 48000, out.data(), 100), 0) << "does not fit: nothing";
    EXPECT_EQ(audio::capture_to_16k(packet.data(), 160, 1, 16000, out.data(), 2048), 160) << "16 kHz mono: one to one";
}

TEST(CaptureDevice, TheDiskDriversInputArrivesOnlyWhileCapturing)
{
    std::optional<DiskCaptureInput> input(std::in_place, "qx-capture-", 16000 * 4, 1234);

    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], '\0') << "the disk driver has a capture device";
    ALCcaptureDevice* device = alcCaptureOpenDevice(list);
    ASSERT_NE(device, nullptr);
    // Waits (up to 10 s, for loaded machines) until the ring holds more than `count` samples.
    auto wait_for_more_than = [&](int32_t count) {
        int32_t available = 0;
        for (int i = 0; i < 1000; ++i) {
            alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
            if (available > count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return available;
    };
    // Some silence arrives before the start, then the input follows it.
    const int32_t before = wait_for_more_than(0);
    alcCaptureStart(device);
    const int32_t waiting = wait_for_more_than(before + 1600);
    std::vector<int16_t> got(size_t(waiting > 0 ? waiting : 1));
    alcCaptureSamples(device, got.data(), waiting);
    alcCaptureCloseDevice(device);

    input.reset();

    ASSERT_GT(waiting, before + 1600) << "the ring follows the clock";
    ASSERT_LT(waiting, 32000) << "the ring did not fill up while waiting";
    EXPECT_EQ(got.front(), 0) << "silence before the start";
    EXPECT_EQ(got.back(), 1234);
}

// A ring that fills up (the game did not read for two seconds) drops whole samples: what arrives
// after the overflow is still read sample by sample, not shifted by a byte.
TEST(CaptureDevice, AFullRingDropsWholeSamplesOnly)
{
    constexpr int16_t kValue = 0x0102;  // a byte shift reads 0x0201, 0x0200 or 0x0001
    std::optional<DiskCaptureInput> input(std::in_place, "qx-capture-full-", 16000 * 8, kValue);

    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ALCcaptureDevice* device = list != nullptr && list[0] != '\0' ? alcCaptureOpenDevice(list) : nullptr;
    std::vector<int16_t> got;
    int32_t full = 0;
    if (device != nullptr) {
        alcCaptureStart(device);
        auto wait_for_at_least = [&](int32_t count) {
            int32_t available = 0;
            for (int i = 0; i < 1000 && available < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
            }
            return available;
        };
        // The ring holds 64,000 bytes; once nothing more fits, read it all, then what follows.
        full = wait_for_at_least(31999);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &full);
        got.resize(size_t(full));
        alcCaptureSamples(device, got.data(), full);
        const int32_t more = wait_for_at_least(1600);
        got.resize(size_t(full + more));
        alcCaptureSamples(device, got.data() + full, more);
        alcCaptureCloseDevice(device);
    }
    input.reset();

    ASSERT_NE(device, nullptr);
    ASSERT_GE(full, 31999) << "the ring filled up";
    ASSERT_GT(got.size(), size_t(full) + 1600);
    size_t shifted = 0;
    for (int16_t v : got) shifted += v != 0 && v != kValue ? 1 : 0;
    EXPECT_EQ(shifted, 0u);
    EXPECT_EQ(got.back(), kValue);
}

}  // namespace
}  // namespace audio_test
