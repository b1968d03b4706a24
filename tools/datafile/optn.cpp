// The "OPTN" options chunk.
#include "datafile/optn.h"

namespace datafile {

namespace {

// Writes the options in one of two layouts chosen by older_layout, both ending in the same list of
// constants. The current layout stores the flags as one 64-bit word, while the older one spreads
// six of them over separate words.
void write_constants(DataFileWriter& writer, ChunkBody& b, const OptnDefinition& def) {
    b.i32(int32_t(def.constants.size()));
    for (const auto& [name, value] : def.constants) {
        b.string(writer.intern(name));
        b.string(writer.intern(value));
    }
}

// Reduces one bit to 0 or 1: flags 0x200 gives 1 for bit 9.
uint32_t flag_field(const OptnDefinition& def, int bit) { return uint32_t((def.flags >> bit) & 1u); }

}  // namespace

ChunkBody& write_optn(DataFileWriter& writer, const OptnDefinition& def) {
    ChunkBody& b = writer.add_chunk("OPTN");
    if (!def.older_layout) {
        b.i32(-1);
        b.i32(def.version);
        b.u64(def.flags);
        b.i32(def.kept_number);
        b.u32(def.window_colour);
        b.zeros(12);
        b.i32(0);
        b.i32(0);
        b.zeros(8);
        b.string(def.kept_text.empty() ? StringRef{} : writer.intern(def.kept_text));
        b.i32(0);
        write_constants(writer, b, def);
        return b;
    }
    // The 35 words fill 140 bytes, so the constant count lands at 140. Slots not set below stay 0,
    // and the version, kept_text and other flag bits are not stored.
    uint32_t row[35] = {};
    row[0] = flag_field(def, 0);
    row[2] = flag_field(def, 2);
    row[4] = flag_field(def, 4);
    row[5] = uint32_t(def.kept_number);
    row[8] = def.window_colour;
    row[15] = flag_field(def, 9);
    row[22] = flag_field(def, 15);
    row[32] = flag_field(def, 21);
    for (uint32_t field : row) b.u32(field);
    write_constants(writer, b, def);
    return b;
}

}  // namespace datafile
