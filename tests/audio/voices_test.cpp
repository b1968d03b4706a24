// Voices on the engine: playing and stopping, priority stealing, the soft stop's two frames,
// gains, fades, pitch, the channel count, and the sound look-ups.
#include "audio_fixture.h"
#include "audio/audio_voices.h"
#include "data/ds_map.h"
#include "runtime/ref_string.h"

namespace audio_test {
namespace {

// Plays sounds through the Audio_ calls and checks the outcome both through those calls and on the
// voice and sound objects behind them. The fixture loads one sound table for the tests that share
// it; the tests on the plain engine fixture bring their own options, groups or file bytes. A play
// hands back a voice id, and the playing, gain, pitch and name calls are given either such an id
// or a sound index. Stops and fades progress in Audio_Tick, so the order of ticks and checks
// matters. A changed channel count drops the voices, so it is set before the plays.
class VoicesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Slot 2 stays empty and slots 0 and 3 share a name, which the refusals and look-ups below
        // depend on. Slot 3 uses the second wave, which lasts one second.
        load({tone("snd_a", 0, 0.5f), tone("snd_b", 0), std::nullopt, tone("snd_a", 1)},
             {tone_wav(0.25), datafile::wav_image(datafile::sine_samples(1000, 1.0, 44100, 2, 0.5), 2, 44100)});
    }
};

TEST_F(VoicesTest, PlayGivesVoiceIdsAndStopEndsPlayingAtOnce)
{
    const int32_t v = Audio_PlaySimpleSound(0, 1.0f, 1);
    EXPECT_EQ(v, 400001);
    EXPECT_TRUE(Audio_IsPlaying(v));
    EXPECT_TRUE(Audio_IsPlaying(0)) << "a sound id asks for any of its voices";
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), 400002);
    Audio_StopSound(v);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_TRUE(Audio_IsPlaying(400002));

    // An empty slot and an index past the four loaded both give 0, while a play refused for lack
    // of a voice gives -1.
    EXPECT_EQ(Audio_PlaySimpleSound(2, 1.0f, 0), 0) << "an empty slot is no sound";
    EXPECT_EQ(Audio_PlaySimpleSound(77, 1.0f, 0), 0);
}

TEST_F(VoicesTest, ASoftStopIsFinalOnTheSecondTick)
{
    const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 1);
    // The first play of a fresh engine sits in the first slot. The pointer is taken before the
    // stop because the voice is watched after its id no longer counts as playing.
    AudioVoice* v = audio::voices()[0];
    Audio_StopSound(id);
    EXPECT_EQ(v->stopping, 1);
    EXPECT_FLOAT_EQ(v->priority, -1e9f) << "the first to be stolen";
    Audio_Tick();
    EXPECT_TRUE(v->active);
    Audio_Tick();
    EXPECT_FALSE(v->active);
    int32_t state = 0;
    // The voice's own flag says nothing about OpenAL, so the source is asked for its state as
    // well.
    alGetSourcei(v->source(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(VoicesTest, AtTheLimitAHigherPriorityStealsTheLowestAndALowerOneIsRefused)
{
    Audio_SetChannelCount(4);
    ASSERT_EQ(audio::voice_limit(), 4);
    std::vector<int32_t> ids;
    for (float p : {5.0f, 3.0f, 5.0f, 3.0f}) ids.push_back(Audio_PlaySimpleSound(0, p, 1));
    // An equal priority is not enough to steal: with 5, 3, 5, 3 playing, a new 3 is refused just
    // as a 2 is.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 3.0f, 1), -1) << "no voice below 3";
    EXPECT_EQ(Audio_PlaySimpleSound(0, 2.0f, 1), -1);

    // 4 takes the first voice of the lowest priority (3): the second voice.
    const int32_t stealer = Audio_PlaySimpleSound(0, 4.0f, 1);
    EXPECT_GT(stealer, ids.back());
    EXPECT_FALSE(Audio_IsPlaying(ids[1]));
    EXPECT_TRUE(Audio_IsPlaying(ids[0]));
    EXPECT_TRUE(Audio_IsPlaying(ids[3]));
    // The newcomer takes over the slot but gets a new id, so the old id stops answering while the
    // other slots keep theirs.
    EXPECT_EQ(audio::voices()[1]->voice_id, stealer);
    // Next, the remaining 3 goes.
    Audio_PlaySimpleSound(0, 4.0f, 1);
    EXPECT_FALSE(Audio_IsPlaying(ids[3]));
    // A softly stopped voice is stolen before any other.
    Audio_StopSound(ids[2]);
    // The slots now hold 5, 4, -1e9 and 4. Priority 1 gets in only because the stop dropped slot 2
    // below it.
    EXPECT_GT(Audio_PlaySimpleSound(0, 1.0f, 1), 0);
    EXPECT_EQ(audio::voices()[2]->priority, 1.0f);
}

TEST_F(VoicesTest, ChannelCountsRoundUpAndRebuildTheVoices)
{
    for (const auto& [asked, got] : std::vector<std::pair<int32_t, int32_t>>{{5, 6}, {1, 4}, {7, 10}, {128, 128}}) {
        // A voice is started before each change, so that an empty list afterwards shows the change
        // dropped it.
        Audio_PlaySimpleSound(0, 1.0f, 1);
        Audio_SetChannelCount(asked);
        EXPECT_EQ(audio::channel_count(), got) << asked;
        EXPECT_EQ(audio::voice_limit(), got);
        EXPECT_TRUE(audio::voices().empty() || got == 128);
    }
}

TEST_F(VoicesTest, GainsFadeAndPitchesClamp)
{
    const int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    AudioVoice* v = audio::voices()[0];
    Audio_SoundSetGain(1, 0.0f, 1000);
    AudioSound* s = Audio_GetSound(1);
    // The times count microseconds: the fade lasts 1000 ms, so moving both ends back by 500000
    // puts the present at its middle without waiting. The gain goes from 1 to 0 and should read
    // 0.5.
    s->fade_start_time -= 500000;  // half way through
    s->fade_end_time -= 500000;
    Audio_Tick();
    // The clock runs on between the calls; 0.02 of a one-second fade leaves about 20 ms for that.
    EXPECT_NEAR(s->gain, 0.5f, 0.02f);
    EXPECT_NEAR(audio::al_find_source(alcGetCurrentContext(), v->source())->gain, 0.5f, 0.02f);
    // The end is set to 1 and not 0, because 0 is what the field holds once a fade has finished.
    s->fade_end_time = 1;  // long past
    Audio_Tick();
    EXPECT_FLOAT_EQ(s->gain, 0.0f);
    EXPECT_EQ(s->fade_end_time, 0) << "the first frame past its end lands on the target";

    // A voice id addresses that one voice and a small index the sound itself. Pitch is held
    // between 0.0039 and 256 for both.
    Audio_SoundSetPitch(id, 0.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(id), 0.0039f);
    Audio_SoundSetPitch(1, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(1), 256.0f);
    // A time of 0 sets the gain at once: it reads back with no tick in between.
    Audio_SoundSetGain(id, 0.25f, 0);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(id), 0.25f);
}

TEST_F(VoicesTest, LookUpsAnswerForSoundsAndVoices)
{
    EXPECT_EQ(Audio_FindSoundByName("snd_a"), 3) << "the higher index wins";
    EXPECT_EQ(Audio_FindSoundByName("nothing"), -1);
    EXPECT_STREQ(Audio_GetName(1), "snd_b");
    // An index outside the table gives a fixed text, so the caller has a string to print either
    // way.
    EXPECT_STREQ(Audio_GetName(100000), "<undefined>");
    EXPECT_FLOAT_EQ(Audio_SoundLength(3), 1.0f) << "a second of 44.1 kHz stereo";
    EXPECT_FLOAT_EQ(Audio_SoundLength(2), -1.0f);
    const int32_t v = Audio_PlaySimpleSound(1, 1.0f, 0);
    EXPECT_STREQ(Audio_GetName(v), "snd_b");
    EXPECT_TRUE(Audio_Exists(1));
    EXPECT_FALSE(Audio_Exists(2));
    EXPECT_TRUE(Audio_Exists(v));
    EXPECT_EQ(Audio_GetType(1), 0);
}

TEST_F(EngineTest, WithoutTheOptionsAudioFlagNothingPlays)
{
    // The flag must be cleared before the load, which is why this test does not use the fixture
    // that loads in its set-up.
    runtime::options().audio = false;
    load({tone("snd", 0)}, {tone_wav(0.1)});
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), -1);
    EXPECT_NE(audio::output_device(), nullptr) << "the device still opens";
}

