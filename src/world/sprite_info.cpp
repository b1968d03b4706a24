// sprite_get_info (see sprite_info.h).
#include "world/sprite_info.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/skeleton/skeleton.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sprites/nine_slice.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

namespace {

// Builds the struct that describes one sprite to a script. The common members are written first; a
// bitmap sprite then gets its frames, a skeleton sprite its atlas pages, names, bones and slots,
// and a sprite with its own sequence the sequence's messages and frame keys. Each list is built
// the same way: an array is made in a local value, its elements are filled, and the value is moved
// into the struct. When an array cannot be made, its member is left out and the rest is still
// reported.
void add_text(QXObjectBase* s, const char* key, const std::string& text) { Struct_AddString(s, key, text.c_str(), 0); }

// Moves `value` into the struct member (the member takes the only reference).
void add_moved(QXObjectBase* s, const char* key, RValue* value)
{
    // Add first, then release: the release gives up the local hold, so the array must already
    // belong to the struct. Afterwards `value` is undefined and can be used again.
    Struct_AddValue(s, key, value, 0);
    RValue_ReleaseToUndefined(value);
}

// A new array of `count` undefined elements held by `holder`; null when it cannot be made.
RefDynamicArrayOfRValue* new_array(RValue* holder, int32_t count)
{
    *holder = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_New();
    if (array == nullptr) return nullptr;
    if (!Array_SetLength(array, count)) {
        // The holder does not own the array yet, so it has to be freed by hand here; the holder
        // stays undefined.
        Array_Free(array);
        return nullptr;
    }
    Array_StampOwner(array);
    // The holder becomes an array only once the array has its full length, so callers never see a
    // half-made one.
    holder->arr = array;
    holder->flags = 0;
    holder->kind = KIND_ARRAY;
    return array;
}

// Element i of the array becomes a new plain struct; returns it.
QXObjectBase* new_struct_element(RefDynamicArrayOfRValue* array, int32_t i)
{
    // The index must lie within the length given to new_array. The struct belongs to the array
    // cell, so callers fill it through the returned pointer and do not release it.
    RValue* cell = Array_GetElement(array, i);
    Struct_NewObject(cell);
    return cell->obj;
}

// Gives one struct per frame, in frame order, so element i describes sub-image i.
void add_frames(QXObjectBase* info, const CSprite& sprite)
{
    RValue frames;
    RefDynamicArrayOfRValue* array = new_array(&frames, sprite.frame_count);
    if (array == nullptr) return;
    for (int32_t i = 0; i < sprite.frame_count; ++i) {
        QXObjectBase* f = new_struct_element(array, i);
        const TexturePageEntry* e = sprite.GetFrameEntry(i);
        // A frame without a texture page entry reads from this zeroed one, so the same code serves
        // both cases and its positions and sizes are reported as 0.
        const TexturePageEntry none{};
        const TexturePageEntry& p = e != nullptr ? *e : none;
        Struct_AddInt(f, "x", p.x, 0);
        Struct_AddInt(f, "y", p.y, 0);
        Struct_AddInt(f, "w", p.width, 0);
        Struct_AddInt(f, "h", p.height, 0);
        Struct_AddInt(f, "x_offset", p.trim_x, 0);
        Struct_AddInt(f, "y_offset", p.trim_y, 0);
        Struct_AddInt(f, "crop_width", p.crop_width, 0);
        Struct_AddInt(f, "crop_height", p.crop_height, 0);
        Struct_AddInt(f, "original_width", p.full_width, 0);
        Struct_AddInt(f, "original_height", p.full_height, 0);
        // The zeroed entry cannot supply a texture, so such a frame reports the id of its own
        // texture instead.
        Struct_AddInt(f, "texture", e != nullptr ? p.texture_id : sprite.GetFrameTextureId(i), 0);
    }
    add_moved(info, "frames", &frames);
}

// Keeps the order of `names`, so a position in the script's array is also the position in the
// skeleton's list.
void add_names(QXObjectBase* info, const char* key, const std::vector<std::string>& names)
{
    RValue value;
    RefDynamicArrayOfRValue* array = new_array(&value, int32_t(names.size()));
    if (array == nullptr) return;
    for (size_t i = 0; i < names.size(); ++i) RValue_InitString(Array_GetElement(array, int32_t(i)), names[i].c_str());
    add_moved(info, key, &value);
}

// The atlas members come from the asset itself and are added first, so they are present even when
// there is no skeleton data.
void add_skeleton(QXObjectBase* info, const SkeletonAsset& asset)
{
    const int32_t pages = asset.GetAtlasPageCount();
    Struct_AddInt(info, "num_atlas", pages, 0);
    RValue textures;
    if (RefDynamicArrayOfRValue* array = new_array(&textures, pages)) {
        for (int32_t i = 0; i < pages; ++i) *Array_GetElement(array, i) = RValue_MakeReal(asset.GetAtlasPageTexture(i));
        add_moved(info, "atlas_textures", &textures);
    }
    Struct_AddBool(info, "premultiplied", asset.IsPremultiplied(), 0);
    const skeleton::SkeletonData* data = asset.Data();
    if (data == nullptr) return;
    std::vector<std::string> names;
    for (const auto& a : data->animations) names.push_back(a->name);
    add_names(info, "animation_names", names);
    // The vector is used again for the skins; without this the skin list would begin with the
    // animation names.
    names.clear();
    for (const auto& s : data->skins) names.push_back(s->name);
    add_names(info, "skin_names", names);

    RValue bones;
    if (RefDynamicArrayOfRValue* array = new_array(&bones, int32_t(data->bones.size()))) {
        for (const skeleton::BoneData& b : data->bones) {
            // The cell is picked by the bone's own index, not by loop position, so the indices
            // must run from 0 to one less than the bone count, without repeats, for every cell to
            // be filled.
            QXObjectBase* s = new_struct_element(array, b.index);
            RValue parent = RValue_MakeUndefined();
            // A negative parent marks a root bone, whose "parent" member stays undefined.
            // Otherwise the index is turned into a name: parent 2 gives the name of bones[2].
            if (b.parent >= 0) RValue_InitString(&parent, data->bones[size_t(b.parent)].name.c_str());
            add_moved(s, "parent", &parent);
            add_text(s, "name", b.name);
            Struct_AddReal(s, "index", b.index, 0);
            Struct_AddReal(s, "length", b.length, 0);
            Struct_AddReal(s, "x", b.x, 0);
            Struct_AddReal(s, "y", b.y, 0);
            Struct_AddReal(s, "rotation", b.rotation, 0);
            Struct_AddReal(s, "scale_x", b.scaleX, 0);
            Struct_AddReal(s, "scale_y", b.scaleY, 0);
            // The kit has no shear and inherits every transform (mode 0).
            Struct_AddReal(s, "shear_x", 0, 0);
            Struct_AddReal(s, "shear_y", 0, 0);
            Struct_AddInt(s, "transform_mode", 0, 0);
        }
        add_moved(info, "bones", &bones);
    }

    RValue slots;
    if (RefDynamicArrayOfRValue* array = new_array(&slots, int32_t(data->slots.size()))) {
        for (const skeleton::SlotData& d : data->slots) {
            // As with the bones, the slot's own index chooses the cell.
            QXObjectBase* s = new_struct_element(array, d.index);
            add_text(s, "name", d.name);
            Struct_AddReal(s, "index", d.index, 0);
            // The slot must name an existing bone, as its index is used directly.
            add_text(s, "bone", data->bones[size_t(d.bone)].name);
            // A slot with no attachment in the setup data reports the text "(none)", so a script
            // should compare with that and not with an empty string.
            add_text(s, "attachment", d.attachment.empty() ? std::string("(none)") : d.attachment);
            Struct_AddReal(s, "red", d.colour.r, 0);
            Struct_AddReal(s, "green", d.colour.g, 0);
            Struct_AddReal(s, "blue", d.colour.b, 0);
            Struct_AddReal(s, "alpha", d.colour.a, 0);
            Struct_AddInt(s, "blend_mode", int32_t(d.blend), 0);
            // The dark colour members exist only for slots that have a dark colour, so a script
            // has to check for them before reading.
            if (d.hasDark) {
                Struct_AddReal(s, "dark_red", d.dark.r, 0);
                Struct_AddReal(s, "dark_green", d.dark.g, 0);
                Struct_AddReal(s, "dark_blue", d.dark.b, 0);
                Struct_AddReal(s, "dark_alpha", d.dark.a, 0);
            }
        }
        add_moved(info, "slots", &slots);
    }
}

// The keyframes of `store` whose first channel holds a key of `type`, in frame order.
std::vector<std::pair<const Keyframe*, const CTrackKeyBase*>> keys_of(const IKeyframeStore* store, KeyType type)
{
    // The pairs point into the store and own nothing, so they are valid only while the sequence
    // keeps its keyframes.
    std::vector<std::pair<const Keyframe*, const CTrackKeyBase*>> keys;
    // The null test is part of the loop condition, so a null store gives an empty list.
    for (int32_t i = 0; store != nullptr && i < store->GetKeyCount(); ++i) {
        const Keyframe* keyframe = store->Get(i);
        const CTrackKeyBase* key = Keyframe_GetFirstChannelKey(keyframe);
        // A keyframe without a key of its store's class has nothing to report and is skipped.
        if (key != nullptr && key->keyType == type) keys.emplace_back(keyframe, key);
    }
    return keys;
}

// "messages" (one struct per message of every message keyframe) and "frame_info" (one per
// keyframe of the frames track) of a sprite that plays its own sequence, each only when the
// sequence has that track.
void add_sequence_info(QXObjectBase* info, int32_t spriteIndex)
{
    // A sprite without a sequence adds neither member, which a script sees as missing members, not
    // empty arrays.
    const CSequence* sequence = SequenceManager::GetSpriteSequence(spriteIndex);
    if (sequence == nullptr) return;
    if (sequence->messageEventKeyframes != nullptr) {
        // The messages are flattened first because the array needs its length up front. A keyframe
        // at frame 10 with two messages gives two elements, both with frame 10. The texts are held
        // by pointer and read before the sequence can change.
        std::vector<std::pair<float, const std::string*>> messages;
        for (const auto& [keyframe, key] : keys_of(sequence->messageEventKeyframes, KeyType::MessageEvent))
            for (const std::string& text : static_cast<const CMessageEventKey*>(key)->messages)
                messages.emplace_back(keyframe->frame, &text);
        RValue value;
        if (RefDynamicArrayOfRValue* array = new_array(&value, int32_t(messages.size()))) {
            for (size_t i = 0; i < messages.size(); ++i) {
                QXObjectBase* m = new_struct_element(array, int32_t(i));
                Struct_AddReal(m, "frame", messages[i].first, 0);
                add_text(m, "message", *messages[i].second);
            }
            add_moved(info, "messages", &value);
        }
    }
    // The tracks are linked through prevSibling, starting from tracksHead. The walk stops at the
    // first sprite frames track it meets, or at null when there is none.
    const CSequenceBaseTrack* frames = sequence->tracksHead;
    while (frames != nullptr && frames->type != TRACK_SPRITE_FRAMES) frames = frames->prevSibling;
    if (frames != nullptr && frames->store != nullptr) {
        const auto keys = keys_of(frames->store, KeyType::SpriteFrames);
        RValue value;
        if (RefDynamicArrayOfRValue* array = new_array(&value, int32_t(keys.size()))) {
            for (size_t i = 0; i < keys.size(); ++i) {
                QXObjectBase* f = new_struct_element(array, int32_t(i));
                Struct_AddReal(f, "frame", keys[i].first->frame, 0);
                // The cast relies on keys_of, which let through only keys whose type is
                // SpriteFrames.
                Struct_AddInt(f, "image_index", static_cast<const CSpriteFramesTrackKey*>(keys[i].second)->imageIndex, 0);
            }
            add_moved(info, "frame_info", &value);
        }
    }
}

}  // namespace

