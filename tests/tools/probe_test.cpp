// The builtin probe, run as the built binary with its input on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "probe_run.h"

namespace {

// Runs a shell command and returns what it printed; it must succeed.
std::string run_command(const std::string& command)
{
    // Stays empty if the pipe cannot be opened, so the caller's comparison is what reports that
    // case.
    std::string output;
    // Mode "r" captures standard output only; what the command writes to standard error is not
    // part of the result.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // The count from fread bounds each append, so a short last block and any zero bytes are
        // kept exactly.
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // pclose waits for the shell and gives its wait status, and 0 means a normal exit with
        // code 0. It must come after the read loop: a child still writing into a full pipe would
        // otherwise meet a closed one.
        EXPECT_EQ(pclose(pipe), 0);
    }
    return output;
}


// Goes through popen directly instead of run_probe, so it checks the shortest path to the probe
// without the temporary input file.
TEST(Probe, TypeOfOneIsANumber)
{
    // The single quotes keep the shell from reading the parentheses as its own syntax.
    const std::string command = std::string("echo 'typeof(1)' | ") + QX_PROBE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    // Fatal on purpose: the fgets and pclose calls below need a valid pipe.
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    // fgets stores at most 255 characters and a final zero, and it keeps the newline, which is why
    // the expected text below ends in one.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_STREQ(line, "-> number\n");
}

