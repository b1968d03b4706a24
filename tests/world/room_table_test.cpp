// The room table from a ROOM chunk: slots, names, the room order, run-time additions and
// replacements, and the fields of a room record with its backgrounds, views, definitions and the
// effect parameters of its layers.
#include <limits>

#include "room_fixture.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "world/room_builtins.h"

namespace world_test {
namespace {

// Sets the name alone; the other fields keep the defaults of the definition, which some tests
// below count on.
datafile::RoomDefinition named(const char* name)
{
    datafile::RoomDefinition r;
    r.name = name;
    return r;
}

TEST_F(RoomTest, TableWithAnEmptySlotOrderAndAdditions)
{
    // Slot 1 is empty, and the order 3, 0, 2 differs from the slot order, so a step through the
    // order cannot be mistaken for a step through the table.
    ASSERT_TRUE(load_rooms({named("rA"), std::nullopt, named("rC"), named("rD")}, {3, 0, 2}));
    // The count takes in the empty slot, while the next line counts the rooms that exist. A loop
    // up to the count must therefore check each slot.
    EXPECT_EQ(Room_GetCount(), 4);
    EXPECT_EQ(Room_CountExisting(), 3);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    // One past the last slot gives the same text as an empty slot, not a null pointer.
    EXPECT_STREQ(Room_GetName(4), "<undefined>");
    EXPECT_STREQ(Room_GetName(2), "rC");
    EXPECT_EQ(Room_GetFirst(), 3);
    EXPECT_EQ(Room_GetLast(), 2);
    EXPECT_EQ(Room_GetNextInOrder(3), 0);
    EXPECT_EQ(Room_GetNextInOrder(0), 2);
    EXPECT_EQ(Room_GetPreviousInOrder(0), 3);
    EXPECT_EQ(Room_GetPreviousInOrder(2), 0);
    EXPECT_EQ(Room_GetNextInOrder(2), -1) << "nothing after the last room";
    EXPECT_EQ(Room_GetPreviousInOrder(3), -1) << "nothing before the first room";
    EXPECT_EQ(Room_GetNextInOrder(1), -1) << "a room outside the order";

    // A new room goes to the end of the table, and its name is built from its index.
    EXPECT_EQ(Room_Add(), 4);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_EQ(Room_Get(4)->speed, 30);
    EXPECT_EQ(Room_Duplicate(0), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Duplicate(1), -1) << "an empty slot cannot be duplicated";
    // Four slots from the file, one added and one duplicated; the refused duplicate of slot 1
    // added nothing.
    EXPECT_EQ(Room_GetCount(), 6);
}

TEST_F(RoomTest, FindByNameIsExactAndTakesTheLowestSlot)
{
    // Slots 0 and 2 share a name, so the result tells which of them wins.
    ASSERT_TRUE(load_rooms({named("rMain"), named("rOther"), named("rMain")}, {0}));
    EXPECT_EQ(Room_FindByName("rMain"), 0);
    // The case differs in one letter, and that is enough for no match.
    EXPECT_EQ(Room_FindByName("rmain"), -1);
    EXPECT_EQ(Room_FindByName("rOther"), 1);
    EXPECT_EQ(Room_FindByName(nullptr), -1);
}

TEST_F(RoomTest, OrderOfOneEntryAndAnEmptyOrder)
{
    ASSERT_TRUE(load_rooms({named("only")}, {0}));
    // The single entry is both first and last, so there is no neighbour on either side.
    EXPECT_EQ(Room_GetNextInOrder(0), -1);
    EXPECT_EQ(Room_GetPreviousInOrder(0), -1);
    // Empties the order while the room itself stays in the table.
    world::set_room_order(nullptr, 0);
    // room_first and room_last of a game without rooms in its order read nothing past the list.
    EXPECT_EQ(Room_GetFirst(), -1);
    EXPECT_EQ(Room_GetLast(), -1);
}

TEST_F(RoomTest, AssignReplacesTheRoomAndAssigningARoomToItselfKeepsIt)
{
    datafile::RoomDefinition big = named("big");
    big.width = 2000;
    big.caption = "Big room";
    datafile::RoomDefinition small = named("small");
    small.width = 300;
    small.instances.push_back(datafile::RoomInstanceDefinition{});
    ASSERT_TRUE(load_rooms({big, small}, {0, 1}));

    // Source and target are the same room here, so freeing the target before reading the source
    // would lose both width and caption.
    EXPECT_TRUE(Room_Assign(0, 0));
    EXPECT_EQ(Room_Get(0)->width, 2000) << "self-assignment must not wipe the room";
    EXPECT_STREQ(Room_Get(0)->caption, "Big room");

    // The replaced room is freed (the sanitizer build would report it otherwise).
    EXPECT_TRUE(Room_Assign(0, 1));
    // Fetched after the assignment, because a pointer to slot 0 from before it would refer to the
    // freed room.
    Room* assigned = Room_Get(0);
    EXPECT_EQ(assigned->width, 300);
    EXPECT_STREQ(Room_GetName(0), "big") << "the slot keeps its name";
    EXPECT_EQ(DefinitionBlock_Count(assigned->instanceDefinitions), 1);
    EXPECT_EQ(InstanceIdMap_Count(), 0) << "a template holds definitions, not instances";
    // A source out of range fails here and a target out of range on the next line. The check after
    // them shows that slot 0 still holds the same room, so a failed call frees nothing.
    EXPECT_FALSE(Room_Assign(0, 7));
    EXPECT_FALSE(Room_Assign(9, 0));
    EXPECT_EQ(Room_Get(0), assigned);
}

TEST_F(RoomTest, RecordFieldsBackgroundsViewsAndDefinitions)
{
    datafile::RoomDefinition r = named("rFields");
    r.caption = "Caption";
    r.width = 800;
    r.height = 600;
    r.speed = 60;
    r.persistent = 1;
    r.colour = 0x123456;
    r.show_colour = 0;
    // Bits 0 and 2 are set and bit 1 is not: views are on, and the view background is not cleared.
    r.flags = 0x1 | 0x4;
    r.backgrounds[2].visible = 1;
    r.backgrounds[2].index = 3;
    r.backgrounds[2].hspeed = 2;
    r.views[1].enabled = 1;
    r.views[1].x = 10;
    r.views[1].width = 320;
    r.views[1].object = 4;
    datafile::RoomInstanceDefinition a;
    a.x = 16;
    a.y = 32;
    a.object = 0;
    a.id = 100001;
    a.creation_code = -1;
    // This is the index of the code in the file. It differs from the slot the code gets in the
    // code table, which the checks at the end keep apart.
    a.pre_create_code = 7;
    r.instances.push_back(a);
    r.tiles.resize(2);
    r.physics = 1;
    r.gravity_x = 9.8f;
    r.gravity_y = -0.5f;
    ASSERT_TRUE(load_rooms({r}, {0}));

    Room* room = Room_Get(0);
    EXPECT_STREQ(room->name, "rFields");
    EXPECT_STREQ(room->caption, "Caption");
    EXPECT_EQ(room->width, 800);
    EXPECT_EQ(room->height, 600);
    EXPECT_EQ(room->speed, 60);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_FALSE(room->clearViewBackground);
    EXPECT_FALSE(room->clearDisplayBuffer) << "bit 2 set keeps the display buffer";
    EXPECT_TRUE(room->backgrounds[2].visible);
    EXPECT_EQ(room->backgrounds[2].index, 3);
    EXPECT_FLOAT_EQ(room->backgrounds[2].hspeed, 2.0f);
    // The test gives no blend, so this is the value a background has by default.
    EXPECT_EQ(room->backgrounds[2].blend, 0xFFFFFF);
    EXPECT_TRUE(room->views[1].visible);
    EXPECT_FLOAT_EQ(room->views[1].x, 10.0f);
    EXPECT_FLOAT_EQ(room->views[1].width, 320.0f);
    EXPECT_EQ(room->views[1].object, 4);
    EXPECT_EQ(room->views[1].cameraId, -1) << "no cameras without layers";
    EXPECT_EQ(room->tileCount, 2);
    EXPECT_TRUE(room->physics);
    // Gravity is cut towards zero: 9.8 becomes 9 and -0.5 becomes 0, where rounding down would
    // give -1.
    EXPECT_EQ(room->gravityX, 9);
    EXPECT_EQ(room->gravityY, 0);
    // The room has no creation code, yet the name for it is still set.
    EXPECT_EQ(room->creationCode, nullptr);
    EXPECT_NE(room->creationCodeName, nullptr);

    ASSERT_EQ(DefinitionBlock_Count(room->instanceDefinitions), 1);
    const InstanceDefinition d = InstanceDefinition_Load(room->instanceDefinitions->records()[0]);
    EXPECT_EQ(d.x, 16);
    EXPECT_EQ(d.id, 100001);
    // Two code-table slots per definition, creation code first; -1 gives a null slot.
    EXPECT_EQ(runtime::code_table_count(), 2);
    EXPECT_EQ(d.creationCode, -1);
    // The loaded definition holds a table slot, not the index from the file: slot 0 belongs to the
    // missing creation code, so the pre-create code is in slot 1, and that entry carries index 7.
    EXPECT_EQ(d.preCreateCode, 1);
    ASSERT_NE(Code_GetByIndex(1), nullptr);
    EXPECT_EQ(Code_GetByIndex(1)->index, 7);
    EXPECT_EQ(LastInstanceId, 100100) << "the counter comes from the header";
}

TEST_F(RoomTest, StretchedBackgroundScalesToTheRoom)
{
    // Background 0 measures 320 x 120 and background 1 measures 0 x 0.
    world::room_services().background_size = [](int32_t index, int32_t* w, int32_t* h) {
        *w = index == 1 ? 0 : 320;
        *h = index == 1 ? 0 : 120;
        // Index 1 is reported as found in spite of its zero size, so the loader itself has to
        // avoid dividing by that width.
        return index <= 1;
    };
    datafile::RoomDefinition r = named("r");
    r.backgrounds[0].index = 0;
    r.backgrounds[0].stretch = 1;
    r.backgrounds[1].index = 1;
    r.backgrounds[1].stretch = 1;
    ASSERT_TRUE(load_rooms({r}, {0}));
    Room* room = Room_Get(0);
    // The room has its default size: 640 / 320 = 2 across and 480 / 120 = 4 down.
    EXPECT_FLOAT_EQ(room->backgrounds[0].xscale, 2.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[0].yscale, 4.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[1].xscale, 1.0f) << "a background of width 0 keeps scale 1";
}

TEST_F(RoomTest, ARecordOutsideTheFileIsABadChunk)
{
    datafile::DataFileWriter writer;
    datafile::write_gen8(writer, datafile::Gen8Definition{});
    datafile::write_room(writer, {named("a"), named("b")});
    file_ = writer.finish();
    // The offset is known only after finish() has laid out the file.
    const uint32_t body = writer.chunk_body_offset("ROOM");
    // The body begins with the number of rooms, followed by one offset for each. Byte 4 holds the
    // offset of the first room and byte 8 that of the second, which now points 1000 bytes past the
    // end.
    runtime::FileView::store_u32(file_.data() + body + 8, uint32_t(file_.size()) + 1000);
    EXPECT_FALSE(load_chunks());
    // Rooms are stored as they are read, so a failed load can leave part of the table filled, and
    // a caller has to look at the result.
    EXPECT_TRUE(Room_Exists(0)) << "rooms before the damaged record stay";
    EXPECT_FALSE(Room_Exists(1));
}

// Gravity is f32 in the file and int32 in the room: NaN is 0, values past the int32 range clamp.
TEST_F(RoomTest, GravityOutsideTheIntRangeClampsAndNaNIsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The fourth case sits at the edges: 2147483520 is the largest float below 2^31 and converts
    // exactly, and -2147483648 is the smallest int32 itself. The last case shows the cut towards
    // zero on both signs.
    const struct {
        float x, y;
        int32_t gx, gy;
    } cases[] = {
        {nan, -nan, 0, 0},
        {3.25e35f, -3.25e35f, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
        {inf, -inf, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
        {2147483520.0f, -2147483648.0f, 2147483520, std::numeric_limits<int32_t>::min()},
        {-7.9f, 7.9f, -7, 7},
    };
    // A new file is written and loaded for each case, so the room must be fetched again after each
    // load.
    for (const auto& c : cases) {
        datafile::RoomDefinition r = named("rGravity");
        r.gravity_x = c.x;
        r.gravity_y = c.y;
        ASSERT_TRUE(load_rooms({r}, {0}));
        EXPECT_EQ(Room_Get(0)->gravityX, c.gx) << c.x;
        EXPECT_EQ(Room_Get(0)->gravityY, c.gy) << c.y;
    }
}

// ---- effect parameters of layers ----

datafile::LayerDefinition effect_layer(std::vector<datafile::EffectPropertyDefinition> properties)
{
    datafile::LayerDefinition l;
    l.name = "Effects";
    l.id = 1;
    // Type 5 is a layer that has an effect applied to it. The next test changes it to 6 for a
    // layer that is itself the effect, and appliesToLayer then turns from 1 to 0.
    l.type = 5;
    l.effect_type = "_filter_tint";
    l.properties = std::move(properties);
    return l;
}

// The values have no type of their own, so this cast is right only for number and colour
// parameters; those of a texture are strings.
const float* floats(const LayerEffectParam& p) { return static_cast<const float*>(p.values); }

TEST_F(RoomTest, EffectPropertiesBecomeParameters)
{
    datafile::RoomDefinition r = named("r");
    // Six properties give three parameters: the two g_Amount entries share one, and g_Texture and
    // g_Unset are dropped. The first number is the kind: 0 a number, 1 a colour, 2 a texture.
    r.layers.push_back(effect_layer({
        {1, "g_Tint", "#FF000080"},
        {0, "g_Amount", "0.5"},
        {0, "g_Amount", "2"},
        {2, "g_Texture", "tex.png"},
        {2, "g_Palette", "palette_sprite"},
        {0, "g_Unset", ""},
    }));
    datafile::LayerDefinition fx = effect_layer({{0, "g_X", "1"}});
    fx.id = 2;
    fx.type = 6;
    r.layers.push_back(fx);
    ASSERT_TRUE(load_rooms({r}, {0}));

    Room* room = Room_Get(0);
    const LayerEffectInfo* info = Room_FindLayerById(room, 1)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->type, "_filter_tint");
    EXPECT_EQ(info->appliesToLayer, 1);
    ASSERT_EQ(info->paramCount, 3) << "the .png texture and the property without a value are left out";
    EXPECT_STREQ(info->params[0].name, "g_Tint");
    // The hex digits read alpha, blue, green, red, while the parameter stores red, green, blue,
    // alpha. So #FF000080 has alpha FF and red 80, which gives 128 / 255, 0, 0, 1.
    ASSERT_EQ(info->params[0].count, 4);
    EXPECT_FLOAT_EQ(floats(info->params[0])[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(floats(info->params[0])[1], 0.0f);
    EXPECT_FLOAT_EQ(floats(info->params[0])[2], 0.0f);
    EXPECT_FLOAT_EQ(floats(info->params[0])[3], 1.0f);
    EXPECT_STREQ(info->params[1].name, "g_Amount");
    // Values of a repeated name are appended in file order, 0.5 and then 2.
    ASSERT_EQ(info->params[1].count, 2);
    EXPECT_FLOAT_EQ(floats(info->params[1])[0], 0.5f);
    EXPECT_FLOAT_EQ(floats(info->params[1])[1], 2.0f);
    // The parameter type of a texture is 4, although the property has kind 2 in the file. Its
    // values are an array of strings, read here through another cast.
    EXPECT_EQ(info->params[2].type, 4);
    EXPECT_STREQ(static_cast<char**>(info->params[2].values)[0], "palette_sprite");
    EXPECT_EQ(Room_FindLayerById(room, 2)->effectInfo->appliesToLayer, 0) << "an effect layer";
}

TEST_F(RoomTest, EffectNamesThatReappearOrColoursWithoutHashStayInBounds)
{
    datafile::RoomDefinition r = named("r");
    // g_B stands between the two g_A entries, so comparing a name only with the one before it
    // would make a fourth parameter and overrun a count of distinct names.
    r.layers.push_back(effect_layer({
        {0, "g_A", "1"},
        {0, "g_B", "2"},
        {0, "g_A", "3"},
        {1, "g_C", "FF0000FF"},
    }));
    ASSERT_TRUE(load_rooms({r}, {0}));
    const LayerEffectInfo* info = Room_FindLayerById(Room_Get(0), 1)->effectInfo;
    ASSERT_EQ(info->paramCount, 3);
    ASSERT_EQ(info->params[0].count, 2) << "a name met again adds to its parameter";
    EXPECT_FLOAT_EQ(floats(info->params[0])[1], 3.0f);
    // A colour without the leading hash still takes its four places, and they must hold zeros
    // rather than whatever the memory held before.
    ASSERT_EQ(info->params[2].count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(floats(info->params[2])[i], 0.0f) << "no value the file did not set";
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

using RoomRoutine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls a builtin the way a script would, with real arguments and no instances. The result starts
// as undefined, so a routine that sets nothing does not look like one that returned 0.
RValue call_room(RoomRoutine routine, std::vector<double> reals)
{
    std::vector<RValue> args;
    for (double d : reals) args.push_back(RValue_MakeReal(d));
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result;
}

// Copies the numbers out of the returned array and then frees it, so a test can compare plain
// vectors and has nothing to release.
std::vector<double> viewport(double room, double view)
{
    RValue v = call_room(world::Froom_get_viewport, {room, view});
    std::vector<double> out;
    for (int32_t i = 0; i < Array_GetLength(v.arr); ++i) out.push_back(Array_GetElement(v.arr, i)->real);
    Array_Free(v.arr);
    return out;
}

TEST_F(RoomTest, BuiltinsEditTheStoredRoomAndToleratePoorIndices)
{
    const double room = call_room(world::Froom_add, {}).real;
    // The arguments after the room and the view number are visible, x, y, width and height, in the
    // same order as the get routine returns them.
    call_room(world::Froom_set_viewport, {room, 2, 1, 10, 20, 300, 200});
    EXPECT_EQ(viewport(room, 2), (std::vector<double>{1, 10, 20, 300, 200}));
    // View 8, view -1 and room 99 do not exist. Each gives five zeros instead of an error, so a
    // caller cannot tell them from a view that is all zero.
    EXPECT_EQ(viewport(room, 8), (std::vector<double>(5, 0.0)));
    EXPECT_EQ(viewport(room, -1), (std::vector<double>(5, 0.0)));
    EXPECT_EQ(viewport(99, 0), (std::vector<double>(5, 0.0)));
    // A view without a camera gives -1.
    EXPECT_EQ(call_room(world::Froom_get_camera, {room, 3}).real, -1);
    call_room(world::Froom_set_camera, {room, 3, 7});
    EXPECT_EQ(call_room(world::Froom_get_camera, {room, 3}).real, 7);
    // The last argument is the flag for showing the colour, so one call changes both fields.
    call_room(world::Froom_set_background_color, {room, 0x123456, 0});
    EXPECT_EQ(Room_Get(int32_t(room))->colour, 0x123456);
    EXPECT_FALSE(Room_Get(int32_t(room))->showColour);

    // Both calls have the same arguments, so only the id can set the two instances apart.
    const double first = call_room(world::Froom_instance_add, {room, 4, 5, 0}).real;
    const double second = call_room(world::Froom_instance_add, {room, 4, 5, 0}).real;
    EXPECT_NE(first, second);
    EXPECT_EQ(call_room(world::Froom_instance_add, {99, 4, 5, 0}).real, -1);

    const double copy = call_room(world::Froom_duplicate, {room}).real;
    EXPECT_GT(copy, room);
    // The duplicate takes over the changed view, so edits made at run time are copied as well.
    EXPECT_EQ(viewport(copy, 2), (std::vector<double>{1, 10, 20, 300, 200}));
    EXPECT_EQ(call_room(world::Froom_duplicate, {99}).real, -1);
    try {
        // Unlike the add and duplicate routines, which return -1 for a room that does not exist,
        // assigning throws. The line after it is reached only when no error came.
        call_room(world::Froom_assign, {room, 99});
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "Error assigning a room.");
    }

    RValue caption = RValue_MakeUndefined();
    // call_room passes numbers only, so the arguments for the caption are built by hand.
    RValue args[2] = {RValue_MakeReal(room), RValue_MakeUndefined()};
    RValue_InitString(&args[1], "Level one");
    world::Froom_set_caption(caption, nullptr, nullptr, 2, args);
    EXPECT_STREQ(Room_Get(int32_t(room))->caption, "Level one");
    // The test made this string argument, so the test releases it, after the caption has been
    // checked.
    RValue_Release(&args[1]);
}

}  // namespace
}  // namespace world_test
