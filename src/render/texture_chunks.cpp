/*
 * Reads the texture-page and texture chunks into two module records and patches the page entries
 * in place. TexturePage_LoadChunk keeps pointers into the loaded file; Texture_LoadChunk then
 * checks its entries, has the hooks make textures, and writes the numbers they return through
 * those pointers. Pages read after that would keep their data-file numbers, so the order of the
 * two calls matters. The loaded file must outlive the records.
 */
#include "render/texture_chunks.h"

#include "runtime/console.h"
#include "runtime/game_file_view.h"

namespace render {

namespace {

TexturePages g_pages;
TextureChunk g_textures;
TextureChunkHooks g_hooks;

// Four uint32 fields, read by Texture_LoadChunk at +0, +4, +8 and +12.
constexpr uint32_t kTextureEntrySize = 16;

// Reads count and the offset table; each offset must leave `entry_size` bytes in the file.
bool read_offset_table(runtime::ChunkReader& b, uint32_t entry_size, std::vector<uint8_t*>* out)
{
    // The table is read relative to the chunk, but its offsets count from the start of the file,
    // hence the second reader.
    runtime::ChunkReader file = b.whole_file();
    const uint32_t count = b.list(0);
    if (!b.ok()) return false;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = file.bytes(b.item(0, i), entry_size);
        if (entry == nullptr) return false;
        out->push_back(entry);
    }
    return true;
}

// `numbers` is indexed by data-file position: with {7, 300}, a field of 1 becomes 300, stored low
// byte first as 0x2C, 0x01. A second run over the same entries would take the new ids for
// positions.
void rewrite_page_textures(const std::vector<int32_t>& numbers)
{
    for (uint8_t* entry : g_pages.entries) {
        uint8_t* field = entry + kTexturePageTextureField;
        const int16_t texture = static_cast<int16_t>(field[0] | field[1] << 8);
        if (texture < 0 || size_t(texture) >= numbers.size()) {
            DebugConsole_Printf("what!!!!\n");
            // Kept as it is, the number would be taken for whichever texture has that id.
            field[0] = field[1] = 0xFF;
            continue;
        }
        const uint16_t now = static_cast<uint16_t>(numbers[size_t(texture)]);
        field[0] = uint8_t(now);
        field[1] = uint8_t(now >> 8);
    }
}

}  // namespace

TextureChunkHooks& texture_chunk_hooks() { return g_hooks; }

const TexturePages& texture_pages() { return g_pages; }
const TextureChunk& texture_chunk() { return g_textures; }

void clear_texture_records()
{
    // The hooks stay installed, and page fields already rewritten in the file are not restored.
    g_pages = TexturePages{};
    g_textures = TextureChunk{};
}

}  // namespace render

bool TexturePage_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    // Filled locally, so a table that fails halfway leaves no partial list in g_pages.
    render::TexturePages pages;
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (!render::read_offset_table(chunk, render::kTexturePageEntrySize, &pages.entries)) {
        render::g_pages = render::TexturePages{};
        runtime::report_bad_chunk("TPAG", "page entry outside the file");
        return false;
    }
    pages.present = true;
    render::g_pages = std::move(pages);
    return true;
}

bool Texture_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    using namespace render;
    g_textures = TextureChunk{};
    std::vector<uint8_t*> entries;
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (!read_offset_table(chunk, kTextureEntrySize, &entries)) {
        runtime::report_bad_chunk("TXTR", "texture entry outside the file");
        return false;
    }
    // Every image must lie inside the file before any texture is made from it.
    runtime::ChunkReader file = chunk.whole_file();
    TextureChunk parsed;
    parsed.textures.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
        // read_offset_table has already checked 16 bytes here.
        const uint32_t at = chunk.item(0, i);
        TextureEntry t;
        t.flags = file.u32(at);
        t.extra = file.u32(uint64_t(at) + 4);
        const uint32_t length = file.u32(uint64_t(at) + 8);
        const uint32_t offset = file.u32(uint64_t(at) + 12);
        if (!file.has(offset, length)) {
            runtime::report_bad_chunk("TXTR", "texture image outside the file");
            return false;
        }
        t.image = EncodedTexture{file.bytes(offset, length), length};
        t.encoding = render::texture_encoding(t.image.data, t.image.length);
        parsed.textures.push_back(t);
    }

    const TextureChunkHooks& hooks = render::texture_chunk_hooks();
    std::vector<int32_t> numbers;
    numbers.reserve(parsed.textures.size());
    for (size_t i = 0; i < parsed.textures.size(); ++i) {
        TextureEntry& t = parsed.textures[i];
        t.texture_number = hooks.create_texture != nullptr
                               ? hooks.create_texture(t.image.data, uint32_t(t.image.length), (t.flags & 1) != 0)
                               : int32_t(i);
        if (t.extra != 0 && t.texture_number >= 0 && hooks.set_texture_extra != nullptr)
            hooks.set_texture_extra(t.texture_number, t.extra);
        // Negative numbers are pushed too, so that the index stays the file position; -1 reaches
        // the page field as FF FF.
        numbers.push_back(t.texture_number);
    }
    parsed.present = true;
    // Stored before finish_textures runs, so that the hook finds both the records and the
    // rewritten pages.
    g_textures = std::move(parsed);
    rewrite_page_textures(numbers);
    if (hooks.finish_textures != nullptr) hooks.finish_textures();
    return true;
}
