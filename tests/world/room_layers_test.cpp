// Room layers across room changes: copies of layers and elements, the release and re-instantiation
// of a kept room's elements, and layers restored from a saved-game record.
#include "data/buffer.h"
#include "room_fixture.h"

namespace world_test {
namespace {

// Both rooms are built by hand here, without a data file. Tests fill source_, and copy_ serves as
// the target of the copying test. Each room is constructed and freed by the fixture, so a test
// must not free either one itself.
class RoomLayersTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        world::set_layers_enabled(true);
        make_object(0, "oThing");
        source_ = Room_Construct();
        copy_ = Room_Construct();
    }
    void TearDown() override
    {
        // One test makes source_ the current room, so the pointer is dropped before the rooms are
        // freed. Otherwise the base TearDown would run with a current room that no longer exists.
        world::set_current_room(nullptr, -1);
        Room_Free(source_);
        Room_Free(copy_);
        RoomTest::TearDown();
    }

    Room* source_ = nullptr;
    Room* copy_ = nullptr;
};

TEST_F(RoomLayersTest, CopiesKeepIdsReverseElementsAndOwnTheirCells)
{
    // The deeper layer is made first, so the order 3, 7 checked later comes from the depths and
    // not from the order of creation.
    Layer* dynamic = Room_CreateDynamicLayer(source_, 7);
    Layer* named = Room_CreateLayer(source_, 3, "Things");
    std::vector<int32_t> ids;
    // New elements go to the front of the layer's list, so adding ids[0], ids[1], ids[2] reads
    // back as 2, 1, 0.
    for (int k = 0; k < 3; ++k) ids.push_back(Layer_AddElement(source_, named, ElementPool_AllocSprite(), false));
    EXPECT_EQ(element_ids(named), (std::vector<int32_t>{ids[2], ids[1], ids[0]}));
    TilemapElement* map = ElementPool_AllocTilemap();
    TilemapElement_Resize(map, 2, 1);
    map->cells[1] = 9;
    Layer_AddElement(source_, dynamic, map, false);

    // The source list reads 2, 1, 0 and the copy reads 0, 1, 2, with the ids themselves unchanged.
    // Code that relies on element order sees it flip with each copy.
    Room_CopyLayers(copy_, source_);
    Layer* copiedNamed = Room_FindLayerById(copy_, named->id);
    Layer* copiedDynamic = Room_FindLayerById(copy_, dynamic->id);
    ASSERT_NE(copiedNamed, nullptr);
    ASSERT_NE(copiedDynamic, nullptr);
    EXPECT_EQ(element_ids(copiedNamed), (std::vector<int32_t>{ids[0], ids[1], ids[2]})) << "A, B, C become C, B, A";
    EXPECT_STREQ(copiedNamed->name, "Things");
    // This compares pointers, while the line above compares text: the copy must hold the same
    // characters in storage of its own.
    EXPECT_NE(copiedNamed->name, named->name) << "a name outside the game data is copied";
    EXPECT_FALSE(copiedDynamic->dynamic) << "copied layers are ordinary";
    EXPECT_EQ(copiedDynamic->depth, 7);
    EXPECT_EQ(layer_depths(copy_), (std::vector<int32_t>{3, 7}));
    // The cast holds because the tilemap is the one element on this layer.
    auto* copiedMap = static_cast<TilemapElement*>(copiedDynamic->first);
    EXPECT_NE(copiedMap->cells, map->cells);
    // If both maps shared one array, this resize would free the source's cells, and the check of
    // cell 1 below would read freed memory.
    TilemapElement_Resize(copiedMap, 4, 4);  // frees only the copy's cells
    EXPECT_EQ(map->cells[1], 9u);
    // Ids are the same in both rooms, so the layer pointer is what shows that the lookup found the
    // copy's element and not the source's.
    EXPECT_EQ(Room_FindElement(copy_, ids[1], nullptr)->layer, copiedNamed);
}

