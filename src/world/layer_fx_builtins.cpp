// Layer effects: attaching effect objects to layers and switching them.
#include "world/layer_fx_builtins.h"

#include "render/effect_instance.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/layer.h"
#include "world/layer_builtin_args.h"
#include "world/room.h"

namespace {

// Raises `text` unless argc == wanted.
bool CountIs(int32_t argc, int32_t wanted, const char* text) {
    if (argc == wanted) return true;
    VM_ThrowError("%s", text);
    return false;
}

// Resolves args[0] against the layer target room and hands that room back through `room`. The
// callers test the layer and the room for null separately, since either can be missing.
Layer* TargetLayer(const RValue* args, Room** room) {
    *room = Layer_GetTargetRoom();
    return world::layer_argument(*room, args, 0);
}

}  // namespace

// Result is -1 on every path, success included. The effect argument is checked before the layer is
// looked up, so a wrong second argument raises its error even when the layer does not exist.
void Flayer_set_fx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 2, "layer_set_fx() - wrong number of arguments")) return;
    if (EffectInstance_FromValue(&args[1]) == nullptr) {
        VM_ThrowError("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    Room* room = nullptr;
    Layer* layer = TargetLayer(args, &room);
    if (layer == nullptr) return;
    Layer_SetEffect(layer, &args[1]);
    // The room is told by layer id after the effect is stored; Flayer_clear_fx undoes both steps
    // in the same order.
    if (room != nullptr) Room_AddFxLayer(room, layer->id);
}

void Flayer_get_fx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 1, "layer_get_fx() - wrong number of arguments")) return;
    Room* room = nullptr;
    Layer* layer = TargetLayer(args, &room);
    // The -1 set above stays when the layer is missing or its effect value holds no effect object,
    // so a script can test for -1.
    if (layer != nullptr && EffectInstance_FromValue(&layer->effect) != nullptr) RValue_Copy(&result, &layer->effect);
}

// Its count error carries layer_get_fx's name, as games have always seen it.
void Flayer_clear_fx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 1, "layer_get_fx() - wrong number of arguments")) return;
    Room* room = nullptr;
    Layer* layer = TargetLayer(args, &room);
    if (layer == nullptr) return;
    // Clearing is setting an undefined value, so it takes the same Layer_SetEffect path as
    // attaching an effect.
    const RValue none = RValue_MakeUndefined();
    Layer_SetEffect(layer, &none);
    if (room != nullptr) Room_RemoveFxLayer(room, layer->id);
}

void Flayer_enable_fx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 2, "layer_enable_fx() - wrong number of arguments")) return;
    Room* room = nullptr;
    // Changes just the flag: the effect stays attached, and enabling it again needs no new
    // layer_set_fx.
    if (Layer* layer = TargetLayer(args, &room)) layer->fxEnabled = Arg_AsBool(args, 1) ? 1 : 0;
}

void Flayer_fx_is_enabled(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Starts at 1, so a layer that is not found reports enabled. A layer that is found reports its
    // flag, whether or not it has an effect.
    result = RValue_MakeReal(1.0);
    if (!CountIs(argc, 1, "layer_fx_is_enabled() - wrong number of arguments")) return;
    Room* room = nullptr;
    if (Layer* layer = TargetLayer(args, &room)) result = RValue_MakeReal(layer->fxEnabled != 0 ? 1.0 : 0.0);
}
