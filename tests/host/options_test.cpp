// Game options: the OPTN chunk in both layouts, the defaults, options.ini and its pre-graphics
// library calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "data/ini_file.h"
#include "datafile/optn.h"
#include "host/options.h"
#include "host_files_fixture.h"
#include "runtime/clock.h"
#include "runtime/game_file_view.h"

namespace {

using namespace host_files_test;

// Builds options chunks with the datafile writer, loads them through Options_LoadChunk and checks
// the shared options, command line and sleep margin afterwards. build() turns a definition into a
// whole file image, and this struct keeps the image with the chunk's place in it, so a test can
// damage bytes or the size before calling load(). The later tests feed options.ini text to
// Options_ReadIni and Options_ReadWindowsIni, and the last one compiles small native libraries to
// see which get called. All these settings are shared, so within a test the order of loads and
// reads decides the result.
struct BuiltChunk {
    std::vector<uint8_t> file;
    uint32_t body = 0;
    uint32_t size = 0;
    // The loaded file view is set only for the duration of the call and then emptied, so it never
    // points into this vector after the chunk is gone.
    bool load() {
        runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
        const bool loaded = Options_LoadChunk(file.data() + body, size, file.data());
        runtime::set_loaded_game_file(runtime::FileView{});
        return loaded;
    }
};

BuiltChunk build(const datafile::OptnDefinition& def) {
    datafile::DataFileWriter writer;
    datafile::write_optn(writer, def);
    BuiltChunk chunk;
    chunk.file = writer.finish();
    chunk.body = writer.chunk_body_offset("OPTN");
    // The chunk's size is the four bytes just ahead of its body.
    std::memcpy(&chunk.size, chunk.file.data() + chunk.body - 4, 4);
    return chunk;
}

class Options : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // Read after the base set-up, so it is the value each test really starts from.
        saved_margin = runtime::sleep_margin_ms.load();
    }
    int32_t saved_margin = 10;  // what a failed load must leave as it was
};

TEST_F(Options, SleepMarginConstantSetsTheMarginAndIsNotKept) {
    datafile::OptnDefinition def;
    // Names starting with "@@" are settings, placed here between ordinary constants to show that
    // taking one out keeps the others in order. The version constants are both parsed into numbers
    // and kept as text.
    def.constants = {{"VersionMajor", "2"}, {"@@SleepMargin", "3"}, {"Flavour", "mint"}, {"VersionMinor", "7"}};
    BuiltChunk chunk = build(def);
    ASSERT_TRUE(chunk.load());
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 3);
    const runtime::GameOptions& o = runtime::options();
    EXPECT_EQ(o.constant_names, (std::vector<std::string>{"VersionMajor", "Flavour", "VersionMinor"}));
    EXPECT_EQ(o.constant_values, (std::vector<std::string>{"2", "mint", "7"}));
    EXPECT_EQ(o.version_major, 2);
    EXPECT_EQ(o.version_minor, 7);
}

TEST_F(Options, CurrentLayoutFlags) {
    struct Flag {
        int bit;
        // A pointer to member lets one loop compare each flag bit with its own field.
        bool runtime::GameOptions::*field;
    } flags[] = {
        {0, &runtime::GameOptions::fullscreen},         {2, &runtime::GameOptions::audio},
        {4, &runtime::GameOptions::show_cursor},        {9, &runtime::GameOptions::fullscreen_switching},
        {15, &runtime::GameOptions::freeze_in_background}, {21, &runtime::GameOptions::errors_always_fatal},
        {27, &runtime::GameOptions::collision_edge_rule},  {28, &runtime::GameOptions::file_sandbox_off},
        {29, &runtime::GameOptions::array_copy_on_write},
    };
    for (const Flag& f : flags) {
        datafile::OptnDefinition def;
        def.flags = uint64_t(1) << f.bit | uint64_t(1) << 40;  // high bits are not used
        def.window_colour = 0x12345678;
        BuiltChunk chunk = build(def);
        ASSERT_TRUE(chunk.load());
        // Each round sets one of the listed bits and checks all the fields, so a bit wired to the
        // wrong field, or one left on from the previous round, shows up.
        for (const Flag& g : flags) EXPECT_EQ(runtime::options().*(g.field), g.bit == f.bit) << f.bit << " / " << g.bit;
        // The top byte is replaced by FF: 0x12345678 is stored as 0xFF345678.
        EXPECT_EQ(runtime::options().window_colour, 0xFF345678u);
    }
    // "-inawindow" keeps the fullscreen flag off.
    host::command_line().in_a_window = true;
    datafile::OptnDefinition def;
    // Bit 0 is the fullscreen flag, which the loop above has shown to work when the command line
    // does not override it.
    def.flags = 1;
    BuiltChunk chunk = build(def);
    ASSERT_TRUE(chunk.load());
    EXPECT_FALSE(runtime::options().fullscreen);
}

