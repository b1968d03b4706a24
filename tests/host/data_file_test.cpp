// The game data file: loading, both passes, the chunk table and the failures of a bad file.
#include <functional>

#include "data_file_fixture.h"
#include "datafile/room.h"
#include "host/options.h"
#include "render/texture_chunks.h"
#include "runtime/clock.h"
#include "runtime/code_chunks.h"
#include "runtime/game_generation.h"
#include "world/object_table.h"
#include "world/room_table.h"

namespace data_file_test {
namespace {

using datafile::MinimalGameDefinition;
using datafile::write_minimal_game;

// Loading takes two steps here: load_and_scan makes the file and its header available, and
// load_game_data_step fills the tables. The checks follow that order, ending with the pointer
// queries and the log.
TEST_F(DataFileTest, MinimalGameLoadsThroughBothPasses)
{
    ASSERT_TRUE(load_and_scan(write_minimal_game()));
    EXPECT_TRUE(host::load_game_data_step());

    const data::GameHeader& h = data::game_header();
    ASSERT_TRUE(h.present);
    EXPECT_STREQ(h.game_name, "tamborell");
    EXPECT_STREQ(h.config_name, "Default");
    EXPECT_EQ(h.window_width, 1024u);
    EXPECT_EQ(h.window_height, 768u);
    EXPECT_EQ(h.room_order, std::vector<int32_t>{0});
    EXPECT_TRUE(h.has_game_speed);
    EXPECT_FLOAT_EQ(h.game_speed, 60.0f);
    EXPECT_TRUE(runtime::second_generation());
    EXPECT_TRUE(runtime::format15_or_later());
    EXPECT_EQ(runtime::data_generation(), 800);

    // The size is asserted because the next lines index element 0. An EXPECT would carry on after
    // a failure and read from an empty vector.
    ASSERT_EQ(runtime::code_chunk().codes.size(), 1u);
    EXPECT_STREQ(runtime::code_chunk().codes[0].name, "vnl_Script_main");
    EXPECT_EQ(runtime::code_chunk().codes[0].length, 16u);
    ASSERT_EQ(runtime::variable_chunk().variables.size(), 1u);
    EXPECT_STREQ(runtime::variable_chunk().variables[0].name, "score");
    EXPECT_EQ(runtime::variable_chunk().variables[0].kind, -5);
    ASSERT_EQ(runtime::function_chunk().functions.size(), 1u);
    EXPECT_STREQ(runtime::function_chunk().functions[0].name, "show_debug_message");
    EXPECT_GT(runtime::function_chunk().local_names_size, 0u);
    EXPECT_EQ(runtime::global_init_codes().code_indices, std::vector<int32_t>{0});
    // A list that is present but empty differs from an absent one: the game has the list, with no
    // code to run in it.
    EXPECT_TRUE(runtime::game_end_codes().present);
    EXPECT_TRUE(runtime::game_end_codes().code_indices.empty());
    EXPECT_EQ(render::texture_pages().entries.size(), 1u);
    ASSERT_EQ(render::texture_chunk().textures.size(), 1u);
    EXPECT_EQ(render::texture_chunk().textures[0].encoding, render::TextureEncoding::Raw);

    // Valid indices run from 0 to count - 1, so -1 and count are the nearest bad values on either
    // side. Both must give null.
    EXPECT_GT(GameData_GetStringCount(), 0);
    EXPECT_EQ(GameData_GetString(-1), nullptr);
    EXPECT_EQ(GameData_GetString(GameData_GetStringCount()), nullptr);
    // The bytecode pointer lies inside the loaded game data, so it must not be used after that
    // data is freed. A local variable's address serves as the counterexample.
    EXPECT_TRUE(GameData_ContainsPointer(runtime::code_chunk().codes[0].bytecode));
    int outside = 0;
    EXPECT_FALSE(GameData_ContainsPointer(&outside));

    // Each line is searched for separately, so this proves that the steps were logged but not in
    // which order.
    const std::string log = debug_log();
    for (const char* line : {"RunnerLoadGame: ", "IFF wad found\n", "Get Header Information\n", "InitVNLFunctions\n",
                             "Code_Load()\n", "ID_STRG\n", "VARI_Load()\n", "LoadGameData()\n", "initialise everything!\n",
                             "Process Chunk: GEN8   "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("Failed to load the game"), std::string::npos);
}

TEST_F(DataFileTest, OneExtraByteFailsTheSizeTestAndDoesNotLoad)
{
    std::vector<uint8_t> bytes = write_minimal_game();
    // The size word at offset 4 holds the file length minus 8. One more byte leaves that word one
    // too small, although every chunk is still intact.
    bytes.push_back(0);
    ASSERT_TRUE(load_and_scan(bytes));
    EXPECT_FALSE(data::game_header().present);  // pass 1 read nothing
    // The scan above still returned true, so a wrong size is reported by this step. The missing
    // "Process Chunk" line shows that it stops before the first chunk.
    EXPECT_FALSE(host::load_game_data_step());
    EXPECT_NE(debug_log().find("Failed to load the game\n"), std::string::npos);
    EXPECT_EQ(debug_log().find("Process Chunk"), std::string::npos);
}

TEST_F(DataFileTest, UnknownChunkIsLoggedAndTheOthersStillLoad)
{
    MinimalGameDefinition def;
    // The body needs at least one word: a chunk of length 0 is logged without being called
    // unknown, and the load would then succeed.
    def.add_chunks = [](datafile::DataFileWriter& w) { w.add_chunk("ZZZZ").u32(7); };
    ASSERT_TRUE(load_and_scan(write_minimal_game(def)));
    // A false result does not mean empty tables. The unknown chunk marks the load as failed, while
    // the known chunks are still read, as the last two checks show.
    EXPECT_FALSE(LoadGameData());
    // "ZZZZ" read as a little-endian uint32 is 0x5A5A5A5A.
    EXPECT_NE(debug_log().find("unknown Chunk ZZZZ:1515870810\n"), std::string::npos);
    EXPECT_TRUE(runtime::global_init_codes().present);
    EXPECT_EQ(render::texture_chunk().textures.size(), 1u);
}

// Readers fill their tables once: a second ROOM chunk would drop the first chunk's rooms.
TEST_F(DataFileTest, RepeatedChunkIsABadChunkAndFailsTheLoad)
{
    MinimalGameDefinition def;
    def.add_chunks = [](datafile::DataFileWriter& w) {
        datafile::RoomDefinition first, second;
        first.name = "rFirst";
        second.name = "rSecond";
        // Each call writes a ROOM chunk of its own. The different room names show afterwards which
        // of the two was read.
        datafile::write_room(w, {first});
        datafile::write_room(w, {second});
    };
    ASSERT_TRUE(load_and_scan(write_minimal_game(def)));
    EXPECT_FALSE(LoadGameData());
    EXPECT_NE(debug_log().find("Bad Chunk ROOM: the chunk appears more than once\n"), std::string::npos)
        << debug_log();
    EXPECT_EQ(Room_FindByName("rSecond"), -1) << "the second chunk is not read";
    EXPECT_EQ(Room_FindByName("rFirst"), 0);
}

TEST_F(DataFileTest, EmptyChunkIsOnlyLogged)
{
    MinimalGameDefinition def;
    def.add_chunks = [](datafile::DataFileWriter& w) {
        w.add_chunk("ZZZZ");
        // The minimal game already has a GLOB chunk, so this is also a second one. With length 0
        // it does not count as a repeat, and the load still succeeds.
        w.add_chunk("GLOB");  // an empty known chunk is not handed to its reader either
    };
    ASSERT_TRUE(load_and_scan(write_minimal_game(def)));
    EXPECT_TRUE(LoadGameData());
    EXPECT_NE(debug_log().find("Process Chunk: ZZZZ   0  (0.00MB)\n"), std::string::npos);
    EXPECT_EQ(debug_log().find("unknown Chunk"), std::string::npos);
}

TEST_F(DataFileTest, ContainerTagIsNotChecked)
{
    // The tag decides just whether the "IFF wad found" line is logged. Both byte orders of FORM
    // log it, ABCD does not, and all three load.
    const struct {
        const char* tag;
        bool logs_wad;
    } cases[] = {{"FORM", true}, {"MROF", true}, {"ABCD", false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = write_minimal_game();
        // Only the four tag bytes are replaced. The size word behind them stays right, so the size
        // test cannot be what decides the result.
        std::copy(c.tag, c.tag + 4, bytes.begin());
        ASSERT_TRUE(load_and_scan(bytes)) << c.tag;
        EXPECT_TRUE(LoadGameData()) << c.tag;
        EXPECT_EQ(debug_log().find("IFF wad found") != std::string::npos, c.logs_wad) << c.tag;
        GameData_Free();
        // The log must go between cases: ABCD expects no "IFF wad found" line and would otherwise
        // find the one left by FORM or MROF.
        fs::remove(root / "debug.log");
    }
}

// Damaged files: every count, offset and length of the file is outside input. Each damage makes
// the load fail without reading outside the file (the sanitizer build checks the reads).
TEST_F(DataFileTest, DamagedChunksFailTheLoadWithoutReadingOutsideTheFile)
{
    // Each case changes a valid image in place. In the lambdas, chunk_body gives the offset of a
    // chunk's first body byte, and the chunk's length word lies 4 bytes before it.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"chunk body past the end",
         [](std::vector<uint8_t>& f) {
             const size_t strg = chunk_body(f, "STRG");
             // The length grows by 64 while the file keeps its size, so the chunk claims bytes
             // that are not its own.
             put_u32(f, strg - 4, u32_at(f, strg - 4) + 64);
         }},
        {"truncated chunk header",
         [](std::vector<uint8_t>& f) {
             f.insert(f.end(), {'Z', 'Z'});
             // The size word is brought up to date after the two bytes are added. Otherwise the
             // size test would reject the file and the half chunk header would never be reached.
             put_u32(f, 4, uint32_t(f.size() - 8));
         }},
        {"function name outside the file", [](std::vector<uint8_t>& f) { put_u32(f, chunk_body(f, "FUNC") + 4, 0xFFFFFF00u); }},
        {"function count too large", [](std::vector<uint8_t>& f) { put_u32(f, chunk_body(f, "FUNC"), 0x10000000u); }},
        {"code entry outside the file", [](std::vector<uint8_t>& f) { put_u32(f, chunk_body(f, "CODE") + 4, uint32_t(f.size() - 2)); }},
        {"bytecode outside the file",
         [](std::vector<uint8_t>& f) {
             // The CODE body starts with a count followed by file offsets, so the word at body + 4
             // leads to the first entry. The damage is done in that entry, not in the table.
             const size_t entry = u32_at(f, chunk_body(f, "CODE") + 4);
             put_u32(f, entry + 4, 0x7FFFFFFFu);
         }},
        {"texture page entry outside the file", [](std::vector<uint8_t>& f) { put_u32(f, chunk_body(f, "TPAG") + 4, uint32_t(f.size() - 10)); }},
        {"texture image outside the file",
         [](std::vector<uint8_t>& f) {
             const size_t entry = u32_at(f, chunk_body(f, "TXTR") + 4);
             // An offset equal to the file size is the first one outside: in a file of 1000 bytes
             // the last valid offset is 999.
             put_u32(f, entry + 8, uint32_t(f.size()));
         }},
        {"header shorter than its format", [](std::vector<uint8_t>& f) { f[chunk_body(f, "GEN8") + 1] = 200; put_u32(f, chunk_body(f, "GEN8") + 128, 0x40000000u); }},
        {"global list count too large", [](std::vector<uint8_t>& f) { put_u32(f, chunk_body(f, "GLOB"), 0xFFFFFFFFu); }},
    };
    for (const auto& c : cases) {
        // A fresh image for each case keeps the damages from adding up, so a failure belongs to
        // the case named in the message.
        std::vector<uint8_t> bytes = write_minimal_game();
        c.damage(bytes);
        // Even a damaged image must pass this step. The failure has to come from LoadGameData,
        // which reads the chunks.
        ASSERT_TRUE(load_and_scan(bytes)) << c.name;
        EXPECT_FALSE(LoadGameData()) << c.name;
        GameData_Free();
    }
}

TEST_F(DataFileTest, MissingGameFile)
{
    host::command_line().headless = true;
    EXPECT_FALSE(RunnerLoadGame());  // no name and headless: the caller exits with code 1
    // The second half needs headless off, since it checks the message logged for a user who could
    // be shown one.
    host::command_line().headless = false;

    host::command_line().game_file = (root / "absent.win").string();
    // The name and its flag are set by hand because no command line is parsed here.
    host::command_line().has_game_file = true;
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_NE(debug_log().find("not in bundle\n"), std::string::npos);
    EXPECT_NE(output_log().find("FAILED to load File "), std::string::npos);
    EXPECT_NE(debug_log().find("Unable to find game!!: "), std::string::npos);  // no message box yet
    // After a failed RunnerLoadGame there is no game data, and the second pass must report that
    // instead of reading from nothing.
    EXPECT_FALSE(LoadGameData());
}

TEST_F(DataFileTest, OptionsIniBesideTheGameIsApplied)
{
    use_game_file(datafile::write_minimal_game());
    ASSERT_TRUE(RunnerLoadGame());
    EXPECT_NE(debug_log().find("Checking if INIFile exists at " + (root / "options.ini").string() + "\n"),
              std::string::npos);
    // There is no options.ini yet: the path is checked and logged, but nothing is loaded. This has
    // to run before the file is written below.
    EXPECT_EQ(debug_log().find("Exists, loading"), std::string::npos);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before RunnerLoadGame reads it.
    std::ofstream(root / "options.ini") << "[Windows]\nSleepMargin=4\n";
    // The starting value differs from the 4 in the file, so the final check can pass only if the
    // file was applied.
    runtime::sleep_margin_ms.store(10);
    ASSERT_TRUE(RunnerLoadGame());
    EXPECT_NE(debug_log().find("INIFile " + (root / "options.ini").string() + " Exists, loading....\n"),
              std::string::npos);
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 4);
}

TEST_F(DataFileTest, NoErrorsOutlastsTheOptionDefaultsOfTheSecondPass)
{
    // A static can be used by the hook without a capture. It is set to 0 again because a static
    // keeps its count when the test is repeated in one process.
    static int resets = 0;
    resets = 0;
    host::game_data_hooks().reset_tables = [] { ++resets; };
    ASSERT_TRUE(load_and_scan(write_minimal_game()));
    CommandLine_Parse("runner -noerrors");
    // Set to true after the parse, so the false found below must come from LoadGameData applying
    // -noerrors, not from the parse itself.
    runtime::options().error_dialog = true;
    ASSERT_TRUE(LoadGameData());
    EXPECT_FALSE(runtime::options().error_dialog);
    // The hook ran once over load_and_scan and LoadGameData together, so the tables are not reset
    // twice for one load.
    EXPECT_EQ(resets, 1);

    CommandLine_Parse("runner");
    // Cleared by hand, so the check does not depend on the parser clearing a flag that is missing
    // from the new line.
    host::command_line().no_errors = false;
    // The same image is loaded a second time without being freed. The option's default of true now
    // stays, as nothing overrides it.
    ASSERT_TRUE(LoadGameData());
    EXPECT_TRUE(runtime::options().error_dialog);
}

TEST_F(DataFileTest, BundleDirectory)
{
    // The result ends in a slash in every case: a backslash is turned into one, a bare file name
    // gives "./", and a file in the root gives "/".
    const struct {
        const char* game;
        const char* bundle;
    } cases[] = {{"/x/y/data.win", "/x/y/"}, {"a\\b.win", "a/"}, {"data.win", "./"}, {"/data.win", "/"}};
    for (const auto& c : cases) {
        host::command_line().game_file = c.game;
        // The directory is remembered after the first query. Without this reset each case would
        // get the answer of the one before it.
        host::reset_bundle_directory();
        EXPECT_EQ(File_GetBundleDirectory(), c.bundle) << c.game;
        host::command_line().game_file = "/elsewhere/other.win";
        EXPECT_EQ(File_GetBundleDirectory(), c.bundle) << "kept until the next load";
    }
}

TEST(ChunkTable, ObjtChunkIsReadByTheObjectLoader)
{
    const ChunkTableEntry* reader = host::find_chunk_reader(runtime::make_tag("OBJT"));
    ASSERT_NE(reader, nullptr);
    // Comparing the function pointers ties the tag to its loader without a game file. The cast
    // gives Object_Load the table's function type.
    EXPECT_EQ(reader->read, static_cast<runtime::ChunkLoaderFn>(Object_Load));
}

}  // namespace
}  // namespace data_file_test