// Each line that is not blank gives one line of output here, an answer marked "-> " or a message
// without the mark. A failed line does not end the run: the bindings and the later lines go on
// working, and the exit code is still 0, as run_probe expects.
TEST(Probe, LiteralsBindingsArraysErrorsAndTheRuntimeBuiltins)
{
    // The second line is blank and prints nothing, so these 15 lines give 14 lines of output. The
    // builtins are called both by plain names and by names in @@ marks, and o and a are bound once
    // and then used by later lines, so the order matters.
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
    // Booleans inside an array print as numbers, so true shows as 1. Columns count from 1:
    // "typeof(1" has 8 characters, and the missing bracket is reported at column 9, just past its
    // end. An unknown builtin is reported with its column, an unknown name without one.
    EXPECT_EQ(output,
              "-> string\n"
              "-> [ 1,\"a\",[ 1,undefined ] ]\n"
              "-> array\n"
              "-> [ 1,\"a\",[ 1,undefined ] ]\n"
              "-> number\n"
              "-> { x : 3, y : \"z\" }\n"  // a struct literal prints through the global "Object" prototype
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
    // The seed line comes first, so the run gives 1001 answers: one for the seed and one for each
    // throw.
    std::string dice = "random_set_seed(20260)\n";
    for (int i = 0; i < 1000; ++i) dice += "irandom_range(1, 6)\n";
    const std::string first = run_probe(dice);
    // Two processes share no state, so equal output shows that the sequence depends on the seed
    // alone and not on the time or the process.
    EXPECT_EQ(run_probe(dice), first);
    std::istringstream lines(first);
    std::string line;
    // Takes the seed's own answer off the stream, so that the loop below sees nothing but dice.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "-> 0");
    int count = 0;
    std::set<std::string> faces;
    while (std::getline(lines, line)) {
        ++count;
        // A valid answer is exactly four characters: the three of "-> " and one digit. Checking
        // the size first keeps line[3] in bounds and also refuses answers such as "-> 10" or "->
        // 3.50".
        ASSERT_TRUE(line.size() == 4 && line.compare(0, 3, "-> ") == 0 && line[3] >= '1' && line[3] <= '6') << line;
        faces.insert(line);
    }
    // Counts the answers as well, since a run that stopped early would still pass the check on
    // each line.
    EXPECT_EQ(count, 1000);
    // With a fixed seed this cannot fail by chance: either the thousand throws of this seed show
    // all six faces or they do not.
    EXPECT_EQ(faces.size(), 6u);

    // Measures how far a throw moves the generator. After the first seeding the die is thrown and
    // random follows it; after the second seeding with the same 7, random is called three times to
    // list outputs one, two and three. The large range of a million makes it unlikely that two
    // different outputs print alike.
    const std::string draws = run_probe(
        "random_set_seed(7)\n"
        "irandom_range(1, 6)\n"
        "random(1000000)\n"
        "random_set_seed(7)\n"
        "random(1000000)\n"
        "random(1000000)\n"
        "random(1000000)\n"
        "irandom_range(3, 3)\n");
    // The answers keep the order of the input lines: index 2 is the random after the die, indexes
    // 4 to 6 are the three plain draws, and index 7 is the range with equal bounds.
    std::vector<std::string> answers;
    std::istringstream drawn(draws);
    while (std::getline(drawn, line)) answers.push_back(line);
    // Fatal, because the checks below index up to 7.
    ASSERT_EQ(answers.size(), 8u);
    // The draw after the die equals the third plain draw, so the die used up two outputs.
    EXPECT_EQ(answers[2], answers[6]);
    // Had the die used one output, the draw after it would equal the second plain draw.
    EXPECT_NE(answers[2], answers[5]);
    EXPECT_EQ(answers[7], "-> 3");
}

// Integer literals give int32 and int64 values; reals beyond a double's range round to an
// infinity or zero.
TEST(Probe, IntegerLiteralsAndOutOfRangeReals)
{
    // 9007199254740993 is 2^53 + 1, which no double can hold; it comes back digit for digit, so an
    // i64 literal is not read through a double. 2147483647 is the largest int32 and is accepted,
    // while one more is refused as out of range. A fraction with the i32 suffix is a bad number,
    // not a rounded one. Integers of both widths may be mixed as the bounds of a range.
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

// Case mapping keeps every plane; positions count code points and bytes as they should on a text
// of 1-, 2-, 3- and 4-byte characters; malformed text is counted by the lead bytes.
TEST(Probe, StringsOnCodePoints)
{
    // The text t holds characters of 1, 2, 3 and 4 bytes, 10 in all, so they start at bytes 1, 2,
    // 4 and 7; those are the byte positions read below, against character positions 1 to 4. 65633
    // is 0x10061, whose low 16 bits are those of "a": case mapping on 16 bits would change it. An
    // insert at 4 puts the new text before the fourth character. In the malformed cases, byte 128
    // before "bc" counts as one character together with "b", so the length is 2.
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
    // Positions count from 1, and positions outside the text are handled by each builtin in its
    // own way: at 0, string_copy starts at the first character but string_delete does nothing, and
    // string_byte_at with 10 on "abc" gives the last byte, 99. Counting allows overlaps, so "aa"
    // occurs 3 times in "aaaa", while replacing does not scan its own output: "aaa" becomes six
    // letters and stops. string_pos_ext looks after its start: from 2 in "banana" it finds the "a"
    // at 4, not the one at 2. string_length(12.5) measures the printed form "12.50", hence 5.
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

// The array builtins change the array they are given, in place: inserting past the end pads
// with real 0, sorting orders numbers and numeric strings by value, and a copy within one array
// runs from the last element to the first.
TEST(Probe, ArraysChangeInPlace)
{
    // Inserting at 5 into two elements fills indexes 2 to 4 with 0. array_copy names the
    // destination first: copying three elements from index 1 to index 0 of [0,1,2,3,4] sets A[2]
    // to 3, then A[1] from the new A[2], then A[0], giving [3,3,3,3,4]; a forward copy would give
    // [1,2,3,3,4]. A source start beyond the source's end changes nothing. Deleting at an index
    // equal to the length, 4 here, is accepted, while 5 raises. The calls that raise leave the
    // array as it was, as the resize to 6 shows afterwards.
    expect_answers({
        {"a = [\"a0\", \"a1\"]", "-> [ \"a0\",\"a1\" ]"},
        {"array_insert(a, 5, \"x\")", "-> undefined"},
        {"a", "-> [ \"a0\",\"a1\",0,0,0,\"x\" ]"},
        {"s = [10, \"9\", 2.5, \"-1\", 100, \"3\"]", "-> [ 10,\"9\",2.50,\"-1\",100,\"3\" ]"},
        {"array_sort(s, true)", "-> undefined"},
        {"s", "-> [ \"-1\",2.50,\"3\",\"9\",10,100 ]"},
        {"array_sort(s, false)", "-> undefined"},
        {"s", "-> [ 100,10,\"9\",\"3\",2.50,\"-1\" ]"},
        {"A = [0, 1, 2, 3, 4]", "-> [ 0,1,2,3,4 ]"},
        {"array_copy(A, 0, A, 1, 3)", "-> undefined"},
        {"A", "-> [ 3,3,3,3,4 ]"},
        {"array_copy(A, 0, [9], 5, 1)", "-> undefined"},
        {"A", "-> [ 3,3,3,3,4 ]"},
        // Two names for one array: a change through one is seen through the other.
        {"b = A", "-> [ 3,3,3,3,4 ]"},
        {"array_push(b, 5, 6)", "-> undefined"},
        {"A", "-> [ 3,3,3,3,4,5,6 ]"},
        {"array_pop(A)", "-> 6"},
        {"array_pop([])", "-> undefined"},
        {"array_delete(A, 1, 2)", "-> undefined"},
        {"A", "-> [ 3,3,4,5 ]"},
        {"array_delete(A, 4, 1)", "-> undefined"},
        {"array_delete(A, 5, 1)", "array_delete :: index is not within the array bounds"},
        {"array_delete(A, -1, 1)", "array_delete :: base index cannot be negative"},
        {"array_delete(A, 0, -1)", "array_delete :: count delete cannot be negative"},
        {"array_insert(A, -1, 0)", "array_insert :: base index cannot be negative"},
        {"array_resize(A, 6)", "-> undefined"},
        {"A", "-> [ 3,3,4,5,0,0 ]"},
        {"array_resize(A, 1)", "-> undefined"},
        {"A", "-> [ 3 ]"},
        {"array_create(3)", "-> [ 0,0,0 ]"},
        {"array_create(2, \"s\")", "-> [ \"s\",\"s\" ]"},
        {"array_create(-1)", "-> [  ]"},
        {"array_length(1)", "-> undefined"},
        {"array_length([1, 2])", "-> 2"},
        {"array_length_2d([1, [2, 3]], 1)", "-> 2"},
        {"array_length_2d([1, [2, 3]], 0)", "-> 0"},
        {"array_height_2d(1)", "-> 0"},
        {"array_equals([1, [2, 3]], [1, [2, 3]])", "-> 1"},
        {"array_equals([1], [1.000001])", "-> 1"},
        {"array_equals([1, 2], [1])", "-> 0"},
        {"array_equals([1], 2)", "array_equals :: argument 1 is not an array"},
        {"array_copy(1, 0, A, 0, 1)", "array_copy :: argument 0 is not an array"},
        {"array_copy(A, 0)", "array_copy :: takes 5 arguments"},
    });
}

// Element reads and writes, flat and two-dimensional, with their index errors.
TEST(Probe, ArrayElementsAndTheirIndexErrors)
{
    // A "pre" setter answers the value just written and a "post" setter the value it replaced, so
    // after "p" the post write of "q" answers "p". Index messages show the index and then the
    // length. Writes past the end grow the array while reads there raise: index 3 on two elements
    // pads index 2 with 0. In two dimensions a missing row is created too: writing g[3][1] pads
    // g[2] with 0 and makes row 3 as [0,"z"]. The second print of c shows that the refused writes
    // changed nothing.
    expect_answers({
        {"c = [0, 1]", "-> [ 0,1 ]"},
        {"array_set(c, 3, \"x\")", "-> undefined"},
        {"c", "-> [ 0,1,0,\"x\" ]"},
        {"array_set_pre(c, 0, \"p\")", "-> p"},
        {"array_set_post(c, 0, \"q\")", "-> p"},
        {"array_get(c, 0)", "-> q"},
        {"array_get(c, 4)", "array_get :: Index [4] out of range [4]"},
        {"array_get(1, 0)", "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_set(c, -1, 0)", "array_set :: variable Index [-1] out of range [4]"},
        {"array_set_post(c, -2, 0)", "array_set_post :: variable Index [-2] out of range [4]"},
        {"array_set(c)", "array_set :: takes 3 arguments"},
        {"c", "-> [ \"q\",1,0,\"x\" ]"},
        {"g = [[1, 2], 5]", "-> [ [ 1,2 ],5 ]"},
        {"array_get_2D(g, 0, 1)", "-> 2"},
        {"array_get_2D(g, 1, 0)", "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D(g, 0, 7)", "array_get_2d :: variable Index [7] out of range [2]"},
        {"array_set_2D(g, 3, 1, \"z\")", "-> undefined"},
        {"g", "-> [ [ 1,2 ],5,0,[ 0,\"z\" ] ]"},
        {"array_set_2D_post(g, 0, 0, 9)", "-> 1"},
        {"array_set_2D_pre(g, 0, 1, 8)", "-> 8"},
        {"g", "-> [ [ 9,8 ],5,0,[ 0,\"z\" ] ]"},
        {"array_set_2D(g, -1, 0, 1)", "array_set_2d :: variable Index [-1] out of range [4]"},
        {"array_set_2D(g, 0, 0)", "array_set_2d :: takes 4 arguments"},
    });
}

// Type tests, instanceof, method values and weak references; a struct literal prints its members,
// a function value prints as a function, and a ReferenceError nobody catches keeps its message.
TEST(Probe, TypesMethodsAndWeakReferences)
{
    // A boolean is numeric but not a real. is_matrix needs 16 numbers, so the same list with 15
    // fails. A method value passes both is_method and is_struct, and instanceof names it
    // "function". For method, an invalid index with undefined as the instance answers undefined,
    // while an unknown positive instance id, 100001, raises. The weak reference is tested while o
    // is still bound. weak_ref_any_alive answers undefined if an element is not a weak reference
    // or if the start lies past the end, and raises when it gets no array at all.
    expect_answers({
        {"o = @@NewObject@@(\"x\", 3)", "-> { x : 3 }"},
        {"is_numeric(true)", "-> 1"},
        {"is_real(true)", "-> 0"},
        {"is_int64(3i64)", "-> 1"},
        {"is_matrix([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])", "-> 1"},
        {"is_matrix([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15])", "-> 0"},
        {"is_struct(o)", "-> 1"},
        {"typeof(3i64)", "-> int64"},
        {"instanceof(1)", "-> undefined"},
        {"instanceof(o)", "-> Object"},
        {"instanceof(o, o)", "too many arguments to instanceof"},
        {"m = method(o, 7)", "-> function"},
        {"is_method(m)", "-> 1"},
        {"is_struct(m)", "-> 1"},
        {"instanceof(m)", "-> function"},
        {"method_get_index(m)", "-> 7"},
        {"method_get_self(m)", "-> undefined"},
        {"method_get_index(1)", "-> undefined"},
        {"method(undefined, -1)", "-> undefined"},
        {"method(undefined, 100000)", "-> undefined"},
        {"method(-16, 100000)", "-> undefined"},
        {"method(100001, 3)", "Unable to find instance for id 100001"},
        {"w = weak_ref_create(o)", "-> { ref : { x : 3 } }"},
        {"instanceof(w)", "-> weakref"},
        {"weak_ref_alive(w)", "-> 1"},
        {"weak_ref_alive(1)", "-> undefined"},
        {"weak_ref_any_alive([w, w], 1)", "-> 1"},
        {"weak_ref_any_alive([w, 1])", "-> undefined"},
        {"weak_ref_any_alive([w], 5)", "-> undefined"},
        {"weak_ref_create(1)", "invalid argument passed to weak_ref_create"},
        {"weak_ref_any_alive(1)", "first argument to weak_ref_any_alive is not an array"},
        {"qxAsm(\"nop\")", "-> undefined"},
        {"@@NewVNLObject@@()",
         "Unable to find a handler for exception ReferenceError: Trying to find a constructor which does not exist"},
    });
}

// The draw-state builtins: colours are not clamped, alpha reads back quantised to 1/255.
TEST(Probe, DrawStateColoursAndAlpha)
{
    // Red is the lowest byte: 255 + 255 * 256 + 256 * 65536 is 16842751, where the blue of 256 has
    // carried into the fourth byte, so blue reads 0. Alpha 0.5 is 127.5 of 255 and is cut to 127,
    // which reads 0.498039, but merge_colour rounds the same 127.5 up to 128. Merging by 2 gives
    // 510, of which one byte keeps 254. Hue runs over 255 steps, with green at 85 and blue at 170.
    // A circle precision of 30 drops to 28, a multiple of 4, and 3 is raised to 4.
    expect_answers({
        {"make_colour_rgb(255, 255, 256)", "-> 16842751"},
        {"colour_get_blue(16842751)", "-> 0"},
        {"draw_set_alpha(0.5)", "-> undefined"},
        {"string_format(draw_get_alpha(), 1, 6)", "-> 0.498039"},
        {"draw_set_alpha(2)", "-> undefined"},
        {"draw_get_alpha()", "-> 1"},
        {"draw_set_alpha(-1)", "-> undefined"},
        {"draw_get_alpha()", "-> 0"},
        {"draw_set_colour(255)", "-> undefined"},
        {"draw_get_colour()", "-> 255"},
        {"make_colour_hsv(0, 0, 255)", "-> 16777215"},
        {"make_colour_hsv(255, 255, 255)", "-> 255"},
        {"colour_get_hue(65280)", "-> 85"},
        {"make_colour_hsv(85, 255, 255)", "-> 65280"},
        {"colour_get_hue(16711680)", "-> 170"},
        {"colour_get_saturation(0)", "-> 0"},
        {"merge_colour(0, 255, 0.5)", "-> 128"},
        {"merge_colour(0, 255, 2)", "-> 254"},
        {"draw_set_circle_precision(3)", "-> undefined"},
        {"draw_get_circle_precision()", "-> 4"},
        {"draw_set_circle_precision(30)", "-> undefined"},
        {"draw_get_circle_precision()", "-> 28"},
        {"draw_enable_skeleton_blendmodes(1)", "-> -1"},
        {"draw_get_enable_skeleton_blendmodes()", "-> 1"},
        {"draw_set_halign(5)", "-> undefined"},
        {"draw_get_halign()", "-> 0"},
        {"draw_set_font(12)", "-> undefined"},
        {"draw_get_font()", "-> -1"},
        {"draw_sprite_tiled(99, 0, 0, 0)", "-> undefined"},  // no room: not even the sprite check
    });
}

// The buffer builtins through the probe: the CRC of "abc", half floats at 1.0 and at the first
// value that rounds past the largest half, the positions of u8 writes in a wrap buffer whose
// size is not a multiple of its alignment, and a cursor seeked to 2^31 - 1 in an aligned buffer.
TEST(Probe, BufferCrcHalfFloatsWrapLapsAndTheLastCursor)
{
    // The buffers get ids 0 to 3 in order of creation. The wrap buffer has 6 bytes and alignment
    // 4, so its four writes land at 0, 4, 8 and 12 taken modulo 6, that is 0, 4, 2 and 0: the
    // value 4 replaces the 1. In the last buffer the cursor stands at the largest int32, where
    // adding the size of a value would overflow a 32-bit sum; the read and the write must be
    // refused without touching memory.
    const std::string output = run_probe(
        "t = buffer_create(3, 0, 1)\n"
        "buffer_write(t, 13, \"abc\")\n"
        "buffer_crc32(t, 0, 3)\n"
        "h = buffer_create(4, 0, 1)\n"
        "buffer_write(h, 7, 1.0)\n"
        "buffer_write(h, 7, 65520)\n"
        "buffer_peek(h, 0, 3)\n"
        "buffer_peek(h, 2, 3)\n"
        "w = buffer_create(6, 2, 4)\n"
        "buffer_write(w, 1, 1)\n"
        "buffer_write(w, 1, 2)\n"
        "buffer_write(w, 1, 3)\n"
        "buffer_write(w, 1, 4)\n"
        "[buffer_peek(w, 0, 1), buffer_peek(w, 1, 1), buffer_peek(w, 2, 1), buffer_peek(w, 3, 1), "
        "buffer_peek(w, 4, 1), buffer_peek(w, 5, 1)]\n"
        "f = buffer_create(16, 0, 4)\n"
        "buffer_seek(f, 0, 2147483647)\n"
        "buffer_read(f, 6)\n"
        "buffer_write(f, 6, 7)\n"
        "buffer_tell(f)\n"
        "buffer_crc32(f, 0, 16)\n");
    // 3403398717 is 0xCADBBE3D, the bitwise complement of the usual CRC-32 of "abc", 0x352441C2,
    // so the last inversion of that algorithm is not applied. The largest finite half is 65504,
    // and 65520 lies halfway to the next step, so it rounds to infinity, 0x7C00. The seek answers
    // the new position. The refused read gives a message in place of a value, the refused write
    // answers -2, and the cursor stays where it was.
    EXPECT_EQ(output,
              "-> 0\n"
              "-> 0\n"
              "-> 3403398717\n"
              "-> 1\n"
              "-> 0\n"
              "-> 0\n"
              "-> 15360\n"   // 0x3C00
              "-> 31744\n"   // 0x7C00
              "-> 2\n"
              "-> 0\n"
              "-> 0\n"
              "-> 0\n"
              "-> 0\n"
              "-> [ 4,0,3,0,2,0 ]\n"
              "-> 3\n"
              "-> 2147483647\n"
              "Attempting to read from outside the buffer, returning 0\n"
              "-> -2\n"
              "-> 2147483647\n"
              "-> 323269802\n");  // the CRC of sixteen zero bytes: nothing was written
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
    // A damaged read prints two lines, its message and then "-> undefined". The pairs with an
    // empty input line are there for this: a blank line prints nothing, so its slot takes the
    // second output line and the later answers stay in step. Adding the key 5.0 answers 0 and
    // keeps the value stored under the int32 5, while ds_map_set replaces it. Each kind of
    // structure numbers its own ids, so map, priority queue and first list are all 0. The list is
    // filled with five values before each damaged read or already emptied by the one before.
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

// The builtin families of the game's drawing, window, misc and interaction calls, through the
// probe (no window and no surfaces: the checks that come before any surface is touched).
TEST(Probe, SurfaceWindowMiscAndInteractionFamilies)
{
    // 1023 + 1023 + 454 is 2500 characters. The letter changes after each 1023, so text lost,
    // repeated or broken at those places would show in the comparison.
    const std::string long_text = std::string(1023, 'a') + std::string(1023, 'b') + std::string(454, 'c');
    // The probe keeps its state from line to line, so most setters are followed by their getter.
    // The surface sizes stand on both sides of the limit: 8193 fails the size check, while 8192
    // passes it and goes on to the check that the surface exists. The long text is spliced into
    // the input and must come back as a single line.
    const std::string output = run_probe(
        "surface_resize(3, 8193, 10)\n"
        "surface_resize(3, 10, 0)\n"
        "surface_resize(3, 8192, 8192)\n"
        "surface_create(0, 10)\n"
        "surface_free(-1)\n"
        "surface_get_width(7)\n"
        "draw_surface(7, 0, 0)\n"
        "surface_copy(7, 0, 0, 8)\n"
        "texture_global_scale(3)\n"
        "texture_global_scale(0)\n"
        "texture_global_scale(4)\n"
        "texture_get_uvs(-1)\n"
        "show_debug_message(\"x\")\n"
        "show_debug_message(\"" + long_text + "\")\n"
        "display_get_timing_method()\n"
        "display_set_timing_method(2)\n"
        "display_get_timing_method()\n"
        "display_set_timing_method(0)\n"
        "display_get_timing_method()\n"
        "display_set_sleep_margin(-1)\n"
        "display_get_sleep_margin()\n"
        "window_set_showborder(true)\n"
        "window_get_showborder()\n"
        "window_set_cursor(-20)\n"
        "window_get_cursor()\n"
        "window_set_colour(4278255360)\n"
        "window_get_colour()\n"
        "keyboard_check(256)\n"
        "keyboard_check(-1)\n"
        "keyboard_check(0)\n"
        "keyboard_check(1)\n"
        "keyboard_get_map(300)\n"
        "keyboard_set_map(65, 66)\n"
        "keyboard_get_map(65)\n"
        "keyboard_unset_map()\n"
        "keyboard_get_map(65)\n"
        "load_info(\"f\")\n"
        "game_set_speed(60, 0)\n"
        "game_get_speed(1)\n"
        "game_set_speed(60, 2)\n"
        "game_get_speed(0)\n"
        "game_set_speed(-1, 0)\n"
        "s = @@NewObject@@(\"a\", 3)\n"
        "variable_struct_set_post(s, \"a\", 5)\n"
        "variable_struct_get(s, \"a\")\n"
        "variable_struct_set_pre(s, \"b\", 7)\n"
        "variable_struct_names_count(s)\n"
        "variable_struct_remove(s, \"a\")\n"
        "variable_struct_exists(s, \"a\")\n"
        "variable_struct_names_count(s)\n"
        "variable_struct_set(s, \"@@a\", 1)\n"
        "variable_instance_names_count(-4)\n"
        "variable_global_get(\"never_set\")\n"
        "variable_global_get(\"x\")\n"
        "alarm_get(12)\n"
        "device_mouse_raw_x(10)\n"
        "virtual_key_show(0)\n"
        "display_set_gui_size(320, 200)\n"
        "display_get_gui_width()\n");
    // A sleep margin of -1 reads back as 4294967295, the same bits taken as unsigned. The window
    // colour 4278255360 is 0xFF00FF00 and loses its top byte, leaving 65280. Timing method 2 is
    // not taken over, so the getter still answers 1. At speed 60 the other unit gives 1000000 / 60
    // = 16666.67, and a set with the unknown unit 2 leaves 60 in place. load_info prints a message
    // and then an answer, so it takes two lines here.
    EXPECT_EQ(output,
              "Invalid surface dimensions\n"
              "Invalid surface dimensions\n"
              "Surface does not exist\n"
              "Can't create a surface with either a width or height with a value less than or equal to zero\n"
              "-> undefined\n"
              "-> -1\n"
              "Trying to use non-existing surface.\n"
              "Trying to use non-existing surface.\n"
              "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)\n"
              "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)\n"
              "-> undefined\n"
              "-> [ 0,0,1,1,0,0,1,1 ]\n"
              "x\n"
              "-> undefined\n" +
                  long_text + "\n" +
              "-> undefined\n"
              "-> 1\n"
              "-> undefined\n"
              "-> 1\n"
              "-> undefined\n"
              "-> 0\n"
              "-> undefined\n"
              "-> 4294967295\n"
              "-> undefined\n"
              "-> 0\n"
              "-> undefined\n"
              "-> -20\n"
              "-> undefined\n"
              "-> 65280\n"
              "-> 0\n"
              "-> 0\n"
              "-> 1\n"
              "-> 0\n"
              "-> 300\n"
              "-> undefined\n"
              "-> 66\n"
              "-> undefined\n"
              "-> 65\n"
              "load_info(str) not supported\n"
              "-> 0\n"
              "-> undefined\n"
              "-> 16666.67\n"
              "-> undefined\n"
              "-> 60\n"
              "game_set_speed() - game time can't run backwards\n"
              "-> { a : 3 }\n"
              "-> 3\n"
              "-> 5\n"
              "-> 7\n"
              "-> 2\n"
              "-> undefined\n"
              "-> 0\n"
              "-> 1\n"
              "illegal to use internal names (names that start with @@)\n"
              "-> -1\n"
              "-> undefined\n"
              "-> undefined\n"
              "-> -1\n"
              "-> 0\n"
              "Illegal virtual key handle\n"
              "-> 0\n"
              "-> 320\n");
}

// The asset tag builtins through the probe: tag arguments as strings and arrays (other elements
// and empty texts ignored), assets by index and type, the exact count and type errors, and the
// console line for a tag argument of the wrong kind.
TEST(Probe, AssetTagBuiltins)
{
    // The first call leaves three tags, "a", "b" and "c", after dropping the repeated "a", the
    // empty text and the 7. Adding "a" again answers 0 because nothing changes. Removing it leaves
    // two tags, and the later calls look for the pair "b" and "a" to set the test for every tag
    // apart from the test for any tag. The type filter -1 takes every type, while type 2 does not
    // find the asset tagged under type 1.
    const std::string output = run_probe(
        "asset_add_tags(3, [\"a\", \"b\", \"a\", \"\", 7, \"c\"], 1)\n"
        "asset_add_tags(3, [\"a\"], 1)\n"
        "asset_remove_tags(3, \"a\", 1)\n"
        "asset_get_tags(3, 1)\n"
        "asset_has_tags(3, [\"never\"], 1)\n"
        "asset_has_any_tag(3, [\"never\"], 1)\n"
        "asset_has_tags(4, [\"never\"], 1)\n"
        "asset_has_tags(3, [\"b\", \"a\"], 1)\n"
        "asset_has_any_tag(3, [\"b\", \"a\"], 1)\n"
        "tag_get_asset_ids(\"b\", -1)\n"
        "tag_get_asset_ids(\"b\", 2)\n"
        "asset_add_tags(3, 5, 1)\n"
        "tag_get_assets(5)\n"
        "asset_add_tags(3, \"a\")\n"
        "asset_has_tags(3)\n"
        "asset_get_tags(3, 1, 2)\n"
        "asset_get_tags(3)\n"
        "tag_get_asset_ids(\"b\")\n"
        "asset_clear_tags(3, 1)\n"
        "asset_clear_tags(3, 1)\n"
        "asset_get_tags(3, 1)\n"
        "asset_clear_tags(9, 1)\n"
        "asset_get_type(\"nothing\")\n"
        "asset_get_index(\"nothing\")\n");
    // A tag argument of the wrong kind prints its message and still answers, so it takes two
    // lines, but a wrong argument count raises and gives the message alone. Some messages carry
    // another name than the builtin called: asset_has_tags reports as asset_has_tag(), and
    // asset_get_tags with three arguments as tag_get_assets(). Clearing asset 3 twice answers 1
    // both times, while asset 9, which never had a tag, answers 0.
    EXPECT_EQ(output,
              "-> 1\n"
              "-> 0\n"
              "-> 1\n"
              "-> [ \"c\",\"b\" ]\n"
              "-> 1\n"
              "-> 0\n"
              "-> 0\n"
              "-> 0\n"
              "-> 1\n"
              "-> [ 3 ]\n"
              "-> [  ]\n"
              "asset_add_tags: parameter 2 should be string or array of strings\n"
              "-> 0\n"
              "tag_get_assets: parameter 1 should be string or array of strings\n"
              "-> [  ]\n"
              "asset_add_tags() - asset type argument is required\n"
              "asset_has_tag() - wrong number of arguments\n"
              "tag_get_assets() - wrong number of arguments\n"
              "asset_get_tags() - asset type argument is required\n"
              "tag_get_asset_ids() - wrong number of arguments\n"
              "-> 1\n"
              "-> 1\n"
              "-> [  ]\n"
              "-> 0\n"
              "-> -1\n"
              "-> -1\n");
}

namespace {

// Runs the probe in `folder`/game with the user's data and configuration folders inside `folder`.
std::string run_probe_in(const std::string& folder, const std::string& input)
{
    // The folder must be an absolute path, since the command changes directory before the shell
    // opens this file. It must not contain a single quote either, because the command wraps it in
    // them.
    const std::string inputPath = folder + "/input.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the probe starts to read it.
    std::ofstream(inputPath) << input;
    // The two variables are set for the probe process alone, so the user's real folders are not
    // used and the test's own environment does not change. The && chain keeps the probe from
    // starting in the wrong place if a folder cannot be made or entered.
    return run_command("mkdir -p '" + folder + "/game' && cd '" + folder + "/game' && XDG_DATA_HOME='" + folder +
                       "/data' XDG_CONFIG_HOME='" + folder + "/config' " + QX_PROBE_PATH + " < '" + inputPath + "'");
}

// Returns the whole content, or an empty text if the file cannot be opened; a comparison with the
// expected bytes then fails.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The probe runs in folder/game and saves under folder/data/probe. A file placed next to both of
// them stands for something outside the save area, and the last two calls try to write to it
// through a relative path.
TEST(Probe, FileJsonIniAndCsvBuiltinsInTheSaveArea)
{
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // chose.
    char folderTemplate[] = "/tmp/probe_files_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // Known content for the file that must not be changed; it is compared again after the run.
    std::ofstream(folder + "/out.txt") << "canary";
    // file_exists is asked while t.txt is still open for writing and answers 0: the file appears
    // at the close. That close also frees the handle, so the text opened from a string gets 1
    // again. The second read_real meets "x" and answers 0. The INI key is read once before
    // ini_open, to get the error, and once for a missing key, to get the default 2.5 in its
    // printed form.
    const std::string output = run_probe_in(folder,
        "f = file_text_open_write(\"t.txt\")\n"
        "file_text_write_string(f, \"a\\nb\")\n"
        "file_text_writeln(f)\n"
        "file_exists(\"t.txt\")\n"
        "file_text_close(f)\n"
        "g = file_text_open_from_string(\"12 x\")\n"
        "file_text_read_real(g)\n"
        "file_text_read_real(g)\n"
        "m = ds_map_create()\n"
        "ds_map_add(m, \"a\", 1)\n"
        "json_encode(m)\n"
        "json_stringify(1)\n"
        "json_stringify(4611686018427387905i64)\n"
        "json_parse(\"x\")\n"
        "ini_read_string(\"s\", \"k\", 2.5)\n"
        "ini_open(\"c.ini\")\n"
        "ini_write_real(\"s\", \"k\", 1.5)\n"
        "ini_read_string(\"s\", \"missing\", 2.5)\n"
        "ini_close()\n"
        "file_text_open_write(\"../out.txt\")\n"
        "file_copy(\"t.txt\", \"../out.txt\")\n");
    // Built at run time because the refusals name the full path, which contains the random folder:
    // "../out.txt" is resolved from folder/game. 4611686018427387905 is 2^62 + 1, more than a
    // double can hold exactly, so JSON carries it as a marked hexadecimal text, 4000000000000001.
    // ini_close answers the whole text of the file, whose own line breaks are printed as they are.
    const std::string expected =
        "-> 1\n-> undefined\n-> undefined\n-> 0\n-> undefined\n"
        "-> 1\n-> 12\n-> 0\n"
        "-> 0\n-> 1\n-> { \"a\": 1.0 }\n-> 1.0\n-> \"@i64@4000000000000001$i64$\"\n"
        "JSON parse error\n"
        "Trying to read from undefined INI file\n"
        "-> undefined\n-> undefined\n-> 2.50\n-> [s]\r\nk=\"1.500000\"\r\n\n"
        "Error! not allowing file operation with filename '" + folder + "/out.txt'.\n"
        "ERROR!!! :: Failed to open file: \n-> -1\n"
        "Error! not allowing file operation with filename '" + folder + "/out.txt'.\n"
        "Unable to open destination file ../out.txt\n-> -1\n";
    EXPECT_EQ(output, expected);
    // The line feed inside the written string has become a carriage return and line feed, as has
    // the one from file_text_writeln.
    EXPECT_EQ(read_all(folder + "/data/probe/t.txt"), "a\r\nb\r\n");
    // The bytes on disk are the same as the text that ini_close answered.
    EXPECT_EQ(read_all(folder + "/data/probe/c.ini"), "[s]\r\nk=\"1.500000\"\r\n");
    // The messages alone would not prove that the write and the copy were stopped; the unchanged
    // content does.
    EXPECT_EQ(read_all(folder + "/out.txt"), "canary");
    // Reached even when a comparison above fails, since those are EXPECT checks and do not leave
    // the test.
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace

// Server and clients live in one probe process and talk over the loopback address, so the test
// needs no outside network.
TEST(Probe, NetworkBuiltinsAnswerWithTheirResultsAndMessages)
{
    // A port by the process id, below the system's ephemeral range, so that parallel runs and the
    // ports other tests are given do not meet.
    const std::string port = std::to_string(20000 + getpid() % 12000);
    // The server must exist before the TCP socket connects to its port. The two refused calls at
    // the start use up no id, so the server is 0, the TCP socket 1 and the UDP socket 2. The same
    // ten bytes are sent by packet and raw calls to compare the sizes they answer.
    const std::string output = run_probe(
        "network_create_server(0, " + port + ", 1015)\n"
        "network_create_socket(2)\n"
        "server = network_create_server(0, " + port + ", 2)\n"
        "tcp = network_create_socket(0)\n"
        "network_connect_raw(tcp, \"127.0.0.1\", " + port + ")\n"
        "b = buffer_create(16, 0, 1)\n"
        "network_send_packet(tcp, b, 10)\n"
        "network_send_raw(tcp, b, 10)\n"
        "network_send_raw(tcp, b, 10, 3)\n"
        "udp = network_create_socket(1)\n"
        "network_send_udp(udp, \"127.0.0.1\", " + port + ", b, 10)\n"
        "network_send_udp_raw(udp, \"127.0.0.1\", " + port + ", b, 10)\n"
        "network_set_config(2, udp)\n"
        "network_send_udp(udp, \"127.0.0.1\", " + port + ", b, 10)\n"
        "network_set_config(2, server)\n"
        "network_resolve(\"localhost\")\n"
        "network_destroy(server)\n");
    // A packet send answers 22 for 10 bytes, so 12 bytes of framing are added, while a raw send
    // answers 10. After network_set_config(2, udp) the plain UDP send answers 10 as well. The same
    // setting on the server raises, because it applies to sockets. The client limit of 1015 is
    // refused before a socket is opened, so the port is still free for the real server.
    EXPECT_EQ(output,
              "Maximum number of clients for server must be less than 1014 on this platform\n"
              "Error: Bluetooth not yet implemented\n"
              "-> 0\n"
              "-> 1\n"
              "-> 0\n"
              "-> 0\n"
              "-> 22\n"
              "-> 10\n"
              "network_send_raw() - Invalid combined use of network_send_binary and network_send_text\n"
              "-> 2\n"
              "-> 22\n"
              "-> 10\n"
              "-> 0\n"
              "-> 10\n"
              "unable to enable reliable UDP on a server it must be a socket\n"
              "-> 127.0.0.1\n"
              "-> undefined\n");
}

// The camera builtins come before every family, the layer and tilemap builtins after them; both
// answer without a room.
TEST(Probe, CameraLayerAndTileDataBuiltins)
{
    // The camera is made with its last arguments left out, so the getters for speed and border
    // show the defaults. The size is set after the creation, and the height read back must be the
    // new 480, not the 240 it started with. The inner tile call runs first: it puts index 5 into
    // empty tile data, and the rotation is added on top.
    const std::string output = run_probe(
        "c = camera_create_view(0, 0, 320, 240, 0, -1)\n"
        "camera_get_view_speed_x(c)\n"
        "camera_get_view_speed_y(c)\n"
        "camera_get_view_border_x(c)\n"
        "camera_get_view_border_y(c)\n"
        "camera_get_view_target(c)\n"
        "camera_set_view_size(c, 640, 480)\n"
        "camera_get_view_height(c)\n"
        "camera_get_view_x()\n"
        "layer_get_id_at_depth(555)\n"
        "layer_get_all()\n"
        "tile_set_rotate(tile_set_index(0, 5), 1)\n"
        "tile_get_index(1073741829)\n"
        "tilemap_get_global_mask()\n");
    // 1073741829 is 2^30 + 5: the rotation takes bit 30 and the index stays in the low bits, so
    // reading the index gives 5 again. The global mask is 2^31 - 1, the 31 low bits. Without a
    // layer at that depth the answer is an array holding -1, while layer_get_all answers a plain
    // -1.
    EXPECT_EQ(output,
              "-> 0\n"
              "-> -1\n"
              "-> -1\n"
              "-> 0\n"
              "-> 0\n"
              "-> -1\n"
              "-> -1\n"
              "-> 480\n"
              "camera_get_view_x() - wrong number of arguments\n"
              "-> [ -1 ]\n"
              "-> -1\n"
              "-> 1073741829\n"
              "-> 5\n"
              "-> 2147483647\n");
}

// The physics builtins are registered; without a room only the fixture definitions work, and the
// others raise their messages.
TEST(Probe, PhysicsBuiltinsOutsideARoomKeepFixtureDefinitionsAndRaiseTheRest)
{
    // The fixture is bound to f first, and its id is printed again to show that the binding holds
    // it. The calls then go through three kinds of refusal: no room, no physics world, and an
    // unknown fixture or joint. Id 99 was never created.
    const std::string output = run_probe(
        "physics_world_create(0.1)\n"
        "f = physics_fixture_create()\n"
        "f\n"
        "physics_fixture_set_friction(f, -0.5)\n"
        "physics_fixture_set_circle_shape(f, 4)\n"
        "physics_fixture_set_polygon_shape(f)\n"
        "physics_fixture_add_point(f, 0, 0)\n"
        "physics_fixture_set_density(99, 1)\n"
        "physics_fixture_delete(99)\n"
        "physics_fixture_bind(f, -1)\n"
        "physics_joint_get_value(1, 0)\n"
        "physics_pause_enable(true)\n"
        "physics_world_gravity(0, 1)\n");
    // Fixture ids start at 1. Friction takes the negative value without a message, and choosing a
    // polygon shape works, but the circle's radius and the polygon's points need the world and
    // raise. Setting the density of the unknown fixture 99 raises, while deleting it passes
    // quietly.
    EXPECT_EQ(output,
              "No room is available to create a physics world for\n"
              "-> 1\n"
              "-> 1\n"
              "-> undefined\n"
              "The current room does not have a physics world representation\n"
              "-> undefined\n"
              "The current room does not have a physics world representation\n"
              "The physics fixture does not exist\n"
              "-> undefined\n"
              "Cannot bind a fixture if no physics world exists for the current room\n"
              "A joint does not exist\n"
              "physics_pause_enable() The current room does not have a physics world representation\n"
              "No room is available to create a physics world for\n");
}


// The particle builtins are registered at their rows with their argument counts; without a room
// each raises the no-world message under its own label.
TEST(Probe, PhysicsParticleBuiltinsRaiseTheirLabelsWithoutAWorld)
{
    // The argument counts differ from call to call, from none up to the nine of
    // physics_particle_draw_ext, so a builtin registered with a wrong count would answer with a
    // count error instead of its label.
    const std::string output = run_probe(
        "physics_particle_count()\n"
        "physics_particle_get_radius()\n"
        "physics_particle_get_data(0, 2)\n"
        "physics_particle_draw_ext(0, 0, 0, 0, 1, 1, 0, 0, 1)\n"
        "physics_particle_group_get_ang_vel(0)\n"
        "physics_particle_get_data_particle(0, 0, 2)\n"
        "physics_particle_set_gravity_scale(1)\n");
    // Starts with a space, because the label printed in front of it ends at the closing bracket.
    const std::string tail = " The current room does not have a physics world representation\n";
    // Three labels differ from the name that was called: get_radius reports as
    // physics_particle_radius(), get_data as physics_particle_data(), and draw_ext as
    // physics_particles_draw().
    EXPECT_EQ(output, "physics_particle_count()" + tail + "physics_particle_radius()" + tail +
                          "physics_particle_data()" + tail + "physics_particles_draw()" + tail +
                          "physics_particle_group_get_ang_vel()" + tail + "physics_particle_get_data_particle()" +
                          tail + "physics_particle_set_gravity_scale()" + tail);
}

// Covers the score table in memory and on disk, date arithmetic, and a digest. It runs in a folder
// of its own so that the table starts empty and the user's own score file is not read or written.
TEST(Probe, HighScoresDatesAndDigests)
{
    char folderTemplate[] = "/tmp/probe_scores_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // The score 5.7 is kept as 5 and so ties with "abcde"; the later entry goes below, at place 2.
    // 0.000005787037 of a day is half a second, and the two dates still compare equal, giving 0.
    // One month after January 31, 2021 would be February 31, which runs on to March 3, day 44258.
    // Day 25569 is the first of January 1970, and for the day before it the year is -1.
    const std::string output = run_probe_in(folder,
        "highscore_name(1)\n"
        "highscore_add(\"abcde\", 5)\n"
        "highscore_add(\"twin\", 5.7)\n"
        "highscore_name(2)\n"
        "highscore_value(2)\n"
        "date_set_timezone(1)\n"
        "date_compare_datetime(date_create_datetime(1970, 1, 1, 0, 0, 0), 25569.000005787037)\n"
        "d = date_inc_month(date_create_datetime(2021, 1, 31, 0, 0, 0), 1)\n"
        "date_get_month(d)\n"
        "date_get_day(d)\n"
        "date_get_year(25568)\n"
        "md5_string_unicode(\"abc\")\n");
    // The digest is not that of the three plain bytes "abc", which would begin with 900150983cd2:
    // the unicode variant hashes wider characters.
    EXPECT_EQ(output,
              "-> <nobody>\n-> undefined\n-> undefined\n-> twin\n-> 5\n-> 0\n-> 0\n"
              "-> 44258.00\n-> 3\n-> 3\n-> -1\n-> ce1473cf80c6b3fda8e3dfc006adc315\n");
    // The shut-down writes the changed table: "abcde" is padded with three 0xF0 bytes, "twin"
    // needs none, and the eight "<nobody>" entries take 16 bytes each.
    const std::string file = read_all(folder + "/data/probe/hiscore.dat");
    // Eight bytes come before the entries, and each of the ten entries takes its padded name plus
    // 8 bytes: 8 + 8 for "abcde", 4 + 8 for "twin", 8 + 8 for "<nobody>", together 164. Fatal,
    // because substr throws if the file is shorter than its start position.
    ASSERT_EQ(file.size(), 8u + 16 + 12 + 8 * 16);
    // The score comes first as four bytes, lowest first, then the padded name. The length 12 is
    // given because the text contains zero bytes, and without it the string would end at the first
    // of them.
    EXPECT_EQ(file.substr(8, 12), std::string("\x05\0\0\0abcde\xF0\xF0\xF0", 12));
    std::system(("rm -rf '" + folder + "'").c_str());
}