TEST_F(Options, OlderLayoutLeavesTheSandboxCollisionAndCopyOnWriteSwitches) {
    // These three are given values by hand and must come out of the load unchanged, since the
    // older layout does not set them.
    runtime::options().file_sandbox_off = true;
    runtime::options().collision_edge_rule = true;
    runtime::options().array_copy_on_write = false;
    datafile::OptnDefinition def;
    def.older_layout = true;
    // Bits 2, 9 and 21 are on, while 4 and 15 stay off; that gives audio, switching and fatal
    // errors, but no cursor and no freezing in the background.
    def.flags = 1u << 2 | 1u << 9 | 1u << 21;
    def.window_colour = 0xABCDEF;
    def.constants = {{"@@SleepMargin", "4"}, {"Kept", "1"}};
    BuiltChunk chunk = build(def);
    ASSERT_TRUE(chunk.load());
    const runtime::GameOptions& o = runtime::options();
    EXPECT_TRUE(o.audio);
    EXPECT_FALSE(o.show_cursor);
    EXPECT_TRUE(o.fullscreen_switching);
    EXPECT_FALSE(o.freeze_in_background);
    EXPECT_TRUE(o.errors_always_fatal);
    EXPECT_EQ(o.window_colour, 0xFFABCDEFu);
    EXPECT_TRUE(o.file_sandbox_off);
    EXPECT_TRUE(o.collision_edge_rule);
    EXPECT_FALSE(o.array_copy_on_write);
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 4);
    EXPECT_EQ(o.constant_names, std::vector<std::string>{"Kept"});
}

TEST_F(Options, UnknownVersionAndDamagedChunksChangeNothing) {
    datafile::OptnDefinition def;
    def.flags = 1u << 2;
    def.constants = {{"@@SleepMargin", "1"}};
    // The definition is otherwise sound, so the version number alone must make the load fail.
    def.version = 3;
    BuiltChunk unknown = build(def);
    EXPECT_FALSE(unknown.load());

    def.version = 2;
    BuiltChunk text_outside = build(def);
    // The constant count sits at offset 60 of the body and the pairs start at 64, name first. The
    // extra 4 reaches the value of the first pair.
    const uint32_t value_slot = text_outside.body + 64 + 4;
    // Ten bytes beyond the end of the file, so the value's text cannot be read from the image.
    const uint32_t past_end = uint32_t(text_outside.file.size()) + 10;
    std::memcpy(text_outside.file.data() + value_slot, &past_end, 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(text_outside.load());

    BuiltChunk count_too_big = build(def);
    // The definition has a single constant. A count of 1000 would send the reader far past the
    // pairs that were written.
    const int32_t count = 1000;
    std::memcpy(count_too_big.file.data() + count_too_big.body + 60, &count, 4);
    EXPECT_FALSE(count_too_big.load());

    BuiltChunk truncated = build(def);
    // 40 bytes end before the constant count at offset 60.
    truncated.size = 40;
    EXPECT_FALSE(truncated.load());
    testing::internal::GetCapturedStdout();

    // Every chunk above has the audio bit set and a margin of 1, so a load that applied part of
    // its data before failing would be seen here.
    EXPECT_FALSE(runtime::options().audio);
    EXPECT_EQ(runtime::sleep_margin_ms.load(), saved_margin);
}

TEST_F(Options, DrawColourReadsWithBaseDetection) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"0xFF00FF00", 0xFF00FF00u}, {"  0X1f", 0x1Fu}, {"010", 8u}, {"16777215", 0xFFFFFFu},
                 {"-1", 0xFFFFFFFFu},       {"12abc", 12u},     {"word", 0u}, {"0x", 0u}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::parse_integer_auto_base(c.text), c.value) << c.text;
        datafile::OptnDefinition def;
        def.constants = {{"@@DrawColour", c.text}};
        BuiltChunk chunk = build(def);
        ASSERT_TRUE(chunk.load());
        // The value is stored as parsed: unlike the window colour, the top byte is not forced to
        // FF, so 0x1F stays 0x1F.
        EXPECT_EQ(runtime::options().draw_colour, c.value) << c.text;
        EXPECT_EQ(runtime::options().default_draw_colour, c.value) << c.text;
        EXPECT_TRUE(runtime::options().constant_names.empty());
    }
}

