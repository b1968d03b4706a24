// The script table "SCPT".
#include "datafile/scpt.h"

namespace datafile {

ChunkBody& write_scpt(DataFileWriter& writer, const std::vector<std::optional<ScriptDefinition>>& scripts)
{
    constexpr uint32_t kRecordSize = 8;
    ChunkBody& b = writer.add_chunk("SCPT");
    const uint32_t count = uint32_t(scripts.size());
    b.u32(count);
    // The records follow the offset list, in position order.
    uint32_t at = 4 + count * 4;
    for (const auto& script : scripts) {
        if (!script) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), at});
        at += kRecordSize;
    }
    for (const auto& script : scripts) {
        if (!script) continue;
        b.string(writer.intern(script->name));
        b.u32(script->code_index);
    }
    return b;
}

}  // namespace datafile
