// The game data file: finding and reading it whole, the container walk, the two passes over its
// chunks and the chunk table that hands each chunk to its reader.
//
// Container: "FORM" (any tag is accepted; "FORM" in either byte order logs "IFF wad found"), a
// uint32 that must equal the file size - 8, then chunks back to back: a four-character tag
// (compared as a little-endian uint32), a uint32 body size and the body. Every chunk header and
// body must lie inside the file; a file whose chunks overrun its end, or whose size word
// disagrees with its size, does not load.
//
// Pass 1 (GameData_ScanHeaderChunks, before the window exists) reads the header, CODE, STRG and
// VARI. Pass 2 (GameData_ProcessChunks, at "Do The Work") resets the asset tables and hands every
// non-empty chunk to its reader from the chunk table (chunk_table.cpp: one entry per tag); an
// unknown tag logs "unknown Chunk <tag>:<value in decimal>", the walk goes on and the load
// reports failure. A second non-empty chunk of one tag is a bad chunk (its body is not read) and
// fails the load. A reader that finds its chunk malformed (a count, offset or length that leaves
// the file) calls runtime::report_bad_chunk, which makes the load fail the same way.
//
// Neighbours that are not part of this file's subsystem are reached through GameDataHooks; a hook
// left null is skipped (see each entry).
//
// Ownership: the loaded file is one memory-manager block owned here from RunnerLoadGame until
// GameData_Free; readers keep pointers into it and may patch it in place. Blocks handed to the
// passes directly (tests) stay the caller's and must outlive the records made from them.
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/game_file_view.h"

// One entry of the chunk table: a tag and its loader (body, body size, file base). The loader's
// result is ignored by the dispatcher.
struct ChunkTableEntry {
    char tag[5];   // four characters and a terminator
    runtime::ChunkLoaderFn read;
};

namespace host {

struct GameDataHooks {
    // Pass 1, after "InitVNLFunctions": registers every builtin family (InitVNLFunctions).
    void (*register_builtins)() = nullptr;
    // Pass 2, step 1: empties the asset tables of the parts that own them (sprites, backgrounds,
    // paths, scripts, fonts, timelines, objects, rooms; with the second-generation switch also
    // cameras and room drawing). The options' defaults (Options_SetDefaults) follow it.
    void (*reset_tables)() = nullptr;
    // Pass 2, steps 2 and 3: global variables of the compiled code and the global object.
    void (*prepare_globals)() = nullptr;
    // Pass 2, after the walk: resolves the compiled code's remaining references.
    void (*bind_compiled_code)() = nullptr;
};

GameDataHooks& game_data_hooks();

void reset_bundle_directory();

// The chunk table: the reader of a tag, or null for an unknown tag.
const ChunkTableEntry* find_chunk_reader(uint32_t tag);

// Reads a whole file into a new memory-manager block with one spare byte after the file's bytes
// (the caller frees it with MemoryManager_Free); null when it cannot be opened or read, or is
// 4 GiB or larger.
uint8_t* read_whole_file(const std::string& path, size_t* size);


// The "Do The Work" step of the start-up: seeds the C library's random generator with the time,
// builds the CRC table and runs LoadGameData; on failure logs "Failed to load the game" on the
// debug console. Returns LoadGameData's result.
bool load_game_data_step();

}  // namespace host

// Finds, logs and reads the game data file named by the command line's game file (made absolute
// by the caller): the game file's folder becomes the bundle and working directory of the save
// area's resolvers; a file that is not in the bundle is looked for in the save area ("not in
// bundle"). Then options.ini beside it (parsed and applied with Options_ReadIni) and the
// ".qxdebug" companion. Once the file is read, the compiled game's code description is made
// (Code_OpenCompiled, runtime/compiled_code.h). Without a name, a headless run has no game; any other asks for a file
// with the open-file dialog (File_OpenDialog). False when there is no game to run: no name and
// none chosen, or the file cannot be read ("FAILED to load File", then the message "Unable to
// find game!!: ..." through the message box hook). The caller then ends the process with exit
// code 1.
bool RunnerLoadGame();
// Pass 1 over a file (see above). Reads nothing when the size word disagrees.
void GameData_ScanHeaderChunks(uint8_t* base, size_t size);
// Logs "LoadGameData()" and runs pass 2 on the loaded file; false without a loaded file.
bool LoadGameData();
// Pass 2 over a file; false when the file could not be read whole (size word, a chunk overrunning
// the file, an unknown or malformed chunk).
bool GameData_ProcessChunks(uint8_t* base, size_t size);
// Frees the compiled code description, the loaded file and the debug file and forgets every
// record made from them.
void GameData_Free();
// The game file's folder with a trailing "/" (up to its last "/", else its last backslash); "./"
// for a name with neither. Built on first use and kept until the next RunnerLoadGame (or
// host::reset_bundle_directory), so that a restart with another game gets its own.
std::string File_GetBundleDirectory();
// Text `index` of the string table (STRG); null outside the table or for a bad entry.
const char* GameData_GetString(int32_t index);
// Number of entries of the string table.
int32_t GameData_GetStringCount();
// The reader of chunks whose owner is not built yet: accepts the chunk, does nothing.
bool GameData_IgnoreChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// Pass 2's header reader (data/game_header.h): keeps the header again, with the window fields, the
// ids and the room order. Always true for a well-formed body; a malformed one is reported as a
// bad chunk.
bool GameData_ReadHeader(uint8_t* body, uint32_t size, uint8_t* file_base);
