// Room drawing order and failures: a room without layers merges instances, tiles and particle
// systems by depth; a forced layer depth; a solid-colour background; an unbalanced surface stack
// after the post-draw pass.
#include <utility>

#include "room_draw_fixture.h"

namespace render_test {
namespace {

std::vector<std::string>& drawn()
{
    static std::vector<std::string> log;
    return log;
}

void instance_draw(CInstance* self, CInstance*)
{
    drawn().push_back("i" + std::to_string(int(self->depth)) + "@" + std::to_string(int(Draw_GetDepth())));
}

class LegacyRoom : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        drawn().clear();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
        ObjectDefinition* object = make_object(0, "oDrawn");
        add_event(object, EVENT_DRAW, 0, instance_draw);
        Object_LinkParentsAndEvents();
        world::RoomDrawServices& s = world::room_draw_services();
        s.particle_max_depth = [] { return 20.0; };
        s.particle_next_depth_below = [](double d) { return d > 10.0 ? 10.0 : d > 5.0 ? 5.0 : -1e9; };
        s.particle_draw_at_depth = [](double d) {
            drawn().push_back("p" + std::to_string(int(d)) + "@" + std::to_string(int(Draw_GetDepth())));
        };
        s.background_image = [](int32_t background, world::ImageFrame*) {
            drawn().push_back("t" + std::to_string(background));
            return false;
        };
    }
    void TearDown() override
    {
        while (room_->active.head != nullptr) room_->active.Unlink(room_->active.head);
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomDrawTest::TearDown();
    }
    void add_instance(int32_t id, float depth)
    {
        CInstance* instance = make_instance(0, id);
        instance->instanceFlags |= INSTANCE_VISIBLE;
        instance->depth = depth;
        room_->active.InsertByDepth(instance);
    }
    Room* room_ = nullptr;
};

TEST_F(LegacyRoom, InstancesTilesAndParticlesMergeByDescendingDepth)
{
    add_instance(100001, 20);
    add_instance(100002, 10);
    add_instance(100003, 12000);
    // Tiles sorted greatest depth first; the background number tells them apart.
    room_->tileCount = 2;
    room_->tiles = static_cast<OldTile*>(QX_ALLOC(2 * sizeof(OldTile), true));
    room_->tiles[0] = OldTile{};
    room_->tiles[0].depth = 10;
    room_->tiles[0].background = 1;
    room_->tiles[1] = OldTile{};
    room_->tiles[1].depth = 5;
    room_->tiles[1].background = 2;
    Room_DrawInstancesTilesParticles(CullRect{0, 0, 640, 480});
    // Same depth: instance before particles and tile, particles before tile, tile after instance.
    // Depths above 11000 draw at 11000.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"i12000@11000", "i20@20", "p20@20", "i10@10", "p10@10", "t1",
                                                 "p5@5", "t2"}));
}

TEST_F(LegacyRoom, WithoutTilesInstancesAndParticlesMergeWithoutSettingTheDepth)
{
    add_instance(100001, 20);
    add_instance(100002, 10);
    Draw_SetDepth(-7);
    Room_DrawInstancesParticles(CullRect{0, 0, 640, 480});
    EXPECT_EQ(drawn(), (std::vector<std::string>{"i20@-7", "p20@-7", "i10@-7", "p10@-7", "p5@-7"}));
}

// A layer room with one instance whose draw event records the drawing depth, and whose post-draw
// event may leave a surface target set.
int32_t g_leftSurface = -1;
// What the draw event of instance g_deleter deletes: a layer id, or an element id (-1 nothing).
int32_t g_deleter = -1, g_deleteLayer = -1, g_deleteElement = -1;
void layer_draw(CInstance* self, CInstance*)
{
    drawn().push_back("draw@" + std::to_string(int(Draw_GetDepth())) + "#" + std::to_string(self->id));
    if (self->id != g_deleter) return;
    if (g_deleteLayer != -1) Room_DeleteLayer(CurrentRoom, std::exchange(g_deleteLayer, -1));
    if (g_deleteElement != -1) Room_DeleteElement(CurrentRoom, std::exchange(g_deleteElement, -1), false, false);
}
void post_draw(CInstance*, CInstance*)
{
    if (g_leftSurface >= 0) Surface_SetTarget(0, g_leftSurface);
}
void gui_draw(CInstance*, CInstance*) { drawn().push_back("gui"); }

