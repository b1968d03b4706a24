// Source lines of bytecode offsets and the bytecode lister.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datafile/assembler.h"
#include "datafile/writer.h"
#include "debug/debug_lines.h"
#include "debug/debug_state.h"

namespace debug_test {
namespace {

using namespace debug;

class DebugLines : public ::testing::Test {
protected:
    void SetUp() override { debug::reset_state(); }
    void TearDown() override { debug::reset_state(); }
    static int32_t line_of(const char* text, uint32_t position, std::string* file = nullptr)
    {
        const LineEntry e{0, position};
        return Debug_ResolveSourceLine(&e, text, file);
    }
};

TEST_F(DebugLines, LineBreaksCountToTheLineAfterThem)
{
    static const char text[] = "a\nb\nc";
    EXPECT_EQ(line_of(text, 0), 1);
    EXPECT_EQ(line_of(text, 1), 2) << "the line break itself";
    EXPECT_EQ(line_of(text, 2), 2);
    EXPECT_EQ(line_of(text, 4), 3);
    EXPECT_EQ(line_of(text, 9), -1) << "past the text's end";
}

TEST_F(DebugLines, LineBreaksInsideACharacterAreNotLines)
{
    // A three-byte lead byte takes the two line breaks after it as its own bytes: the text's bytes
    // hold more line breaks than its code points do, and the lines before them still resolve.
    std::string text = "a\nb\n";
    for (int k = 0; k < 10; ++k) text += "\xE0\n\n";
    std::string file;
    EXPECT_EQ(line_of(text.c_str(), 0, &file), 1);
    EXPECT_EQ(line_of(text.c_str(), 2, &file), 2);
    EXPECT_EQ(line_of(text.c_str(), 4, &file), 3);
    EXPECT_EQ(line_of(text.c_str(), 13, &file), 3) << "the last code point";
    EXPECT_EQ(line_of(text.c_str(), 14, &file), -1) << "past the text's end";
    EXPECT_EQ(file, "");
}

TEST_F(DebugLines, LineDirectivesNeedTheirLeadingCharacter)
{
    static const char directive[] = "x = 1;\n #line main 20\ny = 2;\nz = 3;";
    std::string file;
    EXPECT_EQ(line_of(directive, 0), 1);
    EXPECT_EQ(line_of(directive, 9, &file), 20);
    EXPECT_EQ(file, "main");
    std::string next;
    EXPECT_EQ(line_of(directive, 25, &next), 21) << "the line after the directive";
    EXPECT_EQ(next, "main");
    // Line numbers at and past the 32-bit limit: read and counted on without overflowing.
    static const char huge[] = "x\n #line big 2147483647\ny\n #line bigger 99999999999\nz";
    EXPECT_EQ(line_of(huge, 3), 2147483647);
    static const char plain[] = "x = 1;\n#line main 20\ny = 2;";
    std::string none;
    EXPECT_EQ(line_of(plain, 9, &none), 2) << "without the leading character it is an ordinary line";
    EXPECT_EQ(line_of(plain, 25, &none), 3);
    EXPECT_EQ(none, "");
}

TEST_F(DebugLines, LineTableLookupAndLineText)
{
    // {offset, position} pairs in rising offset order.
    const std::vector<uint32_t> table = {8, 2, 16, 4};
    const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
    LineEntry found{};
    EXPECT_EQ(Debug_FindLineEntry(bytes, 4, 4, &found), nullptr) << "before the first pair";
    ASSERT_NE(Debug_FindLineEntry(bytes, 4, 12, &found), nullptr);
    EXPECT_EQ(found.position, 2u);
    ASSERT_NE(Debug_FindLineEntry(bytes, 4, 40, &found), nullptr);
    EXPECT_EQ(found.position, 4u);
    EXPECT_EQ(Debug_FindLineEntry(nullptr, 0, 12, &found), nullptr);
    EXPECT_EQ(Debug_GetSourceLineText(nullptr, "a"), "<unknown source line>");
    static const char text[] = "first\nsecond line\nthird";
    const LineEntry second{0, 8};
    EXPECT_EQ(Debug_GetSourceLineText(&second, text), "second line");
    // A position past the text quotes its last line, also from 2^31 on.
    for (const uint32_t past : {100u, 0x80000000u, 0xFFFFFFFFu}) {
        const LineEntry beyond{0, past};
        EXPECT_EQ(Debug_GetSourceLineText(&beyond, text), "third") << past;
    }
    // A long line is cut at 255 bytes without cutting a two-byte character in two.
    std::string longer;
    for (int k = 0; k < 200; ++k) longer += "\xC3\xA9";
    const LineEntry at0{0, 0};
    const std::string cut = Debug_GetSourceLineText(&at0, longer.c_str());
    EXPECT_EQ(cut.size(), 254u);

    // What an error report quotes: the line and its text in the caller's buffer, cut before a
    // character that does not fit whole.
    static const char accents[] = "x\n\xC3\xA9\xC3\xA9\ny";
    char quoted[256];
    EXPECT_EQ(Debug_ReportSourceLine(bytes, 4, 12, accents, quoted, sizeof quoted), 2);
    EXPECT_STREQ(quoted, "\xC3\xA9\xC3\xA9");
    char small[4];
    EXPECT_EQ(Debug_ReportSourceLine(bytes, 4, 12, accents, small, sizeof small), 2);
    EXPECT_STREQ(small, "\xC3\xA9");
    EXPECT_EQ(Debug_ReportSourceLine(bytes, 4, 4, accents, quoted, sizeof quoted), -1);
    EXPECT_STREQ(quoted, "<unknown source line>");
}

TEST_F(DebugLines, ListerPrintsBranchTargetsAndStringsWithoutAddresses)
{
    datafile::DataFileWriter writer;
    datafile::AssemblyEntry entry("main", "push.i 1\npopz.i\npush.i 2\npopz.i\npush.i 3\npopz.i\npush.i 4\npopz.i\n"
                                          "b target\npush.i 5\npopz.i\ntarget:\npush.i 6\npopz.i\nexit.i\n");
    const datafile::AssembledBlock block = datafile::assemble(writer, entry);
    const uint64_t base = 3ull << 32;
    std::string line;
    const int32_t next = VM_DisassembleInstruction(base, block.bytecode.data(), int32_t(block.bytecode.size()), 0x20, &line);
    EXPECT_EQ(next, 0x24);
    EXPECT_EQ(line.rfind("[00000020] 00000020 : ", 0), 0u) << line;
    EXPECT_NE(line.find(" b "), std::string::npos) << line;
    EXPECT_NE(line.find("0x0000002c\n"), std::string::npos) << line;
    VM_DisassembleInstruction(base, block.bytecode.data(), int32_t(block.bytecode.size()), 0, &line);
    EXPECT_NE(line.find("push.i"), std::string::npos);
    EXPECT_NE(line.find("1\n"), std::string::npos) << line;
    EXPECT_STREQ(VM_TypeSuffix(7), ".ds");
    EXPECT_STREQ(VM_TypeSuffix(12), "");
}

}  // namespace
}  // namespace debug_test
