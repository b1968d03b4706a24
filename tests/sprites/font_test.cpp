// Fonts and text: FONT records read through the chunk reader, glyph and kerning lookup with the
// missing-glyph fallback, measuring, line splitting and wrapping, and fonts made from font files
// with their glyph cache.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chunk_loading.h"
#include "data/data_state.h"
#include "datafile/font.h"
#include "datafile/gen8.h"
#include "datafile/sprt.h"
#include "datafile/tpag.h"
#include "datafile/writer.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/game_generation.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/memory_manager.h"
#include "render/render_state.h"
#include "render/texture_chunks.h"
#include "runtime/runtime_state.h"
#include "sprites/font.h"
#include "sprites/font_builtins.h"
#include "sprites/font_file.h"
#include "sprites/resource_info_builtins.h"
#include "render/texture_value.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/object_base.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "sprites/text.h"

namespace {

// TextWidth is handed only the data pointer, so the converted text has to end in a zero for
// measuring to stop; callers keep the vector, or the temporary, alive for the whole call.
std::vector<uint32_t> u32(const std::string& text) { return Utf32_FromUtf8(text.c_str()); }

// Skips zeros so that a terminator inside a split line does not spoil the comparison with a plain
// string. Each code is cut to one char, so this gives correct text for ASCII only.
std::string utf8(const std::vector<uint32_t>& line)
{
    std::string out;
    for (uint32_t c : line)
        if (c != 0) out.push_back(char(c));
    return out;
}

// Runs the same reset before and after a test, so a test starts clean even when an earlier one
// stopped at a failed assertion, and leaves no font or loaded chunk behind.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Covers text, fonts, chunks, render, data and runtime state, but not the sprite table; a
    // fixture that loads sprites has to reset that itself, as SpriteFonts does.
    static void reset()
    {
        Text_Shutdown();
        sprites::font_table_reset();
        test_chunks::forget();
        render::reset_state();
        data::reset_state();
        runtime::reset_state();
    }

    // A data file with one FONT record: characters 32 to 126 advancing `advance` pixels, the glyph
    // for 'V' with a kerning pair after 'A', and optionally the missing-glyph character U+25AF.
    std::vector<uint8_t> font_data(uint8_t format, float size, int16_t advance, bool missing_glyph)
    {
        datafile::DataFileWriter w;
        datafile::Gen8Definition header;
        // The same format number goes into the header and to write_font below, so the reader picks
        // the record layout that was written.
        header.format_version = format;
        datafile::write_gen8(w, header);
        std::vector<datafile::Location> entries;
        datafile::TexturePageEntryDefinition page;
        page.width = page.crop_width = page.full_width = 256;
        page.height = page.crop_height = page.full_height = 64;
        // Has to come before the font record: it fills in the entry locations, and the font stores
        // entries[0] as its page entry.
        datafile::write_tpag(w, {page}, &entries);
        datafile::FontDefinition f;
        f.name = "fnt_test";
        f.face = "Test Face";
        f.size = size;
        f.page_entry = entries[0];
        // Writes 95 glyphs. A glyph's x is its code minus 32, so 'B' (66) sits at 34 and 'V' (86)
        // at 54. Only 'g' is 14 high, the others 12, which is where the expected text height of 14
        // comes from.
        for (uint16_t c = 32; c <= 126; ++c) {
            datafile::FontGlyphDefinition g{c, int16_t(c - 32), 0, 8, int16_t(c == 'g' ? 14 : 12), advance, 0, {}};
            // Pairs are stored with the right-hand character and keyed by the one before it: 'A'
            // followed by 'V' moves by -3, 'W' followed by 'V' by 1.
            if (c == 'V') g.kerning = {{'A', -3}, {'W', 1}};
            f.glyphs.push_back(g);
        }
        // Added last, so the glyph codes stay in ascending order. Its place at 0, 0 and its
        // advance of 7 tell it apart from the ordinary glyphs.
        if (missing_glyph) f.glyphs.push_back({0x25AF, 0, 0, 8, 12, 7, 0, {}});
        // The nullopt writes an empty slot 0, which puts the font at index 1; every test on this
        // data relies on that index.
        datafile::write_font(w, {std::nullopt, f}, format);
        return w.finish();
    }

    // The loaded font refers to bytes inside the file, so the caller's vector must stay alive and
    // unchanged in size while the font is in use. Returns the font in slot 1.
    CFontVN* load(std::vector<uint8_t>& file)
    {
        // Some tests load several files in a row, and each expects its font in slot 1, so fonts
        // from the load before are cleared first.
        Font_Reset();
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed load is
        // only recorded here and callers check the returned pointer themselves.
        EXPECT_TRUE(test_chunks::load(file, {{"GEN8", test_chunks::load_header}, {"FONT", Font_LoadChunk}}));
        return Font_Get(1);
    }
};

