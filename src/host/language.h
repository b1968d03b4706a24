// The language table of the "LANG" chunk: a set of entry keys and, per language, a name, a region
// and one text per key.
//
// Chunk body (uint32 words; texts are file offsets): 0 not read, 4 language count L, 8 entry count
// N, 12 N key offsets, then L records of N + 2 offsets: name, region, N entry texts.
//
// Ownership: every text points into the loaded data file, which outlives the table.
// Thread: main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct LanguageTable {
    struct Language {
        const char* name = nullptr;
        const char* region = nullptr;
        std::vector<const char*> entries;  // one per key
    };
    int32_t language_count = 0;
    int32_t entry_count = 0;
    std::vector<const char*> keys;
    std::vector<Language> languages;
    int32_t current = -1;  // 0 after a load with languages, -1 when empty
};

LanguageTable& language_table();

}  // namespace host

// Reads a "LANG" chunk (the body lies in the loaded file, runtime::loaded_game_file()) and returns
// N + 2. When L or N is below 1 both counts become 0, nothing else is read and the current
// language is -1. A chunk whose tables or texts lie outside the file is reported as a bad chunk
// (runtime::report_bad_chunk, failing the load), leaves the table empty and returns -1; a text
// offset of 0 gives a null text.
int32_t Language_Load(uint8_t* body, uint32_t size, uint8_t* fileBase);
