#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

int rename_no_replace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return EINVAL;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // Some file systems (older network and FUSE ones) cannot refuse atomically; fall back to a
    // check followed by a plain rename there, which keeps the rule outside of races.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    struct stat target;
    if (::lstat(to, &target) == 0) return EEXIST;
    return std::rename(from, to) == 0 ? 0 : errno;
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
    return found->pw_dir;
}

}  // namespace platform
