// The builtin probe, run as the built binary with its input on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Runs the probe with `input` as standard input and returns what it printed.
std::string run_probe(const std::string& input)
{
    char inputPath[] = "/tmp/probe_input_XXXXXX";
    const int fd = mkstemp(inputPath);
    EXPECT_GE(fd, 0);
    {
        std::ofstream file(inputPath);
        file << input;
    }
    close(fd);
    const std::string command = std::string(QX_PROBE_PATH) + " < " + inputPath;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(inputPath);
    return output;
}

TEST(Probe, TypeOfOneIsANumber)
{
    const std::string command = std::string("echo 'typeof(1)' | ") + QX_PROBE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_STREQ(line, "-> number\n");
}

TEST(Probe, LiteralsBindingsArraysErrorsAndTheRuntimeBuiltins)
{
    const std::string output = run_probe(
        "typeof(\"a\\\"b\")\n"
        "\n"
        "a = [1, \"a\", [true, undefined]]\n"
        "typeof(a)\n"
        "a\n"
        "@@typeof@@(-2.5e0)\n"
        "o = @@NewObject@@(\"x\", 3, \"y\", \"z\")\n"
        "@@typeof@@(o)\n"
        "@@instanceof@@(o, o)\n"
        "@@NewVNLArray@@(3, 2, 1)\n"
        "typeof()\n"
        "nothing(1)\n"
        "typeof(b)\n"
        "typeof(1\n"
        "$FAIL(\"stop here\")\n");
    EXPECT_EQ(output,
              "-> string\n"
              "-> [ 1,\"a\",[ 1,undefined ] ]\n"
              "-> array\n"
              "-> [ 1,\"a\",[ 1,undefined ] ]\n"
              "-> number\n"
              "-> \n"  // plain "Object" structs print through their prototype, which none has here
              "-> object\n"
              "Trying to find instances of something which isn't a function (2)\n"
              "-> [ 3,2,1 ]\n"
              "typeof : argument is unset\n"
              "probe: unknown builtin nothing at column 1\n"
              "probe: unknown name b\n"
              "probe: expected ',' or ')' at column 9\n"
              "stop here\n");
}

// After random_set_seed, a thousand dice stay in 1..6 and are the same in a second run of the
// probe; each takes two outputs of the generator (the random that follows one is the third
// output after the seed), and irandom_range(3, 3) is 3.
TEST(Probe, SeededDiceRepeatAcrossRunsAndTakeTwoOutputsEach)
{
    std::string dice = "random_set_seed(20260)\n";
    for (int i = 0; i < 1000; ++i) dice += "irandom_range(1, 6)\n";
    const std::string first = run_probe(dice);
    EXPECT_EQ(run_probe(dice), first);
    std::istringstream lines(first);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "-> 0");
    int count = 0;
    std::set<std::string> faces;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_TRUE(line.size() == 4 && line.compare(0, 3, "-> ") == 0 && line[3] >= '1' && line[3] <= '6') << line;
        faces.insert(line);
    }
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(faces.size(), 6u);

    const std::string draws = run_probe(
        "random_set_seed(7)\n"
        "irandom_range(1, 6)\n"
        "random(1000000)\n"
        "random_set_seed(7)\n"
        "random(1000000)\n"
        "random(1000000)\n"
        "random(1000000)\n"
        "irandom_range(3, 3)\n");
    std::vector<std::string> answers;
    std::istringstream drawn(draws);
    while (std::getline(drawn, line)) answers.push_back(line);
    ASSERT_EQ(answers.size(), 8u);
    EXPECT_EQ(answers[2], answers[6]);
    EXPECT_NE(answers[2], answers[5]);
    EXPECT_EQ(answers[7], "-> 3");
}

