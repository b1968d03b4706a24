// The running executable's full path, as the system reports it (/proc/self/exe), and its folder.
//
// Lifetime: read once on first use and kept for the life of the process.
// Thread: any thread (the first use is guarded by the static initialisation of the cache).
// Failure: an empty text when the system cannot tell (no /proc).
#pragma once

#include <string>

namespace platform {

// The executable's absolute path (UTF-8 bytes as the file system holds them).
const std::string& executable_path();
// The executable's folder with a trailing "/"; empty when the path is unknown.
std::string executable_directory();

}  // namespace platform