TEST_F(EngineTest, ASoundOfAnUnloadedGroupIsRefused)
{
    datafile::SoundDefinition later = tone("snd_later", 0);
    // Group 1 is the second name in the list given to load, "music". The sound has a table entry,
    // but its group is not loaded, so playing it gives -1.
    later.group = 1;
    load({tone("snd_now", 0), later}, {tone_wav(0.1)}, {"audiogroup_default", "music"});
    EXPECT_GT(Audio_PlaySimpleSound(0, 1.0f, 0), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), -1);
    EXPECT_STREQ(audio::group_name(1), "music");
}

TEST_F(EngineTest, ADamagedAudioEntryFailsTheLoad)
{
    datafile::DataFileWriter writer;
    datafile::write_gen8(writer, datafile::Gen8Definition{});
    datafile::write_sond(writer, {tone("snd", 0)});
    datafile::write_audo(writer, {tone_wav(0.01)});
    file_ = writer.finish();
    // The entry's size word claims more than the file holds.
    const uint32_t audo = writer.chunk_body_offset("AUDO");
    // The chunk body starts with the entry count, and the word after it is the first entry's
    // offset, counted from the start of the file.
    const uint32_t entry = runtime::FileView::load_u32(file_.data() + audo + 4);
    // The word is little-endian, so this is its top byte: the size becomes at least 0x7f000000,
    // over two billion bytes.
    file_[entry + 3] = 0x7f;
    EXPECT_FALSE(test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                           {"SOND", Audio_LoadChunk},
                                           {"AUDO", Audio_WAVsChunk}}));
}

}  // namespace
}  // namespace audio_test

namespace audio_test {
namespace {

// The poster lambda captures nothing, so it leaves what it received here. The -1 shows when it has
// not run.
int32_t g_posted_map = -1;
int32_t g_posted_event = -1;

TEST_F(EngineTest, TheAudioSystemEventPostsItsMap)
{
    Audio_SetMapPoster([](int32_t map, int32_t event) {
        g_posted_map = map;
        g_posted_event = event;
    });
    Audio_PostSystemStatus();
    // The poster is removed before the checks, because a failed ASSERT leaves the test at once and
    // would keep it installed.
    Audio_SetMapPoster(nullptr);
    EXPECT_EQ(g_posted_event, 75);
    const DsMap* map = DsMap_FromIndex(g_posted_map);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("event_type")), "audio_system_status");
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("status")), "available");
}

}  // namespace
}  // namespace audio_test
