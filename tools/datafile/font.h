// Writer of the font chunk "FONT": uint32 count, count offsets of font records (0 for an empty
// slot), then the records and their glyphs.
//
// Record (format 17 on): asset name, face name, f32 size, bold, italic, range word (bits 0-15
// first character, 16-23 charset, 24-31 anti-alias level + 1), last character, offset of the
// texture-page entry of the glyph image, f32 scale x and y, int32 ascender offset and ascender,
// glyph count G and G glyph offsets. Older formats: the size as int32, no ascender words, the
// glyph count at 40. A glyph is 8 int16-sized fields (u16 char, x, y, w, h, shift, offset, kerning
// count) and its kerning pairs {u16 previous, int16 amount}, sorted by previous.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct FontKerningDefinition {
    uint16_t previous = 0;
    int16_t amount = 0;
};

struct FontGlyphDefinition {
    uint16_t ch = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    std::vector<FontKerningDefinition> kerning;
};

struct FontDefinition {
    std::string name;
    std::string face = "DejaVu Sans";
    float size = 12.0f;
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    int32_t anti_alias = 1;       // stored as level + 1
    uint32_t last = 127;
    Location page_entry;          // chunk -1: none
    float scale_x = 1.0f, scale_y = 1.0f;
    int32_t ascender_offset = 0, ascender = 0;
    std::vector<FontGlyphDefinition> glyphs;  // in ascending order of ch
};

ChunkBody& write_font(DataFileWriter& writer, const std::vector<std::optional<FontDefinition>>& fonts,
                      uint8_t format_version = 17);

}  // namespace datafile
