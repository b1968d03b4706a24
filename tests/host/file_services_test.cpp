// File services below the sandbox: directories, file tests, renaming, the temporary directory,
// file-name pieces and the open-file dialog's fallback.
#include <gtest/gtest.h>

#include <string>

#include "data/file_services.h"
#include "host_files_fixture.h"

namespace {

using namespace host_files_test;

using FileServices = ScratchFolder;

// Directory_CreateRecursive edits the text it is given, so each path lives in a std::string of its
// own and goes in through data() as a writable buffer.
TEST_F(FileServices, CreateRecursiveWithTrailingSeparatorAndBackslashes) {
    std::string path = (root / "a" / "b" / "c").string() + "/";
    EXPECT_TRUE(Directory_CreateRecursive(path.data()));
    EXPECT_STREQ(path.c_str(), (root / "a" / "b" / "c").c_str());  // the caller's text loses the separator
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(Directory_CreateRecursive(path.data()));  // already there

    // A backslash is an ordinary name character to the POSIX file system, so finding x/y as nested
    // directories shows that the function itself treats it as a separator.
    std::string mixed = root.string() + "\\x\\y\\";
    EXPECT_TRUE(Directory_CreateRecursive(mixed.data()));
    EXPECT_TRUE(fs::is_directory(root / "x" / "y"));

    // A bare relative name has no parent to start from; "./name" has one.
    std::string bare = "saves";
    EXPECT_FALSE(Directory_CreateRecursive(bare.data()));
    EXPECT_FALSE(fs::exists(game / "saves"));
    std::string dotted = "./saves/deep";
    EXPECT_TRUE(Directory_CreateRecursive(dotted.data()));
    EXPECT_TRUE(fs::is_directory(game / "saves" / "deep"));

    // data() of an empty string still points at a terminator, so this is the empty-text case,
    // separate from the null pointer below.
    std::string empty;
    EXPECT_FALSE(Directory_CreateRecursive(empty.data()));
    EXPECT_FALSE(Directory_CreateRecursive(nullptr));
    // The parent here is a regular file, written just before the call, so no directory can be made
    // under it and the call has to report failure.
    std::string under_file = (root / "file.txt" / "sub").string();
    write_file(root / "file.txt", "x");
    EXPECT_FALSE(Directory_CreateRecursive(under_file.data()));
}

TEST_F(FileServices, CreateOneDirectory) {
    EXPECT_TRUE(Directory_Create((root / "one").c_str()));
    // Unlike the recursive form, which returns true for a directory that is already there, this
    // one reports false.
    EXPECT_FALSE(Directory_Create((root / "one").c_str()));  // exists
    // Only the last level is made: "no" does not exist, so the call fails instead of creating it.
    EXPECT_FALSE(Directory_Create((root / "no" / "parent").c_str()));
}

TEST_F(FileServices, DeleteRecursiveRemovesReadOnlyEntriesButNeverFollowsLinks) {
    const fs::path tree = root / "tree";
    write_file(tree / "f.txt", "x");
    write_file(tree / "sub" / "ro.txt", "x");
    // Permissions are cut after the files are written. Without write permission on sub, an
    // ordinary user cannot unlink what it holds, so a plain walk-and-remove would stop there.
    fs::permissions(tree / "sub" / "ro.txt", fs::perms::owner_read);
    fs::permissions(tree / "sub", fs::perms::owner_read | fs::perms::owner_exec);
    write_file(root / "keep" / "precious.txt", "x");
    // The link sits inside the doomed tree but points outside it. The delete must remove the link
    // itself; descending through it would take precious.txt as well.
    fs::create_directory_symlink(root / "keep", tree / "link");

    EXPECT_TRUE(Directory_DeleteRecursive(tree.c_str()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(root / "keep" / "precious.txt"));

    // A missing tree counts as a failure, not as a delete with nothing to do.
    EXPECT_FALSE(Directory_DeleteRecursive((root / "missing").c_str()));
    EXPECT_FALSE(Directory_DeleteRecursive(nullptr));
}

TEST_F(FileServices, FileAndDirectoryTests) {
    write_file(root / "plain.txt", "x");
    EXPECT_TRUE(File_IsPlainFile((root / "plain.txt").c_str()));
    EXPECT_FALSE(File_IsPlainFile(root.c_str()));
    EXPECT_FALSE(File_IsPlainFile("/dev/null"));  // a device
    EXPECT_FALSE(File_IsPlainFile((root / "missing").c_str()));
    EXPECT_TRUE(Directory_Exists(root.c_str()));
    EXPECT_FALSE(Directory_Exists((root / "plain.txt").c_str()));
    EXPECT_FALSE(Directory_Exists(nullptr));
}

TEST_F(FileServices, RenameNeverReplacesAnExistingFile) {
    write_file(root / "old.txt", "old");
    write_file(root / "taken.txt", "taken");
    // POSIX rename() silently replaces an existing target, so a nonzero result with the target's
    // text intact needs a check beyond that call. The failed attempt must also leave old.txt in
    // place, because the next rename uses it.
    EXPECT_NE(File_Rename((root / "old.txt").c_str(), (root / "taken.txt").c_str()), 0);
    EXPECT_EQ(read_file(root / "taken.txt"), "taken");
    EXPECT_EQ(File_Rename((root / "old.txt").c_str(), (root / "new.txt").c_str()), 0);
    EXPECT_EQ(read_file(root / "new.txt"), "old");
    EXPECT_FALSE(fs::exists(root / "old.txt"));
    EXPECT_NE(File_Rename((root / "old.txt").c_str(), (root / "again.txt").c_str()), 0);
}

TEST_F(FileServices, CurrentAndTemporaryDirectories) {
    EXPECT_EQ(File_GetCurrentDirectory(), game.string());
    fs::current_path("/");
    EXPECT_EQ(File_GetCurrentDirectory(), "/");

    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end for the tests that follow.
    const auto saved = get_env("TMPDIR");
    ::setenv("TMPDIR", (root.string() + "/tmp/").c_str(), 1);
    // The trailing slash of TMPDIR is dropped, so callers can append "/name" without doubling it.
    EXPECT_EQ(File_InitTempDirectory(), root.string() + "/tmp");
    EXPECT_EQ(File_GetTempDirectory(), root.string() + "/tmp");
    ::unsetenv("TMPDIR");
    // With TMPDIR unset the fallback is /tmp. File_InitTempDirectory runs again after the change,
    // and File_GetTempDirectory then gives the new result.
    EXPECT_EQ(File_InitTempDirectory(), "/tmp");
    EXPECT_EQ(File_GetTempDirectory(), "/tmp");
    restore_env("TMPDIR", saved);
}

TEST(FileNames, Pieces) {
    // Only the last dot counts, and the dot is part of the result.
    EXPECT_EQ(Filename_GetExtension("archive.tar.gz"), ".gz");
    EXPECT_EQ(Filename_GetExtension("README"), "");
    // Both separators are honoured in one path, and the name starts after the rightmost of them.
    EXPECT_EQ(Filename_GetName("/dir\\sub/file.txt"), "file.txt");
    EXPECT_EQ(Filename_GetName("file.txt"), "file.txt");
    EXPECT_EQ(Filename_GetName("dir/"), "");
    EXPECT_EQ(Path_GetDirectory("/dir/file.txt", false), "/dir");
    EXPECT_EQ(Path_GetDirectory("/dir/file.txt", true), "/dir/");
    EXPECT_EQ(Path_GetDirectory("dir\\file.txt", false), "dir");
    EXPECT_EQ(Path_GetDirectory("file.txt", true), "");
    // Without its separator the root directory comes out as empty text, the same as for a name
    // with no directory at all; only the form that keeps the separator tells the two apart.
    EXPECT_EQ(Path_GetDirectory("/file.txt", false), "");
    EXPECT_EQ(Path_GetDirectory("/file.txt", true), "/");
    EXPECT_EQ(Filename_GetDrive("/dir/file.txt"), "");
}

TEST(FileDialog, WithoutADialogHelperNothingIsChosen) {
    // PATH is pointed at a directory that should not exist, so a helper program looked up by name
    // cannot be found and no dialog opens during the test run.
    const auto saved = get_env("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(File_OpenDialog(), "");
    restore_env("PATH", saved);
}

}  // namespace
