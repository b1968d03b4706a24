// CInstance: defaults, setters and the moved marking, sprite changes, activation, object change,
// copy, end of life and the saved-game record.
#include <memory>

#include "data/buffer.h"
#include "instance_fixture.h"
#include "runtime/ref_string.h"

namespace world_test {
namespace {

// Sprites 0 (4 frames) and 1 (2 frames) exist; sprite 1's frames come from a sequence starting
// at 5.
bool fake_sprite_exists(int32_t s) { return s == 0 || s == 1; }
// Unknown sprites also get 2 here, so a frame count of 0 for sprite 42 has to come from the
// existence check, not from this function.
int32_t fake_frames(int32_t s) { return s == 0 ? 4 : 2; }
// A false result leaves start untouched, so callers may read it just after a true one.
bool fake_sequence_start(int32_t s, float* start)
{
    if (s != 1) return false;
    *start = 5.0f;
    return true;
}

// Three objects cover the cases: a solid one with depth and mask, a plain one with sprite 0, and a
// child of the plain one. The sprite services are replaced after the base SetUp has run.
class InstanceTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        solid_ = make_object(0, "oSolid");
        solid_->flags = OBJECT_SOLID | OBJECT_VISIBLE;
        solid_->depth = 15;
        solid_->mask = 1;
        plain_ = make_object(1, "oPlain");
        plain_->flags = 0;
        plain_->sprite = 0;
        child_ = make_object(2, "oChild", 1);
        Object_LinkParentsAndEvents();
        world::InstanceServices& s = world::instance_services();
        s.sprite_exists = fake_sprite_exists;
        s.sprite_frame_count = fake_frames;
        s.sprite_sequence_start = fake_sequence_start;
    }

    ObjectDefinition* solid_ = nullptr;
    ObjectDefinition* plain_ = nullptr;
    ObjectDefinition* child_ = nullptr;
};

TEST_F(InstanceTest, NewInstanceTakesDefaultsAndItsObjectsSettings)
{
    // An arbitrary value that shows the new instance copies the current pass counter into its
    // event stamp.
    EventPassCounter = 41;
    CInstance* i = make_instance(0, 100001, 12.5f, -3.0f);
    EXPECT_EQ(i->objectKind, OBJECT_KIND_INSTANCE);
    ASSERT_NE(i->prototype, nullptr);
    EXPECT_STREQ(i->prototype->className, "[[Instance]]");
    EXPECT_GE(i->registrySlot, 0);
    EXPECT_EQ(i->eventStamp, 41);
    EXPECT_EQ(i->gravity_direction, 270.0f);
    EXPECT_EQ(i->image_blend, 0xFFFFFFu);
    EXPECT_EQ(i->image_alpha, 1.0f);
    EXPECT_EQ(i->image_xscale, 1.0f);
    EXPECT_EQ(i->image_yscale, 1.0f);
    EXPECT_EQ(i->image_speed, 1.0f);
    // -1 is the idle value of an alarm, so a new instance has all twelve idle.
    for (uint32_t a = 0; a < 12; ++a) EXPECT_EQ(i->GetAlarm(a), -1);
    EXPECT_EQ(i->layer, -1);
    EXPECT_EQ(i->xstart, 12.5f);
    EXPECT_EQ(i->xprevious, 12.5f);
    EXPECT_EQ(i->ystart, -3.0f);
    EXPECT_EQ(i->mouseHover, 2);
    EXPECT_EQ(i->depth, 15.0f);
    EXPECT_EQ(i->mask_index, 1);
    // Persistent is part of the mask although the object lacks it, so the comparison also proves
    // that the bit stays clear.
    EXPECT_EQ(i->instanceFlags & (INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT),
              INSTANCE_SOLID | INSTANCE_VISIBLE);
    EXPECT_TRUE(solid_->instances.Contains(i));
    EXPECT_FALSE(i->movedLink.list == nullptr) << "a solid instance is queued for the spatial index";

    // Object 0 exists in this fixture, so a lookup made with the stored index would have found it.
    // The null object shows that the lookup ran with -1.
    CInstance* none = new CInstance(0, 0, 100002, -1, true);
    EXPECT_EQ(none->object_index, 0) << "-1 is stored as 0";
    EXPECT_EQ(none->object, nullptr) << "the lookup uses the index as given";
    // An index without a definition is kept as given, unlike -1, and the object pointer stays
    // null.
    CInstance* missing = new CInstance(0, 0, 100003, 77, true);
    EXPECT_EQ(missing->object, nullptr);
    EXPECT_EQ(missing->object_index, 77);
}

