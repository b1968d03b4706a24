// Writer of the asset tag chunk "TAGS". Body (uint32 words, texts as file offsets): 0 version,
// 4 tag count T, 8 the T tag texts, then the asset record count E and E offsets of asset records
// placed after the list. A record: asset key (type << 24 | index), tag count C, C tag texts. Equal
// texts share one string-table entry, so a record's tags have the same offsets as the tag list's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct TagsDefinition {
    struct Asset {
        uint32_t key = 0;  // type << 24 | index
        std::vector<std::string> tags;
    };
    uint32_t version = 1;
    std::vector<std::string> tags;
    std::vector<Asset> assets;
};

// The asset key of an asset of `type` with `index`.
inline uint32_t tag_asset_key(uint32_t type, uint32_t index) { return type << 24 | (index & 0xFFFFFFu); }

// Appends a "TAGS" chunk.
ChunkBody& write_tags(DataFileWriter& writer, const TagsDefinition& def);

}  // namespace datafile
