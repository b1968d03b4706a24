// Elements of layers: placement in a layer's list, the id maps, deletion with its per-kind
// clean-up, and the run-time part of elements (instantiate and release).
//
// Placement rule: an instance element goes to the front; any other element goes after the leading
// run of instance elements whose instance exists and is active; elements of instances in the
// deactivated list go to the back. As long as nothing moves, a layer reads: its active instances
// (newest first), its other elements (newest first), then its deactivated instances.
#include <cstring>

#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_services.h"

namespace world {

// The element must really be on the given layer. One that has no neighbours and is elsewhere would
// pass for the only entry, and both ends of this layer's list would be set to null. The element's
// layer pointer and the room's maps are left to the caller.
void unlink_element(Layer* layer, LayerElement* element)
{
    if (layer == nullptr || element == nullptr) return;
    if (element->prev != nullptr) element->prev->next = element->next;
    else layer->first = element->next;
    if (element->next != nullptr) element->next->prev = element->prev;
    else layer->last = element->prev;
    element->next = element->prev = nullptr;
    // Room_DeleteElement relies on this count to see that a dynamic layer has become empty.
    --layer->elementCount;
}

namespace {

// Tells whether a remembered pointer still stands for the same element on the same layer. The map
// is asked first, and e is read only when the map still holds that very pointer, since e may have
// been freed in the meantime.
bool element_still_on(Room* room, const Layer* layer, const LayerElement* e, int32_t id)
{
    auto* entry = room->elementIds.Find(id);
    return entry != nullptr && entry->value == e && e->layer == layer;
}

}  // namespace

// Finds the next step of a walk over a layer when the current step may have changed the list. The
// caller passes the successor and the ids it noted beforehand. With A, B, C and the walk at A,
// deleting B makes the answer C.
LayerElement* element_after(Room* room, const Layer* layer, LayerElement* e, int32_t id, LayerElement* next,
                            int32_t nextId)
{
    if (next == nullptr || (e->next == next && e->layer == layer)) return next;
    // The noted successor no longer follows e directly but is still on the layer, so the walk goes
    // on from it.
    if (element_still_on(room, layer, next, nextId)) return next;
    // The noted successor is gone. If e is still in place its present successor is used, and
    // otherwise the walk ends.
    return element_still_on(room, layer, e, id) ? e->next : nullptr;
}

// The same idea for a walk over the layers of a room, in either direction. A neighbour that was
// null when noted ends the walk, even if a layer has been added there since.
Layer* layer_after(Room* room, Layer* layer, int32_t id, Layer* neighbour, int32_t neighbourId, bool towardsBack)
{
    Layer* beside = towardsBack ? layer->next : layer->prev;
    if (neighbour == nullptr || beside == neighbour) return neighbour;
    if (Room_FindLayerById(room, neighbourId) == neighbour) return neighbour;
    if (Room_FindLayerById(room, id) != layer) return nullptr;
    return towardsBack ? layer->next : layer->prev;
}

}  // namespace world

namespace {

// Links the element behind `after`, or at the front when that is null. In an empty list both first
// and last come to point to it. The element must not be in a list already, as its old links are
// overwritten.
void link_after(Layer* layer, LayerElement* element, LayerElement* after)
{
    element->prev = after;
    element->next = after != nullptr ? after->next : layer->first;
    if (element->next != nullptr) element->next->prev = element;
    else layer->last = element;
    if (after != nullptr) after->next = element;
    else layer->first = element;
    ++layer->elementCount;
}

// False also for an instance element whose instance is not set yet, so such an element ends the
// leading run that Layer_InsertElement walks over.
bool holds_live_instance(const LayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* instance = static_cast<const InstanceElement*>(e)->instance;
    return instance != nullptr && (instance->instanceFlags & INSTANCE_DEACTIVATED) == 0;
}

void forget_element(Room* room, LayerElement* element)
{
    if (room == nullptr) return;
    auto* entry = room->elementIds.Find(element->id);
    // The entry is removed only if it still leads to this element, so another one stored under the
    // same id keeps its entry.
    if (entry != nullptr && entry->value == element) room->elementIds.Remove(element->id);
    // The room also holds a direct pointer to one element, which would dangle once the element is
    // freed.
    if (room->lastElement == element) room->lastElement = nullptr;
}

void forget_instance_element(Room* room, InstanceElement* element)
{
    if (room == nullptr) return;
    // Two elements can name the same instance for a time, as when Room_InstantiateElement replaces
    // an older one, so only this element's own entry is taken out.
    auto* entry = room->instanceElements.Find(element->instanceId);
    if (entry != nullptr && entry->value == element) room->instanceElements.Remove(element->instanceId);
}

void instantiate_old_tiles(OldTilesElement* e)
{
    e->tileCount = int32_t(DefinitionBlock_Count(e->tileDefs));
    TileBlock* block = nullptr;
    for (int32_t i = 0; i < e->tileCount; ++i) {
        // A new block is begun at every 32nd tile and joined to the end of the chain: 70 tiles
        // take three blocks, with 32, 32 and 6 tiles.
        if (i % 32 == 0) {
            block = TileBlockPool_Alloc();
            block->prev = e->lastBlock;
            if (e->lastBlock != nullptr) e->lastBlock->next = block;
            else e->firstBlock = block;
            e->lastBlock = block;
            ++e->blockCount;
        }
        const uint8_t* record = e->tileDefs->records()[i];
        if (record != nullptr) block->tiles[block->used] = OldTile_FromDefinition(TileDefinition_Load(record));
        // A missing record still uses up its slot, so the tiles after it keep the positions their
        // numbers give them.
        ++block->used;
    }
}

void release_tile_blocks(OldTilesElement* e)
{
    for (TileBlock* b = e->firstBlock; b != nullptr;) {
        // Read before the block goes back to the pool, after which its links can't be relied on.
        TileBlock* next = b->next;
        TileBlockPool_Free(b);
        b = next;
    }
    e->firstBlock = e->lastBlock = nullptr;
    e->blockCount = 0;
}

// The instance element holding `instance` on `layer` other than `except`, or null.
InstanceElement* element_of(Layer* layer, CInstance* instance, LayerElement* except)
{
    if (layer == nullptr) return nullptr;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e != except && e->kind == LAYER_ELEMENT_INSTANCE && static_cast<InstanceElement*>(e)->instance == instance)
            return static_cast<InstanceElement*>(e);
    return nullptr;
}

}  // namespace