TEST_F(RoomLayersTest, ReleasedElementsLinkTheirInstancesAgain)
{
    Layer* layer = Room_CreateLayer(source_, 0, "Instances");
    // The element names its instance by id alone; the pointer is filled in when the layers are
    // instantiated.
    auto* element = ElementPool_AllocInstance();
    element->instanceId = 100001;
    Layer_AddElement(source_, layer, element, false);
    world::set_current_room(source_, 0);
    // No room start runs in this test, so it enters both instances in the active list and the id
    // map itself.
    auto* instance = new CInstance(0, 0, 100001, 0, true);
    GC_AddRoot(instance);
    source_->active.InsertByDepth(instance);
    InstanceIdMap_Add(instance);
    auto* loose = new CInstance(0, 0, 100002, 0, true);
    // The room's one layer has depth 0, so depth 12 matches nothing and a new layer has to be made
    // for this instance.
    loose->depth = 12.0f;
    GC_AddRoot(loose);
    source_->active.InsertByDepth(loose);
    InstanceIdMap_Add(loose);

    Room_InstantiateLayers(source_);
    EXPECT_EQ(element->instance, instance);
    EXPECT_EQ(instance->layer, layer->id);
    EXPECT_EQ(Room_FindLayerById(source_, loose->layer)->depth, 12) << "an instance without an element goes to a dynamic layer";

    // The release cuts the link on both sides: the element's pointer, and the instance's layer id
    // and flag. The instance stays on the active list, so the second instantiation can tie the
    // same pair together again.
    Room_ReleaseLayerElements(source_);
    EXPECT_EQ(element->instance, nullptr);
    EXPECT_EQ(instance->layer, -1);
    EXPECT_EQ(instance->instanceFlags & INSTANCE_ON_LAYER, 0u);
    Room_InstantiateLayers(source_);
    EXPECT_EQ(element->instance, instance);
    EXPECT_NE(instance->instanceFlags & INSTANCE_ON_LAYER, 0u);
}

// The saved-game layer record with one background, one tilemap of `cellCount` cells, no sprites
// and one tile.
void write_layer_record(IBuffer& b, int32_t cellsWide, int32_t cellsHigh, int32_t cellCount)
{
    // The fields follow one another without names or tags, so their order here must match the
    // order in which the restore reads them.
    b.Write(buffer_s32, 42.0);
    b.WriteString("Saved");
    b.Write(buffer_s32, 15.0);
    for (int k = 0; k < 4; ++k) b.Write(buffer_f32, 1.5);
    b.Write(buffer_s32, 1.0);   // visible
    b.Write(buffer_s32, 0.0);   // dynamic
    b.Write(buffer_s32, -1.0);  // begin script (a method was saved as -1)
    b.Write(buffer_s32, 4.0);   // end script
    b.Write(buffer_s32, -1.0);  // effect
    b.Write(buffer_s32, -1.0);  // shader
    b.Write(buffer_s32, 1.0);   // backgrounds
    // Both types are four bytes wide, so a wrong type here would spoil one value but would not
    // shift the fields after it.
    for (int k = 0; k < 13; ++k) b.Write(k == 5 || k == 6 || k == 9 || k == 10 || k == 11 ? buffer_f32 : buffer_s32, 1.0);
    b.Write(buffer_s32, 1.0);   // tilemaps
    b.Write(buffer_s32, 2.0);
    b.WriteString("Map");
    b.Write(buffer_f32, 0.0);
    b.Write(buffer_f32, 0.0);
    // The size is written apart from the number of cells that follow, which lets a test claim more
    // cells than the record holds.
    b.Write(buffer_s32, double(cellsWide));
    b.Write(buffer_s32, double(cellsHigh));
    b.Write(buffer_f32, 0.0);
    // Cell k holds k + 1, so a skipped or swapped cell shows up in the comparison.
    for (int k = 0; k < cellCount; ++k) b.Write(buffer_u32, double(k + 1));
    // This value comes after the cells and is not part of cellCount.
    b.Write(buffer_u32, double(0x7FFFFFFF));
    b.Write(buffer_s32, 0.0);   // sprites
    b.Write(buffer_s32, 1.0);   // tiles
    for (int k = 0; k < 13; ++k) b.Write(buffer_s32, 0.0);
}

