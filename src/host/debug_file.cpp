/*
 * Loads the debug companion into one memory-manager block and answers lookups by code index
 * straight out of it. A load fills a local record first and moves it into the shared state only
 * after the whole chunk walk succeeds, so a refused file leaves no partial data. The walk checks
 * the chunk layout and the list sizes, not the offsets stored in the lists; the text, record and
 * line table lookups check those at the call. The pointers they return lead into the block and end
 * with it.
 */
#include "host/debug_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/game_header.h"
#include "host/data_file.h"
#include "runtime/chunk_reader.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"

namespace host {

namespace {

struct DebugFile {
    runtime::FileView file;
    std::vector<uint32_t> record_of_code;
    std::vector<uint32_t> record_offsets;
    // Starts at the count word of its body, whereas `instances` starts just after its own.
    const uint8_t* scripts = nullptr;
    uint32_t scripts_size = 0;
    const uint8_t* instances = nullptr;
    uint32_t instance_count = 0;
    uint32_t instances_size = 0;  // the INST body's size, count word included
};

DebugFile g_debug;

// Reads a count word at `at` and the words behind it. The ok() test precedes the resize, so a
// refused count never sizes the vector. With a count of 3 at offset 0, `next` becomes 0 + 4 + 12 =
// 16, where the second list begins.
bool read_words(runtime::ChunkReader& b, uint64_t at, std::vector<uint32_t>* out, uint64_t* next)
{
    const uint32_t count = b.list(at);
    if (!b.ok()) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) (*out)[i] = b.item(at, i);
    *next = at + 4 + uint64_t(count) * 4;
    return true;
}

bool walk(DebugFile* d)
{
    const runtime::FileView& f = d->file;
    uint32_t word = 0;
    if (!f.read_u32(4, &word) || uint64_t(word) != uint64_t(f.size) - 8) return false;
    for (uint64_t at = 8; at < f.size;) {
        uint32_t tag = 0, size = 0;
        // The offsets are 64-bit, so a huge size word cannot wrap past the check. Stray bytes too
        // few for a header refuse the whole file.
        if (!f.read_u32(at, &tag) || !f.read_u32(at + 4, &size) || !f.contains(at + 8, size)) return false;
        StartupConsole->Output("Process Chunk: %s   %d\n", runtime::tag_text(tag).c_str(), int32_t(size));
        runtime::ChunkReader b(f, f.base + at + 8, size);
        // Other tags are only logged and stepped over; a repeated tag replaces what the earlier
        // chunk stored.
        if (tag == runtime::make_tag("DBGI")) {
            uint64_t next = 0;
            if (!read_words(b, 0, &d->record_of_code, &next) || !read_words(b, next, &d->record_offsets, &next))
                return false;
        } else if (tag == runtime::make_tag("SCPT")) {
            if (!b.has(0, 4)) return false;
            d->scripts = b.data();
            d->scripts_size = size;
        } else if (tag == runtime::make_tag("INST")) {
            if (!b.has(0, 4)) return false;
            d->instance_count = b.u32(0);
            d->instances = b.data() + 4;
            d->instances_size = size;
        }
        at += 8 + uint64_t(size);
    }
    return true;
}

}  // namespace

std::string debug_file_name(const std::string& game_file)
{
    const size_t slash = game_file.find_last_of("/\\");
    // A dot counts only behind the last separator: in "/games/v1.2/data" the dot (9) precedes the
    // slash (11), so the result is empty.
    const size_t dot = game_file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return game_file.substr(0, dot) + ".qxdebug";
}

bool adopt_debug_file(uint8_t* block, size_t size)
{
    // The old file goes first, so a malformed block leaves nothing loaded.
    free_debug_file();
    DebugFile d;
    d.file = runtime::FileView{block, size};
    if (block == nullptr || !walk(&d)) {
        MemoryManager_Free(block);
        return false;
    }
    g_debug = std::move(d);
    return true;
}

bool load_debug_file(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    size_t size = 0;
    uint8_t* block = read_whole_file(path, &size);
    if (block == nullptr) return false;
    return adopt_debug_file(block, size);
}

