// Room start and room end: the order of creation events, creation codes, game start, room creation
// code and room start; depth order of the instance list; persistent rooms and instances carried
// between rooms; the scratch instance of the room creation code; cameras of views.
#include "room_fixture.h"
#include "world/collision.h"
#include "world/instance_tree.h"
#include "data/buffer.h"
#include "world/room_save.h"

namespace world_test {
namespace {

// Turns the fixed ids of the tests into short names for the log. Other ids are printed as numbers,
// which the test of a room made at run time relies on, since its id comes from the counter.
std::string who(CInstance* self)
{
    switch (self->id) {
    case 100001: return "A";
    case 100002: return "B";
    case 100003: return "M";
    default: return std::to_string(self->id);
    }
}
// Builds lines such as "A create event", so one comparison of the log checks both what ran and for
// which instance, in order.
void say(CInstance* self, const char* what) { RoomTest::log().push_back(who(self) + " " + what); }

void pre_create_event(CInstance* s, CInstance*) { say(s, "pre-create event"); }
void create_event(CInstance* s, CInstance*) { say(s, "create event"); }
void game_start(CInstance* s, CInstance*) { say(s, "game start"); }
void room_start(CInstance* s, CInstance*) { say(s, "room start"); }
void pre_create_code(CInstance* s, CInstance*) { say(s, "pre-create code"); }
void creation_code(CInstance* s, CInstance*) { say(s, "creation code"); }
// The error context during the room creation code, copied while that code runs. It has to be a
// copy, because the live context is put back before Room_Start returns.
runtime::ErrorEventContext g_roomCodeContext;
void room_code(CInstance*, CInstance*)
{
    g_roomCodeContext = runtime::error_event_context();
    RoomTest::log().push_back("room creation code");
}

// A definition whose x follows from its id: 100003 gives 10 * 3 = 30, so instances with different
// ids stand at different places. A code index of -1 means no code.
datafile::RoomInstanceDefinition placed(int32_t id, int32_t object, int32_t creation = -1, int32_t preCreate = -1)
{
    datafile::RoomInstanceDefinition d;
    d.id = id;
    d.object = object;
    d.x = 10 * (id - 100000);
    d.creation_code = creation;
    d.pre_create_code = preCreate;
    return d;
}

// Gives object 0 a routine for each of four events that writes to the shared log. Tests load their
// rooms after SetUp and may leave a room running, since TearDown ends it.
class LifecycleTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        thing_ = make_object(0, "oThing");
        thing_->depth = 10;
        add_event(thing_, EVENT_PRECREATE, 0, pre_create_event);
        add_event(thing_, EVENT_CREATE, 0, create_event);
        add_event(thing_, EVENT_OTHER, EVENT_OTHER_GAME_START, game_start);
        add_event(thing_, EVENT_OTHER, EVENT_OTHER_ROOM_START, room_start);
        // Links the objects after the events above were added. The test that adds events to a
        // second object calls it again for the same reason.
        Object_LinkParentsAndEvents();
    }
    void TearDown() override
    {
        // Ends the room while the world is still set up, before the base class takes it down. It
        // also runs when no room is left running, as after the camera test.
        Room_End(true);
        RoomTest::TearDown();
    }

    ObjectDefinition* thing_ = nullptr;
};

// Walks the room's own links from the head, so the result is the order of the active list and not
// the order of the ids.
std::vector<int32_t> active_ids(Room* room)
{
    std::vector<int32_t> ids;
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) ids.push_back(i->id);
    return ids;
}

