// The text and binary file builtins over whole-file buffers: what reaches the disk and when, the
// read rules, the handle tables and their errors.
#include "data/load_save_file.h"
#include "file_fixture.h"

using namespace file_test;

namespace {

using FileBuiltins = FileTest;

// Written text stays in memory until the close, so the path is checked both before and after it. A
// lone \n becomes \r\n: "a\nb" plus the end from writeln gives a\r\nb\r\n, while the pair already
// present in "x\r\ny" further down is not doubled.
TEST_F(FileBuiltins, TextWritesReachTheDiskAtCloseWithCrLfLineEnds)
{
    // The folder notes does not exist yet, so writing the file has to create it too.
    const double f = real("file_text_open_write", {"notes/out.txt"});
    ASSERT_EQ(f, 1);
    call("file_text_write_string", {f, "a\nb"});
    call("file_text_writeln", {f});
    EXPECT_FALSE(fs::exists(saveDir / "notes" / "out.txt")) << "nothing reaches the disk before the close";
    call("file_text_close", {f});
    EXPECT_EQ(read_file(saveDir / "notes" / "out.txt"), "a\r\nb\r\n");

    // A file opened for writing and never closed leaves nothing; "%g " for reals; append continues.
    call("file_text_open_write", {"never.txt"});
    // The handle of this open is dropped on purpose and stays open for the rest of the test.
    EXPECT_FALSE(fs::exists(saveDir / "never.txt"));
    const double g = real("file_text_open_append", {"notes/out.txt"});
    // 2.5 is stored as "2.5 " with its trailing space, straight after the existing "b\r\n". The
    // close adds no line end after the y.
    call("file_text_write_real", {g, 2.5});
    call("file_text_write_string", {g, "x\r\ny"});
    call("file_text_close", {g});
    EXPECT_EQ(read_file(saveDir / "notes" / "out.txt"), "a\r\nb\r\n2.5 x\r\ny");
}

// Each handle has one read position that every call moves, so the expectations depend on the order
// of the reads before them.
TEST_F(FileBuiltins, TextReadsStopAtLineEndsAndNumbers)
{
    // The first read takes 12 and stops at the space. The second skips the space, finds no number
    // and returns 0, but leaves the x for read_string, which then reaches the end.
    write_file(saveDir / "n.txt", "12 x");
    const double f = real("file_text_open_read", {"n.txt"});
    EXPECT_EQ(real("file_text_read_real", {f}), 12);
    EXPECT_EQ(real("file_text_read_real", {f}), 0) << "the space is consumed, the x is not a number";
    EXPECT_EQ(text("file_text_read_string", {f}), "x");
    EXPECT_EQ(real("file_text_eof", {f}), 1);
    call("file_text_close", {f});

    // read_string leaves the line end unread (eoln); readln keeps it; a last line without one.
    write_file(game / "lines.txt", "\xEF\xBB\xBF" "one\r\ntwo\nab");
    const double h = real("file_text_open_read", {"lines.txt"});
    EXPECT_EQ(text("file_text_read_string", {h}), "one") << "the byte order mark is skipped";
    // The position is still in front of \r\n, so eoln is 1 and the next readln returns just that
    // line end.
    EXPECT_EQ(real("file_text_eoln", {h}), 1);
    EXPECT_EQ(text("file_text_readln", {h}), "\r\n");
    EXPECT_EQ(text("file_text_readln", {h}), "two\n");
    EXPECT_EQ(text("file_text_readln", {h}), "ab");
    // At the end of the data readln gives an empty string, not an error.
    EXPECT_EQ(text("file_text_readln", {h}), "");
    call("file_text_close", {h});

    // The binary open of the same file sees the mark's bytes.
    const double b = real("file_bin_open", {"lines.txt", 0});
    // 239, 187 and 191 are EF BB BF, which only the text open steps over.
    EXPECT_EQ(real("file_bin_read_byte", {b}), 239);
    EXPECT_EQ(real("file_bin_read_byte", {b}), 187);
    EXPECT_EQ(real("file_bin_read_byte", {b}), 191);
    call("file_bin_close", {b});

    const double s = real("file_text_open_from_string", {"7 8\nlast"});
    EXPECT_EQ(real("file_text_read_real", {s}), 7);
    EXPECT_EQ(real("file_text_read_real", {s}), 8);
    // This readln takes the \n left after the 8. Without it read_string would stop at once on that
    // line end and return an empty string.
    call("file_text_readln", {s});
    EXPECT_EQ(text("file_text_read_string", {s}), "last");
    call("file_text_close", {s});
}

// A number that runs to the very end of the data is read without looking past it (the sanitizer
// build checks the bytes read).
TEST_F(FileBuiltins, ReadRealAtTheEndOfTheDataStaysInside)
{
    // The samples cover a plain integer, a sign with an exponent, a trailing point and leading
    // blanks. The length passed leaves out the terminating zero, so the parser has to stop by
    // length and not by finding a terminator.
    for (const char* text : {"42", "-1.5e3", "7.", " \t9"}) {
        LoadSaveFile* file = LoadSave_FromBytes(text, std::strlen(text), "t");
        // None of the samples parses to -1, so a read that stores nothing fails the comparison.
        double value = -1;
        LoadSave_ReadReal(file, &value);
        EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
        EXPECT_TRUE(LoadSave_FEof(file)) << text;
        LoadSave_FClose(file);
    }
    LoadSaveFile* file = LoadSave_FromBytes("1e", 2, "t");
    double value = 0;
    EXPECT_EQ(LoadSave_ReadReal(file, &value), 1) << "an exponent without digits is not part of the number";
    EXPECT_EQ(value, 1);
    LoadSave_FClose(file);
}

// Handles run from 1 to 31 in each table. The tables are separate: the binary loop starts at 1
// again while the text handles are still open.
TEST_F(FileBuiltins, TheThirtySecondFileOfEitherTableIsRefused)
{
    write_file(saveDir / "r.txt", "r");
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(real("file_text_open_read", {"r.txt"}), i);
    EXPECT_EQ(error_of("file_text_open_read", {"r.txt"}), "Cannot open another file (maximum exceeded).");
    // Closing 5 leaves one gap in a full table. The open from a string fills it, so strings and
    // files draw on the same text handles.
    call("file_text_close", {5});
    EXPECT_EQ(real("file_text_open_from_string", {"x"}), 5) << "the lowest free handle";
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(real("file_bin_open", {"r.txt", 0}), i);
    EXPECT_EQ(error_of("file_bin_open", {"r.txt", 0}), "Cannot open another file (maximum exceeded).");
}

// A bad handle raises an error whose text is compared, while an open that finds nothing to open
// returns -1 instead.
TEST_F(FileBuiltins, HandleErrors)
{
    EXPECT_EQ(error_of("file_text_close", {0}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(error_of("file_text_close", {3}), "no error") << "a free handle in range is no error";
    EXPECT_EQ(error_of("file_text_read_string", {1}), "File is not opened for reading.");
    const double w = real("file_text_open_write", {"w.txt"});
    // A handle open for writing gives the same message as the free handle 1 above.
    EXPECT_EQ(error_of("file_text_read_real", {w}), "File is not opened for reading.");
    // 32 is the first number above the handle range.
    EXPECT_EQ(error_of("file_text_write_string", {32, "x"}), "File not opened for writing.");
    // Unlike the text close, the binary close treats a free handle in range as an error.
    EXPECT_EQ(error_of("file_bin_close", {1}), "Trying to close unopened file.");
    EXPECT_EQ(error_of("file_bin_rewrite", {1}), "Trying to rewrite unopened file.");
    EXPECT_EQ(error_of("file_bin_size", {1}), "File is not opened.");
    EXPECT_EQ(real("file_text_open_read", {"missing.txt"}), -1);
    EXPECT_EQ(real("file_bin_open", {"missing.bin", 0}), -1);
    EXPECT_EQ(real("file_text_open_from_string", {5}), -1) << "not a string";
}

TEST_F(FileBuiltins, BinaryModesSeekSizeAndRewrite)
{
    const double b = real("file_bin_open", {"data/b.bin", 1});
    // Only the low byte is kept: 259 is 256 + 3, so the third byte on disk is 3.
    for (int v : {1, 2, 259}) call("file_bin_write_byte", {b, v});
    EXPECT_EQ(error_of("file_bin_read_byte", {b}), "Error reading byte.") << "mode 1 does not read";
    EXPECT_EQ(real("file_bin_size", {b}), 3);
    // The size is 3, so this seek goes past the end. Writing there fills bytes 3 and 4 with zeros,
    // puts 9 at byte 5 and leaves the position at 6.
    call("file_bin_seek", {b, 5});
    call("file_bin_write_byte", {b, 9});
    EXPECT_EQ(real("file_bin_position", {b}), 6);
    call("file_bin_close", {b});
    // The length 6 is given because a string built from the literal alone would end at its first
    // zero byte.
    EXPECT_EQ(read_file(saveDir / "data" / "b.bin"), std::string("\x01\x02\x03\0\0\x09", 6));

    const double r = real("file_bin_open", {"data/b.bin", 0});
    call("file_bin_write_byte", {r, 7});  // mode 0 writes nothing, quietly
    // The ignored write did not move the position either, so the read still gets the first byte.
    EXPECT_EQ(real("file_bin_read_byte", {r}), 1);
    call("file_bin_seek", {r, 6});
    EXPECT_EQ(error_of("file_bin_read_byte", {r}), "Error reading byte.") << "at the end";
    call("file_bin_close", {r});

    // Mode 2 reads and writes; mode 3 opens like 2 but neither reads nor writes bytes.
    const double u = real("file_bin_open", {"data/b.bin", 2});
    EXPECT_EQ(real("file_bin_read_byte", {u}), 1);
    // Reads and writes share one position: after byte 0 is read, 0x42 replaces byte 1, and the
    // file starts with 01 42.
    call("file_bin_write_byte", {u, 0x42});
    call("file_bin_close", {u});
    EXPECT_EQ(read_file(saveDir / "data" / "b.bin").substr(0, 2), "\x01\x42");
    const double m3 = real("file_bin_open", {"data/b.bin", 3});
    EXPECT_EQ(error_of("file_bin_read_byte", {m3}), "Error reading byte.");
    call("file_bin_write_byte", {m3, 0x55});
    // The 0x55 before this was dropped. After the rewrite the handle accepts writes, so 0x33
    // becomes the whole file.
    call("file_bin_rewrite", {m3});
    call("file_bin_write_byte", {m3, 0x33});
    call("file_bin_close", {m3});
    EXPECT_EQ(read_file(saveDir / "data" / "b.bin"), "\x33") << "rewrite starts empty in mode 1";
}

TEST_F(FileBuiltins, AppendingToABundleFileContinuesACopyInTheSaveArea)
{
    write_file(game / "log.txt", "from bundle\r\n");
    // The save area has no log.txt, so the append starts from the bundle's text, and the close
    // writes old and new text together to the save area.
    const double f = real("file_text_open_append", {"log.txt"});
    call("file_text_write_string", {f, "more"});
    call("file_text_close", {f});
    EXPECT_EQ(read_file(saveDir / "log.txt"), "from bundle\r\nmore");
    EXPECT_EQ(read_file(game / "log.txt"), "from bundle\r\n") << "the bundle is never written";
}

}  // namespace
