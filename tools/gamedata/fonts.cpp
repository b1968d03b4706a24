// The game's fonts. Each glyph's rectangle starts at the font's ascender line, so every glyph of a
// font is drawn from the same top and the baseline falls alike: its height is the space above the
// glyph's image plus the image's rows. Glyphs are 2 texels apart, leaving the transparent border
// that drawing samples around each glyph.
#include "gamedata/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

namespace gamedata {

namespace {

struct FontSpec {
    const char* name;
    bool bold;
    int32_t pixels;
};

// Sizes by use: 0 tiny ("CPU"), 2 medium bold (banners, money), 3 small (settings, captions,
// letters), 5 smaller (the address line), 10 large bold (titles, names); the others are kept at a
// plain small size.
constexpr FontSpec kFonts[kFontCount] = {
    {"fnt_tiny", true, 8},     {"fnt_spare1", false, 10}, {"fnt_medium", true, 14}, {"fnt_small", false, 11},
    {"fnt_spare4", false, 10}, {"fnt_smaller", false, 9}, {"fnt_spare6", false, 10}, {"fnt_spare7", false, 10},
    {"fnt_spare8", false, 10}, {"fnt_logo", true, 14},    {"fnt_large", true, 19},
};

constexpr int32_t kPageWidth = 512;
constexpr int32_t kGap = 2;

struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Face(FT_Library lib, const std::string& path) : library(lib)
    {
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot read the font " + path);
    }
    ~Face() { FT_Done_Face(face); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

}  // namespace

std::string default_regular_font_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

FontPage game_fonts(const std::string& regular_path, const std::string& bold_path)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
    struct Done {
        FT_Library l;
        ~Done() { FT_Done_FreeType(l); }
    } done{library};

    FontPage page;
    page.width = kPageWidth;
    // Rows of glyph images, laid out as they come; the page grows downwards.
    std::vector<std::vector<uint8_t>> rows;   // alpha rows of the page, kPageWidth each
    const auto ensure_rows = [&](int32_t n) {
        while (int32_t(rows.size()) < n) rows.emplace_back(kPageWidth, 0);
    };
    int32_t y = kGap;
    for (const FontSpec& spec : kFonts) {
        Face face(library, spec.bold ? bold_path : regular_path);
        FT_Set_Pixel_Sizes(face.face, 0, FT_UInt(spec.pixels));
        const int32_t ascender = int32_t(face.face->size->metrics.ascender >> 6);
        FontArt font;
        font.name = spec.name;
        font.face = face.face->family_name != nullptr ? face.face->family_name : "DejaVu Sans";
        font.size = float(spec.pixels);
        font.bold = spec.bold;
        font.area_x = 0;
        font.area_y = y;
        int32_t x = kGap, row_height = 0, top_of_row = y;
        for (uint32_t c = 32; c <= 126; ++c) {
            if (FT_Load_Char(face.face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face.face->glyph;
            const int32_t w = int32_t(g->bitmap.width);
            const int32_t top = std::max(0, ascender - g->bitmap_top);
            const int32_t h = top + int32_t(g->bitmap.rows);
            if (x + w + kGap > kPageWidth) {
                x = kGap;
                top_of_row += row_height + kGap;
                row_height = 0;
            }
            ensure_rows(top_of_row + h + kGap);
            for (uint32_t r = 0; r < g->bitmap.rows; ++r)
                for (int32_t col = 0; col < w; ++col)
                    rows[size_t(top_of_row + top + int32_t(r))][size_t(x + col)] = g->bitmap.buffer[int64_t(r) * g->bitmap.pitch + col];
            GlyphArt glyph;
            glyph.ch = uint16_t(c);
            glyph.x = int16_t(x);
            glyph.y = int16_t(top_of_row - font.area_y);
            glyph.w = int16_t(w);
            glyph.h = int16_t(h);
            glyph.shift = int16_t(g->advance.x >> 6);
            glyph.offset = int16_t(g->bitmap_left);
            font.glyphs.push_back(glyph);
            row_height = std::max(row_height, h);
            x += std::max(w, 1) + kGap;
        }
        y = top_of_row + row_height + kGap;
        font.area_width = kPageWidth;
        font.area_height = y - font.area_y;
        page.fonts.push_back(font);
    }
    page.height = std::max<int32_t>(int32_t(rows.size()), y);
    ensure_rows(page.height);
    page.rgba.assign(size_t(page.width) * size_t(page.height) * 4, 255);
    for (int32_t r = 0; r < page.height; ++r)
        for (int32_t c = 0; c < page.width; ++c) page.rgba[(size_t(r) * size_t(page.width) + size_t(c)) * 4 + 3] = rows[size_t(r)][size_t(c)];
    return page;
}

}  // namespace gamedata
