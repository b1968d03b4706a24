// Audio groups loaded from their own files ("audiogroup%d.dat", written by tools/datafile) on the
// loader thread: progress, the Save-Load event the frame after the thread ends, refusals while
// loading, unloading once the group's voices are gone, and the failures that leave a group
// unloaded.
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/audio_builtins.h"
#include "audio/audio_groups.h"
#include "audio_fixture.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "runtime/ref_string.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// Guards the progress list, which the observer fills from the loader thread while the test reads
// it on the main thread.
std::mutex g_progress_lock;
std::vector<int32_t> g_progress;

// Sets up one sound in group 0 and three in group 1, whose file each test writes itself, or leaves
// out to provoke a failure.
class AudioGroupsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The process id in the name keeps test processes running side by side out of each other's
        // files.
        bundle_ = fs::temp_directory_path() / ("qx-groups-" + std::to_string(::getpid()));
        fs::create_directories(bundle_);
        data::set_bundle_directory(bundle_.string());
        std::vector<std::optional<datafile::SoundDefinition>> sounds = {tone("snd_main", 0)};
        for (int i = 0; i < 3; ++i) {
            // The entry index counts within the group's own file, so it starts again at 0 here.
            // Sound 3 is therefore snd_group2, with entry 2 of group 1.
            datafile::SoundDefinition s = tone("snd_group" + std::to_string(i), i);
            s.group = 1;
            sounds.push_back(s);
        }
        load(sounds, {tone_wav(0.2)}, {"audiogroup_default", "audiogroup1"});
        Sound_RegisterBuiltins();
        // The list outlives a single test, so it is emptied before the observer is installed. No
        // group load has started yet, so the lock is not needed.
        g_progress.clear();
        audio::set_group_progress_observer([](int32_t, int32_t progress) {
            std::lock_guard<std::mutex> l(g_progress_lock);
            g_progress.push_back(progress);
        });
    }
    void TearDown() override
    {
        Builtin_FreeTable();
        EngineTest::TearDown();  // joins a loader thread still running
        // Removed only after the loader thread has been joined, so the observer does not change
        // under a running load.
        audio::set_group_progress_observer(nullptr);
        // With an error code the removal reports failure without throwing, so a leftover file
        // cannot break the teardown.
        std::error_code ec;
        fs::remove_all(bundle_, ec);
        data::set_bundle_directory("");
    }

    void write_group_file(const std::vector<uint8_t>& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test starts loading it.
        std::ofstream(bundle_ / "audiogroup1.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    static double call(const char* name, std::initializer_list<double> args) { return call_builtin(name, reals(args)).real; }

    // Counts the Save-Load events (72) posted since the fixture's set-up, which empties the list.
    static int32_t group_events()
    {
        int32_t n = 0;
        for (const PostedMap& p : posted_maps()) n += p.event == 72 ? 1 : 0;
        return n;
    }

    fs::path bundle_;
};

TEST_F(AudioGroupsTest, AGroupFileWithAnEmptyAudioChunkIsAFormatError)
{
    // No file has been written yet, so this load fails on opening. Both failures return 0, and
    // only the printed line tells them apart.
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("audio_group_load", {1}), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load audiogroup1.dat\n"), std::string::npos);

    // A FORM header followed by an AUDO chunk of length 0: the file opens, but holds no entries.
    write_group_file({'F', 'O', 'R', 'M', 9, 9, 9, 9, 'A', 'U', 'D', 'O', 0, 0, 0, 0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("audio_group_load", {1}), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Format error loading audiogroup1.dat\n"), std::string::npos);
    EXPECT_EQ(call("audio_group_is_loaded", {1}), 0.0);

    EXPECT_EQ(call("audio_group_is_loaded", {0}), 1.0) << "group 0 without any file";
    EXPECT_EQ(call("audio_group_load_progress", {0}), 100.0);
    EXPECT_EQ(call("audio_group_load", {0}), 0.0);
    // Only groups 0 and 1 exist, so index 7 is refused.
    EXPECT_EQ(call("audio_group_load", {7}), 0.0);
    RValue name = call_builtin("audio_group_name", reals({1}));
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "audiogroup1");
    RValue none = call_builtin("audio_group_name", reals({5}));
    EXPECT_STREQ(RValue_StringTextOrEmpty(&none), "<undefined>");
    RValue_Release(&name);
    RValue_Release(&none);
}

TEST_F(AudioGroupsTest, AGroupLoadsOnItsThreadAndIsAnnouncedOnceTheFrameAfter)
{
    write_group_file(datafile::audio_group_file({tone_wav(0.1), tone_wav(0.1), tone_wav(0.3)}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("audio_group_load", {1}), 1.0);
    EXPECT_EQ(call("audio_group_load", {1}), 0.0) << "already loading";
    EXPECT_EQ(call("audio_play_sound", {3, 1, 0}), -1.0) << "its sounds wait for the group";
    // The event is posted from Audio_Tick, so the loop has to keep ticking while it waits. The
    // limit of 500 rounds of 5 ms, about 2.5 seconds, makes a stuck load fail the checks below
    // without hanging the test.
    for (int i = 0; i < 500 && group_events() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Audio_Tick();
    }
    // Extra ticks after the event give a second announcement the chance to show up in the count
    // below.
    Audio_Tick();
    Audio_Tick();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Audio group 1 -> Loading...\n"), std::string::npos);
    EXPECT_NE(out.find("snd_group2: Audio Group 1 is not loaded\n"), std::string::npos);
    EXPECT_NE(out.find("Audio group 1 -> Loaded\n"), std::string::npos);
    {
        std::lock_guard<std::mutex> l(g_progress_lock);
        // One report per entry, as a whole percentage rounded down: 1 of 3 gives 33, 2 of 3 gives
        // 66, 3 of 3 gives 100.
        EXPECT_EQ(g_progress, (std::vector<int32_t>{33, 66, 100}));
    }
    ASSERT_EQ(group_events(), 1) << "once per load";
    const DsMap* map = DsMap_FromIndex(posted_maps().back().map);
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("type")), "audiogroup_load");
    EXPECT_EQ(map->FindValue("group_id")->real, 1.0);
    EXPECT_EQ(call("audio_group_load_progress", {1}), 100.0);

    // Loaded: its sounds play; unloading waits for their voices.
    const double voice = call("audio_play_sound", {3, 1, 1});
    EXPECT_GT(voice, 400000.0);
    EXPECT_EQ(call("audio_group_unload", {1}), 1.0);
    EXPECT_EQ(call("audio_group_is_loaded", {1}), 0.0) << "from the moment of the call";
    EXPECT_GT(Audio_GetSound(3)->mixer_buffer, 0) << "kept while its voice is heard";
    // Unloading does not free the buffer at once. These ticks let the voice end, after which the
    // buffer and the file image are released.
    for (int i = 0; i < 4; ++i) Audio_Tick();
    EXPECT_EQ(Audio_GetSound(3)->mixer_buffer, -1);
    EXPECT_EQ(Audio_GetSound(3)->audio_data, nullptr) << "the file image is gone";
    // This load may still be running when the test ends; TearDown joins its thread.
    EXPECT_EQ(call("audio_group_load", {1}), 1.0) << "loadable again";
}

TEST_F(AudioGroupsTest, ALoaderThreadThatCannotStartLeavesTheGroupUnloaded)
{
    write_group_file(datafile::audio_group_file({tone_wav(0.1), tone_wav(0.1), tone_wav(0.1)}));
    // Affects one thread start only, so the second load below gets its thread.
    audio::fail_next_group_thread_for_test();
    EXPECT_EQ(call("audio_group_load", {1}), 0.0);
    // Ticks where a successful load would be announced, to show that a failed start posts no event
    // later either.
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_EQ(call("audio_group_is_loaded", {1}), 0.0);
    EXPECT_EQ(group_events(), 0);
    EXPECT_EQ(call("audio_group_load", {1}), 1.0) << "a later load may still succeed";
}

}  // namespace
}  // namespace audio_test
