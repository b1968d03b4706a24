// The skeleton builtins over the calling instance's SkeletonAnimator and the sprites' assets.
#include "world/skeleton_builtins.h"

#include <cmath>
#include <string>
#include <vector>

#include "data/ds_pools.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_target.h"

namespace {

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
void set_text(RValue& result, const std::string& text) { RValue_AssignString(&result, text.c_str()); }

// Null covers both a call without an instance and an instance without an animator, so the builtins
// below need only one test before they return their default.
SkeletonAnimator* caller(CInstance* self) { return self != nullptr ? self->GetSkeletonAnimation() : nullptr; }

// A name argument; "" and non-strings count as no name.
const char* name_arg(const RValue* args, int i)
{
    // The kind is tested before the text is read, so a number passed in place of a name means no
    // name.
    if (RValue_Kind(args[i]) != KIND_STRING) return nullptr;
    const char* s = Arg_AsString(args, i);
    return s != nullptr && s[0] != 0 ? s : nullptr;
}

// Checks the kind and the asset pointer as well as the index, so callers may use s->skeleton
// without a test of their own.
CSprite* skeleton_sprite(int32_t index)
{
    CSprite* s = Sprite_Get(index);
    return s != nullptr && s->kind == kSpriteSkeleton && s->skeleton != nullptr ? s : nullptr;
}

// Used before a list id is handed to the asset or the animator, so that an id without a list ends
// the builtin with its default result.
bool live_list(int32_t list) { return DsList_FromIndex(list) != nullptr; }

// Builds the result array from reals and texts.
void set_array(RValue& result, const std::vector<RValue>& values)
{
    // The fields of result are overwritten without a release, so it must not own anything on
    // entry. If the array cannot be made, result keeps what it held.
    RefDynamicArrayOfRValue* array = Array_New();
    if (array == nullptr || !Array_SetLength(array, int32_t(values.size()))) {
        if (array != nullptr) Array_Free(array);
        return;
    }
    // The elements are copied in, so the caller still owns its values and must release any strings
    // among them, as Fskeleton_get_bounds does.
    for (size_t i = 0; i < values.size(); ++i) RValue_Copy(Array_GetElement(array, int32_t(i)), &values[i]);
    Array_StampOwner(array);
    result.arr = array;
    result.flags = 0;
    result.kind = KIND_ARRAY;
}

void set_reals(RValue& result, const std::vector<double>& reals)
{
    // Numbers own no memory, so this temporary vector needs no release afterwards.
    std::vector<RValue> values;
    for (double r : reals) values.push_back(RValue_MakeReal(r));
    set_array(result, values);
}

void caller_pose(CInstance* self, SkeletonAnimator* a)
{
    a->UpdatePose(self->GetImageIndex(), self->x, self->y, self->image_xscale, self->image_yscale, self->image_angle,
                  nullptr, nullptr);
}

// Sets the instance's image_index and the frame of track 0 back together, so the two do not
// disagree after an animation change.
void reset_frame(CInstance* self, SkeletonAnimator* a)
{
    self->image_index = 0;
    a->SetTrackFrame(0, 0);
}

// Shared body of the list builtins; the member pointer picks which names or data the asset writes.
// A sprite that is not a skeleton raises the caller's error text, while a dead list id only leaves
// -1.
void list_builtin(RValue& result, RValue* args, const char* error, void (SkeletonAsset::*list)(int32_t) const)
{
    set_real(result, -1);
    CSprite* s = skeleton_sprite(Arg_AsInt32(args, 0));
    if (s == nullptr) {
        VM_ThrowError("%s", error);
        return;
    }
    const int32_t id = Arg_AsInt32(args, 1);
    if (!live_list(id)) return;
    (s->skeleton->*list)(id);
    set_real(result, 1);
}

// Shared body of the two attachment builtins. Colour and alpha come in as parameters because the
// plain form has no arguments 8 and 9 to read. A missing sprite or a negative frame ends quietly
// with -1, a sprite of the wrong kind also prints a message.
void create_attachment(RValue& result, CInstance* self, RValue* args, uint32_t colour, float alpha)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const char* name = Arg_AsString(args, 0);
    CSprite* s = Sprite_Get(Arg_AsInt32(args, 1));
    const int32_t frame = Arg_AsInt32(args, 2);
    if (s == nullptr || frame < 0) return;
    if (s->kind != kSpriteBitmap) {
        DebugConsole_Printf("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                            s->name != nullptr ? s->name : "");
        return;
    }
    // Arguments 3 to 7 are origin x and y, the two scales and the rotation, the same order in
    // which Fskeleton_attachment_set passes its defaults.
    if (a->CreateAttachment(name, s, frame, Arg_AsFloat(args, 3), Arg_AsFloat(args, 4), Arg_AsFloat(args, 5),
                            Arg_AsFloat(args, 6), Arg_AsFloat(args, 7), colour, alpha))
        set_real(result, 1);
}

}  // namespace

