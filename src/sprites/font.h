// Fonts: a font maps code points to glyphs (a rectangle of pixels on a texture, a horizontal
// advance, an offset of the image from the pen and kerning against the previous character). Every
// font is one CFontVN, whatever its glyphs come from:
//   - the data file's FONT chunk: glyph records read in place from the loaded file, pixels on a
//     texture-page item;
//   - a font file (font_add): glyph records built through FreeType, pixels rendered on demand into
//     the font's glyph-cache texture (font_file.cpp);
//   - a sprite (font_add_sprite): one sprite frame per character;
//   - the built-in fonts of the text drawing (text.h).
// Fonts live in the font table by int32 index; deleted slots stay empty and are never reused.
//
// Text handed to a font is UTF-32, ended by a zero.
//
// Ownership: the table owns its fonts and their asset names. A font owns its name, its glyph
// array, the font-file bytes, the FreeType face and the glyph cache; glyph records of data-file
// fonts belong to the loaded data file and are never freed here.
// Thread: main thread only.
// Failure: a malformed FONT chunk (a count, record or glyph outside the file) is reported through
// runtime::report_bad_chunk and the fonts read so far stay; a font that cannot be built is invalid
// and its adding operation returns -1.
#pragma once

#include <cstdint>
#include <vector>

struct TexturePageEntry;
struct FT_FaceRec_;

// A glyph record, 16 bytes, followed directly by `kerningCount` FontKerningPair records. In a
// data-file font it lies in the loaded file (not necessarily aligned, hence packed).
struct __attribute__((packed)) FontGlyph {
    uint16_t ch;       // code point (codes above U+FFFF cannot be represented)
    int16_t x;         // rectangle on the page item or cache texture; x = y = -1: not in the cache
    int16_t y;
    int16_t w;         // on a sprite font: the sprite frame of the character
    int16_t h;
    int16_t shift;     // advance of the pen after the glyph
    int16_t offset;    // from the pen to the left of the image
    int16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16, "glyph records are 16 bytes");

// A kerning pair of a glyph: applies when the glyph follows `previous`. Sorted by `previous`.
struct __attribute__((packed)) FontKerningPair {
    uint16_t previous;
    int16_t amount;
};
static_assert(sizeof(FontKerningPair) == 4, "kerning pairs are 4 bytes");

struct GlyphCacheCell;
struct GPUTexture;

// The glyph cache of a font-file font: cells of one size on one texture, reused least recently
// assigned first (font_file.cpp).
struct GlyphCache {
    GlyphCacheCell* head = nullptr;   // most recently assigned
    GlyphCacheCell* tail = nullptr;   // the next one taken
    GPUTexture* texture = nullptr;
    FT_FaceRec_* face = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t gapX = 2, gapY = 2;

    // Sets up the cells and the texture; the number of cells made.
    int32_t Init(int32_t width, int32_t height, FT_FaceRec_* face, int32_t largestUseful);
    // The cell now holding `glyph`, rendered and uploaded.
    GlyphCacheCell* AssignCell(FontGlyph* glyph, int32_t frame, bool antiAlias);
    // Frees every cell; no texture.
    void Clear();
};

struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* previous = nullptr;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    int32_t frameLastUsed = -1;
};

class CFontVN {
public:
    CFontVN() = default;
    virtual ~CFontVN();
    CFontVN(const CFontVN&) = delete;
    CFontVN& operator=(const CFontVN&) = delete;

    // ---- construction (failure clears `valid`) ----
    // From a FONT record of the loaded file, by the data file's format version.
    void LoadFromChunk(const uint8_t* record, const uint8_t* fileBase, uint32_t fileSize, int32_t formatVersion);
    // From a font file: name, size, first and last and the anti-alias level are set first.
    void LoadFace();
    // From a sprite that exists: one character per frame of `characters` (UTF-8), in order; a
    // space is added when the characters have none. Invalid when the sprite has no first frame.
    void LoadFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // Releases what the font owns and resets the defaults.
    void Clear();
    void ReleaseCacheTexture();

