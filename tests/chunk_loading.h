// Loads a data file's chunks straight through the loaders a test names, without the host's data
// file passes: what a test of a lower folder uses to read the chunks that the writer made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "data/game_header.h"
#include "runtime/game_file_view.h"

namespace test_chunks {

struct Loader {
    const char* tag;  // four characters
    runtime::ChunkLoaderFn load;
};

// The header chunk as the second pass keeps it (in a window: no).
inline bool load_header(uint8_t* body, uint32_t size, uint8_t*)
{
    return data::scan_game_header(body, size, runtime::loaded_game_file(), false);
}

// Makes `file` the loaded game file, then hands every non-empty chunk whose tag a loader names to
// that loader, in file order. False when the walk fails or a loader reported a bad chunk.
inline bool load(std::vector<uint8_t>& file, std::initializer_list<Loader> loaders)
{
    const runtime::FileView view{file.data(), file.size()};
    runtime::set_loaded_game_file(view);
    runtime::clear_bad_chunk();
    if (!runtime::size_word_matches(view)) return false;
    const bool walked = runtime::walk_chunks(view, [&](uint32_t tag, uint8_t* body, uint32_t size) {
        if (size == 0) return;
        for (const Loader& l : loaders) {
            const uint32_t want = uint32_t(uint8_t(l.tag[0])) | uint32_t(uint8_t(l.tag[1])) << 8 |
                                  uint32_t(uint8_t(l.tag[2])) << 16 | uint32_t(uint8_t(l.tag[3])) << 24;
            if (tag == want) l.load(body, size, view.base);
        }
    });
    return walked && !runtime::bad_chunk_reported();
}

// Forgets the loaded file and the header read from it.
inline void forget()
{
    runtime::set_loaded_game_file(runtime::FileView{});
    runtime::clear_bad_chunk();
    data::clear_game_header();
}

}  // namespace test_chunks
