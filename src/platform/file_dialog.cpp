/*
 * Starts the helper with its standard output tied to a pipe, gathers the text until the pipe
 * closes, then waits for the child and lets its exit code decide. The file chooser is a thin layer
 * that also refuses an empty path.
 */
#include "platform/file_dialog.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool run_dialog_helper(const std::vector<std::string>& arguments, std::string& output) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec; only this copy on standard output survives in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    static char helper[] = "zenity";
    argv.push_back(helper);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return false;
    }
    output.clear();
    char chunk[1024];
    // End of file arrives only because the parent has closed its own write end. Reading before
    // waitpid matters too: a child facing a full pipe would never exit.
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
    return true;
}

bool choose_file_to_open(std::string& path) {
    std::string output;
    if (!run_dialog_helper({"--file-selection", "--file-filter=All Files (*.*) | *"}, output) || output.empty())
        return false;
    path = output;
    return true;
}

}  // namespace platform