void Fsprite_get_info(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    // A missing sprite raises no error: the result keeps the value it came with, so a script has
    // to test what it gets back.
    if (sprite == nullptr) return;
    // Whatever the result held is released before the new struct takes its place.
    RValue_Release(&result);
    Struct_NewObject(&result);
    QXObjectBase* info = result.obj;
    Struct_AddInt(info, "width", sprite->width, 0);
    Struct_AddInt(info, "height", sprite->height, 0);
    Struct_AddInt(info, "xoffset", sprite->xorigin, 0);
    Struct_AddInt(info, "yoffset", sprite->yorigin, 0);
    Struct_AddBool(info, "transparent", sprite->transparent, 0);
    Struct_AddBool(info, "smooth", sprite->smooth, 0);
    Struct_AddBool(info, "preload", sprite->preload, 0);
    Struct_AddInt(info, "type", sprite->kind, 0);
    Struct_AddReal(info, "bbox_left", sprite->bbox.left, 0);
    Struct_AddReal(info, "bbox_top", sprite->bbox.top, 0);
    Struct_AddReal(info, "bbox_right", sprite->bbox.right, 0);
    Struct_AddReal(info, "bbox_bottom", sprite->bbox.bottom, 0);
    Struct_AddString(info, "name", sprite->name != nullptr ? sprite->name : "", 0);
    Struct_AddInt(info, "num_subimages", sprite->frame_count, 0);
    // Speed and speed type are both -1 for a sprite without a sequence.
    Struct_AddReal(info, "frame_speed", sprite->has_sequence ? sprite->playback_speed : -1, 0);
    Struct_AddReal(info, "frame_type", sprite->has_sequence ? sprite->speed_type : -1, 0);
    // The mask list is counted when it has entries; otherwise the packed count is used. With an
    // empty list and a packed count of 3, num_masks is 3 and use_mask is true.
    const int32_t masks = sprite->masks.empty() ? sprite->packed_mask_count : int32_t(sprite->masks.size());
    Struct_AddBool(info, "use_mask", masks > 0, 0);
    Struct_AddInt(info, "num_masks", masks, 0);
    // A sprite of another kind, or a skeleton sprite without its asset, gets neither section and
    // keeps just the common members.
    if (sprite->kind == kSpriteBitmap) {
        add_frames(info, *sprite);
    } else if (sprite->kind == kSpriteSkeleton && sprite->skeleton != nullptr) {
        add_skeleton(info, *sprite->skeleton);
    }
    // The sprite's own nine-slice struct (the one sprite_get_nineslice hands out), when it has one.
    RValue nineSlice = sprite->NineSlice() != nullptr ? RValue_MakeObject(sprite->NineSlice()) : RValue_MakeUndefined();
    // The member is added in either case and is undefined for a sprite without a nine-slice. The
    // struct is shared with the sprite, so changes a script makes to it reach the sprite.
    Struct_AddValue(info, "nineslice", &nineSlice, 0);
    // The sequence is looked up by sprite index, so the argument is passed on here and not the
    // sprite pointer.
    if (sprite->has_sequence) add_sequence_info(info, Arg_AsInt32(args, 0));
}
