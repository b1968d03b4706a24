/*
 * Lists the names holding "@" in one folder, splits each into parts, creates and opens the folders
 * step by step and moves the file into the innermost one. Work goes through open descriptors
 * rather than rebuilt paths, so renaming a folder on the way cannot redirect a move.
 */
#include "platform/flattened_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool plain_part(const std::string& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('\\') == std::string::npos;
}

bool movable_file(int dir, const char* name)
{
    struct stat st;
    if (name[0] == '.') return false;  // hidden
    // The link itself is examined, not its target, so a symbolic link fails the regular-file test
    // below.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// Creates (when missing) and opens each folder of `parts` but the last, never following a
// symbolic link; the descriptor of the innermost folder, or -1.
int open_target_folder(int dir, const std::vector<std::string>& parts)
{
    // A duplicate, because the loop closes each folder once the next is open, and the caller still
    // needs its own descriptor.
    int current = dup(dir);
    for (size_t i = 0; current >= 0 && i + 1 < parts.size(); ++i) {
        // An existing entry is fine here; if it is not a real folder, the openat below refuses it.
        if (mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            close(current);
            return -1;
        }
        const int next = openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(current);
        current = next;
    }
    return current;
}

// Moves without ever replacing: renameat2's no-replace flag, or a hard link and unlink where the
// file system does not support the flag (the link fails when the target exists).
bool move_no_replace(int from_dir, const char* from, int to_dir, const char* to)
{
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(from_dir, from, to_dir, to, 0) != 0) return false;
    // The file has both names for a moment; the old one goes only after the link succeeded.
    unlinkat(from_dir, from, 0);
    return true;
}

}  // namespace

bool split_flattened_name(const std::string& name, std::vector<std::string>* parts)
{
    parts->clear();
    if (name.find('@') == std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('@', start);
        parts->push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (!plain_part(parts->back())) return false;
        if (at == std::string::npos) return true;
        start = at + 1;
    }
}

int restore_flattened_names(const std::string& directory)
{
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    std::vector<std::string> names;
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and `dir`
    // stays usable for the moves.
    const int listing_fd = dup(dir);
    DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    // Names are gathered before anything moves, since changing a folder while reading it can skip
    // or repeat entries.
    if (listing != nullptr) {
        while (const dirent* entry = readdir(listing))
            if (std::string(entry->d_name).find('@') != std::string::npos) names.emplace_back(entry->d_name);
        closedir(listing);
    } else if (listing_fd >= 0) {
        close(listing_fd);
    }
    int moved = 0;
    std::vector<std::string> parts;
    for (const std::string& name : names) {
        if (!movable_file(dir, name.c_str()) || !split_flattened_name(name, &parts)) continue;
        const int target = open_target_folder(dir, parts);
        if (target < 0) continue;
        if (move_no_replace(dir, name.c_str(), target, parts.back().c_str())) ++moved;
        close(target);
    }
    close(dir);
    return moved;
}

}  // namespace platform
