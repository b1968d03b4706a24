// Frame pacing of the real runner in a real X window: under xvfb-run (an X server without a
// vertical blank, where a present with a swap interval returns at once) the runner presents no
// more than 5% above its room's speed at 60, 30 and 20 frames per second. Only the upper bound
// is checked, so that a loaded machine cannot fail the test; bench/pacing measures how close to
// the room speed the runner comes.
//
// A preloaded library (tools/present_log) logs the time of every present; the presents of the
// last two seconds of a run of a little over three are counted.
#include "e2e/runner_process.h"
#include "present_log/present_log.h"

namespace {

using e2e::on_path;
using e2e::RunnerProcess;

TEST_F(RunnerProcess, UnderXvfbTheRunnerNeverPresentsMoreThanFivePercentAboveItsRoomSpeed)
{
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no X server for the pacing test";
    const int32_t speeds[] = {60, 30, 20};
    std::string script;
    for (int32_t speed : speeds) {
        const std::string name = std::to_string(speed);
        datafile::MinimalGameDefinition def = datafile::one_room_game(speed);
        def.function_name = e2e::runner_game_definition().function_name;
        write_game("speed" + name + ".win", e2e::minimal_game(def));
        // Each run: start, wait for the main loop, let it run a little over three seconds, ask it
        // to quit.
        script += std::string(present_log::kVariable) + "=swaps" + name + ".txt LD_PRELOAD=\"" QX_PRESENT_LOG_PATH "\" \"" QX_TAMBORELL_PATH
                  "\" -game speed" + name + ".win > out" + name + ".txt 2> err" + name + ".txt & pid=$!; "
                  "i=0; while ! grep -q 'Entering main loop.' out" + name + ".txt && [ $i -lt 600 ] && "
                  "kill -0 $pid 2>/dev/null; do sleep 0.05; i=$((i+1)); done; sleep 3.2; kill -TERM $pid; "
                  "wait $pid; echo $? > exit" + name + ".txt; ";
    }
    // The preloaded library comes before the sanitizer's runtime in a sanitizer build.
    std::vector<std::string> env = x11_environment({"DISPLAY=", "LD_PRELOAD="}, "verify_asan_link_order=0");
    const pid_t pid = spawn_in_root({"xvfb-run", "-a", "-s", "-screen 0 640x480x24", "sh", "-c", script}, env,
                                    "xvfb.out", "xvfb.err");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(wait_or_kill(pid, std::chrono::steady_clock::now() + std::chrono::seconds(120), &status))
        << file_text("xvfb.err");

    for (int32_t speed : speeds) {
        const std::string name = std::to_string(speed);
        ASSERT_NE(file_text("out" + name + ".txt").find("Entering main loop."), std::string::npos)
            << speed << ": " << file_text("err" + name + ".txt") << file_text("xvfb.err");
        EXPECT_EQ(file_text("exit" + name + ".txt"), "0\n") << speed << ": " << file_text("err" + name + ".txt");
        const int32_t presents =
            present_log::presents_in_last(present_log::read((root / ("swaps" + name + ".txt")).string()), 2000000);
        std::printf("room speed %d: %d presents in two seconds\n", speed, presents);
        EXPECT_GT(presents, 0) << speed;
        EXPECT_LE(presents, int32_t(2 * speed * 1.05)) << "room speed " << speed;
    }
}

}  // namespace
