// The object table: OBJT loading in its record formats, parents, inherited events, collision
// events spread to descendants, lookups by name and index, the event map's hashing and growth,
// and run-time changes (add, delete, re-parenting).
#include "instance_fixture.h"
#include "runtime/error.h"
#include "world/object_builtins.h"

namespace world_test {
namespace {

using datafile::ObjectEventDefinition;
using datafile::ObjectRecordDefinition;
using datafile::ObjtDefinition;

// Builds one OBJT record in memory. Each event is a triple of event type, subtype and code index,
// and a code index of -1 stands for an empty action list. A parent of -1 means no parent.
ObjectRecordDefinition record(const char* name, int32_t parent, std::vector<ObjectEventDefinition> events)
{
    ObjectRecordDefinition r;
    r.name = name;
    r.parent = parent;
    r.events = std::move(events);
    return r;
}

// 0 oBase (step, collision with 2), 1 oChild (parent 0, own step), 2 oP, 3 oPChild (parent 2),
// 4 oPGrand (parent 3).
ObjtDefinition five_objects()
{
    ObjtDefinition def;
    // The triple {4, 2, 11} is a collision with object 2 that runs code 11. Since 3 and 4 descend
    // from 2, the loader has to spread this one entry to them as well.
    def.objects.push_back(record("oBase", -1, {{3, 0, 10}, {4, 2, 11}}));
    def.objects.push_back(record("oChild", 0, {{3, 0, 12}}));
    def.objects.push_back(record("oP", -1, {}));
    def.objects.push_back(record("oPChild", 2, {}));
    def.objects.push_back(record("oPGrand", 3, {}));
    return def;
}

// Follows one child's event table after a load: its own step must win over the parent's step 10,
// and the parent's single collision must appear for object 2 and for both of its descendants.
TEST_F(WorldTest, ChildTableHoldsOwnStepAndCollisionsSpreadToDescendants)
{
    ASSERT_TRUE(load_objects(five_objects()));
    ObjectDefinition* child = Object_FindByIndex(1);
    ASSERT_NE(child, nullptr);

    EventCode* step = Object_FindEvent(child, 3, 0);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->owner, 1);
    ASSERT_NE(step->code, nullptr);
    EXPECT_EQ(step->code->index, 12);
    for (int32_t other : {2, 3, 4}) {
        EventCode* collision = Object_FindEvent(child, 4, other);
        ASSERT_NE(collision, nullptr) << other;
        EXPECT_EQ(collision->owner, 0) << other;
        // The pointers are compared, not the contents: inherited and spread entries point at one
        // EventCode, whose owner stays the object that defined it. Whoever removes an entry from a
        // child must therefore not treat it as the child's own.
        EXPECT_EQ(collision, Object_FindEvent(Object_FindByIndex(0), 4, 2)) << "shared with the parent";
        // The own-event lookup goes by owner: the entry is in the child's table, but owner 0 is
        // not object 1.
        EXPECT_EQ(Object_FindOwnEvent(child, 4, other), nullptr);
    }
    // One own step plus the collisions with 2, 3 and 4. The parent's step adds nothing, because
    // the child already has that key.
    EXPECT_EQ(child->events.count(), 4);
    EXPECT_EQ(Object_FindOwnEvent(child, 3, 0), step);
    EXPECT_NE(Object_FindEvent(Object_FindByIndex(0), 4, 4), nullptr) << "the parent gets the grandchild too";

    EXPECT_EQ(Object_FindByName("oChild"), 1);
    EXPECT_EQ(Object_FindByName("ochild"), -1);
    // The loader adds one internal object after the five records, so it takes index 5, the count
    // becomes 6, and 6 is the first index without an object.
    EXPECT_STREQ(Object_GetName(5), "__QXInternalObject__5");
    EXPECT_EQ(InternalObjectIndex, 5);
    EXPECT_EQ(Object_Count(), 6);
    EXPECT_STREQ(Object_GetName(6), "<undefined>");

