// The whole game data file: pass 1 and pass 2 of the start-up over the bytes, then every record
// freed.
#include "game_load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::prepare_game_loads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::load_and_free_game(data, size);
    return 0;
}
