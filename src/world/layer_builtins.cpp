// The layer builtins: the target room, the forced drawing depth, finding, listing, creating and
// destroying layers, their properties and scripts, and the instances on a layer.
#include <cstdio>
#include <vector>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/console.h"
#include "runtime/ref_string.h"
#include "sprites/resource_info_builtins.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/layer_builtin_args.h"
#include "world/layer_builtins.h"
#include "world/layer_sequence_builtins.h"
#include "world/room_builtins.h"
#include "world/object_definition.h"
#include "world/room.h"
#include "world/room_draw.h"

namespace {

using world::check_arg_count;
using world::layer_argument;
using world::put_real;

// ---- target room and forced depth ----

void layer_set_target_room(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Stores the id without checking it and leaves result untouched. Whether such a room exists is
    // settled only when another builtin calls Layer_GetTargetRoom.
    LayerTargetRoom = Arg_AsInt32(args, 0);
}

void layer_reset_target_room(RValue&, CInstance*, CInstance*, int32_t, RValue*) { LayerTargetRoom = -1; }

void layer_get_target_room(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Reports the stored id, not the room actually in use: after layer_reset_target_room it is -1
    // even though the other builtins then work on the current room.
    put_real(result, LayerTargetRoom);
}

void layer_force_draw_depth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 2) VM_ThrowError("layer_force_draw_depth() - takes two parameters");
    const bool force = Arg_AsBool(args, 0);
    int32_t depth = Arg_AsInt32(args, 1);
    // Limits the depth to -16000..16000, both ends included: 20000 becomes 16000, -16001 becomes
    // -16000, and 300 stays as it is. The value is limited even when force is false, since both go
    // to Layer_SetForceDepth together.
    depth = depth < -16000 ? -16000 : (depth > 16000 ? 16000 : depth);
    Layer_SetForceDepth(force, float(depth));
}

void layer_is_draw_depth_forced(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Layer_GetForceDepth answers through its return value and writes the depth through the
    // pointer; only the first matters here, so the local is thrown away.
    float depth = 0.0f;
    put_real(result, Layer_GetForceDepth(&depth) ? 1.0 : 0.0);
}

void layer_get_forced_depth(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Starts at 0 so that the result is defined whether or not the call writes a depth. The on/off
    // answer is ignored, so a script needs layer_is_draw_depth_forced to tell a forced depth of 0
    // from none.
    float depth = 0.0f;
    Layer_GetForceDepth(&depth);
    put_real(result, depth);
}

// ---- finding and listing ----

void layer_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    check_arg_count(argc, 1, "layer_exists");
    if (layer_argument(Layer_GetTargetRoom(), args, 0) != nullptr) put_real(result, 1.0);
}

void layer_get_id(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_get_id");
    // Reads the argument as a string straight away instead of going through layer_argument, so an
    // id is not looked up as an id here. An unknown name leaves the -1 set above.
    const char* name = Arg_AsString(args, 0);
    if (Layer* layer = Room_FindLayerByName(Layer_GetTargetRoom(), name)) put_real(result, layer->id);
}

void layer_get_id_at_depth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) VM_ThrowError("layer_get_id_at_depth() - takes a single argument");
    const int32_t depth = Arg_AsInt32(args, 0);
    // No default is put in result first, because every path that does not raise an error ends by
    // storing an array.
    std::vector<double> ids;
    // Several layers can share a depth, so the walk goes through the whole list and collects them
    // in list order. Layers marked dynamic are left out, as in layer_get_all.
    if (Room* room = Layer_GetTargetRoom())
        for (Layer* l = room->firstLayer; l != nullptr; l = l->next)
            if (!l->dynamic && l->depth == depth) ids.push_back(l->id);
    // With no match or no room the script still gets an array, holding the single value -1. Its
    // length is therefore at least 1, and the first entry must be compared with -1 before it is
    // used as an id.
    if (ids.empty()) ids.push_back(-1.0);
    world::put_real_array(result, ids.data(), int32_t(ids.size()));
}

void layer_get_all(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    put_real(result, -1.0);
    if (argc != 0) VM_ThrowError("layer_get_all() - doesn't take any arguments");
    Room* room = Layer_GetTargetRoom();
    // Without a room the result stays the real -1, whereas a room whose layers are all dynamic, or
    // that has none, gives an empty array.
    if (room == nullptr) return;
    std::vector<double> ids;
    for (Layer* l = room->firstLayer; l != nullptr; l = l->next)
        if (!l->dynamic) ids.push_back(l->id);
    world::put_real_array(result, ids.data(), int32_t(ids.size()));
}

