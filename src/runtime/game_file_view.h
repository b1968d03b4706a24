// The game data file as every chunk loader sees it: the file being read or last loaded, the way
// a loader reports a malformed chunk, and the four-character chunk tags.
//
// The host's data-file reader sets the view when it reads a file and clears it when the file is
// freed. A loader in any layer reads the body it is handed through loaded_chunk(body, size), a
// ChunkReader over the body inside this file (texts and records are file offsets). A loader that
// finds its chunk malformed calls report_bad_chunk, and the pass that runs the loaders fails.
//
// Ownership: the view does not own the bytes (the host's reader does).
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/chunk_reader.h"
#include "runtime/file_view.h"

namespace runtime {

// The file being read or last loaded (empty view before the first load and after the free).
const FileView& loaded_game_file();
void set_loaded_game_file(const FileView& view);

// Logs "Bad Chunk <tag>: <what>" on the debug console and marks the running pass as failed.
void report_bad_chunk(const char* tag, const char* what);
// Whether a bad chunk was reported since the last clear; the host's passes clear it when they
// start and read it when they end.
bool bad_chunk_reported();
void clear_bad_chunk();

// A tag's four characters as text, and the uint32 of four characters.
std::string tag_text(uint32_t tag);
constexpr uint32_t make_tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// A chunk loader: the chunk's body and size, and the base of the file it lies in. A loader reads
// the body through loaded_chunk(body, size).
using ChunkLoaderFn = bool (*)(uint8_t* body, uint32_t size, uint8_t* file_base);

// The reader of a chunk body that lies in the loaded file (a failed, empty reader when it does
// not).
ChunkReader loaded_chunk(const uint8_t* body, uint32_t size);

// True when the container's size word (offset 4) equals the file size - 8.
bool size_word_matches(const FileView& file);

// The container walk: from offset 8, tag, size, body, handing each chunk to visit(tag, body,
// size). False when a chunk header or body runs past the file's end (reported as a bad chunk;
// the chunks before it have been handed on).
template <typename Visit>
bool walk_chunks(const FileView& f, Visit visit)
{
    for (uint64_t at = 8; at < f.size;) {
        uint32_t tag = 0, size = 0;
        if (!f.read_u32(at, &tag) || !f.read_u32(at + 4, &size)) {
            report_bad_chunk("FORM", "chunk header past the end of the file");
            return false;
        }
        if (!f.contains(at + 8, size)) {
            report_bad_chunk(tag_text(tag).c_str(), "chunk body past the end of the file");
            return false;
        }
        visit(tag, f.base + at + 8, size);
        at += 8 + uint64_t(size);
    }
    return true;
}

}  // namespace runtime

// True when the address lies inside the loaded game data file.
bool GameData_ContainsPointer(const void* address);
