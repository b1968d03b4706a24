// Writer of the options chunk "OPTN", in the current layout (first word negative, version 2) or
// the older one (a row of uint32 fields).
//
// Current layout, body offsets: 0 int32 -1, 4 int32 version, 8 uint64 flags, 16 int32 kept
// number, 20 uint32 window colour, 24 unread, 52 text offset (kept), 56 int32 kept flag,
// 60 int32 constant count n, 64 n x {name offset, value offset}.
// Older layout: uint32 fields at 0 (fullscreen), 8 (audio), 16 (show cursor), 20 (kept number),
// 32 (window colour), 60 (fullscreen switching), 88 (freeze in background), 128 (errors always
// fatal), the others 0; the count at 140 and the pairs at 144. The flags of the definition give
// those fields (bit 0, 2, 4, 9, 15 and 21 of `flags`, written as 1 or 0).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct OptnDefinition {
    bool older_layout = false;
    int32_t version = 2;               // current layout only; the reader accepts 2
    uint64_t flags = 0;                // option flag bits (see host/options.cpp)
    int32_t kept_number = 100;
    uint32_t window_colour = 0;        // 0xBBGGRR
    std::string kept_text;             // current layout, body 52 (empty: offset 0)
    std::vector<std::pair<std::string, std::string>> constants;  // name, value
};

// Appends an "OPTN" chunk; its texts go into the writer's string table.
ChunkBody& write_optn(DataFileWriter& writer, const OptnDefinition& def);

}  // namespace datafile
