// The world update: its library steps at a frame rate, the write-back, the collision events of
// the gathered contacts with their contact points, and the collision categories with their error.
#include <box2d/box2d.h>

#include <vector>

#include "physics_test_fixture.h"
#include "world/motion.h"
#include "world/path.h"

namespace {

using physics_test::PhysicsTest;

struct Raised {
    int32_t self;
    int32_t other;
    double points;
    double contactY;  // phy_collision_y of point 0
    bool selfIsFixtureA;
};
std::vector<Raised> g_raised;
int32_t g_changeTo = -1;  // object the box becomes in its Collision event (-1: none)

void record(CInstance* self, CInstance* other)
{
    const CPhysicsWorld* w = Physics_CurrentWorld();
    const PhysicsContact* c = w->currentContact;
    const bool a = c != nullptr && c->fixtureA != nullptr && Physics_BodyInstance(c->fixtureA->GetBody()) == self;
    g_raised.push_back({self->id, other->id, PhysicsTest::read_var(self, "phy_collision_points"),
                        PhysicsTest::read_var(self, "phy_collision_y", 0), a});
}

void record_and_change(CInstance* self, CInstance* other)
{
    record(self, other);
    if (g_changeTo >= 0) self->ChangeObject(g_changeTo);
}

class PhysicsWorldTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        g_raised.clear();
        g_changeTo = -1;
    }

    // o_ground (0) and o_box (1) with Collision events naming each other; o_plain (2) has none.
    void ground_and_box_objects()
    {
        ObjectDefinition* ground = make_object(0, "o_ground");
        ObjectDefinition* box = make_object(1, "o_box");
        make_object(2, "o_plain");
        add_event(ground, EVENT_COLLISION, 1, record);
        add_event(box, EVENT_COLLISION, 0, record_and_change);
        ObjectLists_Build();
    }

    // Updates at 60 fps until some event was raised (at most two seconds); false if none was.
    bool update_until_raised(CPhysicsWorld* w)
    {
        for (int k = 0; k < 120 && g_raised.empty(); ++k) w->Update(60, false);
        return !g_raised.empty();
    }
};

// Library steps of one update: updates per second / fps of them, the last one a fraction, and
// nothing at all at fps 0. The same body stepped by hand with the expected lengths ends alike.
TEST_F(PhysicsWorldTest, AnUpdateRunsItsRateOverTheFrameRateInLibrarySteps)
{
    struct Case {
        int32_t rate, fps;
        std::vector<float> steps;
    };
    const Case cases[] = {
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {50, 20, {1.0f / 50, 1.0f / 50, 0.5f / 50}},
        {60, 60, {1.0f / 60}},
        {30, 60, {0.5f / 30}},
        {60, 0, {}},
    };
    int32_t id = 100001;
    for (const Case& c : cases) {
        CPhysicsWorld* w = make_world(0.1f);
        w->updatesPerSecond = c.rate;
        CInstance* i = box(0, id++, 100, 50, 4, 4, 1);
        w->Update(c.fps, false);

        b2World raw(b2Vec2(0.0f, 10.0f));
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(10.0f, 5.0f);
        b2Body* body = raw.CreateBody(&bd);
        b2PolygonShape shape;
        shape.SetAsBox(0.4f, 0.4f);
        body->CreateFixture(&shape, 1.0f);
        for (float s : c.steps) raw.Step(s, 10, 10);

        SCOPED_TRACE(testing::Message() << c.rate << " at " << c.fps);
        EXPECT_EQ(i->physicsBody->body->GetPosition().y, body->GetPosition().y);
        EXPECT_EQ(i->physicsBody->body->GetLinearVelocity().y, body->GetLinearVelocity().y);
        EXPECT_FLOAT_EQ(i->y, body->GetPosition().y / 0.1f);
        if (c.fps == 0) {
            EXPECT_EQ(i->y, 50.0f);
        }
        delete w;
        room_.physicsWorld = nullptr;
    }
}

