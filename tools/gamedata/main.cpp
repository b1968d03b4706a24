// Writes the game's data file: `gamedata OUTPUT` (the build puts it beside `tamborell` as
// "data.win"). The file holds the header, the options and the game's rooms; the first room is the
// dice table, a felt-green room the size of the window.
#include <cstdio>
#include <exception>

#include "datafile/minimal_game.h"
#include "datafile/room.h"

namespace {

constexpr int32_t kTableWidth = 1024;
constexpr int32_t kTableHeight = 768;
constexpr uint32_t kFeltGreen = 0xFF2E6B1F;  // alpha, then blue, green, red

datafile::RoomDefinition table_room()
{
    datafile::RoomDefinition room;
    room.name = "rm_table";
    room.width = kTableWidth;
    room.height = kTableHeight;
    room.speed = 60;
    datafile::LayerDefinition background;
    background.name = "Background";
    background.id = 1;
    background.type = 1;
    background.depth = 100;
    background.background.colour = kFeltGreen;
    datafile::LayerDefinition instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.type = 2;
    instances.depth = 0;
    room.layers = {instances, background};
    return room;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gamedata OUTPUT\n");
        return 2;
    }
    try {
        datafile::MinimalGameDefinition def;
        // The game binds no names yet: no variable or function sites in its code.
        def.variable_name.clear();
        def.function_name.clear();
        def.header.window_width = kTableWidth;
        def.header.window_height = kTableHeight;
        def.header.room_order = {0};
        def.add_chunks = [](datafile::DataFileWriter& writer) { datafile::write_room(writer, {table_room()}); };
        if (!datafile::write_file(argv[1], datafile::write_minimal_game(def))) {
            std::fprintf(stderr, "gamedata: could not write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gamedata: %s\n", e.what());
        return 1;
    }
    return 0;
}
