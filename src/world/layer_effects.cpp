// Layer effects over the rooms.
#include "world/layer_effects.h"

#include <cstring>
#include <string>

#include "render/effect_instance.h"
#include "render/effect_info.h"
#include "render/filter_host.h"
#include "runtime/builtin_table.h"
#include "runtime/rvalue.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/room_services.h"
#include "world/room_table.h"

namespace {

// Key under which SetSingleLayer stores 1 or 0 in an effect's own variables.
constexpr const char* kSingleLayer = "vnAffectsSingleLayerOnly";

// Makes LayerEffects_Prepare run once; LayerEffects_Shutdown and reset_layer_effects clear it so
// that a later Prepare works again.
bool g_prepared = false;
// Self of the constructors of scripted effects; a collector root from LayerEffects_Prepare to
// LayerEffects_Shutdown.
CInstance* g_effects_self = nullptr;

// "@@Dispose@@" of a scripted effect's host: the collector calls it with the host as self before
// freeing the host, and the effect's own "cleanup" runs.
void DisposeScriptedHost(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
    if (self != nullptr) Object_CallMethodByName(runtime::as_object(self), "cleanup", 0, nullptr);
}

// The struct that the constructor named by the effect's program name builds, with the effects
// script instance as self and the constructor's id as the argument; null without a constructor.
QXObjectBase* MakeScriptedHost(const EffectInfo* info) {
    const int32_t constructor = Script_FindIdByName(info->program.c_str());
    int32_t newObject = -1;
    // Either lookup failing means no host. The constructor is tested first, so the function lookup
    // is skipped when the program name matches no script.
    if (constructor < 0 || !Function_LookupByName("@@NewVNLObject@@", &newObject)) return nullptr;
    RValue argument = RValue_MakeInt32(constructor);
    RValue* args[] = {&argument};
    RValue made = RValue_MakeUndefined();
    Builtin_CallByIndex(g_effects_self, g_effects_self, made, 1, newObject, args);
    // Only a real object will do as a host. Whatever else the call returned may own memory, such
    // as a string, so it is released before giving up.
    if (RValue_Kind(made) != KIND_OBJECT || made.obj == nullptr) {
        RValue_Release(&made);
        return nullptr;
    }
    QXObjectBase* host = made.obj;
    // Added after construction, so it replaces nothing the constructor still needs, and only a
    // host that was really built gets the hook.
    Struct_AddObject(host, "@@Dispose@@", Function_CreateNative(DisposeScriptedHost, 0, false),
                     RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE);
    return host;
}

// Both prefixes are 7 characters long and case matters: "filter_blur" passes, "Filter_blur" and
// "my_filter_blur" do not. An unnamed layer does not pass.
bool NamedForEffect(const char* name) {
    return name != nullptr && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}

void SetSingleLayer(EffectInstance* fx, bool on) { Struct_AddInt(fx->Store(), kSingleLayer, on ? 1 : 0, 0); }

// Keeps two records in step: the effect value on the layer, and the layer's id in the room's list
// of effect layers. LayerEffects_Shutdown undoes both.
void Attach(Room* room, Layer* layer, EffectInstance* fx) {
    const RValue value = RValue_MakeObject(fx);
    Layer_SetEffect(layer, &value);
    Room_AddFxLayer(room, layer->id);
}

// Slots of the room table may be null and are skipped, so f can use its room without a test.
template <typename F>
void ForEachRoom(F f) {
    for (int32_t i = 0; i < Room_GetCount(); ++i) {
        if (Room* room = Room_Get(i)) f(room);
    }
}

}  // namespace

// An effect comes from one of two sources. Stored effect info wins and brings its parameters;
// without it, the layer's name may ask for an effect. If the info names a type that cannot be
// created, the name is not tried instead.
void LayerEffects_CreateLayerEffect(Room* room, Layer* layer) {
    if (room == nullptr || layer == nullptr) return;
    if (const LayerEffectInfo* info = layer->effectInfo) {
        EffectInstance* fx = EffectInstance_Create(info->type);
        if (fx == nullptr) return;
        Attach(room, layer, fx);
        for (int32_t i = 0; i < info->paramCount; ++i) {
            const LayerEffectParam& p = info->params[i];
            fx->SetParameterValue(p.name, p.type, p.count, p.values);
        }
        SetSingleLayer(fx, info->appliesToLayer != 0);
        return;
    }
    // The name counts only while the layer has no effect value, so an effect set earlier is not
    // replaced.
    if (!NamedForEffect(layer->name) || RValue_Kind(layer->effect) != KIND_UNDEFINED) return;
    // The effect type is the layer's name with an underscore in front: a layer "effect_rain" asks
    // for "_effect_rain".
    EffectInstance* fx = EffectInstance_Create((std::string("_") + layer->name).c_str());
    if (fx == nullptr) return;
    Attach(room, layer, fx);
    SetSingleLayer(fx, false);
}

