// A scratch folder for the data-file tests, on state that every folder has reset before and resets
// after: the debug console logs into scratch/debug.log and the output console into
// scratch/output.log (so a test reads what was logged).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/game_header.h"
#include "data/save_area.h"
#include "datafile/minimal_game.h"
#include "host/command_line.h"
#include "host/data_file.h"
#include "host/options.h"
#include "host_reset.h"
#include "render/texture_chunks.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"

namespace data_file_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t u32_at(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

inline void put_u32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Body offset of the first chunk with `tag` (walking the container); 0 when absent.
inline size_t chunk_body(const std::vector<uint8_t>& f, const char* tag)
{
    for (size_t at = 8; at + 8 <= f.size(); at += 8 + u32_at(f, at + 4))
        if (std::string(f.begin() + long(at), f.begin() + long(at) + 4) == tag) return at + 8;
    return 0;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-data-" + std::to_string(seed()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
        saved_data = std::getenv("XDG_DATA_HOME") != nullptr ? std::getenv("XDG_DATA_HOME") : "";
        saved_config = std::getenv("XDG_CONFIG_HOME") != nullptr ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        host_test::reset_all_state();
        host::command_line().debug_output_file = (root / "debug.log").string();
        host::command_line().output_file = (root / "output.log").string();
        host::configure_consoles_from_command_line();
        // The minimal game calls this builtin; its function chunk links only with it known.
        int32_t id = -1;
        if (!Function_LookupByName("show_debug_message", &id))
            Builtin_Register("show_debug_message", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, -1, false);
    }

    void TearDown() override
    {
        host_test::reset_all_state();
        restore_env("XDG_DATA_HOME", saved_data);
        restore_env("XDG_CONFIG_HOME", saved_config);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string debug_log() const { return read_text(root / "debug.log"); }
    std::string output_log() const { return read_text(root / "output.log"); }

    // Writes the bytes as the game file and names it on the command line.
    std::string use_game_file(const std::vector<uint8_t>& bytes, const std::string& name = "min.win")
    {
        const std::string path = (root / name).string();
        EXPECT_TRUE(datafile::write_file(path, bytes));
        host::command_line().game_file = path;
        host::command_line().has_game_file = true;
        return path;
    }

    // RunnerLoadGame and pass 1, as the start-up runs them; false when the file was not read.
    bool load_and_scan(const std::vector<uint8_t>& bytes)
    {
        use_game_file(bytes);
        if (!RunnerLoadGame()) return false;
        const runtime::FileView& f = runtime::loaded_game_file();
        GameData_ScanHeaderChunks(f.base, f.size);
        return true;
    }

    static void restore_env(const char* name, const std::string& value)
    {
        if (value.empty()) ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
    }

    fs::path root;
    std::string saved_data;
    std::string saved_config;
};

}  // namespace data_file_test
