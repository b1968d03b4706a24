// The "LANG" language chunk.
#include "datafile/lang.h"

#include <stdexcept>

namespace datafile {

// Writes the keys once and then each language's texts in key order. A text is tied to its key by
// position alone, so entries must be ordered like def.keys.
ChunkBody& write_lang(DataFileWriter& writer, const LangDefinition& def) {
    // All languages are checked before add_chunk, so a mismatch throws without leaving a partial
    // chunk.
    for (const LangDefinition::Language& language : def.languages)
        if (language.entries.size() != def.keys.size())
            throw std::invalid_argument("every language needs one text per key");
    ChunkBody& b = writer.add_chunk("LANG");
    b.u32(def.unread0);
    b.u32(uint32_t(def.languages.size()));
    b.u32(uint32_t(def.keys.size()));
    for (const std::string& key : def.keys) b.string(writer.intern(key));
    for (const LangDefinition::Language& language : def.languages) {
        b.string(writer.intern(language.name));
        b.string(writer.intern(language.region));
        for (const std::string& entry : language.entries) b.string(writer.intern(entry));
    }
    return b;
}

}  // namespace datafile
