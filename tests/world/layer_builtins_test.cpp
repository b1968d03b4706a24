// The camera, view, layer, layer element and tilemap builtins called through the builtin table, on
// a current room with layers.
#include <cstring>
#include <string>
#include <vector>

#include "render/matrix.h"
#include "room_fixture.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/property.h"
#include "runtime/variable_registry.h"
#include "runtime/ref_string.h"
#include "render/effect_instance.h"
#include "world/layer_fx_builtins.h"
#include "world/builtin_variables.h"
#include "world/camera_builtins.h"
#include "world/layer_builtins.h"
#include "world/room_draw_services.h"
#include "world/sequence_services.h"
#include "world/room_services.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequences_state.h"


namespace world_test {
namespace {

// A tileset of 16 x 16 tiles, 10 of them; tileset 7 only.
bool tileset_seven(int32_t tileset, world::TilesetInfo* out)
{
    // Any other index is refused and out is left untouched. The tilemap test relies on this when
    // it switches a map to tileset 8 and expects the error for a tileset that cannot be found.
    if (tileset != 7) return false;
    out->tileWidth = 16;
    out->tileHeight = 16;
    // Ten tiles make 0 to 9 the valid indices, so the tilemap test can place 5 but has 10 refused.
    out->tileCount = 10;
    return true;
}

// Only sprite 3 has frames. A count of 0 stands for a sprite that does not exist, which lets the
// background test show both the wrapped and the unwrapped frame index.
int32_t four_frames(int32_t sprite) { return sprite == 3 ? 4 : 0; }

// Fixture that gives each test an empty current room and a filled builtin table. Tests go through
// call() or its wrappers real(), reals() and error_of(), which differ only in how they turn the
// result into something to compare and in releasing it themselves.
class LayerBuiltinsTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        // Layers are switched on before the room is constructed and before any test creates a
        // layer or adds an instance to one.
        world::set_layers_enabled(true);
        BuiltinVar_Init();
        Camera_RegisterBuiltins();
        Layers_RegisterBuiltins();
        world::room_draw_services().tileset = tileset_seven;
        world::room_draw_services().sprite_frame_count = four_frames;
        // This object gets index 0, the object index that instance_at() gives its instances, so
        // the layer tests can look an instance up by object as well as by id.
        object_ = make_object(0, "oThing");
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
    }
    void TearDown() override
    {
        // The room stops being current before it is freed, so the current room pointer does not
        // dangle while the base class tears down.
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    // The builtin's result (the caller releases arrays and strings). The call takes over the
    // arguments and releases them, also when the builtin raises.
    RValue call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        // The destructor runs on a normal return and when an exception leaves the builtin, so the
        // arguments are released exactly once either way. An RValue passed to call() must
        // therefore not be used or released again by the test.
        struct Release {
            std::vector<RValue>& args;
            ~Release()
            {
                for (RValue& a : args) RValue_Release(&a);
            }
        } release{args};
        int32_t id = -1;
        EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
        // The table call wants an array of pointers, not of values. The pointers lead into args,
        // which does not grow after this, so they stay valid for the whole call.
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        // The same self is passed for both instance parameters, and it is null unless a test
        // supplies one.
        Builtin_CallByIndex(self, self, result, int32_t(pointers.size()), id, pointers.data());
        return result;
    }
    // Reduces a result to a number, with booleans read from the same field as reals. A result of
    // another kind becomes -999, which cannot be confused with the -1 and 0 that many of these
    // builtins return as real answers.
    double real(const char* name, std::vector<RValue> args)
    {
        RValue r = call(name, std::move(args));
        const double v = RValue_Kind(r) == KIND_REAL || RValue_Kind(r) == KIND_BOOL ? r.real : -999.0;
        RValue_Release(&r);
        return v;
    }
    // The runtime error the call raises, or "" when none.
    std::string error_of(const char* name, std::vector<RValue> args)
    {
        // The text is copied into the returned string before the exception object goes away. When
        // nothing is raised, the result is released here because the caller only sees the empty
        // string.
        try {
            RValue r = call(name, std::move(args));
            RValue_Release(&r);
        } catch (const QXVNLException& e) {
            return e.what();
        }
        return "";
    }
    std::vector<double> reals(const char* name, std::vector<RValue> args)
    {
        RValue r = call(name, std::move(args));
        std::vector<double> out;
        // The numbers are copied out before the array is released. A result that is not an array
        // gives an empty list, so a comparison with expected values fails instead of reading a
        // wrong field. Elements are read as reals without a check of their kind.
        if (RValue_Kind(r) == KIND_ARRAY)
            for (int32_t i = 0; i < Array_GetLength(r.arr); ++i) out.push_back(Array_GetElement(r.arr, i)->real);
        RValue_Release(&r);
        return out;
    }
    static RValue n(double v) { return RValue_MakeReal(v); }
    // Makes a string value that owns its text. Passed to call() it is released there; used in any
    // other way it has to be released by the test.
    static RValue s(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_AssignString(&v, text);
        return v;
    }

