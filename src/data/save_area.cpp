#include "data/save_area.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/file_services.h"
#include "data/path_grants.h"
#include "platform/known_folders.h"
#include "runtime/console.h"
#include "runtime/game_options.h"
#include "runtime/memory_manager.h"

namespace {

struct SaveAreaState {
    std::string game_name;
    bool roaming = false;
    std::string save_directory;  // built once; empty until then
    std::string bundle_directory;
    std::string working_directory;
};

SaveAreaState& state() {
    static SaveAreaState s;
    return s;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// True when `path` is the directory `dir` itself or lies below it. `dir` has no trailing
// separator unless it is the root; a byte prefix that ends inside a component ("/a/game" of
// "/a/gameX") does not count.
bool under_directory(const std::string& path, const std::string& dir) {
    if (!starts_with(path, dir)) return false;
    return path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '/';
}

// The part of `path` after the directory `dir` (see under_directory), without the separator
// that follows it.
std::string rest_after(const std::string& path, const std::string& dir) {
    size_t start = dir.size();
    if (dir.back() != '/' && start < path.size()) ++start;
    return path.substr(start);
}

void refuse(const std::string& full) {
    DebugConsole_Printf("Error! not allowing file operation with filename '%s'.\n", full.c_str());
}

void store(char* output, const std::string& path) {
    if (path.size() >= data::kFilePathCapacity) {
        output[0] = '\0';
        return;
    }
    std::memcpy(output, path.c_str(), path.size() + 1);
}

bool sandbox_off() { return runtime::options().file_sandbox_off; }

// A name that can only ever name one folder inside the user's data folder.
bool plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// True when no symbolic link below the save directory `save` leads `path` (a full path inside
// it) out of the save area. Each existing part of the path below `save` that is a link must
// resolve inside the save area's real folder; a link to nothing counts as leading out, since
// writing through it would create its target. The save directory itself may be a link: the
// user put it there.
bool stays_in_save_area(const std::string& path, const std::string& save) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path real_save = fs::weakly_canonical(data::system_path(save.c_str()), ec);
    if (ec) return false;
    const std::string root = real_save.string();
    std::string prefix = save;
    size_t at = save.size();
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        prefix.append(path, at, end - at);
        at = end + 1;
        const fs::path part = data::system_path(prefix.c_str());
        const fs::file_status status = fs::symlink_status(part, ec);
        if (ec || !fs::exists(status)) return true;  // the rest does not exist yet: nothing to follow
        if (fs::is_symlink(status)) {
            const fs::path target = fs::canonical(part, ec);
            if (ec || !under_directory(target.string(), root)) return false;
        }
        prefix += '/';
    }
    return true;
}

