// The game data file: loading, the container walk and the two passes. The chunk table itself is
// in chunk_table.cpp.
#include "host/data_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "data/file_services.h"
#include "data/game_header.h"
#include "data/ini_file.h"
#include "data/save_area.h"
#include "debug/debug_lines.h"
#include "host/command_line.h"
#include "host/debug_file.h"
#include "runtime/code.h"
#include "host/options.h"
#include "physics/physics_checks.h"
#include "render/render_hooks.h"
#include "render/texture_chunks.h"
#include "runtime/vm.h"
#include "runtime/code_chunks.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/gc.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"

namespace host {

namespace {

constexpr uint32_t kTagForm = runtime::make_tag("FORM");
constexpr uint32_t kTagFormSwapped = runtime::make_tag("MROF");

struct LoadState {
    uint8_t* owned = nullptr;      // the block RunnerLoadGame read (freed by GameData_Free)
    const uint8_t* scanned = nullptr;  // the file that pass 1 last ran on
    bool pass1_bad = false;
    const uint8_t* strings = nullptr;  // STRG body: count and offsets
    uint32_t string_count = 0;
    std::string bundle;            // built from the game file name once per load
};

LoadState g_state;
GameDataHooks g_hooks;

bool is_header_tag(uint32_t tag)
{
    return tag == runtime::make_tag("GEN8") || tag == runtime::make_tag("GEN7") || tag == runtime::make_tag("GENL");
}

// Pass 1's STRG reader: keeps the string table (count and offsets) in place.
bool String_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("STRG", "string count leaves the chunk");
        return false;
    }
    g_state.strings = chunk.data();
    g_state.string_count = count;
    runtime::set_bytecode_strings(body, size);  // what "push.s" reads
    return true;
}

// options.ini beside the game: parsed and applied when it is an existing file.
void read_options_ini(const std::string& path)
{
    StartupConsole->Output("Checking if INIFile exists at %s\n", path.c_str());
    if (!File_IsPlainFile(path.c_str())) return;
    StartupConsole->Output("INIFile %s Exists, loading....\n", path.c_str());
    size_t size = 0;
    uint8_t* text = read_whole_file(path, &size);
    if (text == nullptr) return;
    text[size] = 0;
    IniFile ini;
    ini.ParseText(reinterpret_cast<const char*>(text));
    MemoryManager_Free(text);
    Options_ReadIni(&ini);
    IO_OptionsIniHook(&ini);
}

void forget_records()
{
    data::clear_game_header();
    runtime::clear_code_records();
    render::clear_texture_records();
    g_state.strings = nullptr;
    g_state.string_count = 0;
}

}  // namespace

GameDataHooks& game_data_hooks() { return g_hooks; }

uint8_t* read_whole_file(const std::string& path, size_t* size)
{
    *size = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    uint8_t* block = nullptr;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length >= 0 && uint64_t(length) < (uint64_t(1) << 32) && std::fseek(file, 0, SEEK_SET) == 0) {
        block = static_cast<uint8_t*>(QX_ALLOC(size_t(length) + 1, false));
        if (block != nullptr && std::fread(block, 1, size_t(length), file) != size_t(length)) {
            MemoryManager_Free(block);
            block = nullptr;
        }
    }
    std::fclose(file);
    if (block != nullptr) *size = size_t(length);
    return block;
}

void reset_bundle_directory() { g_state.bundle.clear(); }

bool load_game_data_step()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Crc32_BuildTable();
    const bool loaded = LoadGameData();
    if (!loaded) DebugConsole_Printf("Failed to load the game\n");
    return loaded;
}

}  // namespace host

