// Loads a bytecode program for tests of the interpreter: the entries, written with the assembler
// (tools/datafile/assembler.h) and a script table into a data file, are read by the runtime's own
// chunk readers in the loader's order (STRG, VARI, CODE, SCPT, FUNC), with the compiled-code
// setting off, and the scripts are prepared. The file must outlive the program's use.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "datafile/assembler.h"
#include "datafile/scpt.h"
#include "datafile/writer.h"
#include "runtime/code_chunks.h"
#include "runtime/compiled_code.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "runtime/script.h"
#include "runtime/vm.h"

namespace test_vm {

inline bool load_program(std::vector<uint8_t>& file, const std::vector<datafile::AssemblyEntry>& entries,
                         const std::vector<std::optional<datafile::ScriptDefinition>>& scripts = {},
                         const datafile::AssemblyOptions& options = {})
{
    runtime::set_compiled_code(false);
    runtime::set_format15_or_later(true);
    datafile::DataFileWriter writer;
    datafile::write_program(writer, entries, options);
    datafile::write_scpt(writer, scripts);
    writer.add_string_table();
    file = writer.finish();
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
    auto read = [&](const char* tag, runtime::ChunkLoaderFn reader) {
        const uint32_t body = writer.chunk_body_offset(tag);
        uint32_t size = 0;
        std::memcpy(&size, file.data() + body - 4, 4);
        return reader(file.data() + body, size, file.data());
    };
    if (!read("STRG", Bytecode_LoadStrings) || !read("VARI", VARI_Load) || !read("CODE", Code_LoadChunk)) return false;
    Script_Init();
    if (!read("SCPT", Script_Load) || !read("FUNC", GameData_LinkFunctions)) return false;
    return Script_Prepare();
}

// A script table naming code entries 0 .. n - 1 by the entries' names.
inline std::vector<std::optional<datafile::ScriptDefinition>> scripts_of(const std::vector<datafile::AssemblyEntry>& entries)
{
    std::vector<std::optional<datafile::ScriptDefinition>> out;
    for (size_t i = 0; i < entries.size(); ++i) out.push_back(datafile::ScriptDefinition{entries[i].name, uint32_t(i)});
    return out;
}

}  // namespace test_vm
