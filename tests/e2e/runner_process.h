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

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

// The minimal game written by tools/datafile, as the runner starts it: no names for the game's
// code to bind (the game has no compiled routines).
inline std::vector<uint8_t> minimal_game()
{
    datafile::MinimalGameDefinition def;
    def.variable_name.clear();
    def.function_name.clear();
    return datafile::write_minimal_game(def);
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

    // Starts the runner with `args` in the scratch folder; its pid.
    pid_t start(const std::vector<std::string>& args)
    {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("SDL_", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
            env_text.push_back(entry);
        }
        env_text.push_back("SDL_VIDEODRIVER=offscreen");
        env_text.push_back("SDL_AUDIODRIVER=dummy");
        env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env_text.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);

        std::vector<std::string> argv_text = {QX_TAMBORELL_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (root / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, QX_TAMBORELL_PATH, &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot start " << QX_TAMBORELL_PATH;
        return rc == 0 ? pid : -1;
    }

    // Waits for the process to end (killed after `limit`) and collects what it wrote.
    RunResult finish(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        RunResult result;
        if (pid <= 0) return result;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the runner did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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

    fs::path root;
};

}  // namespace e2e
