// The game file's name before the data file is read: the default "data.win" beside the
// executable, and the absolute form that the loader works with.
//
// Thread: main thread, at start-up (they change the command line's game file).
#pragma once

#include <string>

// The executable's full path (UTF-8), read once and kept; empty when the system cannot tell.
const std::string& Runner_GetExePath();

namespace host {

// "data.win" in the executable's folder; empty when the executable's path is unknown.
std::string default_game_file();
// When the default game file can be opened for reading it becomes the game file; otherwise the
// game file stays as it is. True when it was taken.
bool use_default_game_file();
// Replaces a set game file name by its absolute form, made lexically (relative to the current
// folder, "." and ".." collapsed, symbolic links not resolved).
void make_game_file_absolute();
// True when the game file (the default one or the one "-game" named) is a file directly in the
// process's working folder: only such a folder is the game's, whose flattened names may be
// restored.
bool working_folder_holds_game_file();

}  // namespace host