    // Adds an instance of object 0 to the room. The depth is set before the instance is added,
    // because two instances added at equal depth are expected to share one layer.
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

// Creates cameras with 6, 4 and 10 arguments to see which values are filled in. The sixth argument
// is the target, the eighth the vertical speed and the tenth the vertical border; left out, the
// target and speeds are -1 and the borders 0.
TEST_F(LayerBuiltinsTest, CameraCreationDefaultsAndCounts)
{
    const double six = real("camera_create_view", {n(0), n(0), n(320), n(240), n(0), n(-1)});
    EXPECT_EQ(real("camera_get_view_speed_x", {n(six)}), -1.0);
    EXPECT_EQ(real("camera_get_view_speed_y", {n(six)}), -1.0);
    EXPECT_EQ(real("camera_get_view_border_x", {n(six)}), 0.0);
    EXPECT_EQ(real("camera_get_view_border_y", {n(six)}), 0.0);
    EXPECT_EQ(real("camera_get_view_width", {n(six)}), 320.0);
    const double four = real("camera_create_view", {n(5), n(6), n(100), n(50)});
    EXPECT_EQ(real("camera_get_view_target", {n(four)}), -1.0);
    EXPECT_EQ(real("camera_get_view_angle", {n(four)}), 0.0);
    const double ten = real("camera_create_view", {n(0), n(0), n(8), n(8), n(30), n(100001), n(2), n(3), n(4), n(5)});
    EXPECT_EQ(real("camera_get_view_speed_y", {n(ten)}), 3.0);
    EXPECT_EQ(real("camera_get_view_border_y", {n(ten)}), 5.0);
    EXPECT_EQ(real("camera_get_view_target", {n(ten)}), 100001.0);

    // A wrong number of arguments raises an error with the builtin's name in it, whereas a
    // well-formed call for an unknown camera just answers -1.
    EXPECT_EQ(error_of("camera_create", {n(1)}), "camera_create() - doesn't take any arguments");
    EXPECT_EQ(error_of("camera_create_view", {n(1), n(2), n(3)}), "camera_create_view() - must have at least 4 arguments");
    EXPECT_EQ(error_of("camera_get_view_x", {}), "camera_get_view_x() - wrong number of arguments");
    EXPECT_EQ(error_of("camera_set_view_border", {n(six), n(1)}), "camera_set_view_border() - wrong number of arguments");
    EXPECT_EQ(real("camera_get_view_x", {n(99)}), -1.0) << "a camera id that names none is silent";

    EXPECT_EQ(real("camera_get_active", {}), -1.0) << "no view drawn yet";
    const double before = real("camera_get_default", {});
    // Camera 99 does not exist, so the request is ignored and the earlier default, whatever it
    // was, stays.
    call("camera_set_default", {n(99)});
    EXPECT_EQ(real("camera_get_default", {}), before);
    call("camera_set_default", {n(four)});
    EXPECT_EQ(real("camera_get_default", {}), four);

    // The active camera is set directly because no view is drawn in this test. Destroying that
    // camera must also clear the active id, otherwise camera_get_active would go on naming a
    // camera that is gone.
    CameraManager_SetActiveCamera(int32_t(four));
    EXPECT_EQ(real("camera_get_active", {}), four);
    call("camera_destroy", {n(four)});
    EXPECT_EQ(real("camera_get_active", {}), -1.0);
    EXPECT_EQ(CameraManager_FindCamera(int32_t(four)), nullptr);
}

TEST_F(LayerBuiltinsTest, CameraMatricesAndScripts)
{
    const double c = real("camera_create_view", {n(0), n(0), n(320), n(240)});
    // Moving the view has to rebuild the view matrix. With the corner at (100, 50) and a size of
    // 320 by 240 the centre is (260, 170), so the translation entries 12 and 13 become -260 and
    // -170.
    call("camera_set_view_pos", {n(c), n(100), n(50)});
    EXPECT_EQ(real("camera_get_view_x", {n(c)}), 100.0);
    const std::vector<double> view = reals("camera_get_view_mat", {n(c)});
    ASSERT_EQ(view.size(), 16u);
    EXPECT_EQ(view[12], -(100.0 + 160.0)) << "rebuilt around the new centre";
    EXPECT_EQ(view[13], -(50.0 + 120.0));

    RValue matrix = RValue_MakeUndefined();
    {
        std::vector<RValue> args;
        for (int i = 1; i <= 16; ++i) args.push_back(n(i));
        // Borrowing the array from a getter gives one of the right length without building it by
        // hand. Its cells are then overwritten in place with 1 to 16, all different, so a swapped
        // or altered entry shows up.
        RValue a = call("camera_get_view_mat", {n(c)});  // any array of 16 to hold
        for (int i = 0; i < 16; ++i) *Array_GetElement(a.arr, i) = args[size_t(i)];
        matrix = a;
    }
    // The array is handed over here and released by call(), so matrix must not be touched
    // afterwards.
    RValue none = call("camera_set_proj_mat", {n(c), matrix});
    const std::vector<double> projection = reals("camera_get_proj_mat", {n(c)});
    ASSERT_EQ(projection.size(), 16u);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(projection[size_t(row * 4 + 0)], row * 4 + 1.0);
        // Setting a projection flips the sign of the second entry in each row while the first
        // stays as given: row 0 holds 1 and -2, row 1 holds 5 and -6.
        EXPECT_EQ(projection[size_t(row * 4 + 1)], -(row * 4 + 2.0)) << "second column negated";
    }
    EXPECT_EQ(error_of("camera_set_view_mat", {n(c), n(3)}),
              "camera_set_view_mat() - array invalid (has it been created properly?)");
    // No layer lies at this depth, so the result is an array with the single entry -1. That makes
    // it a genuine array of the wrong length, which must fail the size check and not the validity
    // check before it.
    RValue short_array = call("layer_get_id_at_depth", {n(12345)});
    EXPECT_EQ(error_of("camera_set_proj_mat", {n(c), short_array}), "camera_set_proj_mat() - must be 16 entries in array");
    RValue_Release(&none);

