// The spatial index of instances and the collision pass: moved instances keep their entries up to
// date, each colliding pair raises both events once per pass, which instances search again, the
// solid rule, and the rebuild at room start.
#include "collision_fixture.h"
#include "world/object_table.h"

namespace world_test {
namespace {

struct Hit {
    CInstance* self;
    CInstance* other;
};
std::vector<Hit> g_hits;
void record_hit(CInstance* self, CInstance* other) { g_hits.push_back({self, other}); }

bool collect(CInstance* i, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(i);
    return true;
}

std::vector<CInstance*> tree_search(float x1, float y1, float x2, float y2)
{
    std::vector<CInstance*> found;
    int32_t count = 0;
    world::instance_tree().Search(InstanceRTree::Rect{{x1, y1}, {x2, y2}}, count, collect, &found);
    return found;
}

class CollisionPassTest : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        g_hits.clear();
        a_ = object(0, kBox32);
        b_ = object(1, kBox32);
        wall_ = object(2, kBox32, true);
        plain_ = object(3, kBox32);
        animated_ = object(4, kPrecise);
        add_event(a_, EVENT_COLLISION, 1, record_hit);
        add_event(b_, EVENT_COLLISION, 0, record_hit);
        add_event(animated_, EVENT_COLLISION, 3, record_hit);
        Object_LinkParentsAndEvents();
        for (ObjectDefinition* o : {a_, b_, animated_}) o->flags |= OBJECT_HAS_COLLISION_EVENTS;
    }

    ObjectDefinition* a_ = nullptr;
    ObjectDefinition* b_ = nullptr;
    ObjectDefinition* wall_ = nullptr;
    ObjectDefinition* plain_ = nullptr;
    ObjectDefinition* animated_ = nullptr;
};

TEST_F(CollisionPassTest, EachPairRaisesBothEventsOnce)
{
    CInstance* b = spawn(1, 20, 0);
    CInstance* a = spawn(0, 0, 0);  // queued last, so it searches first
    HandleCollision();
    ASSERT_EQ(world::collision_pair_count(), 1) << "B finds A after A searched: not gathered again";
    EXPECT_EQ(world::collision_pairs()[0].searching, a);
    EXPECT_EQ(world::collision_pairs()[0].found, b);
    ASSERT_EQ(g_hits.size(), 2u);
    EXPECT_EQ(g_hits[0].self, a);
    EXPECT_EQ(g_hits[0].other, b);
    EXPECT_EQ(g_hits[1].self, b);
    EXPECT_EQ(g_hits[1].other, a);

    // The found instance searches again in the next pass, although it did not move.
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 1);
    g_hits.clear();
    HandleCollision();
    EXPECT_EQ(world::collision_pair_count(), 1);
    EXPECT_EQ(g_hits.size(), 2u);
    EXPECT_EQ(world::collision_pairs()[0].searching, b);
}

TEST_F(CollisionPassTest, PassCounterWrapsAndPairsStillRaiseOnce)
{
    CInstance* b = spawn(1, 20, 0);
    CInstance* a = spawn(0, 0, 0);
    b->collisionPassStamp = INT32_MIN;  // a stamp left from long ago that the wrapped counter meets
    CollisionPassCounter = INT32_MAX;
    HandleCollision();
    EXPECT_EQ(CollisionPassCounter, INT32_MIN) << "wraps instead of overflowing";
    EXPECT_EQ(g_hits.size(), 2u);
    g_hits.clear();
    HandleCollision();
    EXPECT_EQ(CollisionPassCounter, INT32_MIN + 1);
    ASSERT_EQ(g_hits.size(), 2u) << "one pair, both events, after the wrap too";
    EXPECT_EQ(g_hits[0].self, b);
    EXPECT_EQ(g_hits[1].self, a);
}

TEST_F(CollisionPassTest, AnInstanceThatNeitherMovesNorIsHitStopsSearching)
{
    CInstance* alone = spawn(0, 500, 500);
    spawn(3, 0, 0);  // no collision events: never searches
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 1);
    HandleCollision();
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 0);
    EXPECT_EQ(alone->collisionPassStamp, 0);
    EXPECT_EQ(CollisionPassCounter, 1);
    alone->SetPosition(510, 500);
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 1) << "moving queues it again";
    EXPECT_TRUE(g_hits.empty());
}

