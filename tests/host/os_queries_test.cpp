// The operating-system queries: language and region from the locale variables, the kernel
// version, the per-game machine id, and OpenURL reaching a stand-in launcher on PATH with the URL
// as its one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "data/data_state.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "host/os_queries.h"
#include "platform/os.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it with nullopt) and puts the old value back at the end.
class ScopedEnv {
public:
    // Keeps the name as a bare pointer, so the name must outlive the object; the string literals
    // passed in this file do.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old value is copied into a string at once, because the pointer from getenv may go
        // stale as soon as setenv or unsetenv runs.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An empty optional means the variable did not exist before, so it is unset again rather
        // than left as an empty string, which is a different state.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error; the machine id test relies
    // on this to detect a host without the file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_hex64(const std::string& s)
{
    // Upper-case digits fail on purpose, and the length check rejects the empty string that stands
    // for "no hash".
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(OsQueries, LanguageAndRegionComeFromTheFirstSetLocaleVariable)
{
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        const char* language;
        const char* region;
    };
    // Each row sets all three variables, and the first non-empty one in the order LC_ALL,
    // LC_MESSAGES, LANG decides alone. With "fr_CA@euro" in LC_ALL the other two are ignored and
    // the suffix is dropped, giving "fr" and "CA". An unknown language such as "xx" becomes "--"
    // while its region "YY" is still reported.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "cs_CZ.UTF-8", "cs", "CZ"},
        {std::nullopt, std::nullopt, "xx_YY.UTF-8", "--", "YY"},
        {std::nullopt, std::nullopt, "da_DK", "da", "DK"},
        {std::nullopt, "de_AT.UTF-8", "cs_CZ.UTF-8", "de", "AT"},
        {"fr_CA@euro", "de_AT.UTF-8", "cs_CZ.UTF-8", "fr", "CA"},
        {"", "", "sk_SK.UTF-8", "sk", "SK"},          // empty counts as unset
        {std::nullopt, std::nullopt, "C.UTF-8", "--", ""},
        {std::nullopt, std::nullopt, std::nullopt, "--", ""},
    };
    for (const Case& c : cases) {
        // The three guards live for one loop pass, so each case starts from the process's own
        // environment, and a nullopt really unsets the variable instead of letting the host's
        // locale through.
        ScopedEnv all("LC_ALL", c.lc_all);
        ScopedEnv messages("LC_MESSAGES", c.lc_messages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_STREQ(OS_GetLanguage(), c.language) << c.lang.value_or("(unset)");
        EXPECT_EQ(OS_GetRegion(), c.region) << c.lang.value_or("(unset)");
    }
    // Codes outside the table's code column are not reported, the table's own are.
    EXPECT_STREQ(host::language_table_code("yo"), "yo");
    // Three-letter codes count too when the table has them; a code it lacks gives a null pointer,
    // not "--".
    EXPECT_STREQ(host::language_table_code("hsb"), "hsb");
    EXPECT_EQ(host::language_table_code("tlh"), nullptr);
}

TEST(OsQueries, TheVersionIsTheKernelReleaseAsMajorAndMinor)
{
    // 6 * 65536 + 1 = 393217: major in the high part, minor in the low 16 bits, with the patch
    // level and suffix ignored.
    EXPECT_EQ(platform::os::kernel_version_of("6.1.0-18-amd64"), 393217);
    EXPECT_EQ(platform::os::kernel_version_of("5.15"), 5 * 65536 + 15);
    EXPECT_EQ(platform::os::kernel_version_of("bogus"), -1);
    // The running kernel must report more than version 1.0, which also rules out the -1 given for
    // an unreadable release string.
    EXPECT_GT(OS_GetVersion(), 65536.0);
}

TEST(OsQueries, TheMachineIdIsAPerGameHashAndNeverTheMachineIdItself)
{
    // The process id in the folder name keeps test runs going on at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("qx-os-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path id = dir / "machine-id";
    // The temporary stream is closed at the end of this statement, so the id is on disk before
    // machine_hash reads it.
    std::ofstream(id) << "0123456789abcdef0123456789abcdef\n";
    const std::string a = platform::os::machine_hash("TAMBORELL", id.c_str());
    const std::string b = platform::os::machine_hash("OTHER GAME", id.c_str());
    EXPECT_TRUE(is_hex64(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("0123456789abcdef0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a, platform::os::machine_hash("TAMBORELL", id.c_str()));  // stable
    EXPECT_EQ(platform::os::machine_hash("TAMBORELL", (dir / "missing").c_str()), "");
    // An empty id file must behave like an absent one and give "", not the hash of an empty id.
    std::ofstream(id, std::ios::trunc) << "";
    EXPECT_EQ(platform::os::machine_hash("TAMBORELL", id.c_str()), "");
    fs::remove_all(dir);

    const std::string guid = OS_GetMachineGuid();
    // The result depends on the machine running the test, so the expectation branches on whether
    // its id file has any content.
    const std::string machine = read_file("/etc/machine-id");
    if (machine.empty()) {
        EXPECT_EQ(guid, "NOT SUPPORTED");
    } else {
        EXPECT_TRUE(is_hex64(guid)) << guid;
        EXPECT_EQ(machine.find(guid), std::string::npos);
        // The first 32 characters leave out the newline at the end of the file; with it included
        // the search could not match and the check would prove nothing.
        EXPECT_EQ(guid.find(machine.substr(0, 32)), std::string::npos);
    }

    // os_get_info's "udid" is that hash; "is64bit" is 0.
    RValue result = RValue_MakeUndefined();
    host::Fos_get_info(result, nullptr, nullptr, 0, nullptr);
    // The builtin answers with the index of a new map, which this test has to destroy itself at
    // the end.
    const DsMap* map = DsMap_FromIndex(int32_t(result.real));
    ASSERT_NE(map, nullptr);
    const RValue* udid = map->FindValue("udid");
    if (guid == "NOT SUPPORTED") {
        // Without a machine id the key is left out of the map altogether; the "NOT SUPPORTED" text
        // is not stored in it.
        EXPECT_EQ(udid, nullptr);
    } else {
        ASSERT_NE(udid, nullptr);
        EXPECT_EQ(RValue_StringTextOrEmpty(udid), guid);
    }
    ASSERT_NE(map->FindValue("is64bit"), nullptr);
    EXPECT_EQ(map->FindValue("is64bit")->real, 0);
    DsMap_DestroyByIndex(int32_t(result.real));
}

// A stand-in launcher named xdg-open first on PATH, writing its argument count and arguments
// (one a line) into a file.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qx-url-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const fs::path script = dir_ / "xdg-open";
        // The script prints "$#" and then each argument on its own line, so one argument "u" gives
        // "1\nu\n". It writes to args.tmp and renames that to args.txt, so a polling test cannot
        // read a half-written file.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (dir_ / "args.tmp").string()
                              << "'\nmv '" << (dir_ / "args.tmp").string() << "' '" << (dir_ / "args.txt").string()
                              << "'\n";
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs to find mv. The
        // guard sits in an optional so that it can be built here, once the folder's path is known.
        path_.emplace("PATH", dir_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }
    void TearDown() override
    {
        // PATH is put back before the folder it names is deleted.
        path_.reset();
        fs::remove_all(dir_);
    }
    // What the launcher received, or "" when it did not run within two seconds.
    std::string received()
    {
        // The launcher runs as a separate process, so its file is polled for every 10 ms until the
        // five-second deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(dir_ / "args.txt")) {
                const std::string text = read_file(dir_ / "args.txt");
                // Removing the file makes the next call wait for the next launch instead of
                // reading this one again.
                fs::remove(dir_ / "args.txt");
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    fs::path dir_;
    std::optional<ScopedEnv> path_;
};

TEST_F(OpenUrlTest, TheRewrittenUrlReachesTheLauncherAsItsOneArgument)
{
    EXPECT_EQ(OpenURL("https://srv//p\\q"), 0.0);
    EXPECT_EQ(received(), "1\nhttps://srv/p/q\n");
    // Spaces, quotes, a semicolon and a command substitution arrive unchanged, and the count of 1
    // shows that the text was neither split nor expanded by a shell on the way.
    EXPECT_EQ(OpenURL("http://srv/a b\"c';$(touch x)"), 0.0);
    EXPECT_EQ(received(), "1\nhttp://srv/a b\"c';$(touch x)\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    // The scheme is matched without regard to case, and its spelling is passed on as given.
    EXPECT_EQ(OpenURL("MAILTO:someone@example.org"), 0.0);
    EXPECT_EQ(received(), "1\nMAILTO:someone@example.org\n");
    // A file URL keeps its path whole: no folder of it can become a host.
    EXPECT_EQ(OpenURL_File("file://home//u\\readme.html"), 0.0);
    EXPECT_EQ(received(), "1\nfile:///home/u/readme.html\n");
}

TEST_F(OpenUrlTest, OtherSchemesStartNothingAndGiveOne)
{
    // OpenURL gives 1 for a refused URL and 0 for one it hands on. A file URL is among the refused
    // ones here, although OpenURL_File accepts it.
    for (const char* url : {"javascript:x", "file:///etc/passwd", "-x", "", "ftp://srv/x", "srv/x"}) {
        EXPECT_EQ(OpenURL(url), 1.0) << url;
    }
    EXPECT_EQ(OpenURL(nullptr), 1.0);
    // A launch would be asynchronous, so the test waits before it concludes that no launcher wrote
    // its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(dir_ / "args.txt"));
}

// Folds both outcomes into one string: the exception's message, or "-> " and the result, such as
// "-> 0". The argument's string is released on either path.
std::string url_open_error(const char* text)
{
    RValue arg = RValue_MakeUndefined();
    RValue_InitString(&arg, text);
    RValue result = RValue_MakeUndefined();
    std::string error = "no error";
    try {
        host::Furl_open(result, nullptr, nullptr, 1, &arg);
        error = "-> " + std::to_string(int(result.real));
    } catch (const QXVNLException& e) {
        error = e.Message();
    }
    RValue_Release(&arg);
    return error;
}

TEST_F(OpenUrlTest, UrlOpenOpensSavedFilesAsFileUrlsAndRefusesFileUrlsItIsGiven)
{
    // Moves the save area below the test folder, so readme.txt can be created there and disappears
    // with the folder in TearDown.
    ScopedEnv dataHome("XDG_DATA_HOME", (dir_ / "data").string());
    data::set_save_area_game("urls", false);
    fs::create_directories(dir_ / "data" / "urls");
    std::ofstream(dir_ / "data" / "urls" / "readme.txt") << "x";
    EXPECT_EQ(url_open_error("readme.txt"), "-> 0");
    EXPECT_EQ(received(), "1\nfile://" + (dir_ / "data" / "urls" / "readme.txt").string() + "\n");
    EXPECT_NE(url_open_error("FILE:/x").find("file URI protocol not support."), std::string::npos);
    // A drive letter is not taken for a scheme: the name matches no saved file and fails as a URL
    // without a protocol.
    EXPECT_NE(url_open_error("C:/missing.txt").find("Protocol missing from URL."), std::string::npos);
    // An unsupported scheme is answered with 1, whereas a file URL or an absent protocol raises an
    // error.
    EXPECT_EQ(url_open_error("javascript:x"), "-> 1");
    EXPECT_EQ(url_open_error("https://srv/x"), "-> 0");
    EXPECT_EQ(received(), "1\nhttps://srv/x\n");
    RValue number = RValue_MakeReal(3);
    RValue result = RValue_MakeUndefined();
    EXPECT_THROW(host::Furl_open(result, nullptr, nullptr, 1, &number), QXVNLException);
    EXPECT_THROW(host::Furl_open(result, nullptr, nullptr, 0, &number), QXVNLException);
    // The game name set above is process-wide, so it is cleared for the tests that follow.
    data::reset_state();
}

TEST(OsQueries, UrlRewritingKeepsTheSchemeSlashesAndCollapsesTheOthers)
{
    EXPECT_EQ(host::normalise_url("abc://srv//p\\q"), "abc://srv/p/q");
    // With no scheme in front, the leading double slash collapses like the others.
    EXPECT_EQ(host::normalise_url("//a///b"), "/a/b");
    // Backslashes count as slashes before the scheme is looked for, so "http:\\" still keeps its
    // two.
    EXPECT_EQ(host::normalise_url("http:\\\\srv\\\\x"), "http://srv/x");
    EXPECT_EQ(host::gl_vendor_id("NVIDIA Corporation"), 0x10DEu);
    EXPECT_EQ(host::gl_vendor_id("Intel"), 0x8086u);
    EXPECT_EQ(host::gl_vendor_id("Mesa"), 0u);
}

TEST(OsQueries, HeadlessDpiIs96)
{
    EXPECT_EQ(Display_GetDpiX(), 96.0);
    EXPECT_EQ(Display_GetDpiY(), 96.0);
}

}  // namespace
