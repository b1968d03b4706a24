// The game's own data file, as the build writes it beside the runner: its tables read back through
// the runner's readers (the generator's dump), and the real runner starting on it.
#include <regex>

#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

// Runs the data generator in dump mode as a child process and searches its captured standard
// output. The comparison of events with code entries is made by the dump itself; here only its
// verdict line is looked for. The counts and indices are literal, so adding an object, event or
// script to the game means updating them here.
TEST_F(RunnerProcess, TheGameDataDumpShowsTheGamesTablesAndEveryEventRunsItsOwnCodeEntry)
{
    const pid_t pid = spawn_in_root({QX_GAMEDATA_PATH, "--dump", QX_GAME_DATA_PATH}, child_environment("offscreen"),
                                    "stdout.txt", "stderr.txt");
    const e2e::RunResult result = finish(pid);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string& out = result.out;
    // Each fragment is searched for on its own, so their order in the dump is not checked. A
    // closing newline pins the end of the line: "objects: 27\n" does not match a count of 270. A
    // closing space leaves the rest of the line free.
    for (const char* line : {"objects: 27\n", "obj[2] o_dicegame ", "obj[26] o_letterbuttonsback ", "code entries: 95\n",
                             "code[0] vnl_GlobalScript_approach\n", "code[89] vnl_Object_o_async_Other_75\n",
                             "room order: 0, 2, 1, 3\n", "room[2] rm_table 545x360 ", "gamepad functions: on\n",
                             "global init: 0 vnl_GlobalScript_approach, 2 vnl_GlobalScript_scale_canvas, "
                             "5 vnl_GlobalScript_instance_nth_nearest, 7 vnl_GlobalScript_text_shadow\n",
                             "script[0] approach -> code 1 vnl_Script_approach\n",
                             "script[4] text_shadow -> code 8 vnl_Script_text_shadow\n",
                             "variables: globals 218, instance slots 218, ",
                             "event check: all 86 events run the code entry named after them\n", "fonts: 11\n",
                             "font[10] fnt_large \"DejaVu Sans\" size 19 bold glyphs 95 "})
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\n" << out;
    // Room 0 holds only the start-up object; both tables hold the controller and the particles.
    EXPECT_NE(out.find("room[0] rm_init 360x360 speed 60 instances 1: o_init x1\n"), std::string::npos) << out;
    // The pattern skips the middle of the line, and [^\n]* keeps the match from running into
    // another room's line. The final \n means nothing may follow the particles.
    EXPECT_TRUE(std::regex_search(out, std::regex("room\\[2\\] [^\\n]*: o_dicegame x1 o_particles x1\\n"))) << out;
}

TEST_F(RunnerProcess, TheDumpRefusesAFileThatIsNotADataFile)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child opens the file.
    std::ofstream(root / "junk.win") << "not a data file";
    const pid_t pid = spawn_in_root({QX_GAMEDATA_PATH, "--dump", (root / "junk.win").string()},
                                    child_environment("offscreen"), "stdout.txt", "stderr.txt");
    const e2e::RunResult result = finish(pid);
    // The exit code below counts only if the process ended by itself.
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("is not a data file"), std::string::npos) << result.err;
}

TEST_F(RunnerProcess, TheRunnerStartsOnTheGamesDataFileWithoutALoadError)
{
    const e2e::RunResult result = run({"-debugoutput", "log.txt", "-headless", "-game", QX_GAME_DATA_PATH});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string log = file_text("log.txt");
    // These two positive checks come first because the searches below would also pass on empty
    // text.
    EXPECT_NE(log.find("IFF wad found\n"), std::string::npos) << log;
    EXPECT_NE(result.out.find("Entering main loop."), std::string::npos) << result.out;
    for (const char* failure : {"Failed to load the game", "Error on load", "COMPILATION ERROR", "ERROR!!!"}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
        EXPECT_EQ(result.out.find(failure), std::string::npos) << failure << "\n" << result.out;
    }
}

}  // namespace
