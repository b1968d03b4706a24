// The header chunk: fields by format version, the switches it sets, and the game speed rule.
#include "data_file_fixture.h"
#include "runtime/game_generation.h"

namespace data_file_test {
namespace {

TEST_F(DataFileTest, GameSpeedNeedsFormat14AndTheSecondGeneration)
{
    // The rows sit around both limits: format 13 fails on the format although the generation is 2,
    // format 14 with generation 1 fails on the generation, and 14 with 2 is the lowest pair that
    // passes.
    const struct {
        uint8_t format;
        int32_t generation;
        bool has_speed;
    } cases[] = {{13, 2, false}, {14, 1, false}, {14, 2, true}, {15, 2, true}};
    for (const auto& c : cases) {
        datafile::MinimalGameDefinition def;
        def.header.format_version = c.format;
        def.header.generation = c.generation;
        def.header.game_speed = 30.0f;
        def.header.room_order = {3, 1, 2};
        // The scan is the first pass over the bytes and LoadGameData the second. The checks below
        // read the header as the second pass left it.
        ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
        ASSERT_TRUE(LoadGameData()) << int(c.format);
        const data::GameHeader& h = data::game_header();
        EXPECT_EQ(h.has_game_speed, c.has_speed) << int(c.format) << " " << c.generation;
        if (c.has_speed) {
            EXPECT_FLOAT_EQ(h.game_speed, 30.0f);
        }
        // The room list has to come out the same with and without a speed, so a reader that mixed
        // up the fields of two formats would show here.
        EXPECT_EQ(h.room_order, (std::vector<int32_t>{3, 1, 2})) << int(c.format);
        EXPECT_EQ(runtime::second_generation(), c.generation >= 2);
        EXPECT_EQ(runtime::format15_or_later(), c.format >= 15);
        GameData_Free();
    }
}

TEST_F(DataFileTest, OptionFlagsSplashModeAndDisplayName)
{
    // One of the bits 0x200, 0x400 and 0x800 alone gives mode 1, 2 or 3, none gives 0, and the two
    // combinations tried give 4. The display name is expected in modes 2 and 3.
    const struct {
        uint32_t flags;
        int32_t mode;
        bool display_name;
    } cases[] = {{0x000, 0, false}, {0x200, 1, false}, {0x400, 2, true}, {0x800, 3, true}, {0x600, 4, false}, {0xE00, 4, false}};
    for (const auto& c : cases) {
        datafile::MinimalGameDefinition def;
        // Bit 0 is added to show that working out the splash mode leaves the other option bits
        // alone.
        def.header.option_flags = c.flags | 0x1;
        ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
        const data::GameHeader& h = data::game_header();
        EXPECT_EQ(h.splash_mode, c.mode) << std::hex << c.flags;
        EXPECT_EQ(h.display_name != nullptr, c.display_name) << std::hex << c.flags;
        EXPECT_EQ(h.option_flags & 1, 1u);
        GameData_Free();
    }
    // "-inawindow" clears the fullscreen bit in both passes.
    host::command_line().in_a_window = true;
    datafile::MinimalGameDefinition def;
    // 0x21 is bit 0 plus one more bit, so a result of 0x20 shows that nothing but bit 0 was
    // cleared.
    def.header.option_flags = 0x21;
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
    EXPECT_EQ(data::game_header().option_flags, 0x20u);
    ASSERT_TRUE(LoadGameData());
    EXPECT_EQ(data::game_header().option_flags, 0x20u);
}

TEST_F(DataFileTest, OlderHeaderTagsSetTheOlderDataGeneration)
{
    std::vector<uint8_t> bytes = datafile::write_minimal_game();
    const size_t body = chunk_body(bytes, "GEN8");
    // The tag starts 8 bytes before the chunk's body, and 3 more reach its fourth letter.
    bytes[body - 8 + 3] = '7';  // "GEN7"
    ASSERT_TRUE(load_and_scan(bytes));
    EXPECT_EQ(runtime::data_generation(), 800);  // pass 1 sets 800 for any header tag
    ASSERT_TRUE(LoadGameData());
    // The second pass looks at the tag itself and replaces the 800 of the first.
    EXPECT_EQ(runtime::data_generation(), 700);
}

}  // namespace
}  // namespace data_file_test
