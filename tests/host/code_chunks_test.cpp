// FUNC, VARI and CODE: the records, the site chains that the binding patches, and the opcode
// rewrite of old formats.
#include "data_file_fixture.h"
#include "datafile/code.h"
#include "datafile/func.h"
#include "datafile/vari.h"
#include "runtime/code_chunks.h"
#include "runtime/error.h"
#include "runtime/variable_registry.h"

namespace data_file_test {
namespace {

using datafile::append_word;

// Without compiled code the bytecode's sites are what the names are linked into: after both
// passes the call site holds the builtin's index, the variable site the variable's id under its
// kind bits, and the function chunk's tail is the local-name table.
TEST_F(DataFileTest, LoadingLinksEveryNameIntoItsSites)
{
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(LoadGameData());
    const uint8_t* code = runtime::code_chunk().codes.at(0).bytecode;

    int32_t function = -1;
    ASSERT_TRUE(Function_LookupByName("show_debug_message", &function));
    EXPECT_EQ(runtime::FileView::load_u32(code + datafile::kMinimalCallOperand), uint32_t(function));
    const int32_t score = Variable_FindId("score");
    ASSERT_GE(score, 100000);
    // The variable operand keeps its top 5 bits (0xA0000000 in the fixture) and takes the id.
    EXPECT_EQ(runtime::FileView::load_u32(code + 4), 0xA0000000u | (uint32_t(score) & 0x07FFFFFFu));
    ASSERT_EQ(runtime::local_names_count(), 1);
    EXPECT_STREQ(runtime::local_names(0)->codeName, "vnl_Script_main");
}

// Three sites of one name chained by distances, and a chain whose distance leaves the file.
TEST_F(DataFileTest, ChainsFollowTheirDistancesAndStopAtTheFileEnd)
{
    datafile::DataFileWriter w;
    datafile::write_gen8(w, datafile::Gen8Definition{});
    datafile::CodeDefinition code;
    code.entries.push_back({"vnl_Script_main", {}});
    auto& bc = code.entries[0].bytecode;
    // Variable sites at instructions 0, 16 and 8 (operand words at 4, 20, 12): distances +16,
    // -8, then 0 in the low 28 bits; the top 5 bits must survive.
    for (uint32_t w32 : {0xC0050000u, 0xF0000010u, 0xC0050000u, 0x30000000u, 0xC0050000u, 0xFFFFFFF8u})
        append_word(bc, w32);
    std::vector<datafile::Location> blocks;
    datafile::write_code(w, code, &blocks);
    datafile::VariDefinition vari;
    vari.variables.push_back({"a", -1, 0, 3, blocks[0]});
    vari.variables.push_back({"b", -1, 0, 2, datafile::Location{blocks[0].chunk, 4000}});  // outside
    datafile::write_vari(w, vari);
    ASSERT_TRUE(load_and_scan(w.finish()));

    const uint32_t a = uint32_t(Variable_FindId("a")) & 0x07FFFFFFu;
    const uint8_t* c = runtime::code_chunk().codes[0].bytecode;
    EXPECT_EQ(runtime::FileView::load_u32(c + 4), 0xF0000000u | a);
    EXPECT_EQ(runtime::FileView::load_u32(c + 20), 0xF8000000u | a);
    EXPECT_EQ(runtime::FileView::load_u32(c + 12), 0x30000000u | a);
    EXPECT_NE(debug_log().find("Bad Chunk VARI: variable site outside the file\n"), std::string::npos);
    EXPECT_FALSE(runtime::patch_variable_sites(runtime::variable_chunk().variables.at(1), 9, true));

    runtime::FunctionRecord absurd{"f", 0xFFFFFFFFu, 0};  // more sites than the file has words
    EXPECT_FALSE(runtime::patch_function_sites(absurd, 1));
}

// A function name that nothing defines stops the load with the load error.
TEST_F(DataFileTest, AnUnknownFunctionNameStopsTheLoad)
{
    datafile::MinimalGameDefinition def;
    def.function_name = "no_such_function";
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
    std::string message;
    try {
        LoadGameData();
    } catch (const QXVNLException& error) {
        message = error.Message();
    }
    EXPECT_EQ(message, "Error on load\nUnable to find function no_such_function\n");
}

TEST_F(DataFileTest, VariableChunkLayouts)
{
    // Old layout: 12-byte records; the first-site word is the one before the site.
    datafile::DataFileWriter w;
    datafile::Gen8Definition header;
    header.format_version = 14;
    datafile::write_gen8(w, header);
    datafile::VariDefinition vari;
    vari.format_version = 14;
    for (const char* name : {"x", "y", "z"}) vari.variables.push_back({name, 0, 0, 0, {}});
    datafile::write_vari(w, vari);
    ASSERT_TRUE(load_and_scan(w.finish()));
    ASSERT_EQ(runtime::variable_chunk().variables.size(), 3u);
    EXPECT_STREQ(runtime::variable_chunk().variables[2].name, "z");
    GameData_Free();

    // Current layout: a stored instance count of 0 reads 2; a body under 32 bytes has no variables.
    datafile::DataFileWriter w2;
    datafile::write_gen8(w2, datafile::Gen8Definition{});
    datafile::VariDefinition empty;
    empty.global_count = 5;
    datafile::write_vari(w2, empty);
    ASSERT_TRUE(load_and_scan(w2.finish()));
    EXPECT_TRUE(runtime::variable_chunk().too_short);
    EXPECT_TRUE(runtime::variable_chunk().variables.empty());

    uint8_t body[32] = {};
    EXPECT_TRUE(runtime::parse_variable_chunk(body, sizeof body, true));
    EXPECT_EQ(runtime::variable_chunk().instance_count, 2u);
}

TEST(OldOpcodes, RewriteTable)
{
    const struct {
        uint32_t old_word;
        uint32_t new_word;
    } cases[] = {
        {0x00000000u, 0x00000000u}, {0x01000000u, 0x05000000u}, {0x10000000u, 0x14000000u},
        {0x11000000u, 0x15000100u},  // the first comparison: kind 1 in bits 8 to 15
        {0x16ABCDEFu, 0x15AB06EFu},  // the last one: kind 6 replaces bits 8 to 15
        {0x17000000u, 0x16000000u}, {0x1E000000u, 0x1D000000u}, {0x1F000000u, 0x1F000000u},
        {0xE1123456u, 0xE5123456u},  // bits 5 to 7 of the opcode byte stay
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::rewrite_old_instruction(c.old_word), c.new_word) << std::hex << c.old_word;
}

// A format-13 file: the walk steps over operands by the instruction's first data type, so the
// operand of a two-type instruction (type 2 then 5) is never taken for an instruction.
TEST_F(DataFileTest, OldFormatBytecodeIsRewrittenInstructionByInstruction)
{
    datafile::DataFileWriter w;
    datafile::Gen8Definition header;
    header.format_version = 13;
    datafile::write_gen8(w, header);
    datafile::CodeDefinition code;
    code.format_version = 13;
    code.entries.push_back({"vnl_Script_old", {}});
    auto& bc = code.entries[0].bytecode;
    append_word(bc, 0x41000000u);  // old opcode 1, operand of type 0 (8 bytes)
    append_word(bc, 0x01010101u);
    append_word(bc, 0x01010101u);
    append_word(bc, 0x42520000u);  // old opcode 2, types 2 and 5, a 4-byte operand
    append_word(bc, 0x11111111u);
    append_word(bc, 0x12000000u);  // old opcode 18: a comparison
    datafile::write_code(w, code);
    ASSERT_TRUE(load_and_scan(w.finish()));
    ASSERT_TRUE(LoadGameData());

    const uint8_t* c = runtime::code_chunk().codes.at(0).bytecode;
    EXPECT_EQ(runtime::FileView::load_u32(c + 0), 0x45000000u);
    EXPECT_EQ(runtime::FileView::load_u32(c + 4), 0x01010101u);
    EXPECT_EQ(runtime::FileView::load_u32(c + 8), 0x01010101u);
    EXPECT_EQ(runtime::FileView::load_u32(c + 12), 0x46520000u);
    EXPECT_EQ(runtime::FileView::load_u32(c + 16), 0x11111111u);
    EXPECT_EQ(runtime::FileView::load_u32(c + 20), 0x15000200u);
}

TEST_F(DataFileTest, OldFormatInstructionRunningPastItsCodeFailsTheLoad)
{
    datafile::DataFileWriter w;
    datafile::Gen8Definition header;
    header.format_version = 12;
    datafile::write_gen8(w, header);
    datafile::CodeDefinition code;
    code.format_version = 12;
    code.entries.push_back({"vnl_Script_cut", {}});
    append_word(code.entries[0].bytecode, 0x40000000u);  // an 8-byte operand that is not there
    datafile::write_code(w, code);
    ASSERT_TRUE(load_and_scan(w.finish()));
    EXPECT_FALSE(LoadGameData());
}

TEST(DataTypes, OperandSizes)
{
    const int32_t expected[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t type = 0; type < 16; ++type) EXPECT_EQ(runtime::data_type_size(type), expected[type]) << type;
}

}  // namespace
}  // namespace data_file_test
