// Sync groups: streamed sounds summed by the group's thread into one source, and streams made
// from files at run time.
#include <chrono>
#include <thread>

#include "audio/audio_debug.h"
#include "audio/audio_groups.h"
#include "audio/audio_streams.h"
#include "audio/ogg_stream.h"
#include "audio_fixture.h"
#include "data/save_area.h"
#include "render/debug_overlay.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// A folder that stands for the game's bundle while it lives: the files written into it are what
// the game opens by name.
struct TemporaryBundle {
    fs::path path;
    explicit TemporaryBundle(const char* name)
        : path(fs::temp_directory_path() / (name + std::to_string(::getpid())))
    {
        fs::create_directories(path);
        data::set_bundle_directory(path.string());
    }
    ~TemporaryBundle()
    {
        data::set_bundle_directory("");
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const char* file, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(path / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

class SyncGroupsTest : public EngineTest {
protected:
    // Two compressed (streamed) full-scale tones and one plain WAVE sound.
    bool load_sounds()
    {
        const std::vector<uint8_t> ogg =
            encode_ogg(datafile::wav_image(datafile::sine_samples(440, 0.3, 44100, 2, 1.0), 2, 44100));
        if (ogg.empty()) return false;
        datafile::SoundDefinition a = tone("snd_a", 0), b = tone("snd_b", 0), plain = tone("snd_plain", 1);
        a.kind = b.kind = 102;
        load({a, b, plain}, {ogg, tone_wav(0.1)});
        return true;
    }

    static int32_t state_of(int32_t source)
    {
        int32_t state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
};

TEST_F(SyncGroupsTest, ALoopingGroupOfTwoFullScaleSoundsClampsItsSum)
{
    if (!load_sounds()) GTEST_SKIP() << "oggenc is not installed";
    const int32_t g = Audio_CreateSyncGroup(1);
    EXPECT_EQ(g, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 2), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: cannot play uncompressed sounds in a sync group\n"),
              std::string::npos);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), 1);
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    const int32_t source = COggAudio::SyncGroupSource(g);
    // 0.3 s loops: after 0.8 s the group has gone round more than twice and still plays.
    for (int i = 0; i < 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    EXPECT_EQ(state_of(source), AL_PLAYING);
    EXPECT_GT(Audio_SyncGroupGetTrackPos(g), 0.0);
    EXPECT_LE(Audio_SyncGroupGetTrackPos(g), 0.35) << "the position stays within the longest sound";

    // Paused, the thread mixes no more: the queued blocks can be read.
    Audio_PauseSyncGroup(g);
    for (int i = 0; i < 50 && state_of(source) != AL_PAUSED; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(state_of(source), AL_PAUSED);
    int32_t lowest = 0, highest = 0;
    for (const ALbuffer* b = audio::al_find_source(alcGetCurrentContext(), source)->queue_head; b != nullptr;
         b = b->queue_next) {
        const auto* s = reinterpret_cast<const int16_t*>(b->data);
        for (uint32_t i = 0; i < b->size / 2; ++i) {
            lowest = std::min<int32_t>(lowest, s[i]);
            highest = std::max<int32_t>(highest, s[i]);
        }
    }
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32767) << "clamped at -32767, not -32768";
    Audio_ResumeSyncGroup(g);
    Audio_StopSyncGroup(g);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(g), -1.0);
}

// The debug switches replace the overlay word; the views read a playing group and the mixer while
// the main thread changes the sounds' gains (which the group's thread reads as it mixes).
TEST_F(SyncGroupsTest, DebugViewsFollowTheirSwitchesAndReadAPlayingGroup)
{
    int32_t flags = render::kOverlayBand | render::kOverlayFps;
    render::DebugOverlayServices services;
    services.flags = &flags;
    render::DebugOverlay_SetServices(services);
    Audio_SetDebug(1);
    EXPECT_EQ(flags, render::kOverlayAudio);
    Audio_SetDebug(0);
    EXPECT_EQ(flags, 0);
    Audio_SetSyncGroupDebug(3);
    EXPECT_EQ(flags, render::kOverlayAudioGroups);
    EXPECT_EQ(COggAudio::DebugSyncGroup(), 3);
    Audio_DrawSyncGroupDebug();  // no such group: the count line only

    if (!load_sounds()) GTEST_SKIP() << "oggenc is not installed";
    const int32_t g = Audio_CreateSyncGroup(1);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    Audio_SetSyncGroupDebug(g);
    for (int i = 0; i < 40; ++i) {
        Audio_SoundSetGain(i % 2, (i % 4) < 2 ? 0.25f : 1.0f, 0);
        Audio_DrawSyncGroupDebug();
        ALu_DrawAudioDebug();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Audio_Tick();
    }
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    Audio_SetSyncGroupDebug(-1);
    EXPECT_EQ(flags, 0);
    Audio_StopSyncGroup(g);
    Audio_DestroySyncGroup(g);
    render::DebugOverlay_Reset();
}

TEST_F(SyncGroupsTest, AGroupWhoseSoundsEndStopsItself)
{
    if (!load_sounds()) GTEST_SKIP() << "oggenc is not installed";
    const int32_t g = Audio_CreateSyncGroup(0);
    Audio_PlayInSyncGroup(g, 0);
    Audio_StartSyncGroup(g);
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
        stopped = !Audio_SyncGroupIsPlaying(g);
    }
    EXPECT_TRUE(stopped);
}

