// The variable chunk "VARI".
#include "datafile/vari.h"

namespace datafile {

// Appends one record per variable in a single pass, the format version choosing the record layout;
// names and site offsets stay placeholders until finish() resolves them.
ChunkBody& write_vari(DataFileWriter& writer, const VariDefinition& def)
{
    ChunkBody& b = writer.add_chunk("VARI");
    const bool format15 = def.format_version >= 15;
    if (format15) {
        b.u32(def.global_count);
        b.u32(def.instance_count);
        b.u32(def.max_local_count);
    }
    for (const VariableDefinition& v : def.variables) {
        b.string(writer.intern(v.name));
        if (format15) {
            b.i32(v.kind);
            b.i32(v.id);
        }
        b.u32(v.occurrences);
        // A default Location has chunk -1, which finish() rejects, so an unused variable gets a
        // plain zero.
        if (v.occurrences > 0) b.offset_to(v.first_site);
        else b.u32(0);
    }
    return b;
}

}  // namespace datafile
