// Restoring "@"-flattened file names, and the names that must stay where they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/flattened_names.h"

namespace {

namespace fs = std::filesystem;

class FlattenedNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-flat-" + std::to_string(seed()) + "-" + std::to_string(::getpid()));
        folder = root / "work";
        outside = root / "outside";
        fs::create_directories(folder);
        fs::create_directories(outside);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Gives the read-only file its write bit back before the tree is removed. In tests without
        // that file the call fails, and ec takes the error instead of an exception.
        fs::permissions(folder / "r@o.txt", fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    void make(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root, folder, outside;
};

TEST_F(FlattenedNames, PlainNamesMoveIntoTheirFolders)
{
    make(folder / "a@b@c.txt", "abc");
    make(folder / "a@d.txt", "ad");
    fs::create_directory(folder / "x");  // an existing folder is used as it is
    make(folder / "x@y.txt", "xy");
    make(folder / "plain.txt", "plain");
    // Three files move: two into the new folder a, one into the existing x. plain.txt has no "@"
    // and is not counted.
    EXPECT_EQ(platform::restore_flattened_names(folder.string()), 3);
    EXPECT_EQ(read(folder / "a" / "b" / "c.txt"), "abc");
    EXPECT_EQ(read(folder / "a" / "d.txt"), "ad");
    EXPECT_EQ(read(folder / "x" / "y.txt"), "xy");
    EXPECT_FALSE(fs::exists(folder / "a@b@c.txt"));
    EXPECT_TRUE(fs::exists(folder / "plain.txt"));
}

TEST_F(FlattenedNames, UnsafeOrProtectedNamesStay)
{
    // Each name has an empty part, a "." or ".." part, a backslash or a leading dot.
    const char* names[] = {"..@x.txt", "a@..@x.txt", ".@x.txt", "a@@b.txt", "@x.txt", "x@", "a\\b@c.txt", ".hidden@x.txt"};
    for (const char* name : names) make(folder / name, name);
    make(folder / "r@o.txt", "read-only");
    fs::permissions(folder / "r@o.txt", fs::perms::owner_write, fs::perm_options::remove);
    make(outside / "target.txt", "target");
    fs::create_symlink(outside / "target.txt", folder / "link@x.txt");
    fs::create_directory_symlink(outside, folder / "s");  // a folder part that leads outside
    make(folder / "s@escape.txt", "escape");
    fs::create_directory(folder / "d");
    make(folder / "d" / "e.txt", "existing");
    make(folder / "d@e.txt", "newcomer");

    EXPECT_EQ(platform::restore_flattened_names(folder.string()), 0);
    for (const char* name : names) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "r@o.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "link@x.txt"));
    EXPECT_TRUE(fs::exists(folder / "s@escape.txt"));
    EXPECT_FALSE(fs::exists(outside / "escape.txt"));
    EXPECT_EQ(read(folder / "d" / "e.txt"), "existing");   // never replaced
    EXPECT_EQ(read(folder / "d@e.txt"), "newcomer");
    EXPECT_FALSE(fs::exists(root / "x.txt"));
}

TEST(FlattenedNameParts, Split)
{
    std::vector<std::string> parts;
    EXPECT_TRUE(platform::split_flattened_name("a@b@c.txt", &parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.txt"}));
    EXPECT_FALSE(platform::split_flattened_name("plain.txt", &parts));
    // One bad part refuses the whole name, even after a good one.
    EXPECT_FALSE(platform::split_flattened_name("a@..", &parts));
}

}  // namespace