// Loads one record per case: format 17 with a negative size reads back as its magnitude (-12 gives
// 12), format 17 keeps a fraction (10.5), and format 16 is tried with a whole number.
TEST_F(Fonts, AFontRecordReadsByItsFormatVersion)
{
    struct Case {
        uint8_t format;
        float size;
        float expected;
    };
    for (const Case c : {Case{17, -12.0f, 12.0f}, Case{17, 10.5f, 10.5f}, Case{16, 12.0f, 12.0f}}) {
        std::vector<uint8_t> file = font_data(c.format, c.size, 10, false);
        CFontVN* font = load(file);
        ASSERT_NE(font, nullptr);
        EXPECT_FALSE(Font_Exists(0));   // an empty slot
        EXPECT_EQ(font->GetSize(), c.expected) << int(c.format);
        // Two different names: GetFontName gives the typeface, while Font_GetName and Font_Find
        // work with the name of the font resource.
        EXPECT_STREQ(font->GetFontName(), "Test Face");
        EXPECT_STREQ(Font_GetName(1), "fnt_test");
        EXPECT_EQ(Font_Find("fnt_test"), 1);
        EXPECT_EQ(font->glyphs.size(), 95u);
        EXPECT_EQ(font->TextHeight(nullptr), 14);   // the tallest glyph
    }
}

// The resource-information builtins of a data-file font: texture and UVs of its page entry, a
// glyph's place (glyph rectangle plus page position, U+25AF for a missing character), and its
// description with a glyph's kerning pairs as 2 x n reals.
TEST_F(Fonts, FontTexturesGlyphPlacesAndDescriptions)
{
    std::vector<uint8_t> file = font_data(17, 12.0f, 10, true);
    CFontVN* font = load(file);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->GetPageEntry(), nullptr);
    // Moves the page entry away from 0, 0, so that the places expected below fail if the page
    // position is not added to the glyph rectangle.
    font->GetPageEntry()->x = 16;  // the page entry lies in the loaded file
    font->GetPageEntry()->y = 8;
    // Calls a builtin with no self or other instance. The result starts out undefined, so a
    // routine that reports nothing leaves a kind that can be tested. Arguments are not released
    // here, which does no harm while they are all reals.
    auto call = [](auto routine, std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    };
    // Gives null both for a value that is not a struct and for a member that is absent, so absence
    // can be tested directly. The pointer leads into the struct, so it must not be used after the
    // struct is released.
    const auto member = [](const RValue& s, const char* name) -> RValue* {
        return RValue_Kind(s) == KIND_OBJECT && s.obj->HasMember(name) ? s.obj->FindMemberByName(name) : nullptr;
    };
    RValue texture = call(sprites::Ffont_get_texture, {RValue_MakeReal(1)});
    // The texture value is compared by its page entry: it has to refer to the very entry the font
    // uses, not to a copy.
    EXPECT_EQ(render::arg_texture_value(&texture, 0).entry, font->GetPageEntry());
    RValue uvs = call(sprites::Ffont_get_uvs, {RValue_MakeReal(1), RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(uvs), KIND_ARRAY);
    EXPECT_EQ(Array_GetLength(uvs.arr), 4);
    RValue_Release(&uvs);

    struct Glyph {
        uint32_t code;
        double x, y;
    };
    // 'B' lies at 34 in the page entry, so 16 + 34 = 50 across and 0 + 8 = 8 down. U+4E00 is not
    // in the font and gets the place of U+25AF, which is 16 + 0 and 8.
    for (const Glyph g : {Glyph{'B', 16 + 34, 8}, Glyph{0x4E00, 16, 8}}) {
        RValue place = call(sprites::Ffont_cache_glyph, {RValue_MakeReal(1), RValue_MakeReal(g.code)});
        ASSERT_NE(member(place, "x"), nullptr) << g.code;
        EXPECT_EQ(member(place, "x")->real, g.x) << g.code;
        EXPECT_EQ(member(place, "y")->real, g.y) << g.code;
        RValue_Release(&place);
    }

    RValue info = call(sprites::Ffont_get_info, {RValue_MakeReal(1)});
    ASSERT_NE(member(info, "size"), nullptr);
    EXPECT_EQ(member(info, "size")->real, 12.0);
    EXPECT_EQ(runtime::text_form(*member(info, "name")), "Test Face");
    // A font from a data file has no sprite behind it, and -1 says so.
    EXPECT_EQ(RValue_ToInt32(member(info, "spriteIndex")), -1);
    RValue* glyphs = member(info, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    RValue* v = member(*glyphs, "V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(RValue_ToInt32(member(*v, "char")), 'V');
    // 'V' is 86, so its glyph starts at 54 and its reported place is 16 + 54 = 70; the page
    // position is included here as well.
    EXPECT_EQ(member(*v, "x")->real, 16 + ('V' - 32));
    RValue* kerning = member(*v, "kerning");
    ASSERT_NE(kerning, nullptr);
    // Two pairs give one flat array of four reals, each preceding character followed by its
    // amount, rather than an array of arrays.
    ASSERT_EQ(Array_GetLength(kerning->arr), 4);
    std::vector<double> pairs;
    for (int32_t i = 0; i < 4; ++i) pairs.push_back(Array_GetElement(kerning->arr, i)->real);
    EXPECT_EQ(pairs, (std::vector<double>{'A', -3, 'W', 1}));
    // A glyph without pairs has no kerning member at all, not an empty array, so code reading the
    // description must test for the member first.
    EXPECT_EQ(member(*member(*glyphs, "B"), "kerning"), nullptr);
    EXPECT_NE(member(*glyphs, "\xE2\x96\xAF"), nullptr);  // U+25AF in UTF-8
    RValue_Release(&info);

    // A missing font: the texture message, and no description.
    EXPECT_THROW(call(sprites::Ffont_get_texture, {RValue_MakeReal(7)}), QXVNLException);
    // The two builtins differ for a missing font: the texture one raises an error, the description
    // one returns undefined.
    EXPECT_EQ(RValue_Kind(call(sprites::Ffont_get_info, {RValue_MakeReal(7)})), KIND_UNDEFINED);
}

TEST_F(Fonts, GlyphsKerningAndTheMissingGlyphFallback)
{
    std::vector<uint8_t> with = font_data(17, 12.0f, 10, true);
    CFontVN* font = load(with);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->FindGlyph('V'), nullptr);
    EXPECT_EQ(font->FindGlyph('V')->ch, 'V');
    // The euro sign is not in the font: U+25AF stands in.
    ASSERT_NE(font->FindGlyph(0x20AC), nullptr);
    EXPECT_EQ(font->FindGlyph(0x20AC)->ch, 0x25AF);
    EXPECT_EQ(font->FindGlyph(0x1F600)->ch, 0x25AF);   // above U+FFFF: never found itself
    // FindKerning takes the preceding character and the glyph that follows it, because the pairs
    // are kept with the following glyph. No pair gives null, as for 'B' before 'V' below.
    const FontKerningPair* pair = CFontVN::FindKerning('A', font->FindGlyph('V'));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->amount, -3);
    EXPECT_EQ(CFontVN::FindKerning('B', font->FindGlyph('V')), nullptr);

    // A second vector is used for the font without U+25AF; load resets the table, so the pointer
    // from the first font is replaced before anything more is read through it.
    std::vector<uint8_t> without = font_data(17, 12.0f, 10, false);
    font = load(without);
    // With no U+25AF to stand in, the lookup gives null and the advance is 0. Callers of FindGlyph
    // therefore have to be ready for null, while GetCharAdvance handles it.
    EXPECT_EQ(font->FindGlyph(0x20AC), nullptr);
    EXPECT_EQ(font->GetCharAdvance(0x20AC), 0);
}