void Layer_InsertElement(Room* room, Layer* layer, LayerElement* element, bool atBack)
{
    if (layer == nullptr || element == nullptr) return;
    if (atBack) {
        link_after(layer, element, layer->last);
    } else if (element->kind == LAYER_ELEMENT_INSTANCE) {
        link_after(layer, element, nullptr);
    } else {
        LayerElement* after = nullptr;
        // Steps over the active instances at the front. With instances A and B followed by tile T,
        // a new sprite S gives A, B, S, T.
        for (LayerElement* e = layer->first; e != nullptr && holds_live_instance(e); e = e->next) after = e;
        link_after(layer, element, after);
    }
    element->layer = layer;
    // Without a room the element is linked but can't be found by id. With one, the id must already
    // be set, since it is the map key.
    if (room == nullptr) return;
    room->elementIds.Insert(element->id, element);
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<InstanceElement*>(element);
        room->instanceElements.Insert(e->instanceId, e);
    }
}

int32_t Layer_AddElement(Room* room, Layer* layer, LayerElement* element, bool instantiate)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    const int32_t id = world::take_element_id();
    element->id = id;
    Layer_InsertElement(room, layer, element, false);
    // Instantiating may run game code (a sequence's create event) that deletes the element.
    if (instantiate) Room_InstantiateElement(room, layer, element);
    // Returns the local copy, because the element itself may have been freed by now.
    return id;
}

int32_t Room_AddElementAtDepth(Room* room, int32_t depth, LayerElement* element, bool instantiate, bool dynamicOnly)
{
    if (room == nullptr || element == nullptr) return -1;
    Layer* layer = nullptr;
    for (Layer* l = room->firstLayer; l != nullptr; l = l->next)
        if (l->depth == depth && (!dynamicOnly || l->dynamic)) {
            layer = l;
            break;
        }
    if (layer == nullptr) {
        // Nothing was added in this case, so the element still belongs to the caller.
        if (!dynamicOnly) return -1;
        layer = Room_CreateDynamicLayer(room, depth);
    }
    return Layer_AddElement(room, layer, element, instantiate);
}

void Layer_DeleteElement(Room* room, Layer* layer, LayerElement* element, bool destroyInstance)
{
    if (element == nullptr) return;
    if (layer == nullptr) layer = element->layer;
    forget_element(room, element);
    // Off its layer before its run-time part goes: releasing a sequence runs its clean-up event,
    // whose game code may delete the layer, which must not find the element there again.
    world::unlink_element(layer, element);
    element->layer = nullptr;
    Room_ReleaseElement(room, element);
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<InstanceElement*>(element);
        forget_instance_element(room, e);
        // Room_ReleaseElement has already cleared the pointer of an instantiated element, so this
        // serves one that holds an instance without having been instantiated.
        if (e->instance != nullptr) {
            e->instance->instanceFlags &= ~INSTANCE_ON_LAYER;
            e->instance->layer = -1;
        }
        // The element is off its layer before the destroy events run, so that they cannot reach it.
        const int32_t instanceId = e->instanceId;
        ElementPool_Free(element);
        if (destroyInstance) {
            // The instance is looked up afresh by the id saved before the element was freed, and
            // it is passed over if it is already destroyed or deactivated.
            CInstance* instance = Instance_FindById(instanceId);
            if (instance != nullptr && !instance->IsDestroyedOrDeactivated()) world::destroy_instance(instance);
        }
        return;
    }
    ElementPool_Free(element);
}