TEST_F(LifecycleTest, RoomStartRunsCreationThenGameStartThenRoomCodeThenRoomStart)
{
    world::set_layers_enabled(true);
    runtime::gc_switches.enabled = false;  // scratch instances are then deleted at once
    datafile::RoomDefinition r;
    r.creation_code = 20;
    // Each instance has its own pair of code indices, creation code 10 or 12 and pre-create code
    // 11 or 13, so a mix-up between the two kinds would change the log.
    r.instances = {placed(100001, 0, 10, 11), placed(100002, 0, 12, 13)};
    datafile::LayerDefinition layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.depth = 10;
    layer.instances = {100001, 100002};
    r.layers = {layer};
    ASSERT_TRUE(load_rooms({r}, {0}));
    // Binding is possible only after loading, which fills the code table. It goes by the index
    // stored in the code and not by the table slot.
    bind_code_index(10, creation_code);
    bind_code_index(12, creation_code);
    bind_code_index(11, pre_create_code);
    bind_code_index(13, pre_create_code);
    // The routine is bound on the stored room before the start, and the running copy has to carry
    // it over.
    bind_code(Room_Get(0)->creationCode, room_code);
    // An arbitrary mark, set so that the check after the start can tell whether the room code's
    // event state was undone.
    runtime::error_event_context().eventType = 3;

    // Making and freeing one instance first puts the prototype into the baseline count. Without
    // this it would be counted among the objects the room start adds, giving 4 instead of 3.
    GC_FreeObject(new CInstance(0, 0, 0, 0, false), false);  // the shared instance prototype exists now
    const int32_t registered = GCRegistry_Count();
    Room_Start(0, true);
    // A goes through its four creation steps before B begins. Game start then runs for both, the
    // room code runs once, and room start comes last, so the room code can rely on finished
    // instances.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "A pre-create event", "A pre-create code", "A create event", "A creation code",
                         "B pre-create event", "B pre-create code", "B create event", "B creation code",
                         "A game start", "B game start", "room creation code", "A room start", "B room start"}));
    // While the room code runs, the context names no object and no event number, only its own
    // event type.
    EXPECT_EQ(g_roomCodeContext.objectIndex, -1);
    EXPECT_EQ(g_roomCodeContext.eventType, runtime::kEventTypeRoomCreation);
    EXPECT_EQ(g_roomCodeContext.eventNumber, -1);
    EXPECT_EQ(runtime::error_event_context().eventType, 3) << "the event state is put back";
    // The two instances and the camera manager's script instance; the room code's scratch
    // instance is gone.
    EXPECT_EQ(GCRegistry_Count() - registered, 3);

    Room* room = CurrentRoom;
    ASSERT_NE(room, Room_Get(0)) << "the running room is a copy";
    EXPECT_EQ(active_ids(room), (std::vector<int32_t>{100001, 100002}));
    CInstance* a = Instance_FindById(100001);
    EXPECT_NE(a->instanceFlags & INSTANCE_CREATED, 0u);
    EXPECT_EQ(a->layer, 1) << "placed on the layer whose element holds its id";
    // The element is looked up by the instance id and must point at the live instance, so the link
    // holds in both directions.
    EXPECT_EQ(static_cast<InstanceElement*>(room->instanceElements.Find(100001)->value)->instance, a);
    EXPECT_EQ(Room_Get(0)->active.count, 0) << "the template has no instances";
    // The list that orders creation is gone once the start has finished.
    EXPECT_EQ(room->creationOrder, nullptr);
}

TEST_F(LifecycleTest, TheActiveListIsInDepthOrder)
{
    ObjectDefinition* front = make_object(1, "oFront");
    front->depth = 5;
    ObjectDefinition* back = make_object(2, "oBack");
    back->depth = 20;
    datafile::RoomDefinition r;
    // The depths are 10, 10, 10, 5 and 20 in the order of definition. Sorted from small to large
    // this puts 100004 first, then the three at 10, then 100005.
    r.instances = {placed(100001, 0), placed(100002, 0), placed(100003, 0), placed(100004, 1), placed(100005, 2),
                   placed(100006, -1)};
    ASSERT_TRUE(load_rooms({r}, {0}));
    Room_Start(0, true);
    EXPECT_EQ(active_ids(CurrentRoom), (std::vector<int32_t>{100004, 100001, 100002, 100003, 100005}))
        << "equal depths keep their order; a negative object makes nothing";
}

TEST_F(LifecycleTest, PersistentRoomsAndCarriedInstances)
{
    ObjectDefinition* keeper = make_object(1, "oKeeper");
    keeper->flags |= OBJECT_PERSISTENT;
    add_event(keeper, EVENT_CREATE, 0, create_event);
    add_event(keeper, EVENT_OTHER, EVENT_OTHER_ROOM_START, room_start);
    Object_LinkParentsAndEvents();
    datafile::RoomDefinition first;
    // Room 0 is persistent and room 1 is not. Both define 100001, which belongs to the persistent
    // object, so the same id is claimed by a carried instance and by a definition.
    first.persistent = 1;
    first.instances = {placed(100001, 1), placed(100002, 0)};
    datafile::RoomDefinition second;
    second.instances = {placed(100001, 1), placed(100003, 0)};
    ASSERT_TRUE(load_rooms({first, second}, {0, 1}));

    Room_Start(0, true);
    Room* kept = CurrentRoom;
    CInstance* a = Instance_FindById(100001);
    // The definition gives x = 10, so 77 later proves that the old instance was kept and not built
    // anew.
    a->x = 77.0f;
    Room_End(false);
    EXPECT_EQ(CurrentRoom, nullptr);
    EXPECT_EQ(PersistentRoomCopies.Get(0), kept) << "a persistent room is kept";
    EXPECT_EQ(Instance_FindById(100002), nullptr) << "its instances leave the id map";
    // Only the persistent instance is carried; 100002 stays with the kept room.
    ASSERT_EQ(CarriedInstances.count, 1);

    log().clear();
    Room_Start(1, false);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(runtime::instance_world().current_room_index(), 1) << "what error reports quote";
    // The shared view of the running room must follow the change, or its users would go on walking
    // the list of the room before.
    EXPECT_EQ(world::running_room().active, &CurrentRoom->active);
    EXPECT_EQ(Instance_FindById(100001), a) << "the carried instance, not a new one from the definition";
    EXPECT_FLOAT_EQ(a->x, 77.0f);
    // M is new and gets its creation events, while A gets room start alone. M's object also has a
    // game start event, but none runs because the second argument of Room_Start is false.
    EXPECT_EQ(log(), (std::vector<std::string>{"M pre-create event", "M create event", "A room start", "M room start"}));
    Room_End(false);
    EXPECT_EQ(PersistentRoomCopies.Get(1), nullptr) << "an ordinary room is freed";

    log().clear();
    Room_Start(0, false);
    EXPECT_EQ(CurrentRoom, kept);
    EXPECT_EQ(log(), (std::vector<std::string>{"A room start", "B room start"})) << "no create events, no room code";
    EXPECT_NE(Instance_FindById(100002), nullptr);
    // The count would be 2 if B were linked twice, or if M had stayed on the list after room 1 was
    // freed.
    EXPECT_EQ(thing_->instances.count, 1) << "B is back on its object's list, once";
    EXPECT_EQ(keeper->instances.count, 1);
}

