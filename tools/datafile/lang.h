// Writer of the language chunk "LANG": entry keys and, per language, a name, a region and one text
// per key. Body (uint32 words, texts as file offsets): 0 a word the reader skips, 4 language
// count, 8 entry count, 12 the key offsets, then per language the name, the region and the
// entry texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct LangDefinition {
    struct Language {
        std::string name;
        std::string region;
        std::vector<std::string> entries;  // one per key
    };
    uint32_t unread0 = 1;
    std::vector<std::string> keys;
    std::vector<Language> languages;
};

// Appends a "LANG" chunk. Throws std::invalid_argument when a language's entry count differs
// from the key count.
ChunkBody& write_lang(DataFileWriter& writer, const LangDefinition& def);

}  // namespace datafile
