// The ".qxdebug" companion: read beside the game when present, ignored when damaged.
#include <functional>

#include "data_file_fixture.h"
#include "host/debug_file.h"

namespace data_file_test {
namespace {

// A debug file: DBGI mapping code 0 to record 1, code 1 to record 5 (no such record) and code 2
// to record 0 (offset 0: none); SCPT and INST after it.
std::vector<uint8_t> debug_file_bytes()
{
    datafile::DataFileWriter w;
    datafile::ChunkBody& dbgi = w.add_chunk("DBGI");
    dbgi.u32(3);
    dbgi.u32(1);
    dbgi.u32(5);
    dbgi.u32(0);
    dbgi.u32(2);
    dbgi.u32(0);
    dbgi.offset_to(datafile::Location{dbgi.index(), 28});  // the record right after the table
    dbgi.u32(0xDEB06);
    w.add_chunk("SCPT").u32(9);
    datafile::ChunkBody& inst = w.add_chunk("INST");
    inst.u32(1);
    inst.u32(100001);
    return w.finish();
}

TEST_F(DataFileTest, CompanionDebugFileIsReadBesideTheGame)
{
    datafile::write_file((root / "min.qxdebug").string(), debug_file_bytes());
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(host::debug_file_loaded());
    EXPECT_NE(debug_log().find("Process Chunk: DBGI   32\n"), std::string::npos);

    const uint8_t* record = Debug_GetCodeDebugInfo(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(runtime::FileView::load_u32(record), 0xDEB06u);
    EXPECT_EQ(Debug_GetCodeDebugInfo(1), nullptr);   // record number outside the offsets
    EXPECT_EQ(Debug_GetCodeDebugInfo(2), nullptr);   // offset 0
    EXPECT_EQ(Debug_GetCodeDebugInfo(3), nullptr);   // code outside the map
    EXPECT_EQ(Debug_GetCodeDebugInfo(-1), nullptr);
    uint32_t count = 0;
    ASSERT_NE(host::debug_instances(&count), nullptr);
    EXPECT_EQ(count, 1u);

    GameData_Free();
    EXPECT_FALSE(host::debug_file_loaded());
    EXPECT_EQ(Debug_GetCodeDebugInfo(0), nullptr);
}

TEST_F(DataFileTest, DamagedDebugFileIsIgnored)
{
    const std::function<void(std::vector<uint8_t>&)> damages[] = {
        [](std::vector<uint8_t>& f) { f.push_back(0); },                       // size word
        [](std::vector<uint8_t>& f) { put_u32(f, 8 + 8, 0x40000000u); },        // DBGI count
        [](std::vector<uint8_t>& f) { put_u32(f, 8 + 4, 0x1000u); put_u32(f, 4, uint32_t(f.size() - 8)); },
    };
    for (const auto& damage : damages) {
        std::vector<uint8_t> bytes = debug_file_bytes();
        damage(bytes);
        datafile::write_file((root / "min.qxdebug").string(), bytes);
        ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
        EXPECT_FALSE(host::debug_file_loaded());
        EXPECT_EQ(Debug_GetCodeDebugInfo(0), nullptr);
        EXPECT_TRUE(LoadGameData());  // the game itself still loads
    }
}

TEST(DebugFileName, ReplacesTheFilesExtension)
{
    const struct {
        const char* game;
        const char* debug;
    } cases[] = {{"/a/game.win", "/a/game.qxdebug"}, {"/a/game.x.win", "/a/game.x.qxdebug"}, {"/a.b/game", ""},
                 {"game", ""}, {"c:\\d.e\\f.win", "c:\\d.e\\f.qxdebug"}};
    for (const auto& c : cases) EXPECT_EQ(host::debug_file_name(c.game), c.debug) << c.game;
}

}  // namespace
}  // namespace data_file_test