void Fskeleton_animation_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, 0);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    // A false return rewinds the frame but does not change the result: 1 means only that the
    // caller has an animator.
    if (!a->SetAnimation(Arg_AsString(args, 0))) reset_frame(self, a);
    set_real(result, 1);
}

void Fskeleton_animation_set_ext(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const int32_t track = Arg_AsInt32(args, 1);
    // Only track 0 is tied to image_index through reset_frame, so a false return for a higher
    // track must not rewind the instance.
    if (!a->SetAnimationOnTrack(Arg_AsString(args, 0), track) && track == 0) reset_frame(self, a);
    set_real(result, 1);
}

void Fskeleton_animation_get(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    set_text(result, "");
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    // The track is optional; without exactly one argument track 0 is read.
    set_text(result, a->GetTrackAnimationName(argc == 1 ? Arg_AsInt32(args, 0) : 0));
}

void Fskeleton_animation_mix(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    a->SetMix(Arg_AsString(args, 0), Arg_AsString(args, 1), Arg_AsFloat(args, 2));
    // Reports that an animator was there to take the mix, not what SetMix did with the names.
    set_real(result, 1);
}

void Fskeleton_animation_clear(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The result stays 0 whether or not a track was cleared, so a script learns nothing from it.
    set_real(result, 0);
    if (SkeletonAnimator* a = caller(self)) a->ClearTrack(Arg_AsInt32(args, 0));
}

void Fskeleton_animation_get_duration(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, 0);
    if (SkeletonAnimator* a = caller(self)) set_real(result, a->GetAnimationDuration(Arg_AsString(args, 0)));
}

void Fskeleton_animation_get_frames(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, 0);
    if (SkeletonAnimator* a = caller(self)) set_real(result, a->GetAnimationFrames(Arg_AsString(args, 0)));
}

void Fskeleton_animation_get_frame(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The default is -1 because 0 is a valid frame and could not be told from a missing animator.
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self)) set_real(result, a->GetTrackFrame(Arg_AsInt32(args, 0)));
}

void Fskeleton_animation_set_frame(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, 0);
    // The frame is passed as a float, so fractions reach the animator. The result is 0 in either
    // case.
    if (SkeletonAnimator* a = caller(self)) a->SetTrackFrame(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1));
}

void Fskeleton_animation_get_event_frames(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The default is the one-element array [-1], so a script can index the result even without an
    // animator or without matching events.
    set_reals(result, {-1.0});
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const std::vector<float> frames = a->GetEventFrames(Arg_AsString(args, 0), Arg_AsString(args, 1));
    if (frames.empty()) return;
    // The default array must be released first, because set_array writes over the result without
    // freeing it.
    RValue_Release(&result);
    set_reals(result, std::vector<double>(frames.begin(), frames.end()));
}

void Fskeleton_skin_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    a->SetSkin(Arg_AsString(args, 0));
    set_real(result, 1);
}

