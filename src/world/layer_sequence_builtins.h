// The sequence element builtins: creating, finding and destroying sequence elements on layers,
// their placement, and the play state of their sequence instances (head, direction, speed scale,
// pause and play), plus sequence_instance_exists. Their rows stand in Layers_RegisterBuiltins.
//
// Thread: main thread only.
// Failure: the conventions of the layer builtins (layer_builtin_args.h): count errors, the create
// builtin's two errors, the placement setters' console line; everything else not found is silent.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace world {

#define QX_LAYER_SEQUENCE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_LAYER_SEQUENCE_BUILTIN(sequence_instance_exists);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_create);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_destroy);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_exists);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_x);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_x);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_y);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_y);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_xscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_xscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_yscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_yscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_angle);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_angle);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_headpos);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_headdir);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_speedscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_pause);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_play);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_headpos);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_headdir);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_speedscale);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_length);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_sequence);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_get_instance);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_is_paused);
QX_LAYER_SEQUENCE_BUILTIN(layer_sequence_is_finished);
#undef QX_LAYER_SEQUENCE_BUILTIN

}  // namespace world
