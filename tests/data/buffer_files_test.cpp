// Buffers saved to and loaded from files through the save area and the bundle, in a scratch
// folder: the user's data folder and the game folder (also the current directory) lie inside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/data_state.h"
#include "data/save_area.h"
#include "runtime/builtin_table.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class BufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        std::random_device seed;
        root = fs::temp_directory_path() / ("qx-buffers-" + std::to_string(seed()) + std::to_string(::getpid()));
        fs::create_directories(root / "game");
        root = fs::canonical(root);
        game = root / "game";
        savedCwd = fs::current_path();
        if (const char* v = std::getenv("XDG_DATA_HOME")) savedData = v;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::current_path(game);
        data::set_save_area_game("tamborell", false);
        data::set_bundle_directory(game.string());
        data::set_working_directory(game.string());
        saveDir = root / "data" / "tamborell";
    }
    void TearDown() override {
        fs::current_path(savedCwd);
        if (savedData) ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void reset() {
        data::reset_state();
        runtime::reset_state();
    }

    static std::unique_ptr<IBuffer> make(int32_t size, int32_t kind) {
        return std::unique_ptr<IBuffer>(IBuffer_Create(size, kind, 1));
    }
    static std::string bytes_of(const IBuffer& b) { return std::string(reinterpret_cast<char*>(b.data), size_t(b.size)); }

    fs::path root, game, savedCwd, saveDir;
    std::optional<std::string> savedData;
};

// The used bytes (or a range of them) go to the save area; loading reads them back, from the save
// area first and the bundle second, with the offsets and kinds of LoadFromFile.
TEST_F(BufferFiles, SaveAndLoadThroughTheSaveArea) {
    auto b = make(1, buffer_grow);
    b->WriteBlock("TAMBORELL", 1, 9);
    ASSERT_TRUE(b->SaveToFile("saves/slot1.bin", 0, -1));
    EXPECT_EQ(read_file(saveDir / "saves" / "slot1.bin"), "TAMBORELL");
    ASSERT_TRUE(b->SaveToFile("part.bin", 3, 4));
    EXPECT_EQ(read_file(saveDir / "part.bin"), "BORE");

    std::unique_ptr<IBuffer> loaded(IBuffer::IBuffer_Empty());
    EXPECT_EQ(loaded->LoadFromFile("saves/slot1.bin", 0, -1, 0), 1);
    EXPECT_EQ(bytes_of(*loaded), "TAMBORELL");
    EXPECT_EQ(loaded->used_size, 9);

    // A fixed buffer takes what fits after the destination; a wrap buffer goes round.
    auto fixed = make(6, buffer_fixed);
    EXPECT_EQ(fixed->LoadFromFile("saves/slot1.bin", 3, 10, 2), 1);
    EXPECT_EQ(bytes_of(*fixed), std::string("\0\0BORE", 6));
    auto wrap = make(4, buffer_wrap);
    EXPECT_EQ(wrap->LoadFromFile("part.bin", 0, -1, 3), 1);
    EXPECT_EQ(bytes_of(*wrap), "OREB");

    // The bundle serves names the save area does not have; the save area wins when both do.
    write_file(game / "level.dat", "bundle");
    write_file(game / "part.bin", "ignored");
    std::unique_ptr<IBuffer> level(IBuffer::IBuffer_Empty());
    EXPECT_EQ(level->LoadFromFile("level.dat", 0, -1, 0), 1);
    EXPECT_EQ(bytes_of(*level), "bundle");
    std::unique_ptr<IBuffer> part(IBuffer::IBuffer_Empty());
    part->LoadFromFile("part.bin", 0, -1, 0);
    EXPECT_EQ(bytes_of(*part), "BORE");

    // Missing files and names outside both areas are refused; an outside name is never written.
    EXPECT_EQ(level->LoadFromFile("missing.bin", 0, -1, 0), 0);
    const std::string outside = (root / "elsewhere.bin").string();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b->SaveToFile(outside.c_str(), 0, -1));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(outside));
    // An empty buffer saves an empty file.
    std::unique_ptr<IBuffer> empty(IBuffer::IBuffer_Empty());
    EXPECT_TRUE(empty->SaveToFile("empty.bin", 0, -1));
    EXPECT_TRUE(fs::exists(saveDir / "empty.bin"));
    EXPECT_EQ(fs::file_size(saveDir / "empty.bin"), 0u);
}

// buffer_save and buffer_load through the builtins; a file that cannot be opened gives -1 and the
// console line.
TEST_F(BufferFiles, BuiltinsSaveAndLoad) {
    Buffer_RegisterBuiltins();
    const int32_t id = BufferManager_CreateBuffer(4, buffer_fixed, 1);
    BufferManager_WriteBytes(id, "dice", 4);
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_LookupByName(name, &index));
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(nullptr, nullptr, result, int32_t(pointers.size()), index, pointers.data());
        return result;
    };
    auto text = [](const char* t) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, t);
        return v;
    };
    RValue name = text("dice.bin");
    EXPECT_EQ(call("buffer_save", {RValue_MakeReal(id), name}).real, 0);
    EXPECT_EQ(read_file(saveDir / "dice.bin"), "dice");
    const RValue loaded = call("buffer_load", {name});
    ASSERT_GE(loaded.real, 0);
    IBuffer* b = BufferManager_GetBuffer(int32_t(loaded.real));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bytes_of(*b), "dice");
    EXPECT_EQ(b->kind, buffer_grow);

    call("buffer_load_partial", {RValue_MakeReal(id), name, RValue_MakeReal(2), RValue_MakeReal(2), RValue_MakeReal(0)});
    EXPECT_EQ(bytes_of(*BufferManager_GetBuffer(id)), "cece");

    RValue missing = text("missing.bin");
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("buffer_load", {missing}).real, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"), std::string::npos)
        << printed;
    EXPECT_EQ(BufferManager_CountBuffers(nullptr), 2);
    RValue_Release(&name);
    RValue_Release(&missing);
}

}  // namespace
