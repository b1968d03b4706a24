// The game's fonts, rendered at build time with FreeType from the system's DejaVu faces onto one
// glyph page: per font its glyph records (ASCII 32 to 126) with positions relative to the font's
// area of the page, and the page itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

struct GlyphArt {
    uint16_t ch = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
};

struct FontArt {
    std::string name;
    std::string face;        // family name
    float size = 0.0f;       // pixel height asked of FreeType
    bool bold = false;
    int32_t area_x = 0, area_y = 0, area_width = 0, area_height = 0;  // its part of the page
    std::vector<GlyphArt> glyphs;
};

struct FontPage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;   // white, alpha the glyphs' coverage
    std::vector<FontArt> fonts;  // index i at position i
};

constexpr int32_t kFontCount = 11;

// All fonts of the game on one page. Throws std::runtime_error when a face cannot be read.
FontPage game_fonts(const std::string& regular_path, const std::string& bold_path);

std::string default_regular_font_path();

}  // namespace gamedata