TEST_F(Fonts, WidthsAddTheSpacingBetweenCharacters)
{
    std::vector<uint8_t> file = font_data(17, 12.0f, 10, false);
    CFontVN* font = load(file);
    ASSERT_NE(font, nullptr);
    // Only 'V' has kerning pairs in the test data, so these three letters measure by advance and
    // spacing alone.
    const std::vector<uint32_t> abc = u32("abc");
    EXPECT_EQ(font->TextWidth(abc.data(), 2.5f), 34);   // 10, 12, 22, 24, 34: the spacing twice, truncated each step
    // Two characters of 10 + 2.5 each make 25, with the fraction kept. TextWidth differs on both
    // counts: it leaves out the spacing after the last character and returns a whole number.
    EXPECT_FLOAT_EQ(font->TextWidthN(abc.data(), 2, 2.5f), 25.0f);  // spacing after both: the text goes on
    EXPECT_EQ(font->TextWidth(u32("").data(), 2.5f), 0);
}

TEST_F(Fonts, ADamagedFontChunkIsReportedAndLoadsNoGlyphPastTheFile)
{
    std::vector<uint8_t> file = font_data(17, 12.0f, 10, false);
    // Point the font's first glyph offset past the end of the file.
    const uint8_t name[] = "fnt_test";
    const auto at = std::search(file.begin(), file.end(), name, name + sizeof name);
    ASSERT_NE(at, file.end());
    std::vector<uint8_t> damaged = file;
    // The record is found through the chunk: its glyph count word sits 48 bytes into the record.
    const uint32_t chunk_at = uint32_t(std::search(damaged.begin(), damaged.end(), "FONT", "FONT" + 4) - damaged.begin());
    uint32_t record = 0;
    // Eight bytes pass the chunk's tag and length, and eight more pass the slot count and the
    // empty slot 0. The word read is the position of the font record, counted from the start of
    // the file.
    std::memcpy(&record, &damaged[chunk_at + 8 + 8], 4);   // count, slot 0 (empty), slot 1
    // The largest positive 32-bit signed number, far beyond the few kilobytes of this file, so the
    // offset stays positive and only a check against the file size can reject it.
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(&damaged[record + 52], &huge, 4);
    Font_Reset();
    // Calls the chunk loader directly because the load helper expects success. The damage must
    // come back as a false result, not as a read outside the buffer.
    EXPECT_FALSE(test_chunks::load(damaged, {{"GEN8", test_chunks::load_header}, {"FONT", Font_LoadChunk}}));
}

