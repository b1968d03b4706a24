// The consoles: log files, the start-up console, the gen-2 line-break folding and the error
// stream.
#include <gtest/gtest.h>

#include <thread>

#include "data_file_fixture.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"

namespace data_file_test {
namespace {

// Checks what the consoles do to text on its way to standard output, to a log file or into memory.
// Most tests print through the fixture's consoles and then read the log back from the scratch
// folder, so they depend on each print having reached the file by the time it returns. The folding
// function and the error stream are tested directly, without files.
TEST(ConsoleFolding, PairsBecomeOneLineFeed)
{
    // Only two different break characters form a pair. In "\r\r\n" the first \r is followed by its
    // like and is copied, then \r\n folds to \n, which leaves "\r\n".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"a\r\nb", "a\nb"}, {"a\n\rb", "a\nb"}, {"a\n\nb", "a\n\nb"}, {"\r\r\n", "\r\n"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        char out[32];
        runtime::fold_line_breaks(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST_F(DataFileTest, EachConsoleAppendsToItsOwnLogFile)
{
    DebugConsole_Printf("debug %d\n", 1);
    OutputConsole_Printf("output %s\n", "two");
    DebugConsole.Output("debug %d\n", 3);
    EXPECT_EQ(debug_log(), "debug 1\ndebug 3\n");
    EXPECT_EQ(output_log(), "output two\n");
}

TEST_F(DataFileTest, StartupConsoleWritesOnlyWithDebugOutput)
{
    EXPECT_EQ(StartupConsole, static_cast<tagIConsole*>(&DebugConsole));
    StartupConsole->Output("kept\n");
    // Clearing the name is not enough: the start-up console is chosen when the consoles are
    // configured, so that has to run again.
    host::command_line().debug_output_file.clear();
    host::configure_consoles_from_command_line();
    StartupConsole->Output("dropped\n");
    EXPECT_EQ(StartupConsole, static_cast<tagIConsole*>(&g_DummyConsole));
    EXPECT_TRUE(StartupConsole->IsAvailable());
    EXPECT_EQ(debug_log(), "kept\n");
}

TEST_F(DataFileTest, LongLinesAreCutInTheLogFile)
{
    const std::string line(6000, 'x');
    DebugConsole_Printf("%s", line.c_str());
    // The 1905 characters past the limit are dropped, not written as a second piece.
    EXPECT_EQ(debug_log(), std::string(4095, 'x'));
}

// Appends from several threads never interleave inside the file.
TEST_F(DataFileTest, LogAppendsFromManyThreadsStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i) DebugConsole_Printf("<%d:%d %s>\n", t, i, payload.c_str());
        });
    // All writers must be finished before the log is read, and the payload they hold by reference
    // must outlive them.
    for (std::thread& t : threads) t.join();

    const std::string log = debug_log();
    size_t lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        // Bytes of another thread inside a line would break its brackets or the unbroken run of
        // 300 p's.
        ASSERT_EQ(line.front(), '<');
        ASSERT_EQ(line.back(), '>');
        ASSERT_NE(line.find(payload), std::string::npos);
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, size_t(kThreads * kLines));
}

TEST_F(DataFileTest, SecondGenerationFoldsStandardOutputOnly)
{
    runtime::set_second_generation(true);
    testing::internal::CaptureStdout();
    DebugConsole_Printf("one\r\ntwo\n");
    const std::string folded = testing::internal::GetCapturedStdout();
    runtime::set_second_generation(false);
    testing::internal::CaptureStdout();
    DebugConsole_Printf("one\r\ntwo\n");
    const std::string plain = testing::internal::GetCapturedStdout();
    EXPECT_EQ(folded, "one\ntwo\n");
    EXPECT_EQ(plain, "one\r\ntwo\n");
    EXPECT_EQ(debug_log(), "one\r\ntwo\none\r\ntwo\n");  // the log file is never folded
}

TEST(ErrStreamConsole, GrowsPastItsFirstBlock)
{
    TErrStreamConsole console;
    EXPECT_STREQ(console.GetText(), "");
    const std::string piece(10000, 'e');
    // Each piece is below the cut and stays whole, so 15 of them make 150,000 bytes before the one
    // that is cut.
    for (int i = 0; i < 15; ++i) console.Output("%s", piece.c_str());
    console.Output("%s", std::string(20000, 'f').c_str());  // cut at 16,383 bytes
    const std::string text = console.GetText();
    EXPECT_EQ(text.size(), 150000u + 16383u);
    EXPECT_EQ(text.back(), 'f');
}

}  // namespace
}  // namespace data_file_test
