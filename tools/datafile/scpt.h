// Writer of "SCPT", the script table: uint32 count n, then n uint32 offsets of script records
// (0 for an empty position). A record: uint32 offset of the script's name, uint32 code index
// (bit 31 is a flag of the code).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct ScriptDefinition {
    std::string name;
    uint32_t code_index = 0;
};

// One entry per position; an empty optional leaves the position empty.
ChunkBody& write_scpt(DataFileWriter& writer, const std::vector<std::optional<ScriptDefinition>>& scripts);

}  // namespace datafile
