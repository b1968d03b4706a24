// The content of TAMBORELL's data file: its header and options, its objects with their event
// tables, its code entries, scripts and global initialisers, the variable and function names of its
// code, and its four rooms. Every table follows game/game_tables.h, so that code entry i of the file
// is routine i of the game.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gamedata {

// An event of an object: its event type and number, and the code entry that runs it.
struct ObjectEvent {
    int32_t type = 0;
    int32_t number = 0;
    int32_t code = -1;
};

struct GameObject {
    std::string name;
    std::vector<ObjectEvent> events;  // in code-table order
};

// The game's objects, numbered in the order in which their events first stand in the code table,
// each with its events. Throws std::logic_error on a code name of an unknown shape.
std::vector<GameObject> game_objects();

// The event word of a code name for event type and number ("Create", "Step", "Draw", "Other",
// "PreCreate"); null for a type the game does not use.
const char* event_word(int32_t type);

// The code-entry name of an object's event: "vnl_Object_<object>_<word>_<number>".
std::string event_code_name(const std::string& object, int32_t type, int32_t number);

// Room numbers (positions in the room table) and the order in which the game runs them.
constexpr int32_t kStartRoom = 0;   // holds o_init, which moves on to the next room at once
constexpr int32_t kDemoRoom = 1;    // the peg board and coin demo, reached only by room_goto
constexpr int32_t kTableRoom = 2;   // the dice table
constexpr int32_t kSecondTableRoom = 3;
inline const std::vector<uint32_t> kRoomOrder = {0, 2, 1, 3};

struct GameDataOptions {
    // Whether the runner knows a builtin function or builtin variable name: the file names only
    // those, since a name the runner does not know stops the load. Null: every name is kept.
    std::function<bool(const std::string&)> has_function;
    std::function<bool(const std::string&)> has_builtin_variable;
};

// The whole data file.
std::vector<uint8_t> write_game_data(const GameDataOptions& options = {});

}  // namespace gamedata
