// The layer system: layers built from room data, run-time layer ids, the depth order and
// re-depthing with merging, dynamic layers for instances, element placement and deletion, layer
// deletion with its destroy events, tilemap resizing, script values and layer animation.
#include <cmath>

#include "room_fixture.h"
#include "runtime/ref_string.h"

namespace world_test {
namespace {

// Both loggers append to the one log that RoomTest shares, so a test can compare the exact order
// of destroy and cleanup events across several instances, not just their number.
void log_destroy(CInstance* self, CInstance*) { RoomTest::log().push_back("destroy " + std::to_string(self->id)); }
void log_cleanup(CInstance* self, CInstance*) { RoomTest::log().push_back("cleanup " + std::to_string(self->id)); }

// A destroy event that makes a new instance for the layer its instance was on (bounded, so a
// deletion that keeps taking the newcomers ends).
Room* g_spawnRoom = nullptr;
// Kept as an id, not a pointer, because the test still uses it after the layer itself has been
// deleted.
int32_t g_spawnLayer = -1;
// File-level state that outlives a single test, so a test using spawn_on_layer must clear it
// first. Its size also drives the ids of the newcomers and the limit of 50.
std::vector<CInstance*> g_spawned;
void spawn_on_layer(CInstance*, CInstance*)
{
    if (g_spawned.size() >= 50) return;
    // Ids run 200001, 200002 and so on, clear of the 100001 range the tests use. Object 1 is the
    // spawner itself, so destroying a newcomer would make yet another one and show up in the size
    // of g_spawned.
    auto* i = new CInstance(0, 0, 200001 + int32_t(g_spawned.size()), 1, true);
    // Set before Room_AddInstance, so the add is asked for this layer by id instead of picking one
    // by depth.
    i->layer = g_spawnLayer;
    Room_AddInstance(g_spawnRoom, i);
    g_spawned.push_back(i);
}

}  // namespace

// Fixture with layers switched on, an empty current room and object 0, whose destroy and cleanup
// events write to the log. Tests put layers and instances straight into room_, so nothing here
// passes through the room loader.
class LayerTest : public RoomTest {
protected:
    // The events are added before Object_LinkParentsAndEvents runs; a test that makes another
    // object afterwards has to call it again.
    void SetUp() override
    {
        RoomTest::SetUp();
        world::set_layers_enabled(true);
        object_ = make_object(0, "oThing");
        add_event(object_, EVENT_DESTROY, 0, log_destroy);
        add_event(object_, EVENT_CLEANUP, 0, log_cleanup);
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
    }
    // The current room is cleared before Room_Free, so the world never holds a pointer to a freed
    // room, and the base class is torn down last because it was set up first.
    void TearDown() override
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    // Adds an instance of object 0 without naming a layer, so Room_AddInstance finds or makes a
    // dynamic layer from the depth. The depth therefore has to be set before the add.
    CInstance* instance_at(float depth, int32_t id)
    {
        auto* i = new CInstance(0.0f, 0.0f, id, 0, true);
        i->depth = depth;
        Room_AddInstance(room_, i);
        return i;
    }

