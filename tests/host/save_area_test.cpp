// The save area and the bundle: resolving game code's names, refusing names outside both areas,
// path grants, and the whole-file services on top of the resolvers.
#include <gtest/gtest.h>

#include <cstring>

#include "data/file_services.h"
#include "data/save_area.h"
#include "host_files_fixture.h"
#include "runtime/memory_manager.h"

namespace {

using namespace host_files_test;

using SaveArea = ScratchFolder;

TEST_F(SaveArea, NameInTheGameFolderResolvesIntoTheSaveAreaAndStaysInTheBundle) {
    // The current directory is the game folder.
    EXPECT_EQ(File_GetSaveDirectory(), save_dir());
    EXPECT_EQ(resolve_save("save.dat"), save_dir() + "save.dat");
    EXPECT_EQ(resolve_bundle("save.dat"), game.string() + "/save.dat");
    // Game code's backslashes are separators; "." and ".." parts are resolved first.
    EXPECT_EQ(resolve_save("saves\\slot1.dat"), save_dir() + "saves/slot1.dat");
    EXPECT_EQ(resolve_save("./saves/../save.dat"), save_dir() + "save.dat");
    EXPECT_EQ(resolve_save((game / "x.dat").c_str()), save_dir() + "x.dat");
}

TEST_F(SaveArea, AbsolutePathOutsideBothAreasIsRefusedWithTheErrorLine) {
    const std::string outside = (root / "elsewhere" / "notes.txt").string();
    char out[data::kFilePathCapacity] = "junk";
    testing::internal::CaptureStdout();
    EXPECT_EQ(File_ResolveSavePath(out, outside.c_str()), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out, "");
    EXPECT_NE(log.find("Error! not allowing file operation with filename '" + outside + "'.\n"), std::string::npos) << log;
    EXPECT_EQ(resolve_bundle(outside.c_str()), "");

    // With the sandbox off, or when the file was picked in a dialog, it resolves to itself, silently.
    runtime::options().file_sandbox_off = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(outside.c_str()), outside);
    EXPECT_EQ(resolve_bundle(outside.c_str()), outside);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    runtime::options().file_sandbox_off = false;

    PathList_Add(PathList_Write(), outside.c_str(), false);
    PathList_Add(PathList_Read(), outside.c_str(), false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(outside.c_str()), outside);
    EXPECT_EQ(resolve_bundle(outside.c_str()), outside);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SaveArea, CurrentDirectoryElsewhere) {
    const fs::path work = root / "work";
    fs::create_directories(work);
    fs::current_path(work);
    // In the bundle the rest keeps its separator: two separators in a row.
    EXPECT_EQ(resolve_bundle("save.dat"), game.string() + "//save.dat");
    EXPECT_EQ(resolve_save("save.dat"), save_dir() + "save.dat");
    // The working directory (the game folder) still re-roots absolute names into both areas.
    EXPECT_EQ(resolve_save((game / "a" / "b.txt").c_str()), save_dir() + "a/b.txt");
    EXPECT_EQ(resolve_bundle((game / "a" / "b.txt").c_str()), game.string() + "/a/b.txt");
    // Without a bundle, nothing is re-rooted into it.
    data::set_bundle_directory("");
    EXPECT_EQ(resolve_bundle("save.dat"), "");
}

TEST_F(SaveArea, PathsInsideTheSaveAreaStayAndGrantedOnesAreLogged) {
    const std::string inside = save_dir() + "slot.dat";
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(inside.c_str()), inside);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    PathList_Add(PathList_Write(), inside.c_str(), false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(inside.c_str()), inside);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning! Save location - redirected to: '" + inside + "'\n");

    // A granted file in the current directory is still redirected, and the warning names the new path.
    const std::string local = (game / "picked.txt").string();
    PathList_Add(PathList_Write(), local.c_str(), false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(local.c_str()), save_dir() + "picked.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning! Save location - redirected to: '" + save_dir() + "picked.txt'\n");
}

TEST_F(SaveArea, SaveAreaInsideTheCurrentDirectoryIsNotNestedInItself) {
    // A game started from the folder that holds the user's data folder (the home folder): a path
    // already in the save area must stay, or game_save_id + name and name would be two files.
    fs::current_path(root);
    EXPECT_EQ(resolve_save((save_dir() + "slot.dat").c_str()), save_dir() + "slot.dat");
    EXPECT_EQ(resolve_save("slot.dat"), save_dir() + "slot.dat");
}

TEST_F(SaveArea, DirectoryPrefixesMatchOnlyWholeComponents) {
    // "/x/game" is a byte prefix of "/x/gameover/f" but not its folder.
    const std::string sibling = game.string() + "over/f.txt";
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(sibling.c_str()), "");
    EXPECT_EQ(resolve_bundle(sibling.c_str()), "");
    testing::internal::GetCapturedStdout();
    // The current directory itself ends in the save directory.
    EXPECT_EQ(resolve_save("."), save_dir());
}

