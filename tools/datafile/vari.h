// Writer of the variable chunk "VARI": the names of the variables that bytecode uses, each with
// its sites.
//
// Format 15 on: uint32 global count, uint32 instance count, uint32 largest local count, then
// records of 20 bytes {name offset, int32 instance kind, int32 variable id, uint32 occurrences,
// first site offset}. Older formats: records of 12 bytes {name offset, uint32 occurrences, first
// site offset}. The site word is 4 bytes after the first-site offset; the writer of the bytecode
// puts the distances to the next site in its low bits.
// A body under 32 bytes means "no variables" to the reader: a format-15 chunk needs at least one
// record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct VariableDefinition {
    std::string name;
    int32_t kind = -1;          // format 15 on: the instance kind (-1 self, -5 global, -6 ...)
    int32_t id = 0;             // format 15 on
    uint32_t occurrences = 0;
    Location first_site;        // ignored (written as 0) when there are no occurrences
};

struct VariDefinition {
    uint8_t format_version = 15;
    uint32_t global_count = 0;
    uint32_t instance_count = 0;
    uint32_t max_local_count = 0;
    std::vector<VariableDefinition> variables;
};

ChunkBody& write_vari(DataFileWriter& writer, const VariDefinition& def);

}  // namespace datafile