void Room_DeleteElement(Room* room, int32_t elementId, bool deleteEmptyDynamicLayer, bool destroyInstance)
{
    Layer* layer = nullptr;
    LayerElement* element = Room_FindElement(room, elementId, &layer);
    if (element == nullptr) return;
    Layer_DeleteElement(room, layer, element, destroyInstance);
    if (deleteEmptyDynamicLayer && layer != nullptr && layer->dynamic && layer->elementCount == 0)
        Room_DeleteLayer(room, layer->id);
}

void Room_InstantiateElement(Room* room, Layer* layer, LayerElement* element)
{
    // A second call does nothing, so tile blocks and sequences are not made twice.
    if (element == nullptr || element->instantiated) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<InstanceElement*>(element);
        CInstance* instance = e->instanceId >= 0 ? Instance_FindById(e->instanceId) : nullptr;
        if (instance == nullptr || layer == nullptr) return;  // waits for Layer_AddInstance
        // An instance has one element at a time. If it is still on a layer, its older element is
        // unlinked and freed before this one takes over; the search leaves out the new element,
        // which may be on the same layer.
        if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0 && instance->layer != -1) {
            Layer* old = Room_FindLayerById(room, instance->layer);
            InstanceElement* previous = element_of(old, instance, element);
            if (previous != nullptr) {
                forget_element(room, previous);
                world::unlink_element(old, previous);
                ElementPool_FreeInstance(previous);
            }
        }
        e->instance = instance;
        instance->instanceFlags |= INSTANCE_ON_LAYER;
        instance->layer = layer->id;
        if (room != nullptr) room->instanceElements.Insert(e->instanceId, e);
        break;
    }
    case LAYER_ELEMENT_OLD_TILES: instantiate_old_tiles(static_cast<OldTilesElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* e = static_cast<SequenceElement*>(element);
        auto create = world::room_services().create_sequence_instance;
        const int32_t id = create != nullptr ? create(room, e) : -1;
        // Returns with the element not marked as instantiated, so a later call can try again.
        if (id < 0) {
            DebugConsole_Printf("Couldn't create new sequence instance for layer element\n");
            return;
        }
        Room_AddSequenceElementId(room, e->id);
        e->instanceId = id;
        element->instantiated = 1;
        // The create event runs last, with the element complete: game code there may look the
        // instance up through the element or delete the element (which then destroys the instance).
        if (auto start = world::room_services().start_sequence_instance) start(id);
        return;
    }
    default: break;
    }
    element->instantiated = 1;
}

void Room_ReleaseElement(Room* room, LayerElement* element)
{
    if (element == nullptr || !element->instantiated) return;
    // Cleared first: releasing a sequence runs its clean-up event, whose game code may delete the
    // element, which must not release it a second time.
    element->instantiated = 0;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<InstanceElement*>(element);
        // Looked up by id and not through the stored pointer, so an instance that no longer exists
        // is simply skipped.
        CInstance* instance = Instance_FindById(e->instanceId);
        if (instance != nullptr) {
            instance->instanceFlags &= ~INSTANCE_ON_LAYER;
            instance->layer = -1;
        }
        e->instance = nullptr;
        break;
    }
    case LAYER_ELEMENT_OLD_TILES: release_tile_blocks(static_cast<OldTilesElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* e = static_cast<SequenceElement*>(element);
        Room_RemoveSequenceElementId(room, e->id);
        if (world::room_services().destroy_sequence_instance != nullptr)
            world::room_services().destroy_sequence_instance(e->instanceId);
        break;
    }
    default: break;
    }
}

bool TilemapElement_Resize(TilemapElement* element, int32_t width, int32_t height)
{
    if (element == nullptr || (width == element->width && height == element->height)) return true;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Checked before the allocation, so a refused size leaves the tilemap as it was.
    if (!TilemapElement_FitsCellCount(width, height)) return false;
    auto* cells = static_cast<uint32_t*>(QX_ALLOC(sizeof(uint32_t) * size_t(width) * size_t(height), true));
    // Only the part common to both sizes is copied, row by row because the row lengths differ.
    // Going from 4 by 3 to 6 by 2 copies two rows of four cells, the second from old cell 4 to new
    // cell 6.
    const int32_t rows = height < element->height ? height : element->height;
    const int32_t cols = width < element->width ? width : element->width;
    if (element->cells != nullptr)
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(cells + size_t(r) * size_t(width), element->cells + size_t(r) * size_t(element->width),
                        sizeof(uint32_t) * size_t(cols > 0 ? cols : 0));
    world::free_owned_text(element->cells);
    element->cells = cells;
    element->width = width;
    element->height = height;
    return true;
}