bool RunnerLoadGame()
{
    using namespace host;
    CommandLineOptions& options = command_line();
    StartupConsole->Output("RunnerLoadGame: %s\n", options.has_game_file ? options.game_file.c_str() : "");
    GameData_Free();  // a restart reads its file from the beginning
    reset_bundle_directory();

    if (!options.has_game_file || options.game_file.empty()) {
        // Without a name: headless runs end (exit code 1); others ask for a file.
        if (options.headless) return false;
        const std::string chosen = File_OpenDialog();
        if (chosen.empty()) return false;
        options.game_file = chosen;
        options.has_game_file = true;
    }
    // The bundle is the game file's folder; the resolvers re-root names into it from there.
    data::set_bundle_directory(File_GetBundleDirectory());
    data::set_working_directory(File_GetBundleDirectory());
    char resolved[data::kFilePathCapacity];
    if (File_ExistsInBundle(options.game_file.c_str())) {
        File_ResolveBundlePath(resolved, options.game_file.c_str());
    } else {
        // Without a save directory (none before the first file is read) the save area holds
        // nothing: the name stays as given, and the failure to read it names it.
        if (File_GetSaveDirectory().empty()) std::snprintf(resolved, sizeof resolved, "%s", options.game_file.c_str());
        else File_ResolveSavePath(resolved, options.game_file.c_str());
        StartupConsole->Output("not in bundle\n");
    }
    const std::string name = resolved;
    StartupConsole->Output("RunnerLoadGame() - %s\n", name.c_str());
    options.game_file = name;

    StartupConsole->Output("QXG Game launching. Game file: %s\n", name.c_str());
    const size_t cut = name.find_last_of('/') != std::string::npos ? name.find_last_of('/') : name.find_last_of('\\');
    if (cut != std::string::npos) read_options_ini(name.substr(0, cut) + "/options.ini");
    // "-debug" or the "Debug" key: the physics library's failed checks become runtime errors.
    if (options.physics_assert_reports) Physics_EnableAssertReports();

    load_debug_file(debug_file_name(name));
    // Bytecode entries made from here on take their source texts and line tables from it.
    runtime::CodeDebugSource source;
    source.source_text = debug_source_text;
    source.line_table = debug_line_table;
    source.source_line = debug::Debug_ReportSourceLine;
    runtime::set_code_debug_source(source);

    StartupConsole->Output("Reading File %s\n", name.c_str());
    size_t size = 0;
    uint8_t* block = name.empty() ? nullptr : read_whole_file(name, &size);
    if (block == nullptr) {
        OutputConsole.Output("FAILED to load File %s\n", name.c_str());
        char message[1024];
        std::snprintf(message, sizeof message, "Unable to find game!!: %s", name.c_str());
        runtime::show_message_box(message);
        return false;
    }
    StartupConsole->Output("Loaded File %s(%d)\n", name.c_str(), int32_t(size));
    g_state.owned = block;
    runtime::set_loaded_game_file(runtime::FileView{block, size});
    g_RenderHooks.game_data_begin = block;
    g_RenderHooks.game_data_end = block + size;
    uint32_t magic = 0;
    if (runtime::loaded_game_file().read_u32(0, &magic) && (magic == kTagForm || magic == kTagFormSwapped))
        StartupConsole->Output("IFF wad found\n");
    // The compiled game describes itself once its data file is open.
    Code_OpenCompiled();
    return true;
}

void GameData_ScanHeaderChunks(uint8_t* base, size_t size)
{
    using namespace host;
    runtime::set_loaded_game_file(runtime::FileView{base, size});
    g_state.scanned = base;
    g_state.pass1_bad = false;
    runtime::clear_bad_chunk();
    if (base == nullptr || !runtime::size_word_matches(runtime::loaded_game_file())) return;
    runtime::walk_chunks(runtime::loaded_game_file(), [](uint32_t tag, uint8_t* body, uint32_t body_size) {
        if (is_header_tag(tag)) {
            StartupConsole->Output("Get Header Information\n");
            if (!data::scan_game_header(body, body_size, runtime::loaded_game_file(), command_line().in_a_window)) {
                runtime::report_bad_chunk("GEN8", "header shorter than its format needs");
                return;
            }
            const data::GameHeader& header = data::game_header();
            data::set_save_area_game(data::save_area_game_name(header.game_name != nullptr ? header.game_name : "",
                                                               command_line().game_file),
                                     (header.option_flags & data::kOptionRoamingSaveArea) != 0);
            StartupConsole->Output("InitVNLFunctions\n");
            runtime::set_second_generation(header.generation >= 2);
            g_RenderHooks.legacy_game_data = header.generation < 2;
            if (g_hooks.register_builtins != nullptr) g_hooks.register_builtins();
        } else if (tag == runtime::make_tag("CODE")) {
            StartupConsole->Output("Code_Load()\n");
            Code_LoadChunk(body, body_size, runtime::loaded_game_file().base);
        } else if (tag == runtime::make_tag("STRG")) {
            StartupConsole->Output("ID_STRG\n");
            String_LoadChunk(body, body_size, runtime::loaded_game_file().base);
        } else if (tag == runtime::make_tag("VARI")) {
            StartupConsole->Output("VARI_Load()\n");
            VARI_Load(body, body_size, runtime::loaded_game_file().base);
        }
    });
    g_state.pass1_bad = runtime::bad_chunk_reported();
}

bool LoadGameData()
{
    StartupConsole->Output("LoadGameData()\n");
    const runtime::FileView& f = runtime::loaded_game_file();
    return GameData_ProcessChunks(f.base, f.size);
}