// A directory as the resolvers compare it: a full path with a trailing '/' ("./" becomes the
// current directory); the empty text stays empty (no such directory).
std::string directory_path(std::string_view directory) {
    if (directory.empty()) return {};
    std::string dir = data::full_path(std::string(directory).c_str(), File_GetCurrentDirectory());
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

namespace data {

std::string full_path(const char* name, std::string_view current) {
    const std::string given = system_path(name);
    if (given.empty()) return {};
    std::vector<std::string_view> parts;
    auto add_components = [&parts](std::string_view text) {
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find('/', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view part = text.substr(at, end - at);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
    };
    const std::string base = system_path(std::string(current).c_str());
    if (given[0] != '/') add_components(base);
    add_components(given);
    std::string full;
    for (std::string_view part : parts) {
        full += '/';
        full += part;
    }
    if (full.empty()) return "/";
    if (given.back() == '/') full += '/';
    return full;
}

void set_save_area_game(std::string_view gameName, bool roaming) {
    state().game_name = plain_folder_name(gameName) ? gameName : std::string_view();
    state().roaming = roaming;
}

std::string save_area_game_name(std::string_view headerName, std::string_view dataFile) {
    if (plain_folder_name(headerName)) return std::string(headerName);
    const std::string stem = std::filesystem::path(system_path(std::string(dataFile).c_str())).stem().string();
    return plain_folder_name(stem) ? stem : std::string();
}

void set_bundle_directory(std::string_view directory) { state().bundle_directory = directory_path(directory); }

const std::string& bundle_directory() { return state().bundle_directory; }

void set_working_directory(std::string_view directory) { state().working_directory = directory_path(directory); }

const std::string& working_directory() { return state().working_directory; }

void reset_save_directory() { state().save_directory.clear(); }

}  // namespace data

std::string File_GetSaveDirectory() {
    SaveAreaState& s = state();
    if (!s.save_directory.empty() || s.game_name.empty()) return s.save_directory;
    const std::string folder = s.roaming ? platform::user_config_folder() : platform::user_data_folder();
    if (folder.empty()) return s.save_directory;
    s.save_directory = (folder == "/" ? "" : folder) + "/" + s.game_name + "/";
    StartupConsole->Output("SavePrePend = %s\n", s.save_directory.c_str());
    return s.save_directory;
}

int32_t File_ResolveSavePath(char* output, const char* name) {
    output[0] = '\0';
    if (name == nullptr || name[0] == '\0') return -1;
    const std::string current = File_GetCurrentDirectory();
    const std::string full = data::full_path(name, current);
    const bool granted = PathList_Matches(PathList_Write(), full.c_str());
    const std::string save = File_GetSaveDirectory();
    const std::string& working = data::working_directory();
    std::string resolved;
    bool inside = true;
    // A path already inside the save area is checked first: the save area may itself lie
    // inside the current directory (a game started from the home folder), and re-rooting such
    // a path would nest the save area inside itself.
    if (starts_with(full, save)) {
        resolved = full;
    } else if (!save.empty() && !current.empty() && under_directory(full, current)) {
        resolved = save + rest_after(full, current);
    } else if (!save.empty() && starts_with(full, working)) {
        resolved = save + full.substr(working.size());
    } else {
        inside = false;
        if (sandbox_off() || granted) {
            resolved = full;
        } else {
            refuse(full);
            return 0;
        }
    }
    if (resolved.size() >= data::kFilePathCapacity ||
        (inside && !granted && !sandbox_off() && !stays_in_save_area(resolved, save))) {
        refuse(full);
        return 0;
    }
    store(output, resolved);
    if (inside && granted) DebugConsole_Printf("Warning! Save location - redirected to: '%s'\n", output);
    return 0;
}

int32_t File_ResolveBundlePath(char* output, const char* name) {
    output[0] = '\0';
    if (name == nullptr) return -1;
    const std::string current = File_GetCurrentDirectory();
    const std::string full = data::full_path(name, current);
    if (full.empty()) return 0;
    const std::string& bundle = data::bundle_directory();
    const std::string& working = data::working_directory();
    std::string resolved;
    if (!bundle.empty() && !current.empty() && under_directory(full, current)) {
        // The rest keeps the separator after the current directory: the joined path holds two
        // separators in a row, which the file system accepts.
        resolved = starts_with(full, bundle) ? full : bundle + full.substr(current.size());
    } else if (!bundle.empty() && starts_with(full, working)) {
        resolved = bundle + full.substr(working.size());
    } else if (sandbox_off() || PathList_Matches(PathList_Read(), full.c_str())) {
        resolved = full;
    }
    store(output, resolved);
    return 0;
}

bool File_TestOpenRead(const char* path) {
    if (path == nullptr || path[0] == '\0' || Directory_Exists(path)) return false;
    FILE* file = File_OpenUtf8(path, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool File_ExistsInBundle(const char* name) {
    char path[data::kFilePathCapacity];
    File_ResolveBundlePath(path, name);
    return File_TestOpenRead(path);
}

bool File_ExistsInSaveArea(const char* name) {
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    return File_TestOpenRead(path);
}

FILE* File_OpenUtf8(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr || path[0] == '\0') return nullptr;
    return std::fopen(data::system_path(path).c_str(), mode);
}

char* File_ReadAll(const char* path, int32_t* size) {
    if (path == nullptr || Directory_Exists(path)) return nullptr;
    FILE* file = File_OpenUtf8(path, "rb");
    if (file == nullptr) return nullptr;
    std::setvbuf(file, nullptr, _IOFBF, 32 * 1024);
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 || length > INT32_MAX - 2 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    char* block = static_cast<char*>(QX_ALLOC(size_t(length) + 1, false));
    if (block == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    const size_t read = std::fread(block, 1, size_t(length), file);
    std::fclose(file);
    // A file that shrank while being read: keep what was read, and say so through the size,
    // so that no caller takes the uninitialised tail for data.
    block[read] = '\0';
    if (size != nullptr) *size = int32_t(read);
    return block;
}

char* File_ReadAllFromBundle(const char* name, int32_t* size) {
    char path[data::kFilePathCapacity];
    File_ResolveBundlePath(path, name);
    return File_ReadAll(path, size);
}

char* File_ReadAllFromSaveArea(const char* name, int32_t* size) {
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    return File_ReadAll(path, size);
}

bool File_WriteAllToSaveArea(const char* name, const void* bytes, int32_t count) {
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    if (path[0] == '\0' || count < 0 || (bytes == nullptr && count > 0)) return false;
    File_EnsureParentDirectory(path);
    FILE* file = File_OpenUtf8(path, "wb");
    if (file == nullptr) return false;
    const bool written = count == 0 || std::fwrite(bytes, 1, size_t(count), file) == size_t(count);
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool File_DeleteInSaveArea(const char* name) {
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    if (path[0] == '\0') return false;
    return std::remove(data::system_path(path).c_str()) == 0;
}

bool File_EnsureParentDirectory(const char* path) {
    if (path == nullptr) return false;
    if (std::strlen(path) >= data::kFilePathCapacity) return false;
    std::string directory = Path_GetDirectory(path, false);
    if (directory.empty()) {
        // "/file": the parent is the root, which exists; "file": no directory part.
        return true;
    }
    return Directory_CreateRecursive(directory.data());
}

void IO_OptionsIniHook(IniFile*) {}

void Cloud_PlatformHook() {}

void Cloud_SyncHook(void (*)(void*), void*) {}
