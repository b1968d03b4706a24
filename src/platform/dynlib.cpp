/*
 * Wraps dlopen and dlsym so that a null result leaves a message in a string of the calling thread.
 * A success does not clear that string, so last_library_error describes the latest call only right
 * after it returned null.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

namespace {
thread_local std::string g_last_error;

void remember_error(const char* fallback) {
    // dlerror hands out a pending message once; the bare calls before dlopen and dlsym drop stale
    // ones.
    const char* message = ::dlerror();
    g_last_error = message != nullptr ? message : fallback;
}
}  // namespace

void* load_library(const char* absolute_path) {
    if (absolute_path == nullptr || absolute_path[0] != '/') {
        g_last_error = "not an absolute path";
        return nullptr;
    }
    ::dlerror();
    void* handle = ::dlopen(absolute_path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) remember_error("cannot load library");
    return handle;
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        g_last_error = "no library or no name";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, name);
    if (address == nullptr) remember_error("symbol not found");
    return address;
}

std::string last_library_error() { return g_last_error; }

}  // namespace platform
