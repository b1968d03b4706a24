// Ogg Vorbis decoding against the reference decoder, and sounds streamed while they play: the
// pool threads (and main-thread polling), looping, the end of a stream, pauses right after a
// play, and streams the mixer cannot play.
#include <chrono>
#include <thread>

#include "audio/ogg_decode.h"
#include "audio/ogg_stream.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// The reference decoder's 16-bit frames of an Ogg file, or empty without oggdec.
std::vector<int16_t> reference_decode(const std::vector<uint8_t>& ogg)
{
    const fs::path dir = fs::temp_directory_path();
    const fs::path in = dir / ("qx-ref-" + std::to_string(::getpid()) + ".ogg");
    const fs::path out = dir / ("qx-ref-" + std::to_string(::getpid()) + ".raw");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    const std::string command = "oggdec -Q -R -b 16 -e 0 -s 1 -o '" + out.string() + "' '" + in.string() + "' 2>/dev/null";
    std::vector<int16_t> samples;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
        samples.resize(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    std::error_code ec;
    fs::remove(in, ec);
    fs::remove(out, ec);
    return samples;
}

class OggStreamTest : public EngineTest {
protected:
    // Loads one Ogg sound of that storage kind (102: compressed bytes kept in memory, streamed).
    bool load_ogg(const std::vector<uint8_t>& wav, int32_t kind = 102)
    {
        ogg_ = encode_ogg(wav);
        if (ogg_.empty()) return false;
        datafile::SoundDefinition s = tone("snd_music", 0);
        s.kind = kind;
        load({s}, {ogg_});
        return true;
    }

    // Ticks the engine every 10 ms until the condition holds or the time is up.
    template <typename Done>
    bool run_until(Done done, int milliseconds)
    {
        for (int t = 0; t < milliseconds; t += 10) {
            Audio_Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    static int32_t source_state(int32_t voice_id)
    {
        const AudioVoice* v = Audio_FindVoiceById(voice_id);
        int32_t state = 0;
        if (v != nullptr) alGetSourcei(v->source(), AL_SOURCE_STATE, &state);
        return state;
    }

    std::vector<uint8_t> ogg_;
};

TEST_F(OggStreamTest, DecodingMatchesTheReferenceDecodersFrames)
{
    if (!load_ogg(datafile::wav_image(datafile::sine_samples(440, 0.5, 44100, 2, 0.5), 2, 44100), 103))
        GTEST_SKIP() << "oggenc is not installed";
    const std::vector<int16_t> reference = reference_decode(ogg_);
    if (reference.empty()) GTEST_SKIP() << "oggdec is not installed";
    const ALbuffer* b = audio::al_find_buffer(alcGetCurrentContext(), Audio_GetSound(0)->mixer_buffer);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size, reference.size() * 2) << "the same number of frames";
    const auto* ours = reinterpret_cast<const int16_t*>(b->data);
    int32_t worst = 0;
    for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(int32_t(ours[i]) - reference[i]));
    // The integer decoder rounds differently from the floating-point one: a few steps of 32768.
    EXPECT_LE(worst, 8);
}

TEST_F(OggStreamTest, AStreamPlaysToItsEndAndItsVoiceIsReleased)
{
    if (!load_ogg(tone_wav(0.3, 44100, 2))) GTEST_SKIP() << "oggenc is not installed";
    EXPECT_NEAR(Audio_SoundLength(0), 0.3f, 0.01f) << "read from the stream header";
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(Audio_IsPlaying(id));
    ASSERT_TRUE(run_until([&] { return source_state(id) == AL_PLAYING; }, 500)) << "the pool thread starts it";
    EXPECT_TRUE(run_until([&] { return Audio_GetTrackPos(id) > 0.1f; }, 1000)) << "its position moves on";
    EXPECT_TRUE(run_until([&] { return !Audio_IsPlaying(id); }, 3000)) << "released after its last buffer";
    EXPECT_FALSE(audio::voices()[0]->active);
}

TEST_F(OggStreamTest, ALoopingStreamPlaysPastItsEnd)
{
    if (!load_ogg(tone_wav(0.2, 44100, 2))) GTEST_SKIP() << "oggenc is not installed";
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 1);
    // 0.2 s of 44.1 kHz stereo is 35,280 bytes: a little over two halves.
    int32_t consumed = 0;
    float start = 0;
    ASSERT_TRUE(run_until(
        [&] { return COggAudio::ChannelPosition(0, &consumed, &start) && consumed >= 6; }, 3000));
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(source_state(id), AL_PLAYING);
    const float position = Audio_GetTrackPos(id);
    EXPECT_GE(position, 0.0f);
    EXPECT_LE(position, Audio_SoundLength(0)) << "a looping stream's position wraps at its length";
    Audio_StopSound(id);
    EXPECT_TRUE(run_until([&] { return !audio::voices()[0]->active; }, 1000));
}

