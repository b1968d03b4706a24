// A minimal game data file for tests: a "FORM" with the header GEN8, the options OPTN, an empty
// language table LANG, one code entry whose bytecode holds one variable site and one function
// call site, VARI, FUNC (with the entry's local-name table), GLOB, VNEN, an empty tag table TAGS,
// one texture-page entry on one 1 x 1 raw texture (TPAG, TXTR) and the string table. Fixtures change the definition or add chunks through `add_chunks`.
//
// Bytecode of the entry (format 15): a push of the variable (instruction word, then the operand
// that is the variable's site), a call instruction word and its operand (the function's site).
// Both sites start with distance 0 (the only site of their name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datafile/gen8.h"
#include "datafile/lang.h"
#include "datafile/optn.h"
#include "datafile/tags.h"
#include "datafile/writer.h"

namespace datafile {

struct MinimalGameDefinition {
    Gen8Definition header;
    OptnDefinition options;
    LangDefinition languages;
    TagsDefinition tags;
    std::string code_name = "vnl_Script_main";
    std::string variable_name = "score";   // empty: no variable and no variable site
    std::string function_name = "show_debug_message";  // empty: no function and no call site
    // Extra chunks, added after the header and before the code chunks (options, rooms, ...).
    std::function<void(DataFileWriter&)> add_chunks;
    // False: no TPAG and TXTR of the one white entry (add_chunks writes its own pages, before the
    // sprites that point at them).
    bool default_textures = true;
    // False: GLOB lists no code (the entry is not also run as a global init script).
    bool global_init_code = true;
};

// Body offsets inside the entry's bytecode of the two sites.
constexpr uint32_t kMinimalVariableInstruction = 0;  // the VARI first site (its word is at +4)
constexpr uint32_t kMinimalCallOperand = 12;         // the FUNC site

std::vector<uint8_t> write_minimal_game(const MinimalGameDefinition& def = {});
// The minimal game as a first-generation game (the room's speed is its frame rate) with one
// 320 x 240 room of `room_speed` in a window of that size: the pacing test and benchmark run it.
MinimalGameDefinition one_room_game(int32_t room_speed);
// Writes the bytes to a file; false when it cannot be written whole.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace datafile