void layer_get_all_elements(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 1) VM_ThrowError("layer_get_all_elements() - takes one argument");
    Room* room = Layer_GetTargetRoom();
    // The argument is converted before the room is tested, so a badly typed argument is handled
    // the same way whether or not there is a room. Without a room the function then ends silently,
    // with no console line.
    Layer* layer = layer_argument(room, args, 0);
    if (room == nullptr) return;
    if (layer == nullptr) {
        DebugConsole.Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // Lists elements of every kind in the layer's own order; an empty layer gives an empty array,
    // not -1.
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
    world::put_real_array(result, ids.data(), int32_t(ids.size()));
}

void layer_get_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 1) VM_ThrowError("layer_get_name() - takes a layer name or ID");
    // A layer without a name gives an empty string, while a layer that is not found leaves the
    // real -1, so the type of the result tells the two apart.
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0))
        RValue_AssignString(&result, layer->name != nullptr ? layer->name : "");
}

void layer_get_depth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_get_depth");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    // The -1 left here is also a possible depth, so only the console line separates a missing
    // layer from a layer at depth -1.
    if (layer == nullptr) {
        DebugConsole.Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    put_real(result, layer->depth);
}

// ---- creating and destroying ----

void layer_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc < 1) VM_ThrowError("layer_create() - must have at least 1 argument");
    const int32_t depth = Arg_AsInt32(args, 0);
    // The name is optional: with one argument it is null, which Room_CreateLayer receives as is
    // and which selects the generated name below.
    const char* name = argc >= 2 ? Arg_AsString(args, 1) : nullptr;
    Layer* layer = Room_CreateLayer(Layer_GetTargetRoom(), depth, name);
    if (name == nullptr) {
        // Sixteen bytes are just enough: "_layer" and the underscore take 7, a 32-bit id takes at
        // most 8 hex digits, and the terminator takes 1. Id 26, for example, gives "_layer_1a".
        char text[16];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", uint32_t(layer->id));
        // The text lives on the stack, so the layer must be given its own copy.
        layer->name = String_Duplicate(text);
    }
    put_real(result, layer->id);
}

void layer_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_destroy");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    // The layer is passed on by id and must not be touched after this call. The result is -1 on
    // success too, so it says nothing about whether a layer was destroyed.
    Room_DeleteLayer(room, layer->id);
}

void layer_destroy_instances(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 1) VM_ThrowError("layer_destroy_instances() - takes one argument");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    if (room == nullptr) return;
    if (layer == nullptr) {
        DebugConsole.Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Only instance elements are deleted; backgrounds, tiles and other kinds stay on the layer,
    // and so does the layer itself.
    LayerElement* e = layer->first;
    while (e != nullptr) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // Deleting e makes its next pointer unusable, so the walk resumes from the element before
        // it. In a list sprite, A, B, deleting A continues at sprite->next, which is now B; when e
        // was the head, the walk restarts at the new layer->first. This relies on the deletion
        // unlinking e, or the same element would come up again.
        LayerElement* before = e->prev;
        Room_DeleteElement(room, e->id, false, true);
        e = before != nullptr ? before->next : layer->first;
    }
}

// ---- properties ----

template <float Layer::*F>
void float_setter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args, const char* name)
{
    // The result is -1 whether or not the layer was found; a missing layer is ignored without a
    // console line.
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    // The value argument is converted only once the layer has been found, so with a missing layer
    // its type does not matter.
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0)) layer->*F = Arg_AsFloat(args, 1);
}

// The member pointer is a template argument, so each field gets its own instantiation. A missing
// layer silently reads as 0, which a script cannot tell from a field that holds 0.
template <float Layer::*F>
void float_getter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args, const char* name)
{
    put_real(result, 0.0);
    check_arg_count(argc, 1, name);
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0)) put_real(result, layer->*F);
}

