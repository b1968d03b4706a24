// Fonts: the font table, the FONT chunk, glyph and kerning lookup and measuring.
#include "sprites/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/game_header.h"
#include "platform/utf8.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/chunk_reader.h"
#include "runtime/console.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "sprites/font_file.h"

namespace {

// Stores fonts in a table by index and answers glyph, kerning and width queries on them.
// Font_LoadChunk fills the table from the data file through CFontVN::LoadFromChunk, while fonts
// made at run time are appended by font_table_add. Measuring goes through FindGlyph for each
// character, so on a font with cache cells it also touches the glyph cache. The table owns its
// fonts, and CFontVN::Clear, which the destructor also runs, releases what a font holds. The
// globals are shared without locking.
constexpr uint32_t kMissingGlyph = 0x25AF;   // drawn for a character a font lacks

// Two parallel arrays: fonts[i] and names[i] describe the same slot, so both must grow, shrink and
// be cleared together. A null font marks an empty slot.
struct FontTable {
    std::vector<CFontVN*> fonts;
    std::vector<char*> names;
};
FontTable g_table;
bool g_add_anti_alias = true;
int32_t g_texture_page_size = 1024;
FontFileServices g_file_services;

// The copy comes from QX_ALLOC and must be released with QX_FREE. Null gives null, and so does a
// failed allocation, so callers can end up with a null name.
char* copy_text(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(QX_ALLOC(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Empties the slot but keeps it in both arrays, so the indices of the other fonts do not move.
// Resetting the pointers makes a second call on the same slot harmless to the font.
void free_slot(size_t i)
{
    delete g_table.fonts[i];
    g_table.fonts[i] = nullptr;
    QX_FREE(g_table.names[i]);
    g_table.names[i] = nullptr;
}

// The glyph record's kerning pairs (they follow the record).
const FontKerningPair* pairs_of(const FontGlyph* glyph)
{
    return reinterpret_cast<const FontKerningPair*>(reinterpret_cast<const uint8_t*>(glyph) + sizeof(FontGlyph));
}

}  // namespace

// ---- CFontVN ------------------------------------------------------------------------------------

CFontVN::~CFontVN() { Clear(); }

// Releases in order of dependence: the face goes before fileBytes, which it reads from, and the
// glyph pointers are dropped before the ownedRecords they may point into. The font is usable as a
// fresh one afterwards, which LoadFromChunk relies on.
void CFontVN::Clear()
{
    QX_FREE(name);
    name = nullptr;
    font_file::release_face(this);
    QX_FREE(fileBytes);
    fileBytes = nullptr;
    fileSize = 0;
    glyphs.clear();
    for (GlyphCacheCell* cell : cellSlots) (void)cell;   // the cells belong to the cache
    cellSlots.clear();
    cache.Clear();
    ReleaseCacheTexture();
    for (uint8_t* record : ownedRecords) QX_FREE(record);
    ownedRecords.clear();
    pageEntry = nullptr;
    scaleX = scaleY = 1.0f;
    size = 12.0f;
    ascenderOffset = ascender = 0;
    bold = italic = false;
    first = 32;
    last = 128;
    inset = 0.0f;
    valid = true;
    spriteIndex = -1;
    lineHeight = 0;
    textureWidth = textureHeight = 0;
}

// Can be called repeatedly: after the first call the id is -1 and nothing is freed again. The
// cache's copies of the texture are reset too, so they do not outlive it.
void CFontVN::ReleaseCacheTexture()
{
    if (cacheTexture >= 0) Texture_Free(cacheTexture);
    cacheTexture = -1;
    cache.texture = nullptr;
    cache.textureId = -1;
}

void CFontVN::LoadFromChunk(const uint8_t* record, const uint8_t* fileBase, uint32_t fileSize, int32_t formatVersion)
{
    Clear();
    // The const is cast away only because FileView holds a mutable pointer; nothing here writes to
    // the file.
    const runtime::FileView file{const_cast<uint8_t*>(fileBase), fileSize};
    runtime::ChunkReader r = runtime::ChunkReader(file).record(uint64_t(record - fileBase));
    const bool v17 = formatVersion >= 17;
    // Formats from 17 on store the size as a float, earlier ones as an integer. The sign is
    // dropped below, so -12 reads as 12.
    const float readSize = v17 ? r.f32(8) : float(r.i32(8));
    size = std::fabs(readSize);
    bold = r.u32(12) != 0;
    italic = r.u32(16) != 0;
    // One word packs three values. 0x03010020 gives first = 0x20 = 32, charset = 1 and antiAlias =
    // 3 - 1 = 2. A zero charset or anti-alias byte leaves that field as it was.
    const uint32_t range = r.u32(20);
    first = int32_t(range & 0xFFFF);
    if (((range >> 16) & 0xFF) != 0) charset = int32_t((range >> 16) & 0xFF);
    if ((range >> 24) != 0) antiAlias = int32_t(range >> 24) - 1;
    last = int32_t(r.u32(24));
    const uint32_t pageAt = r.u32(28);
    scaleX = r.f32(32);
    scaleY = r.f32(36);
    if (v17) {
        ascenderOffset = r.i32(40);
        ascender = r.i32(44);
    }
    // The two extra words of format 17 push the glyph list from offset 40 to 48.
    const uint64_t countAt = v17 ? 48 : 40;
    const uint32_t count = r.list(countAt);
    if (pageAt != 0) {
        if (uint64_t(pageAt) + sizeof(TexturePageEntry) > fileSize) {
            r.fail();
        } else {
            pageEntry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(fileBase) + pageAt);
            textureWidth = pageEntry->width;
            textureHeight = pageEntry->height;
        }
    }
    glyphs.reserve(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t at = r.item(countAt, i);
        runtime::ChunkReader g = r.record(at);
        if (at == 0 || !g.has(0, sizeof(FontGlyph))) {
            r.fail();
            break;
        }
        // The count is signed, and zero or less means no pairs, as in FindKerning. For 3 pairs, 12
        // bytes must follow the 16-byte record, because FindKerning later reads them without a
        // bounds check.
        const int16_t kerning = int16_t(g.u16(14));
        if (kerning > 0 && !g.has(sizeof(FontGlyph), uint64_t(kerning) * sizeof(FontKerningPair))) {
            r.fail();
            break;
        }
        // Points into the loaded file instead of copying, so the file must stay in memory as long
        // as the font.
        FontGlyph* glyph = reinterpret_cast<FontGlyph*>(g.data());
        glyphs.push_back(glyph);
        // The line height is that of the tallest glyph, and 0 for a font without glyphs.
        lineHeight = std::max<int32_t>(lineHeight, glyph->h);
    }
    // This is the face name at offset 4; the asset name at offset 0 goes to the table in
    // Font_LoadChunk.
    const char* face = r.text(r.u32(4));
    name = copy_text(face != nullptr ? face : "");
    if (!r.ok()) {
        valid = false;
        runtime::report_bad_chunk("FONT", "font record or glyph outside the file");
    }
}

// Binary search, so glyphs must be sorted by ch. If the first pass finds nothing, a second one
// looks for kMissingGlyph; if that is absent too, the result is null. Codes above 0xFFFF never
// equal a 16-bit ch and so take the second pass.
FontGlyph* CFontVN::FindGlyph(uint32_t code)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t low = 0, high = int32_t(glyphs.size()) - 1;
        while (low <= high) {
            const int32_t middle = low + (high - low) / 2;
            FontGlyph* glyph = glyphs[size_t(middle)];
            if (code == glyph->ch) {
                // Only fonts with cache cells need this. The position found is passed on because
                // cellSlots runs parallel to glyphs.
                if (!cellSlots.empty()) font_file::use_glyph(this, size_t(middle));
                return glyph;
            }
            if (code < glyph->ch) high = middle - 1;
            else low = middle + 1;
        }
        if (code == kMissingGlyph) return nullptr;
        code = kMissingGlyph;
    }
    return nullptr;
}

