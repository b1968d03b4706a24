// INI files: the lenient parser, the front-first lists, the always-quoted writer, the flush
// command, and writing into the save area.
#include <gtest/gtest.h>

#include <string>

#include "data/ini_file.h"
#include "host_files_fixture.h"

namespace {

using namespace host_files_test;

// The parsed content in list order: "name{key=value,...}" per section.
std::string dump(const IniFile& ini) {
    std::string out;
    for (const IniSection* s = ini.sections(); s != nullptr; s = s->next) {
        out += s->name + "{";
        for (const IniEntry* e = s->entries; e != nullptr; e = e->next) out += e->key + "=" + e->value + (e->next ? "," : "");
        out += "}";
    }
    return out;
}

std::string parsed(const char* text) {
    IniFile ini;
    ini.ParseText(text);
    return dump(ini);
}

TEST(IniFile, SectionsAndKeysAreWrittenInReverseOrderWithQuotedValues) {
    IniFile ini;
    ini.ParseText("[a]\nx=1\ny=2\n[b]\nz=3\n");
    EXPECT_EQ(ini.Serialise(), "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    // Reading the written form back restores the first order.
    IniFile again;
    again.ParseText(ini.Serialise().c_str());
    EXPECT_EQ(again.Serialise(), "[a]\r\nx=\"1\"\r\ny=\"2\"\r\n[b]\r\nz=\"3\"\r\n");
}

TEST(IniFile, ParserRules) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[s]\nk1 = hello world ; note\n", "s{k1=hello world}"},
        {"[s]\nk2 = \"hello ; world\"  trailing\n", "s{k2=hello ; world}"},
        {"[s]\nk3='it''s'\n", "s{k3=it}"},
        {"[s]\nk=\nnext=1\n", "s{next=1}"},          // k= at a line end is dropped
        {"[s]\nk= ; comment\nnext=1", "s{next=1}"},  // and so is k= before a comment
        {"[s]\nk=", "s{k=}"},                         // k= at the very end gives an empty value
        {"[s]\n; comment\nkey=1", "s{key=1}"},        // the key after a comment line keeps its first character
        {"[s]\r\n# comment\r\nkey=1\r\n", "s{key=1}"},
        {"early=1\n[s]\nk=v", "s{k=v}"},              // keys before the first section are ignored
        {"\xEF\xBB\xBF[s]\nk=v", "s{k=v}"},           // the byte-order mark is not part of the name
        {"[ my sec ]\nk=v", " my sec {k=v}"},         // names are taken as they stand
        {"[s]\nfoo\nbar=1", "s{foo\nbar=1}"},         // a line without '=' becomes the front of the next key
        {"[s]\nfoo\n[t]\nbar=1", "s{foo\n[t]\nbar=1}"},  // ... swallowing a header between them
        {"[s]\na=1\n[t\nb=2", "s{a=1}"},             // a header without ']' ends the parse
        {"[s]\nk=\"open\nnext=2", "s{next=2,k=open}"}, // an unclosed quote ends at the line end
        {"[s]\nk = v \t# c\n", "s{k=v}"},
        {"[s]\nk \t;= v", "s{k=v}"},                  // trailing space and comment characters leave the key
        {"no sections at all", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(IniFile, AValueHoldingADoubleQuoteIsCutWhenReadBack) {
    IniFile ini;
    ini.SetValue("s", "k", "say \"hi\"");
    IniFile back;
    back.ParseText(ini.Serialise().c_str());
    EXPECT_STREQ(back.GetValue("s", "k", nullptr), "say ");
}

TEST(IniFile, LookupsSettersAndDeletes) {
    IniFile ini;
    ini.ParseText("[a]\nk=1\n[b]\nk=2\n");
    EXPECT_FALSE(ini.dirty());
    EXPECT_STREQ(ini.GetValue("b", "k", "d"), "2");
    const char* fallback = "fallback";
    EXPECT_EQ(ini.GetValue("A", "k", fallback), fallback);  // names compare case-sensitively
    EXPECT_EQ(ini.GetValue("a", "missing", fallback), fallback);

    EXPECT_TRUE(ini.SetValue("c", "new", "v"));
    EXPECT_TRUE(ini.SetValue("a", "k", nullptr));
    EXPECT_TRUE(ini.dirty());
    EXPECT_EQ(dump(ini), "c{new=v}b{k=2}a{k=}");
    EXPECT_FALSE(ini.SetValue(nullptr, "k", "v"));
    EXPECT_FALSE(ini.SetValue("a", nullptr, "v"));

    EXPECT_TRUE(ini.DeleteKey("b", "k"));
    EXPECT_FALSE(ini.DeleteKey("b", "k"));
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_FALSE(ini.DeleteSection("a"));
    EXPECT_EQ(dump(ini), "c{new=v}b{}");
}

using IniFileOnDisk = ScratchFolder;

TEST_F(IniFileOnDisk, WritesIntoTheSaveAreaAndReadsFromItFirst) {
    write_file(game / "settings.ini", "[bundle]\nk=1\n");
    {
        IniFile ini("settings.ini");
        EXPECT_STREQ(ini.GetValue("bundle", "k", nullptr), "1");  // only the bundle has it
        ini.SetValue("s", "volume", "7");
        ini.Serialise();
        EXPECT_FALSE(ini.dirty());
    }
    EXPECT_EQ(read_file(save_dir() + "settings.ini"), "[s]\r\nvolume=\"7\"\r\n[bundle]\r\nk=\"1\"\r\n");
    IniFile reread("settings.ini");
    EXPECT_STREQ(reread.GetValue("s", "volume", nullptr), "7");
    EXPECT_EQ(read_file(game / "settings.ini"), "[bundle]\nk=1\n");  // the bundle is never written

    IniFile missing("none.ini");
    EXPECT_EQ(missing.sections(), nullptr);
    EXPECT_STREQ(missing.file_name(), "none.ini");
}

TEST_F(IniFileOnDisk, FlushCommandWritesAtOnceEvenWithoutChanges) {
    IniFile ini("flush.ini");
    EXPECT_TRUE(ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));  // does nothing
    EXPECT_FALSE(fs::exists(save_dir() + "flush.ini"));
    EXPECT_TRUE(ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(read_file(save_dir() + "flush.ini"), "");
    EXPECT_FALSE(ini.dirty());
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(IniFileOnDisk, DirectoriesAreCreatedOnlyInsideTheSaveArea) {
    const fs::path work = root / "work";
    fs::create_directories(work);
    fs::current_path(work);
    IniFile ini("conf/sub/game.ini");
    ini.SetValue("s", "k", "v");
    ini.Serialise();
    EXPECT_TRUE(fs::exists(save_dir() + "conf/sub/game.ini"));
    EXPECT_FALSE(fs::exists(work / "conf"));  // the name as given is not created here

    // A refused name creates nothing anywhere.
    const fs::path outside = root / "outside" / "deep" / "x.ini";
    testing::internal::CaptureStdout();
    IniFile refused(outside.c_str());
    refused.SetValue("s", "k", "v");
    refused.Serialise();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(root / "outside"));
}

TEST_F(IniFileOnDisk, AFailedWriteIsReportedAndKeepsTheFileDirty) {
    fs::create_directories(save_dir() + "blocked.ini");  // a directory where the file should go
    IniFile ini("blocked.ini");
    ini.SetValue("s", "k", "v");
    testing::internal::CaptureStdout();
    ini.Serialise();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error! could not write INI file 'blocked.ini'."),
              std::string::npos);
    EXPECT_TRUE(ini.dirty());
    // Once the cause is gone, the next write goes through.
    fs::remove(save_dir() + "blocked.ini");
    ini.Serialise();
    EXPECT_FALSE(ini.dirty());
    EXPECT_EQ(read_file(save_dir() + "blocked.ini"), "[s]\r\nk=\"v\"\r\n");
}

}  // namespace
