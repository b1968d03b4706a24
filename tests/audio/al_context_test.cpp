// The mixer context: sources, buffers, parameters, queues and the error word.
#include "audio_fixture.h"
#include "datafile/sond.h"

namespace audio_test {
namespace {

using ContextTest = MixerTest;

// Reading the error word also clears it, so each alGetError here speaks only for the calls since
// the previous one.
TEST_F(ContextTest, BufferDataChecksSizeAndFormat)
{
    const int16_t samples[4] = {};
    int32_t b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, samples, 3, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "3 bytes are not whole 16-bit frames";
    alBufferData(b, 0x1204, samples, 8, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM) << "four-channel buffers are not accepted";
    // A 16-bit stereo frame takes 4 bytes, so these 8 bytes are two whole frames and exactly fill
    // the sample array.
    alBufferData(b, AL_FORMAT_STEREO16, samples, 8, 44100);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "read once, then cleared";
    int32_t v = 0;
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 8);
    // No buffer was generated under this name, so the lookup fails and the query sets an error.
    alGetBufferi(b + 100, AL_SIZE, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(ContextTest, SourceParametersFollowTheirRanges)
{
    const int16_t samples[2] = {};
    const int32_t b = buffer(AL_FORMAT_MONO16, samples, 4, 48000);
    int32_t s = 0;
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, b);
    int32_t attached = 0;
    alGetSourcei(s, AL_BUFFER, &attached);
    EXPECT_EQ(attached, 1) << "the getter answers whether a buffer is attached, not its name";

    // A pitch of zero reads back as 0.001, while a negative pitch is an error.
    alSourcef(s, AL_PITCH, 0.0f);
    float pitch = 0;
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.001f);
    alSourcef(s, AL_PITCH, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);

    // Nothing calls ALu_Mix in this test, so the 0.5 has not reached a mix and the getter still
    // answers 1.0.
    alSourcef(s, AL_GAIN, 0.5f);
    float gain = 0;
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 1.0f) << "the gain read back is the one last mixed";
    alSourcef(s, AL_MAX_GAIN, 2.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, 0x9999, &attached);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetSourcef(s + 50, AL_GAIN, &gain);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    // The check above emptied the error word, so AL_NO_ERROR here comes from the setter itself.
    // Getters report the same unknown name.
    alSourcef(s + 50, AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "setters ignore unknown names";

    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "no buffer change while playing";
}

// Deleting a source frees its name but keeps its parameters. Code that generates a source must set
// every parameter it depends on, since a reused one may carry old values such as this pitch of 2.
TEST_F(ContextTest, ADeletedSourceComesBackWithItsNameAndSettings)
{
    int32_t names[2] = {};
    alGenSources(2, names);
    EXPECT_EQ(names[0], 1);
    EXPECT_EQ(names[1], 2);
    alSourcef(names[0], AL_PITCH, 2.0f);
    alDeleteSources(1, names);
    int32_t again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, 1);
    float pitch = 0;
    alGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    int32_t fresh = 0;
    // Name 1 is in use again and name 2 was never deleted, so the next source gets a new name.
    alGenSources(1, &fresh);
    EXPECT_EQ(fresh, 3);
}

TEST_F(ContextTest, QueuesCountProcessedBuffersAndUnqueueOnlyThose)
{
    const int16_t samples[8] = {};
    int32_t b[3] = {buffer(AL_FORMAT_MONO16, samples, 16, 48000), buffer(AL_FORMAT_MONO16, samples, 16, 48000),
                    buffer(AL_FORMAT_MONO16, samples, 16, 48000)};
    int32_t s = 0;
    alGenSources(1, &s);
    alSourceQueueBuffers(s, 3, b);
    int32_t out[3] = {};
    // The queue holds three buffers, but the source has neither played nor stopped, so asking for
    // even one back is refused.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "nothing is processed yet";
    // Stopping marks the whole queue as processed, even though no frame was mixed. Owners can
    // therefore stop a source and take all its buffers back at once.
    alSourceStop(s);
    int32_t processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 3);
    alSourceUnqueueBuffers(s, 3, out);
    // Buffers come back in the order they were queued, first in, first out.
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[2], b[2]);
    int32_t queued = -1;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
}

TEST_F(ContextTest, WaveImagesNeedTheirFormatChunkFirstAndPcm)
{
    // Four samples over two channels make two frames. The 8-bit depth has to survive into the
    // buffer, which is why the stored format is checked as well as the bit count.
    std::vector<uint8_t> wav = datafile::wav_image({0, 0, 100, -100}, 2, 22050, 8);
    const int32_t b = ALbuffer_FromWav(wav.data(), uint32_t(wav.size()));
    ASSERT_GT(b, 0);
    int32_t v = 0;
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
    EXPECT_EQ(audio::al_find_buffer(context, b)->format, AL_FORMAT_STEREO8);

    // "data" before "fmt ": swap the two chunks of a mono image.
    std::vector<uint8_t> mono = datafile::wav_image({1, 2}, 1, 48000);
    // The RIFF header takes bytes 0 to 11 and the format chunk bytes 12 to 35 (8 of header, 16 of
    // body), so the data chunk starts at 36. Copying the tail before the middle puts the data
    // first.
    std::vector<uint8_t> swapped(mono.begin(), mono.begin() + 12);
    swapped.insert(swapped.end(), mono.begin() + 36, mono.end());
    swapped.insert(swapped.end(), mono.begin() + 12, mono.begin() + 36);
    EXPECT_EQ(ALbuffer_FromWav(swapped.data(), uint32_t(swapped.size())), 0);
    // A cut image and a non-PCM one.
    EXPECT_EQ(ALbuffer_FromWav(mono.data(), uint32_t(mono.size() - 1)), 0);
    // Byte 20 is the low byte of the format tag, after the 12-byte RIFF header and the 8-byte
    // chunk header. PCM is 1, so any other value makes the image non-PCM.
    mono[20] = 3;
    EXPECT_EQ(ALbuffer_FromWav(mono.data(), uint32_t(mono.size())), 0);
}

// A write that does not fit is cut short, not refused, so callers must go by the returned count.
// Of 70000 bytes 63999 go in; after 100 are read, 63899 wait and a write of 200 takes 100.
TEST(RingBufferTest, KeepsOneByteFreeAndReadsWhatIsWaiting)
{
    RingBuffer ring(64000);
    std::vector<uint8_t> bytes(70000, 7);
    EXPECT_EQ(ring.Write(bytes.data(), 70000), 63999);
    EXPECT_EQ(ring.Available(), 63999);
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(ring.Read(out.data(), 100), 100);
    EXPECT_EQ(ring.Write(bytes.data(), 200), 100) << "wraps and keeps one byte free";
    EXPECT_EQ(ring.Read(out.data(), 70000), 63999);
    EXPECT_EQ(ring.Available(), 0);
}

}  // namespace
}  // namespace audio_test
