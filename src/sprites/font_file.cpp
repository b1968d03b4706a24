// Font files through FreeType, and the glyph cache.
#include "sprites/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "render/batcher.h"
#include "render/gpu_texture.h"
#include "render/texture_table.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "sprites/font.h"

namespace font_file {

namespace {

// Opens a font file with FreeType, builds the font's glyph records from it and renders glyphs on
// demand into a texture of equal cells. init_library must have succeeded before CFontVN::LoadFace,
// which finds the file, reads metrics and kerning, and sizes the cache texture. After that
// use_glyph gives a glyph a cell when it has none, through GlyphCache::AssignCell, which evicts
// the oldest assignment. A glyph whose x and y are both -1 has no cell, and that mark ties records
// and cache together.
FT_Library g_library = nullptr;

// ceil of a 26.6 length: whole pixels.
int32_t ceil26(FT_Pos v) { return int32_t((v + 63) >> 6); }

// Replaces whatever bytes held. An empty file still counts as read, so callers have to test for
// emptiness themselves.
bool read_file(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool readable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

// The face is kept under FreeType's record type in the cache; this is the one FT_Face handle the
// font owns, and it is null until LoadFace has opened the file.
FT_Face face_of(CFontVN* font) { return reinterpret_cast<FT_Face>(font->cache.face); }

// A new glyph record of `pairs` kerning pairs, owned by the font.
FontGlyph* new_record(CFontVN* font, size_t pairs)
{
    uint8_t* block = static_cast<uint8_t*>(QX_ALLOC(sizeof(FontGlyph) + pairs * sizeof(FontKerningPair), true));
    if (block == nullptr) return nullptr;
    font->ownedRecords.push_back(block);
    return reinterpret_cast<FontGlyph*>(block);
}

// The format must take the error in hex, then in decimal, then the name, in that order.
void invalid(CFontVN* font, const char* format, FT_Error error, const char* name)
{
    DebugConsole_Printf(format, unsigned(error), int(error), name);
    font->valid = false;
}

}  // namespace

void init_library()
{
    // Repeated calls are harmless. After a failure the handle is null again, so a later call tries
    // anew, and LoadFace refuses fonts until one succeeds.
    if (g_library != nullptr) return;
    const FT_Error error = FT_Init_FreeType(&g_library);
    if (error != 0) {
        DebugConsole_Printf("Error while initialising FreeType %d\n", int(error));
        g_library = nullptr;
    }
}

// FreeType reads a memory face from the caller's buffer, so this must run before the font's
// fileBytes are freed. Clearing the pointer makes a second call do nothing.
void release_face(CFontVN* font)
{
    if (font->cache.face != nullptr) FT_Done_Face(face_of(font));
    font->cache.face = nullptr;
}

bool find_system_font(const std::string& name, std::string* path)
{
    // The name is joined to a folder below, so anything with a separator or two dots is refused,
    // which keeps the candidate directly inside that folder. Empty names and names over 2047 bytes
    // are refused too.
    if (name.empty() || name.size() > 2047 || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    if (FcInit() == FcFalse) return false;
    FcConfig* config = FcConfigGetCurrent();
    bool found = false;
    // A file of the name (or with ".ttf") in one of the font folders.
    if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
        while (!found) {
            const FcChar8* dir = FcStrListNext(dirs);
            if (dir == nullptr) break;
            // The bare name goes first, so a name that already carries its extension is found as
            // given; otherwise "Name" is tried as "Name.ttf" in the same folder before the next
            // folder.
            for (const std::string& file : {name, name + ".ttf"}) {
                const std::string candidate = std::string(reinterpret_cast<const char*>(dir)) + "/" + file;
                if (readable(candidate)) {
                    *path = candidate;
                    found = true;
                    break;
                }
            }
        }
        FcStrListDone(dirs);
    }
    if (found) return true;
    // Else a face whose family is that name (fontconfig always matches something: only an exact
    // family counts).
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Both substitutions have to precede the match, as fontconfig expects a completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match != nullptr) {
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        // The family comparison ignores case. The file string belongs to the matched pattern, so
        // it is copied into path before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) {
            *path = reinterpret_cast<const char*>(file);
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// Halves the side while there is room for more than four cells per character. Starting at 2048
// with cells of 400 texels, 95 codes and a smallest side of 24, the limit is 384 cells: 1024 and
// 512 still hold more, so the result is 256. An area below 1 counts as 1 to avoid dividing by
// zero.
int32_t cache_texture_side(int32_t startSide, int32_t cellArea, int32_t codes, int32_t smallestSide)
{
    int64_t side = std::max(startSide, smallestSide);
    const int64_t area = std::max(cellArea, 1);
    while (side * side / area > 4 * (1 + int64_t(codes)) && side / 2 >= smallestSide) side /= 2;
    return int32_t(side);
}

void use_glyph(CFontVN* font, size_t index)
{
    FontGlyph* glyph = font->glyphs[index];
    const int32_t frame = int32_t(VertexBuilder_GetFrameCounter());
    // Both coordinates are -1 before the first use and again after an eviction. The slot may still
    // point to the old cell then, but it is replaced before it is read.
    if (glyph->x == -1 && glyph->y == -1) {
        GlyphCacheCell* cell = font->cache.AssignCell(glyph, frame, font->antiAlias != 0);
        if (cell == nullptr) return;
        font->cellSlots[index] = cell;
    }
    // The stamp tells AssignCell whether this frame's quads may still read the cell. It does not
    // move the cell in the list, so eviction follows the order of assignment and not of use.
    if (GlyphCacheCell* cell = font->cellSlots[index]) cell->frameLastUsed = frame;
}

}  // namespace font_file

// ---- CFontVN::LoadFace ----------------------------------------------------------------------------

void CFontVN::LoadFace()
{
    using namespace font_file;
    const std::string wanted = name != nullptr ? name : "";
    std::vector<uint8_t> bytes;
    const FontFileServices& services = font_file_services();
    std::string system_path;
    // The first source that delivers wins: the save area, then the bundle, then the system's
    // fonts. Either service may be absent, hence the null tests.
    const bool found = (services.read_save_area != nullptr && services.read_save_area(wanted.c_str(), &bytes)) ||
                       (services.read_bundle != nullptr && services.read_bundle(wanted.c_str(), &bytes)) ||
                       (find_system_font(wanted, &system_path) && read_file(system_path, &bytes));
    if (!found) {
        DebugConsole_Printf("FreeType :: unable to find font file %s\n", wanted.c_str());
        valid = false;
        return;
    }
    // A missing library and an empty file are both reported with error 1, since FreeType has not
    // been asked yet.
    if (g_library == nullptr || bytes.empty()) {
        invalid(this, "FreeType :: error = %08x(%d) :: Unable to open font file %s\n", 1, wanted.c_str());
        return;
    }
    fileSize = int32_t(bytes.size());
    fileBytes = static_cast<uint8_t*>(QX_ALLOC(bytes.size(), false));
    if (fileBytes == nullptr) {
        valid = false;
        return;
    }
    // The bytes are copied into memory owned by the font because FreeType keeps reading from them
    // as long as the face is open; the local vector ends with this method.
    std::memcpy(fileBytes, bytes.data(), bytes.size());
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(g_library, fileBytes, FT_Long(fileSize), 0, &face);
    if (error != 0) {
        invalid(this, "FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, wanted.c_str());
        return;
    }
    // Stored as soon as the face exists, so that release_face can close it even when a later step
    // fails.
    cache.face = reinterpret_cast<FT_FaceRec_*>(face);
    // A size beyond any real font (or not a number) is handed to FreeType as it can hold it; it
    // refuses what it cannot set.
    const double height26 = std::isfinite(size) ? std::clamp(double(size) * 64.0, 0.0, 1.0e9) : 0.0;
    // The height is in 64ths of a point at 96 dots per inch: size 12 becomes 768, which is 16
    // pixels per em.
    error = FT_Set_Char_Size(face, 0, FT_F26Dot6(height26), 96, 96);
    if (error != 0) {
        DebugConsole_Printf("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(error), int(error));
        valid = false;
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        DebugConsole_Printf("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                            unsigned(error), int(error));
        valid = false;
        return;
    }

    // The codes of the map, ascending.
    std::vector<uint32_t> codes;
    FT_UInt glyphIndex = 0;
    // The end of the map is shown by glyph index 0, not by the code, since 0 can be a code itself.
    for (FT_ULong code = FT_Get_First_Char(face, &glyphIndex); glyphIndex != 0; code = FT_Get_Next_Char(face, code, &glyphIndex))
        codes.push_back(uint32_t(code));
    const int32_t codeCount = int32_t(codes.size());

    // Record 0: a space that is never rendered.
    FontGlyph* space = new_record(this, 0);
    if (space == nullptr) {
        valid = false;
        return;
    }
    space->ch = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space->shift = int16_t(ceil26(face->glyph->advance.x));
    glyphs.push_back(space);

    const bool kerning = FT_HAS_KERNING(face);
    const int32_t ascenderPx = int32_t(face->size->metrics.ascender);
    for (uint32_t c : codes) {
        // Records hold the code in 16 bits, so higher codes get none. They still count in
        // codeCount, which only influences the size of the cache.
        if (c >= 0x10000) continue;
        std::vector<FontKerningPair> pairs;
        // The font's first and last limit kerning only; codes outside the range still get a
        // record. The limit matters for load time, as each code is paired with each other code in
        // range.
        if (kerning && int32_t(c) >= first && int32_t(c) <= last) {
            const FT_UInt right = FT_Get_Char_Index(face, c);
            for (uint32_t o : codes) {
                // Here o is the left character and c the right one, so each record lists the
                // characters that may stand before it, in ascending order. Pairs without a
                // horizontal adjustment are not stored.
                if (o == c || int32_t(o) < first || int32_t(o) > last) continue;
                FT_Vector k{};
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, o), right, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
                    pairs.push_back(FontKerningPair{uint16_t(o), int16_t(ceil26(k.x))});
            }
        }
        FontGlyph* g = new_record(this, pairs.size());
        if (g == nullptr) {
            valid = false;
            return;
        }
        g->ch = uint16_t(c);
        // Marks the glyph as not in the cache, so use_glyph renders it on first use.
        g->x = g->y = -1;
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g->w = int16_t(ceil26(m.width));
            // The height is counted from the ascender line down to the glyph's lowest row;
            // ascenderPx is in 64ths too, despite its name. With ascender 832, bearing 576 and
            // height 576 the sum is 832, which is 13 pixels.
            g->h = int16_t(ceil26(m.height + ascenderPx - m.horiBearingY));
            g->shift = int16_t(ceil26(m.horiAdvance));
            g->offset = int16_t(ceil26(m.horiBearingX));
        }
        g->kerningCount = int16_t(pairs.size());
        if (!pairs.empty())
            std::memcpy(reinterpret_cast<uint8_t*>(g) + sizeof(FontGlyph), pairs.data(), pairs.size() * sizeof(FontKerningPair));
        glyphs.push_back(g);
    }
    // A stable sort keeps the bare space record in front of the map's own character 32.
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    lineHeight = ceil26(face->size->metrics.height);
    // Slots match glyphs by index, so they are made after the sort; reordering glyphs later would
    // pair cells with the wrong records.
    cellSlots.assign(glyphs.size(), nullptr);

    // The cache texture: halved while it would hold more than four cells per character, never
    // smaller than one cell with its margins, never larger than a texture can be (a page size of
    // 0 or less, or smaller than a cell, would leave the cells outside the texture).
    const int32_t cellW = ceil26(face->size->metrics.max_advance) + 4;
    const int32_t cellH = ceil26(face->size->metrics.height) + 4;
    // A face whose cells would not fit a 4096-texel page (absurd metrics in a damaged file) is
    // refused rather than given a texture of gigabytes.
    constexpr int32_t kLargestSide = 4096;
    const int32_t smallest = std::max(std::max(cellW, cellH) + 4, 8);
    if (smallest > kLargestSide) {
        DebugConsole_Printf("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", 0u, 0);
        valid = false;
        return;
    }
    // The test above bounds both cell sides, which keeps their product within 32 bits.
    const int32_t side = std::min(cache_texture_side(Font_GetTexturePageSize(), cellW * cellH, codeCount, smallest),
                                  std::min(kLargestSide, Texture_NextPow2Capped(1 << 30)));
    // The largest useful count is one cell per mapped code plus one for the space record. A result
    // of 0 means that no cell fitted or the texture could not be made.
    if (cache.Init(side, side, cache.face, 1 + codeCount) <= 0) {
        valid = false;
        return;
    }
    cacheTexture = cache.textureId;
}

// ---- the glyph cache ------------------------------------------------------------------------------

int32_t GlyphCache::Init(int32_t width, int32_t height, FT_FaceRec_* faceRec, int32_t largestUseful)
{
    FT_Face ftFace = reinterpret_cast<FT_Face>(faceRec);
    gapX = gapY = 2;
    cellWidth = std::max(1, int32_t((ftFace->size->metrics.max_advance + 63) >> 6));
    cellHeight = std::max(1, int32_t((((ftFace->size->metrics.height * 9) / 8) + 63) >> 6));
    // With width 256 and cells 20 wide this gives 252 / 22 = 11 cells in a row, at x 2, 24 and so
    // on up to 222.
    const int32_t across = (width - 4) / (cellWidth + 2);
    const int32_t down = (height - 4) / (cellHeight + 2);
    int32_t count = std::min(across * down, largestUseful);
    if (across <= 0 || down <= 0) return 0;   // not even one cell fits
    count = std::max(count, 1);
    texture = GPUTexture_Create(width, height, 0, 0, 6);
    if (texture == nullptr || texture->texels == nullptr) return 0;
    textureWidth = texture->width;
    textureHeight = texture->height;
    for (int32_t i = 0; i < textureWidth * textureHeight; ++i) {
        uint8_t* t = texture->texels + size_t(i) * 4;
        // Unused texels are white with alpha 0, so filtering at a glyph's edge blends in
        // transparency without darkening the colour.
        t[0] = t[1] = t[2] = 255;
        t[3] = 0;
    }
    textureId = Texture_RegisterGPUTexture(texture, textureWidth, textureHeight);
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < count; ++i) {
        // Each cell is appended at the tail and keeps its place on the texture for good; only its
        // position in the list and its glyph change later.
        GlyphCacheCell* cell = new GlyphCacheCell();
        cell->x = x;
        cell->y = y;
        cell->previous = tail;
        if (tail != nullptr) tail->next = cell;
        else head = cell;
        tail = cell;
        x += cellWidth + 2;
        // Wraps when the next cell would cross the right edge: after 222 comes 244, which is more
        // than 256 - 20, so the next row starts.
        if (x > textureWidth - cellWidth) {
            x = 2;
            y += cellHeight + 2;
        }
    }
    face = faceRec;
    cellCount = count;
    return count;
}

GlyphCacheCell* GlyphCache::AssignCell(FontGlyph* glyph, int32_t frame, bool antiAlias)
{
    // The tail is taken and moved to the head, so fresh cells are used up before the glyph
    // assigned longest ago is evicted.
    GlyphCacheCell* cell = tail;
    if (cell == nullptr || texture == nullptr) return nullptr;
    // A single cell is head and tail at once and has no previous cell, so relinking it would
    // follow a null pointer.
    if (cell != head) {
        tail = cell->previous;
        tail->next = nullptr;
        cell->previous = nullptr;
        cell->next = head;
        head->previous = cell;
        head = cell;
    }
    if (cell->glyph != nullptr) {
        // Quads queued in this frame read the evicted glyph's texels: draw them first.
        if (cell->frameLastUsed == frame) VertexBuilder_Flush();
        cell->glyph->x = cell->glyph->y = -1;
    }
    // The place is given before rendering. If FreeType then fails, the glyph keeps an empty cell
    // and is not tried again on each use.
    cell->glyph = glyph;
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);
    const int32_t pitch = textureWidth * 4;
    const auto texel = [&](int32_t tx, int32_t ty) { return texture->texels + size_t(ty) * size_t(pitch) + size_t(tx) * 4; };
    for (int32_t ty = cell->y; ty < cell->y + cellHeight && ty < textureHeight; ++ty)
        for (int32_t tx = cell->x; tx < cell->x + cellWidth && tx < textureWidth; ++tx) {
            // The whole cell is cleared first, because a smaller glyph would otherwise leave parts
            // of the old one visible around it.
            uint8_t* t = texel(tx, ty);
            t[0] = t[1] = t[2] = 255;
            t[3] = 0;
        }
    FT_Face ftFace = reinterpret_cast<FT_Face>(face);
    if (FT_Load_Glyph(ftFace, FT_Get_Char_Index(ftFace, glyph->ch), FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(ftFace->glyph, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_GlyphSlot slot = ftFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // The rendered bitmap's size replaces the measured one, so the record's w, h, shift and
        // offset can change on first use.
        glyph->w = int16_t(bitmap.width);
        glyph->shift = int16_t((slot->metrics.horiAdvance + 63) >> 6);
        glyph->offset = int16_t((slot->metrics.horiBearingX + 63) >> 6);
        // Rows of free space above the bitmap, so that glyphs in a line share the ascender line:
        // ascender 832 and bearing 576 leave 4. A glyph rising above the ascender starts at row 0.
        const int32_t top = std::max(0, int32_t((ftFace->size->metrics.ascender - slot->metrics.horiBearingY + 63) >> 6));
        glyph->h = int16_t(int32_t(bitmap.rows) + top);
        // The copy stays inside the cell: a bitmap larger than its cell is cut at the cell's edge.
        for (uint32_t r = 0; r < bitmap.rows; ++r) {
            const int32_t ty = cell->y + top + int32_t(r);
            if (ty >= cell->y + cellHeight || ty >= textureHeight) break;
            const uint8_t* row = bitmap.buffer + int64_t(r) * bitmap.pitch;
            for (uint32_t c = 0; c < bitmap.width; ++c) {
                const int32_t tx = cell->x + int32_t(c);
                if (tx >= cell->x + cellWidth || tx >= textureWidth) break;
                uint8_t alpha = 0;
                switch (bitmap.pixel_mode) {
                // One bit per pixel, highest bit first: column 10 is in byte 1 under mask 0x20.
                case FT_PIXEL_MODE_MONO: alpha = (row[c >> 3] & (0x80 >> (c & 7))) != 0 ? 255 : 0; break;
                // Two bits per pixel: column 5 is in byte 1 after a shift by 4. The factor 85
                // spreads 0 to 3 over 0 to 255, as 17 does for 0 to 15 below.
                case FT_PIXEL_MODE_GRAY2: alpha = uint8_t(((row[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 85); break;
                case FT_PIXEL_MODE_GRAY4: alpha = uint8_t(((row[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 17); break;
                case FT_PIXEL_MODE_GRAY:
                case FT_PIXEL_MODE_LCD:
                case FT_PIXEL_MODE_LCD_V: alpha = row[c]; break;
                default: break;
                }
                uint8_t* t = texel(tx, ty);
                t[0] = t[1] = t[2] = 255;
                t[3] = alpha;
            }
        }
    }
    // Only this cell is passed on for updating, so every write to its texels has to happen before
    // this call.
    GPUTexture_UpdateRegion(texture, cell->x, cell->y, cellWidth, cellHeight);
    return cell;
}

void GlyphCache::Clear()
{
    // The next pointer is read before the cell is deleted. Pointers to cells kept in a font's
    // cellSlots are dangling afterwards.
    for (GlyphCacheCell* cell = head; cell != nullptr;) {
        GlyphCacheCell* next = cell->next;
        delete cell;
        cell = next;
    }
    head = tail = nullptr;
    // The texture is only forgotten here, not released, and the face stays open until
    // release_face.
    texture = nullptr;
    textureId = -1;
    cellCount = 0;
}