// Binary search over the pairs stored directly behind the glyph, which must be sorted by previous.
// The glyph must therefore be the original record: a copied FontGlyph would not have its pairs
// behind it.
const FontKerningPair* CFontVN::FindKerning(uint32_t previous, const FontGlyph* glyph)
{
    if (glyph == nullptr || glyph->kerningCount <= 0) return nullptr;
    const FontKerningPair* pairs = pairs_of(glyph);
    int32_t low = 0, high = glyph->kerningCount - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const uint16_t code = pairs[middle].previous;
        if (previous == code) return &pairs[middle];
        if (previous < code) high = middle - 1;
        else low = middle + 1;
    }
    return nullptr;
}

// Cuts the running width to a whole number after every step, unlike TextWidthN. With two glyphs of
// shift 5, scaleX 1.5 and no spacing, it goes 7.5 to 7, then 14.5 to 14, where TextWidthN gives
// 15. A character without a glyph adds no advance, but spacing still applies.
int32_t CFontVN::TextWidth(const uint32_t* text, float spacing)
{
    if (text == nullptr || text[0] == 0) return 0;
    int32_t w = 0;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* glyph = FindGlyph(*c);
        const float shift = glyph != nullptr ? float(glyph->shift) : 0.0f;
        w = int32_t(shift * scaleX + float(w));
        if (c[1] != 0) w = int32_t(float(w) + spacing);
    }
    return w;
}

