#include "platform/known_folders.h"

#include <cstdlib>

#include "platform/file_system.h"

namespace platform {

namespace {

// The folder without trailing '/' characters ("/" stays "/").
std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The base-directory convention ignores relative values: they would depend on where the
// process happens to be started.
std::string folder_from(const char* variable, const char* under_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return without_trailing_slashes(value);
    std::string home = without_trailing_slashes(home_directory());
    if (home.empty()) return {};
    if (home == "/") home.clear();
    return home + "/" + under_home;
}

}  // namespace

std::string user_data_folder() { return folder_from("XDG_DATA_HOME", ".local/share"); }

std::string user_config_folder() { return folder_from("XDG_CONFIG_HOME", ".config"); }

std::string temp_folder() {
    const char* value = std::getenv("TMPDIR");
    return without_trailing_slashes((value != nullptr && value[0] != '\0') ? value : "/tmp");
}

}  // namespace platform