TEST_F(Options, TheChunkWinsOverTheCommandLineAndOptionsIni) {
    // With this set, the SleepMargin=7 from the ini file is skipped and the 20 stays.
    host::command_line().sleep_margin_given = true;
    runtime::sleep_margin_ms.store(20);  // "-sleepmargin 20"
    IniFile ini;
    ini.ParseText("[Windows]\nSleepMargin=7\n");
    Options_ReadIni(&ini);
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 20);
    datafile::OptnDefinition def;
    def.constants = {{"@@SleepMargin", "3"}};
    BuiltChunk chunk = build(def);
    ASSERT_TRUE(chunk.load());
    // The chunk does not look at sleep_margin_given: its 3 replaces the 20.
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 3);
    // A negative margin would make every precise sleep overshoot: it counts as 0.
    def.constants = {{"@@SleepMargin", "-5"}};
    BuiltChunk negative = build(def);
    ASSERT_TRUE(negative.load());
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 0);
}

TEST_F(Options, DefaultsKeepTheNoErrorsOverride) {
    // A reference to the shared options, so the checks after Options_SetDefaults see the new
    // values without fetching them again.
    runtime::GameOptions& o = runtime::options();
    o.show_cursor = false;
    o.errors_always_fatal = true;
    o.audio = true;  // a start value: the defaults leave it
    o.constant_names = {"x"};
    o.constant_values = {"y"};
    Options_SetDefaults();
    EXPECT_TRUE(o.show_cursor);
    EXPECT_FALSE(o.errors_always_fatal);
    EXPECT_TRUE(o.error_dialog);
    EXPECT_TRUE(o.audio);
    EXPECT_TRUE(o.constant_names.empty());

    // The defaults consult this switch each time, so setting them again does not bring the error
    // dialog back.
    host::command_line().no_errors = true;
    Options_SetDefaults();
    EXPECT_FALSE(o.error_dialog);
}

TEST_F(Options, OptionsIniDefaultAndWindowsKeys) {
    host::CommandLineOptions& cl = host::command_line();
    IniFile ini;
    ini.ParseText(
        "[DEFAULT]\nOrientLandscape=True\nOrientLandscapeFlipped=False\nOrientPortrait=5\n"
        "OrientPortraitFlipped=sideways\nDebug=1\nTrace=1\n"
        "[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=-4\n");
    Options_ReadIni(&ini);
    // The order is landscape, landscape flipped, portrait, portrait flipped. "True" and the
    // nonzero 5 give 1; "False" and the unreadable "sideways" give 0.
    EXPECT_EQ(runtime::options().orientations, (std::array<int32_t, 4>{1, 0, 1, 0}));
    EXPECT_TRUE(cl.debug_mode);
    EXPECT_EQ(cl.debug_flags, 2);
    EXPECT_TRUE(cl.physics_assert_reports);
    EXPECT_TRUE(cl.trace);
    EXPECT_FALSE(cl.single_buffer);
    EXPECT_TRUE(cl.no_buffer);
    EXPECT_TRUE(cl.alternate_sync);
    EXPECT_EQ(runtime::sleep_margin_ms.load(), 0);  // below 1 gives 0

    struct Method {
        const char* value;
        // 0 picks the single buffer, 2 picks none and 1 clears both. The row with 9 repeats the
        // result of the row before it, so the order of the rows matters.
        bool single, none;
    } methods[] = {{"0", true, false}, {"1", false, false}, {"2", false, true}, {"9", false, true}};
    for (const Method& m : methods) {
        IniFile w;
        w.ParseText((std::string("[Windows]\nVertexBufferMethod=") + m.value + "\nSleepMargin=6\n").c_str());
        Options_ReadWindowsIni(&w);
        EXPECT_EQ(cl.single_buffer, m.single) << m.value;  // 9 changes nothing
        EXPECT_EQ(cl.no_buffer, m.none) << m.value;
        EXPECT_EQ(runtime::sleep_margin_ms.load(), 6);
    }
    // From here on the ini file may not choose the method. VertexBufferMethod=0 would otherwise
    // turn single_buffer on.
    cl.vertex_buffer_method_given = true;
    IniFile w;
    w.ParseText("[Windows]\nVertexBufferMethod=0\n[DEFAULT]\nDebug=0\n");
    Options_ReadIni(&w);
    EXPECT_FALSE(cl.single_buffer);  // "-multivb" or "-novb" was given
    // Debug=0 switches off the mode that the first ini text in this test had switched on.
    EXPECT_FALSE(cl.debug_mode);
    // Both readers must accept a null ini file and simply return.
    Options_ReadIni(nullptr);
    Options_ReadWindowsIni(nullptr);
}

