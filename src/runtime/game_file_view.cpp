/*
 * Holds the current file view and a failure flag that stays set until cleared; chunk readers are
 * made over whichever view is set at that moment.
 */
#include "runtime/game_file_view.h"

#include "runtime/console.h"

namespace runtime {

namespace {

FileView g_view;
bool g_bad_chunk = false;

}  // namespace

const FileView& loaded_game_file() { return g_view; }
void set_loaded_game_file(const FileView& view) { g_view = view; }

void report_bad_chunk(const char* tag, const char* what)
{
    DebugConsole_Printf("Bad Chunk %.4s: %s\n", tag, what);
    g_bad_chunk = true;
}

bool bad_chunk_reported() { return g_bad_chunk; }
void clear_bad_chunk() { g_bad_chunk = false; }

ChunkReader loaded_chunk(const uint8_t* body, uint32_t size) { return ChunkReader(g_view, body, size); }

bool size_word_matches(const FileView& f)
{
    uint32_t word = 0;
    // A failed read ends the test before word is used; a 100-byte file must store 92.
    return f.read_u32(4, &word) && uint64_t(word) == uint64_t(f.size) - 8;
}

std::string tag_text(uint32_t tag)
{
    std::string text(4, ' ');
    // Lowest byte first, undoing make_tag: 0x4D524F46 gives FORM.
    for (int i = 0; i < 4; ++i) text[size_t(i)] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    return text;
}

}  // namespace runtime

bool GameData_ContainsPointer(const void* address)
{
    const runtime::FileView& f = runtime::loaded_game_file();
    // A zero-length range may fit at the end address, so that address is excluded separately.
    return f.base != nullptr && f.contains(address, 0) && address != f.base + f.size;
}
