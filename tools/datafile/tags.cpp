// The "TAGS" asset tag chunk.
#include "datafile/tags.h"

namespace datafile {

ChunkBody& write_tags(DataFileWriter& writer, const TagsDefinition& def) {
    ChunkBody& b = writer.add_chunk("TAGS");
    b.u32(def.version);
    b.u32(uint32_t(def.tags.size()));
    for (const std::string& tag : def.tags) b.string(writer.intern(tag));
    b.u32(uint32_t(def.assets.size()));
    // The records follow the offset list; their body offsets are known from the sizes.
    uint32_t record_at = b.size() + 4 * uint32_t(def.assets.size());
    for (const TagsDefinition::Asset& asset : def.assets) {
        b.offset_to(Location{b.index(), record_at});
        record_at += 8 + 4 * uint32_t(asset.tags.size());
    }
    for (const TagsDefinition::Asset& asset : def.assets) {
        b.u32(asset.key);
        b.u32(uint32_t(asset.tags.size()));
        for (const std::string& tag : asset.tags) b.string(writer.intern(tag));
    }
    return b;
}

}  // namespace datafile