void Fskeleton_skin_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    set_text(result, "");
    if (SkeletonAnimator* a = caller(self)) set_text(result, a->GetSkinName());
}

void Fskeleton_attachment_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const std::string slot = Arg_AsString(args, 0);
    std::string name;
    bool haveName = false;
    // Argument 1 has three forms: a string names an attachment, a number that finds a sprite uses
    // that sprite's name, and anything else leaves haveName false, so SetAttachment gets null. An
    // empty string still counts as a name here, unlike in name_arg.
    if (RValue_Kind(args[1]) == KIND_STRING) {
        name = Arg_AsString(args, 1);
        haveName = true;
    } else if (CSprite* s = Sprite_Get(Arg_AsInt32(args, 1))) {
        name = s->name != nullptr ? s->name : "";
        haveName = true;
        // An attachment already found for this slot under the sprite's name is reused. Otherwise
        // one is made from frame 0 at the sprite's origin, with scale 1, no rotation, white and
        // opaque.
        if (a->FindAttachmentName(slot.c_str(), name.c_str()) == nullptr)
            a->CreateAttachment(name.c_str(), s, 0, float(s->xorigin), float(s->yorigin), 1, 1, 0, 0xFFFFFF, 1);
    }
    a->SetAttachment(slot.c_str(), haveName ? name.c_str() : nullptr, false);
    set_real(result, 1);
}

void Fskeleton_attachment_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_text(result, "");
    if (SkeletonAnimator* a = caller(self)) set_text(result, a->GetSlotAttachment(Arg_AsString(args, 0)));
}

void Fskeleton_attachment_create(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // This form has no colour arguments, so white and full alpha stand for an untinted attachment.
    create_attachment(result, self, args, 0xFFFFFF, 1.0f);
}

void Fskeleton_attachment_create_colour(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    create_attachment(result, self, args, uint32_t(Arg_AsInt32(args, 8)), Arg_AsFloat(args, 9));
}

void Fskeleton_collision_draw_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    // Sets a flag on the animator and draws nothing itself, so the setting lasts as long as the
    // animator keeps the flag.
    a->drawCollision = Arg_AsBool(args, 0);
    set_real(result, 1);
}

void Fskeleton_bone_data_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // There are three outcomes: -1 without an animator, 0 when the animator returns false, and 1
    // when it returns true. The other bone builtins below follow the same scheme.
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self))
        set_real(result, a->GetBoneData(Arg_AsString(args, 0), Arg_AsInt32(args, 1)) ? 1 : 0);
}

void Fskeleton_bone_data_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self))
        set_real(result, a->SetBoneData(Arg_AsString(args, 0), Arg_AsInt32(args, 1)) ? 1 : 0);
}

void Fskeleton_bone_state_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self))
        set_real(result, a->GetBoneState(Arg_AsString(args, 0), Arg_AsInt32(args, 1)) ? 1 : 0);
}

void Fskeleton_bone_state_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self))
        set_real(result, a->SetBoneState(Arg_AsString(args, 0), Arg_AsInt32(args, 1)) ? 1 : 0);
}

// Draws any skeleton sprite, with or without a calling instance. The result is -1 even after
// drawing, so it is no sign of failure.
void Fdraw_skeleton(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    const int32_t index = Arg_AsInt32(args, 0);
    CSprite* s = skeleton_sprite(index);
    if (s == nullptr) return;
    // The caller poses only when the drawn sprite is its own.
    CInstance* instance = self != nullptr && self->sprite_index == index ? self : nullptr;
    // With sprite_index 4, drawing sprite 4 passes the caller's animator and instance; drawing
    // sprite 7 passes null for both.
    SkeletonAnimator* a = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    // The frame in argument 3 goes through an integer, so fractions do not reach Draw;
    // Fdraw_skeleton_time passes its argument 3 as a float.
    s->skeleton->Draw(s, name_arg(args, 1), name_arg(args, 2), float(Arg_AsInt32(args, 3)), Arg_AsFloat(args, 4),
                      Arg_AsFloat(args, 5), Arg_AsFloat(args, 6), Arg_AsFloat(args, 7), Arg_AsFloat(args, 8),
                      uint32_t(Arg_AsInt32(args, 9)), Arg_AsFloat(args, 10), a, instance);
}

