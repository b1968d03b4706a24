// The skeleton builtins: animations, tracks, skins, attachments, slots, bones and bounds of the
// calling instance's skeleton animator; listings of a skeleton sprite's contents into ds_lists;
// and the skeleton draws. Builtins on the caller do nothing and keep their default result when the
// caller has no animator (its sprite is not a skeleton sprite). List arguments must name a live
// ds_list ("Data structure with index does not exist."); a bone builtin's map that does not exist
// gives 0.
//
// skeleton_find_slot returns an empty array; the slots found reach the caller through its list.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

#define QX_SKELETON_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SKELETON_BUILTIN(Fskeleton_animation_set);
QX_SKELETON_BUILTIN(Fskeleton_animation_get);
QX_SKELETON_BUILTIN(Fskeleton_animation_mix);
QX_SKELETON_BUILTIN(Fskeleton_animation_set_ext);
QX_SKELETON_BUILTIN(Fskeleton_animation_get_duration);
QX_SKELETON_BUILTIN(Fskeleton_animation_get_frames);
QX_SKELETON_BUILTIN(Fskeleton_animation_clear);
QX_SKELETON_BUILTIN(Fskeleton_skin_set);
QX_SKELETON_BUILTIN(Fskeleton_skin_get);
QX_SKELETON_BUILTIN(Fskeleton_attachment_set);
QX_SKELETON_BUILTIN(Fskeleton_attachment_get);
QX_SKELETON_BUILTIN(Fskeleton_attachment_create);
QX_SKELETON_BUILTIN(Fskeleton_attachment_create_colour);
QX_SKELETON_BUILTIN(Fskeleton_collision_draw_set);
QX_SKELETON_BUILTIN(Fskeleton_bone_data_get);
QX_SKELETON_BUILTIN(Fskeleton_bone_data_set);
QX_SKELETON_BUILTIN(Fskeleton_bone_state_get);
QX_SKELETON_BUILTIN(Fskeleton_bone_state_set);
QX_SKELETON_BUILTIN(Fdraw_skeleton);
QX_SKELETON_BUILTIN(Fdraw_skeleton_time);
QX_SKELETON_BUILTIN(Fdraw_skeleton_instance);
QX_SKELETON_BUILTIN(Fdraw_skeleton_collision);
QX_SKELETON_BUILTIN(Fskeleton_animation_list);
QX_SKELETON_BUILTIN(Fskeleton_skin_list);
QX_SKELETON_BUILTIN(Fskeleton_bone_list);
QX_SKELETON_BUILTIN(Fskeleton_slot_list);
QX_SKELETON_BUILTIN(Fskeleton_slot_data);
QX_SKELETON_BUILTIN(Fskeleton_slot_data_instance);
QX_SKELETON_BUILTIN(Fskeleton_slot_colour_set);
QX_SKELETON_BUILTIN(Fskeleton_slot_colour_get);
QX_SKELETON_BUILTIN(Fskeleton_slot_alpha_get);
QX_SKELETON_BUILTIN(Fskeleton_animation_get_frame);
QX_SKELETON_BUILTIN(Fskeleton_animation_set_frame);
QX_SKELETON_BUILTIN(Fskeleton_animation_get_event_frames);
QX_SKELETON_BUILTIN(Fskeleton_get_minmax);
QX_SKELETON_BUILTIN(Fskeleton_get_num_bounds);
QX_SKELETON_BUILTIN(Fskeleton_get_bounds);
QX_SKELETON_BUILTIN(Fskeleton_find_slot);
#undef QX_SKELETON_BUILTIN
