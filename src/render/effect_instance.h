// Effect objects: the script value (object kind 22) that fx_create makes and a layer's effect
// holds. It keeps its effect's description and holds the current value of each parameter as a
// member under the parameter's name (with "vnAffectsSingleLayerOnly" beside them), and the fx_*
// builtins that read and set them.
//
// Ownership: effect objects belong to the collector. Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"

struct EffectInfo;

class EffectInstance : public QXObjectBase {
public:
    explicit EffectInstance(const EffectInfo* info);
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;

    // The parameter's defaults (floats as reals; ints and bools as int32; a sampler as its sprite
    // index, -1 when no sprite has that name); more than one value gives an array.
    void SetDefaults();
    bool IsParameter(const char* name) const;

    const EffectInfo* info = nullptr;
    int32_t unique = 0;
    int64_t last_step_frame = -1;
};

// The effect object a value holds, or null.
EffectInstance* EffectInstance_FromValue(const RValue* value);
// A new effect object for the effect of that name (its description from render/effect_info.h),
// or null when it has no shader (filters) or constructor (scripted effects) to run with.
EffectInstance* EffectInstance_Create(const char* name);

// Sprite names of sampler defaults become sprite indices through this; null: -1 for all.
using SpriteIndexFn = int32_t (*)(const char* name);
void EffectInstance_SetSpriteLookup(SpriteIndexFn lookup);
// Whether a scripted effect's constructor exists; null: none does.
using ScriptExistsFn = bool (*)(const char* name);
void EffectInstance_SetScriptLookup(ScriptExistsFn lookup);

// The fx_* builtins (the resource family registers them).
#define QX_FX_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_FX_BUILTIN(Ffx_create);
QX_FX_BUILTIN(Ffx_get_name);
QX_FX_BUILTIN(Ffx_get_parameter_names);
QX_FX_BUILTIN(Ffx_get_parameter);
QX_FX_BUILTIN(Ffx_get_single_layer);
QX_FX_BUILTIN(Ffx_set_parameter);
QX_FX_BUILTIN(Ffx_set_single_layer);
#undef QX_FX_BUILTIN
