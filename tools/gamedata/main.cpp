// Writes TAMBORELL's data file, or prints one: `gamedata OUTPUT` (the build puts it beside
// `tamborell` as "data.win") and `gamedata --dump FILE`.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "datafile/minimal_game.h"
#include "gamedata/dump.h"
#include "gamedata/game_data.h"
#include "host/builtin_families.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/camera_builtins.h"

namespace {

// The builtin functions and variables that this build of the runner has: the file names only
// those, since a name the runner does not know stops the load.
gamedata::GameDataOptions runner_names()
{
    MemoryManager_Init();
    Camera_RegisterBuiltins();  // as the initialisation list does, before the families
    InitVNLFunctions();
    BuiltinVar_Init();
    gamedata::GameDataOptions options;
    options.has_function = [](const std::string& name) {
        int32_t index = -1;
        return Function_LookupByName(name.c_str(), &index) && index >= 0;
    };
    options.has_builtin_variable = [](const std::string& name) { return BuiltinVar_Find(name.c_str()) >= 0; };
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return gamedata::dump_game_data(argv[2], stdout);
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: gamedata OUTPUT\n       gamedata --dump FILE\n");
        return 2;
    }
    try {
        if (!datafile::write_file(argv[1], gamedata::write_game_data(runner_names()))) {
            std::fprintf(stderr, "gamedata: could not write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gamedata: %s\n", e.what());
        return 1;
    }
    return 0;
}
