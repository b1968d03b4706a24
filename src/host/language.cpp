/*
 * Turns the body of a "LANG" chunk into the one language table the process keeps. The loader
 * empties the shared table first, checks that the offset tables fit, then fills a local table
 * through a helper that rejects offsets naming no text. The local table is moved into place only
 * after every text has resolved, so a failed load leaves the shared table empty instead of half
 * filled.
 */
#include "host/language.h"

#include "host/data_file.h"
#include "runtime/chunk_reader.h"

namespace {

// A text offset: 0 is no text; anything else must name a text inside the file.
bool read_text(runtime::ChunkReader& chunk, uint32_t at, const char*& out) {
    const uint32_t offset = chunk.u32(at);
    out = chunk.text(offset);
    return offset == 0 || out != nullptr;
}

}  // namespace

namespace host {

LanguageTable& language_table() {
    static LanguageTable table;
    return table;
}

}  // namespace host

int32_t Language_Load(uint8_t* body, uint32_t size, uint8_t*) {
    host::LanguageTable& table = host::language_table();
    table = host::LanguageTable{};
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (!chunk.has(0, 12)) {
        runtime::report_bad_chunk("LANG", "too short");
        return -1;
    }
    const int32_t languages = chunk.i32(4);
    const int32_t entries = chunk.i32(8);
    if (languages < 1 || entries < 1) return 2;  // both counts are 0 now

    // Done before the resizes, so a bad count cannot ask for a huge allocation. With 3 keys and 2
    // languages a record is 5 words and the tables take (3 + 2 * 5) * 4 = 52 bytes after the
    // 12-byte head.
    const uint64_t record_words = uint64_t(entries) + 2;
    if (!chunk.has(12, (uint64_t(entries) + uint64_t(languages) * record_words) * 4)) {
        runtime::report_bad_chunk("LANG", "tables leave the chunk");
        return -1;
    }
    host::LanguageTable loaded;
    loaded.language_count = languages;
    loaded.entry_count = entries;
    loaded.keys.resize(size_t(entries));
    loaded.languages.resize(size_t(languages));
    bool ok = true;
    uint32_t at = 12;
    for (int32_t k = 0; k < entries; ++k, at += 4) ok = ok && read_text(chunk, at, loaded.keys[size_t(k)]);
    for (host::LanguageTable::Language& language : loaded.languages) {
        ok = ok && read_text(chunk, at, language.name);
        ok = ok && read_text(chunk, at + 4, language.region);
        at += 8;
        language.entries.resize(size_t(entries));
        for (int32_t k = 0; k < entries; ++k, at += 4) ok = ok && read_text(chunk, at, language.entries[size_t(k)]);
    }
    if (!ok) {
        runtime::report_bad_chunk("LANG", "a text outside the file");
        return -1;
    }
    loaded.current = 0;
    table = std::move(loaded);
    return entries + 2;
}
