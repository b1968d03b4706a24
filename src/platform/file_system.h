// File-system calls that the C++ standard library does not offer: a rename that never replaces
// an existing file, and the user's home folder from the password database.
//
// Paths are UTF-8 texts handed to the system as they are ('/' separators; callers convert game
// code's backslashes first).
// Thread: every function may be called from any thread; nothing is kept between calls.
// Failure: reported through the results only; nothing is logged.
#pragma once

#include <string>

namespace platform {

// Renames or moves `from` to `to`. An existing `to` is never replaced: the call fails instead
// (the system's no-replace rename; where the file system cannot do that atomically, a check for
// the target followed by a plain rename). Returns 0 on success, else the system's error number.
int rename_no_replace(const char* from, const char* to);

// The home folder: $HOME when it is set and absolute, else the password database's entry of the
// current user; the empty text when neither is known.
std::string home_directory();

}  // namespace platform