    // ---- glyphs ----
    // The glyph of `code` (binary search), else the U+25AF glyph, else null. On a font-file font
    // the glyph is rendered into the cache when it is not there, and its cell is stamped as used
    // in this frame.
    FontGlyph* FindGlyph(uint32_t code);
    // The glyph's kerning pair for the previous character, or null.
    static const FontKerningPair* FindKerning(uint32_t previous, const FontGlyph* glyph);

    // ---- measuring ----
    int32_t TextWidth(const uint32_t* text, float spacing);
    float TextWidthN(const uint32_t* text, int32_t n, float spacing);
    int32_t TextHeight(const uint32_t* text) const;
    int32_t GetCharAdvance(uint32_t code);
    // The page item when there is one, else -1 (GetCacheTexture gives the cache texture id).
    TexturePageEntry* GetPageEntry() const { return pageEntry; }
    int32_t GetCacheTexture() const { return cacheTexture; }

    // ---- drawing (font_draw.cpp; one line of text) ----
    void DrawText(float x, float y, const uint32_t* text, uint32_t colour, float alpha);
    void DrawTextColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawTextSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                        float wordSpacing);
    void DrawTextTransformed(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawTextTransformedColour(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    const char* GetFontName() const { return name != nullptr ? name : ""; }
    float GetSize() const { return size; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }

    // ---- fields ----
    char* name = nullptr;                   // owned
    TexturePageEntry* pageEntry = nullptr;  // data-file and built-in fonts
    std::vector<FontGlyph*> glyphs;         // sorted by ch
    uint8_t* fileBytes = nullptr;           // font-file fonts: the whole file (FreeType reads it)
    GlyphCache cache;
    std::vector<GlyphCacheCell*> cellSlots; // font-file fonts: one per glyph
    int32_t fileSize = 0;
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t charset = 0;
    int32_t antiAlias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t lineHeight = 0;
    int32_t cacheTexture = -1;
    float scaleX = 1.0f, scaleY = 1.0f;
    float inset = 0.0f;
    bool bold = false, italic = false;
    bool valid = true;
    // Glyph records this font made itself (font files, sprites, built-in fonts): freed on Clear.
    std::vector<uint8_t*> ownedRecords;
};

// Number of code points before the terminating zero.
int32_t Utf32_Length(const uint32_t* text);
// A UTF-8 text as zero-terminated UTF-32, through the runner's one UTF-8 decoder.
std::vector<uint32_t> Utf32_FromUtf8(const char* text);

// ---- the font table ----
void Font_Reset();
bool Font_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase);
CFontVN* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_Find(const char* name);
int32_t Font_Count();
int32_t Font_AddFromFile(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last);
// Sprite fonts (the caller checks that the sprite exists): characters first, first + 1, ... one
// per frame, or those of a UTF-8 map. New index or -1; the replace forms answer whether the slot
// was replaced (an invalid new font leaves the old one).
int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddFromSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
bool Font_ReplaceFromSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceFromSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                               int32_t separation);
bool Font_Delete(int32_t index);
void Font_Shutdown();

// The anti-alias switch of Font_AddFromFile (font_add_enable_aa; on at start).
void Font_SetAddAntiAlias(bool on);
bool Font_GetAddAntiAlias();
// The starting side of glyph-cache textures (font_texture_page_size; 1024 at start).
void Font_SetTexturePageSize(int32_t size);
int32_t Font_GetTexturePageSize();

// Where a font file is looked for by name: the host installs the save-area and bundle lookups.
// Each returns the whole file, or false. Without them only the system's fonts are searched.
struct FontFileServices {
    bool (*read_save_area)(const char* name, std::vector<uint8_t>* bytes) = nullptr;
    bool (*read_bundle)(const char* name, std::vector<uint8_t>* bytes) = nullptr;
};
FontFileServices& font_file_services();

namespace sprites {

// Adds a font made by the caller to the table (built-in fonts are not in it): its new index, or
// -1 (the font is deleted) when it is invalid.
int32_t font_table_add(CFontVN* font);
// Empties the table and frees the fonts (tests; the game end uses Font_Shutdown).
void font_table_reset();
// Whether `index` is a slot of the table (filled or empty).
bool font_table_has_slot(int32_t index);
// Puts a valid font into slot `index`, deleting the font it held (its name stays); true.
bool font_table_replace(int32_t index, CFontVN* font);

}  // namespace sprites
