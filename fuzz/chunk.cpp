// One chunk reader of the game data file (QX_FUZZ_TAG): the bytes are the body of one chunk of
// that tag in an otherwise empty file, read through the chunk table as a load reads it. Offsets
// inside the body are file offsets; the body starts at offset 16.
#include <cstring>
#include <vector>

#include "game_load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::prepare_game_loads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFF00u) return 0;
    std::vector<uint8_t> file(16 + size);
    const auto put_u32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(file.data(), "FORM", 4);
    put_u32(4, uint32_t(8 + size));
    std::memcpy(file.data() + 8, QX_FUZZ_TAG, 4);
    put_u32(12, uint32_t(size));
    if (size != 0) std::memcpy(file.data() + 16, data, size);
    fuzz::load_and_free_game(file.data(), file.size());
    return 0;
}
