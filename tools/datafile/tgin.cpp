// The texture-group chunk "TGIN".
#include "datafile/tgin.h"

namespace datafile {

namespace {
constexpr uint32_t kGroupSize = 6 * 4;
}

ChunkBody& write_tgin(DataFileWriter& writer, const std::vector<TextureGroupDefinition>& groups, uint32_t version)
{
    ChunkBody& b = writer.add_chunk("TGIN");
    const uint32_t count = uint32_t(groups.size());
    b.u32(version);
    b.u32(count);
    // Groups follow the offset table back to back; each group's lists follow all the groups.
    const uint32_t first_group = 8 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) b.offset_to(Location{b.index(), first_group + i * kGroupSize});
    // With 2 groups the table ends at 16, the groups start at 16 and 40, and the lists at 64.
    uint32_t list_at = first_group + count * kGroupSize;
    for (const TextureGroupDefinition& g : groups) {
        b.string(writer.intern(g.name));
        for (const std::vector<uint32_t>* list : {&g.textures, &g.sprites, &g.skeletal_sprites, &g.fonts, &g.tilesets}) {
            b.offset_to(Location{b.index(), list_at});
            // An empty list still takes 4 bytes for its count, while 3 values take 16.
            list_at += 4 + 4 * uint32_t(list->size());
        }
    }
    // Must visit the groups and their lists in the same order as the loop above, because the
    // offsets already written assume it.
    for (const TextureGroupDefinition& g : groups) {
        for (const std::vector<uint32_t>* list : {&g.textures, &g.sprites, &g.skeletal_sprites, &g.fonts, &g.tilesets}) {
            b.u32(uint32_t(list->size()));
            for (uint32_t v : *list) b.u32(v);
        }
    }
    return b;
}

}  // namespace datafile
