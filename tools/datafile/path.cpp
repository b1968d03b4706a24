// The "PATH" path chunk.
#include "datafile/path.h"

namespace datafile {

// Fills the offset table from computed sizes in a first pass and writes the records in a second,
// both in slot order.
ChunkBody& write_path(DataFileWriter& writer, const std::vector<std::optional<PathDefinition>>& paths)
{
    ChunkBody& b = writer.add_chunk("PATH");
    b.u32(uint32_t(paths.size()));
    // The records follow the offset list; their body offsets are known from their sizes.
    uint32_t record_at = b.size() + 4 * uint32_t(paths.size());
    for (const std::optional<PathDefinition>& path : paths) {
        if (!path) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        // Five words plus 12 bytes per point, which must match what the second loop writes. With
        // two slots the first record is at 12; if it has 3 points it takes 56 bytes and the next
        // starts at 68.
        record_at += 20 + 12 * uint32_t(path->points.size());
    }
    for (const std::optional<PathDefinition>& path : paths) {
        if (!path) continue;
        b.string(writer.intern(path->name));
        b.i32(path->kind);
        b.u32(path->closed ? 1 : 0);
        b.i32(path->precision);
        b.i32(int32_t(path->points.size()));
        for (const PathPointDefinition& p : path->points) {
            b.f32(p.x);
            b.f32(p.y);
            b.f32(p.speed);
        }
    }
    return b;
}

}  // namespace datafile
