#include "platform/executable_path.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

std::string read_exe_link()
{
    // The link's target can be longer than PATH_MAX on some file systems: grow until it fits.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

const std::string& executable_path()
{
    static const std::string path = read_exe_link();
    return path;
}

std::string executable_directory()
{
    const std::string& path = executable_path();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform
