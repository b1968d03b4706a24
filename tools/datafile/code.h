// Writer of the code chunk "CODE": uint32 count, count offsets of code entries, then the entries
// and their bytecode.
//
// Entry, format 15 on (20 bytes): name offset, uint32 bytecode length, uint16 locals, uint16
// argument word (bits 0-12 arguments, 13-15 flags), int32 position of the bytecode relative to
// the entry's +12, uint32 start offset inside the bytecode. The bytecode blocks follow all the
// entries. Older formats (8 bytes and the bytecode right after): name offset, uint32 length,
// bytecode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct CodeEntryDefinition {
    std::string name;
    std::vector<uint8_t> bytecode;   // instruction words and operands, little-endian
    uint16_t locals = 0;
    uint16_t argument_word = 0;
    uint32_t start_offset = 0;
    int32_t shares = -1;             // format 15 on: the earlier entry whose block this one uses
};

struct CodeDefinition {
    uint8_t format_version = 15;
    std::vector<CodeEntryDefinition> entries;
};

// Appends a "CODE" chunk. When `bytecode` is given it receives, per entry, the location of the
// first byte of its bytecode (to point FUNC and VARI sites at).
ChunkBody& write_code(DataFileWriter& writer, const CodeDefinition& def, std::vector<Location>* bytecode = nullptr);

}  // namespace datafile
