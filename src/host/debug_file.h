// The game's companion debug file: the game file name with its extension replaced by
// ".qxdebug", read whole when it exists beside the game. Layout: any tag, a uint32 that must be
// the file size - 8, then chunks as in the game data file: "DBGI" (uint32 n, n record numbers by
// code index, uint32 m, m offsets of the debug records from the file's start, 0 for none), "SCPT"
// and "INST" (kept for the debugger). Each chunk logs "Process Chunk: <tag>   <size>" on the
// start-up console. A missing or malformed file is ignored (no records). Code entries made while
// the file is loaded take their source text and line table from it (code.h's debug source).
//
// Ownership: the file is a memory-manager block owned here until free_debug_file (GameData_Free).
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// The companion's name: the extension of the file part replaced by ".qxdebug"; empty when the
// file part has no ".".
std::string debug_file_name(const std::string& game_file);
// Reads and walks the file at `path`; false (nothing kept) when it is missing or malformed.
bool load_debug_file(const std::string& path);
// Walks a block that becomes the debug file's (ownership passes here, also on failure, when the
// block is freed). False when malformed.
bool adopt_debug_file(uint8_t* block, size_t size);
bool debug_file_loaded();
// The kept "SCPT" and "INST" bodies (null when absent).
const uint8_t* debug_scripts(uint32_t* size);
const uint8_t* debug_instances(uint32_t* count);
// The layouts the debugger link reads: SCPT is uint32 n, then n uint32 file offsets of the
// source texts by code index; INST is uint32 n, then n uint32 file offsets of the names of the
// room-placed instances with creation code, in room order (offset 0: none).
// The source text of a code index, or null (none, or outside the file, or without its NUL).
const char* debug_source_text(int32_t code_index);
// The k-th instance name, or null.
const char* debug_instance_name(int32_t k);
// The line table of a code index ({offset, position} pairs; *words u32 words, even), or null
// when the code has no debug record or the record leaves the file.
const uint8_t* debug_line_table(int32_t code_index, uint32_t* words);
// The whole file as read (null and 0 when none is loaded); the debugger link sends it.
const uint8_t* debug_file_image(uint32_t* size);
void free_debug_file();

// Whether the runner's events go to the debugger's event log: a second-generation game whose
// header's debug byte is 0 (the header does not keep the debugger out).
bool debugger_events_logged();

}  // namespace host

// The debug record of a code index: null when the index is outside the map, the mapped record is
// outside the offsets, or that record's offset is 0 or leaves the file.
const uint8_t* Debug_GetCodeDebugInfo(int32_t code_index);
