// Writer of the texture chunk "TXTR" (its framing; the images come from texture_encode.h or any
// encoded block): uint32 count, count offsets of entries {uint32 flags, uint32 extra value,
// uint32 image size, offset of the image}, then the images, each starting on an 8-byte boundary
// of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct TextureDefinition {
    uint32_t flags = 0;          // bit 0 is passed to the texture maker
    uint32_t extra = 0;          // nonzero: stored in the texture record
    std::vector<uint8_t> image;  // an encoded block ("RAW ", PNG, "fioq", "2zoq")
};

ChunkBody& write_txtr(DataFileWriter& writer, const std::vector<TextureDefinition>& textures);

}  // namespace datafile
