// Writer of the texture-page chunk "TPAG": uint32 count, count offsets of entries, then the
// entries, each 22 bytes of int16: x, y, width, height on the page, trim x, trim y, crop width,
// crop height, full width, full height of the image, and the texture number (the position of
// its texture in TXTR).
#pragma once

#include <cstdint>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct TexturePageEntryDefinition {
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t trim_x = 0, trim_y = 0, crop_width = 0, crop_height = 0;
    int16_t full_width = 0, full_height = 0;
    int16_t texture = 0;
};

// When `entries_at` is given it receives the location of each entry (sprites and fonts point at
// them).
ChunkBody& write_tpag(DataFileWriter& writer, const std::vector<TexturePageEntryDefinition>& entries,
                      std::vector<Location>* entries_at = nullptr);

}  // namespace datafile
