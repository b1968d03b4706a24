// The crash report: a child process crashes with the handlers installed.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <random>
#include <string>

#include "platform/crash.h"

namespace {

namespace fs = std::filesystem;

// Forks a child for each crash, lets the installed handlers deal with the signal there, and judges
// the outcome in the parent from the exit status, the text sent down a pipe and the .dmp files
// left on disk. The report directory, the full flag and the stack writer are set before the fork,
// so the child inherits them. The fixture gives each test its own temporary location; the path
// test at the end needs neither a crash nor a folder.
std::string read_all(int fd)
{
    std::string out;
    char buffer[4096];
    // read() returns 0 only when no process holds the write end any more, so this loop ends with
    // the child; an error (-1) ends it too.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    return out;
}

// Runs `crash` in a child whose standard output is captured; the child's exit status and output.
std::pair<int, std::string> run_crashing_child(const std::string& directory, bool full, void (*crash)())
{
    // Everything that may allocate or load a library happens before the fork: the child of a
    // process with threads may only do what cannot wait for another thread's lock.
    platform::set_crash_report_directory(directory);
    platform::set_crash_report_full(full);
    // The text is 21 bytes with its newline. Plain write() is used because this runs inside a
    // signal handler, where stdio and allocation are not allowed.
    platform::set_crash_stack_writer([](int fd) { (void)!write(fd, "script_main (line 3)\n", 21); });
    void* warm_up[2];
    // The first backtrace() call may load a library and allocate, so it is made here, before the
    // fork.
    backtrace(warm_up, 2);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, ""};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        // Statuses 3 (no handlers) and 4 (the crash returned) differ from the 1 that the tests
        // expect, so neither can pass for a handled crash.
        if (!platform::install_crash_handlers()) _exit(3);
        crash();
        _exit(4);
    }
    // While the parent kept its own write end open, read_all would never see the end of the
    // output.
    close(pipe_fds[1]);
    const std::string output = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would otherwise
    // block for ever, and the parent with it.
    waitpid(child, &status, 0);
    return {status, output};
}

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        directory = fs::temp_directory_path() / ("qx-crash-" + std::to_string(seed()) + "-" + std::to_string(::getpid())) / "reports";
        fs::create_directories(directory.parent_path());  // the report creates its own folder only
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(directory.parent_path(), ec);
    }
    fs::path directory;
};

TEST_F(CrashReport, SegmentationFaultWritesTheReportAndExitsWithOne)
{
    const auto [status, out] = run_crashing_child(directory.string(), false, [] { raise(SIGSEGV); });
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("\nException detected during headless!\nVNL stack frame is!\nscript_main (line 3)\n", 0), 0u) << out;
    EXPECT_NE(out.find("CreateMiniDump called...\nminidump - "), std::string::npos);
    EXPECT_NE(out.find("Minidump created.\n"), std::string::npos);
    // SIGSEGV is signal 11, printed in hexadecimal as 0000000b.
    EXPECT_NE(out.find("Exception happened code=0000000b address=0x"), std::string::npos);

    ASSERT_TRUE(fs::is_directory(directory));
    std::string report;
    for (const auto& entry : fs::directory_iterator(directory)) {
        EXPECT_EQ(entry.path().extension(), ".dmp");
        EXPECT_NE(out.find("Minidump filepath is " + entry.path().string() + ".\n"), std::string::npos);
        std::ifstream in(entry.path());
        report.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(report.find("Signal 11 (SEGV)"), std::string::npos) << report;
    EXPECT_NE(report.find("script_main (line 3)"), std::string::npos);
    EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
    EXPECT_EQ(report.find("Memory map:"), std::string::npos);
}

TEST_F(CrashReport, FullReportListsTheMemoryMap)
{
    const auto [status, out] = run_crashing_child(directory.string(), true, [] { abort(); });
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("code=00000006"), std::string::npos);
    ASSERT_TRUE(fs::is_directory(directory));
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::ifstream in(entry.path());
        const std::string report(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(report.find("Memory map:\n"), std::string::npos);
    }
}

TEST_F(CrashReport, MissingParentFoldersAreCreatedForTheReport)
{
    // The save-area folder of a first run: neither the user's data folder nor the game's exists.
    const fs::path nested = directory / "share" / "tamborell";
    // The trailing slash checks that a directory already ending in a separator works as well.
    const auto [status, out] = run_crashing_child(nested.string() + "/", false, [] { raise(SIGSEGV); });
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_NE(out.find("Minidump created.\n"), std::string::npos) << out;
    ASSERT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1);
}

TEST_F(CrashReport, UnwritableFolderIsReported)
{
    // Folders cannot be created under /proc, even by root, so opening the report fails while the
    // exit status must still be 1.
    const auto [status, out] = run_crashing_child("/proc/no/such/folder", false, [] { raise(SIGFPE); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("CreateFile /proc/no/such/folder/"), std::string::npos) << out;
    EXPECT_NE(out.find(" failed. Error: "), std::string::npos);
}

TEST(CrashReportPath, OneSeparatorBeforeTheName)
{
    EXPECT_EQ(platform::crash_report_path("/d", "id"), "/d/id.dmp");
    EXPECT_EQ(platform::crash_report_path("/d/", "id"), "/d/id.dmp");
    // A backslash counts as a separator too, so no slash is added after it.
    EXPECT_EQ(platform::crash_report_path("c:\\d\\", "id"), "c:\\d\\id.dmp");
}

}  // namespace
