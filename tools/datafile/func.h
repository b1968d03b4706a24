// Writer of the function chunk "FUNC": the names of the functions that bytecode calls, each with
// the number of its call sites and the first site, and (format 15 on) the local-variable names of
// the code entries.
//
// Format 15 on: uint32 count, count records {name offset, uint32 occurrences, first site offset},
// then the local-name table: uint32 count, per code entry {name offset, uint32 local count, that
// many name offsets}. Older formats: the records alone fill the body (the site is then 4 bytes
// after the offset written).
// A site is a bytecode word holding the distance to the next site of the same name; the writer
// of the bytecode puts those distances there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct FunctionDefinition {
    std::string name;
    uint32_t occurrences = 0;
    Location first_site;        // ignored (written as 0) when there are no occurrences
};

struct CodeLocalsDefinition {
    std::string code_name;
    std::vector<std::string> locals;
};

struct FuncDefinition {
    uint8_t format_version = 15;
    std::vector<FunctionDefinition> functions;
    std::vector<CodeLocalsDefinition> local_names;  // format 15 on
};

ChunkBody& write_func(DataFileWriter& writer, const FuncDefinition& def);

}  // namespace datafile
