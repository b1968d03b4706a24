/*
 * Decodes the game header from the loaded data file and keeps one copy for the process.
 * parse_game_header fills a record the caller supplies, with the format version deciding which
 * fields are read and where the room list lies. scan_game_header parses into a local record, then
 * either keeps it or clears the stored one, so a half-read header is not published. Keeping and
 * clearing also update the format-15 switch, which must stay in step with the record.
 */
#include "data/game_header.h"

#include "runtime/chunk_reader.h"
#include "runtime/game_generation.h"

namespace data {

namespace {

GameHeader g_header;

// Where the room order's count lies for a format version (the list follows it).
uint32_t room_count_offset(int format)
{
    // From 10 on, the count follows the newer fields: at 12 the eight flag bytes at 112 end where
    // the count starts, at 120.
    if (format <= 7) return 36;
    if (format <= 9) return 100;
    if (format == 10) return 104;
    if (format == 11) return 112;
    if (format == 12) return 120;
    if (format == 13) return 124;
    return 128;
}

bool text_field(runtime::ChunkReader& b, uint32_t at, const char** out)
{
    if (!b.has(at, 4)) return false;
    const uint32_t offset = b.u32(at);
    if (offset == 0) return true;  // none: the caller's default stays
    *out = b.text(offset);
    return *out != nullptr;
}

}  // namespace

const GameHeader& game_header() { return g_header; }

int32_t splash_mode_from_flags(uint32_t flags)
{
    // The combined test must come first, or 0x600 would stop at the 0x200 test and give 1.
    if ((flags & 0x600) == 0x600) return 4;
    if (flags & 0x200) return 1;
    if (flags & 0x400) return 2;
    if (flags & 0x800) return 3;
    return 0;
}

bool parse_game_header(const uint8_t* body, uint32_t size, const runtime::FileView& file, bool in_a_window, GameHeader* out)
{
    *out = GameHeader{};
    runtime::ChunkReader b(file, body, size);
    // These 48 bytes cover the fixed fields up to the generation word at 44 to 47; later fields
    // need their own checks.
    if (!b.has(0, 48)) return false;
    out->body = b.data();
    out->body_size = size;
    out->debug = b.u8(0);
    out->format_version = b.u8(1);
    const int format = out->format_version;
    if (!text_field(b, 8, &out->config_name)) return false;
    out->last_instance_id = b.u32(12);
    out->last_tile_id = b.u32(16);
    out->game_id = b.u32(20);
    out->kept16 = b.bytes(24, 16);
    if (!text_field(b, 40, &out->game_name)) return false;
    out->generation = b.i32(44);

    if (format >= 8) {
        out->window_width = b.u32(60);
        out->window_height = b.u32(64);
        out->option_flags = b.u32(68);
        if (!b.ok()) return false;
        if (in_a_window) out->option_flags &= ~kOptionFullscreen;
        out->splash_mode = splash_mode_from_flags(out->option_flags);
    }
    // Depends on the splash mode worked out just above, so this block cannot move before it.
    if (format >= 10 && (out->splash_mode == 2 || out->splash_mode == 3)) {
        if (!text_field(b, 100, &out->display_name)) return false;
    }
    if (format >= 12) {
        out->feature_flags = b.u64(112);
        if (!b.ok()) return false;
    }

    const uint32_t count_at = room_count_offset(format);
    const uint32_t rooms = b.list(count_at);
    // Checked before reserve, so a count the reader rejects sizes nothing.
    if (!b.ok()) return false;
    out->room_order.reserve(rooms);
    for (uint32_t i = 0; i < rooms; ++i) out->room_order.push_back(int32_t(b.item(count_at, i)));
    out->present = true;

    if (format >= 14 && out->generation >= 2) {
        // With 5 rooms this is 172 + 20 = 192. The 64-bit sum cannot wrap for a large count.
        const uint64_t speed_at = 172 + uint64_t(rooms) * 4;
        out->game_speed = b.f32(speed_at);
        if (!b.ok()) return false;
        out->has_game_speed = true;
    }
    return true;
}

bool scan_game_header(const uint8_t* body, uint32_t size, const runtime::FileView& file, bool in_a_window)
{
    GameHeader parsed;
    if (!parse_game_header(body, size, file, in_a_window, &parsed)) {
        clear_game_header();
        return false;
    }
    keep_game_header(std::move(parsed));
    runtime::set_data_generation(800);
    return true;
}

void keep_game_header(GameHeader&& header)
{
    g_header = std::move(header);
    // Read from g_header because `header` has just been moved from.
    runtime::set_format15_or_later(g_header.format_version >= 15);
}

void clear_game_header()
{
    g_header = GameHeader{};
    runtime::set_format15_or_later(false);
}

}  // namespace data

