// The high-score table and its "hiscore.dat" in the save area.
#include "data/high_scores.h"

#include <gtest/gtest.h>

#include <string>

#include "file_fixture.h"

namespace {

using namespace file_test;

class HighScores : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        data::HighScore_Init();
    }
    fs::path file() const { return saveDir / "hiscore.dat"; }
};

TEST_F(HighScores, AnAddedScoreIsSavedPaddedAndReadBack)
{
    data::HighScore_Load();  // no file: the start table stands
    EXPECT_STREQ(data::HighScore_Name(1), "<nobody>");
    EXPECT_EQ(data::HighScore_Value(10), 0);
    data::HighScore_Save();  // nothing added: nothing written
    EXPECT_FALSE(fs::exists(file()));

    data::HighScore_Add("abcde", 5);
    data::HighScore_Save();
    const std::string bytes = read_file(file());
    ASSERT_EQ(bytes.size(), 168u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("HISC\xA8\0\0\0", 8));
    EXPECT_EQ(bytes.substr(8, 16), std::string("\x05\0\0\0abcde\xF0\xF0\xF0\x05\0\0\0", 16));
    EXPECT_EQ(bytes.substr(24, 16), std::string("\x08\0\0\0<nobody>\0\0\0\0", 16));

    data::HighScore_Add("twin", 5);  // an equal score goes below
    EXPECT_STREQ(data::HighScore_Name(2), "twin");
    data::HighScore_Save();
    data::HighScore_Init();
    data::HighScore_Load();
    EXPECT_STREQ(data::HighScore_Name(1), "abcde");
    EXPECT_STREQ(data::HighScore_Name(2), "twin");
    EXPECT_EQ(data::HighScore_Value(2), 5);
    EXPECT_STREQ(data::HighScore_Name(3), "<nobody>");
    EXPECT_STREQ(data::HighScore_Name(11), "");
    EXPECT_EQ(data::HighScore_Value(0), 0);

    // Not above any of the ten: no change, no save.
    for (int i = 0; i < 10; ++i) data::HighScore_Add("x", 100);
    data::HighScore_Save();
    const auto written = fs::last_write_time(file());
    data::HighScore_Add("low", 100);
    EXPECT_STREQ(data::HighScore_Name(10), "x");
    data::HighScore_Clear();
    EXPECT_STREQ(data::HighScore_Name(1), "<nobody>");
    data::HighScore_Save();
    EXPECT_EQ(fs::last_write_time(file()), written);
}

TEST_F(HighScores, ForeignShortAndOversizedFilesAreIgnored)
{
    data::HighScore_Add("keep", 9);
    std::vector<uint8_t> good = data::HighScore_FileBytes();
    const std::string goodText(good.begin(), good.end());

    std::string tooLong = goodText;
    tooLong[4] = char(169);  // size field past the end
    write_file(file(), tooLong);
    data::HighScore_Init();
    data::HighScore_Load();
    EXPECT_STREQ(data::HighScore_Name(1), "<nobody>");

    write_file(file(), "HISX" + goodText.substr(4));
    data::HighScore_Load();
    EXPECT_STREQ(data::HighScore_Name(1), "<nobody>");

    // Cut inside the second entry: the first is read, the rest keep what they held.
    std::string cut = goodText.substr(0, 8 + 12 + 6);
    cut[4] = char(cut.size());
    write_file(file(), cut);
    data::HighScore_Load();
    EXPECT_STREQ(data::HighScore_Name(1), "keep");
    EXPECT_STREQ(data::HighScore_Name(2), "<nobody>");

    // A name length above 256 ends the reading at that entry.
    std::string longName = goodText;
    longName[8] = char(0x01);
    longName[9] = char(0x01);
    data::HighScore_Init();
    write_file(file(), longName);
    data::HighScore_Load();
    EXPECT_STREQ(data::HighScore_Name(1), "<nobody>");
}

// A name longer than the 256 bytes a file entry may hold is kept in the file cut to them (at a
// character boundary), so that its score and the entries below it come back at the next start.
TEST_F(HighScores, ANameTooLongForTheFileKeepsTheTableReadable)
{
    const std::string prefix(255, 'a');
    data::HighScore_Add((prefix + "\xC3\xA9" + std::string(40, 'b')).c_str(), 50);
    data::HighScore_Add("next", 40);
    data::HighScore_Save();
    data::HighScore_Init();
    data::HighScore_Load();
    EXPECT_EQ(data::HighScore_Value(1), 50);
    EXPECT_EQ(std::string(data::HighScore_Name(1)), prefix);
    EXPECT_STREQ(data::HighScore_Name(2), "next");
    EXPECT_EQ(data::HighScore_Value(2), 40);
}

}  // namespace
