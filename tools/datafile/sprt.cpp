// The sprite chunk "SPRT".
#include "datafile/sprt.h"

#include "platform/skeleton/skeleton_text.h"

namespace datafile {

// Gives each pixel one bit, with every row starting on a fresh byte. At width 10 a row takes 2
// bytes, and pixel x = 9 sets 0x80 >> 1 = 0x40 in the second. A mask shorter than width * height
// makes at() throw.
std::vector<uint8_t> pack_mask(const std::vector<uint8_t>& mask, int32_t width, int32_t height)
{
    const size_t row = size_t((width + 7) / 8);
    std::vector<uint8_t> out(row * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (mask.at(size_t(y) * size_t(width) + size_t(x)) != 0)
                out[size_t(y) * row + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    return out;
}

// Offsets whose targets have no place yet are written as zero words and patched through offset_at
// later: the table entry of each record, and the sequence and nine-slice slots inside it.
ChunkBody& write_sprt(DataFileWriter& writer, const std::vector<SpriteDefinition>& sprites, bool second_generation)
{
    ChunkBody& b = writer.add_chunk("SPRT");
    b.u32(uint32_t(sprites.size()));
    const uint32_t table = b.size();
    for (size_t i = 0; i < sprites.size(); ++i) b.u32(0);
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteDefinition& s = sprites[i];
        // The masks or block that end the previous record can have any byte length, so the next
        // record has to be realigned.
        b.align(4);
        const Location record = b.here();
        const uint32_t record_at = record.offset;
        b.string(writer.intern(s.name));
        for (int32_t v : {s.width, s.height, s.bbox_left, s.bbox_right, s.bbox_bottom, s.bbox_top}) b.i32(v);
        for (bool v : {s.transparent, s.smooth, s.preload}) b.u32(v ? 1 : 0);
        for (int32_t v : {s.bbox_mode, s.collision_kind, s.xorigin, s.yorigin}) b.i32(v);
        // The short layout already holds its frame count in the header, so the count must not be
        // repeated before its frames.
        const bool count_word = s.extended ? second_generation : false;
        // Zero means that no slot was reserved. It cannot be a real slot position, because the
        // sprite count occupies the start of the body.
        uint32_t nine_slice_slot = 0, sequence_slot = 0;
        if (s.extended) {
            // Takes the place of the short layout's frame count; no real count is negative, which
            // tells the two layouts apart.
            b.i32(-1);
            b.u32(s.version);
            b.i32(s.kind);
            if (second_generation) {
                b.f32(s.playback_speed);
                b.i32(s.speed_type);
                if (s.version >= 2) {
                    sequence_slot = b.size();
                    b.u32(0);  // no sequence unless one follows
                }
                if (s.version >= 3) {
                    nine_slice_slot = b.size();
                    b.u32(0);
                }
            }
        } else {
            b.i32(int32_t(s.frames.size()));
        }
        if (s.kind == 0) {
            if (count_word) b.i32(int32_t(s.frames.size()));
            for (const Location& frame : s.frames) {
                // The zero word keeps the frame's position, so the frames after it keep their
                // numbers.
                if (frame.chunk < 0)
                    b.u32(0);
                else
                    b.offset_to(frame);
            }
            b.i32(int32_t(s.masks.size()));
            for (const auto& mask : s.masks) {
                // Masks follow each other without padding: a 10 x 3 mask adds exactly 6 bytes.
                const std::vector<uint8_t> packed = pack_mask(mask, s.width, s.height);
                b.bytes(packed.data(), packed.size());
            }
        }
        if (s.kind == 1) {
            b.u32(s.vector_version);
            if (s.vector_version >= 8) {
                b.u32(uint32_t(s.vector_entries.size()));
                for (const Location& entry : s.vector_entries) b.offset_to(entry);
            }
            b.bytes(s.vector_block.data(), s.vector_block.size());
        }
        if (s.kind == 2) b.bytes(s.skeleton_block.data(), s.skeleton_block.size());
        if (s.has_nine_slice && nine_slice_slot != 0) {
            b.align(4);
            const Location data = b.here();
            for (int32_t v : s.nine_slice) b.i32(v);
            b.offset_at(nine_slice_slot, data);
        }
        // A sequence is written only if the header reserved a slot, so below version 2 or in the
        // short layout it is left out.
        if (s.sequence && sequence_slot != 0) {
            b.align(4);
            const Location data = b.here();
            write_sequence_body(writer, b, *s.sequence);
            b.offset_at(sequence_slot, data);
        }
        b.offset_at(table + uint32_t(i) * 4, Location{b.index(), record_at});
    }
    return b;
}

std::vector<uint8_t> skeleton_block(const std::string& json, const std::string& atlas,
                                    const std::vector<SkeletonPageDefinition>& pages)
{
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (i * 8)));
    };
    // Scrambles a copy, since the text is const; the byte count stays equal to the length written
    // in the header.
    auto scrambled = [&](const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        SkeletonText_Scramble(bytes.data(), bytes.size());
        b.insert(b.end(), bytes.begin(), bytes.end());
    };
    u32(2);
    u32(0);
    u32(uint32_t(json.size()));
    u32(uint32_t(atlas.size()));
    u32(uint32_t(pages.size()));
    scrambled(json);
    scrambled(atlas);
    for (const SkeletonPageDefinition& page : pages) {
        u32(uint32_t(page.width));
        u32(uint32_t(page.height));
        u32(uint32_t(page.rgba.size()));
        b.insert(b.end(), page.rgba.begin(), page.rgba.end());
    }
    return b;
}

}  // namespace datafile
