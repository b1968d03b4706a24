// The command line: the whole line split into tokens and parsed as the runner's arguments, then
// the options put back.
#include <string>
#include <vector>

#include "host/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    host::command_line() = host::CommandLineOptions{};
    CommandLine_Parse(text.c_str());
    std::vector<std::string> tokens{"tamborell"};
    std::string token;
    for (size_t at = 0; at < text.size() && tokens.size() < 64;) {
        const size_t next = CommandLine_NextToken(at, text.c_str(), &token);
        if (next <= at) break;
        tokens.push_back(token);
        at = next;
    }
    std::vector<const char*> argv;
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    host::command_line() = host::CommandLineOptions{};
    host::parse_arguments(int(argv.size()), argv.data());
    bool error_dialog = true;
    CommandLine_ApplyOverrides(&error_dialog);
    host::command_line() = host::CommandLineOptions{};
    return 0;
}