// Makes a setter and getter pair with the signature the builtin table needs. The # operator turns
// the function's own name into the text used in the argument count error, so the two cannot drift
// apart.
#define LAYER_FLOAT(setter, getter, field)                                                                    \
    void setter(RValue& r, CInstance* s, CInstance* o, int32_t c, RValue* a)                                   \
    {                                                                                                          \
        float_setter<&Layer::field>(r, s, o, c, a, #setter);                                                   \
    }                                                                                                          \
    void getter(RValue& r, CInstance* s, CInstance* o, int32_t c, RValue* a)                                   \
    {                                                                                                          \
        float_getter<&Layer::field>(r, s, o, c, a, #getter);                                                   \
    }
// The setter comes first and the getter second. Swapping them would still compile, but each script
// name would then do the other's work.
LAYER_FLOAT(layer_x, layer_get_x, x)
LAYER_FLOAT(layer_y, layer_get_y, y)
LAYER_FLOAT(layer_hspeed, layer_get_hspeed, hspeed)
LAYER_FLOAT(layer_vspeed, layer_get_vspeed, vspeed)
#undef LAYER_FLOAT

void layer_set_visible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_set_visible");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    // Stored as exactly 1 or 0, whatever number the script passed as true.
    layer->visible = Arg_AsBool(args, 1) ? 1 : 0;
}

void layer_get_visible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    check_arg_count(argc, 1, "layer_get_visible");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    // The 0 left in result reads the same as a hidden layer; the console line is the only sign
    // that the layer was not found.
    if (layer == nullptr) {
        DebugConsole.Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    put_real(result, layer->visible ? 1.0 : 0.0);
}

void layer_shader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_shader");
    // The number is stored without checking that it names a shader, and layer_get_shader hands
    // back the same number.
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0)) layer->shader = Arg_AsInt32(args, 1);
}

void layer_get_shader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_get_shader");
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0)) put_real(result, layer->shader);
}

// Shared body of the two script getters. The result is a copy of the stored value, so it has
// whatever type the layer's field holds; -1 comes back when the layer is missing.
template <RValue Layer::*F>
void script_getter(RValue& result, int32_t argc, RValue* args, const char* name)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    if (Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0)) RValue_Copy(&result, &(layer->*F));
}

void layer_get_script_begin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    script_getter<&Layer::scriptBegin>(result, argc, args, "layer_get_script_begin");
}

void layer_get_script_end(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    script_getter<&Layer::scriptEnd>(result, argc, args, "layer_get_script_end");
}

// Shared body of layer_script_begin and layer_script_end; begin selects the slot. A missing layer
// is ignored silently and the result is -1 in every case.
void script_setter(RValue& result, int32_t argc, RValue* args, const char* name, bool begin)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    if (begin) Layer_SetScriptBegin(layer, &args[1]);
    else Layer_SetScriptEnd(layer, &args[1]);
    // Asked after the store, so the answer reflects the new value. An argument that leaves the
    // slot without a script does not bring the script instance into being.
    if (begin ? Layer_HasScriptBegin(layer) : Layer_HasScriptEnd(layer)) world::ensure_layer_script_instance();
}

void layer_script_begin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    script_setter(result, argc, args, "layer_script_begin", true);
}

void layer_script_end(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    script_setter(result, argc, args, "layer_script_end", false);
}

void layer_depth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 2) VM_ThrowError("layer_depth() - wrong number of parameters");
    Room* room = Layer_GetTargetRoom();
    // Tested before the layer argument is read, so without a room the arguments are not converted
    // at all.
    if (room == nullptr) return;
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = Arg_AsInt32(args, 1);
    // An unchanged depth stops here: the layer is not moved and no instance is queued. Instances
    // whose own depth differs from the layer's are then left as they are.
    if (depth == layer->depth) return;
    Room_SetLayerDepth(room, layer, depth, false);
    // The layer's instances follow it to the new depth. Elements without a live instance, as in a
    // room that is not running, are passed over.
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<InstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        instance->depth = float(depth);
        // The instance is only queued here for whatever handles depth changes. AddUnique keeps it
        // in the list once, even if the layer's depth changes several times before then.
        InstanceArray_AddUnique(&DepthChangeList, instance);
    }
}

// ---- instances on a layer ----

void layer_add_instance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_add_instance");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    // Unlike most builtins here, a missing room or layer is a runtime error. The code below uses
    // both pointers without another test, so it depends on VM_ThrowError not returning.
    if (room == nullptr || layer == nullptr)
        VM_ThrowError("layer_add_instance() - could not find specified layer in current room");
    const int32_t id = Arg_AsInt32(args, 1);
    if (room == CurrentRoom) {
        CInstance* instance = Instance_FindById(id);
        if (instance == nullptr) VM_ThrowError("layer_add_instance() - could not find specified instance");
        // The instance must leave its old layer before it joins the new one, or it would have
        // elements on two layers. The order also holds when both are the same layer, where the
        // instance is simply added afresh.
        Room_RemoveInstanceFromLayer(room, instance);
        Layer_AddInstance(room, layer, instance);
        return;
    }
    // Another room: only its element records change; the instance joins when that room starts.
    if (auto* entry = room->instanceElements.Find(id)) {
        InstanceElement* old = entry->value;
        Layer* oldLayer = old->layer;
        // The old element is dealt with only if its layer is still a real one: not null, its id
        // not -1, and still found in this room. Otherwise the old element is left alone and a new
        // one is made below.
        if (oldLayer != nullptr && oldLayer->id != -1 && Room_FindLayerById(room, oldLayer->id) != nullptr) {
            if (oldLayer != layer) {
                // The element is on another layer than the map says: leave the records alone
                // rather than give the instance a second element.
                DebugConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", id,
                                    oldLayer->id);
                return;
            }
            // The old element is on the target layer itself, which therefore stays.
            Layer_DeleteElement(room, oldLayer, old, false);
        }
    }
    // Only the instance id is recorded. The instance pointer stays null because this path is never
    // the current room, so add_created_element will not instantiate the element either.
    InstanceElement* element = ElementPool_AllocInstance();
    element->instanceId = id;
    element->instance = nullptr;
    world::add_created_element(room, layer, element);
}

