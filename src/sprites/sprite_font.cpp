// Fonts made from sprites: one sprite frame per character.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/utf8.h"
#include "render/textured_quads.h"
#include "runtime/memory_manager.h"
#include "sprites/font.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

namespace {

// Builds a font whose glyphs are the frames of a sprite, from either a run of consecutive
// character codes or an explicit string. The run form first turns its codes into UTF-8 text, so
// both forms go through sprite_font into LoadFromSprite, which makes one glyph record per
// character. The add functions pass the new font to the font table, while the replace functions
// check the slot first and give the font to the table only if it is valid.
char* copy_text(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(QX_ALLOC(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// The UTF-8 text of the characters first, first + 1, ... one per frame.
std::string characters_from(int32_t first, int32_t count)
{
    std::string text;
    char buffer[8];
    for (int32_t i = 0; i < count; ++i) {
        char* cursor = buffer;
        // The encoder moves the cursor past the bytes it wrote, so the distance from the buffer's
        // start is the length and no terminator is needed.
        Utf8_Encode(&cursor, uint32_t(first + i));
        text.append(buffer, size_t(cursor - buffer));
    }
    return text;
}

CFontVN* sprite_font(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    auto* font = new CFontVN();
    font->LoadFromSprite(sprite, characters, proportional, separation);
    return font;
}

bool replace(int32_t index, CFontVN* font)
{
    // A font that failed to load is deleted here and the table is not touched, so the slot keeps
    // its present font.
    if (!font->valid) {
        delete font;
        return false;
    }
    return sprites::font_table_replace(index, font);
}

}  // namespace

void CFontVN::LoadFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    Clear();
    CSprite* s = Sprite_Get(sprite);
    // Frame 0 must have a page entry or a texture; otherwise the font is marked invalid, which
    // replace checks.
    if (s == nullptr || s->frame_count < 1 || (s->GetFrameEntry(0) == nullptr && s->GetFrameTextureId(0) < 0)) {
        valid = false;
        return;
    }
    spriteIndex = sprite;
    name = copy_text(s->name != nullptr ? s->name : "");
    std::vector<uint32_t> codes = Utf32_FromUtf8(characters);
    // Drops the closing element of the converted text so that it does not become a glyph.
    codes.pop_back();
    const bool has_space = std::find(codes.begin(), codes.end(), 32u) != codes.end();
    // Surplus frames or characters are ignored, and one more glyph is added when the text has no
    // space. "AB" on a sprite of 5 frames gives 2 glyphs plus a space, 3 in all.
    int32_t count = std::min<int32_t>(s->frame_count, int32_t(codes.size()));
    if (!has_space) ++count;
    int16_t widest = 0;
    for (int32_t j = 0; j < count; ++j) {
        const bool added_space = !has_space && j == count - 1;
        const uint32_t code = added_space ? 32u : codes[size_t(j)];
        float left = 0.0f, right = float(s->width);
        if (j < s->frame_count && proportional) {
            // A proportional glyph is measured from its entry's cropped area. Vector sprites and
            // frames without an entry use the frame's rectangle instead.
            const TexturePageEntry* entry = s->GetFrameEntry(j);
            if (entry != nullptr && !s->vector_data) {
                left = entry->trim_x;
                right = float(entry->trim_x + entry->crop_width);
            } else {
                const SpriteRect box = s->GetFrameRect(j);
                left = box.left;
                right = box.right;
            }
        }
        auto* record = static_cast<uint8_t*>(QX_ALLOC(sizeof(FontGlyph), true));
        if (record == nullptr) {
            valid = false;
            return;
        }
        // The record is listed twice: ownedRecords keeps the allocation, while glyphs is the view
        // that gets sorted.
        ownedRecords.push_back(record);
        FontGlyph* glyph = reinterpret_cast<FontGlyph*>(record);
        glyph->ch = uint16_t(code);
        // The w field holds the frame number here, not a width.
        glyph->w = int16_t(j);
        glyph->h = int16_t(s->height);
        // With trim 4, crop width 10 and separation 2 the advance is 14 - 4 + 2 = 12, and the
        // offset of -4 pulls the glyph back over its empty left margin.
        glyph->shift = int16_t(right - left + float(separation));
        glyph->offset = int16_t(-left);
        if (!added_space) widest = std::max(widest, glyph->shift);
        glyphs.push_back(glyph);
    }
    // The added space gets the widest advance of the other glyphs. This must happen before the
    // sort, while it is still the last element.
    if (!has_space) glyphs.back()->shift = widest;
    // Orders the glyphs by character code. The sort is stable, so a character listed twice keeps
    // its earlier frame first.
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    first = glyphs.empty() ? 32 : glyphs.front()->ch;
    last = first + int32_t(glyphs.size());
    lineHeight = s->height;
    scaleX = scaleY = 1.0f;
}

int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const CSprite* s = Sprite_Get(sprite);
    const std::string characters = characters_from(first, s != nullptr ? s->frame_count : 0);
    return sprites::font_table_add(sprite_font(sprite, characters.c_str(), proportional, separation));
}

int32_t Font_AddFromSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    // Null characters count as an empty string, which still yields a font holding just the added
    // space.
    return sprites::font_table_add(sprite_font(sprite, characters != nullptr ? characters : "", proportional, separation));
}

bool Font_ReplaceFromSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    // Tested before the font is built, so a bad index costs no work and leaves nothing to free.
    if (!sprites::font_table_has_slot(font)) return false;
    const CSprite* s = Sprite_Get(sprite);
    const std::string characters = characters_from(first, s != nullptr ? s->frame_count : 0);
    return replace(font, sprite_font(sprite, characters.c_str(), proportional, separation));
}

bool Font_ReplaceFromSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                               int32_t separation)
{
    if (!sprites::font_table_has_slot(font)) return false;
    return replace(font, sprite_font(sprite, characters != nullptr ? characters : "", proportional, separation));
}
