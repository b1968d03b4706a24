// The texture-page chunk "TPAG".
#include "datafile/tpag.h"

namespace datafile {

namespace {
constexpr uint32_t kEntrySize = 22;
}

ChunkBody& write_tpag(DataFileWriter& writer, const std::vector<TexturePageEntryDefinition>& entries,
                      std::vector<Location>* entries_at)
{
    ChunkBody& b = writer.add_chunk("TPAG");
    const uint32_t count = uint32_t(entries.size());
    // Entries are packed without padding: with 2 entries the first starts at 12 and the second at
    // 34.
    const uint32_t first = 4 + 4 * count;
    b.u32(count);
    // Clearing first keeps each location's index equal to its entry's index, even when the caller
    // reuses the vector.
    if (entries_at != nullptr) entries_at->clear();
    for (uint32_t i = 0; i < count; ++i) {
        const Location at{b.index(), first + i * kEntrySize};
        b.offset_to(at);
        if (entries_at != nullptr) entries_at->push_back(at);
    }
    for (const TexturePageEntryDefinition& e : entries) {
        for (int16_t v : {e.x, e.y, e.width, e.height, e.trim_x, e.trim_y, e.crop_width, e.crop_height, e.full_width,
                          e.full_height, e.texture})
            b.u16(uint16_t(v));
    }
    return b;
}

}  // namespace datafile