// ---- text layout ----

class TextLayout : public Fonts {
protected:
    // The characters these tests use all advance 10 pixels and have no kerning among them, so a
    // line is 10 times its character count wide. The font is made the current one because
    // Text_Width and Text_Height take no font argument.
    void SetUp() override
    {
        Fonts::SetUp();
        file_ = font_data(17, 12.0f, 10, false);
        font_ = load(file_);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use font_
        // without checking it again.
        ASSERT_NE(font_, nullptr);
        Text_SetFont(1);
    }
    std::vector<std::string> split(const std::string& text, int32_t width)
    {
        std::vector<std::string> lines;
        for (const std::vector<uint32_t>& line : Text_SplitLines(*font_, text.c_str(), width)) lines.push_back(utf8(line));
        return lines;
    }
    // Held as a member because font_ refers to these bytes for the whole test.
    std::vector<uint8_t> file_;
    CFontVN* font_ = nullptr;
};

TEST_F(TextLayout, LineBreaksAndWrapping)
{
    using Lines = std::vector<std::string>;
    // Fifteen characters are 150 pixels, wider than the 100 used below, so this word cannot fit on
    // a line whatever stands around it.
    const std::string word15 = "abcdefghijklmno";
    struct Case {
        std::string text;
        int32_t width;
        Lines lines;
    };
    // A width of -1 turns wrapping off. Both \r\n and \n\r count as one break, and a break at the
    // very end starts no further line. In "abcd efgh ijkl" the first two words take 90 pixels and
    // a third would reach 140, so it wraps at 100. Spaces at a wrap are dropped, though they may
    // leave an empty line behind, as in "abc" with trailing spaces.
    const Case cases[] = {
        {"a\r\nb", -1, {"a", "b"}},
        {"a\n\rb", -1, {"a", "b"}},
        {"a\n\nb", -1, {"a", "", "b"}},
        {"a\r\n\r\nb", -1, {"a", "", "b"}},
        {"a\n", -1, {"a"}},
        {"a  \nb", -1, {"a  ", "b"}},                       // a line ended by a break keeps its spaces
        {"abcd efgh ijkl", 100, {"abcd efgh", "ijkl"}},
        {word15, 100, {word15}},                             // a word is never broken
        {"  " + word15, 100, {"", word15}},
        {" " + word15, 100, {" " + word15}},
        {word15 + "\r\nab", 100, {word15, "ab"}},
        {"abc          ", 35, {"abc", ""}},
        {"abcd  \nefgh", 100, {"abcd  ", "efgh"}},
        {"", -1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, c.width), c.lines) << "\"" << c.text << "\" width " << c.width;
}

TEST_F(TextLayout, ATextThatCannotBeWrappedSaysSoAndKeepsTheLinesBefore)
{
    // The process id keeps test runs going on at the same time from sharing one log file.
    const std::filesystem::path log = std::filesystem::temp_directory_path() / ("qx-text-" + std::to_string(::getpid()) + ".txt");
    runtime::ConsoleTargets targets;
    targets.output_log = log.string();
    runtime::configure_consoles(targets);
    // A width of 5 is less than the 10 pixels of a single character. The result is no lines at
    // all, unlike a long word at width 100, which stays whole on one line.
    EXPECT_TRUE(split("abc", 5).empty());
    EXPECT_EQ(split("\n\nabc", 5), (std::vector<std::string>{"", ""}));   // the lines before stay
    // The consoles are pointed away from the log before it is read and removed, so later output
    // does not go to it.
    runtime::configure_consoles({});
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log);
    EXPECT_NE(text.find("string \"abc\" with width 5 - unable to fit\ncallstack - "), std::string::npos) << text;
}

