// The layer builtins of layer effects: layer_set_fx, layer_get_fx, layer_clear_fx,
// layer_enable_fx and layer_fx_is_enabled, over the layer target room (the resource family
// registers them beside the fx_* builtins).
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

#define QX_LAYER_FX_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_LAYER_FX_BUILTIN(Flayer_set_fx);
QX_LAYER_FX_BUILTIN(Flayer_get_fx);
QX_LAYER_FX_BUILTIN(Flayer_clear_fx);
QX_LAYER_FX_BUILTIN(Flayer_enable_fx);
QX_LAYER_FX_BUILTIN(Flayer_fx_is_enabled);
#undef QX_LAYER_FX_BUILTIN
