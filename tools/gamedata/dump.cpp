// The dump of a data file: the file is read through the runner's own chunk readers (header, code
// records, objects, rooms, scripts, global initialisers, variable and function names) and their
// tables are printed. It then checks that every event of every object runs the code entry named
// after that object and event.
#include "gamedata/dump.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "data/data_state.h"
#include "data/game_header.h"
#include "gamedata/game_data.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/file_view.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "runtime/runtime_state.h"
#include "runtime/script.h"
#include "runtime/variable_registry.h"
#include "sprites/font.h"
#include "world/object_table.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/world_state.h"

namespace gamedata {

namespace {

// Reads in pieces of 64 KiB until fread returns 0, which happens at the end of the file and after
// an error alike; `*ok` tells the two apart. After a read error the bytes got so far are still
// returned, so callers must look at `*ok` and not at the size. An empty file that opens gives no
// bytes and `*ok` true.
std::vector<uint8_t> read_file(const std::string& path, bool* ok)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    *ok = f != nullptr;
    if (f == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    *ok = std::ferror(f) == 0;
    // The error flag is read before closing, since the stream may not be touched afterwards.
    std::fclose(f);
    return bytes;
}

// Gives "?" for an index outside the code list or an entry without a name, so the -1 of
// object_events can be passed in as it is. It reads the loaded code list, so CODE has to be loaded
// first.
const char* code_name(int32_t index)
{
    const auto& codes = runtime::code_chunk().codes;
    return index >= 0 && size_t(index) < codes.size() && codes[size_t(index)].name != nullptr ? codes[size_t(index)].name : "?";
}

// The events of an object, sorted by type and number, as (type, number, code index).
std::vector<std::tuple<int32_t, int32_t, int32_t>> object_events(ObjectDefinition* object)
{
    std::vector<std::tuple<int32_t, int32_t, int32_t>> events;
    object->events.for_each([&](const EventMap::Entry& e) {
        // An event with no code gets -1 instead of being left out; the event check then sees it
        // and reports it.
        const int32_t code = e.value != nullptr && e.value->code != nullptr ? e.value->code->index : -1;
        events.emplace_back(EventKey_Type(e.key), EventKey_SubEvent(e.key), code);
    });
    // Tuples compare from the left, so type decides first, then number: 3/0 comes before 3/1, and
    // both before 8/0. The printed order therefore doesn't depend on how the map iterates.
    std::sort(events.begin(), events.end());
    return events;
}

}  // namespace

int dump_game_data(const std::string& path, FILE* out)
{
    bool ok = false;
    // `view` points into this buffer, and the chunk loaders are given pointers into it. It must
    // stay alive and keep its size until the state is reset at the end.
    std::vector<uint8_t> file = read_file(path, &ok);
    if (!ok) {
        std::fprintf(stderr, "gamedata: cannot read %s\n", path.c_str());
        return 1;
    }
    // The loaders fill state shared by the whole program, so it is emptied first; otherwise tables
    // of an earlier load could mix with this file's.
    world::reset_state();
    data::reset_state();
    runtime::reset_state();
    const runtime::FileView view{file.data(), file.size()};
    runtime::set_loaded_game_file(view);
    runtime::clear_bad_chunk();
    // Checked before any chunk is walked, so a file of another kind is turned away without its
    // contents being taken for chunk headers.
    if (!runtime::size_word_matches(view)) {
        std::fprintf(stderr, "gamedata: %s is not a data file (its size word does not match)\n", path.c_str());
        return 1;
    }
    Object_InitTable();
    Room_Init();
    Script_Init();
    Font_Reset();
    const bool walked = runtime::walk_chunks(view, [&](uint32_t tag, uint8_t* body, uint32_t size) {
        if (size == 0) return;
        const std::string name = runtime::tag_text(tag);
        if (name == "GEN8") {
            // Both flags come from the header just scanned, and the VARI and FUNC branches pass
            // the first one to their parsers. GEN8 must therefore stand before them in the file,
            // as write_game_data writes it. Format 14 gives false, 15 gives true.
            if (!data::scan_game_header(body, size, view, false)) runtime::report_bad_chunk("GEN8", "header too short");
            runtime::set_format15_or_later(data::game_header().format_version >= 15);
            runtime::set_second_generation(data::game_header().generation >= 2);
        } else if (name == "CODE") {
            Code_LoadChunk(body, size, view.base);
        } else if (name == "VARI") {
            runtime::parse_variable_chunk(body, size, runtime::format15_or_later());
        } else if (name == "FUNC") {
            runtime::parse_function_chunk(body, size, runtime::format15_or_later());
        } else if (name == "GLOB") {
            GlobalInit_LoadChunk(body, size, view.base);
        } else if (name == "SCPT") {
            Script_Load(body, size, view.base);
        } else if (name == "FONT") {
            Font_LoadChunk(body, size, view.base);
        }
    });
    // Objects and rooms bind code entries as they load: the code records are read first.
    runtime::walk_chunks(view, [&](uint32_t tag, uint8_t* body, uint32_t size) {
        // write_game_data puts OBJT and ROOM ahead of CODE, so a single walk would load them
        // before there were code entries to bind; hence this second walk over the same bytes.
        if (size == 0) return;
        const std::string name = runtime::tag_text(tag);
        if (name == "OBJT") Object_Load(body, size, view.base);
        else if (name == "ROOM") Room_LoadChunk(body, size, view.base);
    });
    // `walked` is the first walk's result, while the bad chunk mark, cleared before both, covers
    // the two. Nothing has gone to `out` yet, so a damaged file leaves no partial dump there.
    if (!walked || runtime::bad_chunk_reported()) {
        std::fprintf(stderr, "gamedata: %s is damaged; its chunks do not read\n", path.c_str());
        return 1;
    }

    const data::GameHeader& header = data::game_header();
    std::fprintf(out, "header: format %d, generation %d, window %ux%u, game \"%s\"\n", header.format_version,
                 header.generation, header.window_width, header.window_height,
                 header.game_name != nullptr ? header.game_name : "");
    std::fprintf(out, "gamepad functions: %s\n", (header.feature_flags & 4u) != 0 ? "on" : "off");
    std::fprintf(out, "room order:");
    for (size_t i = 0; i < header.room_order.size(); ++i) std::fprintf(out, "%s %d", i == 0 ? "" : ",", header.room_order[i]);
    std::fprintf(out, "\n");

    std::fprintf(out, "rooms: %d\n", Room_CountExisting());
    // Goes up from 0 and ends at the first index without a room, which suits a file whose room
    // slots are all filled.
    for (int32_t i = 0; Room_Exists(i); ++i) {
        const Room* room = Room_Get(i);
        // Placed instances, counted per object in order of first placement.
        std::vector<std::pair<int32_t, int32_t>> placed;
        const DefinitionBlock* block = room->instanceDefinitions;
        for (int64_t k = 0; k < DefinitionBlock_Count(block); ++k) {
            if (block->records()[k] == nullptr) continue;
            const int32_t object = InstanceDefinition_Load(block->records()[k]).object;
            // A linear search keeps the objects in placement order, which a sorted map would lose.
            // The room of demo_room gives o_pegball x1, o_peg x57 (three rows of 10 and three of
            // 9), o_pegwall x117 (90 at the sides, 27 in the dividers) and four single objects,
            // 179 in all.
            auto it = std::find_if(placed.begin(), placed.end(), [&](const auto& p) { return p.first == object; });
            if (it == placed.end()) placed.emplace_back(object, 1);
            else ++it->second;
        }
        // The total is the block's record count, which includes null records that the tally above
        // skips.
        std::fprintf(out, "room[%d] %s %dx%d speed %d instances %lld:", i, Room_GetName(i), room->width, room->height,
                     room->speed, static_cast<long long>(DefinitionBlock_Count(block)));
        for (const auto& [object, count] : placed) std::fprintf(out, " %s x%d", Object_GetName(object), count);
        std::fprintf(out, "\n");
    }

    const auto& codes = runtime::code_chunk().codes;
    std::fprintf(out, "code entries: %zu\n", codes.size());
    for (size_t i = 0; i < codes.size(); ++i) std::fprintf(out, "code[%zu] %s\n", i, code_name(int32_t(i)));

    int32_t objects = 0;
    int32_t events = 0;
    // Mismatches are collected here and printed last, so they don't break up the object lines;
    // they also decide the return value.
    std::vector<std::string> wrong;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        ObjectDefinition* object = Object_FindByIndex(i);
        // The same test stands in the listing loop below; change both together, or the count
        // printed ahead of the list will no longer match it.
        if (object == nullptr || i == InternalObjectIndex) continue;
        ++objects;
    }
    std::fprintf(out, "objects: %d\n", objects);
    for (int32_t i = 0; i < Object_Count(); ++i) {
        ObjectDefinition* object = Object_FindByIndex(i);
        if (object == nullptr || i == InternalObjectIndex) continue;
        std::fprintf(out, "obj[%d] %s sprite %d%s%s:", i, Object_GetName(i), object->sprite,
                     (object->flags & OBJECT_VISIBLE) != 0 ? " visible" : "", (object->flags & OBJECT_SOLID) != 0 ? " solid" : "");
        for (const auto& [type, number, code] : object_events(object)) {
            std::fprintf(out, " %d/%d->%d", type, number, code);
            ++events;
            // For o_dice, type 3, number 0 this is "vnl_Object_o_dice_Step_0". The prefix is part
            // of every expected name, so the "?" of a missing code entry can't match and is
            // reported.
            const std::string expected = event_code_name(Object_GetName(i), type, number);
            if (expected != code_name(code))
                wrong.push_back(std::string(Object_GetName(i)) + " event " + std::to_string(type) + "/" + std::to_string(number) +
                                " runs " + code_name(code));
        }
        std::fprintf(out, "\n");
    }