    // A string that names no script raises, but a plain number is stored as given. The end script
    // was not set and so still reads -1.
    EXPECT_EQ(error_of("camera_set_update_script", {n(c), s("nope")}), "camera_set_update_script :: invalid script reference");
    call("camera_set_begin_script", {n(c), n(4)});
    EXPECT_EQ(real("camera_get_begin_script", {n(c)}), 4.0);
    EXPECT_EQ(real("camera_get_end_script", {n(c)}), -1.0);
}

TEST_F(LayerBuiltinsTest, ViewBuiltinsReadAndWriteTheViewVariables)
{
    // Writing the room's field and reading through the builtin, then the reverse, shows that both
    // use the same storage. The camera id is not checked: 9 is stored although no such camera was
    // created.
    room_->views[2].cameraId = 5;
    EXPECT_EQ(real("view_get_camera", {n(2)}), 5.0);
    call("view_set_camera", {n(2), n(9)});
    EXPECT_EQ(room_->views[2].cameraId, 9);
    call("view_set_visible", {n(1), n(1)});
    EXPECT_TRUE(room_->views[1].visible);
    call("view_set_wport", {n(1), n(333)});
    EXPECT_EQ(real("view_get_wport", {n(1)}), 333.0);
}

TEST_F(LayerBuiltinsTest, TargetRoomForcedDepthAndFindingLayers)
{
    // A depth without layers gives an array holding -1, not an empty array.
    EXPECT_EQ(reals("layer_get_id_at_depth", {n(555)}), std::vector<double>{-1.0});
    const double a = real("layer_create", {n(100)});
    const double b = real("layer_create", {n(100)});
    const double named = real("layer_create", {n(50), s("Background")});
    // The list is kept sorted by rising depth, and a new layer goes behind those of equal depth.
    // That is why the layer at 50 comes first although it was created last.
    EXPECT_EQ(layer_depths(room_), (std::vector<int32_t>{50, 100, 100}));
    EXPECT_EQ(room_->lastLayer->id, int32_t(b)) << "the second of equal depth comes after the first";
    RValue name = call("layer_get_name", {n(a)});
    char expected[16];
    // A layer created without a name gets one from its id in lower-case hexadecimal: id 26 would
    // give _layer_1a.
    std::snprintf(expected, sizeof expected, "_layer_%x", int32_t(a));
    EXPECT_STREQ(RValue_StringText(&name), expected);
    RValue_Release(&name);
    EXPECT_EQ(reals("layer_get_id_at_depth", {n(100)}), (std::vector<double>{a, b}));
    EXPECT_EQ(reals("layer_get_all", {}), (std::vector<double>{named, a, b}));

    EXPECT_EQ(real("layer_exists", {s("background")}), 1.0) << "names match without regard to case";
    EXPECT_EQ(real("layer_exists", {n(named)}), 1.0);
    // layer_exists takes a number as an id, but layer_get_id turns it into text and searches the
    // names, so even the id of an existing layer finds nothing here.
    EXPECT_EQ(real("layer_get_id", {n(named)}), -1.0) << "a number is looked up by its text";
    EXPECT_EQ(real("layer_get_id", {s("BACKGROUND")}), named);
    EXPECT_EQ(real("layer_get_depth", {s("nothing")}), -1.0);

    // The target is stored without checking that room 42 exists, and the getter reports it
    // unchanged. Only the lookup of a layer resolves it and falls back.
    call("layer_set_target_room", {n(42)});
    EXPECT_EQ(real("layer_get_target_room", {}), 42.0);
    EXPECT_EQ(real("layer_exists", {n(named)}), 1.0) << "a target that is no room falls back to the current room";
    call("layer_reset_target_room", {});
    EXPECT_EQ(real("layer_get_target_room", {}), -1.0);

    call("layer_force_draw_depth", {RValue_MakeBool(true), n(20000)});
    EXPECT_EQ(real("layer_is_draw_depth_forced", {}), 1.0);
    // The forced depth is limited to 16000, so the 20000 asked for is cut down.
    EXPECT_EQ(real("layer_get_forced_depth", {}), 16000.0);
    EXPECT_EQ(error_of("layer_force_draw_depth", {n(1)}), "layer_force_draw_depth() - takes two parameters");
    EXPECT_EQ(error_of("layer_get_id_at_depth", {}), "layer_get_id_at_depth() - takes a single argument");
    EXPECT_EQ(error_of("layer_x", {n(a)}), "layer_x() - wrong number of arguments");

    call("layer_x", {n(a), n(12.5)});
    EXPECT_EQ(real("layer_get_x", {n(a)}), 12.5);
    EXPECT_EQ(real("layer_get_x", {n(-77)}), 0.0);
    // Layer visibility is not a test for non-zero: 0.3 counts as false.
    call("layer_set_visible", {n(a), n(0.3)});
    EXPECT_EQ(real("layer_get_visible", {n(a)}), 0.0);

    EXPECT_EQ(error_of("layer_script_begin", {n(a), s("x")}), "layer_script_begin :: invalid script reference");
    call("layer_script_begin", {n(a), n(-1)});
    EXPECT_EQ(LayerScriptInstance, nullptr) << "no script, no script instance";
    call("layer_destroy", {n(b)});
    EXPECT_EQ(real("layer_exists", {n(b)}), 0.0);
}

