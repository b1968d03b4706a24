// The file-system, file-name and search builtins, and the sandbox: no builtin given a name that
// leads out of the save area and the bundle reads, writes or deletes anything there.
#include "file_fixture.h"

using namespace file_test;

namespace {

using FileSystem = FileTest;

// Lookups see both areas, but changes touch only the save area. The results differ in meaning:
// file_copy returns 0 for success and -1 for failure, while file_rename and file_delete return 1
// for success.
TEST_F(FileSystem, ExistsDeleteRenameAndCopyBetweenTheAreas)
{
    write_file(game / "bundled.txt", "B");
    write_file(saveDir / "saved.txt", "S");
    EXPECT_EQ(real("file_exists", {"bundled.txt"}), 1);
    EXPECT_EQ(real("file_exists", {"saved.txt"}), 1);
    EXPECT_EQ(real("file_exists", {"nothing.txt"}), 0);
    EXPECT_EQ(real("file_delete", {"bundled.txt"}), 0) << "the bundle is never changed";
    EXPECT_TRUE(fs::exists(game / "bundled.txt"));

    // A copy may read from the bundle, and it creates the missing folders deep and er for its
    // destination.
    EXPECT_EQ(real("file_copy", {"bundled.txt", "deep/er/copy.txt"}), 0);
    EXPECT_EQ(read_file(saveDir / "deep" / "er" / "copy.txt"), "B");
    EXPECT_EQ(real("file_copy", {"nothing.txt", "x.txt"}), -1);

    EXPECT_EQ(real("file_rename", {"saved.txt", "renamed.txt"}), 1);
    EXPECT_EQ(read_file(saveDir / "renamed.txt"), "S");
    // The refused rename leaves its source in place, which the delete below relies on.
    EXPECT_EQ(real("file_rename", {"renamed.txt", "deep/er/copy.txt"}), 0) << "an existing file is never replaced";
    // A rename has three outcomes: 1, 0 and undefined when the source is not in the save area. The
    // kind is checked here because undefined is not a number.
    EXPECT_EQ(call("file_rename", {"bundled.txt", "r.txt"}).kind(), KIND_UNDEFINED) << "not in the save area";
    EXPECT_EQ(real("file_delete", {"renamed.txt"}), 1);
    EXPECT_FALSE(fs::exists(saveDir / "renamed.txt"));
}

TEST_F(FileSystem, DirectoriesAndTheSaveAreaRoot)
{
    // Missing parents are created as well, so one call makes a, b and c.
    EXPECT_EQ(real("directory_create", {"a/b/c"}), 1);
    EXPECT_TRUE(fs::is_directory(saveDir / "a" / "b" / "c"));
    EXPECT_EQ(real("directory_exists", {"a/b"}), 1);
    fs::create_directories(game / "levels");
    EXPECT_EQ(real("directory_exists", {"levels"}), 1) << "the bundle's folders count";
    write_file(saveDir / "a" / "b" / "f.txt", "f");
    // The destroy is recursive: a still holds b with the folder c and the file f.txt.
    call("directory_destroy", {"a"});
    EXPECT_FALSE(fs::exists(saveDir / "a"));

    write_file(saveDir / "keep.txt", "k");
    // Each spelling resolves to the save area itself, where a recursive destroy would take every
    // saved file with it. The loop variable hides the fixture's root only inside this loop; the
    // lines after it use the folder again.
    for (const char* root : {".", "", "./"}) {
        call("directory_destroy", {root});
        EXPECT_TRUE(fs::exists(saveDir / "keep.txt")) << "'" << root << "' names the save area itself";
    }
    // A link inside a destroyed folder is removed, not followed.
    write_file(root / "precious" / "p.txt", "p");
    fs::create_directories(saveDir / "d");
    // The link leads out of the save area, so a destroy that walked through it would delete p.txt.
    fs::create_directory_symlink(root / "precious", saveDir / "d" / "link");
    call("directory_destroy", {"d"});
    EXPECT_FALSE(fs::exists(saveDir / "d"));
    EXPECT_EQ(read_file(root / "precious" / "p.txt"), "p");
}

TEST_F(FileSystem, SearchFiltersByAttributesAndListsEachNameOnce)
{
    write_file(saveDir / "a.txt", "");
    write_file(saveDir / "b.txt", "");
    write_file(saveDir / ".hidden.txt", "");
    fs::create_directories(saveDir / "dir.txt");
    // b.txt is now in both areas and must still appear once in the results. c.dat is there to be
    // left out by the pattern.
    write_file(game / "b.txt", "");
    write_file(game / "c.txt", "");
    write_file(game / "c.dat", "");
    // Runs one whole search. An empty string marks the end, file_find_next carries on from the
    // last file_find_first, and the close ends the search before another starts. The names are
    // sorted so that the listing order of the folders does not matter.
    auto search = [&](int32_t attributes) {
        std::vector<std::string> names;
        for (std::string n = text("file_find_first", {"*.txt", attributes}); !n.empty(); n = text("file_find_next"))
            names.push_back(n);
        call("file_find_close");
        std::sort(names.begin(), names.end());
        return names;
    };
    // With 0 the search gives files, hidden ones included, but no folders. 0x10 adds the folders
    // to that list, whereas 0x02 narrows it to the hidden file.
    EXPECT_EQ(search(0), (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(search(0x10), (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "c.txt", "dir.txt"}));
    EXPECT_EQ(search(0x02), (std::vector<std::string>{".hidden.txt"}));
    EXPECT_EQ(text("file_find_first", {"*.none", 0}), "");
    EXPECT_EQ(text("file_find_next"), "");

    // The second argument is a mask on the result: c.dat has 0x20, so 0x37 lets it through and
    // 0x10 gives 0. A missing file also gives 0.
    EXPECT_EQ(real("file_attributes", {"dir.txt", 0x37}), 0x10);
    EXPECT_EQ(real("file_attributes", {"c.dat", 0x37}), 0x20);
    EXPECT_EQ(real("file_attributes", {"c.dat", 0x10}), 0);
    EXPECT_EQ(real("file_attributes", {"nothing", 0x37}), 0);
}

TEST_F(FileSystem, FileNamePieces)
{
    // Both slashes separate folders, filename_path keeps the last separator and filename_dir drops
    // it, and the extension starts at the last dot. Changing an extension cuts at the dot and
    // appends the new one as given, so "a.txt" with "png" becomes "apng"; only a name without a
    // dot gets one added.
    const struct {
        const char* builtin;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"filename_name", {"dir/sub\\file.txt"}, "file.txt"},
        {"filename_name", {"plain"}, "plain"},
        {"filename_path", {"dir/file.txt"}, "dir/"},
        {"filename_path", {""}, ""},
        {"filename_path", {"nothing.txt"}, ""},
        {"filename_dir", {"dir/file.txt"}, "dir"},
        {"filename_dir", {"/file.txt"}, ""},
        {"filename_drive", {"C:/x"}, ""},
        {"filename_ext", {"archive.tar.gz"}, ".gz"},
        {"filename_ext", {"none"}, ""},
        {"filename_change_ext", {"a.txt", ".png"}, "a.png"},
        {"filename_change_ext", {"a", "png"}, "a.png"},
        {"filename_change_ext", {"a.txt", "png"}, "apng"},
        {"filename_change_ext", {"a", ""}, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.builtin, c.args), c.expected) << c.builtin << " " << c.args[0].text();
    // A name without a folder takes the folder of the file it names (save area first).
    write_file(saveDir / "here.txt", "");
    // The plain name in the table, nothing.txt, gave an empty path because no such file exists.
    // here.txt does, so its folder is returned, again with the slash from filename_path and
    // without it from filename_dir.
    EXPECT_EQ(text("filename_path", {"here.txt"}), saveDir.string() + "/");
    EXPECT_EQ(text("filename_dir", {"here.txt"}), saveDir.string());
    ::setenv("QX_FILES_TEST_VARIABLE", "set", 1);
    EXPECT_EQ(text("environment_get_variable", {"QX_FILES_TEST_VARIABLE"}), "set");
    EXPECT_EQ(text("environment_get_variable", {"QX_FILES_TEST_UNSET"}), "");
}

// Every builtin given a name that leads out of the areas refuses it: the resolver's refusal line,
// the builtin's missing-file result, and the file outside untouched.
TEST_F(FileSystem, NamesLeadingOutAreRefused)
{
    // The canaries lie in the scratch root, one level above game and outside the save area. Their
    // text is compared after each name to show that nothing reached them.
    write_file(root / "out.txt", "canary");
    write_file(root / "out.csv", "canary");
    // The links themselves lie inside the save area and only their targets are outside, so looking
    // at the text of the name is not enough to refuse them.
    fs::create_symlink(root / "out.txt", saveDir / "link.txt");
    fs::create_symlink(root / "out.csv", saveDir / "link.csv");
    fs::create_directory_symlink(root, saveDir / "linkdir");
    const std::string outside = (root / "out.txt").string();
    // The ways out are a parent step, an absolute path, a link to a file, a link to a folder, and
    // parent steps behind a folder: a/../../out.txt comes down to ../out.txt.
    const std::vector<std::string> names = {"../out.txt", outside, "link.txt", "linkdir/out.txt", "a/../../out.txt"};
    // args builds the argument list for one name, since the name may come first, come second or
    // need a change. missing is the builtin's own result for a file that is not there.
    struct Probe {
        const char* builtin;
        std::vector<Value> (*args)(const std::string& name);
        double missing;
    };
    // The load_csv row swaps the last three letters, so "../out.txt" becomes "../out.csv" and
    // "link.txt" becomes "link.csv". That is why the csv canary and its link exist.
    const Probe probes[] = {
        {"file_exists", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, 0},
        {"file_delete", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, 0},
        {"file_text_open_read", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, -1},
        {"file_text_open_write", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, -1},
        {"file_text_open_append", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, -1},
        {"file_bin_open", [](const std::string& n) { return std::vector<Value>{n.c_str(), 2}; }, -1},
        {"file_copy", [](const std::string& n) { return std::vector<Value>{"inside.txt", n.c_str()}; }, -1},
        {"file_copy", [](const std::string& n) { return std::vector<Value>{n.c_str(), "copied.txt"}; }, -1},
        {"directory_create", [](const std::string& n) { return std::vector<Value>{(n + "/d").c_str()}; }, 0},
        {"file_attributes", [](const std::string& n) { return std::vector<Value>{n.c_str(), 0x37}; }, 0},
        {"ds_map_secure_load", [](const std::string& n) { return std::vector<Value>{n.c_str()}; }, -1},
        {"load_csv", [](const std::string& n) { return std::vector<Value>{(n.substr(0, n.size() - 3) + "csv").c_str()}; }, -1},
    };
    // The source of the outward copy must exist, or the copy would fail for that reason and not
    // because of its destination.
    write_file(saveDir / "inside.txt", "inside");
    for (const std::string& name : names) {
        for (const Probe& p : probes) {
            // The result alone could also mean that the file was not found. The captured line
            // shows that the name was refused, and the capture has to surround the call to hold
            // it.
            testing::internal::CaptureStdout();
            const double got = real(p.builtin, p.args(name));
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(got, p.missing) << p.builtin << " " << name;
            EXPECT_NE(printed.find("Error! not allowing file operation with filename"), std::string::npos)
                << p.builtin << " " << name << ": " << printed;
        }
        // Writers: what they would write never arrives outside.
        const double f = real("file_bin_open", {name.c_str(), 1});
        EXPECT_EQ(f, -1) << name;
        // The results of the ini, map and destroy calls are not looked at; the canaries and the
        // checks after the loop show what they did.
        call("ini_open", {name.c_str()});
        call("ini_write_string", {"s", "k", "v"});
        call("ini_close");
        const double m = real("ds_map_create");
        call("ds_map_secure_save", {m, name.c_str()});
        call("directory_destroy", {name.c_str()});
        EXPECT_EQ(read_file(root / "out.txt"), "canary") << name;
        EXPECT_EQ(read_file(root / "out.csv"), "canary") << name;
    }
    // This test puts nothing in the game folder itself, so any entry would come from a builtin.
    EXPECT_TRUE(fs::is_empty(root / "game")) << "nothing written in the bundle";
    EXPECT_TRUE(fs::is_regular_file(root / "out.txt"));
    // The link must still be a link: neither deleted nor replaced by a file of the same name.
    EXPECT_TRUE(fs::is_symlink(saveDir / "link.txt"));
    // The search lists nothing outside either.
    for (const std::string pattern : {std::string("../*"), (root / "*").string(), std::string("linkdir/*")})
        EXPECT_EQ(text("file_find_first", {pattern.c_str(), 0x37}), "") << pattern;
}

// A copy whose destination cannot be opened closes its source.
TEST_F(FileSystem, ACopyThatCannotWriteClosesItsSource)
{
    write_file(saveDir / "src.txt", "s");
    // Counts the entries of /proc/self/fd, one for each open descriptor. The listing's own
    // descriptor is counted every time, so it cancels out in the comparison.
    auto open_files = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const int before = open_files();
    // The source can be opened but the destination is refused. Repeating it makes a descriptor
    // left open by each call show up as five.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(real("file_copy", {"src.txt", "../refused.txt"}), -1);
    fs::create_directories(saveDir / "taken");
    // This name stays inside the save area, so the copy fails at opening the destination and not
    // at the name check.
    EXPECT_EQ(real("file_copy", {"src.txt", "taken"}), -1) << "a folder in the way";
    EXPECT_EQ(open_files(), before);
}

// Paths longer than the resolvers' buffers are refused, not cut or overrun.
TEST_F(FileSystem, OverlongNamesAreRefused)
{
    // The name has 3004 characters. Each builtin answers with its usual failure value, -1 or 0.
    const std::string longName = std::string(3000, 'n') + ".txt";
    EXPECT_EQ(real("file_text_open_write", {longName.c_str()}), -1);
    EXPECT_EQ(real("file_exists", {longName.c_str()}), 0);
    EXPECT_EQ(real("directory_create", {longName.c_str()}), 0);
    EXPECT_EQ(real("file_copy", {"x", longName.c_str()}), -1);
}

}  // namespace