    EXPECT_EQ(child->parent, Object_FindByIndex(0));
    EXPECT_TRUE(Object_IsDescendantOf(Object_FindByIndex(4), 2));
    // An object is not its own descendant, and the relation runs one way only: 4 descends from 2,
    // but 2 does not descend from 4.
    EXPECT_FALSE(Object_IsDescendantOf(Object_FindByIndex(4), 4));
    EXPECT_FALSE(Object_IsDescendantOf(Object_FindByIndex(2), 4));
}

TEST_F(WorldTest, RecordFormatsReadTheirPhysicsFields)
{
    // The values expected after loading the same record under each format version. Version 5
    // yields no physics data, version 8 yields the shape points but friction 0.2 and awake true in
    // place of the record's values, and version 17 yields the record's own 0.7 and false.
    struct Case {
        uint8_t version;
        float friction;
        bool awake;
        int32_t points;
    };
    for (const Case& c : {Case{5, 0.0f, false, 0}, Case{8, 0.2f, true, 3}, Case{17, 0.7f, false, 3}}) {
        ObjtDefinition def;
        def.format_version = c.version;
        ObjectRecordDefinition r = record("oPhys", -1, {{0, 0, 4}, {7, 10, -1}});
        r.sprite = 7;
        r.solid = true;
        r.visible = false;
        r.depth = -20;
        r.mask = 3;
        r.uses_physics = true;
        r.shape_kind = 2;
        r.collision_group = 5;
        r.shape_points = {{1, 2}, {3, 4}, {5, 6}};
        r.friction = 0.7f;
        r.awake = false;
        // An empty slot keeps its index: object 0 stays absent, the record loads as object 1, and
        // the internal object follows at 2.
        def.objects.push_back(std::nullopt);
        def.objects.push_back(r);
        ASSERT_TRUE(load_objects(def)) << int(c.version);

        EXPECT_EQ(Object_FindByIndex(0), nullptr);
        EXPECT_STREQ(Object_GetName(0), "<undefined>");
        ObjectDefinition* o = Object_FindByIndex(1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT), OBJECT_SOLID);
        EXPECT_EQ(o->sprite, 7);
        EXPECT_EQ(o->depth, -20);
        EXPECT_EQ(o->mask, 3);
        EXPECT_EQ(o->usesPhysics, c.version >= 6);
        EXPECT_FLOAT_EQ(o->friction, c.friction);
        EXPECT_EQ(o->awake, c.awake);
        ASSERT_EQ(o->shapePointCount, c.points);
        // Version 5 gives no points, so reading element 2 there would go outside the array.
        if (c.points > 0) {
            EXPECT_FLOAT_EQ(o->shapePoints[2].y, 6.0f);
        }
        // The event list starts where the physics fields end, so a reader that took the wrong
        // number of fields for a version would misread the events.
        EXPECT_NE(Object_FindEvent(o, 0, 0), nullptr) << "event lists follow the physics fields";
        EventCode* other = Object_FindEvent(o, 7, 10);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->code, nullptr) << "an empty action list binds no code";
        EXPECT_EQ(InternalObjectIndex, 2);
    }
}

TEST_F(WorldTest, SpriteWordKeepsHighFlagsWhole)
{
    struct Case {
        uint32_t word;
        int32_t sprite;
    };
    // The top bit alone is dropped, 0x80000005 giving 5. The all-ones word must stay -1 and not
    // lose its top bit, and 0x10000002 keeps its high bit as part of the index.
    for (const Case& c : {Case{0x80000005u, 5}, Case{0xFFFFFFFFu, -1}, Case{0x10000002u, 0x10000002}}) {
        ObjtDefinition def;
        ObjectRecordDefinition r = record("o", -1, {});
        r.sprite = int32_t(c.word);
        def.objects.push_back(r);
        ASSERT_TRUE(load_objects(def));
        EXPECT_EQ(Object_FindByIndex(0)->sprite, c.sprite) << std::hex << c.word;
    }
    EXPECT_TRUE(Object_SpriteMarkerSeen());
}

