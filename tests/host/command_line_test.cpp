// The command line: tokens, the option table and the parameter list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"
#include "host_reset.h"
#include "runtime/clock.h"

namespace {

// Checks command-line reading from single tokens up to the option table and the reading of
// integers. Tokenizing and parsing fill one shared parameter list and one shared options object,
// so a test parses a text and then reads those back. This helper relies on the tokenizer adding
// what it reads to that list: an unchanged count means that the text is used up. An empty token
// could not mark the end, since a pair of quotes yields one.
std::vector<std::string> tokens_of(const char* text)
{
    CommandLine_Parse("");  // empties the parameter list
    std::vector<std::string> out;
    std::string token;
    size_t position = 0;
    for (;;) {
        const size_t kept = host::parameter_count();
        position = CommandLine_NextToken(position, text, &token);
        if (host::parameter_count() == kept) break;  // no token was read
        out.push_back(token);
    }
    return out;
}

class CommandLineTest : public ::testing::Test {
protected:
    // The options and the parameter list live outside the fixture, so without a reset on both
    // sides a switch parsed by one test would still be set in the next.
    void SetUp() override { host_test::reset_all_state(); }
    void TearDown() override { host_test::reset_all_state(); }
};

TEST_F(CommandLineTest, Tokens)
{
    // Longer than kTokenMax, so its row shows that the excess is dropped with its token: the next
    // token is "y", not the remaining x's.
    const std::string long_token(5000, 'x');
    const struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a\"b c\"d", {"ab cd"}},
        {"run \"/my games/data.win\" -headless", {"run", "/my games/data.win", "-headless"}},
        {"  a\tb\r\nc  ", {"a", "b", "c"}},                     // control characters separate
        {"/home/\xc3\xbcser/data.win x", {"/home/\xc3\xbcser/data.win", "x"}},  // UTF-8 stays whole
        {"a \"\" b", {"a", "", "b"}},                            // an empty quoted token
        {"\"open quote to the end", {"open quote to the end"}},
        {long_token + " y", {std::string(host::kTokenMax, 'x'), "y"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text.c_str()), c.tokens) << c.text.substr(0, 40);
    // The old content makes it visible that a null text clears the token as well as returning
    // position 0.
    std::string token = "left";
    EXPECT_EQ(CommandLine_NextToken(0, nullptr, &token), 0u);
    EXPECT_TRUE(token.empty());
}

TEST_F(CommandLineTest, ParameterListKeepsEveryTokenUpToOneHundred)
{
    CommandLine_Parse("runner -game \"my game.win\" extra");
    ASSERT_EQ(host::parameter_count(), 4u);
    EXPECT_EQ(host::parameter(0), "runner");
    EXPECT_EQ(host::parameter(2), "my game.win");
    // With four entries, index 99 is out of range and reads as an empty string.
    EXPECT_EQ(host::parameter(99), "");
    EXPECT_EQ(host::command_line().game_file, "my game.win");

    // The switch comes after 150 other tokens, so it is token 151 and cannot fit in the list.
    std::string many;
    for (int i = 0; i < 150; ++i) many += "t ";
    many += "-headless";
    CommandLine_Parse(many.c_str());
    EXPECT_EQ(host::parameter_count(), host::kParameterMax);
    EXPECT_TRUE(host::command_line().headless);  // tokens past the list still act
}

TEST_F(CommandLineTest, Options)
{
    CommandLine_Parse("r -debug -audiodebug -trace -output out.txt -debugoutput dbg.txt -minidumpdir /tmp/d "
                      "-fullminidump -profiledump p.txt 30 -exit next.win -record rec -novb -manualvsync "
                      "-nodirectinput -oldexec -unknown");
    // This reference stays bound to the shared options object, so the checks after the second
    // parse below read the new state through it.
    const host::CommandLineOptions& o = host::command_line();
    EXPECT_TRUE(o.debug_mode);
    EXPECT_EQ(o.debug_flags, 0x12);
    EXPECT_TRUE(o.physics_assert_reports);
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.output_file, "out.txt");
    EXPECT_EQ(o.debug_output_file, "dbg.txt");
    EXPECT_EQ(o.crash_dir, "/tmp/d");
    EXPECT_TRUE(o.crash_handling);
    EXPECT_TRUE(o.full_crash_report);
    EXPECT_EQ(o.profile_dump_file, "p.txt");
    EXPECT_EQ(o.profile_dump_interval, 30);
    EXPECT_EQ(o.exit_game_file, "next.win");
    EXPECT_TRUE(o.record);
    EXPECT_EQ(o.record_file, "rec");
    EXPECT_TRUE(o.vertex_buffer_method_given);
    EXPECT_TRUE(o.no_buffer);
    EXPECT_TRUE(o.alternate_sync);
    EXPECT_TRUE(o.no_direct_input);
    EXPECT_FALSE(o.new_execution);
    // An unknown switch does not stop the parse and keeps its place in the parameter list.
    EXPECT_EQ(host::parameter(host::parameter_count() - 1), "-unknown");

    // A new parse clears its own switches and keeps the texts of the last one.
    CommandLine_Parse("r -headless -game");
    EXPECT_FALSE(o.debug_mode);
    EXPECT_EQ(o.debug_flags, 0);
    EXPECT_FALSE(o.record);
    EXPECT_TRUE(o.new_execution);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.crash_handling);
    EXPECT_EQ(o.output_file, "out.txt");
    EXPECT_TRUE(o.has_game_file);  // an argument at the end of the line is empty
    EXPECT_EQ(o.game_file, "");
}

