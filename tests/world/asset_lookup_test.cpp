// Asset lookup across the asset tables: the order in which the tables are searched, script ids,
// the background type by header generation, names by index and type, and the lookups that other
// subsystems install (a sprite table is stood in for by an installed lookup).
#include <cstring>

#include "../chunk_loading.h"
#include "datafile/path.h"
#include "datafile/scpt.h"
#include "instance_fixture.h"
#include "runtime/script.h"
#include "world/asset_lookup.h"
#include "world/path.h"

namespace world_test {
namespace {

// One name per installed table, so that each stand-in table answers for its own name only.
int32_t find_in(const char* const* names, int32_t count, const char* name)
{
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}
const char* const kSprites[] = {"spr_unused", "shared", "spr_only"};
const char* const kBackgrounds[] = {"bg_sky"};

class AssetLookupTest : public WorldTest {
protected:
    // Objects 0 "obj_a", 1 "shared"; paths 0 "pth_a", 1 "scr_twin"; scripts 0 "scr_a", 1 empty,
    // 2 "scr_twin" (also a path name), 3 "vnl_Script_scr_b"; with the header generation given.
    void load_tables(int32_t generation)
    {
        datafile::DataFileWriter writer;
        datafile::Gen8Definition header;
        header.generation = generation;
        datafile::write_gen8(writer, header);
        datafile::ObjtDefinition objects;
        for (const char* name : {"obj_a", "shared"}) {
            datafile::ObjectRecordDefinition record;
            record.name = name;
            objects.objects.push_back(record);
        }
        datafile::write_objt(writer, objects);
        datafile::PathDefinition path;
        path.name = "pth_a";
        datafile::PathDefinition twin;
        twin.name = "scr_twin";
        datafile::write_path(writer, {path, twin});
        datafile::write_scpt(writer, {datafile::ScriptDefinition{"scr_a", 0}, std::nullopt,
                                      datafile::ScriptDefinition{"scr_twin", 1},
                                      datafile::ScriptDefinition{"vnl_Script_scr_b", 2}});
        file_ = writer.finish();
        ASSERT_TRUE(test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                              {"OBJT", Object_Load},
                                              {"PATH", Path_LoadChunk},
                                              {"SCPT", Script_Load}}));
        AssetTableLookup sprites;
        sprites.find = [](const char* name) { return find_in(kSprites, 3, name); };
        sprites.name = [](int32_t index) { return index >= 0 && index < 3 ? kSprites[index] : nullptr; };
        Asset_SetTableLookup(kAssetSprite, sprites);
        AssetTableLookup backgrounds;
        backgrounds.find = [](const char* name) { return find_in(kBackgrounds, 1, name); };
        backgrounds.name = [](int32_t index) { return index == 0 ? kBackgrounds[0] : nullptr; };
        Asset_SetTableLookup(kAssetBackground, backgrounds);
    }
    void TearDown() override
    {
        test_chunks::forget();
        WorldTest::TearDown();
    }
};

TEST_F(AssetLookupTest, NamesResolveInTheTablesOrder)
{
    load_tables(2);
    struct Case {
        const char* name;
        int32_t index;
        int32_t type;
    };
    const Case cases[] = {
        {"shared", 1, kAssetObject},          // an object and a sprite of one name: the object
        {"spr_only", 2, kAssetSprite},
        {"obj_a", 0, kAssetObject},
        {"pth_a", 0, kAssetPath},
        {"scr_twin", 1, kAssetPath},          // paths come before scripts
        {"scr_a", 100000, kAssetScript},      // 100000 + the script's position
        {"scr_b", 100003, kAssetScript},      // found under its compiled-code name
        {"bg_sky", 0, kAssetTileset},         // the background table, reported as tilesets
        {"Shared", -1, kAssetNone},           // names are compared exactly
        {"nothing", -1, kAssetNone},
    };
    for (const Case& c : cases) {
        const AssetRef found = Asset_FindByName(c.name);
        EXPECT_EQ(found.index, c.index) << c.name;
        EXPECT_EQ(found.type, c.type) << c.name;
    }
}

TEST_F(AssetLookupTest, FirstGenerationBackgroundsAndNamesByIndex)
{
    load_tables(1);
    EXPECT_EQ(Asset_FindByName("bg_sky").type, kAssetBackground);
    EXPECT_STREQ(Asset_GetName(0, kAssetTileset), "bg_sky");
    EXPECT_STREQ(Asset_GetName(0, kAssetBackground), "bg_sky");
    EXPECT_STREQ(Asset_GetName(1, kAssetObject), "shared");
    EXPECT_STREQ(Asset_GetName(1, kAssetSprite), "shared");
    EXPECT_STREQ(Asset_GetName(100003, kAssetScript), "scr_b");
    EXPECT_STREQ(Asset_GetName(1, kAssetPath), "scr_twin");
    EXPECT_EQ(Asset_GetName(100001, kAssetScript), nullptr);  // an empty position
    EXPECT_EQ(Asset_GetName(0, kAssetSound), nullptr);        // no sound table installed
    EXPECT_EQ(Asset_GetName(0, 13), nullptr);
    EXPECT_EQ(Asset_GetName(0, -1), nullptr);

    Asset_ResetTableLookups();
    EXPECT_EQ(Asset_FindByName("spr_only").index, -1);
    EXPECT_EQ(Asset_FindByName("shared").type, kAssetObject);
}

}  // namespace
}  // namespace world_test
