// The asset lookup and asset tag builtins, and the "Resource.." family's registration table.
//
// Tag arguments are one string or an array of strings (Tags_ReadNames); the tag tables are the
// tag manager's (host/tag_manager.h). The tag builtins test their own argument counts.
#include "host/asset_builtins.h"

#include <vector>

#include "builtins/script_builtins.h"
#include "host/tag_manager.h"
#include "render/effect_instance.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "sequences/anim_curve_script.h"
#include "sequences/sequence_builtins.h"
#include "sequences/timeline_builtins.h"
#include "sprites/font_builtins.h"
#include "sprites/sprite_builtins.h"
#include "sprites/texture_builtins.h"
#include "runtime/ref_string.h"
#include "world/asset_lookup.h"
#include "world/layer_fx_builtins.h"
#include "world/object_builtins.h"
#include "world/path_builtins.h"
#include "world/room_builtins.h"

namespace host {

// Turns one script argument into a flat list of C strings for the tag manager calls. The caller
// must already know that `position` is below the argument count, because args[position] is read
// with no check here; the tag builtins run count_ok first for that reason. The pointers are
// borrowed from the arguments, so the list must be used before those change or go away.
bool Tags_ReadNames(const RValue* args, int32_t position, const char* builtin, std::vector<const char*>* out)
{
    // Clearing first means a reused vector cannot mix tags from two calls. Since nothing is pushed
    // before a false return, a failed read leaves the list empty.
    out->clear();
    const RValue& arg = args[position];
    if (RValue_Kind(arg) == KIND_STRING) {
        out->push_back(Arg_AsString(args, position));
        return true;
    }
    // The kind is tested before arg.arr is touched, because that field holds an array pointer only
    // for an array value. The message counts from 1: position 1 is reported as parameter 2.
    if (RValue_Kind(arg) != KIND_ARRAY) {
        DebugConsole.Output("%s: parameter %d should be string or array of strings\n", builtin, position + 1);
        return false;
    }
    // A value can carry the array kind and still have no array behind it. Stopping here keeps the
    // null pointer from reaching Array_GetLength.
    if (arg.arr == nullptr) {
        DebugConsole.Output("%s: array parameter %d invalid\n", builtin, position + 1);
        return false;
    }
    const int32_t length = Array_GetLength(arg.arr);
    for (int32_t i = 0; i < length; ++i) {
        const RValue* element = Array_GetElement(arg.arr, i);
        // Each element is handed over as if it were an argument list of its own, hence position 0.
        // An array holding "a", 5, "b" gives two entries, "a" and "b": the number is dropped
        // without a message and leaves no gap.
        if (RValue_Kind(*element) == KIND_STRING) out->push_back(Arg_AsString(element, 0));
    }
    // An empty array, or one with no string in it, also counts as success with an empty list.
    // Callers therefore go on to the tag manager with a tag count of 0.
    return true;
}

namespace {

// Script results have no separate boolean here: true is written as the real 1.0 and false as 0.0.
void put_flag(RValue& r, bool on) { r = RValue_MakeReal(on ? 1.0 : 0.0); }

// A new empty array in the result, before anything is checked.
RefDynamicArrayOfRValue* new_result_array(RValue& r)
{
    // The returned pointer and r.arr are the same array, so a builtin that fills the pointer later
    // is filling its script result. The fields of r are written directly and nothing it held
    // before is released, so r must come in without a value that needs freeing.
    RefDynamicArrayOfRValue* array = Array_New();
    r.kind = KIND_ARRAY;
    r.flags = 0;
    r.arr = array;
    return array;
}

// The asset argument 0: by name through the asset tables, else index with the type argument at
// `type_position`. False after raising "<error_name>() - asset type argument is required".
bool resolve_asset(int32_t argc, const RValue* a, int32_t type_position, const char* error_name, AssetRef* out)
{
    // a[0] is read at once, so the argument count must have been checked before the call. For a
    // string, the lookup supplies both index and type, and a type argument that was also passed is
    // ignored.
    if (RValue_Kind(a[0]) == KIND_STRING) {
        *out = Asset_FindByName(Arg_AsString(a, 0));
        // True means only that `out` was filled. Neither a name that matched nothing nor an index
        // that names no asset is detected in this function; such a reference is passed on as it
        // is.
        return true;
    }
    // Keeps a[type_position] from being read past the arguments. With type_position 2, a call with
    // an index and tags has argc 2, and 2 <= 2 raises the error; with a third argument argc is 3
    // and a[2] is read as the type.
    if (argc <= type_position) {
        VM_ThrowError("%s() - asset type argument is required", error_name);
        return false;
    }
    out->index = Arg_AsInt32(a, 0);
    out->type = Arg_AsInt32(a, type_position);
    return true;
}

// Both bounds are inclusive, so passing 1 and 1 demands exactly one argument. After the error is
// raised it also returns false, and callers must leave on that, because their next steps index
// into the arguments.
bool count_ok(int32_t argc, int32_t low, int32_t high, const char* error_name)
{
    if (argc >= low && argc <= high) return true;
    VM_ThrowError("%s() - wrong number of arguments", error_name);
    return false;
}

// The shape shared by add, remove and the two tests: (asset, tags [, type]).
template <typename Op>
void tag_operation(RValue& r, int32_t argc, const RValue* a, const char* builtin, const char* error_name, Op op)
{
    // The result is set to false before any check, so each early return below leaves a defined
    // value. Two names are passed because raised errors use `error_name` while the console lines
    // of Tags_ReadNames use `builtin`, and the two can differ.
    put_flag(r, false);
    // This has to come first: the next steps read a[0] and a[1], which exist only once argc is
    // known to be at least 2. The upper limit of 3 leaves room for the optional type in a[2].
    if (!count_ok(argc, 2, 3, error_name)) return;
    AssetRef asset;
    // The asset is resolved before the tags are read, so a call that is wrong in both ways raises
    // the missing type error and prints no console line about the tags.
    if (!resolve_asset(argc, a, 2, error_name, &asset)) return;
    std::vector<const char*> tags;
    if (!Tags_ReadNames(a, 1, builtin, &tags)) return;
    // `op` runs while `tags` is still in scope and gets a plain pointer and count. With an empty
    // list the count is 0 and the pointer may be null, so an operation must not read the first
    // entry without looking at the count.
    put_flag(r, op(asset, tags.data(), static_cast<int32_t>(tags.size())));
}

}  // namespace

// Gives each builtin below the one signature that the registration table needs, with F put before
// the script name. The instance parameters are unnamed because no body uses them, and argc is
// marked as possibly unused because the two plain lookups never read it.
#define QX_ASSET(name) void F##name(RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, RValue* a)

// Looks the name up and keeps only the index half of the result. There is no test for a failed
// lookup, so whatever index Asset_FindByName gives for an unknown name goes to the script
// unchanged.
QX_ASSET(asset_get_index)
{
    r = RValue_MakeReal(Asset_FindByName(Arg_AsString(a, 0)).index);
}
// The same lookup as asset_get_index, keeping the type half instead. A script that needs both
// values makes two separate lookups.
QX_ASSET(asset_get_type)
{
    r = RValue_MakeReal(Asset_FindByName(Arg_AsString(a, 0)).type);
}
QX_ASSET(asset_get_tags)
{
    // The array is made before the checks so that every early return, including a wrong argument
    // count, still leaves the script an empty array and not an unset result.
    RefDynamicArrayOfRValue* names = new_result_array(r);
    // This builtin's count error names tag_get_assets.
    if (!count_ok(argc, 1, 2, "tag_get_assets")) return;
    AssetRef asset;
    // No tag argument sits between asset and type here, so the type is at position 1. A name alone
    // is enough, while an index alone has argc 1 and raises the missing type error.
    if (!resolve_asset(argc, a, 1, "asset_get_tags", &asset)) return;
    const TagList* list = TagManager_GetAssetTags(asset.index, asset.type);
    // An asset with no tag list and an array that cannot be sized both end here with the result as
    // it stands. The length must be set before the loop, since the loop writes into slots 0 to
    // count - 1 that have to exist.
    if (list == nullptr || !Array_SetLength(names, list->count)) return;
    // The list is only read and is not freed here, unlike the arrays that the two tag_get builtins
    // receive from the tag manager.
    for (int32_t i = 0; i < list->count; ++i) RValue_InitString(Array_GetElement(names, i), list->tags[i]);
}
QX_ASSET(asset_add_tags)
{
    // The lambda captures nothing; it only spreads the AssetRef into the index and type parameters
    // of the tag manager. All argument checks and the writing of the result stay in tag_operation,
    // and the returned value becomes the 1.0 or 0.0 the script sees.
    tag_operation(r, argc, a, "asset_add_tags", "asset_add_tags", [](AssetRef asset, const char** tags, int32_t n) {
        return TagManager_AddTags(asset.index, asset.type, tags, n);
    });
}
QX_ASSET(asset_remove_tags)
{
    // Takes the same path as asset_add_tags, so both accept and refuse exactly the same argument
    // shapes. Only the tag manager call differs.
    tag_operation(r, argc, a, "asset_remove_tags", "asset_remove_tags",
                  [](AssetRef asset, const char** tags, int32_t n) {
                      return TagManager_RemoveTags(asset.index, asset.type, tags, n);
                  });
}
// This builtin's error texts name it in the singular.
QX_ASSET(asset_has_tags)
{
    tag_operation(r, argc, a, "asset_has_tags", "asset_has_tag", [](AssetRef asset, const char** tags, int32_t n) {
        // The final true is the one thing that separates this query from asset_has_any_tag, which
        // passes false to the same function. Swapping the two flags would still compile and would
        // exchange the meaning of the builtins.
        return TagManager_HasTags(asset.index, asset.type, tags, n, true);
    });
}
QX_ASSET(asset_has_any_tag)
{
    tag_operation(r, argc, a, "asset_has_any_tag", "asset_has_any_tag",
                  [](AssetRef asset, const char** tags, int32_t n) {
                      return TagManager_HasTags(asset.index, asset.type, tags, n, false);
                  });
}
// Does not go through tag_operation because there is no tag argument to read: the arguments are
// the asset and, for an index, its type at position 1. It repeats the same pattern by hand, with
// false stored first and overwritten only after the checks pass.
QX_ASSET(asset_clear_tags)
{
    put_flag(r, false);
    if (!count_ok(argc, 1, 2, "asset_clear_tags")) return;
    AssetRef asset;
    if (!resolve_asset(argc, a, 1, "asset_clear_tags", &asset)) return;
    put_flag(r, TagManager_ClearTags(asset.index, asset.type));
}
QX_ASSET(tag_get_assets)
{
    // As in asset_get_tags, the empty array is in place before the checks, so a bad count or a bad
    // tag argument gives an empty array.
    RefDynamicArrayOfRValue* result = new_result_array(r);
    if (!count_ok(argc, 1, 1, "tag_get_assets")) return;
    std::vector<const char*> tags;
    if (!Tags_ReadNames(a, 0, "tag_get_assets", &tags)) return;
    // Starts at 0 and is filled in through the pointer by the tag manager call. The tag count
    // passed in and the name count coming back are separate: two tags can give five names, and the
    // result is then sized to 5.
    int32_t n = 0;
    const char** names = TagManager_GetAssetNames(tags.data(), static_cast<int32_t>(tags.size()), &n);
    if (names != nullptr && Array_SetLength(result, n)) {
        for (int32_t i = 0; i < n; ++i) RValue_InitString(Array_GetElement(result, i), names[i]);
    }
    // Kept outside the sizing test so that the block is released even when Array_SetLength fails
    // and no name is stored. It must come after the loop, which still reads from it. Only the
    // array of pointers is freed, not the texts it points to.
    if (names != nullptr) QX_FREE(names);
}
QX_ASSET(tag_get_asset_ids)
{
    RefDynamicArrayOfRValue* result = new_result_array(r);
    // Exactly two arguments are required, so the type in a[1] can be read further down without
    // another test. Unlike the asset builtins, the type is not optional here, as the first
    // argument holds tags and no asset from which a type could be found.
    if (!count_ok(argc, 2, 2, "tag_get_asset_ids")) return;
    std::vector<const char*> tags;
    if (!Tags_ReadNames(a, 0, "tag_get_asset_ids", &tags)) return;
    const int32_t type = Arg_AsInt32(a, 1);
    int32_t n = 0;
    // The type comes before the tag count in this call, whereas the other tag manager calls put
    // the count right after the tags. Both are int32_t, so exchanging them would compile without
    // an error and query the wrong thing.
    int32_t* ids = TagManager_GetAssetIds(tags.data(), type, static_cast<int32_t>(tags.size()), &n);
    if (ids != nullptr && Array_SetLength(result, n)) {
        // The ids are numbers, so each slot is assigned a real directly, where tag_get_assets has
        // to build a string value in it.
        for (int32_t i = 0; i < n; ++i) *Array_GetElement(result, i) = RValue_MakeReal(ids[i]);
    }
    // The id block belongs to this function once returned and is freed on both paths, whether or
    // not the result could be sized.
    if (ids != nullptr) QX_FREE(ids);
}

#undef QX_ASSET

namespace {

// The "Resource.." family in its order. Rows with a null routine (not built yet) register nothing
// until their subsystems land.
const runtime::BuiltinRow kResourceFamily[] = {
    {"sprite_exists", sprites::Fsprite_exists, 1},
    {"sprite_get_name", sprites::Fsprite_get_name, 1},
    {"sprite_get_number", sprites::Fsprite_get_number, 1},
    {"sprite_get_width", sprites::Fsprite_get_width, 1},
    {"sprite_get_height", sprites::Fsprite_get_height, 1},
    {"sprite_get_xoffset", sprites::Fsprite_get_xoffset, 1},
    {"sprite_get_yoffset", sprites::Fsprite_get_yoffset, 1},
    {"sprite_get_bbox_mode", sprites::Fsprite_get_bbox_mode, 1},
    {"sprite_get_bbox_left", sprites::Fsprite_get_bbox_left, 1},
    {"sprite_get_bbox_right", sprites::Fsprite_get_bbox_right, 1},
    {"sprite_get_bbox_top", sprites::Fsprite_get_bbox_top, 1},
    {"sprite_get_bbox_bottom", sprites::Fsprite_get_bbox_bottom, 1},
    {"sprite_collision_mask", sprites::Fsprite_collision_mask, 9},
    {"sprite_set_cache_size", sprites::Fsprite_set_cache_size, 2},
    {"sprite_set_cache_size_ext", sprites::Fsprite_set_cache_size_ext, 3},
    {"font_set_cache_size", sprites::Ffont_set_cache_size, 2},
    {"sprite_get_tpe", sprites::Fsprite_get_tpe, 2},
    {"sprite_set_offset", sprites::Fsprite_set_offset, 3},
    {"sprite_set_bbox_mode", sprites::Fsprite_set_bbox_mode, 2},
    {"sprite_set_bbox", sprites::Fsprite_set_bbox, 5},
    {"sprite_set_alpha_from_sprite", sprites::Fsprite_set_alpha_from_sprite, 2},
    {"sprite_add", sprites::Fsprite_add, 6},
    {"sprite_create_from_surface", sprites::Fsprite_create_from_surface, 9},
    {"sprite_add_from_surface", sprites::Fsprite_add_from_surface, 8},
    {"sprite_replace", sprites::Fsprite_replace, 7},
    {"sprite_save_strip", sprites::Fsprite_save_strip, 2},
    {"sprite_delete", sprites::Fsprite_delete, 1},
    {"sprite_duplicate", sprites::Fsprite_duplicate, 1},
    {"sprite_assign", sprites::Fsprite_assign, 2},
    {"sprite_merge", sprites::Fsprite_merge, 2},
    {"sprite_save", sprites::Fsprite_save, 3},
    {"sprite_prefetch", sprites::Fsprite_prefetch, 1},
    {"sprite_prefetch_multi", sprites::Fsprite_prefetch_multi, 1},
    {"sprite_flush", sprites::Fsprite_flush, 1},
    {"sprite_flush_multi", sprites::Fsprite_flush_multi, 1},
    {"sprite_set_speed", sprites::Fsprite_set_speed, 3},
    {"sprite_get_speed_type", sprites::Fsprite_get_speed_type, 1},
    {"sprite_get_speed", sprites::Fsprite_get_speed, 1},
    {"sprite_get_nineslice", sprites::Fsprite_get_nineslice, 1},
    {"sprite_set_nineslice", sprites::Fsprite_set_nineslice, 2},
    {"sprite_nineslice_create", sprites::Fsprite_nineslice_create, 0},
    {"texture_is_ready", sprites::Ftexture_is_ready, 1},
    {"texture_prefetch", sprites::Ftexture_prefetch, 1},
    {"texture_flush", sprites::Ftexture_flush, 1},
    {"texturegroup_get_textures", sprites::Ftexturegroup_get_textures, 1},
    {"texturegroup_get_sprites", sprites::Ftexturegroup_get_sprites, 1},
    {"texturegroup_get_fonts", sprites::Ftexturegroup_get_fonts, 1},
    {"texturegroup_get_tilesets", sprites::Ftexturegroup_get_tilesets, 1},
    {"texture_debug_messages", sprites::Ftexture_debug_messages, 1},
    {"font_exists", sprites::Ffont_exists, 1},
    {"font_get_name", sprites::Ffont_get_name, 1},
    {"font_get_fontname", sprites::Ffont_get_fontname, 1},
    {"font_get_size", sprites::Ffont_get_size, 1},
    {"font_get_bold", sprites::Ffont_get_bold, 1},
    {"font_get_italic", sprites::Ffont_get_italic, 1},
    {"font_get_first", sprites::Ffont_get_first, 1},
    {"font_get_last", sprites::Ffont_get_last, 1},
    {"font_add_enable_aa", sprites::Ffont_add_enable_aa, 1},
    {"font_add_get_enable_aa", sprites::Ffont_add_get_enable_aa, 0},
    {"font_add", sprites::Ffont_add, 6},
    {"font_add_sprite", sprites::Ffont_add_sprite, 4},
    {"font_add_sprite_ext", sprites::Ffont_add_sprite_ext, 4},
    {"font_replace_sprite", sprites::Ffont_replace_sprite, 5},
    {"font_replace_sprite_ext", sprites::Ffont_replace_sprite_ext, 5},
    {"font_delete", sprites::Ffont_delete, 1},
    {"script_exists", builtins::Fscript_exists, 1},
    {"script_get_name", builtins::Fscript_get_name, 1},
    {"script_execute", builtins::Fscript_execute, -1},
    {"script_execute_ext", builtins::Fscript_execute_ext, -1},
    {"path_exists", world::Fpath_exists, 1},
    {"path_get_name", world::Fpath_get_name, 1},
    {"path_get_length", world::Fpath_get_length, 1},
    {"path_get_kind", world::Fpath_get_kind, 1},
    {"path_get_closed", world::Fpath_get_closed, 1},
    {"path_get_precision", world::Fpath_get_precision, 1},
    {"path_get_number", world::Fpath_get_number, 1},
    {"path_get_point_x", world::Fpath_get_point_x, 2},
    {"path_get_point_y", world::Fpath_get_point_y, 2},
    {"path_get_point_speed", world::Fpath_get_point_speed, 2},
    {"path_get_x", world::Fpath_get_x, 2},
    {"path_get_y", world::Fpath_get_y, 2},
    {"path_get_speed", world::Fpath_get_speed, 2},
    {"path_set_kind", world::Fpath_set_kind, 2},
    {"path_set_closed", world::Fpath_set_closed, 2},
    {"path_set_precision", world::Fpath_set_precision, 2},
    {"path_add", world::Fpath_add, 0},
    {"path_duplicate", world::Fpath_duplicate, 1},
    {"path_assign", world::Fpath_assign, 2},
    {"path_append", world::Fpath_append, 2},
    {"path_delete", world::Fpath_delete, 1},
    {"path_add_point", world::Fpath_add_point, 4},
    {"path_insert_point", world::Fpath_insert_point, 5},
    {"path_change_point", world::Fpath_change_point, 5},
    {"path_delete_point", world::Fpath_delete_point, 2},
    {"path_clear_points", world::Fpath_clear_points, 1},
    {"path_reverse", world::Fpath_reverse, 1},
    {"path_mirror", world::Fpath_mirror, 1},
    {"path_flip", world::Fpath_flip, 1},
    {"path_rotate", world::Fpath_rotate, 2},
    {"path_rescale", world::Fpath_rescale, 3},
    {"path_shift", world::Fpath_shift, 3},
    {"timeline_exists", sequences::Ftimeline_exists, 1},
    {"timeline_get_name", sequences::Ftimeline_get_name, 1},
    {"timeline_add", sequences::Ftimeline_add, 0},
    {"timeline_delete", sequences::Ftimeline_delete, 1},
    {"timeline_moment_clear", sequences::Ftimeline_moment_clear, 2},
    {"timeline_clear", sequences::Ftimeline_clear, 1},
    {"timeline_moment_add", sequences::Ftimeline_moment_add, 3},
    {"timeline_moment_add_script", sequences::Ftimeline_moment_add_script, 3},
    {"timeline_size", sequences::Ftimeline_size, 1},
    {"timeline_max_moment", sequences::Ftimeline_max_moment, 1},
    {"object_exists", world::Fobject_exists, 1},
    {"object_get_name", world::Fobject_get_name, 1},
    {"object_get_sprite", world::Fobject_get_sprite, 1},
    {"object_get_solid", world::Fobject_get_solid, 1},
    {"object_get_visible", world::Fobject_get_visible, 1},
    {"object_get_persistent", world::Fobject_get_persistent, 1},
    {"object_get_mask", world::Fobject_get_mask, 1},
    {"object_get_parent", world::Fobject_get_parent, 1},
    {"object_get_physics", world::Fobject_get_physics, 1},
    {"object_is_ancestor", world::Fobject_is_ancestor, 2},
    {"object_set_sprite", world::Fobject_set_sprite, 2},
    {"object_set_solid", world::Fobject_set_solid, 2},
    {"object_set_visible", world::Fobject_set_visible, 2},
    {"object_set_persistent", world::Fobject_set_persistent, 2},
    {"object_set_mask", world::Fobject_set_mask, 2},
    {"object_set_parent", world::Fobject_set_parent, 2},
    {"object_add", world::Fobject_add, 0},
    {"object_delete", world::Fobject_delete, 1},
    {"object_event_clear", world::Fobject_event_clear, 3},
    {"object_event_add", world::Fobject_event_add, 4},
    {"room_exists", world::Froom_exists, 1},
    {"room_get_name", world::Froom_get_name, 1},
    {"room_set_width", world::Froom_set_width, 2},
    {"room_set_height", world::Froom_set_height, 2},
    {"room_set_caption", world::Froom_set_caption, 2},
    {"room_set_persistent", world::Froom_set_persistent, 2},
    {"room_set_background_color", world::Froom_set_background_color, 3},
    {"room_set_background_colour", world::Froom_set_background_color, 3},
    {"room_set_viewport", world::Froom_set_viewport, 7},
    {"room_get_viewport", world::Froom_get_viewport, 2},
    {"room_set_view_enabled", world::Froom_set_view_enabled, 2},
    {"room_add", world::Froom_add, 0},
    {"room_duplicate", world::Froom_duplicate, 1},
    {"room_assign", world::Froom_assign, 2},
    {"room_instance_add", world::Froom_instance_add, 4},
    {"room_instance_clear", world::Froom_instance_clear, 1},
    {"room_get_camera", world::Froom_get_camera, 2},
    {"room_set_camera", world::Froom_set_camera, 3},
    {"asset_get_index", Fasset_get_index, 1},
    {"asset_get_type", Fasset_get_type, 1},
    {"sequence_length", sequences::Fsequence_length, 2},
    {"sequence_fps", sequences::Fsequence_fps, 2},
    {"sequence_loopmode", sequences::Fsequence_loopmode, 2},
    {"sequence_name", sequences::Fsequence_name, 2},
    {"sequence_get_length", sequences::Fsequence_get_length, 1},
    {"sequence_get_fps", sequences::Fsequence_get_fps, 1},
    {"sequence_get_loopmode", sequences::Fsequence_get_loopmode, 1},
    {"sequence_get_name", sequences::Fsequence_get_name, 1},
    {"sequence_get_tracks", sequences::Fsequence_get_tracks, 1},
    {"sequence_track_get_name", sequences::Fsequence_track_get_name, 1},
    {"sequence_track_get_type", sequences::Fsequence_track_get_type, 1},
    {"sequence_track_get_animcurves", sequences::Fsequence_track_get_animcurves, 1},
    {"sequence_track_get_numkeyframes", sequences::Fsequence_track_get_numkeyframes, 1},
    {"sequence_track_get_keyframe", sequences::Fsequence_track_get_keyframe, 2},
    {"sequence_track_get_tracks", sequences::Fsequence_track_get_tracks, 1},
    {"animcurve_get", sequences::Fanimcurve_get, 1},
    {"animcurve_get_channel", sequences::Fanimcurve_get_channel, 2},
    {"animcurve_get_channel_index", sequences::Fanimcurve_get_channel_index, 2},
    {"animcurve_channel_evaluate", sequences::Fanimcurve_channel_evaluate, 2},
    {"sequence_create", sequences::Fsequence_create, 0},
    {"sequence_destroy", sequences::Fsequence_destroy, 1},
    {"sequence_get", sequences::Fsequence_get, 1},
    {"sequence_exists", sequences::Fsequence_exists, 1},
    {"animcurve_create", sequences::Fanimcurve_create, 0},
    {"animcurve_destroy", sequences::Fanimcurve_destroy, 1},
    {"animcurve_exists", sequences::Fanimcurve_exists, 1},
    {"animcurve_channel_new", sequences::Fanimcurve_channel_new, 0},
    {"animcurve_point_new", sequences::Fanimcurve_point_new, 0},
    {"sequence_keyframe_new", sequences::Fsequence_keyframe_new, 1},
    {"sequence_keyframedata_new", sequences::Fsequence_keyframedata_new, 1},
    {"sequence_track_new", sequences::Fsequence_track_new, 1},
    {"sequence_get_objects", sequences::Fsequence_get_objects, 1},
    {"sequence_instance_override_object", sequences::Fsequence_instance_override_object, 3},
    {"fx_create", Ffx_create, 1},
    {"fx_get_name", Ffx_get_name, 1},
    {"fx_get_parameter_names", Ffx_get_parameter_names, 1},
    {"fx_get_parameter", Ffx_get_parameter, 2},
    {"fx_get_parameters", Ffx_get_parameters, 1},
    {"fx_get_single_layer", Ffx_get_single_layer, 1},
    {"fx_set_parameter", Ffx_set_parameter, -1},
    {"fx_set_parameters", Ffx_set_parameters, 2},
    {"fx_set_single_layer", Ffx_set_single_layer, 2},
    {"layer_set_fx", Flayer_set_fx, 2},
    {"layer_get_fx", Flayer_get_fx, 1},
    {"layer_clear_fx", Flayer_clear_fx, 1},
    {"layer_enable_fx", Flayer_enable_fx, 2},
    {"layer_fx_is_enabled", Flayer_fx_is_enabled, 1},
    {"tag_get_asset_ids", Ftag_get_asset_ids, 2},
    {"tag_get_assets", Ftag_get_assets, 1},
    {"asset_get_tags", Fasset_get_tags, 1},
    {"asset_add_tags", Fasset_add_tags, 2},
    {"asset_remove_tags", Fasset_remove_tags, 2},
    {"asset_has_tags", Fasset_has_tags, 2},
    {"asset_has_any_tag", Fasset_has_any_tag, 2},
    {"asset_clear_tags", Fasset_clear_tags, 1},
};

}  // namespace

// The table has internal linkage, so this function is the way for other files to get its rows
// registered. Several names may share one routine: room_set_background_color and
// room_set_background_colour both lead to Froom_set_background_color, so a change there affects
// both spellings.
void register_resource_family() { runtime::register_builtin_rows(kResourceFamily); }

// The two parameters are swapped on the way through. Both are int32_t, so calling Asset_GetName or
// this wrapper with the wrong order is not caught by the compiler.
const char* asset_name_for_tags(int32_t type, int32_t index) { return Asset_GetName(index, type); }

}  // namespace host
