// The language table (LANG) and the asset tag tables (TAGS and the tag operations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "datafile/lang.h"
#include "datafile/tags.h"
#include "host/language.h"
#include "host/tag_manager.h"
#include "host_reset.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"

namespace {

// Each test writes a data file in memory holding one LANG or TAGS chunk, passes the chunk body to
// the loader and compares the resulting tables through the query functions. Built carries the file
// bytes together with the offset and size of that body. Loaded texts point into those bytes, so a
// Built has to outlive every query on the tables loaded from it. Tag lists and interned texts are
// global, so the Tags fixture resets the host state before and after each test, while the language
// tests run without that reset.
struct Built {
    std::vector<uint8_t> file;
    uint32_t body = 0;
    uint32_t size = 0;
};

// The body offset is asked for after finish() has laid out the file. The chunk size is then read
// back from the four bytes directly in front of the body, so the loader gets the length that the
// file itself states.
template <typename Def, typename Write>
Built build(const char* tag, const Def& def, Write write) {
    datafile::DataFileWriter writer;
    write(writer, def);
    Built b;
    b.file = writer.finish();
    b.body = writer.chunk_body_offset(tag);
    std::memcpy(&b.size, b.file.data() + b.body - 4, 4);
    return b;
}

// The global file view is set for the length of the call only, so no view of b.file stays behind
// once the vector is gone. The result is kept in a local because the view has to be cleared after
// a failed load too.
bool load_tags(Built& b) {
    runtime::set_loaded_game_file(runtime::FileView{b.file.data(), b.file.size()});
    const bool loaded = Tag_Load(b.file.data() + b.body, b.size, b.file.data());
    runtime::set_loaded_game_file(runtime::FileView{});
    return loaded;
}

// An asset without a list and one with an empty list both give an empty vector. Tests that must
// tell them apart call TagManager_GetAssetTags and check for null.
std::vector<std::string> tags_of(int32_t index, int32_t type) {
    std::vector<std::string> out;
    if (const TagList* list = TagManager_GetAssetTags(index, type))
        for (int32_t i = 0; i < list->count; ++i) out.emplace_back(list->tags[i]);
    return out;
}

class Tags : public ::testing::Test {
protected:
    void SetUp() override { host_test::reset_all_state(); }
    void TearDown() override { host_test::reset_all_state(); }
    // Adds tags from texts of our own (the manager interns copies).
    bool add(int32_t index, int32_t type, std::vector<std::string> tags) {
        // These pointers borrow from the by-value strings and dangle once add returns, so later
        // checks on the tags hold only because the manager keeps its own copies.
        std::vector<const char*> list;
        for (const std::string& t : tags) list.push_back(t.c_str());
        return TagManager_AddTags(index, type, list.data(), int32_t(list.size()));
    }
    bool remove(int32_t index, int32_t type, std::vector<const char*> list) {
        return TagManager_RemoveTags(index, type, list.data(), int32_t(list.size()));
    }
    bool has(int32_t index, int32_t type, std::vector<const char*> list, bool all) {
        return TagManager_HasTags(index, type, list.data(), int32_t(list.size()), all);
    }
};

TEST_F(Tags, AddingKeepsEachTagOnceAndRemovingMovesTheLastTagIntoThePlace) {
    EXPECT_TRUE(add(3, 1, {"a", "b", "a"}));
    EXPECT_EQ(tags_of(3, 1), (std::vector<std::string>{"a", "b"}));
    // Nothing new was added, so the answer is false even though the tag is on the list.
    EXPECT_FALSE(add(3, 1, {"a"}));
    // The first call brings three tags to an empty list, 0 + 3 = 3, though the repeated "a" leaves
    // a count of two. The second call needs 2 + 1 = 3, so the capacity is the same after both.
    EXPECT_EQ(TagManager_GetAssetTags(3, 1)->capacity, 3);  // grown to exactly old count + count

    EXPECT_TRUE(add(4, 1, {"a", "b", "c"}));
    EXPECT_TRUE(remove(4, 1, {"a"}));
    // "c" was last and fills the place of "a", so the order of a list does not survive a removal.
    EXPECT_EQ(tags_of(4, 1), (std::vector<std::string>{"c", "b"}));
    // "a" went in the call before and "unknown" was not on the list, so nothing is removed and the
    // answer is false.
    EXPECT_FALSE(remove(4, 1, {"a", "unknown"}));
    EXPECT_FALSE(remove(99, 1, {"b"}));  // no list
    EXPECT_FALSE(add(-1, 1, {"a"}));
    EXPECT_FALSE(remove(-1, 1, {"a"}));

    // The same text is one interned pointer in every list; empty tags are never interned.
    EXPECT_EQ(TagManager_GetAssetTags(3, 1)->tags[1], TagManager_GetAssetTags(4, 1)->tags[1]);
    EXPECT_FALSE(add(5, 1, {""}));
    EXPECT_TRUE(tags_of(5, 1).empty());

    EXPECT_TRUE(TagManager_ClearTags(4, 1));
    EXPECT_TRUE(tags_of(4, 1).empty());
    // Clearing reports false when the asset has no list, as removing does.
    EXPECT_FALSE(TagManager_ClearTags(98, 1));
    EXPECT_FALSE(TagManager_ClearTags(-1, 1));
}

TEST_F(Tags, HasTagsWithUnknownTagsAndWithoutAList) {
    add(1, 0, {"red", "big"});
    EXPECT_TRUE(has(1, 0, {"x"}, true));  // no known query tag: the answer is `all`
    EXPECT_FALSE(has(1, 0, {"x"}, false));
    EXPECT_TRUE(has(1, 0, {"red", "big"}, true));
    EXPECT_TRUE(has(1, 0, {"red", "blue_unused"}, false));  // the unknown tag is dropped
    // Giving "blue" to another asset makes it a known tag. From here it counts in a query on asset
    // 1, where an unknown tag such as "blue_unused" was dropped.
    add(2, 0, {"blue"});
    EXPECT_FALSE(has(1, 0, {"red", "blue"}, true));
    EXPECT_TRUE(has(1, 0, {"red", "blue"}, false));
    EXPECT_FALSE(has(7, 0, {"x"}, true));  // an asset without a list: false either way
    EXPECT_FALSE(has(7, 0, {"x"}, false));
    // Queries never add tags.
    const char* q[] = {"never_added"};
    // Asked twice on purpose: had the first call interned the text, the second would find it and
    // return 1.
    EXPECT_EQ(TagManager_NormaliseTags(q, 1, false), 0);
    EXPECT_EQ(TagManager_NormaliseTags(q, 1, false), 0);
}

TEST_F(Tags, LoadedTablesAndAssetQueries) {
    datafile::TagsDefinition def;
    def.tags = {"enemy", "boss", "ui"};
    // The key takes type before index, the reverse of the queries: tag_asset_key(0, 5) is read
    // back as tags_of(5, 0).
    def.assets = {{datafile::tag_asset_key(0, 5), {"enemy", "boss"}},
                  {datafile::tag_asset_key(1, 2), {"enemy"}},
                  {datafile::tag_asset_key(0, 9), {"ui"}},
                  {datafile::tag_asset_key(3, 5), {"boss", "extra"}}};  // "extra" is not in the tag list
    Built b = build("TAGS", def, datafile::write_tags);
    ASSERT_TRUE(load_tags(b));
    EXPECT_EQ(tags_of(5, 0), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_EQ(tags_of(5, 3), (std::vector<std::string>{"boss", "extra"}));
    // Texts of the file are interned as they are: the tag list's text is the asset's.
    const TagList* list = TagManager_GetAssetTags(5, 0);
    EXPECT_GE(reinterpret_cast<const uint8_t*>(list->tags[0]), b.file.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(list->tags[0]), b.file.data() + b.file.size());

    const char* query[] = {"enemy", "boss", "nobody"};
    int32_t n = -1;
    // Type -1 searches all asset types. One matching tag is enough: room 5 has "boss" but not
    // "enemy", and the unknown "nobody" rules nothing out.
    int32_t* ids = TagManager_GetAssetIds(query, -1, 3, &n);
    ASSERT_NE(ids, nullptr);
    // The ids do not carry their type, so 5 appears twice, for the object and for the room. A
    // multiset keeps both and ignores the order.
    std::multiset<int32_t> found(ids, ids + n);
    EXPECT_EQ(found, (std::multiset<int32_t>{5, 2, 5}));  // object 5, sprite 2, room 5, once each
    QX_FREE(ids);
    const char* query2[] = {"enemy", "boss"};
    // With type 3 the same tags leave just room 5.
    ids = TagManager_GetAssetIds(query2, 3, 2, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ids[0], 5);
    QX_FREE(ids);
    const char* unknown[] = {"nobody"};
    // Preset to -1 so that the 0 below proves the count is written even when the result is null.
    n = -1;
    EXPECT_EQ(TagManager_GetAssetIds(unknown, -1, 1, &n), nullptr);
    EXPECT_EQ(n, 0);

    // Names come from the asset tables; assets without a name are left out.
    host::set_asset_name_lookup([](int32_t type, int32_t index) -> const char* {
        if (type == 0 && index == 5) return "obj_goblin";
        if (type == 1 && index == 2) return "spr_goblin";
        return nullptr;
    });
    const char* names_query[] = {"enemy", "boss"};
    const char** names = TagManager_GetAssetNames(names_query, 2, &n);
    ASSERT_NE(names, nullptr);
    std::set<std::string> name_set(names, names + n);
    EXPECT_EQ(name_set, (std::set<std::string>{"obj_goblin", "spr_goblin"}));
    // The array is freed, not the names it points to.
    QX_FREE(names);
}

TEST_F(Tags, ResultArraysGrowPastTheirFirst256Items) {
    for (int32_t i = 0; i < 300; ++i) add(i, 1, {"many"});
    const char* query[] = {"many"};
    int32_t n = 0;
    int32_t* ids = TagManager_GetAssetIds(query, 1, 1, &n);
    ASSERT_EQ(n, 300);
    // Sorting first keeps the test independent of the order in which the assets are found.
    std::vector<int32_t> sorted(ids, ids + n);
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(sorted[size_t(i)], i);
    QX_FREE(ids);
}

TEST_F(Tags, UnknownVersionAndDamagedChunksFail) {
    datafile::TagsDefinition def;
    // The writer stores this version as given, which yields a well-formed chunk that the loader
    // has to refuse by its number.
    def.version = 2;
    def.tags = {"a"};
    Built wrong = build("TAGS", def, datafile::write_tags);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_tags(wrong));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown TAGS_VERSION:2 expected:1\n");

    def.version = 1;
    def.assets = {{datafile::tag_asset_key(0, 1), {"a"}}};
    Built damaged = build("TAGS", def, datafile::write_tags);
    // Point the asset record past the end of the file.
    const uint32_t record_slot = damaged.body + 8 + 4 + 4;
    // The file size is the smallest offset that no longer lies inside the file.
    const uint32_t past_end = uint32_t(damaged.file.size());
    std::memcpy(damaged.file.data() + record_slot, &past_end, 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_tags(damaged));
    testing::internal::GetCapturedStdout();
    // Null rather than an empty list: the failed load left no entry for asset 1.
    EXPECT_EQ(TagManager_GetAssetTags(1, 0), nullptr);
}

// Works as load_tags does but passes on the loader's number, which the tests expect to be 4 for
// the sound table and -1 for the damaged one.
int32_t load_lang(Built& b) {
    runtime::set_loaded_game_file(runtime::FileView{b.file.data(), b.file.size()});
    const int32_t loaded = Language_Load(b.file.data() + b.body, b.size, b.file.data());
    runtime::set_loaded_game_file(runtime::FileView{});
    return loaded;
}

TEST(Language, TablesPointIntoTheFile) {
    datafile::LangDefinition def;
    def.keys = {"hello", "bye"};
    def.languages = {{"English", "GB", {"Hello", "Bye"}}, {"Czech", "CZ", {"Ahoj", "Nashle"}}};
    Built b = build("LANG", def, datafile::write_lang);
    EXPECT_EQ(load_lang(b), 4);
    const host::LanguageTable& t = host::language_table();
    // The first language is current after a load; without languages the index is -1, as the next
    // test shows.
    EXPECT_EQ(t.current, 0);
    EXPECT_EQ(t.language_count, 2);
    EXPECT_EQ(t.entry_count, 2);
    EXPECT_STREQ(t.keys[1], "bye");
    EXPECT_STREQ(t.languages[1].name, "Czech");
    EXPECT_STREQ(t.languages[1].region, "CZ");
    EXPECT_STREQ(t.languages[1].entries[0], "Ahoj");
    EXPECT_GE(reinterpret_cast<const uint8_t*>(t.keys[0]), b.file.data());
}

TEST(Language, EmptyAndDamagedChunksLeaveTheTablesEmpty) {
    datafile::LangDefinition none;
    none.keys = {"hello"};
    Built empty = build("LANG", none, datafile::write_lang);
    load_lang(empty);
    EXPECT_EQ(host::language_table().current, -1);
    EXPECT_EQ(host::language_table().language_count, 0);
    // The definition has one key, yet without a language no entries are counted.
    EXPECT_EQ(host::language_table().entry_count, 0);

    datafile::LangDefinition def;
    def.keys = {"k"};
    def.languages = {{"English", "GB", {"v"}}};
    Built damaged = build("LANG", def, datafile::write_lang);
    const uint32_t count = 1000;  // more languages than the chunk holds
    // The language count is the second 32-bit word of the body, so overwriting it leaves the rest
    // of the chunk intact.
    std::memcpy(damaged.file.data() + damaged.body + 4, &count, 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_lang(damaged), -1);
    testing::internal::GetCapturedStdout();
    // The load fails as a whole: no language is selected and no partly read ones remain.
    EXPECT_EQ(host::language_table().current, -1);
    EXPECT_TRUE(host::language_table().languages.empty());
}

}  // namespace
