// Prints the tables of a data file as the runner reads them, and checks that every event of every
// object runs the code entry named after it.
#pragma once

#include <cstdio>
#include <string>

namespace gamedata {

// 0 when the file reads and every event names its own code entry; 1 otherwise (the reason goes
// to stderr, or to `out` for events).
int dump_game_data(const std::string& path, FILE* out);

}  // namespace gamedata
