// zip_unzip into the save area: files and folders come out below the destination, the name list
// is filled, and entries whose names would leave the destination are never written, even with the
// file sandbox off.
#include <zip.h>

#include <cstring>
#include <utility>
#include <vector>

#include "host/zip_extract.h"
#include "host_files_fixture.h"

namespace {

using host_files_test::fs::exists;
using host_files_test::read_file;

class ZipExtract : public host_files_test::ScratchFolder {
protected:
    // Writes an archive with the entries in order; a name ending in '/' is a folder.
    std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const std::string path = (root / "test.zip").string();
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const auto& [name, bytes] : entries) {
            if (!name.empty() && name.back() == '/') {
                EXPECT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW), 0) << name;
                continue;
            }
            zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
        }
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    }
};

TEST_F(ZipExtract, FilesComeOutBelowTheDestinationAndEscapingNamesAreRefused)
{
    runtime::options().file_sandbox_off = true;  // the resolver would let "../" through
    const std::string zip = make_archive({
        {"a.txt", "alpha"},
        {"dir/", ""},
        {"dir/b.txt", "beta"},
        {"../../evil.txt", "x"},
        {"dir/../../../evil2.txt", "x"},
        {"..\\..\\evil3.txt", "x"},
        {"/tmp/abs.txt", "x"},
    });
    char names[3][64];
    std::memset(names, 0x7f, sizeof names);
    EXPECT_EQ(Zip_ExtractAll(zip.c_str(), "out", 3, 64, &names[0][0]), 7) << "every entry is counted";
    EXPECT_STREQ(names[0], "out/a.txt");
    EXPECT_STREQ(names[1], "out/dir/");
    EXPECT_STREQ(names[2], "out/dir/b.txt");
    const auto save = host_files_test::fs::path(save_dir());
    EXPECT_EQ(read_file(save / "out" / "a.txt"), "alpha");
    EXPECT_EQ(read_file(save / "out" / "dir" / "b.txt"), "beta");
    // The names are relative to the game folder: "out/../../evil.txt" would land in the scratch root.
    for (const auto& entry : host_files_test::fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    EXPECT_FALSE(exists("/tmp/abs.txt"));
}

TEST_F(ZipExtract, NamesTheListCannotHoldAreCutAndAMissingArchiveGivesNothing)
{
    const std::string zip = make_archive({{"a-rather-long-name.txt", "1"}, {"b.txt", "2"}});
    char names[1][8];
    EXPECT_EQ(Zip_ExtractAll(zip.c_str(), "d", 1, 8, &names[0][0]), 2);
    EXPECT_STREQ(names[0], "d/a-rat");
    EXPECT_EQ(read_file(host_files_test::fs::path(save_dir()) / "d" / "b.txt"), "2");
    EXPECT_EQ(Zip_ExtractAll((root / "missing.zip").c_str(), "d", 0, 0, nullptr), 0);
}

TEST_F(ZipExtract, AnEntryDeclaringMoreThanTheArchiveHoldsGivesOnlyWhatItHolds)
{
    // One stored entry of 5 bytes whose headers claim 100,000: the file gets the 5 bytes, not
    // 99,995 zeros after them.
    const std::string path = (root / "short.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const zip_int64_t index =
        zip_file_add(archive, "short.bin", zip_source_buffer(archive, "hello", 5, 0), ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    std::string bytes = read_file(path);
    auto patch_size = [&bytes](const char* signature, size_t offset) {
        const size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        const uint32_t claimed = 100000;
        std::memcpy(&bytes[at + offset], &claimed, 4);
    };
    patch_size("PK\x03\x04", 22);  // the local header's uncompressed size
    patch_size("PK\x01\x02", 24);  // the central directory's
    host_files_test::write_file(path, bytes);

    EXPECT_EQ(Zip_ExtractAll(path.c_str(), "out", 0, 0, nullptr), 1);
    EXPECT_EQ(read_file(host_files_test::fs::path(save_dir()) / "out" / "short.bin"), "hello");
}

TEST(ZipEntryNames, OnlyNamesThatStayBelowTheDestinationAreSafe)
{
    struct Case {
        const char* name;
        bool safe;
    };
    for (const Case& c : {Case{"a.txt", true}, Case{"dir/b.txt", true}, Case{"..a/b..", true}, Case{"./x", true},
                          Case{"a/.../b", true}, Case{"", false}, Case{"..", false}, Case{"../x", false},
                          Case{"a/../b", false}, Case{"a/..", false}, Case{"a\\..\\b", false}, Case{"/etc/x", false},
                          Case{"\\x", false}, Case{"C:x", false}, Case{"c:\\x", false}})
        EXPECT_EQ(host::zip_entry_name_is_safe(c.name), c.safe) << c.name;
}

}  // namespace