// Integer literals give int32 and int64 values; reals beyond a double's range round to an
// infinity or zero.
TEST(Probe, IntegerLiteralsAndOutOfRangeReals)
{
    EXPECT_EQ(run_probe("typeof(-7i32)\n"
                        "typeof(9007199254740993i64)\n"
                        "9007199254740993i64\n"
                        "2147483647i32\n"
                        "2147483648i32\n"
                        "5.5i32\n"
                        "1e999\n"
                        "-1e999\n"
                        "1e-999\n"
                        "is_infinity(-1e999)\n"
                        "irandom_range(4i32, 4i64)\n"),
              "-> int32\n"
              "-> int64\n"
              "-> 9007199254740993\n"
              "-> 2147483647\n"
              "probe: int32 out of range at column 1\n"
              "probe: bad number at column 1\n"
              "-> inf\n"
              "-> -inf\n"
              "-> 0\n"
              "-> 1\n"
              "-> 4\n");
}

// Runs each line through the probe and compares its answer.
void expect_answers(const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::string input;
    for (const auto& [line, answer] : lines) input += line + "\n";
    std::istringstream output(run_probe(input));
    for (const auto& [line, answer] : lines) {
        std::string got;
        std::getline(output, got);
        EXPECT_EQ(got, answer) << line;
    }
}

// Case mapping keeps every plane; positions count code points and bytes as they should on a text
// of 1-, 2-, 3- and 4-byte characters; malformed text is counted by the lead bytes.
TEST(Probe, StringsOnCodePoints)
{
    expect_answers({
        // U+10428 DESERET SMALL LETTER LONG I and its capital U+10400, by the whole code point.
        {"ord(string_upper(chr(66600)))", "-> 66560"},
        {"ord(string_lower(chr(66560)))", "-> 66600"},
        {"ord(string_upper(chr(128512)))", "-> 128512"},  // U+1F600 stays
        {"ord(string_upper(chr(65633)))", "-> 65633"},    // U+10061 is no small a
        {"string_upper(\"d\xC3\xA9j\xC3\xA0 vu\")", "-> D\xC3\x89J\xC3\x80 VU"},
        {"t = \"a\xC3\xA9\xE2\x82\xAC\xF0\x90\x90\xA8\"", "-> a\xC3\xA9\xE2\x82\xAC\xF0\x90\x90\xA8"},
        {"string_length(t)", "-> 4"},
        {"string_byte_length(t)", "-> 10"},
        // The byte at each character's first byte position is the first byte of the character at
        // its character position.
        {"string_byte_at(t, 1)", "-> 97"},
        {"string_byte_at(string_char_at(t, 1), 1)", "-> 97"},
        {"string_byte_at(t, 2)", "-> 195"},
        {"string_byte_at(string_char_at(t, 2), 1)", "-> 195"},
        {"string_byte_at(t, 4)", "-> 226"},
        {"string_byte_at(string_char_at(t, 3), 1)", "-> 226"},
        {"string_byte_at(t, 7)", "-> 240"},
        {"string_byte_at(string_char_at(t, 4), 1)", "-> 240"},
        {"string_char_at(t, 4)", "-> \xF0\x90\x90\xA8"},
        {"ord(string_char_at(t, 3))", "-> 8364"},
        {"string_ord_at(t, 4)", "-> 66600"},
        {"string_copy(t, 2, 2)", "-> \xC3\xA9\xE2\x82\xAC"},
        {"string_delete(t, 2, 2)", "-> a\xF0\x90\x90\xA8"},
        {"string_insert(\"-\", t, 4)", "-> a\xC3\xA9\xE2\x82\xAC-\xF0\x90\x90\xA8"},
        {"string_pos(chr(66600), t)", "-> 4"},
        {"string_last_pos(chr(233), t)", "-> 2"},
        // Malformed: a lone continuation byte at the end, one that leads two bytes, a cut
        // three-byte sequence; each cut sequence is one character.
        {"string_length(string_insert(ansi_char(128), \"a\", 2))", "-> 2"},
        {"string_length(string_insert(ansi_char(128), \"bc\", 1))", "-> 2"},
        {"string_length(string_insert(ansi_char(130), string_insert(ansi_char(226), \"a\", 2), 3))", "-> 2"},
    });
}

