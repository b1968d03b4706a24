/*
 * Answers questions about files and directories, creates, deletes and renames them, and splits
 * path text, using std::filesystem and the platform layer. Path arguments pass through system_path
 * before they reach the file system, while the splitting functions work on the text as given. File
 * system errors come back as return values through error codes. Directory_DeleteRecursive and
 * delete_entry call each other down a tree. The one piece of shared state is the temporary
 * directory, which is empty until File_InitTempDirectory has run.
 */
#include "data/file_services.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_dialog.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

namespace fs = std::filesystem;

namespace {

std::string g_temp_directory;

// Deletes one entry of a directory being emptied; `status` is the entry's own (links not followed).
bool delete_entry(const fs::path& entry, fs::file_status status) {
    std::error_code error;
    // Read-only entries are made writable first: a directory without its write permission
    // cannot have its entries removed.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none && !fs::is_symlink(status)) {
        // fs::permissions follows links and would change the target, which is why links are left
        // out above. The add option keeps the other permission bits.
        fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, error);
        if (error) return false;
    }
    // By its own status a link to a directory is not a directory, so the link alone is removed and
    // its target stays.
    if (fs::is_directory(status)) return Directory_DeleteRecursive(entry.c_str());
    return fs::remove(entry, error) && !error;
}

}  // namespace

namespace data {

std::string system_path(const char* path) {
    std::string converted = path != nullptr ? path : "";
    for (char& c : converted)
        if (c == '\\') c = '/';
    return converted;
}

bool name_stays_below(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (is_path_separator(name[0])) return false;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    const char* part = name;
    // The loop has no end condition because the terminator must also close the last part, as in
    // "a/..". Only a whole part of two dots is refused: "a/../b" fails, "a..b" and "..." pass.
    for (const char* p = name;; ++p) {
        if (is_path_separator(*p) || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') break;
            part = p + 1;
        }
    }
    return true;
}

}  // namespace data

bool Directory_Exists(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::error_code error;
    return fs::is_directory(data::system_path(path), error);
}

bool File_IsPlainFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::error_code error;
    return fs::is_regular_file(data::system_path(path), error);
}

bool Directory_Create(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::error_code error;
    // create_directory gives false for a directory that already exists, so true means it was made
    // by this call. The parent must exist.
    return fs::create_directory(data::system_path(path), error) && !error;
}

bool Directory_CreateRecursive(char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    size_t length = std::strlen(path);
    // This shortens the caller's own buffer. For "/a/b/" with neither directory present, the path
    // becomes "/a/b", the recursion on "/a" creates that first, and "/a/b" follows. A lone
    // separator is kept, as it is the root.
    if (length > 1 && data::is_path_separator(path[length - 1])) path[--length] = '\0';
    if ((length == 1 && data::is_path_separator(path[0])) || Directory_Exists(path)) return true;
    std::string parent = Path_GetDirectory(path, false);
    // A path directly under the root has the root as its parent, which always exists.
    if (parent.empty() && data::is_path_separator(path[0])) return Directory_Create(path);
    if (parent != path) {
        if (!Directory_CreateRecursive(parent.data())) return false;
        return Directory_Create(path);
    }
    return true;
}

bool Directory_DeleteRecursive(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const fs::path directory = data::system_path(path);
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return false;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        const fs::file_status status = it->symlink_status(error);
        if (error || !delete_entry(it->path(), status)) return false;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete; only this test tells the two apart. Entries deleted before a failure
    // stay deleted.
    if (error) return false;
    return fs::remove(directory, error) && !error;
}

int32_t File_Rename(const char* oldPath, const char* newPath) {
    if (oldPath == nullptr || newPath == nullptr) return -1;
    return platform::rename_no_replace(data::system_path(oldPath).c_str(), data::system_path(newPath).c_str());
}

std::string File_GetCurrentDirectory() {
    std::error_code error;
    std::string current = fs::current_path(error).string();
    if (error) return {};
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    return current;
}

std::string File_InitTempDirectory() {
    g_temp_directory = platform::temp_folder();
    return g_temp_directory;
}

std::string File_GetTempDirectory() { return g_temp_directory; }

std::string Path_GetDirectory(const char* path, bool keepSeparator) {
    if (path == nullptr) return {};
    const char* last = nullptr;
    for (const char* c = path; *c != '\0'; ++c)
        if (data::is_path_separator(*c)) last = c;
    // Text without a separator has no directory part. For "a/b.txt" the result is "a", or "a/"
    // with keepSeparator; "/a" without it gives an empty string, which Directory_CreateRecursive
    // handles separately.
    if (last == nullptr) return {};
    return std::string(path, size_t(last - path) + (keepSeparator ? 1 : 0));
}

std::string Filename_GetDrive(const char*) { return {}; }

std::string Filename_GetExtension(const char* path) {
    if (path == nullptr) return {};
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr ? std::string(dot) : std::string();
}

std::string Filename_GetName(const char* path) {
    if (path == nullptr) return {};
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (data::is_path_separator(*c)) name = c + 1;
    // A path that ends in a separator gives an empty name.
    return name;
}

void File_PlatformShutdownHook() {}

std::string File_OpenDialog() {
    std::string chosen;
    if (!platform::choose_file_to_open(chosen)) return {};
    return chosen;
}
