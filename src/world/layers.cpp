// Layers of a room: lookups, creation, the depth-ordered list, re-depthing with merging of dynamic
// layers, and deletion.
//
// Invariant: a room's layer list is in ascending depth order (front = smallest depth); among equal
// depths the layer that arrived later comes later. Every layer of the list is in the room's
// layer-id map under its id.
#include <strings.h>

#include <vector>

#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_table.h"

namespace {

// Links `layer` behind `after`, or at the front when `after` is null. It neither compares depths
// nor touches layerIds; the caller must choose a place that keeps the list ordered.
void link_after(Room* room, Layer* layer, Layer* after)
{
    layer->prev = after;
    // Both neighbours are read before the links below overwrite after->next or firstLayer.
    layer->next = after != nullptr ? after->next : room->firstLayer;
    if (layer->next != nullptr) layer->next->prev = layer;
    else room->lastLayer = layer;
    if (after != nullptr) after->next = layer;
    else room->firstLayer = layer;
    ++room->layerCount;
}

bool script_value_set(const RValue& value)
{
    switch (RValue_Kind(value)) {
    case KIND_OBJECT: return value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_SCRIPT_REF;
    case KIND_REAL:
    // The cast cuts towards zero, so -0.5 counts as set while -1 does not.
    case KIND_BOOL: return int64_t(value.real) >= 0;
    case KIND_INT32: return value.i32 >= 0;
    case KIND_INT64: return value.i64 >= 0;
    default: return false;
    }
}

// Merges `layer` into `into` (both dynamic, equal depth): the elements move to the back of `into`.
void merge_layer(Room* room, Layer* layer, Layer* into)
{
    // This walk must come before the splice, while the chain still holds only the moving elements.
    // Instances carry their own copy of the layer id, which has to follow the element's pointer.
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        e->layer = into;
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
            CInstance* instance = static_cast<InstanceElement*>(e)->instance;
            if (instance != nullptr) instance->layer = into->id;
        }
    }
    // The whole chain is joined on in one step, keeping its order: 2 elements moved behind 3 give
    // a count of 5.
    if (layer->first != nullptr) {
        layer->first->prev = into->last;
        if (into->last != nullptr) into->last->next = layer->first;
        else into->first = layer->first;
        into->last = layer->last;
        into->elementCount += layer->elementCount;
    }
    // The layer is emptied before it is freed, because its elements now belong to `into`.
    layer->first = layer->last = nullptr;
    layer->elementCount = 0;
    Layer_MoveDeactivatedToBack(into);
    // Room_UnlinkLayer leaves the id map alone, so the entry is removed separately; otherwise the
    // id would still lead to a freed layer.
    Room_UnlinkLayer(room, layer);
    room->layerIds.Remove(layer->id);
    LayerPool_Free(layer);
}

}  // namespace

// ---- lookups ----

Layer* Room_FindLayerById(Room* room, int32_t id)
{
    if (room == nullptr) return nullptr;
    auto* entry = room->layerIds.Find(id);
    return entry != nullptr ? entry->value : nullptr;
}

// Case is ignored and layers without a name are skipped. When names repeat, the frontmost layer
// wins.
Layer* Room_FindLayerByName(Room* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (Layer* l = room->firstLayer; l != nullptr; l = l->next)
        if (l->name != nullptr && strcasecmp(l->name, name) == 0) return l;
    return nullptr;
}

LayerElement* Room_FindElement(Room* room, int32_t elementId, Layer** outLayer)
{
    // outLayer is not written in this case, so the caller must initialise it; an unknown id, in
    // contrast, sets it to null.
    if (room == nullptr) return nullptr;
    LayerElement* found = nullptr;
    // A one-entry cache in front of the map. It is dereferenced here, so lastElement must not
    // outlive its element. A failed lookup keeps the old entry.
    if (room->lastElement != nullptr && room->lastElement->id == elementId) {
        found = room->lastElement;
    } else {
        auto* entry = room->elementIds.Find(elementId);
        if (entry != nullptr) found = entry->value;
    }
    if (found != nullptr) room->lastElement = found;
    if (outLayer != nullptr) *outLayer = found != nullptr ? found->layer : nullptr;
    return found;
}

int32_t Room_GetInstanceLayerId(Room* room, int32_t instanceId)
{
    if (room == nullptr) return -1;
    auto* entry = room->instanceElements.Find(instanceId);
    if (entry == nullptr || entry->value->layer == nullptr) return -1;
    return entry->value->layer->id;
}

// Falls back to the current room when no target is set (-1) or when the target cannot be found.
// The result may still be null, and callers test for it.
Room* Layer_GetTargetRoom()
{
    if (LayerTargetRoom != -1) {
        Room* target = Room_Get(LayerTargetRoom);
        if (target != nullptr) return target;
    }
    return CurrentRoom;
}