// Conversions and the rules of each string builtin at its edges.
TEST(Probe, StringBuiltinEdges)
{
    expect_answers({
        {"string(3)", "-> 3"},
        {"string(3.5)", "-> 3.50"},
        {"string(-0.5)", "-> -0.50"},
        {"string(1e15)", "-> 1000000000000000"},
        {"string(1e20)", "-> 100000000000000000000.00"},
        {"string_format(3.14159, 5, 2)", "->     3.14"},
        {"string_format(3.14159, 5, 0)", "->     3"},
        {"string_format(-2.5, 0, 3)", "-> -2.500"},
        {"string_format(\"x\", 5, 2)", "-> x"},
        {"real(\"12abc\")", "-> 12"},
        {"real(\" 1.5e2\")", "-> 150"},
        {"real(\"\")", "unable to convert string \"\" to number"},
        {"real(undefined)", "REAL argument incorrect type undefined"},
        {"bool(0.7)", "-> 1"},
        {"typeof(int64(3.9))", "-> int64"},
        {"int64(3.9)", "-> 3"},
        {"chr(65)", "-> A"},
        {"chr(8364)", "-> \xE2\x82\xAC"},
        {"string_byte_at(chr(-1), 1)", "-> 127"},
        {"string_byte_length(chr(0))", "-> 0"},
        {"string_byte_at(ansi_char(200), 1)", "-> 200"},
        {"string_byte_length(ansi_char(256))", "-> 0"},
        {"ord(\"\")", "-> 0"},
        {"string_ord_at(\"abc\", 4)", "-> -1"},
        {"string_ord_at(\"abc\", 0)", "-> 97"},
        {"string_char_at(\"abc\", 0)", "-> a"},
        {"string_char_at(\"abc\", 4)", "-> "},
        {"string_byte_at(\"abc\", 10)", "-> 99"},
        {"string_length(chr(233))", "-> 1"},
        {"string_byte_length(chr(233))", "-> 2"},
        {"string_set_byte_at(\"abc\", 2, 66)", "-> aBc"},
        {"string_set_byte_at(\"abc\", 4, 66)", "string_set_byte_at : index beyond end of string"},
        {"string_pos(\"\", \"abc\")", "-> 0"},
        {"string_pos(\"na\", \"banana\")", "-> 3"},
        {"string_pos_ext(\"\", \"abc\", 0)", "-> 1"},
        {"string_pos_ext(\"a\", \"banana\", 2)", "-> 4"},
        {"string_pos_ext(\"a\", \"banana\", -1)", "-> 0"},
        {"string_last_pos(\"\", \"abc\")", "-> 3"},
        {"string_last_pos(\"x\", \"abc\")", "-> 0"},
        {"string_last_pos_ext(\"a\", \"banana\", 5)", "-> 4"},
        {"string_last_pos_ext(\"b\", \"banana\", 0)", "-> 0"},
        {"string_last_pos_ext(\"a\", \"banana\", 0)", "-> -1"},
        {"string_last_pos_ext(\"a\", \"banana\", -1)", "-> 0"},
        {"string_count(\"aa\", \"aaaa\")", "-> 3"},
        {"string_count(\"\", \"abc\")", "-> 3"},
        {"string_count(\"x\", \"abc\")", "-> 0"},
        {"string_replace_all(\"aaa\", \"a\", \"aa\")", "-> aaaaaa"},
        {"string_replace(\"a-b-c\", \"-\", \"+\")", "-> a+b-c"},
        {"string_replace_all(\"abc\", \"\", \"x\")", "-> abc"},
        {"string_delete(\"abc\", 0, 1)", "-> abc"},
        {"string_delete(\"abc\", 2, 99)", "-> a"},
        {"string_insert(\"X\", \"abc\", 0)", "-> Xabc"},
        {"string_insert(\"X\", \"abc\", 10)", "-> abcX"},
        {"string_copy(\"abcdef\", 0, 2)", "-> ab"},
        {"string_copy(\"abc\", 2, 99)", "-> bc"},
        {"string_copy(\"abc\", 9, 2)", "-> "},
        {"string_copy(\"abc\", 2, -1)", "-> "},
        {"string_repeat(\"ab\", 0)", "-> "},
        {"string_repeat(\"ab\", 3)", "-> ababab"},
        {"string_lower(\"HeLLo\")", "-> hello"},
        {"string_letters(\"a1-B2\xC3\xA9\")", "-> aB"},
        {"string_digits(\"a1-B2\")", "-> 12"},
        {"string_lettersdigits(\"a1-B2!\")", "-> a1B2"},
        {"string_byte_at(string_hash_to_newline(\"a#b\"), 2)", "-> 13"},
        {"string_byte_at(string_hash_to_newline(\"a#b\"), 3)", "-> 10"},
        {"string_hash_to_newline(\"a\\\\#b\")", "-> a\\#b"},
        {"string_length(12.5)", "-> 5"},
    });
}

}  // namespace