// The scratch instance must exist before the rooms are walked, because creating a scripted effect
// runs its constructor through MakeScriptedHost with that instance as self.
void LayerEffects_Prepare() {
    if (g_prepared) return;
    g_prepared = true;
    world::release_scratch_instance(g_effects_self);
    g_effects_self = world::make_scratch_instance();
    ForEachRoom([](Room* room) {
        for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) LayerEffects_CreateLayerEffect(room, layer);
    });
}

void LayerEffects_Step() {
    if (Room* room = CurrentRoom) {
        const int64_t frame = EffectsManager_Frame();
        for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
            // Copied for hidden layers as well, before any test, so fxActive holds one steady
            // value until the next step even if fxEnabled changes in between.
            layer->fxActive = layer->fxEnabled;
            EffectInstance* fx = EffectInstance_FromValue(&layer->effect);
            // The frame test matters when layers share one effect: in frame 120 the first layer
            // steps it and marks it 120, and the second then skips it.
            if (!layer->visible || !layer->fxActive || fx == nullptr || fx->last_step_frame == frame) continue;
            Effect_CallMethod(&layer->effect, "step", 0, nullptr);
            fx->last_step_frame = frame;
        }
    }
    // Runs even without a current room, so temporary surfaces are still pruned then.
    EffectsManager_PruneTempSurfaces();
}

// Effects are taken off the layers of all rooms, not just the current one, before the instance and
// the surfaces go.
void LayerEffects_Shutdown() {
    ForEachRoom([](Room* room) {
        const RValue none = RValue_MakeUndefined();
        for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) Layer_SetEffect(layer, &none);
        Room_ClearFxLayers(room);
    });
    world::release_scratch_instance(g_effects_self);
    // Cleared because the next LayerEffects_Prepare releases whatever this pointer holds and would
    // otherwise release the same instance twice.
    g_effects_self = nullptr;
    EffectsManager_FreeTempSurfaces();
    g_prepared = false;
}

// A null room means the current room, and without one nothing happens. Unlike LayerEffects_Step,
// this looks at neither fxEnabled nor the frame number, so a shared effect is called once for each
// layer that holds it.
void LayerEffects_CallMethod(const char* method, Room* room, bool visibleOnly) {
    if (room == nullptr) room = CurrentRoom;
    if (room == nullptr) return;
    for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
        if (visibleOnly && !layer->visible) continue;
        Effect_CallMethod(&layer->effect, method, 0, nullptr);
    }
}

namespace world {

// Only forgets the state: unlike LayerEffects_Shutdown it releases no instance and leaves the
// layers' effects in place.
void reset_layer_effects() {
    g_prepared = false;
    g_effects_self = nullptr;
}

CInstance* effects_script_instance() { return g_effects_self; }

// Has to run before the first scripted effect is created, since that is when the host maker is
// needed. The lambdas capture nothing, so they stay valid after this function returns.
void install_layer_effect_services() {
    EffectInstance_SetScriptedHostMaker(MakeScriptedHost);
    auto isEffect = [](const RValue* value) { return EffectInstance_FromValue(value) != nullptr; };
    room_draw_services().is_effect_instance = isEffect;
    room_draw_services().call_effect_method = [](const RValue* effect, const char* name, int32_t layerId) {
        RValue layer = RValue_MakeInt32(layerId);
        Effect_CallMethod(effect, name, 1, &layer);
    };
    room_services().is_effect_instance = isEffect;
    // The null room selects the current room, and false includes hidden layers.
    room_services().layer_effects_call = [](const char* method) { LayerEffects_CallMethod(method, nullptr, false); };
}

}  // namespace world