TEST_F(SaveArea, EmptyAndNullNames) {
    char out[data::kFilePathCapacity] = "junk";
    EXPECT_EQ(File_ResolveSavePath(out, ""), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(File_ResolveSavePath(out, nullptr), -1);
    std::strcpy(out, "junk");
    EXPECT_EQ(File_ResolveBundlePath(out, ""), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(File_ResolveBundlePath(out, nullptr), -1);
}

TEST_F(SaveArea, SaveDirectoryFolders) {
    // No game name: no save directory, and nothing resolves into the save area (a relative path
    // would land in whatever folder the process runs in).
    data::set_save_area_game("", false);
    data::reset_save_directory();
    EXPECT_EQ(File_GetSaveDirectory(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save("save.dat"), "");
    EXPECT_EQ(resolve_save((game / "save.dat").c_str()), "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error! not allowing"), std::string::npos);

    // The roaming area; the log line goes to the start-up console (discarded by default).
    data::set_save_area_game("tamborell", true);
    data::reset_save_directory();
    EXPECT_EQ(File_GetSaveDirectory(), (root / "config" / "tamborell").string() + "/");
    // Built once: a later change of the folder does not move it until the restart resets it.
    ::setenv("XDG_CONFIG_HOME", (root / "other").c_str(), 1);
    EXPECT_EQ(File_GetSaveDirectory(), (root / "config" / "tamborell").string() + "/");

    // Unset or relative folders fall back to the home folder's.
    const auto saved_home = get_env("HOME");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    data::set_save_area_game("tamborell", false);
    data::reset_save_directory();
    EXPECT_EQ(File_GetSaveDirectory(), (root / "home" / ".local/share/tamborell").string() + "/");
    data::set_save_area_game("tamborell", true);
    data::reset_save_directory();
    EXPECT_EQ(File_GetSaveDirectory(), (root / "home" / ".config/tamborell").string() + "/");
    restore_env("HOME", saved_home);
}

TEST_F(SaveArea, TheGameNameNamesOneFolderInsideTheUsersDataFolder) {
    // The header's name when it is a plain folder name, else the data file's name without its
    // extension (an empty name among them).
    const struct {
        const char* header;
        const char* data_file;
        const char* folder;
    } cases[] = {{"tamborell", "/g/data.win", "tamborell"}, {"", "/g/data.win", "data"},
                 {"../../../x", "/g/min.win", "min"},     {"a/b", "/g/min.win", "min"},
                 {"a\\b", "/g/min.win", "min"},          {"..", "/g/min.win", "min"},
                 {"a..b", "C:\\g\\dice.win", "dice"},   {".", "/g/..win", ""},
                 {"", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(data::save_area_game_name(c.header, c.data_file), c.folder) << c.header << " " << c.data_file;

    // A name that would leave the folder is no name: nothing is saved, least of all outside.
    data::set_save_area_game("../../../x", false);
    data::reset_save_directory();
    EXPECT_EQ(File_GetSaveDirectory(), "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(File_WriteAllToSaveArea("save.dat", "x", 1));
    testing::internal::GetCapturedStdout();
    for (const auto& entry : host_files_test::fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().filename(), "save.dat") << entry.path();
}

TEST_F(SaveArea, SymbolicLinksInsideTheSaveAreaDoNotLeadOutOfIt) {
    const fs::path save = save_dir();
    const fs::path outside = root / "outside";
    fs::create_directories(save / "inner");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, save / "out");
    fs::create_symlink(outside / "made.txt", save / "dangling.txt");
    fs::create_directory_symlink(save / "inner", save / "in");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(File_WriteAllToSaveArea("out/x.sav", "x", 1));
    EXPECT_FALSE(File_WriteAllToSaveArea("dangling.txt", "x", 1));
    EXPECT_EQ(resolve_save("out"), "");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error! not allowing file operation with filename '" + (game / "out/x.sav").string() + "'.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_empty(outside));
    // A link that stays inside is followed.
    ASSERT_TRUE(File_WriteAllToSaveArea("in/y.sav", "y", 1));
    EXPECT_EQ(read_file(save / "inner" / "y.sav"), "y");
    // The sandbox switched off, or a granted path, still reach through the link.
    runtime::options().file_sandbox_off = true;
    EXPECT_TRUE(File_WriteAllToSaveArea("out/x.sav", "x", 1));
    runtime::options().file_sandbox_off = false;
    PathList_Add(PathList_Write(), (game / "out/z.sav").c_str(), false);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(File_WriteAllToSaveArea("out/z.sav", "z", 1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(outside / "z.sav"), "z");
}

TEST_F(SaveArea, ResolvedPathsLongerThanTheBufferAreRefused) {
    const std::string long_name = std::string(data::kFilePathCapacity, 'n');
    testing::internal::CaptureStdout();
    EXPECT_EQ(resolve_save(long_name.c_str()), "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error! not allowing"), std::string::npos);
    EXPECT_EQ(resolve_bundle(long_name.c_str()), "");
}

TEST_F(SaveArea, ReadAllGivesTheBytesAndATerminator) {
    write_file(game / "empty.bin", "");
    write_file(game / "data.bin", std::string("a\0b", 3));
    int32_t size = -7;
    char* block = File_ReadAllFromBundle("empty.bin", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], '\0');
    QX_FREE(block);

    block = File_ReadAll((game / "data.bin").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(block, 4), std::string("a\0b\0", 4));
    QX_FREE(block);

    size = -7;
    EXPECT_EQ(File_ReadAll((game / "missing.bin").c_str(), &size), nullptr);
    EXPECT_EQ(File_ReadAll(game.c_str(), &size), nullptr);  // a directory is not a file
    EXPECT_EQ(size, -7);
    EXPECT_FALSE(File_TestOpenRead(game.c_str()));
    EXPECT_TRUE(File_ExistsInBundle("data.bin"));
    EXPECT_FALSE(File_ExistsInSaveArea("data.bin"));
}

TEST_F(SaveArea, WriteReadAndDeleteInTheSaveArea) {
    ASSERT_TRUE(File_WriteAllToSaveArea("slots/one.sav", "hello", 5));
    EXPECT_EQ(read_file(save_dir() + "slots/one.sav"), "hello");
    EXPECT_TRUE(File_ExistsInSaveArea("slots/one.sav"));
    ASSERT_TRUE(File_WriteAllToSaveArea("slots/one.sav", "hi", 2));  // replaced, not appended
    int32_t size = 0;
    char* block = File_ReadAllFromSaveArea("slots\\one.sav", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, size_t(size)), "hi");
    QX_FREE(block);
    EXPECT_FALSE(fs::exists(game / "slots"));  // nothing is created beside the game

    EXPECT_TRUE(File_DeleteInSaveArea("slots/one.sav"));
    EXPECT_FALSE(File_DeleteInSaveArea("slots/one.sav"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(File_WriteAllToSaveArea((root / "outside.sav").c_str(), "x", 1));
    EXPECT_FALSE(File_DeleteInSaveArea((root / "outside.sav").c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(root / "outside.sav"));
}

TEST_F(SaveArea, FailedWritesAreReportedAsFailures) {
    // The file system is full: the bytes are accepted into the stream's buffer and lost when it is
    // flushed, so only the close tells.
    runtime::options().file_sandbox_off = true;
    EXPECT_FALSE(File_WriteAllToSaveArea("/dev/full", "lost", 4));
    runtime::options().file_sandbox_off = false;
    // The target is a directory: it cannot be opened for writing.
    fs::create_directories(save_dir() + "taken.sav");
    EXPECT_FALSE(File_WriteAllToSaveArea("taken.sav", "x", 1));
}

TEST_F(SaveArea, EnsureParentDirectory) {
    const std::string file = (root / "p" / "q" / "r.txt").string();
    EXPECT_TRUE(File_EnsureParentDirectory(file.c_str()));
    EXPECT_TRUE(fs::is_directory(root / "p" / "q"));
    EXPECT_TRUE(File_EnsureParentDirectory("plain.txt"));  // no directory part
    EXPECT_FALSE(File_EnsureParentDirectory(std::string(data::kFilePathCapacity, 'a').c_str()));
}

TEST(PathGrants, PrefixGrantsMatchWholeComponentsAndWholePathsExactly) {
    PathList list;
    EXPECT_FALSE(PathList_Matches(list, "/tmp/save"));
    PathList_Add(list, "/tmp/save", true);
    PathList_Add(list, "/home/u/Picked.txt", false);
    PathList_Add(list, "/", false);
    struct Case {
        const char* path;
        bool matches;
    } cases[] = {
        {"/tmp/save", true},         {"/tmp/save/a/b", true},        {"/tmp/savefile", false},
        {"/tmp/save2/x", false},     {"/tmp", false},                {"/home/u/Picked.txt", true},
        {"/home/u/picked.txt", false}, {"/home/u/Picked.txt2", false}, {"\\tmp\\save\\c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PathList_Matches(list, c.path), c.matches) << c.path;
    EXPECT_TRUE(PathList_MatchesPrefix(list, "/tmp/save/a"));
    EXPECT_FALSE(PathList_MatchesPrefix(list, "/home/u/Picked.txt"));

    PathList root_grant;
    PathList_Add(root_grant, "/", true);
    EXPECT_TRUE(PathList_Matches(root_grant, "/anything/at/all"));
}

}  // namespace
