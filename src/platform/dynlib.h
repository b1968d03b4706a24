// Native libraries loaded at run time, by absolute path only: the loader's search path is never
// consulted and no name variants are tried, so only the file named is ever loaded.
//
// Ownership: a loaded library stays loaded for the rest of the process (code it registered may
// still be called); handles are never closed.
// Thread: any thread.
// Failure: null results, with the loader's message through last_error().
#pragma once

#include <string>

namespace platform {

// Loads the library at `absolute_path` with all its symbols resolved at once and kept local to
// it. A path that does not start with '/' is refused without calling the loader. Returns an
// opaque handle or null.
void* load_library(const char* absolute_path);
// The address of the exported symbol `name` of a loaded library, or null.
void* find_symbol(void* library, const char* name);
// The message of the last failure of the two calls above on this thread (empty when none).
std::string last_library_error();

}  // namespace platform
