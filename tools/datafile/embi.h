// Writer of the embedded-image chunk "EMBI": uint32 version, uint32 count n, then per image the
// offset of its name text and the offset of its texture-page entry in TPAG (0 for none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct EmbeddedImageDefinition {
    std::string name;
    Location entry;  // a TPAG entry (write_tpag's entries_at); chunk -1 for none
};

// Appends an "EMBI" chunk of the given version (the reader accepts only 1).
ChunkBody& write_embi(DataFileWriter& writer, const std::vector<EmbeddedImageDefinition>& images,
                      uint32_t version = 1);

}  // namespace datafile
