// The layering check (scripts/check-layers), run as CI runs it: on the tree, and on small fixture
// trees whose includes look up or sideways.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CheckRun {
    int status = -1;
    std::string output;
};

CheckRun run_check(const std::string& root)
{
    // The script's error stream is folded into its output, so the message searches below work
    // whichever stream it prints to. The single quotes keep a root with spaces in it as one
    // argument.
    const std::string command = std::string(QX_SOURCE_DIR) + "/scripts/check-layers '" + root + "' 2>&1";
    CheckRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until the script closes its end, so the output is complete before the pipe is
        // closed and the status collected.
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
        const int status = pclose(pipe);
        // pclose gives a wait status, not the exit code: on Linux an exit with 1 arrives as 256
        // and has to be unpacked. A script ended by a signal leaves -1, as does a pipe that could
        // not be opened, so neither can pass for a 0 or a 1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A fixture tree of src/: each entry a file and its text.
class LayerTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and test name keep test processes that run side by side out of each
        // other's trees.
        root_ = fs::temp_directory_path() / ("check_layers_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an earlier run under the same name would be checked along with this test's
        // own.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& text)
    {
        fs::create_directories((root_ / path).parent_path());
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the script reads it.
        std::ofstream(root_ / path) << text;
    }

    fs::path root_;
};

TEST(CheckLayers, TheTreePasses)
{
    const CheckRun run = run_check(std::string(QX_SOURCE_DIR) + "/src");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(LayerTree, DownwardIncludesPassAndAnUpwardOneIsNamedWithItsFileAndLine)
{
    write("runtime/value.h", "#pragma once\n");
    write("world/room.cpp", "#include \"world/room.h\"\n#include \"runtime/value.h\"\n#include <vector>\n");
    write("world/room.h", "#pragma once\n");
    EXPECT_EQ(run_check(root_.string()).status, 0);

    write("runtime/error.cpp", "#include \"runtime/value.h\"\n\n#include \"host/dialog.h\"\n");
    const CheckRun run = run_check(root_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("runtime/error.cpp:3: runtime includes host/dialog.h"), std::string::npos) << run.output;
}

TEST_F(LayerTree, FoldersOfOneRowIncludeEachOtherOnlyAlongAnAllowedArrow)
{
    write("sprites/sprite.h", "#pragma once\n");
    write("particles/system.cpp", "#include \"sprites/sprite.h\"\n");  // allowed arrow
    EXPECT_EQ(run_check(root_.string()).status, 0);

    write("audio/mixer.cpp", "#include \"sprites/sprite.h\"\n");  // same row, no arrow
    const CheckRun run = run_check(root_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("audio/mixer.cpp:1: audio includes sprites/sprite.h"), std::string::npos) << run.output;
}

TEST_F(LayerTree, AFolderMissingFromTheOrderFails)
{
    write("gadgets/thing.cpp", "#include \"runtime/value.h\"\n");
    const CheckRun run = run_check(root_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("gadgets"), std::string::npos) << run.output;
}

}  // namespace
