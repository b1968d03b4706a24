#include "runtime/chunk_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/game_file_view.h"

namespace {

using runtime::ChunkReader;
using runtime::FileView;

// A 48-byte file: a body of 16 bytes at 16 (a table of two offsets, then a float), and the text
// "name" at 40.
struct SmallFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(48, 0);
    SmallFile()
    {
        put(16, 2);            // the table's count
        put(20, 40);           // offset of the text
        put(24, 0xFFFFFFF0u);  // -16
        const float f = 1.5f;
        std::memcpy(bytes.data() + 28, &f, 4);
        std::memcpy(bytes.data() + 40, "name", 5);
    }
    void put(size_t at, uint32_t v) { FileView::store_u32(bytes.data() + at, v); }
    FileView view() { return FileView{bytes.data(), bytes.size()}; }
    ChunkReader body() { return ChunkReader(view(), bytes.data() + 16, 16); }
};

TEST(ChunkReader, ReadsInsideItsWindowAndTextsAtFileOffsets)
{
    SmallFile file;
    ChunkReader body = file.body();
    EXPECT_EQ(body.size(), 16u);
    EXPECT_EQ(body.list(0), 2u);
    EXPECT_EQ(body.item(0, 0), 40u);
    EXPECT_EQ(body.i32(8), -16);
    EXPECT_EQ(body.u16(8), 0xFFF0u);
    EXPECT_EQ(body.u64(4), 0xFFFFFFF000000028ull);
    EXPECT_FLOAT_EQ(body.f32(12), 1.5f);
    EXPECT_STREQ(body.text(body.u32(4)), "name");
    EXPECT_EQ(body.bytes(12, 4), file.bytes.data() + 28);
    EXPECT_TRUE(body.ok());

    // A text never fails the reader: offset 0, past the end, or without its terminator.
    EXPECT_EQ(body.text(0), nullptr);
    EXPECT_EQ(body.text(48), nullptr);
    EXPECT_EQ(ChunkReader(FileView{file.bytes.data(), 44}).text(40), nullptr);
    EXPECT_TRUE(body.ok());

    // Whole file and records: positions are file offsets, a record runs to the file's end.
    ChunkReader whole = body.whole_file();
    EXPECT_EQ(whole.u32(16), 2u);
    ChunkReader record = whole.record(40);
    EXPECT_EQ(record.size(), 8u);
    EXPECT_EQ(record.u8(0), uint8_t('n'));
    EXPECT_FALSE(whole.record(49).ok());
}

TEST(ChunkReader, AReadOutsideTheWindowFailsTheReaderForGood)
{
    SmallFile file;
    // Each way out of the window: a read at the end, a table whose words leave it, bytes past it.
    const std::vector<void (*)(ChunkReader&)> ways = {
        [](ChunkReader& r) { EXPECT_EQ(r.u32(13), 0u); },
        [](ChunkReader& r) { EXPECT_EQ(r.u64(12), 0u); },
        [](ChunkReader& r) { EXPECT_EQ(r.list(8), 0u); },
        [](ChunkReader& r) { EXPECT_EQ(r.bytes(0, 17), nullptr); },
        [](ChunkReader& r) { EXPECT_FALSE(r.need(uint64_t(-1), 2)); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        ChunkReader body = file.body();
        EXPECT_TRUE(body.has(0, 16));
        ways[i](body);
        EXPECT_FALSE(body.ok()) << "way " << i;
        // From then on every read gives nothing, inside the window or not.
        EXPECT_EQ(body.u32(0), 0u) << "way " << i;
        EXPECT_FALSE(body.has(0, 4)) << "way " << i;
        EXPECT_EQ(body.text(40), nullptr) << "way " << i;
    }
    // has() asks without failing.
    ChunkReader body = file.body();
    EXPECT_FALSE(body.has(16, 1));
    EXPECT_TRUE(body.ok());
}

TEST(ChunkReader, AWindowOutsideTheFileIsEmptyAndFailed)
{
    SmallFile file;
    std::vector<uint8_t> elsewhere(16, 0);
    for (ChunkReader r : {ChunkReader(file.view(), file.bytes.data() + 40, 9), ChunkReader(file.view(), elsewhere.data(), 4),
                          ChunkReader(file.view(), nullptr, 0), ChunkReader(FileView{}, elsewhere.data(), 0)}) {
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.size(), 0u);
        EXPECT_EQ(r.data(), nullptr);
        EXPECT_EQ(r.u32(0), 0u);
    }
    // The loaded file's chunks: a body inside it reads, one outside it does not.
    runtime::set_loaded_game_file(file.view());
    EXPECT_EQ(runtime::loaded_chunk(file.bytes.data() + 16, 16).u32(0), 2u);
    EXPECT_FALSE(runtime::loaded_chunk(elsewhere.data(), 16).ok());
    runtime::set_loaded_game_file(FileView{});
}

}  // namespace
