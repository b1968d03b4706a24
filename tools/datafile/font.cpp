// The font chunk "FONT". Each record is laid out in one piece (its fields, the glyph offsets, the
// glyphs with their pairs); every offset is computed from the sizes before it.
#include "datafile/font.h"

namespace datafile {

namespace {

// Eleven words up to and including the glyph count; from format 17 on the two ascender fields add
// 8 bytes. Must match what write_record writes before the glyph offsets.
uint32_t header_size(bool v17) { return v17 ? 52 : 44; }

// Eight 16-bit fields, then 4 bytes per kerning pair: a glyph with two pairs takes 24 bytes.
uint32_t glyph_size(const FontGlyphDefinition& g) { return 16 + 4 * uint32_t(g.kerning.size()); }

uint32_t record_size(bool v17, const FontDefinition& f)
{
    uint32_t size = header_size(v17) + 4 * uint32_t(f.glyphs.size());
    for (const FontGlyphDefinition& g : f.glyphs) size += glyph_size(g);
    return size;
}

void write_record(DataFileWriter& writer, ChunkBody& b, bool v17, const FontDefinition& f)
{
    const uint32_t start = b.size();
    b.string(writer.intern(f.name));
    b.string(writer.intern(f.face));
    // Both forms take 4 bytes, but before format 17 the size loses its fraction.
    if (v17) b.f32(f.size);
    else b.i32(int32_t(f.size));
    b.u32(f.bold ? 1 : 0);
    b.u32(f.italic ? 1 : 0);
    // Packs three values into one word: first 32, charset 1 and anti_alias 0 give 0x01010020. A
    // charset above 255 would run into the anti-alias bits.
    b.u32(uint32_t(f.first) | uint32_t(f.charset) << 16 | uint32_t(f.anti_alias + 1) << 24);
    b.u32(f.last);
    if (f.page_entry.chunk >= 0) b.offset_to(f.page_entry);
    else b.u32(0);
    b.f32(f.scale_x);
    b.f32(f.scale_y);
    if (v17) {
        b.i32(f.ascender_offset);
        b.i32(f.ascender);
    }
    b.u32(uint32_t(f.glyphs.size()));
    // Counted from the start of the record. In format 17 with two glyphs the first lies at start +
    // 60, and if it has one pair the second lies at start + 80.
    uint32_t glyph_at = start + header_size(v17) + 4 * uint32_t(f.glyphs.size());
    for (const FontGlyphDefinition& g : f.glyphs) {
        b.offset_to(Location{b.index(), glyph_at});
        glyph_at += glyph_size(g);
    }
    for (const FontGlyphDefinition& g : f.glyphs) {
        b.u16(g.ch);
        // The casts keep the bit pattern, so a negative offset of -1 is stored as 0xFFFF. The last
        // value is the number of pairs that follow.
        for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset, int16_t(g.kerning.size())}) b.u16(uint16_t(v));
        for (const FontKerningDefinition& k : g.kerning) {
            b.u16(k.previous);
            b.u16(uint16_t(k.amount));
        }
    }
}

}  // namespace

ChunkBody& write_font(DataFileWriter& writer, const std::vector<std::optional<FontDefinition>>& fonts,
                      uint8_t format_version)
{
    const bool v17 = format_version >= 17;
    ChunkBody& b = writer.add_chunk("FONT");
    b.u32(uint32_t(fonts.size()));
    uint32_t record_at = b.size() + 4 * uint32_t(fonts.size());
    for (const std::optional<FontDefinition>& f : fonts) {
        // An empty font keeps its slot, so later fonts keep their indices, but takes no record
        // space: record_at does not move, and the loop below skips it too.
        if (!f) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        record_at += record_size(v17, *f);
    }
    for (const std::optional<FontDefinition>& f : fonts)
        if (f) write_record(writer, b, v17, *f);
    return b;
}

}  // namespace datafile