TEST_F(SyncGroupsTest, AStreamIsMadeFromAFileAndFreedOnceNothingPlaysIt)
{
    if (!load_sounds()) GTEST_SKIP() << "oggenc is not installed";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_CreateStream("no-such-music.ogg"), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("audio_create_stream : could not file file 'no-such-music.ogg'"),
              std::string::npos);
    EXPECT_EQ(Audio_DestroyStream(299999), -1);
    EXPECT_EQ(Audio_DestroyStream(400000), -1);

    const TemporaryBundle bundle("qx-stream-");
    bundle.write("music.ogg",
                 encode_ogg(datafile::wav_image(datafile::sine_samples(440, 0.3, 44100, 2, 0.5), 2, 44100)));
    const int32_t id = Audio_CreateStream("music.ogg");
    EXPECT_EQ(id, 300000);
    EXPECT_NEAR(Audio_SoundLength(id), 0.3f, 0.01f);
    const int32_t voice = Audio_PlaySimpleSound(id, 1.0f, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_DestroyStream(id), 1);
    EXPECT_TRUE(Audio_Exists(id)) << "keeps its slot until the streaming layer frees it";
    for (int i = 0; i < 100 && Audio_Exists(id); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_FALSE(Audio_Exists(id));
    EXPECT_EQ(Audio_DestroyStream(id), -1);
}

// A destroyed stream that a sync group holds stays in place until the group goes: the group's
// thread decodes it again at the next start and its position reads the stream's rate.
TEST_F(SyncGroupsTest, ADestroyedStreamInASyncGroupLivesUntilTheGroupGoes)
{
    if (!load_sounds()) GTEST_SKIP() << "oggenc is not installed";
    const TemporaryBundle bundle("qx-sync-stream-");
    bundle.write("layer.ogg",
                 encode_ogg(datafile::wav_image(datafile::sine_samples(440, 0.2, 22050, 1, 0.5), 1, 22050)));
    const int32_t id = Audio_CreateStream("layer.ogg");
    const int32_t g = Audio_CreateSyncGroup(0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, id), 0);
    EXPECT_EQ(Audio_DestroyStream(id), 1);
    for (int i = 0; i < 5; ++i) Audio_Tick();
    EXPECT_TRUE(Audio_Exists(id)) << "the group still names the stream";
    Audio_StartSyncGroup(g);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_GE(Audio_SyncGroupGetTrackPos(g), 0.0);
    Audio_DestroySyncGroup(g);
    Audio_Tick();
    EXPECT_FALSE(Audio_Exists(id)) << "freed once the group has gone";
}

// A sync group decodes its sounds from the audio group's file image: the image stays while the
// sync group plays, and goes once the sync group has stopped.
TEST_F(SyncGroupsTest, AnAudioGroupUnloadsOnlyOnceItsSyncGroupHasStopped)
{
    const std::vector<uint8_t> ogg =
        encode_ogg(datafile::wav_image(datafile::sine_samples(440, 0.3, 44100, 2, 0.5), 2, 44100));
    if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
    const TemporaryBundle bundle("qx-sync-group-");
    bundle.write("audiogroup1.dat", datafile::audio_group_file({ogg}));
    datafile::SoundDefinition layer = tone("snd_layer", 0);
    layer.kind = 102;
    layer.group = 1;
    load({tone("snd_main", 0), layer}, {tone_wav(0.1)}, {"audiogroup_default", "audiogroup1"});
    ASSERT_TRUE(AudioGroupTable_Load(1));
    for (int i = 0; i < 200 && !AudioGroupTable_IsLoaded(1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Audio_Tick();
    }
    ASSERT_TRUE(AudioGroupTable_IsLoaded(1));

    const int32_t g = Audio_CreateSyncGroup(1);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), 0);
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(AudioGroupTable_Unload(1));
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_NE(Audio_GetSound(1)->compressed_bytes, nullptr) << "the sync group still decodes it";
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));

    Audio_StopSyncGroup(g);
    // Up to 5 s: the group's thread takes the stop on its next pass, later on a loaded machine.
    for (int i = 0; i < 500 && Audio_GetSound(1)->compressed_bytes != nullptr; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_EQ(Audio_GetSound(1)->compressed_bytes, nullptr) << "unloaded once the sync group stopped";
    Audio_DestroySyncGroup(g);
}

}  // namespace
}  // namespace audio_test
