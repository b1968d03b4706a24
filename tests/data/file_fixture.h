// The data-structure runtime of ds_fixture.h with the file areas in a scratch folder: the game
// folder (the bundle, the working and the current directory) is <root>/game, the save area
// <root>/data/tamborell ($XDG_DATA_HOME), the configuration folder <root>/config
// ($XDG_CONFIG_HOME); the "DS..", "Buffers.." and "File.." families are registered.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "data/buffer_table.h"
#include "data/file_family.h"
#include "data/save_area.h"
#include "ds_fixture.h"

namespace file_test {

namespace fs = std::filesystem;
using namespace ds_test;

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Restores an environment variable when it goes.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name)
    {
        if (const char* v = std::getenv(name)) saved_ = v;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class FileTest : public DsTest {
protected:
    void SetUp() override
    {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-files-" + std::to_string(seed()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root / "game");
        root = fs::canonical(root);
        game = root / "game";
        saveDir = root / "data" / "tamborell";
        fs::create_directories(saveDir);
        savedCwd = fs::current_path();
        dataHome.emplace("XDG_DATA_HOME", (root / "data").string());
        configHome.emplace("XDG_CONFIG_HOME", (root / "config").string());
        DsTest::SetUp();
        fs::current_path(game);
        data::set_save_area_game("tamborell", false);
        data::set_bundle_directory(game.string());
        data::set_working_directory(game.string());
        Buffer_RegisterBuiltins();
        data::register_file_family(data::file_family_rows());
    }
    void TearDown() override
    {
        DsTest::TearDown();
        fs::current_path(savedCwd);
        configHome.reset();
        dataHome.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root, game, saveDir, savedCwd;
    std::optional<EnvVar> dataHome, configHome;
};

}  // namespace file_test
