// The options record, its defaults and the "OPTN" chunk reader.
//
// Current layout (first int32 negative), body offsets: 4 version (2), 8 uint64 flags (low 32 bits
// used), 20 window colour 0xBBGGRR, 60 constant count n, 64 n pairs of text offsets {name,
// value}. Flag bits: 0 fullscreen, 2 audio, 4 show cursor, 9 fullscreen switching, 15 freeze in
// background, 21 errors always fatal, 27 collision edge rule, 28 file sandbox off, 29 array
// copy-on-write; the rest are not used.
// Older layout (first int32 0 or more): a row of uint32 fields read as flags (nonzero: on): 0
// fullscreen, 8 audio, 16 show cursor, 32 window colour (a value), 60 fullscreen switching, 88
// freeze in background, 128 errors always fatal; n at 140 and the pairs at 144. It leaves the
// collision edge rule, the sandbox and copy-on-write as they are.
// Constants "@@SleepMargin" and "@@DrawColour" set the sleep margin and the draw colours and are
// not kept; "VersionMajor" and "VersionMinor" are kept and also set the version numbers.
#include "host/options.h"

#include <cctype>
#include <cstring>

#include "data/ds_builtins.h"
#include "host/command_line.h"
#include "host/data_file.h"
#include "render/vertex_buffers.h"
#include "runtime/chunk_reader.h"
#include "runtime/clock.h"

namespace {

constexpr uint32_t kCurrentListAt = 64;
constexpr uint32_t kOlderListAt = 144;

struct Constant {
    const char* name;
    const char* value;
};

bool bit(uint32_t flags, int index) { return ((flags >> index) & 1u) != 0; }

// Reads the constant pairs at `list_at`; false when the count or any text lies outside the file.
bool read_constants(runtime::ChunkReader& chunk, uint32_t count_at, uint32_t list_at, std::vector<Constant>& out) {
    if (!chunk.has(count_at, 4)) return false;
    const int32_t count = chunk.i32(count_at);
    if (count < 0 || !chunk.has(list_at, uint64_t(count) * 8)) return false;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const char* name = chunk.text(chunk.u32(list_at + uint32_t(i) * 8));
        const char* value = chunk.text(chunk.u32(list_at + uint32_t(i) * 8 + 4));
        if (name == nullptr || value == nullptr) return false;
        out.push_back({name, value});
    }
    return true;
}

void apply_constants(const std::vector<Constant>& constants) {
    runtime::GameOptions& o = runtime::options();
    for (const Constant& c : constants) {
        if (std::strcmp(c.name, "@@SleepMargin") == 0) {
            host::set_sleep_margin(host::parse_integer(c.value));
        } else if (std::strcmp(c.name, "@@DrawColour") == 0) {
            o.draw_colour = o.default_draw_colour = host::parse_integer_auto_base(c.value);
        }
    }
    o.constant_names.clear();
    o.constant_values.clear();
    for (const Constant& c : constants) {
        if (std::strcmp(c.name, "@@SleepMargin") == 0 || std::strcmp(c.name, "@@DrawColour") == 0) continue;
        o.constant_names.emplace_back(c.name);
        o.constant_values.emplace_back(c.value);
        if (std::strcmp(c.name, "VersionMajor") == 0) o.version_major = host::parse_integer(c.value);
        if (std::strcmp(c.name, "VersionMinor") == 0) o.version_minor = host::parse_integer(c.value);
    }
}

}  // namespace

namespace host {

uint32_t parse_integer_auto_base(const char* text) {
    if (text == nullptr) return 0;
    const char* c = text;
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    uint32_t base = 10;
    if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X') && std::isxdigit(static_cast<unsigned char>(c[2]))) {
        base = 16;
        c += 2;
    } else if (c[0] == '0') {
        base = 8;
    }
    uint32_t value = 0;
    for (;; ++c) {
        uint32_t digit;
        if (*c >= '0' && *c <= '9') digit = uint32_t(*c - '0');
        else if (*c >= 'a' && *c <= 'f') digit = uint32_t(*c - 'a' + 10);
        else if (*c >= 'A' && *c <= 'F') digit = uint32_t(*c - 'A' + 10);
        else break;
        if (digit >= base) break;
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

void set_sleep_margin(int32_t milliseconds) { runtime::sleep_margin_ms.store(milliseconds < 0 ? 0 : milliseconds); }

}  // namespace host

void Options_SetDefaults() {
    runtime::GameOptions& o = runtime::options();
    o.show_cursor = true;
    o.fullscreen_switching = true;
    o.freeze_in_background = false;
    o.errors_always_fatal = false;
    o.error_dialog = true;
    o.constant_names.clear();
    o.constant_values.clear();
    // "-noerrors" must outlast these defaults, or the option would never have any effect.
    CommandLine_ApplyOverrides(&o.error_dialog);
}

bool Options_LoadChunk(uint8_t* body, uint32_t size, uint8_t*) {
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (!chunk.has(0, 4)) {
        runtime::report_bad_chunk("OPTN", "too short");
        return false;
    }
    const bool current = chunk.i32(0) < 0;
    std::vector<Constant> constants;
    if (current) {
        if (!chunk.has(0, kCurrentListAt)) {
            runtime::report_bad_chunk("OPTN", "too short");
            return false;
        }
        if (chunk.i32(4) != 2) return false;  // unknown layout version: all options keep their values
        if (!read_constants(chunk, 60, kCurrentListAt, constants)) {
            runtime::report_bad_chunk("OPTN", "constants outside the file");
            return false;
        }
    } else {
        if (!chunk.has(0, kOlderListAt) || !read_constants(chunk, 140, kOlderListAt, constants)) {
            runtime::report_bad_chunk("OPTN", "fields or constants outside the file");
            return false;
        }
    }

    runtime::GameOptions& o = runtime::options();
    const bool in_a_window = host::command_line().in_a_window;
    if (current) {
        const uint32_t flags = uint32_t(chunk.u64(8));
        o.fullscreen = bit(flags, 0) && !in_a_window;
        o.audio = bit(flags, 2);
        o.show_cursor = bit(flags, 4);
        o.fullscreen_switching = bit(flags, 9);
        o.freeze_in_background = bit(flags, 15);
        o.errors_always_fatal = bit(flags, 21);
        o.collision_edge_rule = bit(flags, 27);
        o.file_sandbox_off = bit(flags, 28);
        o.array_copy_on_write = bit(flags, 29);
        o.window_colour = (chunk.u32(20) & 0xFFFFFFu) | 0xFF000000u;
    } else {
        o.fullscreen = chunk.u32(0) != 0 && !in_a_window;
        o.audio = chunk.u32(8) != 0;
        o.show_cursor = chunk.u32(16) != 0;
        o.window_colour = (chunk.u32(32) & 0xFFFFFFu) | 0xFF000000u;
        o.fullscreen_switching = chunk.u32(60) != 0;
        o.freeze_in_background = chunk.u32(88) != 0;
        o.errors_always_fatal = chunk.u32(128) != 0;
    }
    apply_constants(constants);
    return true;
}

void Runner_SetReleaseMode(bool checksOn)
{
    runtime::options().release_mode_checks = checksOn;
    DS_SetReleaseMode(checksOn);
    VertexBuffer_SelectWriters(checksOn);
}
