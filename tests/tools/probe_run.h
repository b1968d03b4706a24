// Runs the built probe binary with text lines on its standard input, for the tests of builtins
// through the probe.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Runs the probe with `input` as standard input and returns what it printed.
inline std::string run_probe(const std::string& input)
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

// Runs each line through the probe and compares its answer.
inline void expect_answers(const std::vector<std::pair<std::string, std::string>>& lines)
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

}  // namespace
