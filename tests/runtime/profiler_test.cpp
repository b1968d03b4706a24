// The profiler on a hand-moved clock: the call tree, the dump's text, paused frames, the scope
// guard on an exception, and the debugger's data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/profiler.h"
#include "runtime/runtime_state.h"

namespace {

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::set_manual_clock(&clock_);
        dump_ = (std::filesystem::temp_directory_path() / ("qx-profile-" + std::to_string(::getpid()) + ".txt")).string();
    }
    void TearDown() override
    {
        std::filesystem::remove(dump_);
        runtime::reset_state();
    }

    void advance(int64_t us) { clock_.fetch_add(us); }
    std::vector<std::string> dump_lines()
    {
        std::ifstream in(dump_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // One frame: a 1 ms gap (the wait), the step with HandleStep (100 us) at the top and again
    // (50 us) under HandleMouse.
    void frame()
    {
        Profiler::StartFrame();
        {
            runtime::ProfileScope sync(Profiler::RoomSpeedSync);
            advance(1000);
        }
        Profiler::BeginStep();
        Profiler::BeginSection(Profiler::kKindEngine, Profiler::HandleStep);
        advance(100);
        Profiler::EndSection();
        Profiler::BeginSection(Profiler::kKindEngine, Profiler::HandleMouse);
        Profiler::BeginSection(Profiler::kKindEngine, Profiler::HandleStep);
        advance(50);
        Profiler::EndSection();
        advance(10);
        Profiler::EndSection();
        Profiler::EndStep();
        Profiler::EndFrame();
    }

    std::atomic<int64_t> clock_{1000000};
    std::string dump_;
};

TEST_F(ProfilerTest, TheDumpSumsASectionUnderTwoParentsIntoOneRowLargestFirst)
{
    Profiler::SetGameFileName("/games/tamborell.win");
    Profiler::Init(dump_.c_str(), 0);
    for (int k = 0; k < 4; ++k) frame();
    Profiler::DumpIfRequested();

    const std::vector<std::string> lines = dump_lines();
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "/games/tamborell.win (Win32)");
    EXPECT_EQ(lines[1], "Frame Count:                   4");
    EXPECT_EQ(lines[2], "Frame total ms:                4");  // 4 x 1,160 us
    EXPECT_EQ(lines[3], "Average frame time(ms):        1.00");
    EXPECT_EQ(lines[4], "Average step time(ms):         0.16");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].substr(0, 4), "CALL");
    // RoomSpeedSync 1,000; DoAStep 160; HandleStep 100 + 50 from two places; HandleMouse 60.
    char expected[256];
    std::snprintf(expected, sizeof expected, "%-50s %-12.3f %-12.3f %.3f", "[RoomSpeedSync]", 1.0, 1.0, 1.0);
    EXPECT_EQ(lines[7], expected);
    std::snprintf(expected, sizeof expected, "%-50s %-12.3f %-12.3f %.3f", "[DoAStep]", 0.16, 0.16, 1.0);
    EXPECT_EQ(lines[8], expected);
    std::snprintf(expected, sizeof expected, "%-50s %-12.3f %-12.3f %.3f", "[HandleStep]", 0.15, 0.075, 2.0);
    EXPECT_EQ(lines[9], expected);
    std::snprintf(expected, sizeof expected, "%-50s %-12.3f %-12.3f %.3f", "[HandleMouse]", 0.06, 0.06, 1.0);
    EXPECT_EQ(lines[10], expected);
    EXPECT_EQ(lines.size(), 11u);
}

TEST_F(ProfilerTest, APausedFrameCountsNothingAndADisabledProfilerMeasuresNothing)
{
    Profiler::Init(dump_.c_str(), 0);
    frame();
    Profiler::SetPaused(true);
    frame();
    EXPECT_FALSE(Profiler::Active());
    Profiler::SetPaused(false);
    frame();
    Profiler::DumpToFile();
    const std::vector<std::string> lines = dump_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Frame Count:                   2");

    // Without a dump file (and without the debugger switching it on) nothing is measured.
    Profiler::Init(nullptr, 0);
    Profiler::StartFrame();
    EXPECT_FALSE(Profiler::Active());
    runtime::ProfileScope scope(Profiler::DrawRoom);
    EXPECT_EQ(Profiler::Depth(), 0);
}

TEST_F(ProfilerTest, AnExceptionLeavesNoSectionOpenAndClosingWithNoneOpenDoesNothing)
{
    Profiler::Init(dump_.c_str(), 0);
    Profiler::StartFrame();
    EXPECT_EQ(Profiler::Depth(), 0);
    Profiler::EndSection();  // nothing open: nothing happens
    EXPECT_EQ(Profiler::Depth(), 0);
    try {
        runtime::ProfileScope outer(Profiler::HandleStep);
        Profiler::BeginSection(Profiler::kKindCode, 3);  // left open by the throw
        Profiler::BeginSection(Profiler::kKindBuiltin, 7);
        EXPECT_EQ(Profiler::Depth(), 3);
        throw std::runtime_error("script exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Profiler::Depth(), 0);
    // The next section is a child of the root again, not of the abandoned ones.
    Profiler::BeginSection(Profiler::kKindEngine, Profiler::DrawRoom);
    Profiler::EndSection();
    Profiler::EndFrame();
    std::vector<uint8_t> data;
    Profiler::WriteDebuggerData(data);
    // frames, 3 totals, node count 5 (root, HandleStep, code 3, builtin 7, DrawRoom), 5 words a node.
    ASSERT_GE(data.size(), 4u * (5 + 5 * 5 + 1));
    auto word = [&](size_t i) {
        uint32_t v;
        std::memcpy(&v, data.data() + 4 * i, 4);
        return v;
    };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(4), 5u);
    EXPECT_EQ(word(5 + 5 * 1), 600004u);                // HandleStep: kind 6, index 4
    EXPECT_EQ(word(5 + 5 * 2), 100003u);                // code entry 3 under it
    EXPECT_EQ(word(5 + 5 * 3), 7u);                     // builtin 7 under that
    EXPECT_EQ(word(5 + 5 * 4), 600012u);                // DrawRoom
    EXPECT_EQ(int32_t(word(5 + 5 * 1 + 4)), 4);         // HandleStep's next sibling: DrawRoom
    EXPECT_EQ(word(5 + 5 * 5), 0u);                     // not in tree mode
    // The accumulation starts again: the next request has no frame.
    data.clear();
    Profiler::WriteDebuggerData(data);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(word(0), 0u);
}

TEST_F(ProfilerTest, AnIntervalDumpsAfterItPassesAndADumpThatCannotOpenIsReported)
{
    Profiler::Init(dump_.c_str(), 1);
    frame();  // the first frame notes the time
    EXPECT_FALSE(std::filesystem::exists(dump_));
    advance(1000000);
    frame();
    EXPECT_TRUE(std::filesystem::exists(dump_));

    Profiler::Init("/nonexistent-dir/p.txt", 0);
    EXPECT_FALSE(Profiler::DumpToFile());
    EXPECT_EQ(Profiler::SectionName(26), std::string("End_Frame"));
    EXPECT_EQ(Profiler::FindSection("RoomSpeedSync"), 20);
    EXPECT_EQ(Profiler::FindSection("Nope"), -1);
}

}  // namespace