// Loading must fail and yet keep what was read before the bad offset. The test edits a copy of the
// bytes from a good load and calls the loader on them directly.
TEST_F(WorldTest, DamagedChunkKeepsObjectsReadBeforeTheDamage)
{
    ObjtDefinition def = five_objects();
    ASSERT_TRUE(load_objects(def));
    // Point the fourth record offset outside the file, then load the same bytes again.
    std::vector<uint8_t> file = file_;
    const uint8_t* body = nullptr;
    // The body begins 8 bytes after the tag: 4 for the tag and 4 for the chunk size. The loop does
    // not stop at a match, so the last one counts.
    for (size_t at = 0; at + 8 < file.size(); ++at)
        if (std::memcmp(file.data() + at, "OBJT", 4) == 0) body = file.data() + at + 8;
    ASSERT_NE(body, nullptr);
    const size_t bodyAt = size_t(body - file.data());
    // The body opens with a 4-byte record count, followed by 4-byte record offsets, so the fourth
    // offset lies at 4 + 3 * 4 = 16. The new value points 100 bytes past the end of the file.
    runtime::FileView::store_u32(file.data() + bodyAt + 4 + 3 * 4, uint32_t(file.size() + 100));
    const uint32_t size = runtime::FileView::load_u32(file.data() + bodyAt - 4);
    // The registered view must cover the edited copy, which is a local vector. It is replaced by
    // an empty view further down, before the vector is destroyed.
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
    EXPECT_FALSE(Object_Load(file.data() + bodyAt, size, file.data()));
    EXPECT_NE(Object_FindByIndex(2), nullptr);
    EXPECT_EQ(Object_FindByIndex(3), nullptr);
    // The internal object's index follows the record count of 5, not the three objects that were
    // read, so it is the same as after a complete load.
    EXPECT_STREQ(Object_GetName(InternalObjectIndex), "__QXInternalObject__5");

    // A count that leaves the chunk reads no record: only the internal object exists.
    runtime::FileView::store_u32(file.data() + bodyAt, 0x40000000u);
    EXPECT_FALSE(Object_Load(file.data() + bodyAt, size, file.data()));
    runtime::set_loaded_game_file(runtime::FileView{});
    EXPECT_EQ(InternalObjectIndex, 0);
    EXPECT_STREQ(Object_GetName(0), "__QXInternalObject__0");
    EXPECT_EQ(Object_Count(), 1);
}

// Object 0 can inherit the collision with 3 only after its parent 1 has spread its collision with
// 2 to 3. Going through the table in index order would prepare 0 too early, so parents have to be
// prepared first.
TEST_F(WorldTest, ParentsArePreparedFirstWhateverTheTableOrder)
{
    // 0 inherits from 1, which collides with 2; 2 has the child 3. 0 comes first in the table.
    ObjtDefinition def;
    def.objects.push_back(record("oLate", 1, {}));
    def.objects.push_back(record("oMid", -1, {{4, 2, 1}}));
    def.objects.push_back(record("oTarget", -1, {}));
    def.objects.push_back(record("oTargetChild", 2, {}));
    ASSERT_TRUE(load_objects(def));
    EventCode* spread = Object_FindEvent(Object_FindByIndex(0), 4, 3);
    ASSERT_NE(spread, nullptr);
    EXPECT_EQ(spread->owner, 1);
    // The internal object is left out because the flag is required only of the objects that came
    // from records.
    Object_ForEach([](ObjectDefinition* o) {
        if (o->index != InternalObjectIndex) {
            EXPECT_NE(o->flags & OBJECT_COLLISIONS_PREPARED, 0) << o->index;
        }
    });
}

TEST_F(WorldTest, EventKeysAndMapGrowth)
{
    // The type sits in the high 32 bits and the subtype in the low ones. A negative subtype fills
    // the high half with ones, so types 4 and 0 look alike there; a non-negative one such as 10
    // leaves type 7 readable.
    EXPECT_EQ(EventKey_Make(4, -1) >> 32, 0xFFFFFFFFull);
    EXPECT_EQ(EventKey_Make(0, -7) >> 32, 0xFFFFFFFFull);
    EXPECT_EQ(EventKey_Make(7, 10), (7ull << 32) | 10u);

    ObjectDefinition* o = make_object(0, "o");
    for (int32_t sub = 0; sub < 5; ++sub) add_event(o, 7, sub);
    // Five entries still fit in a capacity of 8; the sixth doubles it to 16.
    EXPECT_EQ(o->events.capacity(), 8);
    add_event(o, 7, 5);
    EXPECT_EQ(o->events.capacity(), 16);
    // Subtypes -3 and 3 must be separate keys, so the sign may not be lost on the way into the
    // map.
    add_event(o, 6, -3);
    EXPECT_NE(Object_FindEvent(o, 6, -3), nullptr);
    EXPECT_EQ(Object_FindEvent(o, 6, 3), nullptr);
    // Growing changes where keys belong, so the entries added before it must still be found
    // afterwards.
    for (int32_t sub = 0; sub < 6; ++sub) EXPECT_NE(Object_FindEvent(o, 7, sub), nullptr) << sub;
}