TEST_F(CollisionPassTest, PairsWithoutAnEventForEitherSideAreNotGathered)
{
    spawn(0, 0, 0);
    spawn(3, 10, 10);  // A has no event for object 3, nor 3 for A
    HandleCollision();
    EXPECT_EQ(world::collision_pair_count(), 0);
}

TEST_F(CollisionPassTest, AnimatedPreciseInstanceSearchesEveryPass)
{
    spawn(4, 0, 0);
    spawn(3, 500, 500);
    HandleCollision();
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 1);
    HandleCollision();
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 1);
}

TEST_F(CollisionPassTest, SolidPairsEndAtTheirPreviousPositions)
{
    add_event(a_, EVENT_COLLISION, 2, record_hit);
    CInstance* wall = spawn(2, 40, 0);
    CInstance* a = spawn(0, 0, 0);
    a->xprevious = 0;
    a->hspeed = 20;
    a->SetPosition(20, 0);  // moved into the wall
    HandleCollision();
    ASSERT_EQ(g_hits.size(), 1u) << "A's event; the wall has none";
    EXPECT_EQ(a->x, 0.0f) << "back, since moving on by its speed would still collide";
    EXPECT_EQ(wall->x, 40.0f);

    // A pair that separates after the events' move stays there.
    g_hits.clear();
    a->xprevious = 0;
    a->hspeed = -30;
    a->SetPosition(20, 0);
    HandleCollision();
    EXPECT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(a->x, -30.0f) << "back to 0, then moved by its speed clear of the wall";
}

TEST_F(CollisionPassTest, MovedEntriesFollowTheirInstances)
{
    CInstance* a = spawn(0, 0, 0);
    CInstance* wall = spawn(2, 100, 100);
    spawn(3, 300, 300);  // not eligible: no events, not solid
    InstanceTree_UpdateMoved();
    EXPECT_EQ(InstanceTree_MovedCount(), 0);
    EXPECT_NE(a->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(tree_search(-1000, -1000, 1000, 1000).size(), 2u);
    a->SetPosition(600, 600);
    EXPECT_EQ(InstanceTree_MovedCount(), 1);
    InstanceTree_UpdateMoved();
    EXPECT_TRUE(tree_search(0, 0, 10, 10).empty());
    EXPECT_EQ(tree_search(610, 610, 611, 611), std::vector<CInstance*>{a});

    // Solid off on an untracked object: the instance leaves the index.
    wall->instanceFlags &= ~INSTANCE_SOLID;
    InstanceTree_Remove(wall);
    EXPECT_EQ(wall->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_TRUE(tree_search(100, 100, 110, 110).empty());

    // Leaving the world (as before the instance is freed) takes the entry out.
    a->RemoveFromWorld();
    EXPECT_TRUE(tree_search(-1000, -1000, 1000, 1000).empty());
}

TEST_F(CollisionPassTest, RebuildTakesTheRoomsActiveInstances)
{
    CInstance* a = spawn(0, 0, 0);
    CInstance* deactivated = spawn(1, 50, 50);
    CInstance* other = spawn(3, 100, 100);
    deactivated->instanceFlags |= INSTANCE_DEACTIVATED;
    plain_->flags |= OBJECT_COLLISION_TRACKED;
    InstanceTree_Rebuild(true);
    EXPECT_EQ(plain_->flags & OBJECT_COLLISION_TRACKED, 0) << "tracking starts again";
    EXPECT_NE(a->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(deactivated->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(other->instanceFlags & INSTANCE_IN_TREE, 0u);
    EXPECT_EQ(tree_search(-1000, -1000, 1000, 1000), std::vector<CInstance*>{a});
    InstanceTree_Reset();
    EXPECT_EQ(InstanceTree_MovedCount(), 0);
    EXPECT_EQ(InstanceTree_CollisionCheckCount(), 0);
    EXPECT_TRUE(tree_search(-1000, -1000, 1000, 1000).empty());
}

}  // namespace
}  // namespace world_test