class LayerRoom : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        drawn().clear();
        g_leftSurface = -1;
        g_deleter = g_deleteLayer = g_deleteElement = -1;
        world::set_layers_enabled(true);
        datafile::ObjtDefinition objects;
        datafile::ObjectRecordDefinition thing;
        thing.name = "oThing";
        objects.objects = {thing};
        datafile::RoomDefinition room;
        room.width = room.height = kSize;
        datafile::RoomInstanceDefinition a;
        a.id = 100001;
        a.object = 0;
        room.instances = {a};
        datafile::LayerDefinition layer;
        layer.name = "Instances";
        layer.id = 1;
        layer.type = 2;
        layer.depth = 300;
        layer.instances = {100001};
        // Behind it a background without a sprite: a solid colour over the viewport.
        datafile::LayerDefinition background;
        background.name = "Colour";
        background.id = 2;
        background.type = 1;
        background.depth = 400;
        background.background.colour = 0xFF00C000;
        room.layers = {layer, background};
        datafile::TexturePageEntryDefinition entry;
        entry.width = entry.height = entry.crop_width = entry.crop_height = entry.full_width = entry.full_height = 1;
        ASSERT_TRUE(load_game({entry}, {0xFFFFFFFF}, 1, 1, objects, room));
        ObjectDefinition* object = Object_FindByIndex(0);
        add_event(object, EVENT_DRAW, 0, layer_draw);
        add_event(object, EVENT_DRAW, 77, post_draw);
        add_event(object, EVENT_DRAW, 64, gui_draw);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        Room_Start(0, true);
    }
};

TEST_F(LayerRoom, LayersDrawAtTheirDepthOrTheForcedDepth)
{
    DrawRoom();
    Layer_SetForceDepth(true, -500);
    DrawRoom();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw@300#100001", "gui", "draw@-500#100001", "gui"}));
}

TEST_F(LayerRoom, ABackgroundWithoutASpriteFillsTheViewportWithItsColour)
{
    DrawRoom();
    const std::vector<uint32_t> pixels = screen();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    EXPECT_EQ(pixels[0], 0xFF00C000u);
    EXPECT_EQ(pixels[kSize * kSize - 1], 0xFF00C000u);
    // Its matrices and pushed states are given back.
    EXPECT_EQ(GPUState_GetStackDepth(), 0);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw@300#100001", "gui"}));
}

TEST_F(LayerRoom, AnUnbalancedSurfaceStackAfterPostDrawRaisesAndSkipsTheGuiPasses)
{
    g_leftSurface = Surface_Create(8, 8, -1);
    ASSERT_GE(g_leftSurface, 0);
    const std::string error = world_test::error_of([] { DrawRoom(); });
    EXPECT_EQ(error, "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw@300#100001"}));
    EXPECT_EQ(View_GetCurrent(), 0);
    Surface_ResetTarget();
}

// A draw event deletes the layer drawn next, or the element drawn next on its own layer: the walk
// goes on with what is still there (the deleted records go back to their pools).
TEST_F(LayerRoom, ADrawEventDeletingTheNextLayerOrElementLeavesTheRestDrawn)
{
    Room* room = CurrentRoom;
    Layer* back = Room_FindLayerByName(room, "Instances");
    ASSERT_NE(back, nullptr);
    Layer* middle = Room_CreateLayer(room, 200, "Middle");
    Layer* front = Room_CreateLayer(room, 100, "Front");
    auto add = [&](Layer* layer, int32_t id) {
        CInstance* instance = make_instance(0, id);
        instance->instanceFlags |= INSTANCE_VISIBLE;
        Layer_AddInstance(room, layer, instance);
        auto* entry = room->instanceElements.Find(id);
        return entry != nullptr ? static_cast<LayerElement*>(entry->value) : nullptr;
    };
    add(middle, 100002);
    add(front, 100003);
    g_deleter = 100001;
    g_deleteLayer = middle->id;
    Room_DrawLayers(Graphics_GetCullRect());
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw@300#100001", "draw@100#100003"}));
    EXPECT_EQ(Room_FindLayerByName(room, "Middle"), nullptr);

    // Front reads 100006, 100005, 100004, 100003: the first one's event takes 100005 off the layer.
    add(front, 100004);
    const LayerElement* taken = add(front, 100005);
    ASSERT_NE(taken, nullptr);
    add(front, 100006);
    drawn().clear();
    g_deleter = 100006;
    g_deleteElement = taken->id;
    Room_DrawLayers(Graphics_GetCullRect());
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw@300#100001", "draw@100#100006", "draw@100#100004",
                                                 "draw@100#100003"}));
}

// A draw event deleting the layer being drawn: the shader that the layer set is reset all the same.
TEST_F(LayerRoom, ALayerDeletedWhileItIsDrawnStillResetsItsShader)
{
    Layer* layer = Room_FindLayerByName(CurrentRoom, "Instances");
    ASSERT_NE(layer, nullptr);
    layer->shader = 5;
    world::room_draw_services().shader_set = [](int32_t shader) { drawn().push_back("set" + std::to_string(shader)); };
    world::room_draw_services().shader_reset = [] { drawn().push_back("reset"); };
    g_deleter = 100001;
    g_deleteLayer = layer->id;
    Room_DrawLayers(Graphics_GetCullRect());
    EXPECT_EQ(Room_FindLayerByName(CurrentRoom, "Instances"), nullptr);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"set5", "draw@300#100001", "reset"}));
    world::room_draw_services().shader_set = nullptr;
    world::room_draw_services().shader_reset = nullptr;
}

}  // namespace
}  // namespace render_test
