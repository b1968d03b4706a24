// The builtin probe, run as the built binary with its input on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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

}  // namespace
