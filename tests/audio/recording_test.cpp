// Recorders on SDL's disk driver, whose capture device reads a file: the device list, refusals,
// and the per-frame hand-over of the captured samples in buffers with event 73.
#include <chrono>
#include <thread>

#include "audio/audio_builtins.h"
#include "audio/audio_recording.h"
#include "audio_fixture.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"

namespace audio_test {
namespace {

namespace fs = std::filesystem;

struct PostedBuffer {
    int32_t map;
    int32_t buffer;
    int32_t event;
};
// At namespace scope because the poster lambda captures nothing and can reach only static storage.
std::vector<PostedBuffer> g_posted;

class RecordingTest : public EngineTest {
protected:
    // Points SDL's disk driver at the prepared input through the environment, which has to be in
    // place before a test body counts or starts recorders.
    void SetUp() override
    {
        EngineTest::SetUp();
        const std::string stem = fs::temp_directory_path() / ("qx-rec-" + std::to_string(::getpid()));
        input_ = stem + ".in";
        output_ = stem + ".out";
        // A ramp of 4 s at 16 kHz: every sample says where it stood in the input.
        std::vector<int16_t> samples(16000 * 4);
        // Values run from 1 to 30000 and are never 0, so a zero in the capture cannot come from
        // the ramp. The ramp wraps after 30000 samples, 1.875 s, which is beyond the roughly 1.5 s
        // the test waits.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(1 + i % 30000);
        std::ofstream(input_, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        // An unset variable and an empty one are both kept as an empty string, and TearDown unsets
        // the variable in either case.
        saved_driver_ = driver != nullptr ? driver : "";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", input_.c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        load({tone("snd_a", 0)}, {tone_wav(0.1)});
        g_posted.clear();
        Audio_SetMapBufferPoster([](int32_t map, int32_t buffer, int32_t event) { g_posted.push_back({map, buffer, event}); });
    }
    void TearDown() override
    {
        // Removed before the engine shuts down, so nothing posted during shutdown reaches the
        // list.
        Audio_SetMapBufferPoster(nullptr);
        EngineTest::TearDown();
        if (saved_driver_.empty()) ::unsetenv("SDL_AUDIODRIVER");
        else ::setenv("SDL_AUDIODRIVER", saved_driver_.c_str(), 1);
        ::unsetenv("SDL_DISKAUDIOFILEIN");
        ::unsetenv("SDL_DISKAUDIOFILE");
        std::error_code ec;
        fs::remove(input_, ec);
        fs::remove(output_, ec);
    }

    std::string input_, output_, saved_driver_;
};

// Refusals come first, while no device list exists, then one recording runs and its buffers are
// joined and checked against the ramp.
TEST_F(RecordingTest, TheDiskDriversInputComesBackInBuffersWithEvent73)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1) << "no list before the count";
    EXPECT_EQ(Audio_StopRecording(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("audio_get_recorder_info: device 0 not available\n"), std::string::npos);
    EXPECT_NE(out.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);

    // The count builds the device list, so it has to come before the info and start calls that use
    // index 0.
    ASSERT_GE(Audio_GetRecorderCount(), 1);
    const DsMap* info = DsMap_FromIndex(Audio_GetRecorderInfo(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->FindValue("sample_rate")->real, 16000.0);
    EXPECT_EQ(Audio_StartRecording(0), 0);
    testing::internal::CaptureStdout();
    // A second start on the same device is refused, and the first recording carries on.
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("device 0 already recording"), std::string::npos);

    // Samples are handed over inside Audio_Tick, so the loop has to keep ticking. It ends at four
    // buffers or after about 1.5 s; two are enough for the checks below.
    for (int i = 0; i < 150 && g_posted.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_EQ(Audio_StopRecording(0), 0);
    ASSERT_GE(g_posted.size(), 2u);
    std::vector<int16_t> joined;
    for (const PostedBuffer& p : g_posted) {
        EXPECT_EQ(p.event, 73);
        const DsMap* m = DsMap_FromIndex(p.map);
        EXPECT_EQ(m->FindValue("buffer_id")->real, double(p.buffer));
        EXPECT_EQ(m->FindValue("channel_index")->real, 0.0);
        const IBuffer* b = BufferManager_GetBuffer(p.buffer);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(m->FindValue("data_len")->real, double(b->used_size));
        // 3200 bytes are 1600 samples of 16 bits, which is 0.1 s at 16 kHz.
        EXPECT_GT(b->used_size, 3200) << "more than a tenth of a second a buffer";
        const auto* s = reinterpret_cast<const int16_t*>(b->data);
        joined.insert(joined.end(), s, s + b->used_size / 2);
    }
    // The joined buffers hold the input in order from near its start (what arrived before the
    // capture started may be silence).
    size_t first = 0;
    while (first < joined.size() && joined[first] == 0) ++first;
    // If everything captured were silence, first would equal the size and the next line would read
    // past the end.
    ASSERT_LT(first, joined.size());
    // A ramp value v stands at input sample v - 1, so a value below 1600 lies in the first 0.1 s.
    EXPECT_LT(joined[first], 1600) << "within the first tenth of a second of the input";
    size_t breaks = 0;
    // Counts each place where a sample is not its predecessor plus one: 5, 6, 8 gives one break.
    // Lost, repeated or swapped samples all show up here, also across the seams between buffers.
    for (size_t i = first + 1; i < joined.size(); ++i) breaks += joined[i] != joined[i - 1] + 1 ? 1 : 0;
    EXPECT_EQ(breaks, 0u);
}

}  // namespace
}  // namespace audio_test
