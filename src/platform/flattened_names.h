// Restores file names that were flattened with "@" in place of the folder separator: a plain
// file named "a@b@c.txt" in the folder becomes "c.txt" inside the folder "b" inside "a", which
// are created when missing.
//
// Only safe names move: every part must be a plain name (not empty, not "." or "..", no "\"),
// the file must be a regular file (symbolic links are left alone), not hidden (a leading ".")
// and not read-only (owner write bit clear). The folders are entered without following symbolic
// links, so the file never leaves the folder, and the move never replaces an existing file (it
// is left where it is then).
//
// Thread: any thread; the folder must not be changed by others meanwhile for the result to be
// exact (a concurrent change cannot make a file leave the folder or replace another).
// Failure: a name that cannot be moved stays as it is; nothing is reported.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The parts of a flattened name; false when the name has no "@" or a part is not plain.
bool split_flattened_name(const std::string& name, std::vector<std::string>* parts);
// Restores every flattened name in `directory`; returns how many files were moved.
int restore_flattened_names(const std::string& directory);

}  // namespace platform
