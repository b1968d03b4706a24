// The load of a game data file as the start-up runs it (pass 1, then pass 2), for the data file
// harnesses, the damage test and the chunk harnesses; everything the load made is freed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Once per process: builtins registered (so the function chunk links). The start-up console
// logs into `log_path` when one is given and is quiet otherwise.
void prepare_game_loads(const std::string& log_path = "");

// Copies the bytes into a block of the memory manager, runs both passes over it and frees every
// record and table the readers made. True when the load succeeded; a refusal logs "Failed to
// load the game" on the debug console.
bool load_and_free_game(const uint8_t* bytes, size_t size);

}  // namespace fuzz
