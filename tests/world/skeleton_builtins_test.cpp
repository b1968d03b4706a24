// Skeleton sprites on instances: keyed events into Other 59, the slot colour builtins, the
// animation builtins and the skeleton's bounding boxes in the instance collision tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "render/render_state.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "instance_fixture.h"
#include "runtime/ref_string.h"
#include "sprites/nine_slice.h"
#include "sprites/skeleton_fixture.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/collision.h"
#include "world/sequence_services.h"
#include "world/skeleton_builtins.h"
#include "world/sprite_info.h"
#include "world/sprite_services.h"

namespace {

using world_test::WorldTest;

// Drives skeleton sprites through instances the way game code reaches them: collision calls pose
// the skeleton, and the builtins read or change the animator behind the instance. The shared
// fixture puts one skeleton sprite into the sprite table, and a test makes its object, builds the
// object lists and then creates the instance that shows the sprite. Results come back as RValues
// whose strings, arrays and structs the test has to release. The keyed event's handler is a lambda
// without captures, so it reports through this vector, which SetUp empties so that counts start at
// zero.
std::vector<std::string> g_events;

// Fixture with a started room and one skeleton sprite. The tests make their own object 0, because
// the event test has to attach a handler before the object lists are built.
class SkeletonInstances : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        start_room();
        world::install_sprite_services();
        // The fixture keeps just the index that add_sprite returns. Instances refer to the sprite
        // by that index, not by this pointer.
        auto* sprite = new CSprite();
        sprite->SetSkeleton(skeleton_test::make_asset());
        sprite_ = sprites::add_sprite(sprite, "spr_skeleton");
        g_events.clear();
    }
    void TearDown() override
    {
        WorldTest::TearDown();
        // The skeleton's atlas page made a texture; the world's reset leaves the renderer alone.
        render::reset_state();
    }

    // Uses object 0 and the fixed id 100001, so the object must exist first and a test can call
    // this once. Further instances are made by hand with id 100002.
    CInstance* skeleton_instance(float x, float y)
    {
        CInstance* i = make_instance(0, 100001, x, y);
        i->SetSpriteIndex(sprite_);
        return i;
    }

    // Calls a builtin directly, with the instance as both self and other. The arguments are
    // released here, so tests can build them inline. The result is handed over unreleased: a
    // caller that gets a string or an array must release it.
    static RValue call(void (*fn)(RValue&, CInstance*, CInstance*, int32_t, RValue*), CInstance* self,
                       std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        fn(result, self, self, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    static RValue text(const char* s)
    {
        // Starts from undefined so that the string assignment finds a valid value to replace.
        RValue v = RValue_MakeUndefined();
        RValue_AssignString(&v, s);
        return v;
    }

    int32_t sprite_ = -1;
};

// The thirty frames 0 to 29 cross the key at frame 15 once per pass. The point (0, 0) passed to
// Collision_Point doesn't matter: the call is there because it poses the skeleton.
TEST_F(SkeletonInstances, AKeyedEventRunsOther59OncePerCrossingWithItsMap)
{
    ObjectDefinition* object = make_object(0, "oSkeleton");
    add_event(object, EVENT_OTHER, 59, [](CInstance* self, CInstance* other) {
        // The map index can be read only while the event runs. After the loop the same call is
        // expected to give -1.
        const DsMap* m = DsMap_FromIndex(world::event_data());
        // A fatal assertion inside the lambda returns from the lambda alone, so no entry is pushed
        // and the size check after the loop fails as well.
        ASSERT_NE(m, nullptr);
        g_events.push_back(std::to_string(self == other) + " " + RValue_StringTextOrEmpty(m->FindValue("name")) + " " +
                           std::to_string(int(m->FindValue("track")->real)) + " " +
                           std::to_string(int(m->FindValue("integer")->real)) + " " +
                           std::to_string(m->FindValue("float")->real) + " " +
                           RValue_StringTextOrEmpty(m->FindValue("string")));
    });
    ObjectLists_Build();
    CInstance* i = skeleton_instance(50, 50);
    ASSERT_NE(i->GetSkeletonAnimation(), nullptr);
    // The instance collision code poses the skeleton with the instance as the current one.
    for (int frame = 0; frame < 30; ++frame) {
        i->image_index = float(frame);
        i->Collision_Point(0, 0, true);
    }
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(g_events.size(), 1u) << "the event keyed at frame 15 fires once";
    // The leading 1 says that self and other are the same instance. The float 1.5 becomes 1.500000
    // because std::to_string prints six decimals.
    EXPECT_EQ(g_events[0], "1 step 0 3 1.500000 left");
    EXPECT_EQ(world::event_data(), -1);
    EXPECT_EQ(DsMap_Count(), 0) << "the event's map is destroyed after the event";
    // Round the loop again: one more crossing.
    for (int frame = 0; frame < 30; ++frame) {
        i->image_index = float(frame);
        i->Collision_Point(0, 0, true);
    }
    EXPECT_EQ(g_events.size(), 2u);
    // A pose without a current instance (a plain draw) runs no event code.
    SkeletonAnimator* a = i->GetSkeletonAnimation();
    // The two null arguments at the end leave out the instance. Frame 15 is crossed again, yet the
    // count has to stay at 2.
    for (int frame = 0; frame < 30; ++frame) a->UpdatePose(float(frame), 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(g_events.size(), 2u);
}

// Colours come back as the unsigned value of a 32-bit word with alpha in the top byte and red in
// the lowest. Read as signed, the opaque red 0xFF0000FF would be -16776961 instead of 4278190335.
TEST_F(SkeletonInstances, SlotColoursReadBackUnsignedAndAMissingSlotIsAllOnes)
{
    make_object(0, "oSkeleton");
    ObjectLists_Build();
    CInstance* i = skeleton_instance(0, 0);
    EXPECT_EQ(call(Fskeleton_slot_colour_get, i, {text("torso")}).real, 4278190335.0);
    EXPECT_EQ(call(Fskeleton_slot_colour_get, i, {text("missing")}).real, 4294967295.0);
    // A white slot reads 0xFFFFFFFF, the same number as a slot that doesn't exist, so a script
    // can't tell the two apart by this value.
    EXPECT_EQ(call(Fskeleton_slot_colour_get, i, {text("hit")}).real, 4294967295.0) << "white equals missing";
    EXPECT_EQ(call(Fskeleton_slot_colour_set, i, {text("torso"), RValue_MakeReal(0xFF8000), RValue_MakeReal(0.5)}).real, 1);
    // The alpha of 0.5 set above doesn't appear here: the colour reads back with FF in its top
    // byte, and the alpha getter reports the 0.5.
    EXPECT_EQ(call(Fskeleton_slot_colour_get, i, {text("torso")}).real, double(0xFFFF8000u));
    EXPECT_EQ(call(Fskeleton_slot_alpha_get, i, {text("torso")}).real, 0.5);
    EXPECT_EQ(call(Fskeleton_slot_alpha_get, i, {text("missing")}).real, 1.0);
    // Animations: a missing name keeps 1 and resets the image index; frames of walk at 30 fps.
    i->image_index = 7;
    EXPECT_EQ(call(Fskeleton_animation_set, i, {text("nope")}).real, 1);
    EXPECT_EQ(i->image_index, 0);
    // Frame counts are length times rate: 30 frames at 30 fps make walk one second long, and the
    // 60 of idle make it two. An unknown name gives 0.
    EXPECT_EQ(call(Fskeleton_animation_get_frames, i, {text("walk")}).real, 30);
    EXPECT_EQ(call(Fskeleton_animation_get_frames, i, {text("idle")}).real, 60);
    EXPECT_EQ(call(Fskeleton_animation_get_frames, i, {text("nope")}).real, 0);
    RValue name = call(Fskeleton_animation_get, i, {RValue_MakeReal(1)});
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "") << "track 1 is empty";
    RValue_Release(&name);
    // Not a skeleton caller: default results.
    CInstance* plain = make_instance(0, 100002);
    // The 0 separates a caller without a skeleton from a missing animation name, which gives 1
    // above. In the same way the colour getter gives -1 here and 4294967295 for a missing slot.
    EXPECT_EQ(call(Fskeleton_animation_set, plain, {text("walk")}).real, 0);
    EXPECT_EQ(call(Fskeleton_slot_colour_get, plain, {text("torso")}).real, -1);
}

// The slots found go into the caller's list, while the returned value is just an empty array. Both
// attachments cover the point (101, 99), so the order of the two names shows the draw order
// reversed.
TEST_F(SkeletonInstances, FindSlotListsTopmostFirstAndBoundsReadBack)
{
    make_object(0, "oSkeleton");
    ObjectLists_Build();
    CInstance* i = skeleton_instance(100, 100);
    const int32_t list = DsList_CreateIndex();
    RValue found = call(Fskeleton_find_slot, i, {RValue_MakeReal(101), RValue_MakeReal(99), RValue_MakeReal(list)});
    ASSERT_EQ(RValue_Kind(found), uint32_t(KIND_ARRAY)) << "an empty array, not an array kind without one";
    EXPECT_EQ(Array_GetLength(found.arr), 0);
    RValue_Release(&found);
    // The pointer is fetched once and used again after the second search, which refills the same
    // list.
    CDS_List* l = DsList_FromIndex(list);
    ASSERT_EQ(l->GetCount(), 2);
    EXPECT_STREQ(RValue_StringTextOrEmpty(l->GetItem(0)), "hit") << "drawn later, listed first";
    EXPECT_STREQ(RValue_StringTextOrEmpty(l->GetItem(1)), "torso");
    // At x = 130 the point is clear of both attachments. The two names from the first search would
    // still be there if the list were appended to.
    found = call(Fskeleton_find_slot, i, {RValue_MakeReal(130), RValue_MakeReal(99), RValue_MakeReal(list)});
    RValue_Release(&found);
    EXPECT_EQ(l->GetCount(), 0) << "the list is cleared first";

    EXPECT_EQ(call(Fskeleton_get_num_bounds, i, {}).real, 1);
    RValue box = call(Fskeleton_get_bounds, i, {RValue_MakeReal(0)});
    // Ten elements: the vertex count, the box name and four x, y pairs, so 2 + 4 * 2. Element 2 is
    // the first x, 100 - 8 = 92 for a box 16 wide around the instance.
    ASSERT_EQ(Array_GetLength(box.arr), 10);
    EXPECT_EQ(Array_GetElement(box.arr, 0)->real, 4);
    EXPECT_STREQ(RValue_StringTextOrEmpty(Array_GetElement(box.arr, 1)), "hitbox");
    EXPECT_EQ(Array_GetElement(box.arr, 2)->real, 92);
    RValue_Release(&box);
    // Index 1 is one past the single box. The array keeps its two leading elements, a count of 0
    // and an empty name, so a script can read the count without checking the length.
    box = call(Fskeleton_get_bounds, i, {RValue_MakeReal(1)});
    ASSERT_EQ(Array_GetLength(box.arr), 2);
    EXPECT_EQ(Array_GetElement(box.arr, 0)->real, 0);
    EXPECT_STREQ(RValue_StringTextOrEmpty(Array_GetElement(box.arr, 1)), "");
    RValue_Release(&box);
    RValue minmax = call(Fskeleton_get_minmax, i, {});
    ASSERT_EQ(Array_GetLength(minmax.arr), 4);
    // The box reaches 8 pixels to either side of (100, 100), which gives 92 as the first value and
    // 108 as the last.
    EXPECT_EQ(Array_GetElement(minmax.arr, 0)->real, 92);
    EXPECT_EQ(Array_GetElement(minmax.arr, 3)->real, 108);
    RValue_Release(&minmax);
}

// Passing true as the last argument has the calls test the posed box itself. At frame 0 it spans
// 92 to 108 on both axes.
TEST_F(SkeletonInstances, CollisionsTestTheBoundingBoxesOfThePose)
{
    make_object(0, "oSkeleton");
    ObjectLists_Build();
    CInstance* i = skeleton_instance(100, 100);
    // The hit box is 16 x 16 around the body, which the walk moves one pixel a frame.
    EXPECT_TRUE(i->Collision_Point(100, 100, true));
    EXPECT_FALSE(i->Collision_Point(120, 100, true));
    // Ten frames of walk move the centre from x = 100 to 110, so the box now spans 102 to 118.
    // That puts 116 inside and leaves 100 outside, and the bbox fields must follow.
    i->image_index = 10;
    EXPECT_TRUE(i->Collision_Point(116, 100, true));
    EXPECT_FALSE(i->Collision_Point(100, 100, true));
    EXPECT_EQ(i->bbox_left, 102);
    EXPECT_EQ(i->bbox_right, 118);
    EXPECT_TRUE(i->Collision_Line(90, 100, 130, 100, true));
    // The line at y = 80 passes above the box, whose top is at 92.
    EXPECT_FALSE(i->Collision_Line(90, 80, 130, 80, true));
    // The rectangle from 95 to 105 straddles the left edge at 102. The next one, 108 to 112, lies
    // between the edges and so reports no hit.
    EXPECT_TRUE(i->Collision_Rectangle(95, 95, 105, 105, true));
    EXPECT_FALSE(i->Collision_Rectangle(108, 98, 112, 102, true)) << "wholly inside touches no edge";
    // The ellipse reaches from 112 to 130 and so crosses the right edge at 118.
    EXPECT_TRUE(i->Collision_Ellipse(112, 98, 130, 102, true));
    // Two skeletons whose boxes overlap.
    CInstance* other = make_instance(0, 100002, 125, 100);
    other->SetSpriteIndex(sprite_);
    EXPECT_TRUE(i->Collision_Instance(other, true));
    other->x = 160;
    // Marked by hand after the move, so that the collision call works from the new box, 152 to
    // 168, and not from the stored one.
    other->instanceFlags |= INSTANCE_BBOX_DIRTY;
    EXPECT_FALSE(i->Collision_Instance(other, true));
}

// Member `key` of the struct held by `v` (null when absent).
const RValue* member(const RValue& v, const char* key)
{
    // The kind is tested before obj is read. Null lets a test tell an absent member from one that
    // is present and undefined.
    if (v.kind != KIND_OBJECT || v.obj == nullptr || !v.obj->HasMember(key)) return nullptr;
    return v.obj->FindMemberByName(key);
}

// An absent member gives -12345, which no expectation here uses, so it shows up as a failed
// comparison and not as a crash.
double num(const RValue* v) { return v != nullptr ? RValue_ToReal(v) : -12345; }

// The pointer leads into the array, so it must not be used once the struct that holds the array is
// released.
const RValue* element(const RValue* array, int32_t i) { return Array_GetElementChecked(array, i); }

// Skeleton and bitmap sprites share the struct but fill different members, so the test also checks
// which ones are absent. The builtin runs without an instance.
TEST_F(SkeletonInstances, SpriteGetInfoDescribesSkeletonsBitmapsAndNothingForAMissingSprite)
{
    std::string json = skeleton_test::kSkeletonJson;
    const std::string red = R"("color": "ff0000ff")";
    // Changes the first slot with this colour, the torso, to carry a dark colour and a blend mode.
    // If the text were missing from the JSON, replace would throw out_of_range instead of testing
    // an unchanged skeleton.
    json.replace(json.find(red), red.size(), red + R"(, "dark": "336699", "blend": "screen")");
    auto* dark = new CSprite();
    dark->SetSkeleton(skeleton_test::make_asset(json));
    const int32_t skeletonSprite = sprites::add_sprite(dark, "spr_dark");

    RValue info = call(Fsprite_get_info, nullptr, {RValue_MakeReal(skeletonSprite)});
    ASSERT_EQ(info.kind, KIND_OBJECT);
    EXPECT_EQ(num(member(info, "type")), 2) << "skeleton kind";
    EXPECT_EQ(RValue_StringTextOrEmpty(member(info, "name")), std::string("spr_dark"));
    EXPECT_EQ(member(info, "frames"), nullptr);
    ASSERT_NE(member(info, "num_atlas"), nullptr);
    EXPECT_EQ(num(member(info, "num_atlas")), 1);
    const RValue* pages = member(info, "atlas_textures");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(Array_GetLength(pages->arr), 1);
    EXPECT_EQ(num(element(pages, 0)), double(dark->skeleton->GetAtlasPageTexture(0)));
    // The kind is checked apart from the value, because num converts a real 0 and a false to the
    // same number.
    EXPECT_EQ(member(info, "premultiplied")->kind, KIND_BOOL);
    EXPECT_EQ(num(member(info, "premultiplied")), 0.0);
    const RValue* animations = member(info, "animation_names");
    ASSERT_NE(animations, nullptr);
    ASSERT_EQ(Array_GetLength(animations->arr), 2);
    const std::string first = RValue_StringTextOrEmpty(element(animations, 0));
    // The order of the animation names isn't part of the contract here, so either name may come
    // first.
    EXPECT_TRUE(first == "walk" || first == "idle") << first;
    const RValue* skins = member(info, "skin_names");
    ASSERT_EQ(Array_GetLength(skins->arr), 1);
    EXPECT_EQ(RValue_StringTextOrEmpty(element(skins, 0)), std::string("default"));

    const RValue* bones = member(info, "bones");
    ASSERT_NE(bones, nullptr);
    ASSERT_EQ(Array_GetLength(bones->arr), 2);
    // The parent member exists and is undefined, unlike the absent members, for which member
    // returns null.
    EXPECT_EQ(member(*element(bones, 0), "parent")->kind, KIND_UNDEFINED) << "the root has no parent";
    EXPECT_EQ(RValue_StringTextOrEmpty(member(*element(bones, 1), "parent")), std::string("root"));
    EXPECT_EQ(RValue_StringTextOrEmpty(member(*element(bones, 1), "name")), std::string("body"));
    EXPECT_EQ(num(member(*element(bones, 1), "index")), 1.0);
    EXPECT_EQ(num(member(*element(bones, 1), "scale_x")), 1.0);
    ASSERT_NE(member(*element(bones, 1), "transform_mode"), nullptr);

    const RValue* slots = member(info, "slots");
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(Array_GetLength(slots->arr), 2);
    const RValue& torso = *element(slots, 0);
    EXPECT_EQ(RValue_StringTextOrEmpty(member(torso, "name")), std::string("torso"));
    EXPECT_EQ(RValue_StringTextOrEmpty(member(torso, "bone")), std::string("body"));
    EXPECT_EQ(RValue_StringTextOrEmpty(member(torso, "attachment")), std::string("box"));
    EXPECT_EQ(num(member(torso, "red")), 1.0);
    EXPECT_EQ(num(member(torso, "green")), 0.0);
    EXPECT_EQ(num(member(torso, "blend_mode")), 3) << "screen";
    ASSERT_NE(member(torso, "dark_red"), nullptr);
    // The dark colour 336699 is split into channels from 0 to 1: 0x33 is 51 / 255 = 0.2 and 0x99
    // is 153 / 255 = 0.6.
    EXPECT_NEAR(num(member(torso, "dark_red")), 0x33 / 255.0, 1e-6);
    EXPECT_NEAR(num(member(torso, "dark_blue")), 0x99 / 255.0, 1e-6);
    const RValue& hit = *element(slots, 1);
    EXPECT_EQ(member(hit, "dark_red"), nullptr) << "no dark colour, no dark members";
    EXPECT_EQ(num(member(hit, "blend_mode")), 0);
    ASSERT_NE(member(info, "nineslice"), nullptr);
    EXPECT_EQ(member(info, "nineslice")->kind, KIND_UNDEFINED);
    // The slot, bone and page pointers above lead into this struct, so it is released after their
    // last use.
    RValue_Release(&info);

    // A bitmap sprite: "frames" from its page entries, no skeleton members.
    auto* bitmap = new CSprite();
    bitmap->own_entries = {TexturePageEntry{2, 4, 16, 16, 1, 1, 14, 14, 16, 16, 7},
                           TexturePageEntry{18, 4, 16, 16, 0, 0, 16, 16, 16, 16, 7}};
    // These point into own_entries, so that vector must not grow or be reassigned afterwards.
    bitmap->entries = {&bitmap->own_entries[0], &bitmap->own_entries[1]};
    bitmap->owns_entries = bitmap->has_entries = true;
    bitmap->frame_count = 2;
    const int32_t bitmapSprite = sprites::add_sprite(bitmap, "spr_bitmap");
    info = call(Fsprite_get_info, nullptr, {RValue_MakeReal(bitmapSprite)});
    ASSERT_EQ(info.kind, KIND_OBJECT);
    EXPECT_EQ(num(member(info, "type")), 0);
    EXPECT_EQ(num(member(info, "num_subimages")), 2);
    EXPECT_EQ(num(member(info, "frame_speed")), -1.0) << "no sequence";
    EXPECT_EQ(member(info, "bones"), nullptr);
    EXPECT_EQ(member(info, "num_atlas"), nullptr);
    const RValue* frames = member(info, "frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(Array_GetLength(frames->arr), 2);
    EXPECT_EQ(num(member(*element(frames, 1), "x")), 18);
    EXPECT_EQ(num(member(*element(frames, 0), "x_offset")), 1);
    EXPECT_EQ(num(member(*element(frames, 0), "crop_width")), 14);
    EXPECT_EQ(num(member(*element(frames, 0), "texture")), 7);
    ASSERT_NE(member(info, "nineslice"), nullptr);
    EXPECT_EQ(member(info, "nineslice")->kind, KIND_UNDEFINED) << "no nine-slice settings";
    RValue_Release(&info);

    // With nine-slice settings, "nineslice" is the sprite's own struct.
    auto* settings = new CNineSliceData();
    bitmap->SetNineSliceData(settings);
    info = call(Fsprite_get_info, nullptr, {RValue_MakeReal(bitmapSprite)});
    ASSERT_EQ(member(info, "nineslice")->kind, KIND_OBJECT);
    // The same pointer, not a copy: a script that changes the returned struct changes the sprite's
    // settings.
    EXPECT_EQ(member(info, "nineslice")->obj, settings);
    RValue_Release(&info);
    // The sprite (and the collector proxy its settings made) goes before the collector's objects.
    Sprite_Delete(bitmapSprite);

    info = call(Fsprite_get_info, nullptr, {RValue_MakeReal(9999)});
    EXPECT_EQ(info.kind, KIND_UNDEFINED) << "a missing sprite: undefined, nothing raised";
}

}  // namespace