TEST_F(OggStreamTest, APauseRightAfterAStreamedPlayHolds)
{
    if (!load_ogg(tone_wav(0.5, 44100, 2))) GTEST_SKIP() << "oggenc is not installed";
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    Audio_PauseSound(id);  // before the pool thread has started the stream
    ASSERT_TRUE(run_until([&] { return source_state(id) == AL_PAUSED; }, 500));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Audio_Tick();
    EXPECT_EQ(source_state(id), AL_PAUSED) << "the pause holds";
    EXPECT_TRUE(Audio_IsPaused(id));
    Audio_ResumeSound(id);
    EXPECT_EQ(source_state(id), AL_PLAYING);
}

TEST_F(OggStreamTest, AStreamOfSixChannelsIsRefusedAndItsVoiceReleased)
{
    if (!load_ogg(datafile::wav_image(datafile::sine_samples(440, 0.2, 22050, 6, 0.5), 6, 22050)))
        GTEST_SKIP() << "oggenc is not installed";
    testing::internal::CaptureStdout();
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    const bool released = run_until([&] { return !Audio_IsPlaying(id); }, 1000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(released);
    EXPECT_NE(out.find("ThreadIndex:(0): Ogg stream for snd_music.wav has 6 channels"), std::string::npos) << out;
}

TEST_F(OggStreamTest, WithoutAPoolThreadTheMainThreadServicesTheStreams)
{
    if (!load_ogg(tone_wav(0.3, 44100, 2))) GTEST_SKIP() << "oggenc is not installed";
    COggAudio::FailNextThreadStartForTest();
    testing::internal::CaptureStdout();
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("creating ogg thread, swapping to main thread polling\n"), std::string::npos);
    EXPECT_TRUE(COggAudio::Polling());
    ASSERT_TRUE(run_until([&] {
        Audio_PollStreams();
        return source_state(id) == AL_PLAYING;
    }, 500));
    EXPECT_TRUE(run_until([&] { return !Audio_IsPlaying(id); }, 3000));
}

// With six sources (audio_channel_num(5)) the pools cover four slots: a streamed sound that gets
// one of the other two voices cannot start there, and its voice does not stay "playing" for ever.
TEST_F(OggStreamTest, AVoiceWithoutAStreamingChannelDoesNotPlayForEver)
{
    if (!load_ogg(datafile::wav_image(datafile::sine_samples(440, 0.1, 44100, 1, 0.5), 1, 44100)))
        GTEST_SKIP() << "oggenc is not installed";
    Audio_SetChannelCount(5);
    ASSERT_EQ(audio::channel_count(), 6);
    std::vector<int32_t> voices;
    for (int i = 0; i < 6; ++i) voices.push_back(Audio_PlaySimpleSound(0, 1.0f, 0));
    EXPECT_TRUE(run_until([] { return !Audio_IsPlaying(0); }, 3000)) << "every voice ends";
    for (int32_t v : voices) EXPECT_FALSE(Audio_IsPlaying(v)) << v;
}

}  // namespace
}  // namespace audio_test