TEST_F(WorldTest, FindByNameIsCaseSensitiveAndTakesTableOrder)
{
    make_object(600, "oSame");
    make_object(88, "oSame");  // same bucket (600 AND 511 = 88), joined later
    make_object(3, "oOther");
    // Both objects share bucket 88, and the one that joined first wins, although 88 is the lower
    // index. Lookup by index must still get past 600 to reach 88 in that bucket.
    EXPECT_EQ(Object_FindByName("oSame"), 600);
    EXPECT_EQ(Object_FindByName("osame"), -1);
    EXPECT_EQ(Object_FindByName(nullptr), -1);
    EXPECT_EQ(Object_FindByIndex(88)->index, 88);
}

TEST_F(WorldTest, ReparentingRemovesAndInheritsAgain)
{
    ObjectDefinition* a = make_object(0, "oA");
    ObjectDefinition* b = make_object(1, "oB");
    ObjectDefinition* c = make_object(2, "oC", 0);
    add_event(a, 3, 0);
    add_event(a, 0, 0);
    add_event(b, 3, 0);
    add_event(b, 8, 0);
    add_event(c, 0, 0);
    // The events were added by hand after the objects were made, so the link step must come last
    // for oC to inherit them. It gains oA's step but keeps its own event (0, 0), since an existing
    // key is not replaced.
    Object_LinkParentsAndEvents();
    EXPECT_EQ(Object_FindEvent(c, 3, 0)->owner, 0);
    EXPECT_EQ(Object_FindEvent(c, 0, 0)->owner, 2);

    // object_set_parent: remove inherited entries, store the new parent index, inherit again.
    Object_RemoveInheritedEvents(c);
    EXPECT_EQ(c->events.count(), 1);
    // The order matters: inheriting does not replace keys already present, so oA's step would stay
    // in oC's table if it were not removed before the parent index changes.
    c->parentIndex = 1;
    Object_InheritEvents(c);
    EXPECT_EQ(Object_FindEvent(c, 3, 0)->owner, 1);
    EXPECT_EQ(Object_FindEvent(c, 8, 0)->owner, 1);
    EXPECT_EQ(Object_FindEvent(c, 0, 0)->owner, 2);

    // A parent cycle made at run time does not hang the walks.
    a->parentIndex = 2;
    c->parentIndex = 0;
    Object_InheritEvents(a);
    EXPECT_TRUE(Object_IsDescendantOf(a, 2));
    EXPECT_FALSE(Object_IsDescendantOf(a, 1));
}

