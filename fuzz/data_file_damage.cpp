// The generated game's data file, cut short and with single bytes changed: each damaged file
// loads or is refused with a message, and nothing crashes, leaks or hangs (the sanitizer build
// checks the reads and the leaks, ctest's timeout the hangs).
//   data_file_damage <data file> <scratch log path>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_load.h"

namespace {

size_t count_lines(const std::string& path, const std::string& line)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: data_file_damage <data file> <scratch log path>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 16) {
        std::fprintf(stderr, "%s: no data file\n", argv[1]);
        return 1;
    }
    const std::string log = argv[2];
    std::remove(log.c_str());
    fuzz::prepare_game_loads(log);
    if (!fuzz::load_and_free_game(file.data(), file.size())) {
        std::fprintf(stderr, "the undamaged file does not load\n");
        return 1;
    }

    size_t loads = 0;
    size_t refusals = 0;
    const auto run = [&](const std::vector<uint8_t>& bytes) {
        ++loads;
        if (!fuzz::load_and_free_game(bytes.data(), bytes.size())) ++refusals;
    };
    // Cuts: every length of the first 512 bytes and of the last 64, about 1000 between.
    const size_t size = file.size();
    const size_t stride = size > 1024 ? (size - 576) / 1000 + 1 : 1;
    for (size_t length = 0; length < size; length += length < 512 || length + 64 >= size ? 1 : stride)
        run(std::vector<uint8_t>(file.begin(), file.begin() + long(length)));
    // Single-byte changes: each of the first 512 bytes and about 1000 offsets after, each to its
    // complement, 0, 0xFF and one more.
    for (size_t at = 0; at < size; at += at < 512 ? 1 : stride) {
        for (int change = 0; change < 4; ++change) {
            std::vector<uint8_t> bytes = file;
            const uint8_t b = file[at];
            const uint8_t value = change == 0 ? uint8_t(~b) : change == 1 ? 0 : change == 2 ? 0xFF : uint8_t(b + 1);
            if (value == b) continue;
            bytes[at] = value;
            run(bytes);
        }
    }
    fuzz::prepare_game_loads();  // closes the log

    const size_t messages = count_lines(log, "Failed to load the game");
    std::printf("%zu damaged files, %zu refused, %zu refusal messages\n", loads, refusals, messages);
    std::remove(log.c_str());
    if (messages != refusals) {
        std::fprintf(stderr, "a refused file was refused without its message\n");
        return 1;
    }
    return 0;
}
