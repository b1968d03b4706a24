// The header chunk of the game data file ("GEN8", or "GEN7"/"GENL" of older builds) and the
// process-wide switches it sets: the second-generation switch and the data generation.
//
// Which fields exist depends on the format version (body byte 1): window size and option flags
// from 8, display name from 10, feature flags from 12 (all ones before), and the room order moves
// with the version (count at 36 up to 7, 100 for 8 and 9, 104 for 10, 112 for 11, 120 for 12, 124
// for 13, 128 from 14, the list right after the count). From 14 on, a second-generation game
// also stores its game speed 44 bytes after the room list.
//
// Ownership: the header record keeps pointers into the loaded data file (texts and the body);
// they stay valid until the file is freed (GameData_Free), which also clears the record.
// Thread: written on the main thread while the data file loads; the switches are atomics that
// any thread may read (consoles read the second-generation switch).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/file_view.h"

namespace data {

struct GameHeader {
    bool present = false;
    const uint8_t* body = nullptr;   // the kept header body, inside the data file
    uint32_t body_size = 0;
    uint8_t debug = 0;               // nonzero: built for debugging
    uint8_t format_version = 0;
    const char* config_name = "Default";
    uint32_t last_instance_id = 0;
    uint32_t last_tile_id = 0;
    uint32_t game_id = 0;
    const uint8_t* kept16 = nullptr;  // the 16 bytes after the game id
    const char* game_name = nullptr;  // null when none
    int32_t generation = 0;
    uint32_t window_width = 0;        // format 8 on
    uint32_t window_height = 0;
    uint32_t option_flags = 0;        // bit 0 cleared when "-inawindow" was given
    int32_t splash_mode = 0;          // from option bits 9 to 11
    const char* display_name = nullptr;  // format 10 on, only with splash mode 2 or 3
    uint64_t feature_flags = ~uint64_t(0);
    std::vector<int32_t> room_order;  // room indices, first room first
    bool has_game_speed = false;      // format 14 on with the second-generation switch on
    float game_speed = 0.0f;          // frames per second
};

// Option-flag bits that other parts read.
constexpr uint32_t kOptionFullscreen = 0x1;
constexpr uint32_t kOptionShowCursor = 0x20;
constexpr uint32_t kOptionRoamingSaveArea = 0x2000;
constexpr uint32_t kOptionBuiltinSplash = 0x10000;

// The header of the loaded game (empty record before the first load).
const GameHeader& game_header();

// The splash mode of option flags: 0x600 both set is 4, else 0x200 1, 0x400 2, 0x800 3, else 0.
int32_t splash_mode_from_flags(uint32_t option_flags);

// Parses a header body. False when the body is too short for the fields its format version
// says it has, or a text offset leaves the file; `out` then holds what was read so far.
// `in_a_window` clears bit 0 of the option flags.
bool parse_game_header(const uint8_t* body, uint32_t size, const runtime::FileView& file, bool in_a_window,
                       GameHeader* out);

// Pass 1's handling: parses into the kept record, sets the data generation to 800 and notes the
// format; the caller then sets the second-generation switch from the generation word. False on
// a malformed header (record cleared).
bool scan_game_header(const uint8_t* body, uint32_t size, const runtime::FileView& file, bool in_a_window);

// Keeps a parsed header as the game's (pass 2) and notes its format.
void keep_game_header(GameHeader&& header);

// Forgets the header (shut-down and before a new load).
void clear_game_header();

}  // namespace data