float CFontVN::TextWidthN(const uint32_t* text, int32_t n, float spacing)
{
    if (text == nullptr) return 0.0f;
    float s = 0.0f;
    for (int32_t i = 0; i < n && text[i] != 0; ++i) {
        const FontGlyph* glyph = FindGlyph(text[i]);
        s += (glyph != nullptr ? float(glyph->shift) : 0.0f) * scaleX;
        // Spacing is added whenever another character follows in the text, even beyond n. For n =
        // 1 on a two-character text with shift 5, scale 1 and spacing 2, the result is 7.
        if (text[i + 1] != 0) s += spacing;
    }
    return s;
}

int32_t CFontVN::TextHeight(const uint32_t*) const { return int32_t(float(lineHeight) * scaleY); }

// The advance is in glyph units: scaleX is not applied, unlike in the width functions.
int32_t CFontVN::GetCharAdvance(uint32_t code)
{
    const FontGlyph* glyph = FindGlyph(code);
    return glyph != nullptr ? glyph->shift : 0;
}

int32_t Utf32_Length(const uint32_t* text)
{
    int32_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

std::vector<uint32_t> Utf32_FromUtf8(const char* text)
{
    std::vector<uint32_t> out;
    if (text != nullptr) {
        const char* cursor = text;
        while (*cursor != 0) out.push_back(Utf8_Decode(&cursor));
    }
    // The ending zero is added even for null or empty text, so the result is never an empty
    // vector.
    out.push_back(0);
    return out;
}

// ---- the table ----------------------------------------------------------------------------------

void Font_Reset()
{
    font_file::init_library();
    for (size_t i = 0; i < g_table.fonts.size(); ++i) free_slot(i);
    g_table.fonts.clear();
    g_table.names.clear();
}

// Returns true on every path, bad chunks included; failures show only through report_bad_chunk and
// the slots left empty. A bad count is caught before the old fonts are freed, so it leaves the
// table as it was.
bool Font_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase)
{
    runtime::ChunkReader r = runtime::loaded_chunk(body, size);
    const uint32_t count = r.list(0);
    if (!r.ok()) {
        runtime::report_bad_chunk("FONT", "font count leaves the chunk");
        return true;
    }
    for (size_t i = 0; i < g_table.fonts.size(); ++i) free_slot(i);
    g_table.fonts.assign(count, nullptr);
    g_table.names.assign(count, nullptr);
    const runtime::FileView& file = r.file();
    const int32_t format = data::game_header().format_version;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.item(0, i);
        if (at == 0) continue;
        runtime::ChunkReader record = r.record(at);
        // 52 bytes reach through the glyph count at offset 48 of the longer record layout.
        if (!record.has(0, 52)) {
            runtime::report_bad_chunk("FONT", "font record outside the file");
            return true;
        }
        CFontVN* font = new CFontVN();
        font->LoadFromChunk(record.data(), file.base, uint32_t(file.size), format);
        // Stored before the validity test, so the table owns the font even when loading stops at
        // it.
        g_table.fonts[i] = font;
        const char* asset = record.text(record.u32(0));
        g_table.names[i] = copy_text(asset != nullptr ? asset : "");
        if (!font->valid) return true;
    }
    return true;
}

