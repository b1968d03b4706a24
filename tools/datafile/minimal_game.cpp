// The minimal game data file of the tests.
#include "datafile/minimal_game.h"

#include <cstdio>

#include "datafile/code.h"
#include "datafile/func.h"
#include "datafile/glob.h"
#include "datafile/room.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "datafile/vari.h"
#include "datafile/vnen.h"

namespace datafile {

namespace {

// Opcode bytes of the current numbering: push with an operand of type variable (5), and call.
constexpr uint32_t kPushVariable = 0xC0050000u;  // one-type form, operand follows, type 5
constexpr uint32_t kCall = 0x59020000u;          // operand follows, type 2
// Combined with a distance of 0 in the low bits, this is the whole operand word.
constexpr uint32_t kGlobalKind = 0xA0000000u;    // top bits of the variable operand

}  // namespace

std::vector<uint8_t> write_minimal_game(const MinimalGameDefinition& def)
{
    DataFileWriter w;
    write_gen8(w, def.header);
    write_optn(w, def.options);
    write_lang(w, def.languages);
    // Runs before write_code, so the chunks added here come ahead of the code chunk.
    if (def.add_chunks) def.add_chunks(w);

    // An empty name drops the VARI or FUNC record, but the bytecode keeps its four words. The site
    // offsets 0 and 12 therefore hold in every case.
    const bool variable = !def.variable_name.empty();
    const bool function = !def.function_name.empty();
    CodeEntryDefinition entry;
    entry.name = def.code_name;
    append_word(entry.bytecode, kPushVariable);
    append_word(entry.bytecode, variable ? kGlobalKind : 0);  // distance 0 to the next site
    append_word(entry.bytecode, kCall);
    append_word(entry.bytecode, 0);                           // distance 0 to the next site
    CodeDefinition code;
    code.format_version = def.header.format_version;
    code.entries.push_back(entry);
    std::vector<Location> bytecode;
    // Has to run before write_vari and write_func: it reports where the bytecode was placed, and
    // their first-site locations are built from that.
    write_code(w, code, &bytecode);
    const Location block = bytecode.at(0);

    VariDefinition vari;
    vari.format_version = def.header.format_version;
    vari.global_count = variable ? 1 : 0;
    vari.instance_count = 2;
    // The site given is the push instruction at offset 0, not its operand word at offset 4.
    if (variable)
        vari.variables.push_back({def.variable_name, -5, 0, 1, Location{block.chunk, block.offset + kMinimalVariableInstruction}});
    write_vari(w, vari);

    FuncDefinition func;
    func.format_version = def.header.format_version;
    if (function) {
        // Older formats name the word before the site.
        const uint32_t shift = def.header.format_version >= 15 ? 0 : 4;
        // The call operand is at 12, so format 15 records block.offset + 12 and format 14 records
        // block.offset + 8, the call instruction itself.
        func.functions.push_back({def.function_name, 1, Location{block.chunk, block.offset + kMinimalCallOperand - shift}});
    }
    func.local_names.push_back({def.code_name, {}});
    write_func(w, func);

    // Index 0 is the single entry pushed into code.entries above.
    if (def.global_init_code) write_glob(w, {0}); else write_glob(w, {});
    write_vnen(w, {});
    write_tags(w, def.tags);

    // Skipped when add_chunks supplies its own pages, which would otherwise be joined by a second
    // TPAG and TXTR.
    if (def.default_textures) {
        const uint8_t white[4] = {255, 255, 255, 255};
        TexturePageEntryDefinition page;
        page.width = page.height = page.crop_width = page.crop_height = page.full_width = page.full_height = 1;
        write_tpag(w, {page});
        write_txtr(w, {TextureDefinition{0, 0, encode_raw_texture(white, 1, 1, 0)}});
    }
    return w.finish();
}

MinimalGameDefinition one_room_game(int32_t room_speed)
{
    MinimalGameDefinition def;
    // With generation 1, write_gen8 leaves out game_speed.
    def.header.generation = 1;
    def.header.window_width = 320;
    def.header.window_height = 240;
    // room_speed is captured by value because the callback runs later, in write_minimal_game,
    // after this function has returned.
    def.add_chunks = [room_speed](DataFileWriter& w) {
        RoomDefinition room;
        room.width = 320;
        room.height = 240;
        room.speed = room_speed;
        write_room(w, {room});
    };
    return def;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may fail to reach the disk only at that point. A
    // failure leaves the incomplete file in place.
    return std::fclose(file) == 0 && written;
}

}  // namespace datafile
