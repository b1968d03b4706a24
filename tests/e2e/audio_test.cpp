// The runner's audio start-up through the real binary: without any output device it runs on its
// dummy device and says so.
#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

TEST_F(RunnerProcess, WithoutAnAudioDeviceTheRunnerStartsOnItsDummyOutputAndSaysSo)
{
    datafile::MinimalGameDefinition def = e2e::runner_game_definition();
    def.options.flags |= 0x4;  // the game uses audio
    write_game("min.win", e2e::minimal_game(def));
    std::vector<std::string> env = child_environment("offscreen");
    for (std::string& e : env)
        if (e.rfind("SDL_AUDIODRIVER=", 0) == 0) e = "SDL_AUDIODRIVER=no-such-driver";
    const pid_t pid = spawn_in_root({QX_TAMBORELL_PATH, "-headless", "-game", "min.win"}, env, "stdout.txt", "stderr.txt");
    const e2e::RunResult result = finish(pid);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string line = "Could not initialize audio output device.  Falling back to use dummy output.\n";
    const size_t fallback = result.out.find(line);
    EXPECT_NE(fallback, std::string::npos) << result.out;
    EXPECT_LT(fallback, result.out.find("Entering main loop.")) << "said at start-up, once";
    EXPECT_EQ(result.out.find(line, fallback + 1), std::string::npos);
}

}  // namespace