TEST_F(CommandLineTest, DebugOnlyWithoutAKnownGameFile)
{
    CommandLine_Parse("r -game g.win -debug");
    EXPECT_FALSE(host::command_line().debug_mode);

    // Replacing the whole object drops the game file left by the first parse, so only the two
    // values set by hand can hold back -debug here.
    host::command_line() = host::CommandLineOptions{};
    host::command_line().has_game_file = true;  // "data.win" beside the executable
    host::command_line().game_file = "/bin/data.win";
    CommandLine_Parse("r -debug");
    EXPECT_FALSE(host::command_line().debug_mode);
}

TEST_F(CommandLineTest, SleepMarginReadsALeadingNumberAndANegativeOneBecomesZero)
{
    // A negative margin is 0, as options.ini and the options chunk make it.
    const struct {
        const char* line;
        int32_t margin;
    } cases[] = {{"r -sleepmargin 7", 7},  {"r -sleepmargin word", 0}, {"r -sleepmargin \" -3ms\"", 0},
                 {"r -sleepmargin -20", 0}, {"r -sleepmargin", 0},     {"r -sleepmargin 99999999999", 2147483647}};
    for (const auto& c : cases) {
        // A value that no row expects proves that each parse stores a margin itself; otherwise the
        // 0 of one row could pass for the next. In the row " -3ms" the space is skipped, -3 is
        // read, the letters end the number and the margin becomes 0.
        runtime::sleep_margin_ms.store(55);
        CommandLine_Parse(c.line);
        EXPECT_EQ(runtime::sleep_margin_ms.load(), c.margin) << c.line;
        EXPECT_TRUE(host::command_line().sleep_margin_given);
    }
    // The integer reader itself keeps negative values and stops at the 32-bit limits; turning them
    // into 0 belongs to the sleep margin alone. A second sign is no digit, so "--1" reads as 0.
    EXPECT_EQ(host::parse_integer("-99999999999"), INT32_MIN);
    EXPECT_EQ(host::parse_integer("+12x"), 12);
    EXPECT_EQ(host::parse_integer("--1"), 0);
}

TEST_F(CommandLineTest, NoErrorsOutlastsTheOptionDefaults)
{
    bool error_dialog = true;
    CommandLine_ApplyOverrides(&error_dialog);
    EXPECT_TRUE(error_dialog);
    CommandLine_Parse("r -noerrors");
    // Set again so that the false below can only come from the override, which has to be applied
    // after the defaults.
    error_dialog = true;  // what the defaults set
    CommandLine_ApplyOverrides(&error_dialog);
    EXPECT_FALSE(error_dialog);
    CommandLine_ApplyOverrides(nullptr);
}

TEST_F(CommandLineTest, ArgumentsAreParsedLikeTokens)
{
    const char* argv[] = {"/opt/tamborell", "-game", "with space.win", "-headless", "a\"b"};
    host::parse_arguments(5, argv);
    EXPECT_EQ(host::command_line().game_file, "with space.win");
    EXPECT_TRUE(host::command_line().headless);
    ASSERT_EQ(host::parameter_count(), 5u);
    EXPECT_EQ(host::parameter(0), "/opt/tamborell");
    EXPECT_EQ(host::parameter(4), "a\"b");  // already split: quotes are the argument's own
    // A count of 0 goes with a null array, and the five parameters of the call before are cleared.
    host::parse_arguments(0, nullptr);
    EXPECT_EQ(host::parameter_count(), 0u);
}

}  // namespace
