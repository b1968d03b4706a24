// A scratch save area for a test's lifetime, and PNG files of it read back as pixels.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/save_area.h"
#include "render/png_decode.h"

namespace render_test {

namespace fs = std::filesystem;

// A scratch save area for the test's lifetime: XDG_DATA_HOME and the game folder (the current
// directory) inside a temporary folder; everything is put back afterwards.
struct ScratchSaveArea {
    ScratchSaveArea() {
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-pages-" + std::to_string(seed()) + std::to_string(getpid()));
        fs::create_directories(root / "game");
        cwd = fs::current_path();
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data = old;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::current_path(root / "game");
        data::set_save_area_game("pagestest", false);
        data::set_working_directory((root / "game").string() + "/");
        data::reset_save_directory();
    }
    ~ScratchSaveArea() {
        fs::current_path(cwd);
        if (saved_data) ::setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        data::set_save_area_game("", false);
        data::set_working_directory("");
        data::reset_save_directory();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, cwd;
    std::optional<std::string> saved_data;
};

// The pixels of a PNG file as 0xAABBGGRR words, rows top first; empty when it cannot be read.
inline std::vector<uint32_t> ReadPng(const fs::path& file, int32_t* w, int32_t* h) {
    std::vector<uint8_t> bytes(fs::file_size(file));
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    uint8_t* decoded = read ? PNG_DecodeToRGBA(bytes.data(), bytes.size(), w, h, false) : nullptr;
    if (!decoded) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(*w) * static_cast<size_t>(*h));
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = decoded[i * 4] | decoded[i * 4 + 1] << 8 | decoded[i * 4 + 2] << 16 |
                    static_cast<uint32_t>(decoded[i * 4 + 3]) << 24;
    }
    PNG_FreeDecoded();
    return pixels;
}

}  // namespace render_test