TEST_F(TextLayout, WidthsAndHeightsOfTexts)
{
    // The arguments after the text are the line separation and the wrap width, with -1 for the
    // default and for no wrapping. The trailing spaces are dropped at the wrap, so the widest line
    // is "abc" at 30 rather than 130.
    EXPECT_EQ(Text_Width("abc          ", -1, 35), 30);
    EXPECT_EQ(Text_Width("ab\nabcd", -1, -1), 40);
    EXPECT_EQ(Text_Width("", -1, -1), 0);
    EXPECT_EQ(Text_Height("", -1, -1), 0);
    EXPECT_EQ(Text_Height("a", -1, -1), 14);                 // the height of "M" is the line height
    // The first line counts with its own height and each further line with the separation: 14 + 20
    // = 34. With -1 the separation is the line height, so three lines make 42.
    EXPECT_EQ(Text_Height("a\nb", 20, -1), 14 + 20);
    EXPECT_EQ(Text_Height("a\nb\nc", -1, -1), 14 * 3);
}

TEST_F(TextLayout, AFontThatIsNotValidFallsBackToTheBuiltinFont)
{
    // Slot 7 does not exist. The choice is stored as -1 instead of 7, and Text_SelectFont then
    // still returns a font that can measure text.
    Text_SetFont(7);
    EXPECT_EQ(Text_GetFont(), -1);
    CFontVN* builtin = Text_SelectFont();
    ASSERT_NE(builtin, nullptr);
    EXPECT_NE(builtin, font_);
    EXPECT_GT(builtin->glyphs.size(), 90u);
    EXPECT_GT(builtin->TextWidth(u32("Hi").data(), 0.0f), 0);
    // 3 is not kept as an alignment; it reads back as 0.
    Text_SetHalign(3);
    EXPECT_EQ(Text_GetHalign(), 0);
}

// ---- font files ----

