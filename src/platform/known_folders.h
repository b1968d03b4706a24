// The user's folders as the desktop conventions name them: the data folder (where each game's
// save area lives), the configuration folder (the roaming save area) and the temporary folder.
//
// Thread: any thread; the environment is read at each call.
// Failure: the empty text when a folder cannot be found.
#pragma once

#include <string>

namespace platform {

// $XDG_DATA_HOME when it is set to an absolute path, else <home>/.local/share. No trailing '/'.
std::string user_data_folder();
// $XDG_CONFIG_HOME when it is set to an absolute path, else <home>/.config. No trailing '/'.
std::string user_config_folder();
// $TMPDIR when it is set and not empty, else "/tmp"; a trailing '/' is removed (except from "/").
std::string temp_folder();

}  // namespace platform
