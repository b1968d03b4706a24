// video_draw over a real clip (ffmpeg makes it) on the EGL surfaceless device: the surface and
// buffer follow the frame size, the frame reaches the surface, and the first call after the
// video closed frees both and answers [-1, -1, -1].
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/video_builtins.h"
#include "audio/video_player.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "host_reset.h"
#include "render/frame.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/array.h"
#include "runtime/ref_string.h"

namespace {

namespace fs = std::filesystem;

// The fixture makes a two-second 64x48 clip in a temporary bundle directory and opens a render
// frame, because video_draw needs both a file to play and a device to draw on. The test then
// alternates VideoPlayer_Update and draw() until a frame arrives, reads the surface back through a
// buffer and closes the video. Surface and frame buffer outlast the close and go with the next
// draw, so the checks after it depend on that order.
class VideoDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        // The process id keeps test processes running side by side out of each other's directory.
        bundle_ = fs::temp_directory_path() / ("qx-video-draw-" + std::to_string(::getpid()));
        fs::create_directories(bundle_);
        data::set_bundle_directory(bundle_.string());
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=2 "
                                 "-c:v mpeg4 -q:v 2 '" + (bundle_ / "clip.mp4").string() + "'";
        // A failed command is just noted here, and the test then skips instead of failing.
        have_clip_ = std::system(make.c_str()) == 0;
        render::install_texture_and_surface_hooks();
        render::install_buffer_surface_services();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        audio::free_video();
        host_test::reset_all_state();
        data::set_bundle_directory("");
        // With an error code remove_all does not throw, so a leftover directory cannot fail the
        // test.
        std::error_code ec;
        fs::remove_all(bundle_, ec);
    }

    static std::vector<double> draw()
    {
        // The numbers are copied out before the release, as the result holds a reference to the
        // array.
        RValue result = RValue_MakeUndefined();
        audio::Fvideo_draw(result, nullptr, nullptr, 0, nullptr);
        std::vector<double> out;
        for (int i = 0; i < Array_GetLength(result.arr); ++i) out.push_back(Array_GetElement(result.arr, i)->real);
        RValue_Release(&result);
        return out;
    }

    fs::path bundle_;
    bool have_clip_ = false;
};

TEST_F(VideoDraw, TheFrameReachesASurfaceOfItsSizeAndBothGoWhenTheVideoCloses)
{
    if (!have_clip_) GTEST_SKIP() << "ffmpeg is not installed";
    EXPECT_EQ(draw(), (std::vector<double>{-1, -1, -1}));
    VideoPlayer_Open("clip.mp4");
    std::vector<double> answer;
    // A frame may take a while to be ready, so this polls for up to 300 x 5 ms = 1.5 s of sleep. A
    // first element of 0 means that a frame was drawn.
    for (int i = 0; i < 300; ++i) {
        VideoPlayer_Update();
        answer = draw();
        if (answer[0] == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(answer.size(), 3u);
    ASSERT_EQ(answer[0], 0) << "a frame was drawn";
    const int32_t surface = int32_t(answer[1]);
    ASSERT_TRUE(Surface_Exists(surface));
    EXPECT_EQ(Surface_GetWidth(surface), 64);
    EXPECT_EQ(Surface_GetHeight(surface), 48);
    // The third element stays -1 even though a frame buffer exists, as the buffer count at the end
    // shows.
    EXPECT_EQ(answer[2], -1);

    // The surface holds the frame: opaque texels, not all of one colour.
    const int32_t check = BufferManager_CreateBuffer(64 * 48 * 4, buffer_fixed, 1);
    IBuffer* pixels = BufferManager_GetBuffer(check);
    ASSERT_NE(pixels, nullptr);
    pixels->GetSurface(surface);
    // One alpha below 255 clears opaque for good; one texel that differs from the first sets
    // varied.
    bool opaque = true, varied = false;
    for (int i = 0; i < 64 * 48; ++i) {
        opaque = opaque && pixels->data[i * 4 + 3] == 255;
        varied = varied || std::memcmp(pixels->data + i * 4, pixels->data, 4) != 0;
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(varied);
    BufferManager_DeleteBuffer(check);

    // The same surface on the next draw (no remaking at an unchanged size).
    for (int i = 0; i < 50; ++i) {
        VideoPlayer_Update();
        answer = draw();
        if (answer[0] == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If no further frame came within the 50 tries, there is nothing to compare and the check is
    // left out.
    if (answer[0] == 0) EXPECT_EQ(int32_t(answer[1]), surface);

    VideoPlayer_Close();
    // Closing completes during updates, so they run until state 9 is reached, at most 100 times.
    for (int i = 0; i < 100 && audio::video_state() != 9; ++i) VideoPlayer_Update();
    ASSERT_EQ(audio::video_state(), 9);
    // Counted before the next draw, since it is that call, not the close, which frees the buffer.
    int32_t buffers = BufferManager_CountBuffers(nullptr);
    EXPECT_EQ(draw(), (std::vector<double>{-1, -1, -1}));
    EXPECT_FALSE(Surface_Exists(surface));
    EXPECT_EQ(BufferManager_CountBuffers(nullptr), buffers - 1) << "the frame buffer is gone";
}

}  // namespace
