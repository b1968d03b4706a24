// The video decoder on clips ffmpeg makes: frames of an odd width, through the direct 4:2:0 path and
// through the scaler, come out whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/video_decoder.h"

namespace {

namespace fs = std::filesystem;

// Makes a short red clip in each pixel format, waits for the decoder to deliver a frame, and
// checks every pixel of it. With 15 columns, 4:2:0 chroma is 8 samples wide, and the last sample
// serves column 14 alone.
TEST(VideoDecoder, FramesOfAnOddWidthAreWholeToTheLastColumn)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("qx-decoder-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const char* format : {"yuv420p", "yuv444p"}) {
        SCOPED_TRACE(format);
        const std::string clip = (folder / (std::string(format) + ".mkv")).string();
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:size=16x10:rate=10:duration=0.5 "
                                 "-vf scale=15:9 -c:v ffv1 -pix_fmt " +
                                 std::string(format) + " '" + clip + "'";
        if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg is not installed";
        platform::VideoDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.open(clip, false, &error)) << error;
        ASSERT_EQ(decoder.width(), 15);
        ASSERT_EQ(decoder.height(), 9);
        std::vector<uint8_t> frame(15 * 9 * 4, 0);
        bool got = false;
        // copy_frame returns false until a frame is ready, so this polls for about a second at
        // most: 500 tries, 2 ms apart.
        for (int i = 0; i < 500 && !got; ++i) {
            got = decoder.copy_frame(frame.data(), int64_t(frame.size()));
            if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(got);
        int wrong = 0;
        for (size_t p = 0; p < frame.size(); p += 4) {
            const bool red = frame[p] > 220 && frame[p + 1] < 40 && frame[p + 2] < 40 && frame[p + 3] == 255;
            // Counts every bad pixel but describes only the first. Rows are packed without
            // padding, so pixel 29 is column 14 of row 1.
            if (!red && wrong++ == 0)
                ADD_FAILURE() << "pixel " << (p / 4) % 15 << "," << (p / 4) / 15 << " is " << int(frame[p]) << ","
                              << int(frame[p + 1]) << "," << int(frame[p + 2]) << "," << int(frame[p + 3]);
        }
        EXPECT_EQ(wrong, 0);
        decoder.close();
    }
    std::error_code ec;
    // The error_code overload does not throw when the folder cannot be removed.
    fs::remove_all(folder, ec);
}

}  // namespace