TEST_F(LayerBuiltinsTest, InstancesOnALayer)
{
    CInstance* first = instance_at(10.0f, 100001);
    CInstance* second = instance_at(10.0f, 100002);
    const double layer = first->layer;
    // The sprite element shares the layer with the instances, so that the end of the test can show
    // it surviving when the layer's instances are destroyed.
    const double sprite = real("layer_sprite_create", {n(layer), n(0), n(0), n(3)});
    EXPECT_EQ(real("layer_has_instance", {n(layer), n(100001)}), 1.0);
    EXPECT_EQ(real("layer_has_instance", {n(layer), n(0)}), 1.0) << "by object index";
    const double other = real("layer_create", {n(-5)});
    EXPECT_EQ(real("layer_has_instance", {n(other), n(100001)}), -1.0) << "not on the layer is -1, not 0";

    // A change of layer depth is passed on to its instances: their depth is updated at once and
    // they are entered in DepthChangeList. Asking for the depth the layer already has must leave
    // that list empty.
    call("layer_depth", {n(layer), n(10)});
    EXPECT_EQ(DepthChangeList.count, 0) << "the same depth changes nothing";
    call("layer_depth", {n(layer), n(-20)});
    EXPECT_EQ(first->depth, -20.0f);
    EXPECT_TRUE(DepthChangeList.Contains(first) && DepthChangeList.Contains(second));

    call("instance_deactivate_layer", {n(layer)});
    EXPECT_NE(first->instanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_NE(second->instanceFlags & INSTANCE_DEACTIVATED, 0u);
    call("instance_activate_layer", {n(layer)});
    EXPECT_EQ(first->instanceFlags & INSTANCE_DEACTIVATED, 0u);

    // Adding an instance to another layer moves it there, so the later destroy call on the old
    // layer no longer reaches it.
    call("layer_add_instance", {n(other), n(100002)});
    EXPECT_EQ(second->layer, int32_t(other));
    EXPECT_EQ(error_of("layer_add_instance", {n(other), n(123456)}), "layer_add_instance() - could not find specified instance");

    // The instance is flagged as destroyed and its element leaves the layer during the call, so
    // only the sprite element is left to list.
    call("layer_destroy_instances", {n(layer)});
    EXPECT_NE(first->instanceFlags & INSTANCE_DESTROYED, 0u);
    EXPECT_EQ(second->instanceFlags & INSTANCE_DESTROYED, 0u) << "moved away before";
    EXPECT_EQ(element_ids(Room_FindLayerById(room_, int32_t(layer))), (std::vector<int32_t>{int32_t(sprite)}));
}

TEST_F(LayerBuiltinsTest, ElementsOfTheThreeSimpleKinds)
{
    const double layer = real("layer_create", {n(0), s("Things")});
    // The kinds treat a missing layer differently: creating a background raises an error, while
    // creating a tile quietly returns -1.
    EXPECT_EQ(error_of("layer_background_create", {s("missing"), n(1)}),
              "layer_background_create() - could not find specified layer in current room");
    EXPECT_EQ(real("layer_tile_create", {s("missing"), n(0), n(0), n(1), n(0), n(0), n(8), n(8)}), -1.0);
    const double bg = real("layer_background_create", {n(layer), n(3)});
    const double tile = real("layer_tile_create", {n(layer), n(4), n(5), n(1), n(2), n(3), n(8), n(9)});
    EXPECT_EQ(real("layer_get_element_type", {n(bg)}), double(LAYER_ELEMENT_BACKGROUND));
    EXPECT_EQ(real("layer_get_element_layer", {n(tile)}), layer);
    // With one argument the check ignores the kind, so a background passes as a tile. With a layer
    // and an element the kind has to match as well.
    EXPECT_EQ(real("layer_tile_exists", {n(bg)}), 1.0) << "one argument: an element of any kind";
    EXPECT_EQ(real("layer_tile_exists", {n(layer), n(bg)}), 0.0);
    EXPECT_EQ(real("layer_background_exists", {n(layer), n(bg)}), 1.0);
    EXPECT_EQ(reals("layer_tile_get_region", {n(tile)}), (std::vector<double>{2, 3, 8, 9}));

    // Defaults of getters for an element that does not exist.
    EXPECT_EQ(real("layer_background_get_visible", {n(9999)}), 1.0);
    EXPECT_EQ(real("layer_background_get_xscale", {n(9999)}), 1.0);
    EXPECT_EQ(real("layer_background_get_alpha", {n(9999)}), 0.0);

    // The value is truncated and then wrapped to the frame count: 7.9 becomes 7, and 7 modulo 4 is
    // 3. Negative values wrap upwards, so -1 also ends at 3. Sprite 99 has no frames, so there the
    // 7 is kept.
    call("layer_background_index", {n(bg), n(7.9)});
    EXPECT_EQ(real("layer_background_get_index", {n(bg)}), 3.0) << "wrapped to the sprite's 4 frames";
    call("layer_background_index", {n(bg), n(-1)});
    EXPECT_EQ(real("layer_background_get_index", {n(bg)}), 3.0);
    call("layer_background_change", {n(bg), n(99)});
    call("layer_background_index", {n(bg), n(7.9)});
    EXPECT_EQ(real("layer_background_get_index", {n(bg)}), 7.0) << "no sprite: the truncated value";

    // The two kinds read the same 0.3 differently: it makes a tile visible but hides a background.
    call("layer_tile_visible", {n(tile), n(0.3)});
    EXPECT_EQ(real("layer_tile_get_visible", {n(tile)}), 1.0);
    call("layer_background_visible", {n(bg), n(0.3)});
    EXPECT_EQ(real("layer_background_get_visible", {n(bg)}), 0.0);
    call("layer_tile_blend", {n(tile), n(-1)});
    EXPECT_EQ(real("layer_tile_get_blend", {n(tile)}), 4294967295.0) << "unsigned";

    const double sprite = real("layer_sprite_create", {n(layer), n(1), n(2), n(3)});
    // Unlike a background, a sprite element keeps the fraction and is not wrapped, so 5.5 comes
    // back unchanged although sprite 3 has only 4 frames.
    EXPECT_EQ(real("layer_sprite_index", {n(sprite), n(5.5)}), 0.0);
    EXPECT_EQ(real("layer_sprite_get_index", {n(sprite)}), 5.5);
    EXPECT_EQ(real("layer_sprite_get_id", {n(layer), s("anything")}), -1.0) << "created elements have no name";

    const double target = real("layer_create", {n(5)});
    call("layer_element_move", {n(sprite), n(target)});
    EXPECT_EQ(real("layer_get_element_layer", {n(sprite)}), target);

    call("layer_sprite_destroy", {n(bg)});
    EXPECT_EQ(real("layer_get_element_type", {n(bg)}), -1.0) << "any kind is destroyed";
}

TEST_F(LayerBuiltinsTest, TilemapCellsPixelsAndSizes)
{
    const double layer = real("layer_create", {n(0)});
    // The offset is written straight into the layer so that the pixel checks further down can
    // prove it is added to the map's own position.
    Room_FindLayerById(room_, int32_t(layer))->x = 100.0f;
    const double t = real("layer_tilemap_create", {n(layer), n(10), n(20), n(7), n(3), n(2)});
    EXPECT_EQ(real("tilemap_get_width", {n(t)}), 3.0);
    EXPECT_EQ(real("tilemap_get_height", {n(t)}), 2.0);

    // The tile word comes first, then column and row. Columns run from 0 to 2 and rows from 0 to 1
    // in this map of 3 by 2.
    EXPECT_EQ(real("tilemap_set", {n(t), n(5), n(2), n(1)}), 1.0);
    EXPECT_EQ(real("tilemap_get", {n(t), n(2), n(1)}), 5.0);
    EXPECT_EQ(real("tilemap_set", {n(t), n(5), n(3), n(1)}), 0.0) << "column = width: silent false";
    EXPECT_EQ(real("tilemap_set", {n(t), n(0), n(0), n(0)}), 1.0) << "the empty tile is stored";
    EXPECT_EQ(real("tilemap_set", {n(t), n(10), n(0), n(0)}), 0.0) << "index outside the tileset";
    // With mask 7 the word 0x18, which is 24, is checked as index 0 and accepted, although 24
    // itself lies beyond the tileset's 10 tiles. The mask limits only the check, not what is
    // stored.
    call("tilemap_set_mask", {n(t), n(0x7)});
    EXPECT_EQ(real("tilemap_set", {n(t), n(0x18), n(0), n(0)}), 1.0) << "the masked index is checked";
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(0)}), double(0x18)) << "the whole word is stored";
    call("tilemap_set_mask", {n(t), n(0x7FFFFFFF)});

    // Origin (110, 20): the layer's x moves it.
    EXPECT_EQ(real("tilemap_get_at_pixel", {n(t), n(109.9), n(20)}), -1.0);
    EXPECT_EQ(real("tilemap_get_at_pixel", {n(t), n(110), n(19.5)}), -1.0);
    EXPECT_EQ(real("tilemap_get_at_pixel", {n(t), n(110), n(20)}), double(0x18));
    // Pixel (142, 36) lies 32 right and 16 below the origin; divided by the 16 pixel tiles this is
    // column 2, row 1, where 5 was stored.
    EXPECT_EQ(real("tilemap_get_at_pixel", {n(t), n(110 + 32), n(20 + 16)}), 5.0);
    // An offset of 40 down is row 2, one past the last, so even the column query answers -1 though
    // its own column is valid.
    EXPECT_EQ(real("tilemap_get_cell_x_at_pixel", {n(t), n(130), n(20 + 40)}), -1.0) << "below the last row";
    EXPECT_EQ(real("tilemap_get_cell_x_at_pixel", {n(t), n(130), n(21)}), 1.0);
    // The offset (1, 17) falls in column 0, row 1, which the next check reads back by cell.
    EXPECT_EQ(real("tilemap_set_at_pixel", {n(t), n(4), n(111), n(37)}), 1.0);
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(1)}), 4.0);

    // Resizing keeps what overlaps.
    call("tilemap_set_width", {n(t), n(0)});
    EXPECT_EQ(real("tilemap_get_width", {n(t)}), 1.0);
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(1)}), 4.0);
    // Growing the map fills the new rows with 0, and the cell in row 0 keeps its word.
    call("tilemap_set_height", {n(t), n(4)});
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(0)}), double(0x18));
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(3)}), 0.0);
    // Clearing writes the word to the cells without the index check that tilemap_set makes, so -1
    // is accepted and reads back with all 32 bits set.
    call("tilemap_clear", {n(t), n(-1)});
    EXPECT_EQ(real("tilemap_get", {n(t), n(0), n(2)}), 4294967295.0) << "cells come back unsigned";

    // Sizes below 1 become 1; a grid too large to index is refused.
    const double small = real("layer_tilemap_create", {n(layer), n(0), n(0), n(7), n(0), n(-3)});
    EXPECT_EQ(real("tilemap_get_width", {n(small)}), 1.0);
    EXPECT_EQ(real("tilemap_get_height", {n(small)}), 1.0);
    // The product is 10,000,000,000 cells, far beyond a 32-bit index, so no element is created.
    EXPECT_EQ(real("layer_tilemap_create", {n(layer), n(0), n(0), n(7), n(100000), n(100000)}), -1.0);
    // With a height of 1 this would be 2,000,000,000 cells, a count that still fits a signed
    // 32-bit number, so the limit is tighter than that.
    call("tilemap_set_width", {n(small), n(2000000000)});
    EXPECT_EQ(real("tilemap_get_width", {n(small)}), 1.0) << "a resize too large to index changes nothing";
    EXPECT_EQ(real("tilemap_get_tile_width", {n(t)}), 16.0);
    // The map accepts an unknown tileset, and the error comes only when the tile size is asked
    // for, as the tileset is looked up at that moment.
    call("tilemap_tileset", {n(t), n(8)});
    EXPECT_EQ(error_of("tilemap_get_tile_height", {n(t)}), "tilemap_get_tile_height() - could not find tileset for this map");

    EXPECT_EQ(real("layer_tilemap_exists", {n(layer), n(t)}), 1.0);
    call("layer_tilemap_destroy", {n(t)});
    EXPECT_EQ(real("layer_tilemap_exists", {n(layer), n(t)}), 0.0);
}

