// The "GEN8" header chunk.
#include "datafile/gen8.h"

#include <stdexcept>

namespace datafile {

namespace {

// Serialises the header definition in a single pass, in file order, with the format version
// deciding which late fields exist. No offsets are computed, so a field's position is just the sum
// of what was written before it. Texts go through the helper below, which turns an empty text into
// a null reference instead of interning it.
StringRef optional_string(DataFileWriter& writer, const std::string& text) {
    return text.empty() ? StringRef{} : writer.intern(text);
}

}  // namespace

ChunkBody& write_gen8(DataFileWriter& writer, const Gen8Definition& def) {
    // Checked before add_chunk, so a rejected definition adds no chunk to the writer.
    if (def.format_version < 8) throw std::invalid_argument("header formats before 8 are not written");
    const int v = def.format_version;
    ChunkBody& b = writer.add_chunk("GEN8");
    b.u8(def.debug);
    b.u8(def.format_version);
    b.u16(def.unread2);
    b.u32(def.unread4);
    b.string(optional_string(writer, def.config_name));
    b.u32(def.last_instance_id);
    b.u32(def.last_tile_id);
    b.u32(def.game_id);
    b.bytes(def.kept24.data(), def.kept24.size());
    b.string(optional_string(writer, def.game_name));
    b.i32(def.generation);
    b.bytes(def.unread48.data(), def.unread48.size());
    b.u32(def.window_width);
    b.u32(def.window_height);
    b.u32(def.option_flags);
    b.bytes(def.unused72.data(), def.unused72.size());
    if (v >= 10) b.string(optional_string(writer, def.display_name));
    // For format 11 these 8 bytes follow the display name at 100, which puts the room count at
    // 112.
    if (v >= 11) b.bytes(def.unused104.data(), def.unused104.size());
    if (v >= 12) b.u64(def.feature_flags);
    if (v >= 13) b.u32(def.unused120);
    if (v >= 14) b.u32(def.unused124);
    b.u32(uint32_t(def.room_order.size()));
    for (uint32_t room : def.room_order) b.u32(room);
    if (v >= 14) {
        b.bytes(def.skipped_after_rooms.data(), def.skipped_after_rooms.size());
        if (def.generation >= 2) b.f32(def.game_speed);
    }
    return b;
}

}  // namespace datafile