bool GameData_ProcessChunks(uint8_t* base, size_t size)
{
    using namespace host;
    StartupConsole->Output("initialise everything!\n");
    if (g_hooks.reset_tables != nullptr) g_hooks.reset_tables();
    Options_SetDefaults();  // re-applies "-noerrors" after the defaults

    // Objects made while the file is read (the global object, the assets) start in the oldest
    // generation; every way out puts new objects back into generation 0.
    struct GenerationScope {
        GenerationScope() { GC_SetNewObjectGeneration(4); }
        ~GenerationScope() { GC_SetNewObjectGeneration(0); }
    } generation_scope;
    if (g_hooks.prepare_globals != nullptr) g_hooks.prepare_globals();

    if (base == nullptr) return false;
    if (runtime::loaded_game_file().base != base) {
        runtime::set_loaded_game_file(runtime::FileView{base, size});
        g_state.pass1_bad = false;
    }
    if (!runtime::size_word_matches(runtime::loaded_game_file())) return false;

    runtime::clear_bad_chunk();
    // Readers fill their tables once: a second non-empty chunk of a tag would replace records
    // without freeing them, so it is refused and the load fails. (Empty chunks are never read.)
    std::vector<uint32_t> seen;
    bool unknown_chunk = false;
    const bool result = runtime::walk_chunks(runtime::loaded_game_file(), [&unknown_chunk, &seen](uint32_t tag, uint8_t* body, uint32_t body_size) {
        StartupConsole->Output("Process Chunk: %s   %d  (%4.2fMB)\n", runtime::tag_text(tag).c_str(), int32_t(body_size),
                               double(body_size) / (1024.0 * 1024.0));
        if (body_size == 0) return;
        if (std::find(seen.begin(), seen.end(), tag) != seen.end()) {
            runtime::report_bad_chunk(runtime::tag_text(tag).c_str(), "the chunk appears more than once");
            return;
        }
        seen.push_back(tag);
        const ChunkTableEntry* reader = find_chunk_reader(tag);
        if (reader == nullptr) {
            DebugConsole_Printf("unknown Chunk %s:%u\n", runtime::tag_text(tag).c_str(), tag);
            unknown_chunk = true;
            return;
        }
        reader->read(body, body_size, runtime::loaded_game_file().base);
    });
    const bool pass2_bad = runtime::bad_chunk_reported();
    if (g_hooks.bind_compiled_code != nullptr) g_hooks.bind_compiled_code();
    const bool pass1_bad = g_state.scanned == base && g_state.pass1_bad;
    return result && !unknown_chunk && !pass2_bad && !pass1_bad;
}

void GameData_Free()
{
    using namespace host;
    CompiledCode_Free();
    free_debug_file();
    forget_records();
    MemoryManager_Free(g_state.owned);
    g_state.owned = nullptr;
    runtime::set_loaded_game_file(runtime::FileView{});
    g_state.scanned = nullptr;
    g_state.pass1_bad = false;
    runtime::clear_bad_chunk();
    g_RenderHooks.game_data_begin = nullptr;
    g_RenderHooks.game_data_end = nullptr;
}

std::string File_GetBundleDirectory()
{
    using namespace host;
    if (g_state.bundle.empty()) {
        const std::string& name = command_line().game_file;
        size_t cut = name.find_last_of('/');
        if (cut == std::string::npos) cut = name.find_last_of('\\');
        g_state.bundle = cut == std::string::npos ? std::string("./") : name.substr(0, cut) + "/";
    }
    return g_state.bundle;
}

const char* GameData_GetString(int32_t index)
{
    using namespace host;
    if (g_state.strings == nullptr || index < 0 || uint32_t(index) >= g_state.string_count) return nullptr;
    const runtime::FileView& f = runtime::loaded_game_file();
    const uint32_t entry = runtime::FileView::load_u32(g_state.strings + 4 + size_t(index) * 4);
    uint32_t length = 0;
    if (!f.read_u32(entry, &length) || !f.contains(uint64_t(entry) + 4, uint64_t(length) + 1)) return nullptr;
    const uint8_t* text = f.base + entry + 4;
    return text[length] == 0 ? reinterpret_cast<const char*>(text) : nullptr;
}

int32_t GameData_GetStringCount() { return int32_t(host::g_state.string_count); }

bool GameData_IgnoreChunk(uint8_t*, uint32_t, uint8_t*) { return true; }

bool GameData_ReadHeader(uint8_t* body, uint32_t size, uint8_t*)
{
    data::GameHeader parsed;
    if (!data::parse_game_header(body, size, runtime::loaded_game_file(), host::command_line().in_a_window, &parsed)) {
        runtime::report_bad_chunk("GEN8", "header shorter than its format needs");
        return false;
    }
    // The game speed only counts for a second-generation game read with that switch on.
    if (!runtime::second_generation()) parsed.has_game_speed = false;
    data::keep_game_header(std::move(parsed));
    return true;
}