// Stands in for the sprite lookup: sprite 0 alone has a mask, with edges from 0 to 31, which makes
// 32 pixels each way.
bool box32_mask(int32_t sprite, world::MaskSprite* out)
{
    if (sprite != 0) return false;
    *out = world::MaskSprite{0, 0, 31, 31, 0, 0, 1, false, 0, 0, false};
    return true;
}

// Returning true lets the search go on to the next entry, so duplicates are collected as well.
bool collect_entry(CInstance* instance, void* found)
{
    static_cast<std::vector<CInstance*>*>(found)->push_back(instance);
    return true;
}

// Object 1 is solid with a 32 x 32 mask, so its instances belong in the spatial index.
class LifecycleIndexTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        world::collision_services().mask_sprite = box32_mask;
        ObjectDefinition* wall = make_object(1, "oWall");
        wall->sprite = 0;
        wall->flags |= OBJECT_SOLID;
    }
    static std::vector<CInstance*> index_entries()
    {
        std::vector<CInstance*> found;
        int32_t count = 0;
        // The rectangle reaches far beyond the places that placed() gives, so an entry left behind
        // by another room is found too.
        world::instance_tree().Search(InstanceRTree::Rect{{-1000, -1000}, {1000, 1000}}, count, collect_entry, &found);
        return found;
    }
};

