// Instance targets: the iterator's sequences, the id map and the runtime's view of the world.
#include "instance_fixture.h"

namespace world_test {
namespace {

// Get reports the current object without moving on and Next does the stepping, so both calls are
// needed per round. Targets that don't involve self or other can leave those two null.
std::vector<QXObjectBase*> walk(int32_t target, QXObjectBase* self = nullptr, QXObjectBase* other = nullptr)
{
    std::vector<QXObjectBase*> out;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    for (QXObjectBase* o = InstanceIterator_Get(&it); o != nullptr; o = InstanceIterator_Get(&it)) {
        out.push_back(o);
        InstanceIterator_Next(&it);
        if (out.size() > 100) break;  // a broken state machine must not hang the test
    }
    return out;
}

// The third object has object 0 as its parent, so a walk over target 0 has to reach instances of
// index 2 as well. Parents are linked once all three objects exist.
class TargetTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        make_object(0, "oA");
        make_object(1, "oB");
        make_object(2, "oAChild", 0);
        Object_LinkParentsAndEvents();
    }
};

TEST_F(TargetTest, EmptyAndSingleTargets)
{
    CInstance* a = make_instance(0, 100001);
    CInstance* b = make_instance(1, 100002);
    b->instanceFlags |= INSTANCE_DESTROYED;

    using V = std::vector<QXObjectBase*>;
    // Negative targets are keywords: -1 is self, -2 other, -3 all and -5 the global object, while
    // -4 and -7 yield nothing. Here 42 is looked up as an object index and 199999 as an instance
    // id.
    EXPECT_EQ(walk(-4), V{});
    EXPECT_EQ(walk(42), V{}) << "an object index without an object";
    EXPECT_EQ(walk(199999), V{}) << "an id no instance has";
    EXPECT_EQ(walk(-3), V{}) << "all, without a room";
    EXPECT_EQ(walk(-7), V{});
    EXPECT_EQ(walk(-5), V{runtime::g_GlobalObject});
    EXPECT_EQ(walk(-1, b, a), V{b}) << "self is produced even when destroyed";
    EXPECT_EQ(walk(-2, b, a), V{a});
    EXPECT_EQ(walk(-1), V{});
    EXPECT_EQ(walk(100001), V{a});

    start_room();
    // The -3 walk follows the room's active list, which the test fills by hand. Both instances
    // existed during the earlier -3 walk, yet it found nothing.
    active_.Append(a);
    active_.Append(b);
    EXPECT_EQ(walk(-3), (V{a, b})) << "callers filter destroyed instances";
}

TEST_F(TargetTest, ObjectTargetWalksDescendantsThenChangedThenActivated)
{
    CInstance* a1 = make_instance(0, 100001);
    CInstance* child = make_instance(2, 100002);
    CInstance* a2 = make_instance(0, 100003);
    CInstance* b = make_instance(1, 100004);
    using V = std::vector<QXObjectBase*>;
    EXPECT_EQ(walk(0), (V{a1, child, a2})) << "order of joining, descendants included";
    EXPECT_EQ(walk(2), V{child});

    // b becomes an oA during the step: found under oA (change list) and still under oB.
    b->ChangeObject(0);
    EXPECT_EQ(walk(0), (V{a1, child, a2, b}));
    EXPECT_EQ(walk(1), V{b});

    // An instance of oA in the deactivated list that is being activated comes last.
    CInstance* sleeper = new CInstance(0, 0, 100005, 0, false);
    // Both flags are set by hand: Activate queues an instance that is flagged as sitting in the
    // deactivated list, and that queue is what the walk reads last.
    sleeper->instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    sleeper->Activate();
    EXPECT_EQ(walk(0), (V{a1, child, a2, b, sleeper}));

    // An object without instances goes straight to the change lists.
    b->ApplyObjectChange();
    ObjectChangeList.Clear();
    EXPECT_EQ(walk(1), V{});
    CInstance* late = new CInstance(0, 0, 100006, 1, false);
    // Changing to the object it already has still queues the instance. That makes it reachable,
    // since the constructor's false argument kept it out of the object's own list.
    late->ChangeObject(1);
    EXPECT_EQ(walk(1), V{late});
}

TEST_F(TargetTest, IdMapBucketsAndShutdown)
{
    CInstance* a = make_instance(0, 100000);
    CInstance* b = make_instance(0, 100512);  // same bucket as 100000
    CInstance* c = make_instance(1, 100001);
    InstanceIdMap_Add(a);  // a second add is ignored
    EXPECT_EQ(InstanceIdMap_Count(), 3);
    EXPECT_EQ(Instance_FindById(100000), a);
    EXPECT_EQ(Instance_FindById(100512), b);
    EXPECT_EQ(Instance_FindById(-4), nullptr);

    // The iterator stops at a filled bucket and leaves its chain in node. The caller steps bucket
    // itself, otherwise the same bucket would be found again; -1 marks the end.
    HashIterator walkBuckets;
    std::vector<CInstance*> seen;
    for (CInstance* i = walkBuckets.SeekBucket_Copy4(); i != nullptr; i = walkBuckets.SeekBucket_Copy4()) {
        for (InstanceIdNode* n = walkBuckets.node; n != nullptr; n = n->next) seen.push_back(n->instance);
        ++walkBuckets.bucket;
    }
    EXPECT_EQ(seen, (std::vector<CInstance*>{a, b, c}));
    EXPECT_EQ(walkBuckets.bucket, -1);

    // Removing a from a shared bucket must keep the rest of the chain, so b is looked up
    // afterwards. It also puts a out of reach of Instance_DeleteAll, which works from the map.
    EXPECT_TRUE(InstanceIdMap_Remove(a));
    EXPECT_FALSE(InstanceIdMap_Remove(a));
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    EXPECT_EQ(Instance_FindById(100512), b);

    Instance_DeleteAll();
    EXPECT_EQ(InstanceIdMap_Count(), 0);
    EXPECT_EQ(Object_FindByIndex(0)->instances.count, 1) << "only the instance outside the map is left";
}

// Visitor callback: context carries the result vector through the untyped pointer.
bool collect(QXObjectBase* instance, void* context)
{
    static_cast<std::vector<QXObjectBase*>*>(context)->push_back(instance);
    return true;
}

TEST_F(TargetTest, RuntimeSeesTheWorld)
{
    CInstance* a = make_instance(0, 100001);
    // Deactivation makes the instance not live, but lookup by id and the visit by object still
    // return it.
    a->instanceFlags |= INSTANCE_DEACTIVATED;
    runtime::InstanceWorld& w = runtime::instance_world();
    EXPECT_EQ(w.find_instance(100001), a);
    EXPECT_EQ(w.instance_id(a), 100001);
    EXPECT_EQ(w.instance_object_index(a), 0);
    EXPECT_FALSE(runtime::instance_is_live(a));
    EXPECT_STREQ(w.object_name(2), "oAChild");
    EXPECT_EQ(w.object_name(9), nullptr);
    std::vector<QXObjectBase*> seen;
    w.visit_object_instances(0, collect, &seen);
    EXPECT_EQ(seen, std::vector<QXObjectBase*>{a});
    EXPECT_EQ(w.current_self(), nullptr);
}

}  // namespace
}  // namespace world_test
