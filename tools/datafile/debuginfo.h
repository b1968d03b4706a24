// Writer of the game's companion debug file (".qxdebug"): the same container as the game data
// file ("FORM", size, chunks, and the string table STRG the texts live in) with three chunks:
//
// "DBGI": uint32 n, n uint32 debug-record numbers by code index, uint32 m, m uint32 file offsets
//         of the debug records (0: none). A record is uint32 w, then w / 2 pairs {uint32 bytecode
//         offset, uint32 source position (a code-point index into the code's source text)}.
// "SCPT": uint32 n, n uint32 file offsets of the source texts by code index (0: none).
// "INST": uint32 n, n uint32 file offsets of the names of the room-placed instances with
//         creation code, in room order (0: none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct DebugCodeDefinition {
    // {bytecode offset, source position} pairs; nullopt: the code has no debug record.
    std::optional<std::vector<std::pair<uint32_t, uint32_t>>> lines;
    std::optional<std::string> source;  // nullopt: no source text
};

struct DebugInfoDefinition {
    std::vector<DebugCodeDefinition> codes;  // by code index
    std::vector<std::optional<std::string>> instance_names;
};

std::vector<uint8_t> write_debug_file(const DebugInfoDefinition& info);

}  // namespace datafile
