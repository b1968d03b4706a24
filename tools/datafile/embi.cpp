// The embedded-image chunk "EMBI".
#include "datafile/embi.h"

namespace datafile {

ChunkBody& write_embi(DataFileWriter& writer, const std::vector<EmbeddedImageDefinition>& images, uint32_t version)
{
    ChunkBody& b = writer.add_chunk("EMBI");
    b.u32(version);
    b.u32(uint32_t(images.size()));
    // The pairs follow the count directly, with no offset table: image i starts at body offset 8 +
    // 8 * i. An image without a page entry still fills both words.
    for (const EmbeddedImageDefinition& image : images) {
        b.string(writer.intern(image.name));
        if (image.entry.chunk >= 0) {
            b.offset_to(image.entry);
        } else {
            b.u32(0);
        }
    }
    return b;
}

}  // namespace datafile
