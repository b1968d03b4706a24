// Calls of functions of native libraries that game code names at run time: external_define
// loads a library and describes one export (up to 16 arguments; real or text arguments and
// result; more than 4 arguments only reals), external_call calls it with script values,
// external_free forgets the library's module. The ids index one table of definitions that lives
// for the whole process; a repeated define of the same library and function finds its old id.
//
// Where libraries come from: only the game's own folder (the bundle). A name that resolves
// there is loaded by its absolute path; names in the save area (which the game itself can write)
// and names left to the system's search rules are never loaded. A file name with a '.' that fails
// to load is retried in the same folder as "lib<stem>.so" and then "<stem>.so".
//
// Exports: the plain name is called with the C convention (0). The 32-bit decorated name
// "_<name>@<bytes>" is also looked up (1) and called the same way, there being one convention on
// this platform. A builtin-shaped export (2), void(RValue&, CInstance*, CInstance*, int, RValue*),
// is looked up under the other target's compiler's name and under this compiler's mangled name
// for that signature, since a library built here cannot export the former.
//
// Calls: every signature of 0 to 4 real or text arguments and of 5 to 16 reals, with a real or
// text result, is made as a typed call. "-ext" on the command line makes calls of conventions 0
// and 1 answer 0 without entering the library.
//
// Failure: define errors raise their script errors (texts in the .cpp); a library that cannot be
// loaded prints "LoadLibraryW %s failed with error code %d\n"; a call with an unknown id, a
// freed library or the wrong argument count answers 0 without entering any library.
// Thread: main thread.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace host {

void Fexternal_define(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fexternal_call(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fexternal_free(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The definition of an id, or -1 (argument types: 0 real, 1 text). `libraryLoaded` (when given)
// tells whether the library was loaded, so that a caller can tell a missing export from a library
// that cannot be loaded.
int32_t DLL_Define(const char* library, const char* function, int32_t argCount, const int32_t* argTypes,
                   bool resultIsString, bool* libraryLoaded = nullptr);
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue& result);
void DLL_FreeLibrary(const char* library);
// The entry point of a defined function whose library is still loaded, else null.
void* DLL_GetEntry(int32_t index);
// The one-shot call of a start-up export with one text argument: 0 when found and called.
int32_t DLL_CallOnce(const char* library, const char* exportName, const char* argument);

// Forgets every definition (tests; the runner keeps its table for the whole process).
void external_calls_reset();

}  // namespace host
