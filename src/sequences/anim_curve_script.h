// What game code sees of animation curves: the "AnimationCurve", "AnimationCurveChannel" and
// "CurvePoint" structs, whose fields are accessor properties of shared prototypes (every write
// records a change, so that an edited curve re-bakes before its next evaluation), and the
// animcurve builtins of the "Resource.." family (its table in host/asset_builtins.cpp lists them
// in its order).
//
// Ownership: the prototypes are made on first use and kept alive by the keep-alive container;
// sequences::reset_state forgets them. Curves, channels and points belong to the collector.
// Thread: main thread only.
// Failure: every error is a script error (VM_ThrowError) with the texts in anim_curve_script.cpp;
// the property or table keeps its old state.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"
#include "sequences/sequence_objects.h"

// Gives a curve, channel or point (object kinds 11, 12, 13) its script class and shared prototype
// when it has none yet; other objects are left alone. Returns the object.
QXObjectBase* AnimCurve_ScriptObject(QXObjectBase* object);
// Forgets the shared prototypes (the runtime's reset frees them).
void reset_anim_curve_script_state();

namespace sequences {

#define QX_CURVE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_CURVE_BUILTIN(animcurve_get);
QX_CURVE_BUILTIN(animcurve_get_channel);
QX_CURVE_BUILTIN(animcurve_get_channel_index);
QX_CURVE_BUILTIN(animcurve_channel_evaluate);
QX_CURVE_BUILTIN(animcurve_create);
QX_CURVE_BUILTIN(animcurve_destroy);
QX_CURVE_BUILTIN(animcurve_exists);
QX_CURVE_BUILTIN(animcurve_channel_new);
QX_CURVE_BUILTIN(animcurve_point_new);
#undef QX_CURVE_BUILTIN

}  // namespace sequences