TEST_F(LayerBuiltinsTest, TileDataWordsAndTheGlobalMask)
{
    // Rotation is the bit 0x40000000, or 1073741824, so index 5 with rotation is 1073741829.
    // Setting an index later keeps such bits, as the next check shows.
    EXPECT_EQ(real("tile_set_rotate", {n(real("tile_set_index", {n(0), n(5)})), n(1)}), 1073741829.0);
    EXPECT_EQ(real("tile_set_index", {n(0x40000000), n(5)}), double(0x40000005));
    // Emptiness depends on the index alone: the mirror bit is set here, yet the index is 0.
    EXPECT_EQ(real("tile_get_empty", {n(0x10000000)}), 1.0);
    // The switch must be greater than 0.5 to count as on, so exactly 0.5 leaves the flip bit clear
    // and 0.6 sets it.
    EXPECT_EQ(real("tile_set_flip", {n(0), n(0.5)}), 0.0);
    EXPECT_EQ(real("tile_set_flip", {n(0), n(0.6)}), double(0x20000000));
    // Clearing the mirror bit from a word of all ones leaves 0xEFFFFFFF, returned as the signed
    // value -268435457, whereas tilemap_get returns its cells unsigned.
    EXPECT_EQ(real("tile_set_mirror", {n(-1), n(0)}), double(int32_t(0xEFFFFFFF))) << "signed";
    EXPECT_EQ(real("tile_get_index", {n(0x10000007)}), 7.0);
    EXPECT_EQ(error_of("tile_get_flip", {}), "tilemap_tile_get_flip() - wrong number of arguments");
    EXPECT_EQ(real("tilemap_get_global_mask", {}), double(0x7FFFFFFF));
    call("tilemap_set_global_mask", {n(0xFF)});
    EXPECT_EQ(GlobalTileMask, 0xFFu);
}

