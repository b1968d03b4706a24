// The preload library of present_log.h: wraps SDL_GL_SwapWindow and appends the monotonic time
// of every present, in microseconds, one line each, to the file named by QX_PRESENT_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using SwapWindow = void (*)(void*);

int log_file()
{
    static int fd = [] {
        const char* path = std::getenv("QX_PRESENT_LOG");
        return path != nullptr ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(void* window)
{
    static auto real = reinterpret_cast<SwapWindow>(::dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (real != nullptr) real(window);
    const int fd = log_file();
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    if (n > 0) (void)!::write(fd, line, size_t(n));
}
