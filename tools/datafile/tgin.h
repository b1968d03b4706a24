// Writer of the texture-group chunk "TGIN": uint32 version, uint32 group count n, n offsets of
// groups; a group is six offsets (name text, texture list, sprite list, skeletal-sprite list,
// font list, tileset list), each list a uint32 count and that many uint32 values. The groups
// and their lists follow the offset table in the chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct TextureGroupDefinition {
    std::string name;
    std::vector<uint32_t> textures;          // data-file texture numbers (positions in TXTR)
    std::vector<uint32_t> sprites;
    std::vector<uint32_t> skeletal_sprites;
    std::vector<uint32_t> fonts;
    std::vector<uint32_t> tilesets;
};

// Appends a "TGIN" chunk of the given version (the reader accepts 0 and 1).
ChunkBody& write_tgin(DataFileWriter& writer, const std::vector<TextureGroupDefinition>& groups,
                      uint32_t version = 1);

}  // namespace datafile
