// Sounds decoded from Ogg Vorbis when their group loads (oggenc makes the fixtures), the memory
// reader's seeks, and the builtin family's table.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "audio/audio_builtins.h"
#include "audio/ogg_decode.h"
#include "audio_fixture.h"
#include "runtime/builtin_table.h"

namespace audio_test {
namespace {

// Goes through the whole load path: a sound of kind 103 is decoded while its group loads, so the
// mixer buffer must already exist when load returns.
TEST_F(EngineTest, AnOggSoundMarkedForLoadDecodesToAPlayableBuffer)
{
    const std::vector<uint8_t> ogg = encode_ogg(tone_wav(0.5, 22050, 2));
    if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
    datafile::SoundDefinition s = tone("snd_ogg", 0);
    s.kind = 103;
    testing::internal::CaptureStdout();
    load({s}, {ogg});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Decoding ogg snd_ogg.wav ...\n"), std::string::npos);
    const AudioSound* sound = Audio_GetSound(0);
    // Fatal on failure, because the queries below need a real buffer id; 0 stands for no buffer.
    ASSERT_GT(sound->mixer_buffer, 0);
    int32_t v = 0;
    alGetBufferi(sound->mixer_buffer, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
    alGetBufferi(sound->mixer_buffer, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    // 0.5 s at 22050 Hz is 11025 frames, so the tolerance of 0.001 s allows about 22 frames of
    // difference.
    EXPECT_NEAR(Audio_SoundLength(0), 0.5f, 0.001f);
    EXPECT_TRUE(Audio_IsPlaying(Audio_PlaySimpleSound(0, 1.0f, 0)));
}

// The refusal leaves the sound in its table with buffer id 0, and playing it must then fail
// quietly instead of starting a voice.
TEST_F(EngineTest, AnOggStreamOfMoreThanTwoChannelsIsRefused)
{
    const std::vector<uint8_t> ogg =
        encode_ogg(datafile::wav_image(datafile::sine_samples(440, 0.2, 22050, 6, 0.5), 6, 22050));
    if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
    datafile::SoundDefinition s = tone("snd_surround", 0);
    s.kind = 103;
    testing::internal::CaptureStdout();
    load({s}, {ogg});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("has 6 channels"), std::string::npos);
    EXPECT_EQ(Audio_GetSound(0)->mixer_buffer, 0);
    EXPECT_FALSE(Audio_IsPlaying(Audio_PlaySimpleSound(0, 1.0f, 0))) << "a sound without a buffer does not start";
}

// Origin 2 is the end of the data, so the offset is added to the size: 10 - 4 gives position 6.
// Reading 8 bytes from there returns the 4 that are left and stops at 10. An offset of +3 would
// land on 13, past the end, so the seek returns -1 and the position stays at 10.
TEST(OggMemoryTest, SeeksFromTheEndAddTheOffset)
{
    const uint8_t bytes[10] = {};
    audio::OggMemory m{bytes, 10, 0};
    EXPECT_EQ(audio::OggMem_Seek(&m, 0, 2), 0);
    EXPECT_EQ(audio::OggMem_Tell(&m), 10);
    EXPECT_EQ(audio::OggMem_Seek(&m, -4, 2), 0);
    EXPECT_EQ(audio::OggMem_Tell(&m), 6);
    uint8_t out[8];
    EXPECT_EQ(audio::OggMem_Read(out, 1, 8, &m), 4u);
    EXPECT_EQ(audio::OggMem_Seek(&m, 3, 2), -1);
    EXPECT_EQ(audio::OggMem_Tell(&m), 10);
}

TEST(SoundFamilyTest, TheFamilyRegistersItsBuiltRowsInOrder)
{
    ASSERT_EQ(audio::sound_family_size(), 96) << "95 audio builtins and MCI_command";
    EXPECT_STREQ(audio::sound_family_name(0), "audio_play_sound");
    EXPECT_STREQ(audio::sound_family_name(95), "MCI_command");
    Sound_RegisterBuiltins();
    // The lookups write table indices here; comparing them shows that rows keep their family order
    // once registered.
    int32_t play = -1, stop = -1, sync_debug = -1, debug = -1;
    EXPECT_TRUE(Function_LookupByName("audio_play_sound", &play));
    EXPECT_TRUE(Function_LookupByName("audio_stop_sound", &stop));
    EXPECT_LT(play, stop);
    EXPECT_TRUE(Function_LookupByName("audio_sync_group_debug", &sync_debug));
    EXPECT_TRUE(Function_LookupByName("audio_debug", &debug));
    EXPECT_LT(sync_debug, debug);
    // Registration filled a table shared by the whole process, so it is released before another
    // test runs.
    Builtin_FreeTable();
}

}  // namespace
}  // namespace audio_test
