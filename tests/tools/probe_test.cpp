// The builtin probe, run as the built binary with its input on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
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

}  // namespace