TEST_F(RoomLayersTest, RestoredLayersGetNewElementIds)
{
    Layer_AddElement(source_, Room_CreateLayer(source_, 0, "Other"), ElementPool_AllocSprite(), false);
    // Read before the restore, so each element the restore makes must have this id or a higher
    // one.
    const int32_t nextId = world::next_element_id();
    IBuffer buffer(64, buffer_grow, 1);
    write_layer_record(buffer, 3, 2, 6);
    // Writing leaves the position at the end of the record, so it goes back to the start before
    // reading.
    buffer.Seek(0, 0);
    Layer* layer = Room_RestoreLayer(source_, &buffer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Room_FindLayerById(source_, 42), layer);
    EXPECT_STREQ(layer->name, "Saved");
    EXPECT_EQ(layer->depth, 15);
    // The record holds -1 for the begin script, which means none, and 4 for the end script.
    EXPECT_FALSE(Layer_HasScriptBegin(layer));
    EXPECT_TRUE(Layer_HasScriptEnd(layer));
    EXPECT_EQ(RValue_Kind(layer->effect), uint32_t(KIND_INT32));
    // One background, one tilemap and one tile; the sprite count in the record is 0.
    ASSERT_EQ(layer->elementCount, 3);
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        EXPECT_GE(e->id, nextId) << "saved element ids are not reused";
        EXPECT_EQ(Room_FindElement(source_, e->id, nullptr), e);
    }
    TilemapElement* map = nullptr;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_TILEMAP) map = static_cast<TilemapElement*>(e);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->name, "Map");
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// A saved game loaded in a new run brings back layers made at run time in the old one, with ids
// this run's counter has not reached yet: layers made afterwards do not take those ids again.
TEST_F(RoomLayersTest, LayersMadeAfterARestoreDoNotReuseARestoredId)
{
    world::reset_layer_id_counters();
    IBuffer buffer(64, buffer_grow, 1);
    write_layer_record(buffer, 3, 2, 6);  // layer id 42
    buffer.Seek(0, 0);
    Layer* restored = Room_RestoreLayer(source_, &buffer);
    ASSERT_NE(restored, nullptr);
    // Fifty layers are enough to run past 42 if the counter started near zero and took no notice
    // of the restored id.
    for (int32_t i = 0; i < 50; ++i) EXPECT_NE(Room_CreateDynamicLayer(source_, i)->id, 42);
    EXPECT_EQ(Room_FindLayerById(source_, 42), restored);
}

TEST_F(RoomLayersTest, ARecordWhoseSizesDoNotFitIsRefused)
{
    IBuffer buffer(64, buffer_grow, 1);
    // The product does not fit in 32 bits: 10^10 would wrap to 1410065408, so the size check has
    // to be made in a wider type.
    write_layer_record(buffer, 100000, 100000, 2);  // claims 10^10 cells
    buffer.Seek(0, 0);
    EXPECT_EQ(Room_RestoreLayer(source_, &buffer), nullptr);
    // A refused record leaves nothing behind, neither in the layer list nor in the lookup by id.
    EXPECT_EQ(source_->firstLayer, nullptr);
    EXPECT_EQ(Room_FindLayerById(source_, 42), nullptr);

    // The data ends right after the layer id, before the name.
    IBuffer truncated(8, buffer_grow, 1);
    truncated.Write(buffer_s32, 42.0);
    truncated.Seek(0, 0);
    EXPECT_EQ(Room_RestoreLayer(source_, &truncated), nullptr);

    // Negative sizes (a damaged save) are refused too, rather than read on past the cells.
    IBuffer negative(64, buffer_grow, 1);
    // The product of -3 and -2 is 6, exactly the number of cells written, so a check of the
    // product alone would let this record through.
    write_layer_record(negative, -3, -2, 6);
    negative.Seek(0, 0);
    EXPECT_EQ(Room_RestoreLayer(source_, &negative), nullptr);
    EXPECT_EQ(source_->firstLayer, nullptr);
}

TEST_F(RoomLayersTest, DuplicateCopiesLayersWithoutInstances)
{
    datafile::RoomDefinition r;
    datafile::LayerDefinition l;
    l.name = "Instances";
    l.id = 3;
    l.instances = {100001};
    r.layers = {l};
    r.instances.push_back(datafile::RoomInstanceDefinition{});
    ASSERT_TRUE(load_rooms({r}, {0}));
    const int32_t index = Room_Duplicate(0);
    Room* duplicate = Room_Get(index);
    ASSERT_NE(duplicate, nullptr);
    Layer* copied = Room_FindLayerById(duplicate, 3);
    ASSERT_NE(copied, nullptr);
    // Equal pointers here, unlike the layer made by hand in the copying test, whose name had to be
    // duplicated.
    EXPECT_EQ(copied->name, Room_FindLayerById(Room_Get(0), 3)->name) << "names in the game data are shared";
    EXPECT_EQ(DefinitionBlock_Count(duplicate->instanceDefinitions), 1);
    EXPECT_NE(duplicate->instanceDefinitions, Room_Get(0)->instanceDefinitions) << "its own definitions";
    // The duplicate has the definition but no live instance.
    EXPECT_EQ(duplicate->active.count, 0);
}

}  // namespace
}  // namespace world_test
