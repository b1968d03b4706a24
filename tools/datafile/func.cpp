// The function chunk "FUNC".
#include "datafile/func.h"

namespace datafile {

// Each called function gets one three-word record in definition order. From format 15 on, a count
// precedes the records and the table of local names follows them.
ChunkBody& write_func(DataFileWriter& writer, const FuncDefinition& def)
{
    ChunkBody& b = writer.add_chunk("FUNC");
    const bool format15 = def.format_version >= 15;
    if (format15) b.u32(uint32_t(def.functions.size()));
    for (const FunctionDefinition& f : def.functions) {
        b.string(writer.intern(f.name));
        b.u32(f.occurrences);
        // A function without call sites still keeps its three-word record.
        if (f.occurrences > 0) b.offset_to(f.first_site);
        else b.u32(0);
    }
    // Older formats end here, so def.local_names is ignored for them.
    if (!format15) return b;
    b.u32(uint32_t(def.local_names.size()));
    for (const CodeLocalsDefinition& code : def.local_names) {
        b.string(writer.intern(code.code_name));
        b.u32(uint32_t(code.locals.size()));
        for (const std::string& local : code.locals) b.string(writer.intern(local));
    }
    return b;
}

}  // namespace datafile