    ObjectDefinition* object_ = nullptr;
    Room* room_ = nullptr;
};

namespace {

// Uses the plain RoomTest fixture because the room must come from load_rooms; that is why it
// switches the layers on itself. The layers are listed out of depth order on purpose, so the
// sorting has something to do.
TEST_F(RoomTest, LayersFromRoomDataAndTheFirstRunTimeId)
{
    world::set_layers_enabled(true);
    datafile::RoomDefinition r;
    datafile::LayerDefinition instances;
    instances.name = "Instances";
    instances.id = 5;
    instances.depth = 100;
    // Only ids are given and no such instances exist yet, so loading makes two elements whose
    // instance pointers stay null.
    instances.instances = {100001, 100002};
    datafile::LayerDefinition background;
    background.name = "Background";
    background.id = 3;
    background.type = 1;
    background.depth = 200;
    background.background.sprite = 4;
    // The top byte 0x80 becomes the alpha, 128 / 255 or about 0.502, and the lower 24 bits
    // 0xFF0000 become the blend colour.
    background.background.colour = 0x80FF0000;
    datafile::LayerDefinition tiles;
    tiles.name = "Tiles";
    tiles.id = 2;
    tiles.type = 4;
    tiles.depth = 100;
    tiles.tileset = 1;
    tiles.tiles_wide = 2;
    tiles.tiles_high = 2;
    tiles.cells = {1, 2, 3, 4};
    // A copy of the tile layer that keeps its size and cells, so the tileset of -1 alone is what
    // leaves it without an element.
    datafile::LayerDefinition noTileset = tiles;
    noTileset.name = "NoTileset";
    noTileset.id = 4;
    noTileset.tileset = -1;
    datafile::LayerDefinition assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = 3;
    assets.depth = -50;
    // One default tile plus the sprite below give this layer its two elements. The tile goes in
    // first, which is why the sprite ends up at the head of the list.
    assets.tiles.resize(1);
    assets.sprites.push_back(datafile::SpriteElementDefinition{"spr", 7, 10, 20, 1, 1, 0xFFFFFFFF, 1, 0, 2.0f, 0});
    r.layers = {instances, background, tiles, noTileset, assets};
    ASSERT_TRUE(load_rooms({r}, {0}));

    Room* room = Room_Get(0);
    // By id the file order 5, 3, 2, 4, 1 with depths 100, 200, 100, 100, -50 becomes 1, 5, 2, 4,
    // 3.
    EXPECT_EQ(layer_depths(room), (std::vector<int32_t>{-50, 100, 100, 100, 200}))
        << "depth order; equal depths keep the order of the file";
    EXPECT_EQ(room->firstLayer->next->id, 5);
    EXPECT_EQ(room->firstLayer->next->next->id, 2);

    Layer* inst = Room_FindLayerById(room, 5);
    ASSERT_EQ(inst->elementCount, 2);
    EXPECT_TRUE(GameData_ContainsPointer(inst->name)) << "loaded names stay in the game data";
    EXPECT_EQ(Room_GetInstanceLayerId(room, 100001), 5);
    EXPECT_EQ(static_cast<InstanceElement*>(inst->first)->instance, nullptr) << "linked at room start";

    auto* bg = static_cast<BackgroundElement*>(Room_FindLayerById(room, 3)->first);
    ASSERT_NE(bg, nullptr);
    EXPECT_STREQ(bg->name, "Background");
    EXPECT_EQ(bg->background->sprite, 4);
    EXPECT_EQ(bg->background->blend, 0xFF0000u);
    EXPECT_NEAR(bg->background->alpha, 128.0f / 255.0f, 1e-6);

    auto* map = static_cast<TilemapElement*>(Room_FindLayerById(room, 2)->first);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 2);
    EXPECT_EQ(map->cells[3], 4u);
    // The tilemap points at the cell array inside the game data and has no copy of its own.
    EXPECT_TRUE(GameData_ContainsPointer(map->cells));
    EXPECT_EQ(Room_FindLayerById(room, 4)->elementCount, 0) << "a negative tileset makes no tilemap";

    Layer* assetLayer = Room_FindLayerById(room, 1);
    ASSERT_EQ(assetLayer->elementCount, 2);
    auto* sprite = static_cast<SpriteElement*>(assetLayer->first);  // the newest element first
    EXPECT_EQ(sprite->kind, LAYER_ELEMENT_SPRITE);
    EXPECT_STREQ(sprite->name, "spr");
    EXPECT_FLOAT_EQ(sprite->imageIndex, 2.0f);
    EXPECT_FLOAT_EQ(sprite->headPos, 2.0f);
    EXPECT_EQ(sprite->next->kind, LAYER_ELEMENT_TILE);