void Fdraw_skeleton_time(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    CSprite* s = skeleton_sprite(Arg_AsInt32(args, 0));
    if (s == nullptr) return;
    // Neither an animator nor an instance is passed, so the calling instance has no part in this
    // drawing, even when it shows the same sprite.
    s->skeleton->DrawTime(s, name_arg(args, 1), name_arg(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4),
                          Arg_AsFloat(args, 5), Arg_AsFloat(args, 6), Arg_AsFloat(args, 7), Arg_AsFloat(args, 8),
                          uint32_t(Arg_AsInt32(args, 9)), Arg_AsFloat(args, 10));
}

void Fdraw_skeleton_instance(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    const int32_t id = Arg_AsInt32(args, 0);
    // Negative numbers are not looked up at all and end in the same message as an unknown id.
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr) {
        DebugConsole_Printf("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    SkeletonAnimator* source = instance->GetSkeletonAnimation();
    if (source == nullptr) {
        DebugConsole_Printf("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The asset comes from the instance's current sprite_index. If that sprite is not a skeleton,
    // nothing is drawn and, unlike the two cases above, nothing is printed.
    CSprite* s = skeleton_sprite(instance->sprite_index);
    if (s == nullptr) return;
    // A copy of the instance's animator, so the instance's own pose is left alone.
    SkeletonAnimator copy(nullptr, source->SpriteIndex());
    // The copy is built without an owning instance and gets its state here, so this must come
    // before Draw.
    copy.CopyFrom(*source);
    // The copy lives on the stack, so Draw must not keep its address after returning. The last
    // argument is null, so Draw gets the copied state without an instance to go with it.
    s->skeleton->Draw(s, name_arg(args, 1), name_arg(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4),
                      Arg_AsFloat(args, 5), Arg_AsFloat(args, 6), Arg_AsFloat(args, 7), Arg_AsFloat(args, 8),
                      uint32_t(Arg_AsInt32(args, 9)), Arg_AsFloat(args, 10), &copy, nullptr);
}

void Fdraw_skeleton_collision(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    CSprite* s = skeleton_sprite(Arg_AsInt32(args, 0));
    if (s == nullptr) return;
    // Takes one name instead of two, so the numbers start at argument 2, one place earlier than in
    // the other drawing builtins, and no colour or alpha is read.
    s->skeleton->DrawCollision(s, name_arg(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4),
                               Arg_AsFloat(args, 5), Arg_AsFloat(args, 6), Arg_AsFloat(args, 7));
}

void Fskeleton_animation_list(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    list_builtin(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &SkeletonAsset::ListAnimations);
}

void Fskeleton_skin_list(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    list_builtin(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &SkeletonAsset::ListSkins);
}

void Fskeleton_bone_list(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    list_builtin(result, args, "skeleton_bone_list: Sprite is not a Skeleton", &SkeletonAsset::ListBones);
}

void Fskeleton_slot_list(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    list_builtin(result, args, "skeleton_slot_list: Sprite is not a Skeleton", &SkeletonAsset::ListSlots);
}

void Fskeleton_slot_data(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    list_builtin(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &SkeletonAsset::ListSlotData);
}

// Reads the slots from the caller's own animator, where Fskeleton_slot_data asks the sprite's
// asset. No sprite argument is needed, so the list is argument 0 and a missing skeleton gives -1
// without an error.
void Fskeleton_slot_data_instance(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const int32_t id = Arg_AsInt32(args, 0);
    if (!live_list(id)) return;
    a->ListSlotStates(id);
    set_real(result, 1);
}

void Fskeleton_slot_colour_set(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    SkeletonAnimator* a = caller(self);
    if (a == nullptr) return;
    const char* slot = Arg_AsString(args, 0);
    a->SetSlotColour(slot, uint32_t(Arg_AsInt32(args, 1)));
    // Written after the colour, so argument 2 decides the alpha whatever SetSlotColour does with
    // it.
    a->SetSlotAlpha(slot, Arg_AsFloat(args, 2));
    set_real(result, 1);
}

void Fskeleton_slot_colour_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // A missing animator gives a plain -1, which stays distinct from the 4294967295 of an unknown
    // slot.
    set_real(result, -1);
    // Unsigned: 0xFFBBGGRR; an unknown slot's -1 reads 4294967295.
    if (SkeletonAnimator* a = caller(self)) set_real(result, double(uint32_t(a->GetSlotColour(Arg_AsString(args, 0)))));
}

void Fskeleton_slot_alpha_get(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    if (SkeletonAnimator* a = caller(self)) set_real(result, a->GetSlotAlpha(Arg_AsString(args, 0)));
}

void Fskeleton_get_minmax(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    float v[4] = {0, 0, 0, 0};
    if (SkeletonAnimator* a = caller(self)) {
        // GetMinMax may have written some of the values before it returns false, so all four are
        // cleared again. The script gets a four-element array in each case.
        if (!a->GetMinMax(&v[0], &v[1], &v[2], &v[3])) v[0] = v[1] = v[2] = v[3] = 0;
    }
    set_reals(result, {v[0], v[1], v[2], v[3]});
}

void Fskeleton_get_num_bounds(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    // A count of 0 can mean either no animator or an animator without bounds.
    set_real(result, 0);
    if (SkeletonAnimator* a = caller(self)) set_real(result, a->GetBoundsCount());
}

// Builds a flat array: the vertex count, the name, then the coordinates. A box with four corners
// has 8 floats, so the count is 8 / 2 = 4 and the array holds 10 elements. Without an animator or
// a matching box it is [0, ""], so the first two elements can be read in both cases.
void Fskeleton_get_bounds(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    std::vector<RValue> values;
    std::string name;
    std::vector<float> vertices;
    SkeletonAnimator* a = caller(self);
    if (a != nullptr && a->GetBoundingBox(Arg_AsInt32(args, 0), &name, &vertices)) {
        values.push_back(RValue_MakeReal(double(vertices.size() / 2)));
        // Starts as undefined so that RValue_AssignString finds a valid old value instead of
        // uninitialised memory.
        RValue text = RValue_MakeUndefined();
        RValue_AssignString(&text, name.c_str());
        values.push_back(text);
        for (float f : vertices) values.push_back(RValue_MakeReal(f));
    } else {
        values.push_back(RValue_MakeReal(0));
        RValue text = RValue_MakeUndefined();
        RValue_AssignString(&text, "");
        values.push_back(text);
    }
    set_array(result, values);
    // The array has its own copy by now, so the string made here is released once. Both branches
    // put the text at index 1; moving it means changing this index too.
    RValue_Release(&values[1]);
}

void Fskeleton_find_slot(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The slots found go into the list from argument 2. The returned array stays empty even when
    // slots are found.
    set_array(result, {});
    const int32_t list = Arg_AsInt32(args, 2);
    // The null test on self has to come before the next line, which reads its sprite_index.
    if (!live_list(list) || self == nullptr) return;
    CSprite* s = skeleton_sprite(self->sprite_index);
    SkeletonAnimator* a = caller(self);
    if (s == nullptr || a == nullptr) return;
    // The point in arguments 0 and 1 is tested against the skeleton as the caller shows it: its
    // image index, position, scales and angle are passed along with the animator.
    s->skeleton->FindSlotsAtPoint(a, self, s, self->GetImageIndex(), self->x, self->y, self->image_xscale,
                                  self->image_yscale, self->image_angle, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1),
                                  list);
}