TEST_F(LifecycleIndexTest, AKeptRoomTakenUpAgainPutsItsInstancesBackInTheIndex)
{
    datafile::RoomDefinition first;
    first.persistent = 1;
    // One solid instance and one that is not, so the index must take the first and leave out the
    // second.
    first.instances = {placed(100001, 1), placed(100002, 0)};
    datafile::RoomDefinition second;
    second.instances = {placed(100003, 0)};
    ASSERT_TRUE(load_rooms({first, second}, {0, 1}));

    Room_Start(0, true);
    Room_End(false);
    Room_Start(1, false);
    Room_End(false);
    Room_Start(0, false);
    CInstance* solid = Instance_FindById(100001);
    ASSERT_NE(solid, nullptr);
    // The flag on the instance and the content of the index are checked apart, since one could be
    // right while the other is stale.
    EXPECT_NE(solid->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(index_entries(), std::vector<CInstance*>{solid}) << "one entry, for the solid instance only";
    EXPECT_EQ(Instance_FindById(100002)->instanceFlags & INSTANCE_IN_TREE, 0u);
}

TEST_F(LifecycleIndexTest, FreeingATemplateWhileARoomRunsLeavesTheRunningRoomsIndex)
{
    datafile::RoomDefinition running;
    running.instances = {placed(100001, 1)};
    ASSERT_TRUE(load_rooms({running, datafile::RoomDefinition{}}, {0, 1}));

    Room_Start(0, true);
    CInstance* solid = Instance_FindById(100001);
    ASSERT_NE(solid, nullptr);
    // Room 1 is replaced while the copy of room 0 runs. The index is shared by the world, so
    // freeing a stored room must not empty it.
    ASSERT_TRUE(Room_Assign(1, 0)) << "the template of room 1 is freed";
    EXPECT_NE(solid->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(index_entries(), std::vector<CInstance*>{solid});
}

TEST_F(LifecycleIndexTest, ALoadedGameKeepsTheKeptRoomsInstancesOutOfTheIndex)
{
    datafile::RoomDefinition first;
    first.persistent = 1;
    first.instances = {placed(100001, 1)};
    datafile::RoomDefinition second;
    // Both rooms hold a solid wall, so an index that took in the kept room as well would return
    // two entries.
    second.instances = {placed(100003, 1)};
    ASSERT_TRUE(load_rooms({first, second}, {0, 1}));
    Room_Start(0, true);
    Room_End(false);
    Room_Start(1, false);

    IBuffer saved(64, buffer_grow, 1);
    Rooms_SaveState(&saved);
    saved.Seek(0, 0);
    ASSERT_TRUE(Rooms_LoadState(&saved, 1));
    // Runs before the search, so entries that it adds are counted too.
    InstanceTree_UpdateMoved();
    // Looked up after the load, since a pointer taken before it might belong to an instance the
    // load has replaced.
    CInstance* here = Instance_FindById(100003);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(index_entries(), std::vector<CInstance*>{here}) << "the kept room's wall is not in this room";

    Room_End(false);
    Room_Start(0, false);
    CInstance* wall = Instance_FindById(100001);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(index_entries(), std::vector<CInstance*>{wall}) << "entering the kept room indexes its wall";
}

TEST_F(LifecycleTest, ViewCamerasFollowAndAreReleasedAtRoomEnd)
{
    world::set_layers_enabled(true);
    datafile::RoomDefinition r;
    r.width = 640;
    r.flags = 1;
    r.views[0].enabled = 1;
    r.views[0].width = 800;
    // View 0 follows an object by its index, and view 1 follows one instance by its id; the same
    // field takes both.
    r.views[0].object = 0;
    r.views[1].enabled = 1;
    r.views[1].width = 100;
    r.views[1].border_x = 50;
    r.views[1].object = 100001;
    r.instances = {placed(100001, 0)};
    // Replaces the x of 10 that placed() gives, so the centred view below has round numbers to
    // check.
    r.instances[0].x = 300;
    ASSERT_TRUE(load_rooms({r}, {0}));
    const int32_t templateCamera = Room_Get(0)->views[0].cameraId;
    ASSERT_NE(CameraManager_FindCamera(templateCamera), nullptr);

    Room_Start(0, true);
    // The running copy has a camera of its own, so following an instance does not move the stored
    // room's camera.
    const int32_t copyId = CurrentRoom->views[0].cameraId;
    Camera* camera = CameraManager_FindCamera(copyId);
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(copyId, templateCamera);
    EXPECT_EQ(camera->roomCopy, 1);
    Camera_Update(camera);
    // The position is held at room width minus view width: 640 - 800 = -160.
    EXPECT_FLOAT_EQ(camera->viewX, -160.0f) << "a view wider than the room starts left of it";

    Camera* centred = CameraManager_FindCamera(CurrentRoom->views[1].cameraId);
    Camera_Update(centred);
    // The border of 50 on both sides uses up the whole width of 100, so the view starts at 300 -
    // 50 = 250.
    EXPECT_FLOAT_EQ(centred->viewX, 250.0f) << "width <= 2 x border keeps the instance at the centre";
    // Element 12 is the x translation of the inverse view, the middle of the view: 250 + 100 / 2 =
    // 300.
    EXPECT_FLOAT_EQ(centred->inverseView[12], 300.0f);

    // Made while the room runs, so the end of the room has a stored duplicate's cameras to leave
    // alone as well as the template's.
    const int32_t duplicate = Room_Duplicate(0);
    const int32_t duplicateCamera = Room_Get(duplicate)->views[0].cameraId;
    Room_End(false);
    EXPECT_EQ(CameraManager_FindCamera(copyId), nullptr);
    EXPECT_NE(CameraManager_FindCamera(templateCamera), nullptr);
    EXPECT_NE(CameraManager_FindCamera(duplicateCamera), nullptr) << "a duplicated room keeps its cameras";
}

TEST_F(LifecycleTest, InstancesAddedToARoomMadeAtRunTime)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    const int32_t index = Room_Add();
    // Read before the definition is added, because adding it takes the next number from this
    // counter.
    const int32_t before = LastInstanceId;
    const int32_t id = Room_AddInstanceDefinition(Room_Get(index), 5.5f, 6.0f, 0);
    EXPECT_EQ(id, before + 1);
    Room_Start(index, true);
    CInstance* made = Instance_FindById(id);
    ASSERT_NE(made, nullptr);
    // The fraction is lost on the way through the definition: 5.5 becomes 5.
    EXPECT_FLOAT_EQ(made->x, 5.0f);
    EXPECT_EQ(made->creationCode, nullptr);
    // The id is not one that who() names, so the lines begin with the number itself.
    EXPECT_EQ(log(), (std::vector<std::string>{std::to_string(id) + " pre-create event", std::to_string(id) + " create event",
                                               std::to_string(id) + " game start", std::to_string(id) + " room start"}));
}

}  // namespace
}  // namespace world_test
