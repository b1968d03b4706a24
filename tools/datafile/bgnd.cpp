// The background chunk "BGND".
#include "datafile/bgnd.h"

namespace datafile {

// Record sizes are not computed ahead: the table is first written as zeros, and each slot is
// patched once its record has been written.
ChunkBody& write_bgnd(DataFileWriter& writer, const std::vector<BackgroundDefinition>& backgrounds)
{
    ChunkBody& b = writer.add_chunk("BGND");
    b.u32(uint32_t(backgrounds.size()));
    const uint32_t table = b.size();
    for (size_t i = 0; i < backgrounds.size(); ++i) b.u32(0);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const BackgroundDefinition& g = backgrounds[i];
        b.align(4);
        // Taken after the alignment, so the table points at the name word and not at padding.
        const uint32_t record_at = b.size();
        b.string(writer.intern(g.name));
        for (bool v : {g.transparent, g.smooth, g.preload}) b.u32(v ? 1 : 0);
        if (g.entry.chunk < 0)
            b.u32(0);
        else
            b.offset_to(g.entry);
        b.u32(g.version);
        // Only the divisor is raised to 1, which avoids a division by zero; the record keeps the
        // original value. With 12 tiles, 3 frames give a tile count of 4, and 0 frames give 12.
        const int32_t frames = g.frames_per_tile > 0 ? g.frames_per_tile : 1;
        for (int32_t v : {g.tile_width, g.tile_height, g.border_x, g.border_y, g.columns, g.frames_per_tile,
                          int32_t(g.tiles.size()) / frames, 0})
            b.i32(v);
        b.u64(uint64_t(g.frame_length));
        for (uint32_t t : g.tiles) b.u32(t);
        b.offset_at(table + uint32_t(i) * 4, Location{b.index(), record_at});
    }
    return b;
}

}  // namespace datafile
