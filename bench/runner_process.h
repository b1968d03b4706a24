// Whole-process benchmarks of the runner: starting `tamborell` (and the peer engine) as child
// processes with SDL's drivers chosen, the runner's presents logged by the preloaded
// tools/present_log library, and the benchmark moved under an X server when it needs one.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// This process's environment without SDL_, XDG_ and LD_PRELOAD settings, then SDL's
// `video_driver`, the dummy audio driver, the save areas in `scratch` and the `extra` entries.
inline std::vector<std::string> child_environment(const std::string& video_driver, const std::string& scratch,
                                                  const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SDL_", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("SDL_VIDEODRIVER=" + video_driver);
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("XDG_DATA_HOME=" + scratch + "/data");
    env.push_back("XDG_CONFIG_HOME=" + scratch + "/config");
    // The preloaded library comes before a sanitizer build's runtime.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts `argv` in `dir` with `env`, its output discarded; the pid, or -1.
inline pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& dir)
{
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline bool on_path(const std::string& tool)
{
    const std::string command = "command -v '" + tool + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs this benchmark again under xvfb-run when there is no X display; returns only when there
// is one (or no xvfb-run to make one, false then).
inline bool ensure_x_display(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') return true;
    if (!on_path("xvfb-run")) return false;
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24"};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp("xvfb-run", raw.data());
    return false;
}

inline double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A fresh scratch folder under the temporary directory.
inline std::string make_scratch(const char* name)
{
    std::string path = std::string("/tmp/") + name + "-XXXXXX";
    return ::mkdtemp(path.data()) != nullptr ? path : std::string("/tmp");
}

}  // namespace bench
