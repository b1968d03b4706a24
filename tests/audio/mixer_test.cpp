// The software mixer and the panning: resampling steps, sample-accurate starts, buffer ends,
// gain ramps, output conversion and the channel layouts.
#include <cmath>

#include "audio_fixture.h"

namespace audio_test {
namespace {

// Feeds sources with known samples, mixes blocks of chosen length and compares the output and each
// source's state with values worked out by hand. The ramp built here differs from sample to
// sample, so a read that is off by one shows; other tests use constant samples, so that only
// starts or gains can change the output. Play positions are whole buffer frames plus a fraction in
// 1/16384ths. Panning is also tested by calling the gain calculation directly, without mixing.
std::vector<int16_t> ramp_samples(int32_t n)
{
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = int16_t(i * 7 - 1000);
    return out;
}

TEST_F(MixerTest, AMonoSourceAtTheDeviceRateIsReproducedExactly)
{
    // With one output channel, output i lines up with source sample i.
    set_device_channels(1);
    const std::vector<int16_t> samples = ramp_samples(256);
    const int32_t s = playing_source(buffer(AL_FORMAT_MONO16, samples.data(), 512, 48000));
    // Keeps distance and panning out of the gain, so samples come through unscaled.
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    const std::vector<float> out = mix(100);
    for (int32_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[size_t(i)], float(samples[size_t(i)]) / 32768.0f) << i;
    EXPECT_EQ(source(s)->play_position, 100u);
}

TEST_F(MixerTest, A44100HzBufferOnA48000HzDeviceStepsByTheRateRatio)
{
    // From index 4824 the ramp passes 32767 and no longer fits 16 bits; only positions are checked
    // here, so the values do not matter.
    const std::vector<int16_t> samples = ramp_samples(48000);
    const int32_t s = playing_source(buffer(AL_FORMAT_MONO16, samples.data(), 96000, 44100));
    mix(1600);
    // step = truncate(44100 / 48000 x 16384) = 15052
    const uint64_t total = 1600ull * 15052ull;
    // 1600 x 15052 = 24,083,200, which is frame 1469 with a fraction of 15104.
    EXPECT_EQ(source(s)->play_position, uint32_t(total >> 14));
    EXPECT_EQ(source(s)->position_fraction, uint32_t(total & 16383));
}

TEST_F(MixerTest, ASourcePlayedDuringAFrameStartsAtItsFrameInsideTheBlock)
{
    // A constant non-zero level, so the first non-zero output marks the start.
    const std::vector<int16_t> samples(44100, 16000);
    const int32_t b = buffer(AL_FORMAT_MONO16, samples.data(), 88200, 44100);
    mix(16);  // the first mix sets the last mix time
    const int64_t last = audio::last_mix_time();
    // Frame times are in microseconds, and this one is set before the source is played.
    alSetFrameTime(last + 10000);  // 10 ms later
    const int32_t s = playing_source(b);
    const std::vector<float> out = mix(1600);
    // delay = 10,000 us x 44100 / 1,000,000 = 441 frames (the buffer's rate, not the device's)
    EXPECT_EQ(out[440 * 2], 0.0f);
    // Indices are doubled because the output interleaves two channels.
    EXPECT_NE(out[441 * 2], 0.0f);
    EXPECT_EQ(source(s)->frames_mixed, 1600 - 441);

    // A play time before the last mix starts at frame 0.
    alSetFrameTime(audio::last_mix_time() - 5000);
    const int32_t early = playing_source(b);
    mix(64);
    EXPECT_EQ(source(early)->frames_mixed, 0);
}

TEST_F(MixerTest, BufferEndsStopLoopAndMoveThroughTheQueue)
{
    const std::vector<int16_t> samples(100, 1000);
    const int32_t one = buffer(AL_FORMAT_MONO16, samples.data(), 200, 48000);
    const int32_t plain = playing_source(one);
    const int32_t looping = playing_source(one);
    alSourcei(looping, AL_LOOPING, 1);
    int32_t queued = 0;
    alGenSources(1, &queued);
    // The second buffer has the same samples but its own name, so the check on current_buffer can
    // tell the two apart.
    const int32_t two[2] = {one, buffer(AL_FORMAT_MONO16, samples.data(), 200, 48000)};
    alSourceQueueBuffers(queued, 2, two);
    alSourcePlay(queued);

    // 30 frames more than the 100 in each buffer, at one buffer frame per output frame.
    mix(130);
    int32_t state = 0;
    alGetSourcei(plain, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    // A source that runs out goes back to the start instead of staying at its end.
    EXPECT_EQ(source(plain)->play_position, 0u);
    EXPECT_EQ(source(looping)->play_position, 30u) << "wraps to the overshoot";
    EXPECT_EQ(source(queued)->play_position, 30u);
    // The first buffer's 100 frames are used up and the other 30 come from the second.
    EXPECT_EQ(source(queued)->buffers_processed, 1);
    EXPECT_EQ(source(queued)->current_buffer->name, two[1]);
}

TEST_F(MixerTest, TheFirstBlockUsesTheTargetGainAndAChangeRampsOverTheNext)
{
    set_device_channels(1);
    const std::vector<int16_t> samples(4000, 16384);  // 0.5
    const int32_t s = playing_source(buffer(AL_FORMAT_MONO16, samples.data(), 8000, 48000));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    // There is no earlier gain to ramp from, so the block is level from its first frame to its
    // last.
    std::vector<float> out = mix(100);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[99], 0.5f);
    alSourcef(s, AL_GAIN, 0.0f);
    out = mix(100);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    // The gain falls from 1 to 0 over 100 frames: at frame 50 it is 0.5, giving 0.25, and at frame
    // 99 it is 0.01, giving 0.005.
    EXPECT_NEAR(out[50], 0.25f, 0.01f);
    EXPECT_NEAR(out[99], 0.005f, 0.001f);
    float gain = 1;
    alGetSourcef(s, AL_GAIN, &gain);
    // The query gives the gain that was set, not a point on the ramp.
    EXPECT_FLOAT_EQ(gain, 0.0f);
}

TEST_F(MixerTest, SixteenBitOutputIsClamped)
{
    device.format = AL_FORMAT_MONO16;
    // The panning is set up again because the device's format has just changed.
    ALCdevice_InitPanning(&device);
    // Float samples can exceed full scale, which 16-bit input cannot, so they are what reaches the
    // clamp.
    const float samples[4] = {1.5f, -1.5f, 0.0f, 0.0f};
    int32_t b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO_FLOAT32, samples, 16, 48000);
    alSourcei(playing_source(b), AL_SOURCE_NONSPATIAL, 1);
    int16_t out[2] = {};
    ALu_Mix(&device, out, 2, true);
    EXPECT_EQ(out[0], 32767);
    // The limits are not symmetric: 16 bits reach -32768 but only +32767.
    EXPECT_EQ(out[1], -32768);
}

TEST_F(MixerTest, StereoSourcesReachTheLeftAndRightSpeakersOfEveryLayout)
{
    // Left 0.5, right -0.25, non-spatial at gain 1.
    std::vector<int16_t> lr(128);
    for (size_t i = 0; i < lr.size(); i += 2) {
        lr[i] = 16384;
        lr[i + 1] = -8192;
    }
    struct Case {
        int32_t channels;
        std::vector<float> expected;  // one frame, in the platform's channel order
    };
    // Mono, front centre and low frequency each get the average, (0.5 - 0.25) / 2 = 0.125. Side
    // and back pairs repeat left and right, and the lone back centre of the 7-channel layout stays
    // silent.
    const Case cases[] = {
        {1, {0.125f}},
        {2, {0.5f, -0.25f}},
        {4, {0.5f, -0.25f, 0.5f, -0.25f}},                       // FL FR BL BR
        {6, {0.5f, -0.25f, 0.125f, 0.125f, 0.5f, -0.25f}},       // FL FR FC LFE BL BR
        {7, {0.5f, -0.25f, 0.125f, 0.125f, 0.0f, 0.5f, -0.25f}},  // FL FR FC LFE BC SL SR
        {8, {0.5f, -0.25f, 0.125f, 0.125f, 0.5f, -0.25f, 0.5f, -0.25f}},
    };
    for (const Case& c : cases) {
        set_device_channels(c.channels);
        const int32_t s = playing_source(buffer(AL_FORMAT_STEREO16, lr.data(), 256, 48000));
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        const std::vector<float> out = mix(4);
        // Only the first frame is compared; with constant input and a first block at its target
        // gain, no ramp blurs it.
        for (int32_t j = 0; j < c.channels; ++j) EXPECT_NEAR(out[size_t(j)], c.expected[size_t(j)], 1e-6) << c.channels << " channels, output " << j;
        // Otherwise this source would still be playing into the next layout's mix.
        alSourceStop(s);
    }
}

TEST_F(MixerTest, PanningPlacesSourcesByDirectionAndDistance)
{
    // A bare struct that is never played; its settings carry over from one case to the next.
    ALsource s;
    // Speaker gains come first, and the last element, 9, is the doppler factor checked below.
    float out[10];
    // Left of the listener: all on front-left.
    s.relative = true;
    s.position[0] = -1;
    ALsource_CalcGains(&s, context, &device, 1.0f, out, true);
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(out[9], 1.0f) << "no doppler without velocities";
    // At the listener: the ambient share on both.
    s.position[0] = 0;
    ALsource_CalcGains(&s, context, &device, 0.8f, out, true);
    EXPECT_NEAR(out[0], 0.8f * 0.70710678f, 1e-5);
    EXPECT_NEAR(out[1], 0.8f * 0.70710678f, 1e-5);
    // Non-spatial: the gain itself on every speaker.
    s.non_spatial = true;
    ALsource_CalcGains(&s, context, &device, 0.8f, out, true);
    EXPECT_FLOAT_EQ(out[0], 0.8f);
    EXPECT_FLOAT_EQ(out[1], 0.8f);
    // Back to spatial, or the distance set next would not count.
    s.non_spatial = false;
    // Inverse clamped: r 1, m 10, rolloff 1 at d 20 gives 0.1.
    s.position[2] = -20;
    s.max_distance = 10;
    ALsource_CalcGains(&s, context, &device, 1.0f, out, true);
    // The distance of 20 is clamped to 10, so the gain is 1 / (1 + 1 x (10 - 1)) = 0.1; each front
    // speaker gets 0.0707 of it.
    EXPECT_NEAR(out[0] + out[1], 0.1f * 2 * 0.70710678f, 1e-3) << "straight ahead: an equal split";
    // The low-frequency speaker of 5.1 takes the plain gain.
    set_device_channels(6);
    ALsource_CalcGains(&s, context, &device, 1.0f, out, true);
    // Same source as before: 0.1 without the 0.7071 share that each front speaker took in stereo.
    EXPECT_NEAR(out[3], 0.1f, 1e-5);
}

}  // namespace
}  // namespace audio_test
