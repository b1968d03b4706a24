// The video player over FFmpeg with a clip ffmpeg makes: events, duration, the first frame against
// ffmpeg's own RGBA decode, one player at a time, and the paths it refuses.
#include <chrono>
#include <thread>

#include "audio/video_player.h"
#include "audio_fixture.h"
#include "data/save_area.h"
#include "data/ds_map.h"
#include "platform/video_decoder.h"
#include "runtime/ref_string.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own bundle folder holding a fresh clip and that clip's first frame as raw
// RGBA. Without ffmpeg, have_clip_ stays false and the tests that need the clip skip themselves.
class VideoTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        bundle_ = fs::temp_directory_path() / ("qx-video-" + std::to_string(::getpid()));
        fs::create_directories(bundle_);
        data::set_bundle_directory(bundle_.string());
        // Two seconds at 10 frames a second, 64x48, with a sine tone as the sound track. The
        // gradient changes slowly and the quality is high, which keeps compression differences
        // small.
        const std::string clip = (bundle_ / "clip.mp4").string();
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i gradients=size=64x48:rate=10:duration=2:speed=0.01:seed=1 "
                                 "-f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -q:v 2 -c:a aac -shortest '" +
                                 clip + "'";
        const std::string reference = "ffmpeg -loglevel error -y -i '" + clip +
                                      "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + (bundle_ / "first.rgba").string() + "'";
        // The reference is decoded from the finished clip, so the second command runs only if the
        // first succeeded.
        have_clip_ = std::system(make.c_str()) == 0 && std::system(reference.c_str()) == 0;
    }
    void TearDown() override
    {
        // The player is closed first, while the engine and the clip it opened still exist.
        audio::free_video();
        EngineTest::TearDown();
        data::set_bundle_directory("");
        std::error_code ec;
        fs::remove_all(bundle_, ec);
    }

    // Keeps only maps posted with event 70 and returns their "type" texts in posting order.
    std::vector<std::string> video_events() const
    {
        std::vector<std::string> out;
        for (const PostedMap& p : posted_maps())
            if (p.event == 70) out.push_back(RValue_StringTextOrEmpty(DsMap_FromIndex(p.map)->FindValue("type")));
        return out;
    }

    fs::path bundle_;
    bool have_clip_ = false;
};

TEST_F(VideoTest, AClipPlaysFromStartToEndWithItsFramesAndEvents)
{
    if (!have_clip_) GTEST_SKIP() << "ffmpeg is not installed";
    VideoPlayer_Open("clip.mp4");
    EXPECT_EQ(audio::video_state(), 1);
    // The duration counts 10000 units a second: 2 s gives 20000, and the tolerance of 100 is 0.01
    // s.
    EXPECT_NEAR(Video_GetDuration(), 20000, 100);
    EXPECT_EQ(Video_GetFrameWidth(), 64);
    EXPECT_EQ(Video_GetFrameHeight(), 48);
    testing::internal::CaptureStdout();
    // Opening while a clip is open is refused and leaves the first clip running, which the rest of
    // the test relies on.
    VideoPlayer_Open("clip.mp4");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Please close video player before attempting to play a new one\n"),
              std::string::npos);

    std::vector<uint8_t> frame(64 * 48 * 4);
    bool first = false;
    for (int i = 0; i < 300 && !first; ++i) {
        VideoPlayer_Update();
        // The frame is copied only once the state is 2. The 2 ms sleep is short against the 100 ms
        // a frame lasts, so the copy should catch the first frame and not a later one.
        first = audio::video_state() == 2 && Video_CopyFrame(frame.data(), 64, 48);
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(Video_GetStatus(), 2);
    std::ifstream in(bundle_ / "first.rgba", std::ios::binary);
    std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), {});
    // Both must be 64 * 48 * 4 = 12288 bytes, or the loop below would index past the shorter one.
    ASSERT_EQ(reference.size(), frame.size());
    int worst = 0;
    for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(int(frame[i]) - int(reference[i])));
    EXPECT_LE(worst, 6) << "the first frame against ffmpeg's RGBA decode";

    // Playback advances through VideoPlayer_Update. 400 passes of 10 ms allow at least 4 s, twice
    // the clip's length.
    for (int i = 0; i < 400 && audio::video_state() != 9; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        VideoPlayer_Update();
    }
    EXPECT_EQ(audio::video_state(), 9);
    // The list is compared as a whole, so the refused second open must not have posted an event of
    // its own.
    EXPECT_EQ(video_events(), (std::vector<std::string>{"video_start", "video_end"}));
    EXPECT_EQ(Video_GetDrawStatus(), -1);
}

TEST_F(VideoTest, PathsOutsideTheSaveAreaAndTheBundleAreRefused)
{
    if (!have_clip_) GTEST_SKIP() << "ffmpeg is not installed";
    // A real, playable copy outside the bundle, so that its refusal is due to where it lies and
    // not to a missing file.
    const fs::path outside = fs::temp_directory_path() / ("qx-video-outside-" + std::to_string(::getpid()) + ".mp4");
    fs::copy_file(bundle_ / "clip.mp4", outside, fs::copy_options::overwrite_existing);
    // An absolute path, a climb out of the bundle, a file URL and a name that does not exist. The
    // bundle folder sits directly in the temporary folder, so "../" plus the file name does reach
    // the copy.
    for (const std::string& path : {outside.string(), std::string("../") + outside.filename().string(),
                                    std::string("file://") + outside.string(), std::string("no-such.mp4")}) {
        testing::internal::CaptureStdout();
        VideoPlayer_Open(path.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("neither in the save area nor in the game bundle"), std::string::npos) << path << out;
        EXPECT_EQ(audio::video_state(), 0) << path << ": the player stays closed";
    }
    std::error_code ec;
    fs::remove(outside, ec);
}

TEST(VideoConversion, TheIntegerFormulaGivesLimitedRangeBlackWhiteAndRed)
{
    // Four bytes hold two pixels as Y, U, Y, V, with U and V shared by the pair. Luma 16 and 235
    // with neutral chroma 128 are black and white; 81 with U 90 and V 240 is red.
    const uint8_t yuyv[12] = {16, 128, 235, 128, 81, 90, 81, 240, 16, 128, 16, 128};
    uint8_t rgba[24];
    platform::VideoDecoder::yuyv_to_rgba(yuyv, 6, rgba);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    // The third pixel starts at byte 8. Red does not land exactly on 255, 0, 0 in integer
    // arithmetic, so each channel gets a margin of 5.
    EXPECT_GE(rgba[8], 250);
    EXPECT_LE(rgba[9], 5);
    EXPECT_LE(rgba[10], 5);
}

}  // namespace
}  // namespace audio_test