// The shared instance prototype is freed by a reset. A struct made afterwards can take both its
// memory and its registry slot; the next instance must get a new prototype, not inherit that
// struct's members. The rounds vary the structs made before and after the prototype until, after
// the reset, a struct takes the prototype's slot and memory.
TEST_F(InstanceTest, AfterAResetInstancesTakeANewPrototypeNotAStructInTheOldOnesPlace)
{
    // Nothing holds on to these structs; they are made to take up registry slots and memory.
    auto make_structs = [](int32_t count) {
        for (int32_t i = 0; i < count; ++i) Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    };
    for (int32_t before = 0; before < 8; ++before) {
        for (int32_t after = 0; after < 8; ++after) {
            SetUp();  // resets the world and the collector, then makes the objects again
            make_structs(before);
            const QXObjectBase* old = make_instance(1, 100001)->prototype;
            ASSERT_NE(old, nullptr);
            // The slot number is saved now because the coming reset frees the prototype. From then
            // on old serves as an address to compare and must not be dereferenced.
            const int32_t oldSlot = old->registrySlot;
            make_structs(after);
            SetUp();
            // With before = 2 and slots handed out in order, the first round puts structs in slots
            // 0 and 1, the instance in 2 and the prototype in 3, counted from the first free slot.
            // Three structs now fill 0 to 2, so the next one can land in 3.
            make_structs(before + 1);  // the instance is registered before its prototype
            QXObjectBase* made = Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
            // Both address and slot must match, as either one alone would not make the new struct
            // pass for the old prototype. Rounds that don't line up are skipped.
            if (made != old || made->registrySlot != oldSlot) continue;
            // This member marks the struct. If the next instance took it for the prototype, the
            // lookup at the end of the round would find the member.
            Struct_AddInt64(made, "member_of_a_struct", 7, 0);
            QXObjectBase* prototype = make_instance(1, 100002)->prototype;
            ASSERT_NE(prototype, nullptr);
            EXPECT_NE(prototype, made);
            EXPECT_STREQ(prototype->className, "[[Instance]]");
            EXPECT_EQ(prototype->FindMemberCell(Variable_FindIdByName("member_of_a_struct")), nullptr);
        }
    }
}

// The collector's promotion moves survivors down into the slots freed below them. The shared
// prototype moves with them and must stay the prototype of every instance made afterwards.
TEST_F(InstanceTest, InstancesKeepTheirPrototypeAfterTheCollectorMovesIt)
{
    GC_SetNewObjectGeneration(0);
    // These unreferenced structs are registered ahead of the instance and its prototype, so
    // collecting them leaves free slots below the prototype for it to move into.
    for (int32_t i = 0; i < 64; ++i) Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    CInstance* first = make_instance(1, 100001);
    QXObjectBase* prototype = first->prototype;
    ASSERT_NE(prototype, nullptr);
    const int32_t slot = prototype->registrySlot;
    GC_CollectAll();
    // The slot stored in the object and the registry entry must agree after the move, since one is
    // used to find the other.
    ASSERT_EQ(GCRegistry_Get(prototype->registrySlot), prototype);
    EXPECT_LT(prototype->registrySlot, slot) << "the garbage below it was freed and it moved down";
    EXPECT_EQ(make_instance(1, 100002)->prototype, prototype);
}