    // The highest id in the room data is 5, so run-time ids start at 6.
    Layer* first = Room_CreateLayer(room, 0, "RunTime");
    // Without a room the layer still uses up the next id, 7, but it is in no room's list, so the
    // test has to give it back to the pool itself.
    Layer* second = Room_CreateLayer(nullptr, 0, nullptr);
    EXPECT_EQ(first->id, 6);
    EXPECT_EQ(second->id, 7);
    LayerPool_Free(second);
}

// Truncation goes towards zero: 10.7 and 10.2 both give 10, and -10.7 gives -10, where rounding
// down would give -11.
TEST_F(LayerTest, InstancesGoToDynamicLayersOfTheirTruncatedDepth)
{
    CInstance* a = instance_at(10.7f, 100001);
    CInstance* b = instance_at(-10.7f, 100002);
    CInstance* c = instance_at(10.2f, 100003);
    Layer* ten = Room_FindLayerById(room_, a->layer);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->depth, 10);
    EXPECT_TRUE(ten->dynamic);
    EXPECT_EQ(ten->name, nullptr);
    EXPECT_EQ(Room_FindLayerById(room_, b->layer)->depth, -10);
    EXPECT_EQ(c->layer, a->layer) << "one dynamic layer per depth";
    EXPECT_FLOAT_EQ(a->depth, 10.0f) << "the instance takes the layer's depth";
    EXPECT_NE(a->instanceFlags & INSTANCE_ON_LAYER, 0u);

    // The last instance to leave a dynamic layer takes the layer with it.
    Room_RemoveInstanceFromLayer(room_, a);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(a->instanceFlags & INSTANCE_ON_LAYER, 0u);
    // Saved before the removal, because leaving a layer resets the instance's own layer field to
    // -1. The layer has survived until here since c was still on it after a left.
    const int32_t tenId = c->layer;
    Room_RemoveInstanceFromLayer(room_, c);
    EXPECT_EQ(Room_FindLayerById(room_, tenId), nullptr);

    // A second add of an instance that is already on a layer changes nothing.
    Layer* other = Room_CreateLayer(room_, 50, "other");
    // b still sits on the dynamic layer of depth -10, so this add must not move it or give it a
    // second element.
    Layer_AddInstance(room_, other, b);
    EXPECT_NE(b->layer, other->id);
}

// Deleting a layer marks its instances destroyed but does not free them: they can still be found
// by id until Room_PurgeDestroyedInstances removes them from the id map and the active list.
TEST_F(LayerTest, DeletingALayerDestroysItsInstancesWithTheirEvents)
{
    Layer* layer = Room_CreateLayer(room_, 5, "Doomed");
    for (int32_t id : {100001, 100002}) {
        auto* i = new CInstance(0, 0, id, 0, true);
        // Naming the layer before the add puts the instance on "Doomed"; otherwise it would land
        // on a dynamic layer of its depth.
        i->layer = layer->id;
        Room_AddInstance(room_, i);
    }
    Room_DeleteLayer(room_, layer->id);
    EXPECT_EQ(Room_FindLayerById(room_, layer->id), nullptr);
    // The instance added last goes first, and each one runs destroy and then cleanup before the
    // next one starts.
    EXPECT_EQ(log(), (std::vector<std::string>{"destroy 100002", "cleanup 100002", "destroy 100001", "cleanup 100001"}));
    EXPECT_NE(Instance_FindById(100001)->instanceFlags & INSTANCE_DESTROYED, 0u);
    EXPECT_EQ(Room_PurgeDestroyedInstances(room_), 2);
    EXPECT_EQ(InstanceIdMap_Count(), 0);
    EXPECT_EQ(room_->active.count, 0);

    // Deleting an instance's element without destroying it leaves the instance alive and off layers.
    CInstance* kept = instance_at(3.0f, 100003);
    // Elements have ids of their own, so the instance id must first be turned into an element id
    // through the room's instance map.
    const int32_t element = room_->instanceElements.Find(100003)->value->id;
    // The last argument, false, keeps the instance alive; it only loses its element, its layer id
    // and the on-layer flag.
    Room_DeleteElement(room_, element, true, false);
    EXPECT_EQ(kept->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_ON_LAYER), 0u);
    EXPECT_EQ(kept->layer, -1);
    EXPECT_EQ(room_->firstLayer, nullptr) << "the emptied dynamic layer went with it";
}

