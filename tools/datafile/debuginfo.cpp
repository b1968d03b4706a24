/*
 * Builds the whole debug file in memory with a writer of its own and returns the finished bytes.
 * The code list drives both DBGI and SCPT, so a code's index selects its line record and its
 * source text alike, and codes lacking either still take up a slot.
 */
#include "datafile/debuginfo.h"

#include "datafile/writer.h"

namespace datafile {

std::vector<uint8_t> write_debug_file(const DebugInfoDefinition& info)
{
    DataFileWriter w;
    ChunkBody& dbgi = w.add_chunk("DBGI");
    // Record k belongs to code k; codes without lines point at an offset of 0.
    const uint32_t n = uint32_t(info.codes.size());
    dbgi.u32(n);
    for (uint32_t k = 0; k < n; ++k) dbgi.u32(k);
    dbgi.u32(n);
    const uint32_t offsets_at = dbgi.size();
    for (uint32_t k = 0; k < n; ++k) dbgi.u32(0);
    for (uint32_t k = 0; k < n; ++k) {
        const auto& lines = info.codes[k].lines;
        // The slot keeps its 0. A list that is present but empty still gets a record, with a word
        // count of 0.
        if (!lines) continue;
        dbgi.offset_at(offsets_at + 4 * k, dbgi.here());
        dbgi.u32(uint32_t(lines->size() * 2));
        for (const auto& [offset, position] : *lines) {
            dbgi.u32(offset);
            dbgi.u32(position);
        }
    }
    ChunkBody& scpt = w.add_chunk("SCPT");
    scpt.u32(n);
    for (const DebugCodeDefinition& code : info.codes) scpt.string(code.source ? w.intern(*code.source) : StringRef{});
    ChunkBody& inst = w.add_chunk("INST");
    inst.u32(uint32_t(info.instance_names.size()));
    for (const auto& name : info.instance_names) inst.string(name ? w.intern(*name) : StringRef{});
    return w.finish();
}

}  // namespace datafile
