// Fonts made from font files (font_add): finding the file, the FreeType face, the glyph records
// with their kerning, and the glyph cache that renders glyphs on demand.
//
// A name is looked up as a file in the save area, then in the game's bundle (through
// font_file_services()), then among the system's fonts: a file of that name, or of that name with
// ".ttf" appended, in one of fontconfig's font folders, else a font whose family fontconfig
// matches to that name. A name holding a path separator or "..", or longer than 2047 bytes, is
// never looked up among the system's fonts.
//
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontVN;

namespace font_file {

// Starts the FreeType library once ("Error while initialising FreeType %d\n" when it cannot).
void init_library();
// Releases a font-file font's face (nothing for other fonts).
void release_face(CFontVN* font);
// Puts glyph `index` of a font-file font into the cache when it is not there, and stamps its cell
// as used in this frame.
void use_glyph(CFontVN* font, size_t index);

// The system font file for a name (see above); false when there is none or the name is refused.
bool find_system_font(const std::string& name, std::string* path);

// The side of the cache texture for a font whose map has `codes` codes and whose cell area with
// its 4-texel margins is `cellArea` texels: the starting side, halved while it would hold more
// than four cells per character; never below a side that holds one cell.
int32_t cache_texture_side(int32_t startSide, int32_t cellArea, int32_t codes, int32_t smallestSide);

}  // namespace font_file