// The layer is still being emptied when the destroy events ask to put new instances on it. The
// newcomers must stay alive in the room, but with no layer and no element, since their layer is
// about to go.
TEST_F(LayerTest, InstancesCreatedForALayerBeingDeletedGoOnNoLayer)
{
    ObjectDefinition* spawner = make_object(1, "oSpawner");
    add_event(spawner, EVENT_DESTROY, 0, spawn_on_layer);
    // Needed a second time because the spawner was made after SetUp had linked the events.
    Object_LinkParentsAndEvents();
    Layer* layer = Room_CreateLayer(room_, 5, "Doomed");
    g_spawnRoom = room_;
    g_spawnLayer = layer->id;
    g_spawned.clear();
    for (int32_t id : {100001, 100002}) {
        auto* i = new CInstance(0, 0, id, 1, true);
        i->layer = layer->id;
        Room_AddInstance(room_, i);
    }
    Room_DeleteLayer(room_, layer->id);
    EXPECT_EQ(Room_FindLayerById(room_, g_spawnLayer), nullptr);
    // Two instances are destroyed and each makes one newcomer. If newcomers were taken too, each
    // would make another and the count would climb to the limit of 50.
    ASSERT_EQ(g_spawned.size(), 2u) << "only the instances there when the deletion began are destroyed";
    for (CInstance* i : g_spawned) {
        EXPECT_EQ(i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_ON_LAYER), 0u);
        EXPECT_EQ(i->layer, -1);
        EXPECT_EQ(room_->instanceElements.Find(i->id), nullptr);
    }
    // The two purged are the original instances; the two left in the active list are the
    // newcomers.
    EXPECT_EQ(Room_PurgeDestroyedInstances(room_), 2);
    EXPECT_EQ(room_->active.count, 2);
}

TEST_F(LayerTest, DepthOrderLookupsAndRedepthing)
{
    // Same depth and names that differ only in case: the name lookup below ignores case, so both
    // match and the one earlier in depth order is returned.
    Layer* a = Room_CreateLayer(room_, 10, "Alpha");
    Layer* b = Room_CreateLayer(room_, 10, "alpha");
    Layer* low = Room_CreateLayer(room_, 0, "Low");
    Layer* high = Room_CreateLayer(room_, 20, "High");
    EXPECT_EQ(layer_depths(room_), (std::vector<int32_t>{0, 10, 10, 20}));
    EXPECT_EQ(room_->firstLayer->next, a) << "the newer of two equal depths comes later";
    EXPECT_EQ(Room_FindLayerByName(room_, "ALPHA"), a);

    Room_SetLayerDepth(room_, high, 10, false);  // lowered: in front of the layers of that depth
    EXPECT_EQ(low->next, high);
    // The order is now High, Alpha, alpha, Low, all at depth 10. A layer enters a group of equal
    // depth at the end it arrives from, so which way it moved decides its place.
    Room_SetLayerDepth(room_, low, 10, false);   // raised: after them
    EXPECT_EQ(room_->lastLayer, low);
    EXPECT_EQ(layer_depths(room_), (std::vector<int32_t>{10, 10, 10, 10}));
    EXPECT_EQ(b->next, low);

    // Two dynamic layers meeting at a depth merge when asked to.
    Layer* d1 = Room_CreateDynamicLayer(room_, 30);
    Layer* d2 = Room_CreateDynamicLayer(room_, 25);
    ParticleSystemElement* e1 = ElementPool_AllocParticleSystem();
    ParticleSystemElement* e2 = ElementPool_AllocParticleSystem();
    Layer_AddElement(room_, d1, e1, false);
    Layer_AddElement(room_, d2, e2, false);
    // Saved first because the merge removes d2, and its pointer must not be read afterwards.
    const int32_t d2Id = d2->id;
    // The last argument asks for the merge. d2 arrives at 30, where d1 already is, so e2 moves to
    // the end of d1 and is pointed at its new layer.
    Room_SetLayerDepth(room_, d2, 30, true);
    EXPECT_EQ(Room_FindLayerById(room_, d2Id), nullptr);
    EXPECT_EQ(d1->elementCount, 2);
    EXPECT_EQ(e2->layer, d1);
    EXPECT_EQ(d1->last, e2);
}

