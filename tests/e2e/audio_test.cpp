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

#ifdef QX_GAMEDRIVER_PATH
namespace {

// With "-noaudio" the audio builtins leave their results alone, except the two that answer for a
// switched-off system; the System Event still tells the game at start-up that audio is there.
TEST_F(RunnerProcess, WithNoAudioTheBuiltinsStayQuietAndTheSystemEventStillArrives)
{
    std::ofstream(root / "scenario.txt") << "frames 1\n"
                                            "call audio_play_sound 0 1 0\n"
                                            "call audio_system_is_available\n"
                                            "call audio_sound_is_playable 0\n";
    const pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, "scenario.txt", "-log", "runner.txt", "--", "-noaudio"},
                                    child_environment("offscreen"), "stdout.txt", "stderr.txt");
    const e2e::RunResult r = finish(pid);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_EQ(r.out, "audio_play_sound(0, 1, 0) = undefined\naudio_system_is_available() = 1\n"
                     "audio_sound_is_playable(0) = 0\nok\n");
    EXPECT_NE(file_text("runner.txt").find("~~ async event = audio_system_status\n"), std::string::npos)
        << file_text("runner.txt");
}

}  // namespace
#endif