bool debug_file_loaded() { return !g_debug.file.empty(); }

const uint8_t* debug_file_image(uint32_t* size)
{
    *size = uint32_t(g_debug.file.size);
    return g_debug.file.empty() ? nullptr : g_debug.file.base;
}

namespace {

// The NUL-terminated text at file offset `offset` of the debug file; null for 0, an offset
// outside the file or a text without its NUL inside the file.
const char* text_at(uint32_t offset)
{
    const runtime::FileView& f = g_debug.file;
    if (offset == 0 || offset >= f.size) return nullptr;
    const char* text = reinterpret_cast<const char*>(f.base + offset);
    return std::memchr(text, 0, f.size - offset) != nullptr ? text : nullptr;
}

// Entry `k` of a chunk body laid out as uint32 n, then n uint32 text offsets.
const char* listed_text(const uint8_t* body, uint32_t body_size, int32_t k)
{
    if (body == nullptr || k < 0 || body_size < 4) return nullptr;
    const uint32_t n = runtime::FileView::load_u32(body);
    // Entry 2 needs 4 + 4 * 3 = 16 bytes of body; the count word alone is not believed.
    if (uint32_t(k) >= n || 4 + 4 * (uint64_t(k) + 1) > body_size) return nullptr;
    return text_at(runtime::FileView::load_u32(body + 4 + 4 * size_t(k)));
}

}  // namespace

const char* debug_source_text(int32_t code_index)
{
    return listed_text(g_debug.scripts, g_debug.scripts_size, code_index);
}

const char* debug_instance_name(int32_t k)
{
    // The INST body: its count word, then the offsets (the kept pointer stands after the count).
    if (g_debug.instances == nullptr) return nullptr;
    return listed_text(g_debug.instances - 4, g_debug.instances_size, k);
}

const uint8_t* debug_line_table(int32_t code_index, uint32_t* words)
{
    *words = 0;
    const uint8_t* record = Debug_GetCodeDebugInfo(code_index);
    if (record == nullptr) return nullptr;
    const runtime::FileView& f = g_debug.file;
    const uint64_t at = uint64_t(record - f.base);
    // The record lookup only proves that the record's first byte lies inside the file, so the
    // count word needs its own check.
    if (at + 4 > f.size) return nullptr;
    // An odd count is rounded down after the bounds check: 5 words are reported as 4.
    const uint32_t w = runtime::FileView::load_u32(record);
    // The table must lie inside the file, whole pairs only.
    if (at + 4 + uint64_t(w) * 4 > f.size) return nullptr;
    *words = w & ~1u;
    return record + 4;
}

const uint8_t* debug_scripts(uint32_t* size)
{
    if (size != nullptr) *size = g_debug.scripts_size;
    return g_debug.scripts;
}

const uint8_t* debug_instances(uint32_t* count)
{
    if (count != nullptr) *count = g_debug.instance_count;
    return g_debug.instances;
}

bool debugger_events_logged() { return runtime::second_generation() && data::game_header().debug == 0; }

void free_debug_file()
{
    MemoryManager_Free(g_debug.file.base);
    // Clears the vectors and pointers along with the block, so later lookups find nothing.
    g_debug = DebugFile{};
}

}  // namespace host

// Goes from code index to record number to file offset. With record_of_code {1, 0} and
// record_offsets {0, 400}, code 0 gives base + 400 and code 1 gives null, because offset 0 means
// no record.
const uint8_t* Debug_GetCodeDebugInfo(int32_t code_index)
{
    const host::DebugFile& d = host::g_debug;
    if (code_index < 0 || size_t(code_index) >= d.record_of_code.size()) return nullptr;
    const uint32_t record = d.record_of_code[size_t(code_index)];
    if (record >= d.record_offsets.size()) return nullptr;
    const uint32_t offset = d.record_offsets[record];
    if (offset == 0 || offset >= d.file.size) return nullptr;
    return d.file.base + offset;
}
