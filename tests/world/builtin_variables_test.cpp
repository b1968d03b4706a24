// The builtin variables: the table's fixed ids, the conversion and flag rules of the setters, the
// side effects of the motion, image, depth, solid and layer variables, and the global variables of
// arguments, rooms, views and the game state (the lives and health events, room_speed).
#include <cmath>
#include <cstring>
#include <vector>

#include "room_fixture.h"
#include "runtime/instance_pages.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "world/builtin_variables.h"

namespace world_test {
namespace {

// Exercises the builtin variable table by name against a live instance in a constructed room,
// checking both the value read back and the field, flag or queue that a write changes. The fixture
// makes the room current and links two event handlers before creating the instance; its helpers
// then turn a name into an id and go through BuiltinVar_Read or BuiltinVar_Write. Calls out to the
// clock, room changes, input and physics are caught by lambdas that record into statics or
// globals. Much of this state is process-wide, so its setup, and where shown its restoring, is
// part of each test.
int32_t g_livesEvents = 0;
int32_t g_healthEvents = 0;
void no_more_lives(CInstance*, CInstance*) { ++g_livesEvents; }
void no_more_health(CInstance*, CInstance*) { ++g_healthEvents; }

// Tests rely on the fixed values chosen in SetUp: room index 3, instance id 100001 and object 0
// come back as the expected values of "room", "id" and "object_index".
class VariableTest : public RoomTest {
protected:
    // The table is initialised before any name is looked up, and both events are added before
    // Object_LinkParentsAndEvents runs. The counters are globals, so they are zeroed here to keep
    // one test's events out of the next test's counts.
    void SetUp() override
    {
        RoomTest::SetUp();
        BuiltinVar_Init();
        g_livesEvents = g_healthEvents = 0;
        object_ = make_object(0, "oThing");
        add_event(object_, EVENT_OTHER, 6, no_more_lives);
        add_event(object_, EVENT_OTHER, 9, no_more_health);
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 3);
        self_ = new CInstance(0.0f, 0.0f, 100001, 0, true);
        Room_AddInstance(room_, self_);
    }
    // The current room is cleared before the room is freed, so the global never points at a freed
    // room.
    void TearDown() override
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    // The check on the id does not stop the test: a misspelt name is reported with its text, and
    // the caller goes on with the negative id.
    static int32_t id_of(const char* name)
    {
        const int32_t id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Drops the success result of BuiltinVar_Read, so a caller learns of a missing value from the
    // kind alone. A string result holds a reference that the caller must release, as the caption
    // tests do.
    RValue read(const char* name, int32_t index = runtime::kNoArrayIndex)
    {
        RValue out;
        BuiltinVar_Read(self_, id_of(name), index, &out);
        return out;
    }
    // For variables that answer with a real. One that may be undefined, a string or a pointer has
    // to go through read() and have its kind checked.
    double number(const char* name, int32_t index = runtime::kNoArrayIndex)
    {
        const RValue v = read(name, index);
        EXPECT_EQ(RValue_Kind(v), KIND_REAL) << name;
        return v.real;
    }
    // Wraps only reals; tests that write a string build the RValue themselves and release it
    // afterwards.
    bool write(const char* name, double v, int32_t index = runtime::kNoArrayIndex)
    {
        RValue value = RValue_MakeReal(v);
        return BuiltinVar_Write(self_, id_of(name), index, &value);
    }

    ObjectDefinition* object_ = nullptr;
    Room* room_ = nullptr;
    CInstance* self_ = nullptr;
};


// Game-end and global-init code run with the global object as self: per-instance variables that
// read an instance's fields are not there to read or write (no field is read from the struct);
// the ones that read no field, and global ones, are.
TEST_F(VariableTest, TheGlobalObjectAsSelfSeesNoInstanceField)
{
    CInstance* global = runtime::as_instance(runtime::g_GlobalObject);
    for (const char* name : {"x", "image_angle", "solid", "path_position", "layer", "phy_rotation"}) {
        // Starts as 5 so that the check for KIND_UNSET proves the refused read cleared the output
        // rather than leaving it untouched.
        RValue out = RValue_MakeReal(5);
        EXPECT_FALSE(BuiltinVar_Read(global, id_of(name), runtime::kNoArrayIndex, &out)) << name;
        EXPECT_EQ(RValue_Kind(out), KIND_UNSET) << name;
        RValue value = RValue_MakeReal(1);
        EXPECT_FALSE(BuiltinVar_Write(global, id_of(name), runtime::kNoArrayIndex, &value)) << name;
    }
    RValue out = RValue_MakeUnset();
    EXPECT_TRUE(BuiltinVar_Read(global, id_of("room"), runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 3.0);
    EXPECT_TRUE(BuiltinVar_Read(global, id_of("webgl_enabled"), runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 1.0);
    // With the class name "Object" the global struct answers "id" with -1 instead of refusing. The
    // name is put back to null because the global object is shared beyond this test.
    runtime::g_GlobalObject->className = "Object";
    EXPECT_TRUE(BuiltinVar_Read(global, id_of("id"), runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, -1.0);
    runtime::g_GlobalObject->className = nullptr;
}

// Instances in the large pages of instance cells are told from structs by their address (the
// object kind is not read); the others by their kind. Either way every instance reads and writes
// its fields and a struct none.
TEST_F(VariableTest, InstancesInLargePagesAndElsewhereSeeTheirFields)
{
    // More than the first, small block of cells holds: some are in a large page.
    std::vector<CInstance*> made;
    // Ids run from 200000 to 200599, clear of the fixture's 100001. Each x is a small whole
    // number, exact in a float, so the later comparison needs no tolerance.
    for (int32_t k = 0; k < 600; ++k) {
        made.push_back(new CInstance(float(k), 0.0f, 200000 + k, 0, true));
        Room_AddInstance(room_, made.back());
    }
    // Counts the instances recognised by address. The loop makes the same demands on every
    // instance, so both ways of telling an instance from a struct are held to one result.
    int32_t inPages = 0;
    for (CInstance* i : made) {
        inPages += runtime::in_instance_page(i) ? 1 : 0;
        RValue value = RValue_MakeReal(7.5);
        ASSERT_TRUE(BuiltinVar_Write(i, id_of("y"), runtime::kNoArrayIndex, &value)) << i->id;
        EXPECT_EQ(i->y, 7.5f);
        RValue out;
        ASSERT_TRUE(BuiltinVar_Read(i, id_of("x"), runtime::kNoArrayIndex, &out));
        EXPECT_EQ(out.real, double(i->x));
    }
    // Sanitizer builds give every instance a block of its own, in no registered page.
    if (QX_ADDRESS_SANITIZER) EXPECT_EQ(inPages, 0);
    else EXPECT_GT(inPages, 0);
    EXPECT_FALSE(runtime::in_instance_page(runtime::g_GlobalObject));
    EXPECT_FALSE(runtime::in_instance_page(nullptr));
    CInstance* global = runtime::as_instance(runtime::g_GlobalObject);
    RValue value = RValue_MakeReal(1);
    EXPECT_FALSE(BuiltinVar_Write(global, id_of("y"), runtime::kNoArrayIndex, &value));
}

TEST_F(VariableTest, TableHasFixedIds)
{
    // 212 entries give ids 0 to 211, and the split at 88 parts per-instance variables from global
    // ones: "sequence_instance" is 87, the last before it, and "argument_relative" is 88, the
    // first after it.
    EXPECT_EQ(runtime::builtin_var_count(), 212);
    EXPECT_EQ(BuiltinVar_GlobalStart, 88);
    EXPECT_EQ(runtime::builtin_var_split(), 88);
    struct Case {
        const char* name;
        int32_t id;
    };
    // The samples are spread over the table so that an inserted or removed entry shows up as a
    // shift. One added at id 50 would leave "path_index" at 40 but move "phy_rotation" from 54 to
    // 55.
    for (const Case c : {Case{"x", 0}, Case{"alarm", 16}, Case{"image_index", 26}, Case{"path_index", 40},
                         Case{"phy_rotation", 54}, Case{"phy_col_normal_y", 81}, Case{"sequence_instance", 87},
                         Case{"argument_relative", 88}, Case{"room", 113}, Case{"score", 118},
                         Case{"view_camera", 172}, Case{"font_texture_page_size", 205}, Case{"browser_height", 211}})
        EXPECT_EQ(BuiltinVar_Find(c.name), c.id) << c.name;
    EXPECT_FALSE(runtime::builtin_var_entry(id_of("bbox_left"))->settable);
    EXPECT_TRUE(runtime::builtin_var_entry(id_of("image_single"))->settable);
}

TEST_F(VariableTest, MotionVariables)
{
    // Directions are brought into 0 up to but not including 360: -90 + 360 = 270, and 720 - 2 *
    // 360 = 0.
    write("direction", -90);
    EXPECT_EQ(number("direction"), 270.0);
    write("direction", 720);
    EXPECT_EQ(number("direction"), 0.0);
    // Speed and direction are derived from the two components: sqrt(3 * 3 + 4 * 4) = 5. The y axis
    // points down, so a vspeed of -4 is upward and the angle is atan2(4, 3), about 53.13 degrees.
    write("hspeed", 3);
    write("vspeed", -4);
    EXPECT_EQ(number("speed"), 5.0);
    EXPECT_NEAR(number("direction"), 53.13, 0.005);
    write("x", 12.5);
    EXPECT_EQ(number("x"), 12.5);
    EXPECT_EQ(number("y"), 0.0);

    RValue text;
    RValue_InitString(&text, "7");
    BuiltinVar_Write(self_, id_of("gravity"), runtime::kNoArrayIndex, &text);
    RValue_Release(&text);
    EXPECT_EQ(number("gravity"), 7.0) << "a numeric string is a number";
}

TEST_F(VariableTest, ImageAndFlagRules)
{
    // Writing a frame number of 0 or more, here 3, sets image_index and stops the animation;
    // writing -1 sets the speed back to 1 and leaves the index at 3. The value read back follows
    // the same split: the index while stopped, -1 while running.
    write("image_single", 3);
    EXPECT_EQ(number("image_index"), 3.0);
    EXPECT_EQ(number("image_speed"), 0.0);
    EXPECT_EQ(number("image_single"), 3.0);
    write("image_single", -1);
    EXPECT_EQ(number("image_speed"), 1.0);
    EXPECT_EQ(number("image_index"), 3.0);
    EXPECT_EQ(number("image_single"), -1.0);

    // Two flag rules differ here. "visible" rounds and then tests for nonzero, so -0.6 sets it;
    // "timeline_running" needs at least one, so -3 clears it.
    write("visible", 0.5);
    EXPECT_EQ(number("visible"), 0.0) << "0.5 rounds to 0";
    write("visible", -0.6);
    EXPECT_EQ(number("visible"), 1.0) << "-0.6 rounds to -1, not 0";
    write("timeline_running", 0.5);
    EXPECT_EQ(number("timeline_running"), 0.0);
    write("timeline_running", -3);
    EXPECT_EQ(number("timeline_running"), 0.0) << "at-least-one rule: negatives clear";
    write("timeline_loop", 1);
    EXPECT_EQ(number("timeline_loop"), 1.0);

    // The simple-draw flag is kept in step by the setter itself: an alpha of 0.5 clears it at once
    // and an alpha of 1 sets it again.
    write("image_alpha", 0.5);
    EXPECT_EQ(self_->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    write("image_alpha", 1);
    EXPECT_NE(self_->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    // The colour reads back as an unsigned 32-bit number, so -1 becomes 2^32 - 1.
    write("image_blend", -1);
    EXPECT_EQ(number("image_blend"), 4294967295.0);
}

TEST_F(VariableTest, AlarmIndexRule)
{
    // A write without an index goes to alarm 0. An index of 12 is not dropped but lands there too,
    // replacing the 5.
    write("alarm", 5);
    EXPECT_EQ(self_->alarm[0], 5);
    write("alarm", 6, 12);
    EXPECT_EQ(self_->alarm[0], 6) << "an index outside 0..11 is 0";
    // Alarms truncate: 2.9 is stored as 2, where rounding would give 3.
    write("alarm", 2.9, 3);
    EXPECT_EQ(self_->alarm[3], 2);
    EXPECT_EQ(number("alarm", 3), 2.0);
}

TEST_F(VariableTest, PathAndTimelineWithoutAndWithState)
{
    // These reads must come before the first write. Without a path state they answer with
    // defaults, and the null check shows that they did not create one; the write to path_position
    // does.
    EXPECT_EQ(number("path_index"), -1.0);
    EXPECT_EQ(number("path_speed"), 0.0);
    EXPECT_EQ(number("timeline_position"), -1.0);
    EXPECT_EQ(self_->pathState, nullptr) << "reads make no state";
    write("path_position", 1.5);
    ASSERT_NE(self_->pathState, nullptr);
    EXPECT_EQ(number("path_position"), 1.0) << "clamped";
    EXPECT_EQ(number("path_scale"), 0.0) << "a new state starts with scale 0";
    EXPECT_EQ(number("timeline_speed"), 1.0);
    write("path_endaction", 2.5);
    EXPECT_EQ(number("path_endaction"), 2.0) << "rounded halves to even";
    write("timeline_index", 4);
    EXPECT_EQ(number("timeline_index"), 4.0);
}

TEST_F(VariableTest, DepthSolidAndLayer)
{
    // The change list is global, so it is emptied first and the counts below cover this test's
    // writes only. Repeating depth 40 leaves the count at 1.
    DepthChangeList.Clear();
    write("depth", self_->depth);
    EXPECT_EQ(DepthChangeList.count, 0) << "the current depth queues nothing";
    write("depth", 40);
    EXPECT_EQ(DepthChangeList.count, 1);
    write("depth", 40);
    EXPECT_EQ(DepthChangeList.count, 1);

    write("solid", 1);
    EXPECT_NE(self_->instanceFlags & INSTANCE_SOLID, 0u);
    write("solid", 0.2);
    EXPECT_EQ(self_->instanceFlags & INSTANCE_SOLID, 0u);

    // The setter stores the id unchecked in the field, while the getter looks for a layer with
    // that id, so the field holds 999 and the variable reads -1.
    write("layer", 999);
    EXPECT_EQ(number("layer"), -1.0) << "no layer has that id";
    EXPECT_EQ(self_->layer, 999);
}

TEST_F(VariableTest, BoundingBoxEdges)
{
    // The right and bottom edges sit 0.00001 below the position. The constant is a float widened
    // to double, and the expected value is built the same way because the comparison is exact.
    self_->SetPosition(10, 20);
    EXPECT_EQ(number("bbox_left"), 10.0);
    EXPECT_EQ(number("bbox_right"), 10.0 - double(0.00001f));
    EXPECT_EQ(number("bbox_bottom"), 20.0 - double(0.00001f));
}

TEST_F(VariableTest, IdOfInstancesAndPlainObjects)
{
    EXPECT_EQ(number("id"), 100001.0);
    EXPECT_EQ(number("object_index"), 0.0);
    EXPECT_EQ(number("webgl_enabled"), 1.0);
    EXPECT_EQ(number("async_load"), -1.0);
    EXPECT_EQ(RValue_Kind(read("sequence_instance")), KIND_UNDEFINED);
}

TEST_F(VariableTest, LivesAndHealthEvents)
{
    // Puts lives above zero first, since the event belongs to the step from above zero to zero or
    // below. Health follows the same rule from its starting value of 100.
    write("lives", 1);
    EXPECT_EQ(g_livesEvents, 0);
    write("lives", 0);
    EXPECT_EQ(g_livesEvents, 1) << "from 1 to 0 the event runs once";
    write("lives", -1);
    EXPECT_EQ(g_livesEvents, 1) << "from 0 to -1 it does not";
    write("lives", 2.5);
    EXPECT_EQ(number("lives"), 2.0);

    EXPECT_EQ(number("health"), 100.0);
    write("health", 0);
    EXPECT_EQ(g_healthEvents, 1);
    write("health", -5);
    EXPECT_EQ(g_healthEvents, 1);
    write("health", 0.25);
    EXPECT_EQ(number("health"), 0.25) << "health is not rounded";
}

TEST_F(VariableTest, RoomSpeedAndTransitions)
{
    // 0.4 is above zero and still refused, and the room keeps its speed of 30.
    EXPECT_EQ(error_of([&] { write("room_speed", 0.4); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(room_->speed, 30);
    write("room_speed", 30.7);
    EXPECT_EQ(room_->speed, 30) << "truncated without layers";
    EXPECT_EQ(number("room_speed"), 30.0);

    // With layers enabled the variable is routed to the game clock. Reading asks the clock as
    // well, so it gives the 60 of the lambda below and not the 30.7 just written. The setting is
    // global and is switched off again afterwards.
    world::set_layers_enabled(true);
    static double clockSpeed = 0;
    world::builtin_var_services().game_clock_set_speed = [](double fps) { clockSpeed = fps; };
    world::builtin_var_services().game_clock_fps = [] { return 60.0; };
    write("room_speed", 30.7);
    EXPECT_EQ(clockSpeed, 30.7) << "the game clock gets the number as it is";
    EXPECT_EQ(number("room_speed"), 60.0);
    world::set_layers_enabled(false);

    write("transition_kind", 3);
    EXPECT_EQ(number("transition_kind"), 0.0);
    EXPECT_EQ(number("room"), 3.0);
    static int32_t asked = -1;
    world::builtin_var_services().room_goto = [](int32_t room, int32_t) { asked = room; };
    // Writing "room" asks the room_goto service for a change, with the number rounded: 1.5 asks
    // for room 2.
    write("room", 1.5);
    EXPECT_EQ(asked, 2);
}

TEST_F(VariableTest, RoomBackgroundsAndViews)
{
    write("background_visible", 1, 9);
    EXPECT_TRUE(room_->backgrounds[0].visible) << "index 9 means background 0";
    write("view_visible", 1, 2);
    EXPECT_TRUE(room_->views[2].visible);
    write("view_visible", -1, 2);
    EXPECT_FALSE(room_->views[2].visible);
    // Set again so that the 0.5 below has a raised flag to clear; views follow the at-least-one
    // rule, which -1 fails too.
    write("view_visible", 1, 2);
    write("view_visible", 0.5, 2);
    EXPECT_FALSE(room_->views[2].visible);
    // The conversions differ by variable: a view port truncates 10.5 to 10, while the room width
    // rounds 800.6 to 801.
    write("view_xport", 10.5, 1);
    EXPECT_EQ(room_->views[1].portX, 10);
    write("room_width", 800.6);
    EXPECT_EQ(number("room_width"), 801.0);
    EXPECT_EQ(number("background_width"), 0.0) << "no such background";

    EXPECT_EQ(number("instance_count"), 1.0);
    EXPECT_EQ(number("instance_id", 0), 100001.0);
    EXPECT_EQ(number("instance_id", 1), -4.0) << "index instance_count is noone";

    // Without a current room the getters return fixed fallbacks, which differ by variable: -1 for
    // the width and the instance count, 0 for the camera.
    world::set_current_room(nullptr, -1);
    EXPECT_EQ(number("room_width"), -1.0);
    EXPECT_EQ(number("view_camera"), 0.0);
    EXPECT_EQ(number("instance_count"), -1.0);
    write("room_width", 5);  // nothing happens without a room
    world::set_current_room(room_, 3);
}

TEST_F(VariableTest, Arguments)
{
    // The current arguments point at this local array, so writes through the variables can be
    // checked directly in args.
    RValue args[2] = {RValue_MakeReal(4), RValue_MakeReal(9)};
    runtime::g_CurrentArguments = {args, 2};
    EXPECT_EQ(number("argument_count"), 2.0);
    EXPECT_EQ(number("argument1"), 9.0);
    EXPECT_EQ(number("argument", 0), 4.0);
    // A numbered name past the count reads as undefined, but "argument" raises an error for an
    // index equal to the count, and also when no index is given.
    EXPECT_EQ(RValue_Kind(read("argument5")), KIND_UNDEFINED);
    EXPECT_EQ(error_of([&] { read("argument", 2); }), "illegal access of argument, argument is not provided to script");
    EXPECT_EQ(error_of([&] { read("argument"); }), "illegal access of argument, argument is not provided to script");
    write("argument0", 7);
    EXPECT_EQ(args[0].real, 7.0);
    write("argument", 8, 1);
    EXPECT_EQ(args[1].real, 8.0);
    write("argument9", 1);  // no slot 9 in this call: dropped
}

TEST_F(VariableTest, ConstantsAndGameState)
{
    const RValue nan = read("NaN");
    // A NaN compares unequal even to itself, so its bits are compared. The expected pattern is a
    // quiet NaN with the sign bit set.
    uint64_t bits;
    std::memcpy(&bits, &nan.real, 8);
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
    EXPECT_EQ(RValue_Kind(read("pointer_null")), KIND_PTR);
    EXPECT_TRUE(std::isinf(number("infinity")));

    RValue caption = read("caption_health");
    EXPECT_STREQ(RValue_StringText(&caption), "Health: ");
    RValue_Release(&caption);
    RValue text;
    RValue_InitString(&text, "Score: ");
    BuiltinVar_Write(self_, id_of("caption_score"), runtime::kNoArrayIndex, &text);
    // Releasing the local string before the caption is read back matters: the text then survives
    // only through the reference that the variable took.
    RValue_Release(&text);
    caption = read("caption_score");
    EXPECT_STREQ(RValue_StringText(&caption), "Score: ") << "the caption keeps its own reference";
    RValue_Release(&caption);

    static int32_t key;
    key = -1;
    world::builtin_var_services().set_key = [](int32_t k) { key = k; };
    write("keyboard_key", 300);
    EXPECT_EQ(key, -1) << "keys above 255 are not stored";
    write("keyboard_key", 65);
    EXPECT_EQ(key, 65);
    static int32_t button = -1;
    world::builtin_var_services().set_mouse_button = [](int32_t b) { button = b; };
    // Mouse button 0 is not passed on to the service, so the recorded value stays -1.
    write("mouse_button", 0);
    EXPECT_EQ(button, -1);

    // Writing 0 still marks the setting as chosen by the game; the mark records that a write
    // happened, not its value.
    write("show_score", 0);
    EXPECT_TRUE(g_GameGlobals.showScoreSetByGame);
    // 0.5 counts as true here, unlike for "visible", where it rounds to 0. The flag belongs to the
    // runtime and is cleared again below.
    write("error_occurred", 0.5);
    EXPECT_EQ(number("error_occurred"), 1.0);
    runtime::set_error_occurred(false);
    EXPECT_EQ(number("application_surface"), -17899859.0);
}

// The body's position in metres, kept global so that the lambdas for reading and writing reach it
// without captures.
double g_bodyPosition[2] = {3, 4};

TEST_F(VariableTest, PhysicsVariablesInRoomUnits)
{
    // Goes through three states: no body, a body in a room without a physics world, then both. In
    // the first two a read gives undefined while a write raises an error, with a different text
    // for each.
    EXPECT_EQ(RValue_Kind(read("phy_rotation")), KIND_UNDEFINED) << "no body";
    EXPECT_EQ(error_of([&] { write("phy_rotation", 10); }),
              "Can not set the physics property for object \"oThing\", as physics have not been enabled for this object.");

    world::PhysicsVarServices& phy = world::physics_var_services();
    phy.get = [](CPhysicsObject*, world::BodyQuantity q, double* v) {
        if (q != world::BodyQuantity::Position) return false;
        v[0] = g_bodyPosition[0];
        v[1] = g_bodyPosition[1];
        return true;
    };
    phy.set = [](CPhysicsObject*, world::BodyQuantity q, const double* v) {
        if (q != world::BodyQuantity::Position) return;
        g_bodyPosition[0] = v[0];
        g_bodyPosition[1] = v[1];
    };
    self_->physicsBody = reinterpret_cast<CPhysicsObject*>(&g_bodyPosition);  // never dereferenced here
    EXPECT_EQ(RValue_Kind(read("phy_position_x")), KIND_UNDEFINED) << "no physics world in the room";
    EXPECT_EQ(error_of([&] { write("phy_position_x", 1); }),
              "Can not set any physics properties as physics has not been in this room.");

    // Any non-null address will do as the physics world here. It is a local, so the room's pointer
    // to it is cleared before the test ends.
    int32_t world = 0;
    room_->physicsWorld = &world;
    // Half a metre per pixel: 3 m reads as 3 / 0.5 = 6 pixels, and writing 20 pixels stores 20 *
    // 0.5 = 10 m. The service sets both coordinates together, so writing y has to carry the
    // current x along.
    room_->pixelsToMetres = 0.5f;
    EXPECT_EQ(number("phy_position_x"), 6.0) << "metres / scale";
    write("phy_position_y", 20);
    EXPECT_EQ(g_bodyPosition[0], 3.0) << "the other coordinate is kept";
    EXPECT_EQ(g_bodyPosition[1], 10.0);

    // Undone before TearDown frees the room and the instance is used again; the services are
    // emptied so that later tests do not reach these lambdas.
    room_->physicsWorld = nullptr;
    self_->physicsBody = nullptr;
    phy = world::PhysicsVarServices{};
}

TEST_F(VariableTest, WorkingDirectory)
{
    // The directory is kept process-wide and set once, so it is reset both before and after the
    // test.
    world::reset_working_directory();
    Variable_InitWorkingDirectory("data.win");
    EXPECT_STREQ(world::working_directory(), "") << "no separator";
    // The path is cut after its last forward slash; the backslash does not count as a separator,
    // so "dice" is dropped with the file name. The earlier call without a separator did not use up
    // the single setting.
    Variable_InitWorkingDirectory("/games/dice\\data.win");
    EXPECT_STREQ(world::working_directory(), "/games/");
    Variable_InitWorkingDirectory("/other/data.win");
    EXPECT_STREQ(world::working_directory(), "/games/") << "set once";
    RValue dir = read("working_directory");
    EXPECT_STREQ(RValue_StringText(&dir), "/games/");
    RValue_Release(&dir);
    world::reset_working_directory();
}

}  // namespace
}  // namespace world_test
