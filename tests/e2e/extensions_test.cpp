// Extension packages through the real runner: the game file's "EXTN" chunk names the test library
// (tests/extlib) beside the game. Preparation hands the library the runner's table, the game's
// code links an extension function by name (the load fails for a name it cannot find), the game
// start runs the init function and the game end, when the window is asked to quit, the final one.
#include <signal.h>

#include "datafile/extn.h"
#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

TEST_F(RunnerProcess, ExtensionLibrariesGetTheTableAndTheirInitAndFinalFunctionsRunAtStartAndEnd)
{
    datafile::MinimalGameDefinition def = e2e::runner_game_definition();
    def.function_name = "ext_hello";
    def.add_chunks = [](datafile::DataFileWriter& w) {
        const datafile::ExtensionFunctionDefinition hello{"ext_hello", 1, 12, 2, "qx_ext_hello", {}};
        const datafile::ExtensionFunctionDefinition init{"ext_init", 2, 12, 2, "qx_ext_init", {}};
        const datafile::ExtensionFunctionDefinition final{"ext_final", 3, 12, 2, "qx_ext_final", {}};
        datafile::write_extn(w, {{"Hello", "", "", {{"libqxext.so", "ext_final", "ext_init", 1, {hello, init, final}}}}});
    };
    write_game("ext.win", e2e::minimal_game(def));
    e2e::fs::copy_file(QX_TEST_EXTLIB_PATH, root / "libqxext.so");

    const pid_t pid = start({"-debugoutput", "log.txt", "-game", "ext.win"});
    ASSERT_TRUE(wait_for_output("Entering main loop.")) << file_text("stdout.txt") << file_text("stderr.txt");
    ::kill(pid, SIGTERM);
    const e2e::RunResult result = finish(pid);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    size_t at = 0;
    for (const char* line : {"qxext: table of 712 bytes\n", "qxext: init\n", "Entering main loop.", "qxext: final\n"}) {
        const size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.out << result.err;
        at = found + 1;
    }
    EXPECT_EQ(result.out.find("qxext: init\n", result.out.find("qxext: init\n") + 1), std::string::npos) << "once";
}

}  // namespace