TEST_F(LayerBuiltinsTest, RegistrationOrderAndCounts)
{
    // SetUp has already filled the table, so it is emptied to make positions count from 0. The
    // cameras then take 0 to 46, the layer rows 47 to 202 and the sequence element rows 203 to
    // 229. A builtin added or moved shifts these positions and must be reflected here.
    Builtin_FreeTable();
    Camera_RegisterBuiltins();
    const int32_t cameras = runtime::builtin_count();
    EXPECT_EQ(cameras, 47);
    Layers_RegisterBuiltins();
    EXPECT_EQ(runtime::builtin_count() - cameras, 183) << "156 layer rows, then the 27 sequence element rows";
    BuiltinFunction* entry = nullptr;
    Builtin_GetEntry(0, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "camera_create");
    Builtin_GetEntry(cameras, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "layer_set_target_room");
    Builtin_GetEntry(runtime::builtin_count() - 31, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "draw_tilemap");
    Builtin_GetEntry(runtime::builtin_count() - 30, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "tileset_get_uvs");
    Builtin_GetEntry(runtime::builtin_count() - 28, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "tileset_get_name");
    Builtin_GetEntry(runtime::builtin_count() - 27, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "sequence_instance_exists");
    Builtin_GetEntry(runtime::builtin_count() - 1, &entry, nullptr, nullptr);
    EXPECT_STREQ(entry->name, "layer_sequence_is_finished");
}

}  // namespace
// Effects on layers: one entry per layer in the room's list, cleared again; the count error of
// layer_clear_fx carries layer_get_fx's name.
TEST_F(LayerBuiltinsTest, LayerEffectsAreSetOnceAndCleared)
{
    // Calls a routine without the table and, unlike call(), does not release the arguments. That
    // is what allows the same fx value to be passed twice below and compared afterwards, and why
    // the string has to be released by hand.
    auto direct = [](void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        RValue r = RValue_MakeUndefined();
        routine(r, nullptr, nullptr, int32_t(args.size()), args.data());
        return r;
    };
    const double layer = real("layer_create", {n(100), s("fx_layer")});
    RValue fx = RValue_MakeObject(new EffectInstance(nullptr));
    direct(Flayer_set_fx, {n(layer), fx});
    // Setting an effect on a layer that already has one must reuse its entry, so the count stays
    // at 1.
    direct(Flayer_set_fx, {n(layer), fx});
    EXPECT_EQ(room_->fxLayers.count, 1);
    RValue got = direct(Flayer_get_fx, {n(layer)});
    EXPECT_EQ(EffectInstance_FromValue(&got), fx.obj);
    direct(Flayer_enable_fx, {n(layer), n(0)});
    EXPECT_EQ(direct(Flayer_fx_is_enabled, {n(layer)}).real, 0);
    RValue missing = s("no_such_layer");
    // A layer that cannot be found reports its effect as enabled, the opposite of the disabled
    // layer just checked.
    EXPECT_EQ(direct(Flayer_fx_is_enabled, {missing}).real, 1);
    RValue_Release(&missing);
    direct(Flayer_clear_fx, {n(layer)});
    EXPECT_EQ(room_->fxLayers.count, 0);
    EXPECT_EQ(direct(Flayer_get_fx, {n(layer)}).real, -1);
    try {
        direct(Flayer_clear_fx, {n(layer), n(1)});
        // Reached only if the extra argument raised nothing, which would otherwise let the test
        // pass without checking the text.
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_STREQ(e.what(), "layer_get_fx() - wrong number of arguments");
    }
}