// Setting the depth alone moves nothing; Room_UpdateInstanceLayer applies it. From 10 to 15 is a
// move of 5, so the layer follows and keeps its id. From 15 to 40 is a move of 25, so the instance
// changes to another layer.
TEST_F(LayerTest, DepthChangesOfInstancesOnDynamicLayers)
{
    CInstance* i = instance_at(10.0f, 100001);
    const int32_t layerId = i->layer;
    i->depth = 15.0f;
    Room_UpdateInstanceLayer(room_, i);
    EXPECT_EQ(i->layer, layerId) << "alone and moved less than 20: the layer moves with it";
    EXPECT_EQ(Room_FindLayerById(room_, layerId)->depth, 15);

    i->depth = 40.0f;
    Room_UpdateInstanceLayer(room_, i);
    EXPECT_NE(i->layer, layerId);
    EXPECT_EQ(Room_FindLayerById(room_, layerId), nullptr) << "the emptied dynamic layer is deleted";
    EXPECT_EQ(Room_FindLayerById(room_, i->layer)->depth, 40);
}

TEST_F(LayerTest, ElementPlacementIdsAndTheLookupCache)
{
    Layer* layer = Room_CreateLayer(room_, 0, "L");
    SpriteElement* s1 = ElementPool_AllocSprite();
    SpriteElement* s2 = ElementPool_AllocSprite();
    const int32_t id1 = Layer_AddElement(room_, layer, s1, true);
    const int32_t id2 = Layer_AddElement(room_, layer, s2, true);
    EXPECT_EQ(id2, id1 + 1);
    CInstance* active = new CInstance(0, 0, 100001, 0, true);
    active->layer = layer->id;
    Room_AddInstance(room_, active);
    CInstance* asleep = new CInstance(0, 0, 100002, 0, true);
    asleep->layer = layer->id;
    // The flags are set before the add because they decide the place: a deactivated instance goes
    // to the end of the list, an active one to the front.
    asleep->instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    Layer_AddInstance(room_, layer, asleep);
    SpriteElement* s3 = ElementPool_AllocSprite();
    const int32_t id3 = Layer_AddElement(room_, layer, s3, false);
    // Active instances first, then the other elements newest first, then the deactivated ones.
    const std::vector<int32_t> order = element_ids(layer);
    // The expected list is active, s3, s2, s1, asleep. s3 was added last, yet it stays behind the
    // active instance and ahead of the older sprites.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(layer->first->kind, LAYER_ELEMENT_INSTANCE);
    EXPECT_EQ(order[1], id3);
    EXPECT_EQ(order[2], id2);
    EXPECT_EQ(order[3], id1);
    EXPECT_EQ(static_cast<InstanceElement*>(layer->last)->instance, asleep);

    Layer* found = nullptr;
    EXPECT_EQ(Room_FindElement(room_, id2, &found), s2);
    EXPECT_EQ(found, layer);
    // A successful lookup leaves its element in lastElement. Deleting that element must clear the
    // cache, or the next lookup could return one that is gone.
    EXPECT_EQ(room_->lastElement, s2);
    Room_DeleteElement(room_, id2, false, false);
    EXPECT_EQ(room_->lastElement, nullptr);
    EXPECT_EQ(Room_FindElement(room_, id2, nullptr), nullptr);
    SpriteElement* s4 = ElementPool_AllocSprite();
    EXPECT_GT(Layer_AddElement(room_, layer, s4, false), id3) << "element ids are never reused";
}