TEST_F(WorldTest, AddedAndDeletedObjectsAtRunTime)
{
    ASSERT_TRUE(load_objects(five_objects()));
    // Indices 0 to 4 come from the records and 5 is the internal object, so the new one gets 6 and
    // a name made from that index.
    EXPECT_EQ(Object_Add(), 6);
    EXPECT_STREQ(Object_GetName(6), "__QXInternalObject__6");
    EXPECT_EQ(Object_Count(), 7);

    start_room();
    // The instance belongs to object 3 but is also listed with its ancestor 2, so deleting 3 has
    // to clean up the lists of its ancestors too.
    CInstance* keep = make_instance(3, 100001);
    EXPECT_TRUE(Object_FindByIndex(2)->instancesRecursive.Contains(keep));
    EXPECT_TRUE(Object_Delete(3));
    EXPECT_TRUE(Object_Delete(3)) << "deleting a missing object also succeeds";
    EXPECT_EQ(Object_FindByIndex(3), nullptr);
    EXPECT_EQ(keep->object, nullptr) << "no instance keeps using a freed definition";
    // The index stays although the object pointer is cleared: code that reads object_index still
    // gets 3, while code that needs the definition must check the pointer for null.
    EXPECT_EQ(keep->object_index, 3);
    EXPECT_EQ(Object_FindByIndex(4)->parent, nullptr);
    EXPECT_EQ(Object_FindByIndex(2)->children.Find(3), nullptr);
    EXPECT_FALSE(Object_FindByIndex(2)->instancesRecursive.Contains(keep)) << "no list keeps the detached instance";
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

// Calls a builtin with no self and no other instance, which the object builtins used here do not
// need. The arguments are taken by value because the routine receives a pointer to non-const
// values. Only the numeric part of the result is returned.
double call_object(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args)
{
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result.real;
}

// Returns the message of the error that the builtin raises, or an empty string when it raises
// none, so comparing with "" checks for success.
std::string object_error(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args)
{
    try {
        call_object(routine, std::move(args));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

TEST_F(WorldTest, ARefusedParentChangeKeepsTheParentAndItsEvents)
{
    ASSERT_TRUE(load_objects(five_objects()));
    const auto r = [](double d) { return RValue_MakeReal(d); };
    // oP (2) onto its own grandchild oPGrand (4).
    ObjectDefinition* grand = Object_FindByIndex(4);
    ObjectDefinition* p = Object_FindByIndex(2);
    // This event is added after loading, so the descendants do not have it yet. Inheriting is
    // repeated from the nearer one, 3, to the further one, 4, so that the entry can pass down the
    // chain.
    add_event(p, 3, 0);
    Object_InheritEvents(Object_FindByIndex(3));
    Object_InheritEvents(grand);
    ASSERT_EQ(Object_FindEvent(grand, 3, 0)->owner, 2);
    ObjectDefinition* child = Object_FindByIndex(1);
    const int32_t child_events = child->events.count();
    // Object 4 already reaches 2 through 3, so making it the parent of 2 would close the ring 2,
    // 4, 3, 2. The check has to come before any change, as the parent index and the event count
    // below must be untouched.
    EXPECT_EQ(object_error(world::Fobject_set_parent, {r(2), r(4)}), "Creating a cycle in the parent relation.");
    EXPECT_EQ(p->parentIndex, -1);
    EXPECT_EQ(object_error(world::Fobject_set_parent, {r(1), r(42)}), "Setting a non-existing parent.");
    EXPECT_EQ(child->parentIndex, 0);
    EXPECT_EQ(child->events.count(), child_events) << "inherited events kept";
    EXPECT_EQ(Object_FindEvent(child, 4, 2)->owner, 0);

    // Ancestors: not itself, the grandparent yes, and after removal the no-parent value.
    EXPECT_EQ(call_object(world::Fobject_is_ancestor, {r(4), r(4)}), 0);
    EXPECT_EQ(call_object(world::Fobject_is_ancestor, {r(4), r(2)}), 1);
    // The negative index -5 means no parent and is stored as -1, which is what object_get_parent
    // then returns.
    EXPECT_EQ(object_error(world::Fobject_set_parent, {r(1), r(-5)}), "");
    EXPECT_EQ(call_object(world::Fobject_get_parent, {r(1)}), -1);
    EXPECT_EQ(Object_FindEvent(child, 4, 2), nullptr) << "inherited events gone";
    EXPECT_NE(Object_FindEvent(child, 3, 0), nullptr) << "own events stay";
    // The no-parent value counts as an ancestor of an object without a parent: -1 matches the
    // parent index stored for object 1.
    EXPECT_EQ(call_object(world::Fobject_is_ancestor, {r(1), r(-1)}), 1);
    EXPECT_EQ(object_error(world::Fobject_set_parent, {r(1), r(2)}), "");
    EXPECT_EQ(call_object(world::Fobject_get_parent, {r(1)}), 2);
    // The new parent oP has a step event since the addition above, so owner 1 shows that the
    // child's own step still wins over it.
    EXPECT_EQ(Object_FindEvent(child, 3, 0)->owner, 1);

    // The getters raise nothing for an object that does not exist; they return a default, -1 for
    // the sprite and 0 for solid.
    EXPECT_EQ(call_object(world::Fobject_get_sprite, {r(99)}), -1);
    EXPECT_EQ(call_object(world::Fobject_get_solid, {r(99)}), 0);
    call_object(world::Fobject_set_solid, {r(1), RValue_MakeBool(true)});
    EXPECT_EQ(call_object(world::Fobject_get_solid, {r(1)}), 1);
    EXPECT_EQ(object_error(world::Fobject_delete, {r(99)}), "Trying to delete non-existing object.");

    // With errors suppressed the raise returns: the refusals must still change nothing.
    VMErrorSuppressGuard quiet;
    call_object(world::Fobject_set_parent, {r(2), r(4)});
    EXPECT_EQ(p->parentIndex, -1) << "no cycle";
    call_object(world::Fobject_set_parent, {r(1), r(42)});
    EXPECT_EQ(child->parentIndex, 2);
    EXPECT_EQ(call_object(world::Fobject_delete, {r(99)}), 0) << "a refused deletion does not report success";
}

}  // namespace
}  // namespace world_test