bool Layer_HasScriptBegin(const Layer* layer) { return layer != nullptr && script_value_set(layer->scriptBegin); }
bool Layer_HasScriptEnd(const Layer* layer) { return layer != nullptr && script_value_set(layer->scriptEnd); }

// ---- the layer list ----

void Room_InsertLayer(Room* room, Layer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    // The back is the default; the loop looks for the first layer that is strictly deeper.
    // Inserting 100 into 0, 100, 200 puts it between the old 100 and 200. If the first layer is
    // already deeper, its null `prev` means the front.
    Layer* after = room->lastLayer;
    for (Layer* l = room->firstLayer; l != nullptr; l = l->next)
        if (l->depth > layer->depth) {
            after = l->prev;
            break;
        }
    link_after(room, layer, after);
    room->layerIds.Insert(layer->id, layer);
}

// Does no depth comparison: the caller must add layers in ascending order of depth.
void Room_AppendLayer(Room* room, Layer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    link_after(room, layer, room->lastLayer);
    room->layerIds.Insert(layer->id, layer);
}

// The layer keeps its entry in layerIds, so re-depthing can unlink and relink it without touching
// the map.
void Room_UnlinkLayer(Room* room, Layer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    if (layer->prev != nullptr) layer->prev->next = layer->next;
    else room->firstLayer = layer->next;
    if (layer->next != nullptr) layer->next->prev = layer->prev;
    else room->lastLayer = layer->prev;
    layer->next = layer->prev = nullptr;
    --room->layerCount;
}

Layer* Room_CreateLayer(Room* room, int32_t depth, const char* name)
{
    Layer* layer = LayerPool_Alloc();
    layer->id = world::take_layer_id();
    layer->depth = depth;
    layer->dynamic = 0;
    layer->name = String_Duplicate(name);
    // Insertion reads both the depth and the id, so they must be set by now.
    Room_InsertLayer(room, layer);
    return layer;
}

Layer* Room_CreateDynamicLayer(Room* room, int32_t depth)
{
    Layer* layer = Room_CreateLayer(room, depth, nullptr);
    layer->dynamic = 1;
    return layer;
}

// With `merge` set, the layer may be merged into another and freed, so callers must not use the
// pointer afterwards.
void Room_SetLayerDepth(Room* room, Layer* layer, int32_t depth, bool merge)
{
    if (layer == nullptr || depth == layer->depth) return;
    const bool decreased = depth < layer->depth;
    layer->depth = depth;
    if (room == nullptr) return;
    if (decreased) {
        // Finds the nearest layer in front with a strictly smaller depth. In 0, 100, 200, moving
        // 200 to 100 places it ahead of the old 100. No merge is tried in this direction.
        Layer* q = layer->prev;
        while (q != nullptr && q->depth >= depth) q = q->prev;
        if (q != nullptr && layer->prev == q) return;
        Room_UnlinkLayer(room, layer);
        link_after(room, layer, q);
        return;
    }
    for (Layer* q = layer->next; q != nullptr; q = q->next) {
        if (q->depth > depth) {
            if (layer->next == q) return;
            // Taken before unlinking. It cannot be the moved layer itself, since the test above
            // returned if q was its direct neighbour.
            Layer* after = q->prev;
            Room_UnlinkLayer(room, layer);
            link_after(room, layer, after);
            return;
        }
        if (q->depth == depth && merge && q->dynamic && layer->dynamic) {
            merge_layer(room, layer, q);
            return;
        }
    }
    // No layer is deeper, so it goes to the back. lastLayer is read after the unlink and so cannot
    // be the layer itself.
    Room_UnlinkLayer(room, layer);
    link_after(room, layer, room->lastLayer);
}

void Room_DeleteLayer(Room* room, int32_t layerId)
{
    Layer* layer = Room_FindLayerById(room, layerId);
    if (layer == nullptr || layer->deleting) return;
    // Stops a destroy event that deletes the same layer from starting a second deletion.
    layer->deleting = 1;
    // The elements there when the deletion began, by id: destroy events may delete some of them
    // (each is looked up again before it goes) or create new instances, which Layer_AddInstance
    // keeps off a layer being deleted, so the walk ends.
    std::vector<int32_t> ids;
    ids.reserve(size_t(layer->elementCount));
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
    for (int32_t id : ids) {
        auto* entry = room->elementIds.Find(id);
        // An event may also have moved the element to another layer; it is then left alive.
        if (entry != nullptr && entry->value->layer == layer) Layer_DeleteElement(room, layer, entry->value, true);
    }
    // Elements of other kinds that events added meanwhile; deleting them runs no event.
    while (layer->first != nullptr) Layer_DeleteElement(room, layer, layer->first, true);
    // Until here the layer stayed in the list and the id map, so events could still look it up.
    Room_UnlinkLayer(room, layer);
    room->layerIds.Remove(layer->id);
    LayerPool_Free(layer);
}