// The data structures through the probe: the int32 5 and the real 5.0 are one map key; a priority
// tie gives the first value added; a list read back from its own text form is the same list,
// nested arrays included, with a nested list's mark back as a plain number; a damaged text (cut
// short, a count of 10^9) leaves an empty list and says so on the console.
TEST(Probe, DataStructures)
{
    // 1.5, "abc", [2, [3, "x", []], true], the int32 7 and the list id 1 as a plain real.
    const std::string kWritten =
        "-> 2F0100000500000000000000000000000000F83F010000000300000061626302000000030000000000000000000000"
        "00000040020000000300000000000000000000000000084001000000010000007802000000000000000D00000000000000"
        "0000F03F070000000700000000000000000000000000F03F";
    expect_answers({
        {"m = ds_map_create()", "-> 0"},
        {"ds_map_add(m, 5i32, \"int32\")", "-> 1"},
        {"ds_map_add(m, 5.0, \"real\")", "-> 0"},
        {"ds_map_find_value(m, 5.0)", "-> int32"},
        {"ds_map_set(m, 5.0, \"set through the real\")", "-> undefined"},
        {"ds_map_find_value(m, 5i32)", "-> set through the real"},
        {"ds_map_size(m)", "-> 1"},
        {"p = ds_priority_create()", "-> 0"},
        {"ds_priority_add(p, \"first\", 2)", "-> undefined"},
        {"ds_priority_add(p, \"second\", 2)", "-> undefined"},
        {"ds_priority_add(p, \"later\", 3)", "-> undefined"},
        {"ds_priority_delete_min(p)", "-> first"},
        {"ds_priority_delete_min(p)", "-> second"},
        {"l = ds_list_create()", "-> 0"},
        {"inner = ds_list_create()", "-> 1"},
        {"ds_list_add(l, 1.5, \"abc\", [2, [3, \"x\", []], true], 7i32, inner)", "-> undefined"},
        {"ds_list_mark_as_list(l, 4)", "-> 1"},
        {"ds_list_is_list(l, 4)", "-> 1"},
        {"t = ds_list_write(l)", kWritten},
        {"back = ds_list_create()", "-> 2"},
        {"ds_list_read(back, t)", "-> undefined"},
        {"ds_list_write(back)", kWritten},
        {"ds_list_find_value(back, 2)", "-> [ 2,[ 3,\"x\",[  ] ],1 ]"},
        {"ds_list_find_value(back, 4)", "-> 1"},
        {"ds_list_is_list(back, 4)", "-> 0"},
        {"ds_list_size(back)", "-> 5"},
        {"ds_list_read(back, \"2F0100000200000000000000000000000000F83F01000000030000006162\")",
         "ds_list_read: damaged text form, the structure is left empty"},
        {"", "-> undefined"},
        {"ds_list_size(back)", "-> 0"},
        {"ds_list_read(back, \"2F01000000CA9A3B\")", "ds_list_read: damaged text form, the structure is left empty"},
        {"", "-> undefined"},
        {"ds_list_size(back)", "-> 0"},
    });
}
