// The sequence builtins of the "Resource.." family that make, find, destroy and set up sequences
// (its table in host/asset_builtins.cpp lists them in its order): sequence_create, _destroy,
// _exists, _get, the four getters and the four setters; the track listings and a track's keyframe
// as a ds_map.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: script errors (VM_ThrowError) with the texts in sequence_builtins.cpp; a sequence that
// is not found gives -1 without an error in the getters and setters.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

class CSequence;

namespace sequences {

// A sequence argument: an object of kind 8 as it is (in the table or not), a string by name,
// anything else by index (Arg_AsInt32); null when not found.
CSequence* Sequence_FromArgument(const RValue* args, int32_t at);

#define QX_SEQUENCE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SEQUENCE_BUILTIN(sequence_create);
QX_SEQUENCE_BUILTIN(sequence_destroy);
QX_SEQUENCE_BUILTIN(sequence_exists);
QX_SEQUENCE_BUILTIN(sequence_get);
QX_SEQUENCE_BUILTIN(sequence_get_name);
QX_SEQUENCE_BUILTIN(sequence_get_length);
QX_SEQUENCE_BUILTIN(sequence_get_fps);
QX_SEQUENCE_BUILTIN(sequence_get_loopmode);
QX_SEQUENCE_BUILTIN(sequence_name);
QX_SEQUENCE_BUILTIN(sequence_length);
QX_SEQUENCE_BUILTIN(sequence_fps);
QX_SEQUENCE_BUILTIN(sequence_loopmode);
QX_SEQUENCE_BUILTIN(sequence_get_tracks);
QX_SEQUENCE_BUILTIN(sequence_track_get_name);
QX_SEQUENCE_BUILTIN(sequence_track_get_type);
QX_SEQUENCE_BUILTIN(sequence_track_get_animcurves);
QX_SEQUENCE_BUILTIN(sequence_track_get_numkeyframes);
QX_SEQUENCE_BUILTIN(sequence_track_get_keyframe);
QX_SEQUENCE_BUILTIN(sequence_track_get_tracks);
QX_SEQUENCE_BUILTIN(sequence_get_objects);
QX_SEQUENCE_BUILTIN(sequence_track_new);
QX_SEQUENCE_BUILTIN(sequence_keyframe_new);
QX_SEQUENCE_BUILTIN(sequence_keyframedata_new);
QX_SEQUENCE_BUILTIN(sequence_instance_override_object);
#undef QX_SEQUENCE_BUILTIN

}  // namespace sequences