namespace {

// Sequence elements of the current room with their sequence instances (the world's sequence
// services installed).
class LayerSequenceBuiltinsTest : public LayerBuiltinsTest {
protected:
    void SetUp() override
    {
        // The base class makes the room current first. The sequence state is reset before the
        // sequence is created, so that the new one belongs to the fresh state.
        LayerBuiltinsTest::SetUp();
        sequences::reset_state();
        world::install_sequence_services();
        seq_ = SequenceManager::NewSequence();
        // The length of 10 is the upper limit that the head position checks are measured against.
        seq_->length = 10;
    }
    void TearDown() override
    {
        // The room is taken out of use before the sequence state behind its elements is reset and
        // the services are put back to their defaults. The base class frees the room only after
        // that.
        world::set_current_room(nullptr, -1);
        sequences::reset_state();
        sequences::world_services() = sequences::WorldServices{};
        world::room_services() = world::RoomServices{};
        LayerBuiltinsTest::TearDown();
    }
    CSequenceInstance* instance_of(double element)
    {
        // The cast does not check the element's kind, so pass only ids of sequence elements. An id
        // that finds no element gives null.
        auto* e = static_cast<SequenceElement*>(Room_FindElement(room_, int32_t(element), nullptr));
        return e != nullptr ? SequenceManager::GetInstance(e->instanceId) : nullptr;
    }
    CSequence* seq_ = nullptr;
};

TEST_F(LayerSequenceBuiltinsTest, HeadPositionClampsDirectionKeepsOnZeroAndMissingElementsGiveDefaults)
{
    const double layer = real("layer_create", {n(0)});
    const double e = real("layer_sequence_create", {n(layer), n(4), n(5), n(seq_->sequenceId)});
    ASSERT_GE(e, 0);
    CSequenceInstance* in = instance_of(e);
    ASSERT_NE(in, nullptr);
    // The argument is the id of the sequence, not of an instance: the answer is 1 while the
    // element's instance exists and 0 once the element is destroyed at the end.
    EXPECT_EQ(real("sequence_instance_exists", {n(seq_->sequenceId)}), 1.0);
    EXPECT_EQ(real("layer_sequence_exists", {n(layer), n(e)}), 1.0);
    EXPECT_EQ(real("layer_sequence_get_x", {n(e)}), 4.0);

    // Both positions start at 6 so that the jump is visible in each. The -5 is clamped to 0 and
    // the 25 to the length, 10, which is itself allowed.
    in->headPosition = in->previousHeadPosition = 6;
    call("layer_sequence_headpos", {n(e), n(-5)});
    EXPECT_EQ(real("layer_sequence_get_headpos", {n(e)}), 0.0);
    EXPECT_EQ(in->previousHeadPosition, 0.0f) << "the jump crosses nothing";
    call("layer_sequence_headpos", {n(e), n(25)});
    EXPECT_EQ(real("layer_sequence_get_headpos", {n(e)}), 10.0);

    // A direction of 0 is ignored, so the -1 stays in force, and the restart further down depends
    // on it.
    call("layer_sequence_headdir", {n(e), n(-1)});
    call("layer_sequence_headdir", {n(e), n(0)});
    EXPECT_EQ(real("layer_sequence_get_headdir", {n(e)}), -1.0);
    EXPECT_EQ(real("layer_sequence_get_headdir", {n(999)}), 1.0) << "the default of a missing element is 1";
    EXPECT_EQ(real("layer_sequence_get_headpos", {n(999)}), -1.0);

    // A finished instance playing backwards starts again at the length minus 1.
    in->finished = true;
    call("layer_sequence_pause", {n(e)});
    EXPECT_EQ(real("layer_sequence_is_paused", {n(e)}), 1.0);
    // Playing clears both the paused and the finished state. With direction -1 and length 10 the
    // head goes to 9.
    call("layer_sequence_play", {n(e)});
    EXPECT_EQ(real("layer_sequence_is_paused", {n(e)}), 0.0);
    EXPECT_EQ(real("layer_sequence_is_finished", {n(e)}), 0.0);
    EXPECT_EQ(real("layer_sequence_get_headpos", {n(e)}), 9.0);
    EXPECT_EQ(real("layer_sequence_get_length", {n(e)}), 10.0);
    RValue seq = call("layer_sequence_get_sequence", {n(e)});
    EXPECT_EQ(RValue_Kind(seq) == KIND_OBJECT ? seq.obj : nullptr, seq_);

    // The instance as a struct: its element is found in the room and remembered.
    RValue instance = call("layer_sequence_get_instance", {n(e)});
    ASSERT_EQ(RValue_Kind(instance) == KIND_OBJECT ? instance.obj : nullptr, in);
    // Members named like builtin variables are kept under the builtin's id.
    auto property = [&](const char* name) {
        const int32_t builtin = BuiltinVar_Find(name);
        RValue* cell = in->prototype == nullptr ? nullptr
                       : builtin >= 0          ? in->prototype->FindMemberCell(builtin)
                                               : in->prototype->FindMemberByName(name);
        RValue value = RValue_MakeReal(-999);
        if (cell != nullptr && Property_FromValue(cell) != nullptr)
            Property_Get(Property_FromValue(cell), in, runtime::kNoArrayIndex, &value);
        return value.real;
    };
    EXPECT_EQ(property("elementID"), e);
    EXPECT_EQ(in->elementId, int32_t(e));
    EXPECT_EQ(property("event_data"), -1.0);

    call("layer_sequence_xscale", {n(e), n(2)});
    auto* element = static_cast<SequenceElement*>(Room_FindElement(room_, int32_t(e), nullptr));
    EXPECT_EQ(element->changedFlags & 0x8000u, 0x8000u);

    const double sprite = real("layer_sprite_create", {n(layer), n(0), n(0), n(3)});
    testing::internal::CaptureStdout();
    // An element of another kind is reported on standard output and does not raise, so the output
    // is captured from before the call. An unknown sequence, by contrast, does raise.
    call("layer_sequence_x", {n(sprite), n(7)});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("layer_sequence_x() - invalid sequence element specified"),
              std::string::npos);
    EXPECT_NE(error_of("layer_sequence_create", {n(layer), n(0), n(0), n(77)})
                  .find("layer_sequence_create() - couldn't find specified sequence"),
              std::string::npos);

