// The executable's path, the default "data.win" beside it, and the absolute game file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "datafile/minimal_game.h"
#include "host/command_line.h"
#include "host/game_file.h"

namespace {

namespace fs = std::filesystem;

TEST(GameFile, DefaultDataFileBesideTheExecutable)
{
    const fs::path exe = Runner_GetExePath();
    ASSERT_TRUE(exe.is_absolute());
    // The name is that of the test program itself, so renaming the test target means changing it
    // here too.
    EXPECT_EQ(exe.filename(), "test_host");
    EXPECT_EQ(host::default_game_file(), (exe.parent_path() / "data.win").string());

    // The parsed options are one shared object, so each test here starts and ends by resetting
    // them.
    host::command_line() = host::CommandLineOptions{};
    std::error_code ec;
    // The first check needs no data.win beside the executable; one left by an interrupted run
    // would turn it around. The error code form keeps a failed remove from throwing.
    fs::remove(host::default_game_file(), ec);
    EXPECT_FALSE(host::use_default_game_file());
    EXPECT_FALSE(host::command_line().has_game_file);

    ASSERT_TRUE(datafile::write_file(host::default_game_file(), datafile::write_minimal_game()));
    EXPECT_TRUE(host::use_default_game_file());
    EXPECT_EQ(host::command_line().game_file, host::default_game_file());
    fs::remove(host::default_game_file(), ec);

    // "-game" given afterwards wins.
    CommandLine_Parse("r -game other.win");
    EXPECT_EQ(host::command_line().game_file, "other.win");
    host::command_line() = host::CommandLineOptions{};
}

TEST(GameFile, AbsoluteFormIsLexical)
{
    // With no game file set there is nothing to make absolute, and the call must not mark one as
    // given.
    host::command_line() = host::CommandLineOptions{};
    host::make_game_file_absolute();
    EXPECT_FALSE(host::command_line().has_game_file);

    host::command_line().has_game_file = true;
    // The ".." cancels "games" purely as text, so that folder need not exist:
    // games/../x/./data.win becomes x/data.win under the current directory.
    host::command_line().game_file = "games/../x/./data.win";
    host::make_game_file_absolute();
    EXPECT_EQ(host::command_line().game_file, (fs::current_path() / "x" / "data.win").string());
    host::command_line() = host::CommandLineOptions{};
}

}  // namespace
