// Registration of every builtin family with the builtin table (InitVNLFunctions): one table of
// families in their fixed order, each with its progress word and its registrar. The position of a
// builtin in the table is its number in compiled code, so the order matters. Before each family
// its progress word goes to the start-up console without a line break, so the words run together
// on one line, "HighScore..Game..Math.. ... Quillon..", which "Fini\n" ends after the last
// registrar (the layer builtins, which have no word of their own).
//
// A family whose subsystem is not built yet has a registrar that registers nothing; the subsystem
// fills it in when it lands. The families that exist: "Math.." the type queries, "3D.." the
// matrices (with the matrix stack and the lights for game data of major version 2 or later),
// "Misc.." debug_get_callstack, "Shaders.." the vertex formats, "Quillon.." the runner-internal
// builtins.
//
// The start-up runs it once while the game data's header is read (pass 1); the builtin probe
// (tools/probe) runs the same registration, so every builtin registered here is reachable there.
// Thread: main thread, before any code runs. Calling it again registers every builtin again (the
// first entry of a name stays the one found); Builtin_FreeTable empties the table.
#pragma once

#include <cstdint>

// Registers every builtin family in table order, logging the progress words.
void InitVNLFunctions();

namespace host {

// The families in order: the progress word (null for the layer builtins, which have none).
int32_t builtin_family_count();
const char* builtin_family_word(int32_t index);

}  // namespace host
