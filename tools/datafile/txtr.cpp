// The texture chunk "TXTR".
#include "datafile/txtr.h"

namespace datafile {

namespace {
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kImageAlignment = 8;
}

ChunkBody& write_txtr(DataFileWriter& writer, const std::vector<TextureDefinition>& textures)
{
    ChunkBody& b = writer.add_chunk("TXTR");
    const uint32_t count = uint32_t(textures.size());
    const uint32_t first = 4 + 4 * count;
    b.u32(count);
    for (uint32_t i = 0; i < count; ++i) b.offset_to(Location{b.index(), first + i * kEntrySize});
    // The images' places are known only after alignment, so each entry points at a location
    // recorded where the image is written; the entries are written first with those fixups.
    std::vector<uint32_t> image_at(count);
    uint32_t at = first + count * kEntrySize;
    for (uint32_t i = 0; i < count; ++i) {
        image_at[i] = at;
        at += uint32_t(textures[i].image.size());
    }
    for (uint32_t i = 0; i < count; ++i) {
        b.u32(textures[i].flags);
        b.u32(textures[i].extra);
        b.u32(uint32_t(textures[i].image.size()));
        b.offset_to(Location{b.index(), image_at[i]});
    }
    for (uint32_t i = 0; i < count; ++i) {
        b.align(kImageAlignment);
        b.bytes(textures[i].image.data(), textures[i].image.size());
    }
    return b;
}

}  // namespace datafile
