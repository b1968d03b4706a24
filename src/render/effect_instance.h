// Effect objects: the script value (object kind 22) that fx_create makes and a layer's effect
// holds. It keeps its effect's description and its host: for a filter the FilterHost
// (render/filter_host.h) that draws it, for a scripted effect the struct its constructor built;
// the host holds the current value of each parameter as a
// member under the parameter's name (with "vnAffectsSingleLayerOnly" beside them). An effect
// without a host keeps those members itself. Also the fx_* builtins that read and set them.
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
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void ClearWeakRefs() override;

    // The object that holds the parameters: the host, else the effect itself.
    QXObjectBase* Store() { return host != nullptr ? host : this; }

    // The parameter's defaults (floats as reals; ints and bools as int32; a sampler as its sprite
    // index, -1 when no sprite has that name); more than one value gives an array.
    void SetDefaults();
    bool IsParameter(const char* name) const;
    // A parameter from raw values: type 1 floats (reals), 2 int32 and 3 bytes (int32 values),
    // 4 sprite names (sprite indices, -1 for a name no sprite has); more than one value gives an
    // array. Nothing for a name that is not a parameter or a count below 1.
    void SetParameterValue(const char* name, int32_t type, int32_t count, const void* values);

    const EffectInfo* info = nullptr;
    QXObjectBase* host = nullptr;
    int32_t unique = 0;
    int64_t last_step_frame = -1;
};

// The effect object a value holds, or null.
EffectInstance* EffectInstance_FromValue(const RValue* value);
// The host of a value holding an effect object, else null.
QXObjectBase* EffectValue_GetHost(const RValue* value);
// Calls method `name` of the host of the effect a value holds (Object_CallMethodByName): a filter
// host's native member or the script method of a scripted effect's struct, with `argc` arguments
// (the layer id for "layer_begin" and "layer_end"). False when the value holds no effect or its
// host has no such method.
bool Effect_CallMethod(const RValue* value, const char* name, int32_t argc, RValue* args);
// A new effect object for the effect of that name (its description from render/effect_info.h),
// or null when it has no shader (filters) or constructor (scripted effects) to run with.
EffectInstance* EffectInstance_Create(const char* name);

// Starting values (a new game; tests): the unique-number counter and the parameter structs' shared
// prototype.
void EffectInstance_ResetState();
// Sprite names of sampler defaults become sprite indices through this; null: -1 for all.
using SpriteIndexFn = int32_t (*)(const char* name);
void EffectInstance_SetSpriteLookup(SpriteIndexFn lookup);
// Makes the host of a scripted effect (the struct its constructor builds), or null when the
// effect has no constructor; no maker installed: no scripted effect can be made.
using ScriptedHostFn = QXObjectBase* (*)(const EffectInfo* info);
void EffectInstance_SetScriptedHostMaker(ScriptedHostFn maker);

// The fx_* builtins (the resource family registers them).
#define QX_FX_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_FX_BUILTIN(Ffx_create);
QX_FX_BUILTIN(Ffx_get_name);
QX_FX_BUILTIN(Ffx_get_parameter_names);
QX_FX_BUILTIN(Ffx_get_parameter);
QX_FX_BUILTIN(Ffx_get_parameters);
QX_FX_BUILTIN(Ffx_get_single_layer);
QX_FX_BUILTIN(Ffx_set_parameter);
QX_FX_BUILTIN(Ffx_set_parameters);
QX_FX_BUILTIN(Ffx_set_single_layer);
#undef QX_FX_BUILTIN
