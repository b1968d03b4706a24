// Instances on layers. An instance is on at most one layer; while the system is consistent its flag
// 0x400, its layer id and the room's instance-element map agree. An instance whose layer is gone or
// was never set goes to the first dynamic layer of its truncated depth, made when there is none.
#include <cmath>

#include "runtime/console.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"

namespace {

InstanceElement* element_for(Room* room, int32_t instanceId)
{
    if (room == nullptr) return nullptr;
    auto* entry = room->instanceElements.Find(instanceId);
    return entry != nullptr ? entry->value : nullptr;
}

}  // namespace

void Room_AddInstanceToLayer(Room* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !world::layers_enabled()) return;
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0) return;
    Layer* layer = instance->layer != -1 ? Room_FindLayerById(room, instance->layer) : nullptr;
    if (layer == nullptr) {
        const int32_t d = int32_t(std::trunc(instance->depth));
        for (Layer* l = room->firstLayer; l != nullptr && l->depth <= d; l = l->next)
            if (l->dynamic && l->depth == d) {
                layer = l;
                break;
            }
        if (layer == nullptr) layer = Room_CreateDynamicLayer(room, d);
    }
    Layer_AddInstance(room, layer, instance);
}

void Layer_AddInstance(Room* room, Layer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0) return;
    InstanceElement* element = element_for(room, instance->id);
    const bool reused = element != nullptr;
    if (reused && element->instance != nullptr) {
        DebugConsole_Printf("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    // A layer being deleted takes no new instance (a destroy event run by the deletion may create
    // one for it): the instance stays on no layer, as if the layer were already gone.
    if ((reused && element->layer != nullptr ? element->layer : layer)->deleting) {
        instance->layer = -1;
        return;
    }
    if (!reused) {
        element = ElementPool_AllocInstance();
        element->id = world::take_element_id();
        element->instanceId = instance->id;
    } else if (element->layer != nullptr) {
        // An element made from the room data before its instance existed: the instance joins the
        // layer that element is on.
        layer = element->layer;
    }
    element->instance = instance;
    instance->instanceFlags |= INSTANCE_ON_LAYER;
    instance->layer = layer->id;
    instance->depth = float(layer->depth);
    element->instantiated = 1;
    if (!reused || element->layer == nullptr)
        Layer_InsertElement(room, layer, element, (instance->instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0);
    else if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0)
        Layer_PlaceInstanceElement(room, instance);
}

void Room_RemoveInstanceFromLayer(Room* room, CInstance* instance)
{
    if (instance == nullptr || (instance->instanceFlags & INSTANCE_ON_LAYER) == 0) return;
    Layer* layer = Room_FindLayerById(room, instance->layer);
    if (layer != nullptr) {
        Layer_RemoveInstance(room, layer, instance);
        return;
    }
    instance->layer = -1;
    instance->instanceFlags &= ~INSTANCE_ON_LAYER;
}

void Layer_RemoveInstance(Room* room, Layer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) == 0) return;
    InstanceElement* element = element_for(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    if (element->layer != layer) {
        DebugConsole_Printf("Layer system integrity compromised, instance %d not on layer %d\n", instance->id, layer->id);
        return;
    }
    room->elementIds.Remove(element->id);
    room->instanceElements.Remove(element->instanceId);
    world::unlink_element(layer, element);
    if (room->lastElement == element) room->lastElement = nullptr;
    ElementPool_FreeInstance(element);
    instance->layer = -1;
    instance->instanceFlags &= ~INSTANCE_ON_LAYER;
    if (layer->dynamic && layer->elementCount == 0) Room_DeleteLayer(room, layer->id);
}

void Room_UpdateInstanceLayer(Room* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->instanceFlags & INSTANCE_ON_LAYER) == 0) return;
    Layer* layer = Room_FindLayerById(room, instance->layer);
    if (layer == nullptr) return;
    const int32_t d = int32_t(std::trunc(instance->depth));
    if (d == layer->depth) return;
    if (std::fabs(double(instance->depth) - double(layer->depth)) < 20.0 && layer->dynamic && layer->elementCount == 1) {
        // Alone on its dynamic layer and moved a little: the layer moves with it.
        if (layer->first == element_for(room, instance->id)) Room_SetLayerDepth(room, layer, d, true);
        return;
    }
    const float depth = instance->depth;
    Room_RemoveInstanceFromLayer(room, instance);
    instance->layer = -1;
    instance->depth = depth;
    Room_AddInstanceToLayer(room, instance);
}

void Layer_PlaceInstanceElement(Room* room, CInstance* instance)
{
    if (instance == nullptr || !world::layers_enabled()) return;
    InstanceElement* element = element_for(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    Layer* layer = element->layer;
    world::unlink_element(layer, element);
    Layer_InsertElement(room, layer, element, (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0);
}

void Layer_MoveDeactivatedToBack(Layer* layer)
{
    if (layer == nullptr) return;
    for (LayerElement* e = layer->last; e != nullptr;) {
        LayerElement* prev = e->prev;
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
            CInstance* instance = static_cast<InstanceElement*>(e)->instance;
            if (instance != nullptr && (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0 && e != layer->last) {
                world::unlink_element(layer, e);
                e->prev = layer->last;
                e->next = nullptr;
                layer->last->next = e;
                layer->last = e;
                ++layer->elementCount;
            }
        }
        e = prev;
    }
}