void layer_has_instance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The answer is 1 or -1, never 0: a layer not found, an instance not found and a plain no all
    // leave this -1.
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_has_instance");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = Arg_AsInt32(args, 1);
    // One argument serves two meanings, split by size: 100000 and above is an instance id,
    // anything lower is an object index. So 100005 asks about that one instance, while 7 asks for
    // any instance of object 7.
    if (value >= 100000) {
        CInstance* instance = Instance_FindById(value);
        if (instance == nullptr) {
            DebugConsole.Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer id counts only while INSTANCE_ON_LAYER is set, so both must hold. This avoids
        // walking the layer's elements.
        if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0 && instance->layer == layer->id) put_real(result, 1.0);
        return;
    }
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<InstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        // An instance of a child object counts too, so asking for a parent finds its descendants.
        // The first hit ends the walk.
        if (instance->object_index == value || Object_IsDescendantOf(instance->object, value)) {
            put_real(result, 1.0);
            return;
        }
    }
}

void set_layer_activation(RValue& result, int32_t argc, RValue* args, const char* name, bool deactivate)
{
    // Result stays 0 on every path, including a layer that is not found.
    put_real(result, 0.0);
    check_arg_count(argc, 1, name);
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // Active instances' elements come first, deactivated ones last: the walk stops at the first
    // instance already in the wanted state.
    for (LayerElement* e = deactivate ? layer->first : layer->last; e != nullptr; e = deactivate ? e->next : e->prev) {
        // Elements of other kinds, and instance elements with no instance yet, are skipped and do
        // not end the walk, so they may lie anywhere between the instances.
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<InstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        // Both sides are bools: when deactivating, this stops at the first deactivated instance,
        // and when activating, at the first active one. With A and B active and C deactivated,
        // deactivating changes A and B and stops at C, while activating starts from the end,
        // changes C and stops at B.
        if (((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) == deactivate) break;
        instance->SetDeactivated(deactivate);
        // The flag changes at once, but the instance is also queued, once, so that the change can
        // be carried through later.
        InstanceArray_AddUnique(&ActivationChangeList, instance);
    }
}

void instance_deactivate_layer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_layer_activation(result, argc, args, "instance_deactivate_layer", true);
}

void instance_activate_layer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_layer_activation(result, argc, args, "instance_activate_layer", false);
}

}  // namespace

namespace world {

// The order of the rows is the order of registration, so a row moved or inserted shifts those
// after it. The extern declaration in the header gives this const array external linkage.
const runtime::BuiltinRow kLayerRows[] = {
    {"layer_set_target_room", layer_set_target_room, 1},
    {"layer_reset_target_room", layer_reset_target_room, 0},
    {"layer_get_target_room", layer_get_target_room, 0},
    {"layer_force_draw_depth", layer_force_draw_depth, 2},
    {"layer_is_draw_depth_forced", layer_is_draw_depth_forced, 0},
    {"layer_get_forced_depth", layer_get_forced_depth, 0},
    {"layer_exists", layer_exists, 1},
    {"layer_get_id", layer_get_id, 1},
    {"layer_get_id_at_depth", layer_get_id_at_depth, 1},
    {"layer_get_all", layer_get_all, 0},
    {"layer_get_all_elements", layer_get_all_elements, 1},
    {"layer_get_name", layer_get_name, 1},
    {"layer_get_depth", layer_get_depth, 1},
    {"layer_create", layer_create, 2},
    {"layer_destroy", layer_destroy, 1},
    {"layer_destroy_instances", layer_destroy_instances, 1},
    {"layer_x", layer_x, 2},
    {"layer_y", layer_y, 2},
    {"layer_hspeed", layer_hspeed, 2},
    {"layer_vspeed", layer_vspeed, 2},
    {"layer_get_x", layer_get_x, 1},
    {"layer_get_y", layer_get_y, 1},
    {"layer_get_hspeed", layer_get_hspeed, 1},
    {"layer_get_vspeed", layer_get_vspeed, 1},
    {"layer_set_visible", layer_set_visible, 2},
    {"layer_get_visible", layer_get_visible, 1},
    {"layer_shader", layer_shader, 2},
    {"layer_get_shader", layer_get_shader, 1},
    {"layer_get_script_begin", layer_get_script_begin, 1},
    {"layer_get_script_end", layer_get_script_end, 1},
    {"layer_script_begin", layer_script_begin, 2},
    {"layer_script_end", layer_script_end, 2},
    {"layer_depth", layer_depth, 2},
    {"layer_add_instance", layer_add_instance, 2},
    {"layer_has_instance", layer_has_instance, 2},
    {"instance_deactivate_layer", instance_deactivate_layer, 1},
    {"instance_activate_layer", instance_activate_layer, 1},
};
// The header declares the array without a size, so code outside this file cannot use sizeof on it
// and needs this count.
const int32_t kLayerRowCount = int32_t(sizeof kLayerRows / sizeof kLayerRows[0]);
// Stops the build when a row is added or lost by accident; a deliberate change must update the
// number as well.
static_assert(sizeof kLayerRows / sizeof kLayerRows[0] == 37, "37 layer builtins");

}  // namespace world