// Paths move kinematic bodies also in a paused world, but an update at fps 0 does nothing at all.
TEST_F(PhysicsWorldTest, PathsMoveAKinematicBodyWhilePausedButNotAtFpsZero)
{
    CPhysicsWorld* w = make_world(0.1f);
    const int32_t pathIndex = Path_Add();
    Path* path = Path_FindByIndex(pathIndex);
    Path_AddPoint(path, 0, 0, 100);
    Path_AddPoint(path, 100, 0, 100);
    const int32_t f = box_fixture(4, 4, 0);
    call(Fphysics_fixture_set_kinematic, nullptr, {double(f)});
    CInstance* i = add_instance(0, 100001, 10, 10);
    call(Fphysics_fixture_bind, i, {double(f), -1});
    Instance_StartPath(i, pathIndex, 5, 1, 0, true, 0);
    ASSERT_NE(i->pathState, nullptr);
    ASSERT_EQ(i->pathState->pathIndex, pathIndex);
    w->Update(0, true);
    EXPECT_EQ(i->x, 10.0f);
    w->paused = true;
    w->Update(60, true);
    EXPECT_FLOAT_EQ(i->x, 15.0f);
    EXPECT_FLOAT_EQ(i->physicsBody->body->GetPosition().x, 1.5f);
    EXPECT_EQ(i->physicsBody->body->GetType(), b2_kinematicBody);
}

// A dynamic box landing on a static one: A's event, then B's, each with the other and the other's
// object as sub-event; the contact points are readable inside the events only.
TEST_F(PhysicsWorldTest, ALandingRaisesTheCollisionEventsOfBothInstancesWithTheirContactPoints)
{
    ground_and_box_objects();
    CPhysicsWorld* w = make_world(0.1f);
    CInstance* ground = box(0, 100001, 100, 100, 50, 4, 0);
    CInstance* falling = box(1, 100002, 100, 60, 4, 4, 1);
    ASSERT_TRUE(update_until_raised(w));
    ASSERT_EQ(g_raised.size(), 2u);
    EXPECT_TRUE(g_raised[0].selfIsFixtureA);
    EXPECT_FALSE(g_raised[1].selfIsFixtureA);
    EXPECT_EQ(g_raised[0].self, g_raised[1].other);
    EXPECT_EQ(g_raised[1].self, g_raised[0].other);
    for (const Raised& r : g_raised) {
        EXPECT_GE(r.points, 1.0);
        EXPECT_NEAR(r.contactY, 96.0, 1.0);  // the ground's top, in pixels
    }
    EXPECT_EQ(read_var(ground, "phy_collision_points"), 0.0);
    EXPECT_EQ(read_var(falling, "phy_collision_points"), 0.0);
    // Resting on the ground: the box's bottom is the ground's top, 96 pixels down.
    for (int k = 0; k < 60; ++k) w->Update(60, false);
    EXPECT_NEAR(falling->y + 4.0f, 96.0f, 0.5f);
}

// A box resting across two grounds is reported twice in one update. When its Collision event
// changes its object (which destroys its body), its other record raises nothing, and nothing
// reads the freed fixtures.
TEST_F(PhysicsWorldTest, AnEventThatChangesItsInstancesObjectLeavesTheOldBodysOtherRecordsUnraised)
{
    ground_and_box_objects();
    for (const bool change : {false, true}) {
        g_raised.clear();
        g_changeTo = change ? 2 : -1;
        CPhysicsWorld* w = make_world(0.1f);
        box(0, 100001 + 10 * change, 80, 100, 16, 4, 0);
        box(0, 100002 + 10 * change, 120, 100, 16, 4, 0);
        CInstance* falling = box(1, 100003 + 10 * change, 100, 60, 10, 4, 1);
        ASSERT_TRUE(update_until_raised(w));
        int32_t byBox = 0;
        for (const Raised& r : g_raised) byBox += r.self == falling->id;
        if (!change) {
            EXPECT_EQ(g_raised.size(), 4u);  // two records, two events each
            EXPECT_EQ(byBox, 2);
        } else {
            EXPECT_EQ(g_raised.size(), 2u);  // the first record's pair only
            EXPECT_EQ(byBox, 1);
            EXPECT_EQ(falling->physicsBody, nullptr);
        }
        delete w;
        room_.physicsWorld = nullptr;
    }
}

