// The runner's start-up from the command line to the exit code, through the real binary.
#include <signal.h>

#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

constexpr const char* kBanner =
    "**********************************.\nEntering main loop.\n**********************************.\n";
constexpr const char* kProgress = "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc.."
                                  "DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders..Quillon..Fini\n";

// The log without its "SavePrePend = ..." lines: the high-score step reads "hiscore.dat" and so
// builds the save directory in the middle of the progress words.
std::string without_save_prepend(std::string log)
{
    for (size_t at = log.find("SavePrePend = "); at != std::string::npos; at = log.find("SavePrePend = ", at))
        log.erase(at, log.find('\n', at) + 1 - at);
    return log;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(RunnerProcess, TheBuildsGameDataFileBesideTheRunnerIsFoundAndRuns)
{
    // No -game: the runner takes "data.win" from its own folder, where the build writes it.
    ASSERT_TRUE(e2e::fs::exists(QX_GAME_DATA_PATH));
    ASSERT_EQ(e2e::fs::path(QX_GAME_DATA_PATH).parent_path(), e2e::fs::path(QX_TAMBORELL_PATH).parent_path());
    const e2e::RunResult result = run({"-headless", "-debugoutput", "log.txt"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(kBanner), std::string::npos) << result.out;
    const std::string log = file_text("log.txt");
    EXPECT_EQ(log.find("Failed to load the game"), std::string::npos) << log;
    EXPECT_NE(log.find("Run_Start\n"), std::string::npos) << log;
}

TEST_F(RunnerProcess, HeadlessRunOfTheMinimalGameStartsItAndEndsWithExitCodeZero)
{
    write_game("min.win", e2e::minimal_game());
    // A flattened file in the working folder is put back into its folder at entry.
    e2e::fs::create_directories(root);
    std::ofstream(root / "notes@readme.txt") << "x";

    const e2e::RunResult result = run({"-headless", "-debugoutput", "log.txt", "-game", "min.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(kBanner), std::string::npos) << result.out;

    const std::string log = without_save_prepend(file_text("log.txt"));
    // The progress words stand on one line of their own, in order.
    EXPECT_NE(log.find(std::string("InitVNLFunctions\n") + kProgress), std::string::npos) << log;
    // The logged steps come in their order.
    size_t at = 0;
    for (const char* step : {"Create Error Form\n", "Quillon Games Runner v1.0(999)[r32908]", "RunnerLoadGame: ",
                             "Get Resolution\n", "InitVNLFunctions\n", "Create Window\n", "Init Graphics\n",
                             "GR_D3D_Init()\n", "Splash!\n", "Do The Work\n", "LoadGameData()\n", "PrepareGame()\n",
                             "Script_Prepare() \n", "Finished PrepareGame() \n", "Run_Start\n"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("Failed to load the game"), std::string::npos);
    EXPECT_TRUE(e2e::fs::exists(root / "notes" / "readme.txt"));
}

TEST_F(RunnerProcess, FlattenedNamesAreLeftAloneInAFolderThatDoesNotHoldTheGame)
{
    // Started from a user's folder with the game elsewhere: the user's file keeps its "@".
    e2e::fs::create_directories(root / "game");
    write_game("game/min.win", e2e::minimal_game());
    std::ofstream(root / "friend@example.com.txt") << "x";
    const e2e::RunResult result = run({"-headless", "-game", "game/min.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Entering main loop."), std::string::npos) << result.out;
    EXPECT_TRUE(e2e::fs::exists(root / "friend@example.com.txt"));
    EXPECT_FALSE(e2e::fs::exists(root / "friend"));
}

TEST_F(RunnerProcess, AGameNameThatIsNoFolderNameSavesUnderTheDataFilesName)
{
    // A header name that would leave the user's data folder, and an empty one.
    for (const char* name : {"../../../x", ""}) {
        datafile::MinimalGameDefinition def;
        def.variable_name.clear();
        def.function_name.clear();
        def.header.game_name = name;
        write_game("dice.win", datafile::write_minimal_game(def));
        const e2e::RunResult result = run({"-headless", "-debugoutput", "log.txt", "-game", "dice.win"});
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::string log = file_text("log.txt");
        EXPECT_NE(log.find("SavePrePend = " + (root / "data" / "dice").string() + "/\n"), std::string::npos)
            << name << "\n" << log;
    }
}

TEST_F(RunnerProcess, AGameFileWithOneExtraByteIsNotLoadedAndTheMainLoopIsNotEntered)
{
    std::vector<uint8_t> bytes = e2e::minimal_game();
    bytes.push_back(0);
    write_game("min.win", bytes);

    const e2e::RunResult result = run({"-headless", "-debugoutput", "log.txt", "-game", "min.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(file_text("log.txt").find("Failed to load the game\n"), std::string::npos);
    EXPECT_EQ(result.out.find("Entering main loop."), std::string::npos) << result.out;
    EXPECT_EQ(file_text("log.txt").find("PrepareGame()"), std::string::npos);
}

// The names of the minimal game's code are linked at load; a function that does not exist stops
// the start-up with the load error, uncaught, and exit code 1.
TEST_F(RunnerProcess, AFunctionNameThatDoesNotExistStopsTheLoadWithExitCodeOne)
{
    datafile::MinimalGameDefinition def = e2e::runner_game_definition();
    def.function_name = "no_such_function";
    write_game("missing.win", e2e::minimal_game(def));
    const e2e::RunResult result = run({"-headless", "-game", "missing.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Error on load\nUnable to find function no_such_function\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Entering main loop."), std::string::npos) << result.out;
}

TEST_F(RunnerProcess, HeadlessRunWithoutAGameFileEndsWithExitCodeOne)
{
    const e2e::RunResult result = run({"-headless", "-game", "missing.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.find("Entering main loop."), std::string::npos);
    // Headless, the message box's text goes to standard error.
    EXPECT_NE(result.err.find("Unable to find game!!: " + (root / "missing.win").string()), std::string::npos)
        << result.err;
}

TEST_F(RunnerProcess, ExitRunsTheFollowUpGameInTheSameProcess)
{
    write_game("first.win", e2e::minimal_game());
    write_game("second.win", e2e::minimal_game());

    const e2e::RunResult result =
        run({"-headless", "-debugoutput", "log.txt", "-game", "first.win", "-exit", "second.win"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(count_of(result.out, kBanner), 2u) << result.out;

    const std::string log = file_text("log.txt");
    const size_t first = log.find("RunnerLoadGame() - " + (root / "first.win").string());
    const size_t second = log.find("RunnerLoadGame() - " + (root / "second.win").string());
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    // Each run registers the builtins again; the second has no follow-up of its own.
    EXPECT_EQ(count_of(without_save_prepend(log), kProgress), 2u);
    EXPECT_EQ(count_of(log, "RunnerLoadGame: "), 2u);
}

TEST_F(RunnerProcess, WithoutHeadlessTheMainLoopRunsUntilTheWindowIsAskedToQuit)
{
    write_game("min.win", e2e::minimal_game());
    const pid_t pid = start({"-debugoutput", "log.txt", "-game", "min.win"});
    ASSERT_TRUE(wait_for_output("Entering main loop.")) << file_text("stdout.txt") << file_text("stderr.txt");
    // The loop keeps running frames until the quit request.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the runner ended on its own";
    ::kill(pid, SIGTERM);
    const e2e::RunResult result = finish(pid);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A signal is no window close: no game-end line.
    EXPECT_EQ(result.out.find("###game_end###"), std::string::npos) << result.out;
}

}  // namespace
