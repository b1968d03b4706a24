// What reaches the output: the engine on SDL's disk driver, which writes every block SDL would
// hand to a sound card into a file, played through the audio_play_sound builtin.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_builtins.h"
#include "audio_fixture.h"
#include "runtime/builtin_table.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// Amplitude and frequency of one channel of an interleaved float capture over its loud part.
struct Tone {
    double amplitude = 0;
    double hertz = 0;
    size_t frames = 0;
};

Tone measure(const std::vector<float>& samples, int32_t channels, int32_t channel, int32_t rate)
{
    const size_t frames = samples.size() / size_t(channels);
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[i * size_t(channels) + size_t(channel)]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    }
    Tone t;
    if (first >= last) return t;
    // Skip the edges of the sound; measure whole cycles in the middle.
    first += 480;
    last -= 480;
    double sum = 0;
    size_t crossings = 0;
    size_t first_crossing = 0, last_crossing = 0;
    for (size_t i = first; i < last; ++i) {
        const float a = samples[i * size_t(channels) + size_t(channel)];
        const float b = samples[(i + 1) * size_t(channels) + size_t(channel)];
        sum += double(a) * a;
        if (a < 0 && b >= 0) {
            if (crossings == 0) first_crossing = i;
            last_crossing = i;
            ++crossings;
        }
    }
    t.frames = last - first;
    t.amplitude = std::sqrt(sum / double(t.frames)) * std::sqrt(2.0);
    if (crossings > 1) t.hertz = double(crossings - 1) * rate / double(last_crossing - first_crossing);
    return t;
}

class DiskOutputTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        capture_ = fs::temp_directory_path() / ("qx-audio-disk-" + std::to_string(::getpid()) + ".raw");
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        saved_driver_ = driver != nullptr ? driver : "";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
    }
    void TearDown() override
    {
        Builtin_FreeTable();
        EngineTest::TearDown();
        if (saved_driver_.empty()) ::unsetenv("SDL_AUDIODRIVER");
        else ::setenv("SDL_AUDIODRIVER", saved_driver_.c_str(), 1);
        ::unsetenv("SDL_DISKAUDIOFILE");
        std::error_code ec;
        fs::remove(capture_, ec);
    }

    static RValue call(const char* name, std::vector<RValue> args) { return call_builtin(name, std::move(args)); }

    std::vector<float> captured()
    {
        std::ifstream in(capture_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    fs::path capture_;
    std::string saved_driver_;
};

TEST_F(DiskOutputTest, APlayedToneReachesBothSpeakersAtItsFrequencyAndGain)
{
    // 1 kHz sampled at 44.1 kHz, volume 0.6, on the 48 kHz float stereo device: resampled by the
    // rate ratio, so the capture still holds 1 kHz (played unresampled it would be 1088 Hz).
    load({tone("snd_beep", 0, 0.6f)},
         {datafile::wav_image(datafile::sine_samples(1000.0, 0.4, 44100, 1, 1.0), 1, 44100)});
    ALCdevice_struct* device = audio::output_device();
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->dummy) << "the disk driver opens as a real device";
    ASSERT_EQ(device->frequency, 48000);
    ASSERT_EQ(device->channels, 2);
    EXPECT_EQ(device->format, 0x10011) << "float samples asked of SDL, which converts for the card";
    Sound_RegisterBuiltins();

    Audio_Tick();
    const RValue voice = call("audio_play_sound", {RValue_MakeReal(0), RValue_MakeReal(1), RValue_MakeReal(0)});
    ASSERT_EQ(voice.kind, KIND_REAL);
    EXPECT_EQ(voice.real, 400001.0);
    EXPECT_EQ(call("audio_is_playing", {voice}).real, 1.0);
    for (int i = 0; i < 100 && Audio_IsPlaying(int32_t(voice.real)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Audio_Tick();
    }
    EXPECT_EQ(call("audio_is_playing", {voice}).real, 0.0) << "the sound ends by itself";
    Audio_Shutdown();  // closes the capture file

    const std::vector<float> samples = captured();
    for (int32_t channel : {0, 1}) {
        const Tone t = measure(samples, 2, channel, 48000);
        EXPECT_GT(t.frames, 48000u * 3 / 10) << channel;
        EXPECT_NEAR(t.hertz, 1000.0, 2.0) << channel;
        // A simple sound sits relative at the listener: each of the two speakers gets the
        // equal-power share 1/sqrt(2) of the sound's gain.
        EXPECT_NEAR(t.amplitude, 0.6 * std::sqrt(0.5), 0.01) << channel;
    }
}

TEST_F(DiskOutputTest, WithoutAnyDeviceTheDummyOutputKeepsTime)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStdout();
    load({tone("snd_beep", 0)}, {tone_wav(0.1)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Could not initialize audio output device.  Falling back to use dummy output.\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(audio::output_device()->dummy);
    Audio_Tick();
    const int32_t voice = Audio_PlaySimpleSound(0, 1.0f, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // 0.1 s of sound, 33 ms blocks: over well within a second.
    for (int i = 0; i < 50 && Audio_IsPlaying(voice); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(DiskOutputTest, ALostDeviceHandsPlayingSoundsToTheDummyOutput)
{
    load({tone("snd_long", 0)}, {tone_wav(0.3)});
    ASSERT_FALSE(audio::output_device()->dummy);
    Audio_Tick();
    const int32_t voice = Audio_PlaySimpleSound(0, 1.0f, 0);
    testing::internal::CaptureStdout();
    audio::switch_to_dummy_output(audio::output_device());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Falling back to use dummy output"), std::string::npos);
    EXPECT_TRUE(audio::output_device()->dummy);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    for (int i = 0; i < 100 && Audio_IsPlaying(voice); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Audio_IsPlaying(voice)) << "the sound still finishes";
}

}  // namespace
}  // namespace audio_test