class FontFiles : public Fonts {
protected:
    // Points the bundle reader at a temporary directory of this process. DejaVuSans.ttf is not
    // written there, so tests that use it depend on the system fonts and need it installed.
    void SetUp() override
    {
        Fonts::SetUp();
        Font_Reset();
        dir_ = std::filesystem::temp_directory_path() / ("qx-fonts-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        g_dir = dir_.string();
        // The lambda captures nothing and takes the directory from the static g_dir, which must be
        // set before any font is added. Returning false says that the bundle has no such file.
        font_file_services().read_bundle = [](const char* name, std::vector<uint8_t>* bytes) {
            std::ifstream in(g_dir + "/" + name, std::ios::binary);
            if (!in) return false;
            bytes->assign(std::istreambuf_iterator<char>(in), {});
            return true;
        };
    }
    // The error_code form of remove_all does not throw, so a directory that cannot be deleted does
    // not keep the base class from resetting.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        Fonts::TearDown();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the test opens it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> system_font()
    {
        std::ifstream in(sprites::builtin_font_path(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
    static inline std::string g_dir;
};

TEST_F(FontFiles, ASystemFontByFileNameRendersGlyphsOnlyWhenTheyAreUsed)
{
    // The requested range -5 to 1000 is limited to 0 to 255, as the first and last characters show
    // below.
    const int32_t index = Font_AddFromFile("DejaVuSans.ttf", 12.0f, false, false, -5, 1000);
    ASSERT_GE(index, 0);
    CFontVN* font = Font_Get(index);
    EXPECT_EQ(font->GetFirst(), 0);
    EXPECT_EQ(font->GetLast(), 255);
    EXPECT_STREQ(Font_GetName(index), ("__newfont" + std::to_string(index)).c_str());
    EXPECT_GE(font->GetCacheTexture(), 0);
    // Nothing is in the cache until measured or drawn; measuring renders.
    const auto cached = [&](uint32_t c) {
        for (const FontGlyph* g : font->glyphs)
            if (g->ch == c) return !(g->x == -1 && g->y == -1);
        return false;
    };
    EXPECT_FALSE(cached('Q'));
    EXPECT_GT(font->TextWidth(u32("Q").data(), 0.0f), 0);
    EXPECT_TRUE(cached('Q'));
    // 'Z' is still missing after 'Q' was measured, so glyphs are rendered one by one and not as a
    // whole range.
    EXPECT_FALSE(cached('Z'));
    EXPECT_GT(font->TextHeight(nullptr), 10);
}

TEST_F(FontFiles, FilesThatAreNotFontsOrAreCutShortGiveMinusOneOrAFontThatDrawsWhatItCan)
{
    write("notes.ttf", std::vector<uint8_t>(4000, 'x'));
    EXPECT_EQ(Font_AddFromFile("notes.ttf", 12.0f, false, false, 32, 127), -1);
    std::vector<uint8_t> cut = system_font();
    ASSERT_GT(cut.size(), 20000u);
    // A third of the file keeps the start of the font but loses tables or outlines behind it.
    // Whether such a file is accepted is left open; if it is, measuring must still finish with a
    // width that is not negative.
    cut.resize(cut.size() / 3);
    write("cut.ttf", cut);
    const int32_t index = Font_AddFromFile("cut.ttf", 12.0f, false, false, 32, 127);
    if (index >= 0) {
        EXPECT_GE(Font_Get(index)->TextWidth(u32("The quick brown fox").data(), 0.0f), 0);
    }
    EXPECT_EQ(Font_AddFromFile("no-such-font-file.ttf", 12.0f, false, false, 32, 127), -1);
}

TEST_F(FontFiles, NamesThatWouldLeaveTheFontFoldersAreRefused)
{
    std::string path;
    EXPECT_TRUE(font_file::find_system_font("DejaVuSans.ttf", &path));
    EXPECT_NE(path.find("DejaVuSans.ttf"), std::string::npos);
    EXPECT_TRUE(font_file::find_system_font("DejaVuSans", &path));   // ".ttf" appended
    // A name holding a path separator is refused even if it would lead to a real font, as are an
    // empty name and, below, one of 3000 characters. Only plain file names are looked up.
    for (const char* name : {"../../etc/passwd", "dejavu/DejaVuSans.ttf", "..\\x", ""})
        EXPECT_FALSE(font_file::find_system_font(name, &path)) << name;
    EXPECT_FALSE(font_file::find_system_font(std::string(3000, 'a'), &path));
}

TEST_F(FontFiles, MoreCharactersThanCellsReuseTheOldestCells)
{
    // Has to be set before the font is added, since the cache is laid out from the page size in
    // force at that time.
    Font_SetTexturePageSize(64);   // a few cells only
    const int32_t index = Font_AddFromFile("DejaVuSans.ttf", 12.0f, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontVN* font = Font_Get(index);
    const int32_t cells = font->cache.cellCount;
    ASSERT_GT(cells, 0);
    // The test means something only if the 26 letters do not all fit, so this stops it when a
    // change in cell size would make room for them.
    ASSERT_LT(cells, 26);
    const std::vector<uint32_t> alphabet = u32("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_GT(font->TextWidth(alphabet.data(), 0.0f), 0);
    int32_t in_cache = 0;
    for (const FontGlyph* g : font->glyphs)
        if (!(g->x == -1 && g->y == -1) && g->ch != 32) ++in_cache;
    // Measuring used every letter, yet only as many as there are cells still have a place; the
    // others are back at -1, -1. The space is not in the alphabet and is left out of the count.
    EXPECT_EQ(in_cache, cells);
    // Every cached glyph lies inside the cache texture.
    for (const FontGlyph* g : font->glyphs)
        if (!(g->x == -1 && g->y == -1) && g->ch != 32) {
            EXPECT_GE(g->x, 0);
            // Checks the whole cell rather than the glyph's own size, so that rendering into the
            // cell cannot run over the texture's edge.
            EXPECT_LE(g->x + font->cache.cellWidth, font->cache.textureWidth);
            EXPECT_LE(g->y + font->cache.cellHeight, font->cache.textureHeight);
        }
}

TEST_F(FontFiles, APageSizeTooSmallForOneCellStillMakesAUsableCache)
{
    // Zero, a negative size and one far smaller than a 24-point character: the texture must grow
    // to hold at least one cell with 4 pixels to spare. "WMW" then measures wide letters that may
    // have to take turns in that cell.
    for (int32_t size : {0, -16, 3}) {
        Font_SetTexturePageSize(size);
        const int32_t index = Font_AddFromFile("DejaVuSans.ttf", 24.0f, false, false, 32, 127);
        ASSERT_GE(index, 0) << size;
        CFontVN* font = Font_Get(index);
        EXPECT_GE(font->cache.cellCount, 1);
        EXPECT_LE(font->cache.cellWidth + 4, font->cache.textureWidth);
        EXPECT_GT(font->TextWidth(u32("WMW").data(), 0.0f), 0);
    }
}

// Four cells for each of 101 characters are 4 * 101 * 576 = 232704 pixels. 1024 squared and 512
// squared (262144) are above that, 256 squared (65536) is not, so halving ends at 256. In the
// second call a half of 512 would be below the minimum of 600, so 1024 stays.
TEST_F(FontFiles, TheCacheSideIsHalvedUntilItHoldsAtMostFourCellsPerCharacter)
{
    // 100 codes (t = 101) and a 24 x 24 cell area: 1024, 512, 256 and no further.
    EXPECT_EQ(font_file::cache_texture_side(1024, 24 * 24, 100, 8), 256);
    EXPECT_EQ(font_file::cache_texture_side(1024, 24 * 24, 100, 600), 1024);
}

}  // namespace

namespace {

// ---- font builtins ----

TEST_F(FontFiles, FontBuiltinsAddReadAndDeleteFonts)
{
    const auto call = [](void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    };
    RValue name = RValue_MakeUndefined();
    RValue_InitString(&name, "DejaVuSans.ttf");
    const RValue added = call(sprites::Ffont_add, {name, RValue_MakeReal(14), RValue_MakeReal(1), RValue_MakeReal(0),
                                                   RValue_MakeReal(32), RValue_MakeReal(127)});
    // The local call helper does not release its arguments, so the string made above is released
    // here, once the builtin is done with it.
    RValue_Release(&name);
    const double index = added.real;
    ASSERT_GE(index, 0.0);
    EXPECT_EQ(call(sprites::Ffont_exists, {RValue_MakeReal(index)}).real, 1.0);
    EXPECT_EQ(call(sprites::Ffont_get_size, {RValue_MakeReal(index)}).real, 14.0);
    EXPECT_EQ(call(sprites::Ffont_get_bold, {RValue_MakeReal(index)}).real, 1.0);
    EXPECT_EQ(call(sprites::Ffont_get_last, {RValue_MakeReal(index)}).real, 127.0);
    EXPECT_EQ(call(sprites::Ffont_delete, {RValue_MakeReal(index)}).real, 1.0);
    // A deleted font: -1, 0 and "<undefined>"; deleting it again is an error.
    EXPECT_EQ(call(sprites::Ffont_get_first, {RValue_MakeReal(index)}).real, -1.0);
    EXPECT_EQ(call(sprites::Ffont_get_size, {RValue_MakeReal(index)}).real, 0.0);
    RValue text = call(sprites::Ffont_get_name, {RValue_MakeReal(index)});
    EXPECT_EQ(runtime::text_form(text), "<undefined>");
    RValue_Release(&text);
    EXPECT_THROW(call(sprites::Ffont_delete, {RValue_MakeReal(index)}), QXVNLException);
    // The next font takes a new index at the end.
    EXPECT_EQ(Font_AddFromFile("DejaVuSans.ttf", 10.0f, false, false, 32, 127), int32_t(index) + 1);
    call(sprites::Ffont_add_enable_aa, {RValue_MakeReal(0)});
    EXPECT_EQ(call(sprites::Ffont_add_get_enable_aa, {}).real, 0.0);
    EXPECT_EQ(call(sprites::Ffont_set_cache_size, {RValue_MakeReal(0), RValue_MakeReal(5)}).real, 0.0);
}

}  // namespace

namespace {

// ---- sprite fonts ----

class SpriteFonts : public Fonts {
protected:
    // A 10-frame sprite of 12 x 16 whose frame k is stored trimmed: columns k .. k + 3 (so a
    // proportional font reads widths of 4 with the image starting k columns in).
    void SetUp() override
    {
        // Builds one sprite in memory and loads it as a data file. The page entries are written
        // first, because the sprite's frames are the locations that write_tpag returns.
        Fonts::SetUp();
        datafile::DataFileWriter w;
        datafile::Gen8Definition header;
        header.generation = 2;
        datafile::write_gen8(w, header);
        std::vector<datafile::TexturePageEntryDefinition> pages(10);
        // Frame k is stored at x = 20k as a strip of 4 by 16 and belongs k columns into the full
        // 12 by 16 image; frame 2, for example, is stored at 40 and covers columns 2 to 5.
        for (int16_t k = 0; k < 10; ++k) {
            datafile::TexturePageEntryDefinition& p = pages[size_t(k)];
            p.x = int16_t(k * 20);
            p.width = p.crop_width = 4;
            p.height = p.crop_height = 16;
            p.trim_x = k;
            p.full_width = 12;
            p.full_height = 16;
        }
        std::vector<datafile::Location> entries;
        datafile::write_tpag(w, pages, &entries);
        datafile::SpriteDefinition sprite;
        sprite.name = "spr_digits";
        sprite.width = 12;
        sprite.height = 16;
        sprite.frames = entries;
        datafile::write_sprt(w, {sprite}, true);
        file_ = w.finish();
        // The header says generation 2 and the runtime is switched to match before loading, so
        // that the sprite record is read in the layout it was written in.
        runtime::set_second_generation(true);
        ASSERT_TRUE(test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                              {"TPAG", TexturePage_LoadChunk},
                                              {"SPRT", Sprite_LoadChunk}}));
    }
    // The sprites are dropped before the base class resets the render, data and runtime state,
    // which its own reset does not do for them.
    void TearDown() override
    {
        sprites::reset_state();
        Fonts::TearDown();
    }
    std::vector<uint8_t> file_;
};

TEST_F(SpriteFonts, AFontFromTenFramesGainsASpaceAsWideAsItsWidestGlyph)
{
    // font_add_sprite on 10 frames with first 65: characters 65 to 74 and a space; first 32 and
    // last 43 (first + the glyph count).
    const int32_t index = Font_AddFromSprite(0, 65, true, 2);
    ASSERT_GE(index, 0);
    CFontVN* font = Font_Get(index);
    EXPECT_EQ(font->glyphs.size(), 11u);
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetLast(), 43);
    EXPECT_STREQ(font->GetFontName(), "spr_digits");
    const FontGlyph* c = font->FindGlyph('C');   // frame 2: trimmed from column 2, 4 wide
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->w, 2);
    // The advance is the trimmed width plus the separation, and the offset takes back the 2
    // trimmed columns so that the image starts at the pen position.
    EXPECT_EQ(c->shift, 4 + 2);
    EXPECT_EQ(c->offset, -2);
    EXPECT_EQ(font->FindGlyph(' ')->shift, 6);   // the widest other advance
    EXPECT_EQ(font->TextHeight(nullptr), 16);
    // Not proportional: every advance is the sprite's width plus the separation.
    const int32_t fixed = Font_AddFromSprite(0, 65, false, 1);
    // 12 + 1 = 13: the full width counts here, not the trimmed 4, and no offset is applied.
    EXPECT_EQ(Font_Get(fixed)->FindGlyph('A')->shift, 13);
    EXPECT_EQ(Font_Get(fixed)->FindGlyph('A')->offset, 0);
}

TEST_F(SpriteFonts, AMapWithASpaceAddsNoneAndFramesBeyondTheMapAreLeftOut)
{
    const int32_t index = Font_AddFromSpriteExt(0, "a b", true, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Font_Get(index)->glyphs.size(), 3u);   // three characters, no space added
    // More frames than characters: only the characters' frames; fewer: only the frames'.
    EXPECT_EQ(Font_Get(Font_AddFromSpriteExt(0, "0123456789ABCDEF", true, 0))->glyphs.size(), 11u);
}

TEST_F(SpriteFonts, ReplacingKeepsTheSlotAndItsNameAndABadSpriteLeavesTheOldFont)
{
    const int32_t index = Font_AddFromSprite(0, 65, true, 0);
    EXPECT_TRUE(Font_ReplaceFromSpriteExt(index, 0, "xyz", true, 0));
    // The first font covered only 65 to 74, so finding 'y' (121) proves that the new map took
    // effect. The font is fetched again by index after each replacement instead of keeping the old
    // pointer.
    EXPECT_NE(Font_Get(index)->FindGlyph('y'), nullptr);
    EXPECT_STREQ(Font_GetName(index), ("__newfont" + std::to_string(index)).c_str());
    EXPECT_FALSE(Font_ReplaceFromSprite(index, 7, 65, true, 0));   // no sprite 7: invalid, kept
    EXPECT_NE(Font_Get(index)->FindGlyph('y'), nullptr);
    EXPECT_FALSE(Font_ReplaceFromSprite(99, 0, 65, true, 0));      // no such slot
    EXPECT_EQ(Font_AddFromSprite(7, 65, true, 0), -1);
}

TEST_F(SpriteFonts, TheBuiltinsCheckTheSpriteAndTheFont)
{
    const auto call = [](void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    };
    // Returns an empty string when nothing is thrown, so the searches below then fail as they
    // should.
    const auto message = [&](auto routine, std::vector<RValue> args) {
        try {
            call(routine, args);
        } catch (const QXVNLException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(message(sprites::Ffont_add_sprite, {RValue_MakeReal(5), RValue_MakeReal(65), RValue_MakeReal(1), RValue_MakeReal(0)})
                  .find("Trying to create font from non-existing sprite."),
              std::string::npos);
    const double index =
        call(sprites::Ffont_add_sprite, {RValue_MakeReal(0), RValue_MakeReal(48), RValue_MakeReal(1), RValue_MakeReal(0)}).real;
    ASSERT_GE(index, 0.0);
    EXPECT_NE(message(sprites::Ffont_replace_sprite,
                      {RValue_MakeReal(index), RValue_MakeReal(5), RValue_MakeReal(65), RValue_MakeReal(1), RValue_MakeReal(0)})
                  .find("Trying to replace font from non-existing sprite."),
              std::string::npos);
    // Each call has one thing wrong: here the sprite exists and slot 40 does not, above it was the
    // other way round, so each message can come only from its own check.
    EXPECT_NE(message(sprites::Ffont_replace_sprite,
                      {RValue_MakeReal(40), RValue_MakeReal(0), RValue_MakeReal(65), RValue_MakeReal(1), RValue_MakeReal(0)})
                  .find("Trying to replace non-existing font."),
              std::string::npos);
}

}  // namespace
