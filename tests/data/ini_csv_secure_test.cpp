// The INI builtins over one open document, load_csv's line and quote rules, and the secure map
// files with this installation's key.
#include <sys/stat.h>

#include "data/ds_map.h"
#include "data/secure_map.h"
#include "file_fixture.h"

using namespace file_test;

namespace {

using IniBuiltins = FileTest;

// Writes change only the open document in memory; ini_close returns its text and puts the same
// text in the file.
TEST_F(IniBuiltins, WritesTheDocumentAtCloseInItsLayout)
{
    call("ini_open", {"cfg/settings.ini"});
    call("ini_write_real", {"s", "k", 1.5});
    // A stored real becomes text with six decimals at the write. A default given as a number is
    // turned into text by another rule: 2.5 gives "2.50" and 7 gives "7".
    EXPECT_EQ(text("ini_read_string", {"s", "k", 0}), "1.500000");
    EXPECT_EQ(text("ini_read_string", {"s", "missing", 2.5}), "2.50");
    EXPECT_EQ(text("ini_read_string", {"s", "missing", 7}), "7");
    EXPECT_EQ(real("ini_read_real", {"s", "k", 0}), 1.5);
    EXPECT_EQ(real("ini_read_real", {"s", "missing", 4}), 4);
    // This has to stand before ini_close, which creates the file.
    EXPECT_FALSE(fs::exists(saveDir / "cfg" / "settings.ini"));
    EXPECT_EQ(text("ini_close"), "[s]\r\nk=\"1.500000\"\r\n");
    EXPECT_EQ(read_file(saveDir / "cfg" / "settings.ini"), "[s]\r\nk=\"1.500000\"\r\n");
    EXPECT_EQ(text("ini_close"), "") << "none open";
}

// With no document open, each call raises instead of returning its default. The message differs by
// the kind of call: reading (the exists checks count as reading), writing, or changing by a
// delete.
TEST_F(IniBuiltins, NoDocumentOpenRaises)
{
    EXPECT_EQ(error_of("ini_read_string", {"s", "k", 1}), "Trying to read from undefined INI file");
    EXPECT_EQ(error_of("ini_read_real", {"s", "k", 1}), "Trying to read from undefined INI file");
    EXPECT_EQ(error_of("ini_key_exists", {"s", "k"}), "Trying to read from undefined INI file");
    EXPECT_EQ(error_of("ini_section_exists", {"s"}), "Trying to read from undefined INI file");
    EXPECT_EQ(error_of("ini_write_string", {"s", "k", "v"}), "Trying to write to undefined INI file");
    EXPECT_EQ(error_of("ini_write_real", {"s", "k", 1}), "Trying to write to undefined INI file");
    EXPECT_EQ(error_of("ini_key_delete", {"s", "k"}), "Trying to change undefined INI file");
    EXPECT_EQ(error_of("ini_section_delete", {"s"}), "Trying to change undefined INI file");
    call("ini_open", {""});
    EXPECT_EQ(error_of("ini_key_exists", {"s", "k"}), "Trying to read from undefined INI file") << "an empty name opens nothing";
}

TEST_F(IniBuiltins, ChangesDeletesFlushAndUnchangedFiles)
{
    // The source differs from the writer's layout on purpose: bare line feeds, an unquoted and a
    // single-quoted value, and a note. Any rewrite would change these bytes, so finding them again
    // after ini_close proves that nothing was written.
    const std::string original = "[A]\nx=1\n[B]\ny = 'two' ; note\n";
    write_file(saveDir / "two.ini", original);
    call("ini_open", {"two.ini"});
    EXPECT_EQ(real("ini_key_exists", {"B", "y"}), 1);
    EXPECT_EQ(text("ini_read_string", {"B", "y", ""}), "two");
    // The returned text is in the writer's layout even when no file is written: CRLF line ends,
    // double quotes, no note, and [B] before [A] although the source has them the other way round.
    EXPECT_EQ(text("ini_close"), "[B]\r\ny=\"two\"\r\n[A]\r\nx=\"1\"\r\n");
    EXPECT_EQ(read_file(saveDir / "two.ini"), original) << "an unchanged document is not written";

    call("ini_open", {"two.ini"});
    call("ini_section_delete", {"A"});
    call("ini_write_string", {"B", "q", "say \"hi\""});
    // This section and key act as a command: the changed document goes to its file at once and
    // stays open. Nothing is stored under that name, as the section check below shows.
    call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(read_file(saveDir / "two.ini"), "[B]\r\nq=\"say \"hi\"\"\r\ny=\"two\"\r\n");
    EXPECT_EQ(real("ini_section_exists", {"SYSTEM_COMMAND"}), 0);
    // A change after the flush, so the document differs from its file again and has to be written
    // when the next one is opened.
    call("ini_key_delete", {"B", "y"});
    call("ini_open_from_string", {"[C]\nz=3"});  // writes two.ini (changed) first
    EXPECT_EQ(read_file(saveDir / "two.ini"), "[B]\r\nq=\"say \"hi\"\"\r\n");
    EXPECT_EQ(real("ini_read_real", {"C", "z", 0}), 3);
    call("ini_close");
    call("ini_open", {"two.ini"});
    EXPECT_EQ(text("ini_read_string", {"B", "q", ""}), "say ") << "a quote inside a value cuts it when read back";
}

using LoadCsv = FileTest;

TEST_F(LoadCsv, LinesQuotesAndWidths)
{
    // The first line that is not empty sets the grid's width, and empty lines make no row. In the
    // last case the width is 4, so 9 and 10 are dropped from the second row, and the row with only
    // "x" leaves three cells unset.
    const struct {
        const char* file;
        int width, height;
        std::vector<const char*> cells;  // row by row; null: the grid's initial value
    } cases[] = {
        {"a,b\r\nc,d", 2, 2, {"a", "b", "c", "d"}},
        {"a\n\n\r\nb\n", 1, 2, {"a", "b"}},
        {"\"x,y\"", 1, 1, {"x,y"}},
        {"a\"\"b", 1, 1, {"a\"b"}},
        {"\"a\"\"b\"", 1, 1, {"a\"b"}},
        {"1,2,3,4\n5,6,7,8,9,10\nx", 4, 3, {"1", "2", "3", "4", "5", "6", "7", "8", "x", nullptr, nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        write_file(saveDir / "t.csv", c.file);
        const double grid = real("load_csv", {"t.csv"});
        // Stops the test here, as the calls below need a live grid.
        ASSERT_GE(grid, 0) << c.file;
        EXPECT_EQ(real("ds_grid_width", {grid}), c.width) << c.file;
        EXPECT_EQ(real("ds_grid_height", {grid}), c.height) << c.file;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            // Turns the flat index into column and row: with width 4, i = 9 is column 1 of row 2.
            const Value cell = call("ds_grid_get", {grid, int(i % size_t(c.width)), int(i / size_t(c.width))});
            if (c.cells[i] == nullptr) {
                // Loaded cells are strings, even "1", so a real marks a cell that load_csv never
                // filled.
                EXPECT_EQ(cell.kind(), KIND_REAL) << c.file << " cell " << i;
            } else {
                EXPECT_EQ(cell.kind(), KIND_STRING) << c.file << " cell " << i;
                EXPECT_EQ(cell.text(), c.cells[i]) << c.file << " cell " << i;
            }
        }
        call("ds_grid_destroy", {grid});
    }
    // This file lies only in the game folder, which shows that load_csv also looks there and not
    // just in the save area.
    write_file(game / "bundle.csv", "from,bundle");
    EXPECT_GE(real("load_csv", {"bundle.csv"}), 0);
    write_file(saveDir / "empty.csv", "");
    // An empty file and a missing one both give -1 without an error; only a parameter that is not
    // a string raises.
    EXPECT_EQ(real("load_csv", {"empty.csv"}), -1);
    EXPECT_EQ(real("load_csv", {"missing.csv"}), -1);
    EXPECT_EQ(error_of("load_csv", {3}), "load_csv - parameter should be a filename");
}

using SecureMaps = FileTest;

TEST_F(SecureMaps, RoundTripWithNestedStructuresAndStableBytes)
{
    const double m = real("ds_map_create");
    const double inner = real("ds_map_create");
    const double list = real("ds_list_create");
    call("ds_map_add", {inner, "deep", "yes"});
    call("ds_list_add", {list, 1, 2});
    call("ds_map_add", {m, "score", 12});
    // These two calls mark the entries as a map and a list. The marks make the save follow the ids
    // and store the contents; a plain ds_map_add would store just a number.
    call("ds_map_add_map", {m, "inner", inner});
    call("ds_map_add_list", {m, "list", list});
    EXPECT_EQ(real("ds_map_secure_save", {m, "s1.dat"}), 0);
    EXPECT_EQ(real("ds_map_secure_save", {m, "s2.dat"}), 0);
    const std::string bytes = read_file(saveDir / "s1.dat");
    // Nothing in the file may vary from one save to the next.
    EXPECT_EQ(bytes, read_file(saveDir / "s2.dat")) << "the same map saves byte for byte the same";
    // The file must be longer than its 80 key characters, because the map's own data follows them.
    ASSERT_GT(bytes.size(), 80u);
    EXPECT_EQ(bytes.substr(0, 80).find_first_not_of("0123456789abcdef"), std::string::npos)
        << "80 lower-case hexadecimal key characters";

    const double back = real("ds_map_secure_load", {"s1.dat"});
    ASSERT_GE(back, 0);
    EXPECT_NE(back, m);
    // The loaded structures have ids of their own, so the maps are compared by their JSON text,
    // which shows contents in place of marked ids.
    EXPECT_EQ(text("json_encode", {back}), text("json_encode", {m}));
    DsMap* loaded = DsMap_FromIndex(int32_t(back));
    // The mark is a bit beside the kind in the same word, hence the test with & and not with ==.
    EXPECT_NE(loaded->FindValue("inner")->kind & KIND_MARK_MAP, 0u);
    EXPECT_NE(loaded->FindValue("list")->kind & KIND_MARK_LIST, 0u);

    // The secret is the owner's alone and lies outside the save areas.
    struct stat info;
    ASSERT_EQ(::stat(data::secure_map_secret_path().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // rfind with position 0 matches only at the start, so this is a prefix test. The added slash
    // keeps a sibling such as "config2" from passing.
    EXPECT_EQ(data::secure_map_secret_path().rfind((root / "config").string() + "/", 0), 0u);

    // Saving a map that is not live writes the empty object.
    call("ds_map_secure_save", {77, "none.dat"});
    const double none = real("ds_map_secure_load", {"none.dat"});
    ASSERT_GE(none, 0);
    // The result is a live map with no entries, distinct from the -1 of a failed load.
    EXPECT_EQ(real("ds_map_size", {none}), 0);
}

TEST_F(SecureMaps, EditedKeysAndOtherInstallationsAreRefused)
{
    const double m = real("ds_map_create");
    call("ds_map_add", {m, "a", 1});
    call("ds_map_secure_save", {m, "s.dat"});
    const std::string bytes = read_file(saveDir / "s.dat");
    // The first, a middle and the last character of the 80-character key, so that a comparison
    // covering only part of it would be noticed.
    for (size_t at : {0u, 40u, 79u}) {
        std::string edited = bytes;
        // The new character is always different and still a hexadecimal digit, so the file keeps
        // its form and only the key's value is wrong.
        edited[at] = edited[at] == '0' ? '1' : '0';
        write_file(saveDir / "e.dat", edited);
        EXPECT_EQ(real("ds_map_secure_load", {"e.dat"}), -1) << "byte " << at;
    }
    // 50 bytes cannot hold the key's 80 characters.
    write_file(saveDir / "short.dat", bytes.substr(0, 50));
    EXPECT_EQ(real("ds_map_secure_load", {"short.dat"}), -1);
    EXPECT_EQ(real("ds_map_secure_load", {"missing.dat"}), -1);
    {
        // The secret is looked up under this folder, so another folder means another key. The
        // variable is changed only until the block ends; the load after it needs the first folder
        // again.
        EnvVar other("XDG_CONFIG_HOME", (root / "other-install").string());
        EXPECT_EQ(real("ds_map_secure_load", {"s.dat"}), -1) << "another installation's key";
    }
    EXPECT_GE(real("ds_map_secure_load", {"s.dat"}), 0) << "this installation's key is kept across runs";
}

TEST_F(SecureMaps, BufferForms)
{
    const double m = real("ds_map_create");
    call("ds_map_add", {m, "k", "v"});
    const double b = real("buffer_create", {16, buffer_grow, 1});
    EXPECT_EQ(real("ds_map_secure_save_buffer", {m, b}), 0);
    // The save leaves the cursor behind what it wrote, so the buffer has to be rewound before the
    // load can read from the start.
    call("buffer_seek", {b, 0, 0});
    const double back = real("ds_map_secure_load_buffer", {b});
    ASSERT_GE(back, 0);
    EXPECT_EQ(text("ds_map_find_value", {back, "k"}), "v");
    // The growing buffer above started at 16 bytes and made room for the key and the map; a fixed
    // one of 10 bytes cannot, and the save reports -2.
    const double fixed = real("buffer_create", {10, buffer_fixed, 1});
    EXPECT_EQ(real("ds_map_secure_save_buffer", {m, fixed}), -2) << "a full fixed buffer";
    // The two directions differ for an index without a buffer: saving raises, loading returns -1.
    EXPECT_EQ(error_of("ds_map_secure_save_buffer", {m, 99}), "Illegal Buffer Index 99");
    EXPECT_EQ(real("ds_map_secure_load_buffer", {99}), -1);
}

// A wrap buffer smaller than a key still reads the key's 80 bytes, going round its end: they land
// in a block that holds them, and the buffer too short for a map loads nothing.
TEST_F(SecureMaps, AWrapBufferShorterThanTheKeyLoadsNothing)
{
    // With 10 bytes, reading the key's 80 goes round the buffer eight times.
    const double wrap = real("buffer_create", {10, buffer_wrap, 1});
    EXPECT_EQ(real("ds_map_secure_load_buffer", {wrap}), -1);
}

}  // namespace
