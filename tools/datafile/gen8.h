// Writer of the header chunk "GEN8". Every field of the header is in the definition, in file
// order, with the body offset it lands at; fields that exist only from some format version on
// are written only for those versions, so that the room order lands where the reader looks for
// it (count at 100 for formats 8 and 9, 104 for 10, 112 for 11, 120 for 12, 124 for 13, 128
// from 14 on).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct Gen8Definition {
    uint8_t debug = 0;                         // 0: release build
    uint8_t format_version = 15;               // 8 or later (older layouts are not written)
    uint16_t unread2 = 0;                      // body 2
    uint32_t unread4 = 0;                      // body 4
    std::string config_name = "Default";       // body 8 (empty: offset 0)
    uint32_t last_instance_id = 100000;        // body 12
    uint32_t last_tile_id = 10000000;          // body 16
    uint32_t game_id = 0;                      // body 20
    std::array<uint8_t, 16> kept24{};          // body 24: kept with the header, not used
    std::string game_name = "tamborell";       // body 40 (empty: offset 0); the save folder's name
    int32_t generation = 2;                    // body 44: 2 or more is a second-generation game
    std::array<uint8_t, 12> unread48{};        // body 48
    uint32_t window_width = 1024;              // body 60
    uint32_t window_height = 768;              // body 64
    uint32_t option_flags = 0;                 // body 68
    std::array<uint8_t, 28> unused72{};        // body 72
    std::string display_name = "Tamborell";    // body 100, format 10 on (empty: offset 0)
    std::array<uint8_t, 8> unused104{};        // body 104, format 11 on
    uint64_t feature_flags = ~uint64_t(0);     // body 112, format 12 on
    uint32_t unused120 = 0;                    // body 120, format 13 on
    uint32_t unused124 = 0;                    // body 124, format 14 on
    std::vector<uint32_t> room_order = {0};    // count and room indices, first room first
    std::array<uint8_t, 40> skipped_after_rooms{};  // format 14 on
    float game_speed = 60.0f;                  // format 14 on, second-generation games only
};

// Appends a "GEN8" chunk; its texts go into the writer's string table. Throws
// std::invalid_argument for a format version below 8.
ChunkBody& write_gen8(DataFileWriter& writer, const Gen8Definition& def);

}  // namespace datafile
