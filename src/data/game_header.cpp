#include "data/game_header.h"

#include <cstring>

#include "runtime/game_generation.h"

namespace data {

namespace {

GameHeader g_header;

// Where the room order's count lies for a format version (the list follows it).
uint32_t room_count_offset(int format)
{
    if (format <= 7) return 36;
    if (format <= 9) return 100;
    if (format == 10) return 104;
    if (format == 11) return 112;
    if (format == 12) return 120;
    if (format == 13) return 124;
    return 128;
}

bool text_field(const runtime::BodyView& b, uint32_t at, const runtime::FileView& file, const char** out)
{
    uint32_t offset = 0;
    if (!b.u32(at, &offset)) return false;
    if (offset == 0) return true;  // none: the caller's default stays
    *out = file.text_at(offset);
    return *out != nullptr;
}

}  // namespace

const GameHeader& game_header() { return g_header; }

int32_t splash_mode_from_flags(uint32_t flags)
{
    if ((flags & 0x600) == 0x600) return 4;
    if (flags & 0x200) return 1;
    if (flags & 0x400) return 2;
    if (flags & 0x800) return 3;
    return 0;
}

bool parse_game_header(const uint8_t* body, uint32_t size, const runtime::FileView& file, bool in_a_window, GameHeader* out)
{
    *out = GameHeader{};
    const runtime::BodyView b{body, size};
    if (size < 48) return false;
    out->body = body;
    out->body_size = size;
    out->debug = body[0];
    out->format_version = body[1];
    const int format = out->format_version;
    if (!text_field(b, 8, file, &out->config_name)) return false;
    b.u32(12, &out->last_instance_id);
    b.u32(16, &out->last_tile_id);
    b.u32(20, &out->game_id);
    out->kept16 = body + 24;
    if (!text_field(b, 40, file, &out->game_name)) return false;
    b.i32(44, &out->generation);

    if (format >= 8) {
        if (!b.u32(60, &out->window_width) || !b.u32(64, &out->window_height) || !b.u32(68, &out->option_flags))
            return false;
        if (in_a_window) out->option_flags &= ~kOptionFullscreen;
        out->splash_mode = splash_mode_from_flags(out->option_flags);
    }
    if (format >= 10 && (out->splash_mode == 2 || out->splash_mode == 3)) {
        if (!text_field(b, 100, file, &out->display_name)) return false;
    }
    if (format >= 12) {
        uint32_t low = 0, high = 0;
        if (!b.u32(112, &low) || !b.u32(116, &high)) return false;
        out->feature_flags = uint64_t(high) << 32 | low;
    }

    const uint32_t count_at = room_count_offset(format);
    uint32_t rooms = 0;
    if (!b.u32(count_at, &rooms) || !b.has(uint64_t(count_at) + 4, uint64_t(rooms) * 4)) return false;
    out->room_order.reserve(rooms);
    for (uint32_t i = 0; i < rooms; ++i) {
        int32_t room = 0;
        b.i32(uint64_t(count_at) + 4 + uint64_t(i) * 4, &room);
        out->room_order.push_back(room);
    }
    out->present = true;

    if (format >= 14 && out->generation >= 2) {
        const uint64_t speed_at = 172 + uint64_t(rooms) * 4;
        uint32_t bits = 0;
        if (!b.u32(speed_at, &bits)) return false;
        std::memcpy(&out->game_speed, &bits, sizeof bits);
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
    runtime::set_format15_or_later(g_header.format_version >= 15);
}

void clear_game_header()
{
    g_header = GameHeader{};
    runtime::set_format15_or_later(false);
}

}  // namespace data