TEST_F(InstanceTest, SettersMarkMovedOnlyOnChange)
{
    CInstance* i = make_instance(0, 100001, 4, 5);
    // A solid instance is queued when it is made. Unlinking it and clearing the box flag gives a
    // clean start, so whatever is set later comes from the setters.
    InstanceTree_Remove(i);
    i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    // Same coordinates as before: the setter compares first, and neither queues the instance nor
    // marks its box.
    i->SetPosition(4, 5);
    EXPECT_FALSE(i->movedLink.linked());
    EXPECT_EQ(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    i->SetPosition(4, 6);
    EXPECT_TRUE(i->movedLink.linked());
    EXPECT_NE(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    EXPECT_EQ(InstanceTree_MovedCount(), 1);
    // A different setter on an instance already queued. The count stays at 1 because the instance
    // has a single link and must not enter the list twice.
    i->SetMaskIndex(9);
    EXPECT_EQ(InstanceTree_MovedCount(), 1) << "linked once";

    i->SetAlarm(11, 30);
    // Valid alarm indexes are 0 to 11. A write to 12 is dropped, and reading it gives -1, the same
    // as an idle alarm. The index is unsigned, so 0xFFFFFFFF is the largest out-of-range case.
    i->SetAlarm(12, 30);
    EXPECT_EQ(i->GetAlarm(11), 30);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(0xFFFFFFFFu), -1);

    // An instance that is neither solid nor of a colliding object is not queued.
    CInstance* quiet = make_instance(1, 100002);
    quiet->SetPosition(50, 50);
    EXPECT_FALSE(quiet->movedLink.linked());
}

TEST_F(InstanceTest, SimpleDrawFlagFollowsScalesAndAngle)
{
    CInstance* i = make_instance(1, 100001);
    struct Step {
        float xscale, yscale, angle;
        bool simple;
    };
    // The steps run on one instance, so the flag has to come back as well as go. It needs both
    // scales at exactly 1 and the angle at 0; a mirrored scale of -1 already clears it.
    for (const Step& s : {Step{2, 1, 0, false}, Step{1, 1, 0, true}, Step{1, -1, 0, false}, Step{1, 1, 90, false},
                          Step{1, 1, 0, true}}) {
        i->SetImageXscale(s.xscale);
        i->SetImageYscale(s.yscale);
        i->SetImageAngle(s.angle);
        EXPECT_EQ((i->instanceFlags & INSTANCE_SIMPLE_DRAW) != 0, s.simple) << s.xscale << " " << s.yscale << " " << s.angle;
    }
    // Alpha is written straight to the field, which does not recompute the flag. Moving the scale
    // to 3 and back to 1 gives the setter real changes to react to, with scales and angle ending
    // up simple.
    i->image_alpha = 0.5f;
    i->SetImageXscale(3);
    i->SetImageXscale(1);
    EXPECT_EQ(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u) << "alpha below 1 is not simple";
}

TEST_F(InstanceTest, SpriteChangeResetsImageIndexOnlyWhenOutOfFrames)
{
    CInstance* i = make_instance(1, 100001);  // sprite 0, 4 frames
    EXPECT_EQ(i->sprite_index, 0);
    EXPECT_EQ(i->GetImageNumber(), 4.0f);
    // Frame 3.5 fits the 4 frames of sprite 0 but not the 2 of sprite 1, so the change resets it
    // to 0. The sequence head takes the start value of 5 from the service.
    i->image_index = 3.5f;
    i->SetSpriteIndex(1);  // 2 frames, from a sequence
    EXPECT_EQ(i->image_index, 0.0f);
    EXPECT_EQ(i->sequenceHead, 5.0f);
    // 1.9 lies within the 4 frames of sprite 0, so the position survives this change.
    i->image_index = 1.9f;
    i->SetSpriteIndex(0);
    EXPECT_EQ(i->image_index, 1.9f);
    // A missing sprite counts as having 0 frames, so any position is out of range and 1.9 falls
    // back to 0.
    i->SetSpriteIndex(42);  // no such sprite
    EXPECT_EQ(i->image_index, 0.0f);
    EXPECT_EQ(i->GetImageNumber(), 0.0f);
}

TEST_F(InstanceTest, ActivationQueuesOnceAndSetsStaleFlags)
{
    CInstance* i = make_instance(1, 100001);
    // Both flags are cleared first so that the check below sees what Deactivate itself sets.
    DeactivatedListStale = ActiveListStale = false;
    i->Deactivate();
    i->Deactivate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    EXPECT_NE(i->instanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_TRUE(DeactivatedListStale && ActiveListStale);

    // Once it sits in the deactivated list, activating queues it again (the list moves later).
    ActivationChangeList.Clear();
    // Set by hand to stand for the list move. Without this bit the instance would not count as
    // sitting in the deactivated list, which is the case tested here.
    i->instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
    i->Activate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    EXPECT_EQ(i->instanceFlags & INSTANCE_DEACTIVATED, 0u);

    ActivationChangeList.Clear();
    // This sets the state without queueing a move, so a caller that needs the lists to follow has
    // to use Deactivate instead.
    i->SetDeactivated(true);
    EXPECT_EQ(ActivationChangeList.count, 0) << "SetDeactivated leaves the change list alone";
    EXPECT_TRUE(i->IsDestroyedOrDeactivated());
}

TEST_F(InstanceTest, ObjectChangeMovesListsWhenApplied)
{
    start_room();
    CInstance* low = make_instance(1, 100001);
    CInstance* i = make_instance(1, 100002);
    low->depth = -10;
    active_.InsertByDepth(low);
    i->depth = 0;
    active_.InsertByDepth(i);

    // The new object's settings, such as depth and the solid flag, apply at once, while list
    // membership waits for ApplyObjectChange. Until then previousObject records whose lists still
    // hold the instance.
    i->ChangeObject(0);  // to the solid object, depth 15
    EXPECT_EQ(ObjectChangeList.count, 1);
    EXPECT_NE(i->instanceFlags & INSTANCE_OBJECT_CHANGED, 0u);
    EXPECT_EQ(i->previousObject, plain_);
    EXPECT_TRUE(plain_->instances.Contains(i)) << "the lists move only when the change is applied";
    EXPECT_FALSE(solid_->instances.Contains(i));
    EXPECT_EQ(i->depth, 15.0f);
    EXPECT_EQ(DepthChangeList.Find(i), 0);
    EXPECT_NE(i->instanceFlags & INSTANCE_SOLID, 0u);

    // If this overwrote previousObject, the later removal would search the lists of object 2,
    // which the instance never joined, and leave it behind in those of the plain object.
    i->ChangeObject(2);  // a second change keeps the object held at the start of the step
    EXPECT_EQ(i->previousObject, plain_);
    EXPECT_EQ(ObjectChangeList.count, 1);
    i->ChangeObject(0);

    // The list is sorted by ascending depth, so low is unlinked before its depth changes and then
    // inserted again. At 20 it belongs behind the other instance, whose pending depth is 15.
    active_.Unlink(low);
    low->depth = 20;
    active_.InsertByDepth(low);
    // Applying takes the instance out of the old object's lists, adds it to the new one's and
    // sorts it again in the active list. The count of 2 shows it was moved there, not added a
    // second time.
    i->ApplyObjectChange();
    EXPECT_EQ(i->previousObject, nullptr);
    EXPECT_FALSE(plain_->instances.Contains(i));
    EXPECT_TRUE(solid_->instances.Contains(i));
    EXPECT_EQ(active_.head, i) << "re-sorted by its new depth";
    EXPECT_EQ(i->sortDepth, 15.0f);
    EXPECT_EQ(active_.count, 2);

    world::set_layers_enabled(true);
    // The earlier changes left an entry here; clearing it lets the final count show that this
    // change queues nothing.
    DepthChangeList.Clear();
    i->depth = 3;
    i->ChangeObject(1);
    EXPECT_EQ(i->depth, 3.0f) << "with layers the depth stays";
    EXPECT_EQ(DepthChangeList.count, 0);
}

TEST_F(InstanceTest, DestroyedDuringPendingChangeLeavesEveryList)
{
    // The true argument joins the object lists, so the instance is in the child's own list and in
    // the recursive list of its parent. The id map is a separate step.
    CInstance* i = new CInstance(0, 0, 100001, 2, true);  // child of oPlain
    InstanceIdMap_Add(i);
    i->ChangeObject(0);
    EXPECT_TRUE(plain_->instancesRecursive.Contains(i));
    // The instance already points at the solid object, but its list entries are still under the
    // old one. Ending its life has to clean up there, and in the change list and id map, or they
    // would keep a dangling pointer.
    GC_FreeObject(i, false);
    // The instance is gone: the lists are searched for its address.
    auto listed = [i](const InstanceList& list) {
        // The captured pointer is compared as a plain address and not followed, because its memory
        // has been released.
        for (InstanceListNode* n = list.first; n != nullptr; n = n->next)
            if (n->instance == i) return true;
        return false;
    };
    EXPECT_FALSE(listed(plain_->instancesRecursive));
    EXPECT_FALSE(listed(child_->instances));
    EXPECT_EQ(ObjectChangeList.count, 0);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
}

TEST_F(InstanceTest, CopyTakesFieldsMembersAndState)
{
    CInstance* from = make_instance(0, 100001, 7, 8);
    from->image_angle = 45;
    from->vspeed = 2;
    from->SetAlarm(3, 9);
    from->layer = 12;
    from->EnsurePathState()->pathPosition = 0.25f;
    const int32_t hp = Variable_FindOrAddId("hp");
    const int32_t title = Variable_FindOrAddId("title");
    *from->GetMemberForWrite(hp) = RValue_MakeReal(3);
    RValue_InitString(from->GetMemberForWrite(title), "boss");

    // The target starts with another id and object and outside the object lists, so what is
    // checked below must come from the copy.
    CInstance* to = new CInstance(0, 0, 100002, 1, false);
    to->CopyFrom(*from, true);
    EXPECT_EQ(to->id, 100001);
    EXPECT_EQ(to->object, solid_);
    EXPECT_TRUE(solid_->instances.Contains(to));
    EXPECT_EQ(to->image_angle, 45.0f);
    EXPECT_EQ(to->vspeed, 2.0f);
    EXPECT_EQ(to->GetAlarm(3), 9);
    EXPECT_EQ(to->layer, 12);
    EXPECT_EQ(to->instanceFlags, from->instanceFlags);
    ASSERT_NE(to->pathState, nullptr);
    // The path state is duplicated, not shared; otherwise a step along the path by one instance
    // would move the other too.
    EXPECT_NE(to->pathState, from->pathState);
    EXPECT_EQ(to->pathState->pathPosition, 0.25f);
    EXPECT_EQ(to->GetMemberForRead(hp)->real, 3.0);
    RValue* copied = to->FindMemberCell(title);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->str, from->FindMemberCell(title)->str) << "strings are shared";
    // One reference for each of the two member cells. A copy that skipped the count would let the
    // first release free the text under the other cell.
    EXPECT_EQ(copied->str->refCount, 2);
}

// Compares two instances field by field, for use after a save and load. A new saved field needs a
// line here, or its loss would go unnoticed.
void expect_same(const CInstance& a, const CInstance& b)
{
    EXPECT_EQ(a.id, b.id);
    // A loaded instance may mark its box for recomputation; every other flag comes back as saved.
    EXPECT_EQ(a.instanceFlags & ~INSTANCE_BBOX_DIRTY, b.instanceFlags & ~INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(a.object_index, b.object_index);
    EXPECT_EQ(a.object, b.object);
    EXPECT_EQ(a.sprite_index, b.sprite_index);
    // Both arrays must list the fields in the same order, because a failure reports just the
    // position: field 7 is x, for example.
    const float af[] = {a.image_index, a.image_speed, a.image_xscale, a.image_yscale, a.image_angle, a.image_alpha,
                        a.depth, a.x, a.y, a.xstart, a.ystart, a.xprevious, a.yprevious, a.direction, a.speed,
                        a.friction, a.gravity_direction, a.gravity, a.hspeed, a.vspeed, a.bbox_left, a.bbox_top,
                        a.bbox_right, a.bbox_bottom};
    const float bf[] = {b.image_index, b.image_speed, b.image_xscale, b.image_yscale, b.image_angle, b.image_alpha,
                        b.depth, b.x, b.y, b.xstart, b.ystart, b.xprevious, b.yprevious, b.direction, b.speed,
                        b.friction, b.gravity_direction, b.gravity, b.hspeed, b.vspeed, b.bbox_left, b.bbox_top,
                        b.bbox_right, b.bbox_bottom};
    // Exact comparison is right here, since the floats are stored and read back without
    // arithmetic.
    for (size_t k = 0; k < std::size(af); ++k) EXPECT_EQ(af[k], bf[k]) << "field " << k;
    EXPECT_EQ(a.image_blend, b.image_blend);
    EXPECT_EQ(a.mask_index, b.mask_index);
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(a.GetAlarm(k), b.GetAlarm(k));
    EXPECT_EQ(a.layer, b.layer);
    // A fatal check, because the block below dereferences both states. It leaves this helper,
    // while the calling test carries on.
    ASSERT_EQ(a.pathState != nullptr, b.pathState != nullptr);
    if (a.pathState != nullptr) {
        const PathTimelineState& p = *a.pathState;
        const PathTimelineState& q = *b.pathState;
        EXPECT_EQ(p.pathIndex, q.pathIndex);
        EXPECT_EQ(p.pathPosition, q.pathPosition);
        EXPECT_EQ(p.pathPositionPrevious, q.pathPositionPrevious);
        EXPECT_EQ(p.pathSpeed, q.pathSpeed);
        EXPECT_EQ(p.pathScale, q.pathScale);
        EXPECT_EQ(p.pathOrientation, q.pathOrientation);
        EXPECT_EQ(p.pathEndAction, q.pathEndAction);
        EXPECT_EQ(p.pathXStart, q.pathXStart);
        EXPECT_EQ(p.pathYStart, q.pathYStart);
        EXPECT_EQ(p.timelineIndex, q.timelineIndex);
        EXPECT_EQ(p.timelinePositionPrevious, q.timelinePositionPrevious);
        EXPECT_EQ(p.timelinePosition, q.timelinePosition);
        EXPECT_EQ(p.timelineSpeed, q.timelineSpeed);
    }
}

TEST_F(InstanceTest, SavedRecordReadsBackEqual)
{
    CInstance* original = make_instance(0, 100007, 31.25f, -4.5f);
    // Flags that a new instance lacks, so that they can reach the loaded one through the record
    // alone.
    original->instanceFlags |= INSTANCE_CREATED | INSTANCE_TIMELINE_RUNNING | INSTANCE_WAS_OUTSIDE;
    original->image_index = 2.5f;
    original->image_angle = 30;
    original->image_blend = 0x00FF00;
    original->direction = 90;
    original->speed = 3;
    original->hspeed = 0.5f;
    original->bbox_left = 1;
    original->bbox_top = 2;
    original->bbox_right = 3;
    original->bbox_bottom = 4;
    original->instanceFlags &= ~INSTANCE_BBOX_DIRTY;  // the box above is current: saved as it stands
    original->SetAlarm(0, 5);
    original->SetAlarm(11, 60);
    original->layer = 3;
    PathTimelineState& path = *original->EnsurePathState();
    // Neighbouring values differ, so two adjacent fields swapped between writing and reading would
    // show up.
    path = PathTimelineState{4, 0.5f, 0.25f, 2.0f, 1.5f, 90.0f, 2, 10.0f, 20.0f, 6, 3.0f, 4.0f, 0.5f};
    const int32_t hp = Variable_FindOrAddId("hp");
    const int32_t title = Variable_FindOrAddId("title");
    const int32_t big = Variable_FindOrAddId("big");
    *original->GetMemberForWrite(hp) = RValue_MakeReal(12.75);
    RValue_InitString(original->GetMemberForWrite(title), "dealer");
    *original->GetMemberForWrite(big) = RValue_MakeInt64(int64_t(1) << 40);

    // Starts at 16 bytes, far less than the record, so writing also relies on the buffer growing.
    std::unique_ptr<IBuffer> buffer(IBuffer_Create(16, buffer_grow, 1));
    original->Serialise(buffer.get());
    // Writing leaves the cursor at the end of the record; reading has to begin at its start.
    buffer->Seek(0, 0);
    // Built with id 0 and the other object, outside the object lists. Loading has to replace both
    // and join the lists of the saved object.
    CInstance* loaded = new CInstance(0, 0, 0, 1, false);
    EXPECT_TRUE(loaded->Deserialise(buffer.get(), true));

    expect_same(*original, *loaded);
    EXPECT_TRUE(solid_->instances.Contains(loaded));
    EXPECT_EQ(loaded->GetMemberForRead(hp)->real, 12.75);
    RValue* text = loaded->FindMemberCell(title);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(RValue_Kind(*text), KIND_STRING);
    EXPECT_STREQ(RValue_StringText(text), "dealer");
    // 2 to the power 40 does not fit in 32 bits, so this catches a narrowed value, and reading i64
    // directly checks that the kind was kept.
    EXPECT_EQ(loaded->FindMemberCell(big)->i64, int64_t(1) << 40);
    EXPECT_EQ(loaded->members->count(), 3);
}

TEST_F(InstanceTest, LoadedRecordKeepsLayerBitAndTakesSolidFromTheObject)
{
    CInstance* original = make_instance(1, 100001);
    // Solid and on-layer are set on the instance against its object and the loading instance, so
    // the record and those two disagree and the test can tell which one wins.
    original->instanceFlags |= INSTANCE_SOLID | INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED;
    original->bbox_left = 1;
    original->bbox_top = 2;
    original->bbox_right = 3;
    original->bbox_bottom = 4;
    original->instanceFlags &= ~INSTANCE_BBOX_DIRTY;  // the box above is current: saved as it stands
    std::unique_ptr<IBuffer> buffer(IBuffer_Create(16, buffer_grow, 1));
    original->Serialise(buffer.get());

    // Items 27-30, after 26 four-byte items: left, right, top, bottom.
    RValue v = RValue_MakeUndefined();
    const float order[] = {1, 3, 2, 4};
    for (int32_t k = 0; k < 4; ++k) {
        // The offsets are 104, 108, 112 and 116. The box values 1 to 4 are all different, so the
        // swapped middle pair, right before top, is visible in the expected order.
        buffer->Peek(26 * 4 + k * 4, buffer_f32, &v);
        EXPECT_EQ(v.real, order[k]);
    }

    buffer->Seek(0, 0);
    CInstance* loaded = new CInstance(0, 0, 0, 1, false);
    loaded->Deserialise(buffer.get(), true);
    EXPECT_EQ(loaded->instanceFlags & INSTANCE_SOLID, 0u) << "solid follows the object definition";
    EXPECT_EQ(loaded->instanceFlags & INSTANCE_ON_LAYER, 0u) << "the on-layer bit keeps its current value";
    EXPECT_NE(loaded->instanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_FALSE(plain_->instances.Contains(loaded)) << "a deactivated instance does not join the lists";
}

TEST_F(InstanceTest, TruncatedOrLyingRecordIsReadSafely)
{
    CInstance* original = make_instance(1, 100001);
    *original->GetMemberForWrite(Variable_FindOrAddId("hp")) = RValue_MakeReal(1);
    std::unique_ptr<IBuffer> buffer(IBuffer_Create(16, buffer_grow, 1));
    original->Serialise(buffer.get());
    // Writing began at 0, so the cursor is now the exact length of the record.
    const int32_t written = buffer->cursor;

    // The member count word (before the last 4-byte id and the value) claims two billion members.
    std::unique_ptr<IBuffer> lying(IBuffer_Create(written, buffer_fixed, 1));
    // The copies use fixed buffers of exact size, so a read past the record really runs out of
    // data.
    buffer->CopyTo(0, written, lying.get(), 0);
    const RValue huge = RValue_MakeReal(2e9);
    // The record ends with the member count, a 4-byte id and a 12-byte value, which puts the count
    // 20 bytes before the end. 2e9 still fits a signed 32-bit word, so it arrives as a large
    // positive count.
    lying->Poke(written - 4 - 4 - 4 - 8, buffer_s32, &huge);
    CInstance* loaded = new CInstance(0, 0, 0, 1, false);
    EXPECT_FALSE(loaded->Deserialise(lying.get(), false)) << "more members claimed than bytes left";
    // Loading may keep the one real member but must not go on creating members for the claimed
    // count.
    EXPECT_LE(loaded->members != nullptr ? loaded->members->count() : 0, 1);

    // 40 bytes hold ten four-byte items. The id lies among them and is read intact, while the
    // layer comes later and reads as zero.
    std::unique_ptr<IBuffer> cut(IBuffer_Create(40, buffer_fixed, 1));
    buffer->CopyTo(0, 40, cut.get(), 0);
    CInstance* partial = new CInstance(0, 0, 0, 1, false);
    EXPECT_FALSE(partial->Deserialise(cut.get(), false)) << "a record cut in its fixed fields";
    EXPECT_EQ(partial->id, 100001);
    EXPECT_EQ(partial->layer, 0) << "values past the end read as zero";

    // Cut inside the last member's value (its 8-byte real), and cut before its id.
    for (int32_t length : {written - 4, written - 12 - 2}) {
        std::unique_ptr<IBuffer> short_value(IBuffer_Create(length, buffer_fixed, 1));
        buffer->CopyTo(0, length, short_value.get(), 0);
        CInstance* shorter = new CInstance(0, 0, 0, 1, false);
        EXPECT_FALSE(shorter->Deserialise(short_value.get(), false)) << length;
    }
    std::unique_ptr<IBuffer> whole(IBuffer_Create(written, buffer_fixed, 1));
    buffer->CopyTo(0, written, whole.get(), 0);
    // The counterpart to the cuts: the same kind of buffer at full length loads, so the failures
    // above come from the missing bytes.
    CInstance* complete = new CInstance(0, 0, 0, 1, false);
    EXPECT_TRUE(complete->Deserialise(whole.get(), false)) << "the whole record";
}

// Physics: a fake world that records the fixture it is given.
world::PhysicsFixtureDef g_fixture;
// The points are copied during the bind call, as two floats per point, so the test does not depend
// on how long the caller's array lives.
std::vector<float> g_points;
float g_offset[2];
// Reports a physics world for whatever room is passed, even null, at half a unit per pixel.
bool fake_world(Room*, float* scale)
{
    *scale = 0.5f;
    return true;
}
CPhysicsObject* fake_bind(Room*, const world::PhysicsFixtureDef& f, CInstance*, float ox, float oy)
{
    g_fixture = f;
    g_points.assign(f.points, f.points + 2 * f.pointCount);
    g_offset[0] = ox;
    g_offset[1] = oy;
    // Any non-null address will do as a body handle; the tests compare it with null and do not
    // look inside.
    return reinterpret_cast<CPhysicsObject*>(&g_fixture);
}

TEST_F(InstanceTest, PhysicsBodyFromTheObjectsShape)
{
    world::instance_services().room_physics_world = fake_world;
    world::instance_services().bind_fixture = fake_bind;
    plain_->usesPhysics = true;
    CInstance* i = make_instance(1, 100001);

    i->CreatePhysicsBody(nullptr);
    EXPECT_EQ(i->physicsBody, nullptr) << "no points: nothing is made";

    static ObjectShapePoint square[3] = {{0, 0}, {4, 0}, {4, 2}};
    plain_->shapePoints = static_cast<ObjectShapePoint*>(QX_ALLOC(sizeof square, false));
    std::memcpy(plain_->shapePoints, square, sizeof square);
    plain_->shapePointCount = 3;
    plain_->shapeKind = 2;
    // Wider than 16 bits on purpose: the fixture keeps the low half, 0x2345.
    plain_->collisionGroup = 0x12345;
    i->image_xscale = -1;
    i->CreatePhysicsBody(nullptr);
    ASSERT_NE(i->physicsBody, nullptr);
    EXPECT_EQ(g_fixture.shape, 1);
    EXPECT_EQ(g_fixture.collisionGroup, int16_t(0x2345));
    // With x scaled by -1 and the world scale of 0.5, (0,0), (4,0), (4,2) become (0,0), (-2,0),
    // (-2,1). Mirroring flips the winding, and listing the points backwards restores it.
    EXPECT_EQ(g_points, (std::vector<float>{-2, 1, -2, 0, 0, 0})) << "mirrored: reverse order";

    plain_->shapeKind = 0;
    // Clearing the handle makes the null check after the error meaningful, since the polygon body
    // would otherwise still be there.
    i->physicsBody = nullptr;
    // A circle has one radius, so scales of 2 and 1 cannot both be honoured. The call raises an
    // error that names the object and makes no body.
    i->image_xscale = 2;
    i->image_yscale = 1;
    EXPECT_EQ(error_of([&] { i->CreatePhysicsBody(nullptr); }),
              "Image scale for physics object using circle collision should not vary across axes: oPlain\n");
    EXPECT_EQ(i->physicsBody, nullptr);
    i->image_yscale = 2;
    i->CreatePhysicsBody(nullptr);
    EXPECT_EQ(g_fixture.shape, 0);
    // The shape's 4 times the image scale of 2 times the world scale of 0.5 gives a radius of 4.
    EXPECT_FLOAT_EQ(g_fixture.radius, 0.5f * 4 * 2);
    EXPECT_FLOAT_EQ(g_offset[0], 0.0f);
}

}  // namespace
}  // namespace world_test
