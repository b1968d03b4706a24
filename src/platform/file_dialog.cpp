#include "platform/file_dialog.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool choose_file_to_open(std::string& path) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    // The arguments are fixed texts: nothing from outside reaches the helper's command line.
    char* const argv[] = {const_cast<char*>("zenity"), const_cast<char*>("--file-selection"),
                          const_cast<char*>("--file-filter=All Files (*.*) | *"), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "zenity", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return false;
    }
    std::string output;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], chunk, sizeof chunk);
        if (n > 0) {
            output.append(chunk, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;  // cancelled or failed
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return false;
    path = output;
    return true;
}

}  // namespace platform
