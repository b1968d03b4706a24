// A scratch folder for the file tests of the host: the process's current directory, the user's
// data and configuration folders (XDG_DATA_HOME, XDG_CONFIG_HOME) and the game folder all point
// inside it while a test runs, on state that every folder has reset before and resets after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "data/path_grants.h"
#include "data/save_area.h"
#include "host/command_line.h"
#include "host/options.h"
#include "host_reset.h"

namespace host_files_test {

namespace fs = std::filesystem;

inline std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

inline void restore_env(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-host-" + std::to_string(seed()) + std::to_string(::getpid()));
        fs::create_directories(root);
        root = fs::canonical(root);
        game = root / "game";
        fs::create_directories(game);
        saved_cwd = fs::current_path();
        saved_data = get_env("XDG_DATA_HOME");
        saved_config = get_env("XDG_CONFIG_HOME");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        fs::current_path(game);
        host_test::reset_all_state();
        data::set_save_area_game("tamborell", false);
        data::set_bundle_directory(game.string());
        data::set_working_directory(game.string());
        data::reset_save_directory();
    }

    void TearDown() override {
        fs::current_path(saved_cwd);
        restore_env("XDG_DATA_HOME", saved_data);
        restore_env("XDG_CONFIG_HOME", saved_config);
        host_test::reset_all_state();
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    // The save directory that the fixture's settings give.
    std::string save_dir() const { return (root / "data" / "tamborell").string() + "/"; }

    std::string resolve_save(const char* name) {
        char out[data::kFilePathCapacity];
        File_ResolveSavePath(out, name);
        return out;
    }
    std::string resolve_bundle(const char* name) {
        char out[data::kFilePathCapacity];
        File_ResolveBundlePath(out, name);
        return out;
    }

    fs::path root, game, saved_cwd;
    std::optional<std::string> saved_data, saved_config;
};

}  // namespace host_files_test