// -2147483643 is 0x80000005, which differs from 5 only in bit 31. The hash drops that bit, so the
// map has to compare the whole key and not just the hash.
TEST_F(LayerTest, IdsThatDifferOnlyInTheTopBitAreDistinct)
{
    // Taken from the pool and inserted by hand because Room_CreateLayer picks the id itself, and
    // this test needs exactly 5.
    Layer* five = LayerPool_Alloc();
    five->id = 5;
    Room_InsertLayer(room_, five);
    EXPECT_EQ(LayerIdMap::hash_of(5), LayerIdMap::hash_of(-2147483643)) << "the two keys share a hash";
    EXPECT_EQ(Room_FindLayerById(room_, -2147483643), nullptr);
    EXPECT_EQ(Room_FindLayerById(room_, 5), five);
}

TEST_F(LayerTest, TilemapResize)
{
    TilemapElement* map = ElementPool_AllocTilemap();
    Layer_AddElement(room_, Room_CreateLayer(room_, 0, "Map"), map, false);
    TilemapElement_Resize(map, 2, 2);
    map->cells[0] = 1;
    map->cells[1] = 2;
    map->cells[2] = 3;
    map->cells[3] = 4;
    // Cells are stored row by row and keep their column and row, not their index: 3 and 4 move
    // from indexes 2 and 3 to 3 and 4 as the rows grow from two cells to three. New cells are 0.
    TilemapElement_Resize(map, 3, 3);
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 9), (std::vector<uint32_t>{1, 2, 0, 3, 4, 0, 0, 0, 0}));
    // Sizes below one are raised to one, so a tilemap keeps at least its top-left cell.
    TilemapElement_Resize(map, 0, 0);
    EXPECT_EQ(map->width, 1);
    EXPECT_EQ(map->height, 1);
    EXPECT_EQ(map->cells[0], 1u);
}

TEST_F(LayerTest, ScriptValuesAreChecked)
{
    Layer* layer = Room_CreateLayer(room_, 0, "Scripted");
    const RValue three = RValue_MakeReal(3.0);
    Layer_SetScriptBegin(layer, &three);
    EXPECT_TRUE(Layer_HasScriptBegin(layer));
    EXPECT_FALSE(Layer_HasScriptEnd(layer));
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "not a script");
    // A string is refused with an error before anything is stored, so the layer still has no end
    // script afterwards.
    EXPECT_EQ(error_of([&] { Layer_SetScriptEnd(layer, &text); }), "layer_script_end :: invalid script reference");
    RValue_Release(&text);
    EXPECT_FALSE(Layer_HasScriptEnd(layer)) << "the old value stays";
}

// With speedType 1 an update at 60.0 moves the frame by the whole imageSpeed. Four frames and a
// speed of 2 give 0 + 2 = 2, then 2 + 2 = 4, which wraps to 0.
TEST_F(LayerTest, BackgroundAnimationWrapsOnce)
{
    world::instance_services().sprite_frame_count = [](int32_t) { return 4; };
    BackgroundElement* e = ElementPool_AllocBackground();
    e->background = static_cast<LayerBackground*>(QX_ALLOC(sizeof(LayerBackground), true));
    e->background->imageSpeed = 2.0f;
    e->background->speedType = 1;
    Layer_AddElement(room_, Room_CreateLayer(room_, 0, "Bg"), e, true);
    std::vector<float> frames;
    for (int step = 0; step < 4; ++step) {
        Room_UpdateLayers(room_, 60.0);
        frames.push_back(e->background->imageIndex);
    }
    EXPECT_EQ(frames, (std::vector<float>{2, 0, 2, 0}));
    e->background->imageIndex = 3.5f;
    Room_UpdateLayers(room_, 60.0);
    // 3.5 + 2 = 5.5, less the 4 frames, is 1.5: wrapping subtracts the frame count and keeps the
    // fraction instead of going back to 0.
    EXPECT_FLOAT_EQ(e->background->imageIndex, 1.5f);
}

}  // namespace
}  // namespace world_test
