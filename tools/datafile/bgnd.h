// Writer of the background chunk "BGND": uint32 count, count offsets of the records, then the
// records: name, transparent, smooth, preload, the page entry (0: none), the tileset format
// version, and from version 2 the tile width and height, border x and y, columns, frames per tile,
// tile count, one unused word, the s64 frame length in microseconds and the tile table (tile count
// x frames per tile image indices).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct BackgroundDefinition {
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    Location entry;                    // chunk -1: no page entry
    uint32_t version = 2;
    int32_t tile_width = 0, tile_height = 0, border_x = 0, border_y = 0, columns = 0, frames_per_tile = 0;
    int64_t frame_length = 0;
    std::vector<uint32_t> tiles;       // tile count x frames per tile; tile count = size / frames
};

ChunkBody& write_bgnd(DataFileWriter& writer, const std::vector<BackgroundDefinition>& backgrounds);

}  // namespace datafile