    call("layer_sequence_destroy", {n(e)});
    EXPECT_EQ(real("layer_sequence_exists", {n(layer), n(e)}), 0.0);
    EXPECT_EQ(real("sequence_instance_exists", {n(seq_->sequenceId)}), 0.0);
}

// Pausing an element pauses the voices its instance plays, once; playing it resumes only those.
TEST_F(LayerSequenceBuiltinsTest, PausingAnElementPausesItsVoicesAndPlayingResumesThem)
{
    // The lambdas below capture nothing and so reach these through static storage. Statics outlive
    // a test run, hence the reset that follows.
    static std::vector<std::string> calls;
    static bool paused[3];
    calls.clear();
    paused[0] = paused[1] = paused[2] = false;
    sequences::AudioServices& audio = sequences::audio_services();
    audio.is_paused = [](int32_t voice) { return paused[voice]; };
    audio.pause = [](int32_t voice) {
        calls.push_back("pause " + std::to_string(voice));
        paused[voice] = true;
    };
    audio.resume = [](int32_t voice) {
        calls.push_back("resume " + std::to_string(voice));
        paused[voice] = false;
    };

    const double layer = real("layer_create", {n(0)});
    const double e = real("layer_sequence_create", {n(layer), n(0), n(0), n(seq_->sequenceId)});
    CSequenceInstance* in = instance_of(e);
    ASSERT_NE(in, nullptr);
    // The map is keyed by the path of sequences leading to the sound, so this gives one voice
    // directly in the sequence and one in a nested sequence. Pausing has to reach both levels.
    in->soundMap[SequencePath{seq_}].voice = 1;
    in->soundMap[SequencePath{seq_, seq_}].voice = 2;
    paused[2] = true;  // paused by the game itself, not by the element

    call("layer_sequence_pause", {n(e)});
    call("layer_sequence_pause", {n(e)});  // already paused: nothing more
    // Voice 2 was already paused and is skipped, and the second pause call adds no entry.
    EXPECT_EQ(calls, std::vector<std::string>{"pause 1"});
    EXPECT_EQ(real("layer_sequence_is_paused", {n(e)}), 1.0);

    calls.clear();
    // Voice 2 is set running again by the test, so playing the element must leave it alone and
    // resume voice 1 only.
    paused[2] = false;
    call("layer_sequence_play", {n(e)});
    EXPECT_EQ(calls, std::vector<std::string>{"resume 1"});
    EXPECT_EQ(real("layer_sequence_is_paused", {n(e)}), 0.0);
    // The made-up voices are removed before the audio services go back to their defaults, so the
    // teardown that follows finds no voice to deal with.
    in->soundMap.clear();
    audio = sequences::AudioServices{};
}

}  // namespace
}  // namespace world_test