    std::fprintf(out, "scripts: %d\n", Script_Count());
    for (int32_t i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        if (script == nullptr) continue;
        // Clears the top bit, leaving the plain index: 0x80000005 becomes 5.
        const int32_t code = int32_t(script->codeIndex & 0x7fffffff);
        std::fprintf(out, "script[%d] %s -> code %d %s\n", i, Script_GetName(i), code, code_name(code));
    }
    const runtime::CodeList& init = runtime::global_init_codes();
    std::fprintf(out, "global init:");
    for (size_t i = 0; i < init.code_indices.size(); ++i) {
        const int32_t code = init.code_indices[i];
        std::fprintf(out, "%s %d %s", i == 0 ? "" : ",", code, code_name(code));
    }
    std::fprintf(out, "\n");

    const runtime::VariableChunk& vari = runtime::variable_chunk();
    // write_game_data stores one number for both counts, the game's own variables, but lists names
    // just for builtin variables, so the name count needn't agree with them.
    std::fprintf(out, "variables: globals %u, instance slots %u, names %zu:", vari.global_count, vari.instance_count,
                 vari.variables.size());
    for (const runtime::VariableRecord& v : vari.variables) std::fprintf(out, " %s", v.name != nullptr ? v.name : "?");
    std::fprintf(out, "\n");
    const runtime::FunctionChunk& func = runtime::function_chunk();
    std::fprintf(out, "functions: %zu:", func.functions.size());
    for (const runtime::FunctionRecord& f : func.functions) std::fprintf(out, " %s", f.name != nullptr ? f.name : "?");
    std::fprintf(out, "\n");

    std::fprintf(out, "fonts: %d\n", Font_Count());
    for (int32_t i = 0; Font_Exists(i); ++i) {
        CFontVN* font = Font_Get(i);
        // One letter and the closing zero: the height of a one-line text serves as the line
        // height.
        const uint32_t sample[] = {'M', 0};
        std::fprintf(out, "font[%d] %s \"%s\" size %g%s glyphs %zu line height %d\n", i, Font_GetName(i), font->GetFontName(),
                     double(font->GetSize()), font->GetBold() ? " bold" : "", font->glyphs.size(), font->TextHeight(sample));
    }

    for (const std::string& w : wrong) std::fprintf(out, "event check: %s\n", w.c_str());
    if (wrong.empty()) std::fprintf(out, "event check: all %d events run the code entry named after them\n", events);

    // Printing has to be finished by now, because the tables above are read from the state that
    // these calls clear.
    Font_Shutdown();
    world::reset_state();
    data::reset_state();
    runtime::reset_state();
    return wrong.empty() ? 0 : 1;
}

}  // namespace gamedata
