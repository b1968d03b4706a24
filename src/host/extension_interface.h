// The table of runner routines handed to every extension library that exports an initialisation
// routine: 89 machine words, each the address of a routine called with the C convention (slot 31
// is null; slots 54 and 55 are addresses of int32 words). The library receives the table's
// address and its size in bytes (89 * sizeof(void*), 712 here) and copies what it needs; the
// table is built for each library and is valid only during that call.
//
// The initialisation export is looked up under three names, in this order: the other target's
// compiler's name "?QXExtensionInitialise@@YAXPBUQXRunnerInterface@@I@Z", this compiler's mangled
// name for void QXExtensionInitialise(const QXRunnerInterface*, unsigned) and the plain C name
// "QXExtensionInitialise" (a library built here cannot export the first).
//
// Slots, in order (arguments -> result):
//   0 debug console printf (format, ...): formatted into 1024 bytes, a longer text is cut
//   1 output console printf (format, ...): any length
//   2 message box (text)               3 raise a runtime error (format, ...)
//   4 allocate (size) -> block         5 reallocate (block, size) -> block
//   6 free (block)                     7 duplicate text (text) -> copy
//   8..16 argument accessors (arguments, index): bool, float, double, int32, uint32, int64,
//         pointer, number-or-pointer (int32), text
//   17..22 value conversions (value): bool, double, pointer, int64, int32, hash (int32)
//   23 store (cell, index, value)      24 read (cell, index, out value); index INT32_MIN: whole
//   25 copy (destination, source)      26 kind (value) -> int32
//   27 free a value (value)            28 assign text (value, text)
//   29 array of reals (value, n, const double* values)
//   30 script id by name (name) -> 100000 + index or -1
//   31 null                            32 function id by name (name, int32* out) -> bool
//   33 HTTP GET (url, unused, completion, clean-up, user) -> bool
//   34 HTTP POST (url, body, completion, clean-up, user) -> bool
//   35 HTTP request (url, method, headers, body, completion, clean-up, user, body size) -> bool
//   36..38 image downloads into sprites: not supported here; they log and answer -1 (36),
//          nothing (37), or null with the sprite index -1 (38)
//   39 microseconds since start -> int64     40 sleep (microseconds, flag), at most 3 s
//   41..44 mutexes: create (name) -> mutex, destroy, lock -> bool, unlock
//   45 post a map event (map, event)   46 post a map and buffer event (map, buffer, event)
//   47 new ds_map (count, then count triples of key text, double, text or null) -> index
//   48..50 locked ds_map additions (map, key, double / text / int64) -> bool
//   51 buffer content (buffer, void** out data, int32* out size) -> bool; the copy is freed with 6
//   52 buffer write (buffer, offset, source, size, grow, wrap) -> end offset or -1
//   53 new buffer (size, kind, alignment) -> index
//   54 address of a flag word kept 0   55 address of the request id counter
//   56 new ds_list -> index            57 map add list (map, key, list)
//   58 list add map (list, map)        59 clear map (map)   60 clear list (list)
//   61 exists in the game folder (name) -> bool
//   62 resolve into the game folder (out, out size, name) -> bool (false when it does not fit)
//   63 exists in the save area (name) -> bool      64 resolve into the save area, as 62
//   65 base64 (source, size, destination, destination size) -> bool
//   66 list add int64 (list, low word, high word)
//   67..70 grant read directory, read file, write directory, write file (path) -> true
//   71 kind name (value) -> text       72 locked ds_map add bool (map, key, bool)
//   73 locked ds_map add value (map, key, value)  74 destroy a ds_map (map)
//   75 value becomes a new struct (value)
//   76..80 struct members (value, name, bool as int / double / int / value / text)
//   81 read prefix granted (path) -> bool         82 write path granted (path) -> bool
//   83 grant read path (path, prefix)  84 directory exists (path) -> bool
//   85 buffer by index -> buffer       86 buffer cursor (buffer) -> int32
//   87 buffer data (buffer) -> address 88 save directory -> text (valid until the next call)
//
// Thread: the table is built and handed over on the main thread. Slots 45..50, 58, 72..74 take
// the runner's locks and may be called from a library's threads; 51 and 52 wait for the frame's
// run lock. The others are for the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr int32_t kRunnerInterfaceSlots = 89;

struct QXRunnerInterface {
    void* slot[kRunnerInterfaceSlots];
};
static_assert(sizeof(QXRunnerInterface) == kRunnerInterfaceSlots * sizeof(void*));

// Fills the table.
void RunnerInterface_Fill(QXRunnerInterface& table);
// Looks the initialisation export up in the library (defining it in the external-call table
// under the first name that is found) and calls it with a new table and its size. False when
// the library has no such export (no error).
bool RunnerInterface_HandTo(const char* library);

// The map-building routine of slot 47 (also handed to "RegisterCallbacks" exports): count, then
// count triples of key text, double and text or null; the new map's index.
int32_t Extension_DsMapCreateFromPairs(int32_t count, ...);

}  // namespace host