// Categories: partners get each other's bits; 32 slots, and the 33rd object that needs one gets
// the error and a body that collides with nothing.
TEST_F(PhysicsWorldTest, CollisionCategoriesAreSharedBitsAndThe33rdObjectCollidesWithNothing)
{
    std::vector<ObjectDefinition*> objects;
    for (int32_t k = 0; k < 33; ++k) {
        objects.push_back(make_object(k, ("o" + std::to_string(k + 1)).c_str()));
        add_event(objects.back(), EVENT_COLLISION, k == 1 ? 0 : k);  // o2 pairs with o1; the others with themselves
    }
    ObjectLists_Build();
    CPhysicsWorld* w = make_world(0.1f);
    for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(w->AssignCollisionCategory(k), k);
    EXPECT_EQ(w->categories[0].mask, 0x3u);
    EXPECT_EQ(w->categories[1].mask, 0x1u);  // o2 pairs with o1 only
    EXPECT_EQ(w->categories[2].mask, 0x4u);

    CInstance* below = add_instance(32, 100001, 100, 100);
    const int32_t ground = box_fixture(20, 4, 0);
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_fixture_bind, below, {double(ground), -1.0}); }),
              "Unable to assign a collision category for object o33.\nConsider using parenting to reduce collision "
              "overheads where possible.");
    ASSERT_NE(below->physicsBody, nullptr);
    EXPECT_EQ(below->physicsBody->collisionCategory, -1);
    CInstance* above = add_instance(32, 100002, 100, 80);
    EXPECT_NE(world_test::error_of([&] { call(Fphysics_fixture_bind, above, {double(box_fixture(4, 4, 1)), -1.0}); }), "");
    for (int k = 0; k < 60; ++k) w->Update(60, false);
    EXPECT_GT(above->y, 110.0f);  // fell through
}

// The no-world and no-body messages, and a world made twice keeps its bodies.
TEST_F(PhysicsWorldTest, BuiltinsRaiseTheirMessagesWithoutARoomWorldOrBody)
{
    CInstance* self = add_instance(0, 100001, 10, 10);
    const int32_t f = int32_t(call(Fphysics_fixture_create, nullptr, {}));
    EXPECT_EQ(f, 1);
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_world_gravity, self, {0, 1}); }),
              "The current room does not have a physics world representation");
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_fixture_set_circle_shape, self, {double(f), 4}); }),
              "The current room does not have a physics world representation");
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_fixture_bind, self, {double(f), -1}); }),
              "Cannot bind a fixture if no physics world exists for the current room");
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_world_create, self, {0}); }),
              "physics_world_create: scale must be greater than 0");
    EXPECT_EQ(room_.physicsWorld, nullptr);
    EXPECT_EQ(world::room_services().physics_world_create(0.0f, 60), nullptr);  // a room record's scale of 0
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_apply_torque, self, {1}); }),
              "The instance does not have an associated physics representation");

    CPhysicsWorld* w = make_world(0.1f);
    EXPECT_EQ(world_test::error_of([&] { call(Fphysics_fixture_bind, self, {double(f), -1}); }),
              "No fixture shape data present for <undefined>\n");
    call(Fphysics_fixture_set_circle_shape, self, {double(f), 4});
    EXPECT_EQ(call(Fphysics_fixture_bind, self, {double(f), -1}), 0.0);
    EXPECT_EQ(call(Fphysics_fixture_bind, self, {double(f), -1}), 1.0);
    call(Fphysics_world_create, self, {0.05});
    EXPECT_EQ(Physics_CurrentWorld(), w);
    EXPECT_EQ(w->scale, 0.05f);
    EXPECT_NE(self->physicsBody, nullptr);
    EXPECT_EQ(call(Fphysics_remove_fixture, self, {-1, 0}), 1.0);
    EXPECT_EQ(call(Fphysics_remove_fixture, self, {-1, 0}), 0.0);
    EXPECT_EQ(call(Fphysics_get_density, self, {7}), 0.0);
}

// The overlap test places the calling instance's fixtures at a position and angle.
TEST_F(PhysicsWorldTest, TheOverlapTestPlacesTheCallersFixtures)
{
    make_world(0.1f);
    CInstance* a = box(0, 100001, 10, 10, 4, 4, 0);
    box(0, 100002, 100, 10, 4, 4, 0);
    EXPECT_EQ(call(Fphysics_test_overlap, a, {96, 10, 0, 100002}), 1.0);
    EXPECT_EQ(call(Fphysics_test_overlap, a, {60, 10, 0, 100002}), 0.0);
    EXPECT_EQ(call(Fphysics_test_overlap, a, {12, 10, 0, -1}), 1.0);  // itself where it is now
}

}  // namespace
