#include "render/texture_chunks.h"

#include "runtime/console.h"
#include "runtime/file_view.h"
#include "runtime/game_file_view.h"

namespace render {

namespace {

TexturePages g_pages;
TextureChunk g_textures;
TextureChunkHooks g_hooks;

constexpr uint32_t kTextureEntrySize = 16;

// Reads count and the offset table; each offset must leave `entry_size` bytes in the file.
bool read_offset_table(const runtime::BodyView& b, uint32_t entry_size, std::vector<uint8_t*>* out)
{
    const runtime::FileView& file = runtime::loaded_game_file();
    uint32_t count = 0;
    if (!b.u32(0, &count) || !b.has(4, uint64_t(count) * 4)) return false;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        b.u32(4 + uint64_t(i) * 4, &offset);
        if (!file.contains(offset, entry_size)) return false;
        out->push_back(file.base + offset);
    }
    return true;
}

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
    g_pages = TexturePages{};
    g_textures = TextureChunk{};
}

}  // namespace render

bool GameData_KeepTexturePages(uint8_t* body, uint32_t size, uint8_t*)
{
    render::TexturePages pages;
    if (!render::read_offset_table(runtime::BodyView{body, size}, render::kTexturePageEntrySize, &pages.entries)) {
        render::g_pages = render::TexturePages{};
        runtime::report_bad_chunk("TPAG", "page entry outside the file");
        return false;
    }
    pages.present = true;
    render::g_pages = std::move(pages);
    return true;
}

bool GameData_LoadTextures(uint8_t* body, uint32_t size, uint8_t*)
{
    using namespace render;
    g_textures = TextureChunk{};
    std::vector<uint8_t*> entries;
    if (!read_offset_table(runtime::BodyView{body, size}, kTextureEntrySize, &entries)) {
        runtime::report_bad_chunk("TXTR", "texture entry outside the file");
        return false;
    }
    // Every image must lie inside the file before any texture is made from it.
    const runtime::FileView& file = runtime::loaded_game_file();
    TextureChunk parsed;
    parsed.textures.reserve(entries.size());
    for (uint8_t* e : entries) {
        TextureEntry t;
        t.flags = runtime::FileView::load_u32(e);
        t.extra = runtime::FileView::load_u32(e + 4);
        const uint32_t length = runtime::FileView::load_u32(e + 8);
        const uint32_t offset = runtime::FileView::load_u32(e + 12);
        if (!file.contains(offset, length)) {
            runtime::report_bad_chunk("TXTR", "texture image outside the file");
            return false;
        }
        t.image = EncodedTexture{file.base + offset, length};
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
        numbers.push_back(t.texture_number);
    }
    parsed.present = true;
    g_textures = std::move(parsed);
    rewrite_page_textures(numbers);
    if (hooks.finish_textures != nullptr) hooks.finish_textures();
    return true;
}