CFontVN* Font_Get(int32_t index)
{
    return index >= 0 && size_t(index) < g_table.fonts.size() ? g_table.fonts[size_t(index)] : nullptr;
}

bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }

const char* Font_GetName(int32_t index)
{
    // A slot filled by a replace while it was empty has a font but no name: it reads as none.
    if (!Font_Exists(index) || g_table.names[size_t(index)] == nullptr) return "<undefined>";
    return g_table.names[size_t(index)];
}

// The first match in index order wins. Slots without a name are skipped, since strcmp must not be
// given null.
int32_t Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_table.fonts.size(); ++i)
        if (g_table.fonts[i] != nullptr && g_table.names[i] != nullptr && std::strcmp(g_table.names[i], name) == 0)
            return int32_t(i);
    return -1;
}

int32_t Font_Count()
{
    return int32_t(std::count_if(g_table.fonts.begin(), g_table.fonts.end(), [](CFontVN* f) { return f != nullptr; }));
}

// Takes ownership in every case: an invalid font is deleted here, so the caller must not use the
// pointer after -1. New fonts go at the end even when earlier slots are empty; the one at index 7
// is named "__newfont7".
int32_t sprites::font_table_add(CFontVN* font)
{
    if (font == nullptr) return -1;
    if (!font->valid) {
        delete font;
        return -1;
    }
    const int32_t index = int32_t(g_table.fonts.size());
    g_table.fonts.push_back(font);
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_table.names.push_back(copy_text(name));
    return index;
}

// Unlike Font_Exists, this is also true for an empty slot, which font_table_replace can fill.
bool sprites::font_table_has_slot(int32_t index) { return index >= 0 && size_t(index) < g_table.fonts.size(); }

// The index is not checked here, so callers must make sure the slot exists. The new font must not
// be the one already in the slot, as that one is deleted first.
bool sprites::font_table_replace(int32_t index, CFontVN* font)
{
    delete g_table.fonts[size_t(index)];
    g_table.fonts[size_t(index)] = font;
    return true;
}

// Also puts the anti-alias switch, the page size and the file services back to their starting
// values, which Font_Reset and Font_Shutdown leave alone.
void sprites::font_table_reset()
{
    for (size_t i = 0; i < g_table.fonts.size(); ++i) free_slot(i);
    g_table.fonts.clear();
    g_table.names.clear();
    g_add_anti_alias = true;
    g_texture_page_size = 1024;
    g_file_services = FontFileServices{};
}

int32_t Font_AddFromFile(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    CFontVN* font = new CFontVN();
    font->name = copy_text(name != nullptr ? name : "");
    font->size = size;
    font->bold = bold;
    font->italic = italic;
    // Limits the range to 0 to 255: a request for -5 to 400 becomes 0 to 255.
    font->first = std::max(first, 0);
    font->last = std::min(last, 255);
    font->charset = 0;
    font->antiAlias = g_add_anti_alias ? 3 : 0;
    // Works from the fields set above, so they must be filled before this call. A failure clears
    // valid, and font_table_add then deletes the font and returns -1.
    font->LoadFace();
    return sprites::font_table_add(font);
}

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    free_slot(size_t(index));
    return true;
}

void Font_Shutdown()
{
    // Frees the cache textures of all fonts first; the deletes that follow find the id at -1 and
    // do not free them twice.
    for (CFontVN* font : g_table.fonts)
        if (font != nullptr) font->ReleaseCacheTexture();
    for (size_t i = 0; i < g_table.fonts.size(); ++i) free_slot(i);
    g_table.fonts.clear();
    g_table.names.clear();
}

void Font_SetAddAntiAlias(bool on) { g_add_anti_alias = on; }
bool Font_GetAddAntiAlias() { return g_add_anti_alias; }
void Font_SetTexturePageSize(int32_t size) { g_texture_page_size = size; }
int32_t Font_GetTexturePageSize() { return g_texture_page_size; }
// Returns the global itself, so the host installs its lookups by assigning through the reference.
FontFileServices& font_file_services() { return g_file_services; }