namespace {

// Rows whose routines live in other files: the tileset queries (sprites) and the sequence element
// rows (world/layer_sequence_builtins.cpp).
const runtime::BuiltinRow kLaterRows[] = {
    {"tileset_get_uvs", sprites::Ftileset_get_uvs, 1},
    {"tileset_get_texture", sprites::Ftileset_get_texture, 1},
    {"tileset_get_name", world::Ftileset_get_name, 1},
    {"sequence_instance_exists", world::Fsequence_instance_exists, 1},
    {"layer_sequence_create", world::Flayer_sequence_create, 4},
    {"layer_sequence_destroy", world::Flayer_sequence_destroy, 1},
    {"layer_sequence_exists", world::Flayer_sequence_exists, 2},
    {"layer_sequence_x", world::Flayer_sequence_x, 2},
    {"layer_sequence_get_x", world::Flayer_sequence_get_x, 1},
    {"layer_sequence_y", world::Flayer_sequence_y, 2},
    {"layer_sequence_get_y", world::Flayer_sequence_get_y, 1},
    {"layer_sequence_xscale", world::Flayer_sequence_xscale, 2},
    {"layer_sequence_get_xscale", world::Flayer_sequence_get_xscale, 1},
    {"layer_sequence_yscale", world::Flayer_sequence_yscale, 2},
    {"layer_sequence_get_yscale", world::Flayer_sequence_get_yscale, 1},
    {"layer_sequence_angle", world::Flayer_sequence_angle, 2},
    {"layer_sequence_get_angle", world::Flayer_sequence_get_angle, 1},
    {"layer_sequence_headpos", world::Flayer_sequence_headpos, 2},
    {"layer_sequence_headdir", world::Flayer_sequence_headdir, 2},
    {"layer_sequence_speedscale", world::Flayer_sequence_speedscale, 2},
    {"layer_sequence_pause", world::Flayer_sequence_pause, 1},
    {"layer_sequence_play", world::Flayer_sequence_play, 1},
    {"layer_sequence_get_headpos", world::Flayer_sequence_get_headpos, 1},
    {"layer_sequence_get_headdir", world::Flayer_sequence_get_headdir, 1},
    {"layer_sequence_get_speedscale", world::Flayer_sequence_get_speedscale, 1},
    {"layer_sequence_get_length", world::Flayer_sequence_get_length, 1},
    {"layer_sequence_get_sequence", world::Flayer_sequence_get_sequence, 1},
    {"layer_sequence_get_instance", world::Flayer_sequence_get_instance, 1},
    {"layer_sequence_is_paused", world::Flayer_sequence_is_paused, 1},
    {"layer_sequence_is_finished", world::Flayer_sequence_is_finished, 1},
};

}  // namespace

// The four groups follow one another in one fixed sequence, so swapping two calls changes the
// position of every row in them. kLaterRows has to stay last.
void Layers_RegisterBuiltins()
{
    runtime::register_builtin_rows(world::kLayerRows, world::kLayerRowCount);
    runtime::register_builtin_rows(world::kLayerElementRows, world::kLayerElementRowCount);
    runtime::register_builtin_rows(world::kTilemapRows, world::kTilemapRowCount);
    runtime::register_builtin_rows(kLaterRows);
}
