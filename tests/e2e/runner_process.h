// Runs the built runner (`tamborell`) as a child process in a scratch folder, with SDL's
// offscreen video and dummy audio drivers and the save areas inside the folder, and collects
// its standard output, standard error and exit code. Also writes the minimal game file (min.win)
// that the end-to-end tests start it on.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "datafile/minimal_game.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The definition of the minimal game as the runner starts it: its code uses a variable and a
// builtin function that the runner registers, and the runner links both names at load.
inline datafile::MinimalGameDefinition runner_game_definition()
{
    datafile::MinimalGameDefinition def;
    def.function_name = "room_goto";
    return def;
}

// The minimal game written by tools/datafile.
inline std::vector<uint8_t> minimal_game(const datafile::MinimalGameDefinition& def = runner_game_definition())
{
    return datafile::write_minimal_game(def);
}

// True when `tool` is an executable on PATH.
inline bool on_path(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / tool;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs `command` through the shell with `env` added; its standard output.
inline std::string shell_output(const std::string& env, const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((env + " " + command).c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

struct RunResult {
    bool exited = false;   // ended by itself (not killed by the time limit)
    int exit_code = -1;    // when it exited
    int signal = 0;        // when a signal ended it
    std::string out;
    std::string err;
};

class RunnerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-e2e-" + std::to_string(seed()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Writes bytes into the scratch folder; the path.
    std::string write_game(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = root / name;
        EXPECT_TRUE(datafile::write_file(path.string(), bytes));
        return path.string();
    }

    // This process's environment without its SDL_ and XDG_ settings (nor the entries that start
    // with one of `also_drop`), then SDL's `video_driver`, the dummy audio driver and the save
    // areas inside the scratch folder.
    std::vector<std::string> child_environment(const std::string& video_driver,
                                               const std::vector<std::string>& also_drop = {}) const
    {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool drop = entry.rfind("SDL_", 0) == 0 || entry.rfind("XDG_", 0) == 0;
            for (const std::string& prefix : also_drop) drop = drop || entry.rfind(prefix, 0) == 0;
            if (!drop) env_text.push_back(entry);
        }
        env_text.push_back("SDL_VIDEODRIVER=" + video_driver);
        env_text.push_back("SDL_AUDIODRIVER=dummy");
        env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env_text.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        return env_text;
    }

    // child_environment for a runner in a real X window under xvfb-run, with `asan_options` added
    // to the sanitizer's options (when there are any).
    std::vector<std::string> x11_environment(const std::vector<std::string>& also_drop,
                                             const std::string& asan_options = "") const
    {
        std::vector<std::string> env_text = child_environment("x11", also_drop);
        if (asan_options.empty()) return env_text;
        auto asan = std::find_if(env_text.begin(), env_text.end(),
                                 [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
        if (asan == env_text.end()) env_text.push_back("ASAN_OPTIONS=" + asan_options);
        else *asan += ":" + asan_options;
        return env_text;
    }

    // Starts `argv` (its program looked up on PATH when the name has no slash) in the scratch
    // folder with the environment `env_text`, its standard output and error going to the files
    // `out_name` and `err_name` there; its pid, or -1 (a failure is recorded).
    pid_t spawn_in_root(std::vector<std::string> argv_text, std::vector<std::string> env_text,
                        const std::string& out_name, const std::string& err_name)
    {
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (root / out_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (root / err_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot start " << argv_text[0];
        return rc == 0 ? pid : -1;
    }

    // Starts the runner with `args` in the scratch folder; its pid.
    pid_t start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv_text = {QX_TAMBORELL_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return spawn_in_root(std::move(argv_text), child_environment("offscreen"), "stdout.txt", "stderr.txt");
    }

    // Waits for the process to end until `deadline`, then kills it; true when it ended by
    // itself (also when an earlier wait has already collected it). `status` gets its wait
    // status.
    static bool wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status)
    {
        for (;;) {
            const pid_t done = ::waitpid(pid, status, WNOHANG);
            if (done == pid || (done < 0 && errno == ECHILD)) return true;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits for the process to end (killed after `limit`) and collects what it wrote.
    RunResult finish(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        RunResult result;
        if (pid <= 0) return result;
        int status = 0;
        if (!wait_or_kill(pid, std::chrono::steady_clock::now() + limit, &status))
            ADD_FAILURE() << "the runner did not end in time";
        if (WIFEXITED(status)) {
            result.exited = true;
            result.exit_code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        result.out = read_text(root / "stdout.txt");
        result.err = read_text(root / "stderr.txt");
        return result;
    }

    RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    // Waits until the process's standard output holds `text`; false after `limit`.
    bool wait_for_output(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_text(root / "stdout.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string file_text(const std::string& name) const { return read_text(root / name); }

#ifdef QX_GAMEDRIVER_PATH
    // Writes the scenario and runs the game driver on it (with the data file beside the driver);
    // the runner's own output goes to "runner.txt".
    RunResult drive(const std::string& scenario)
    {
        std::ofstream(root / "scenario.txt") << scenario;
        const pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, "scenario.txt", "-log", "runner.txt"},
                                        child_environment("offscreen"), "stdout.txt", "stderr.txt");
        return finish(pid);
    }
#endif

    fs::path root;
};

}  // namespace e2e