// A native library built for the test: its PreGraphicsInitialisation appends its argument to the
// file named by QX_PREGFX_OUT. Skips the test when no C compiler is at hand.
fs::path build_pre_graphics_library(const fs::path& folder, const std::string& name) {
    const fs::path source = folder / "pregfx.c";
    write_file(source,
               "#include <stdio.h>\n#include <stdlib.h>\n"
               "void PreGraphicsInitialisation(const char* a) {\n"
               "  FILE* f = fopen(getenv(\"QX_PREGFX_OUT\"), \"a\"); fputs(a, f); fputs(\"|\", f); fclose(f); }\n");
    const fs::path library = folder / name;
    const std::string command = "cc -shared -fPIC -o '" + library.string() + "' '" + source.string() + "' 2>/dev/null";
    // An empty path is the sign for "could not build", which the caller turns into a skipped test.
    if (std::system(command.c_str()) != 0) return {};
    fs::remove(source);
    return library;
}

TEST_F(Options, PreGraphicsInitLoadsOnlyBareNamesFromTheGameFolder) {
    if (build_pre_graphics_library(game, "pregfx.so").empty()) GTEST_SKIP() << "no C compiler";
    const fs::path sub = game / "sub";
    fs::create_directories(sub);
    // A working library really exists in the subfolder, so its refusal must come from the path in
    // the name and not from a missing file.
    fs::copy_file(game / "pregfx.so", sub / "pregfx.so");
    const fs::path out = root / "calls.txt";
    ::setenv("QX_PREGFX_OUT", out.c_str(), 1);

    IniFile ini;
    // Every section is looked at, whatever its name. The first two name the same library, so it
    // must be called twice, the second time with an empty argument.
    ini.ParseText(
        "[first]\nPreGraphicsInitFile=pregfx.so\nPreGraphicsInitArg=one\n"
        "[second]\nPreGraphicsInitFile=pregfx.so\n"
        "[third]\nPreGraphicsInitFile=sub/pregfx.so\n"
        "[fourth]\nPreGraphicsInitFile=..\n"
        "[fifth]\nPreGraphicsInitFile=libc.so.6\n");  // found by the loader's search path, not here
    testing::internal::CaptureStdout();
    Options_ReadWindowsIni(&ini);
    const std::string log = testing::internal::GetCapturedStdout();
    // File order, the argument or "" when there is none; the refused names are not loaded.
    EXPECT_EQ(read_file(out), "one||");
    // The log tells the two cases apart: a name with a path in it, or "..", is refused, while a
    // bare name absent from the game's folder is reported as not found.
    EXPECT_NE(log.find("PreGraphicsInitFile 'sub/pregfx.so' refused"), std::string::npos) << log;
    EXPECT_NE(log.find("PreGraphicsInitFile '..' refused"), std::string::npos) << log;
    EXPECT_NE(log.find("PreGraphicsInitFile 'libc.so.6' not found in the game's folder"), std::string::npos) << log;

    // Absolute names and backslash paths are refused like any other path.
    testing::internal::CaptureStdout();
    // This points at the very library that loaded above, so only the form of the name can make the
    // call fail.
    EXPECT_EQ(host::call_pre_graphics_init((game / "pregfx.so").c_str(), "x"), -1);
    EXPECT_EQ(host::call_pre_graphics_init("sub\\pregfx.so", "x"), -1);
    EXPECT_EQ(host::call_pre_graphics_init("", "x"), -1);
    // A file that is no library, and a library without the function.
    write_file(game / "fake.so", "not a library");
    EXPECT_EQ(host::call_pre_graphics_init("fake.so", "x"), -1);
    write_file(game / "empty.c", "int unrelated(void) { return 1; }\n");
    // The compiler may fail here even though it worked earlier, so the checks on this library run
    // only when it was built.
    const bool built = std::system(("cc -shared -fPIC -o '" + (game / "nofunc.so").string() + "' '" +
                                    (game / "empty.c").string() + "' 2>/dev/null").c_str()) == 0;
    if (built) {
        EXPECT_EQ(host::call_pre_graphics_init("nofunc.so", "x"), -1);
    }
    const std::string refusals = testing::internal::GetCapturedStdout();
    if (built) {
        // This library is found in the folder like pregfx.so; what it lacks is the function, and
        // the log must say so.
        EXPECT_NE(refusals.find("PreGraphicsInitialisation could not be called"), std::string::npos) << refusals;
    }
    // Still the two entries from the ini file: "one" and the empty argument, each followed by a
    // bar. None of the failed calls reached the function.
    EXPECT_EQ(read_file(out), "one||");
    ::unsetenv("QX_PREGFX_OUT");
}

}  // namespace
