// Room layers across room changes: copy, instantiate, release, free and restore.
#include "world/room_layers.h"

#include <cmath>
#include <cstring>

#include "data/buffer.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/saved_record_reader.h"

namespace {

// A name inside the game data is shared; any other is copied.
const char* share_or_copy(const char* name)
{
    if (name == nullptr || GameData_ContainsPointer(name)) return name;
    return String_Duplicate(name);
}

// The fields that sprite and sequence elements share: speed type, scale, angle, colour and
// position.
template <typename Element>
void copy_placement(Element* e, const Element* s)
{
    e->speedType = s->speedType;
    e->xscale = s->xscale;
    e->yscale = s->yscale;
    e->angle = s->angle;
    e->blend = s->blend;
    e->alpha = s->alpha;
    e->x = s->x;
    e->y = s->y;
}

// Makes an unattached copy from the pool of the same kind, or returns null when there is nothing
// to copy. The caller sets the id and name and links it into a layer.
LayerElement* copy_element(const LayerElement* source)
{
    switch (source->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* s = static_cast<const BackgroundElement*>(source);
        if (s->background == nullptr) return nullptr;
        BackgroundElement* e = ElementPool_AllocBackground();
        e->background = static_cast<LayerBackground*>(QX_ALLOC(sizeof(LayerBackground), true));
        *e->background = *s->background;
        return e;
    }
    case LAYER_ELEMENT_INSTANCE: {
        InstanceElement* e = ElementPool_AllocInstance();
        // Just the id is copied, not the instance; instance_from_definition later looks the
        // element up by that id.
        e->instanceId = static_cast<const InstanceElement*>(source)->instanceId;
        return e;
    }
    case LAYER_ELEMENT_OLD_TILES: {
        auto* s = static_cast<const OldTilesElement*>(source);
        // With neither definitions nor live blocks the element is empty and is dropped from the
        // copied layer.
        if (s->tileDefs == nullptr && s->firstBlock == nullptr) return nullptr;
        OldTilesElement* e = ElementPool_AllocOldTiles();
        e->tileDefs = DefinitionBlock_Copy(s->tileDefs, DefinitionBlock_Count(s->tileDefs), 0);
        e->tileCount = s->tileCount;
        // Blocks are copied one for one with their `used` counts, so each tile keeps its block and
        // slot. For blocks A then B, A becomes firstBlock, then B is linked behind it and becomes
        // lastBlock, with blockCount 2.
        for (const TileBlock* b = s->firstBlock; b != nullptr; b = b->next) {
            TileBlock* copy = TileBlockPool_Alloc();
            std::memcpy(copy->tiles, b->tiles, sizeof b->tiles);
            copy->used = b->used;
            copy->prev = e->lastBlock;
            if (e->lastBlock != nullptr) e->lastBlock->next = copy;
            else e->firstBlock = copy;
            e->lastBlock = copy;
            ++e->blockCount;
        }
        // Live blocks came across, so the tiles already exist; an element with definitions alone
        // is left unmarked.
        if (s->firstBlock != nullptr) e->instantiated = 1;
        return e;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* s = static_cast<const SpriteElement*>(source);
        SpriteElement* e = ElementPool_AllocSprite();
        e->sprite = s->sprite;
        e->imageIndex = s->imageIndex;
        e->imageSpeed = s->imageSpeed;
        copy_placement(e, s);
        // The playback head starts from the image index rather than from the source's own head; a
        // sequence, below, does copy its head.
        e->headPos = s->imageIndex;
        return e;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* s = static_cast<const TilemapElement*>(source);
        TilemapElement* e = ElementPool_AllocTilemap();
        e->tileset = s->tileset;
        e->x = s->x;
        e->y = s->y;
        e->width = s->width;
        e->height = s->height;
        e->frame = s->frame;
        // Negative sizes count as 0 before the conversion, since -1 would turn into a huge size_t.
        // A 100 by 50 map gives 5000 cells, or 20000 bytes.
        const size_t cells = size_t(s->width > 0 ? s->width : 0) * size_t(s->height > 0 ? s->height : 0);
        if (cells > 0 && s->cells != nullptr) {
            e->cells = static_cast<uint32_t*>(QX_ALLOC(cells * sizeof(uint32_t), false));
            std::memcpy(e->cells, s->cells, cells * sizeof(uint32_t));
        }
        return e;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        ParticleSystemElement* e = ElementPool_AllocParticleSystem();
        // The copy names the same particle system as the source; no second system is made.
        e->systemId = static_cast<const ParticleSystemElement*>(source)->systemId;
        return e;
    }
    case LAYER_ELEMENT_TILE: {
        TileElement* e = ElementPool_AllocTile();
        // Assigning the whole struct also overwrites the base part with the source's id, name and
        // links. The header from the pool is put back so the copy does not point into the source's
        // list.
        const LayerElement header = *e;
        *e = *static_cast<const TileElement*>(source);
        static_cast<LayerElement&>(*e) = header;
        return e;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* s = static_cast<const SequenceElement*>(source);
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = s->sequence;
        e->instanceId = s->instanceId;
        e->speed = s->speed;
        copy_placement(e, s);
        e->headPos = s->headPos;
        return e;
    }
    default: return nullptr;
    }
}

// Builds the whole layer before it joins the room; `destination` is needed here for the effect
// list and for inserting elements.
Layer* copy_layer(Room* destination, const Layer* source)
{
    Layer* layer = LayerPool_Alloc();
    layer->id = source->id;
    layer->depth = source->depth;
    layer->x = source->x;
    layer->y = source->y;
    layer->hspeed = source->hspeed;
    layer->vspeed = source->vspeed;
    layer->visible = source->visible;
    Layer_SetScriptBegin(layer, &source->scriptBegin);
    Layer_SetScriptEnd(layer, &source->scriptEnd);
    layer->fxActive = source->fxActive;
    layer->fxEnabled = source->fxEnabled;
    Layer_SetEffect(layer, &source->effect);
    layer->shader = source->shader;
    auto isEffect = world::room_services().is_effect_instance;
    // Tested on the copy's effect, so it must follow Layer_SetEffect. Room_CopyLayers has already
    // emptied the destination's list, so no old entries remain beside these.
    if (isEffect != nullptr && isEffect(&layer->effect)) Room_AddFxLayer(destination, layer->id);
    layer->effectInfo = LayerEffectInfo_Copy(source->effectInfo);
    if (Layer_HasScriptBegin(layer) || Layer_HasScriptEnd(layer)) world::ensure_layer_script_instance();
    layer->name = share_or_copy(source->name);
    for (const LayerElement* s = source->first; s != nullptr; s = s->next) {
        LayerElement* e = copy_element(s);
        // An element that had nothing to copy is left out, so the copy may hold fewer elements
        // than the source.
        if (e == nullptr) continue;
        // The id is set before the insertion, which is given the room and may enter the element in
        // its maps.
        e->id = s->id;
        e->name = share_or_copy(s->name);
        Layer_InsertElement(destination, layer, e, false);
    }
    return layer;
}

}  // namespace

// Copies deeply: texts and value arrays are duplicated, so either info can be freed without
// touching the other.
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source)
{
    if (source == nullptr) return nullptr;
    auto* info = static_cast<LayerEffectInfo*>(QX_ALLOC(sizeof(LayerEffectInfo), true));
    info->type = String_Duplicate(source->type);
    info->appliesToLayer = source->appliesToLayer;
    info->paramCount = source->paramCount;
    if (source->paramCount > 0)
        info->params = static_cast<LayerEffectParam*>(QX_ALLOC(sizeof(LayerEffectParam) * size_t(source->paramCount), true));
    for (int32_t i = 0; i < source->paramCount; ++i) {
        const LayerEffectParam& s = source->params[i];
        LayerEffectParam& d = info->params[i];
        d.name = String_Duplicate(s.name);
        d.type = s.type;
        d.count = s.count;
        // Such a parameter keeps its name, type and count but gets no value array.
        if (s.values == nullptr || s.count <= 0) continue;
        // Type 4 values are an array of text pointers, so each text is duplicated; copying the
        // array alone would share the texts.
        if (s.type == 4) {
            auto* texts = static_cast<char**>(QX_ALLOC(sizeof(char*) * size_t(s.count), true));
            for (int32_t v = 0; v < s.count; ++v) texts[v] = String_Duplicate(static_cast<char* const*>(s.values)[v]);
            d.values = texts;
        } else if (s.type == 3 || s.type == 1 || s.type == 2) {
            // Type 3 takes one byte per value, types 1 and 2 four: 6 values of type 3 need 6
            // bytes, 6 of type 1 need 24. For other types the values are not copied.
            const size_t bytes = size_t(s.count) * (s.type == 3 ? 1 : 4);
            d.values = QX_ALLOC(bytes, false);
            std::memcpy(d.values, s.values, bytes);
        }
    }
    return info;
}

// `source` must be a different room, since the destination's layers are freed before the first one
// is read. The effect list is cleared before the loop because copy_layer adds to it.
void Room_CopyLayers(Room* destination, Room* source)
{
    if (destination == nullptr || source == nullptr) return;
    Room_FreeLayers(destination);
    Room_ClearFxLayers(destination);
    for (const Layer* l = source->firstLayer; l != nullptr; l = l->next) Room_AppendLayer(destination, copy_layer(destination, l));
}

namespace {

// Calls `visit` on every element of every layer, front to back. `visit` may run game code (the
// create and clean-up events of sequences) that deletes or moves elements and layers; the walk
// goes on with those still there.
template <typename Visit>
void for_each_element(Room* room, Visit visit)
{
    for (Layer* layer = room->firstLayer; layer != nullptr;) {
        Layer* nextLayer = layer->next;
        // Ids and next pointers are noted before the visit: afterwards the pointers may refer to
        // deleted layers or elements, and layer_after and element_after need both to find where to
        // go on.
        const int32_t layerId = layer->id, nextLayerId = nextLayer != nullptr ? nextLayer->id : -1;
        for (LayerElement* e = layer->first; e != nullptr;) {
            LayerElement* next = e->next;
            const int32_t id = e->id, nextId = next != nullptr ? next->id : -1;
            visit(layer, e);
            e = world::element_after(room, layer, e, id, next, nextId);
        }
        layer = world::layer_after(room, layer, layerId, nextLayer, nextLayerId, true);
    }
}

}  // namespace

// Elements go first, so instances that have an instance element reach their own layer; the second
// pass then places those still without INSTANCE_ON_LAYER.
void Room_InstantiateLayers(Room* room)
{
    if (room == nullptr || !world::layers_enabled()) return;
    for_each_element(room, [room](Layer* layer, LayerElement* e) { Room_InstantiateElement(room, layer, e); });
    HashIterator walk;
    // Walks the instance id map bucket by bucket, following each chain to its end. The increment
    // at the bottom moves past the finished bucket, and a null node ends the walk.
    for (walk.SeekBucket_Copy4(); walk.node != nullptr; walk.SeekBucket_Copy4()) {
        for (InstanceIdNode* node = walk.node; node != nullptr; node = node->next) {
            CInstance* instance = node->instance;
            if (instance != nullptr && (instance->instanceFlags & INSTANCE_ON_LAYER) == 0) Room_AddInstanceToLayer(room, instance);
        }
        ++walk.bucket;
    }
    // Done last, when all instances have been placed.
    for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) Layer_MoveDeactivatedToBack(layer);
}

void Room_ReleaseLayerElements(Room* room)
{
    if (room == nullptr) return;
    for_each_element(room, [room](Layer*, LayerElement* e) { Room_ReleaseElement(room, e); });
    // Follows the walk, since releasing elements may still run game code.
    world::release_layer_script_instance();
}

void Room_FreeLayers(Room* room)
{
    if (room == nullptr) return;
    // Takes the first layer afresh on each turn instead of keeping a next pointer, which clean-up
    // code could make stale.
    while (Layer* layer = room->firstLayer) {
        // Out of the room first: deleting a sequence element runs its clean-up event, whose game
        // code must not find the layer (and delete it a second time) meanwhile.
        Room_UnlinkLayer(room, layer);
        room->layerIds.Remove(layer->id);
        // Set before the elements go, so code run by their deletion can tell that this layer is on
        // its way out.
        layer->deleting = 1;
        while (layer->first != nullptr) Layer_DeleteElement(room, layer, layer->first, false);
        LayerPool_Free(layer);
    }
    // The maps are freed after the loop because the deletions above still work on the room.
    room->layerIds.Free();
    room->instanceElements.Free();
    room->elementIds.Free();
    // Would otherwise point at an element that has just been deleted.
    room->lastElement = nullptr;
}

// ---- restoring a saved layer ----

namespace {

using world::RecordReader;

void restore_backgrounds(RecordReader& r, Layer* layer)
{
    const int32_t count = r.s32();
    // Each background takes 13 four-byte fields, flags included, so 10 of them need 520 bytes. The
    // count is checked before anything is allocated, so a wild count cannot drive the loop.
    if (!r.room_for(count, 13 * 4)) return;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        BackgroundElement* e = ElementPool_AllocBackground();
        e->background = static_cast<LayerBackground*>(QX_ALLOC(sizeof(LayerBackground), true));
        LayerBackground& g = *e->background;
        g.visible = uint8_t(r.s32() != 0);
        g.foreground = uint8_t(r.s32() != 0);
        g.sprite = r.s32();
        g.htiled = uint8_t(r.s32() != 0);
        g.vtiled = uint8_t(r.s32() != 0);
        g.xscale = r.f32();
        g.yscale = r.f32();
        g.stretch = uint8_t(r.s32() != 0);
        g.blend = uint32_t(r.s32());
        g.alpha = r.f32();
        g.imageIndex = r.f32();
        g.imageSpeed = r.f32();
        g.speedType = r.s32();
        // Element ids are not in the record, so a new one is taken.
        e->id = world::take_element_id();
        // No room is passed, as the layer has not joined one yet; Room_RestoreLayer enters the
        // elements in the room's id map afterwards.
        Layer_InsertElement(nullptr, layer, e, false);
    }
}

void restore_tilemaps(RecordReader& r, Layer* layer)
{
    const int32_t count = r.s32();
    // The number of cells varies per tilemap, so a second check follows once width and height are
    // read.
    if (!r.room_for(count, 9 * 4)) return;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        TilemapElement* e = ElementPool_AllocTilemap();
        e->id = world::take_element_id();
        Layer_InsertElement(nullptr, layer, e, false);  // freed with the layer if the record fails
        e->tileset = r.s32();
        e->name = r.text();
        e->x = r.f32();
        e->y = r.f32();
        e->width = r.s32();
        e->height = r.s32();
        e->frame = r.f32();
        // A negative size fails the record as a count too large does (room_for refuses it).
        const int64_t count = e->width < 0 || e->height < 0 ? -1 : int64_t(e->width) * int64_t(e->height);
        // The product is 64-bit: 65536 by 65536 is 4294967296, which would wrap to 0 in 32 bits
        // and pass. On failure the sizes are zeroed because the element is already in the layer
        // and has no cells.
        if (!r.room_for(count, 4)) {
            e->width = e->height = 0;
            return;
        }
        const size_t cells = size_t(e->width) * size_t(e->height);
        if (cells > 0) e->cells = static_cast<uint32_t*>(QX_ALLOC(cells * sizeof(uint32_t), true));
        for (size_t c = 0; c < cells && r.ok(); ++c) e->cells[c] = r.u32();
        e->mask = r.u32();
    }
}

void restore_sprites(RecordReader& r, Layer* layer)
{
    const int32_t count = r.s32();
    // Ten four-byte fields per sprite, so 3 sprites need 120 bytes. The image index is not among
    // them.
    if (!r.room_for(count, 10 * 4)) return;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        SpriteElement* e = ElementPool_AllocSprite();
        e->sprite = r.s32();
        e->imageSpeed = r.f32();
        e->speedType = r.s32();
        e->xscale = r.f32();
        e->yscale = r.f32();
        e->angle = r.f32();
        e->blend = r.u32();
        e->alpha = r.f32();
        e->x = r.f32();
        e->y = r.f32();
        e->id = world::take_element_id();
        Layer_InsertElement(nullptr, layer, e, false);
    }
}

void restore_tiles(RecordReader& r, Layer* layer)
{
    const int32_t count = r.s32();
    // Thirteen four-byte fields per tile; the reads below must keep this order, and `reserved`
    // must be read too or the later fields would shift.
    if (!r.room_for(count, 13 * 4)) return;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        TileElement* e = ElementPool_AllocTile();
        e->visible = uint8_t(r.s32() != 0);
        e->sprite = r.s32();
        e->x = r.f32();
        e->y = r.f32();
        e->width = r.s32();
        e->height = r.s32();
        e->xscale = r.f32();
        e->yscale = r.f32();
        e->reserved = r.f32();
        e->blend = r.u32();
        e->alpha = r.f32();
        e->left = r.s32();
        e->top = r.s32();
        e->id = world::take_element_id();
        Layer_InsertElement(nullptr, layer, e, false);
    }
}

}  // namespace

// Builds the layer detached and joins it to the room after the whole record has been read, so a
// failed record leaves the room unchanged.
Layer* Room_RestoreLayer(Room* room, IBuffer* buffer)
{
    if (buffer == nullptr) return nullptr;
    RecordReader r(buffer);
    Layer* layer = LayerPool_Alloc();
    layer->id = r.s32();
    layer->name = r.text();
    layer->depth = r.s32();
    layer->x = r.f32();
    layer->y = r.f32();
    layer->hspeed = r.f32();
    layer->vspeed = r.f32();
    layer->visible = uint8_t(r.s32() != 0);
    layer->dynamic = uint8_t(r.s32() != 0);
    const RValue begin = RValue_MakeReal(double(r.s32()));
    const RValue end = RValue_MakeReal(double(r.s32()));
    const RValue effect = RValue_MakeInt32(r.s32());
    Layer_SetScriptBegin(layer, &begin);
    Layer_SetScriptEnd(layer, &end);
    Layer_SetEffect(layer, &effect);
    layer->shader = r.s32();
    // Element kinds in the order they were written; each new element gets a new id.
    restore_backgrounds(r, layer);
    restore_tilemaps(r, layer);
    restore_sprites(r, layer);
    restore_tiles(r, layer);
    // One check covers all the reads above: the restore functions just stop early on failure, and
    // the half-built layer is discarded here.
    if (!r.ok()) {
        LayerPool_Free(layer);
        return nullptr;
    }
    if (Layer_HasScriptBegin(layer) || Layer_HasScriptEnd(layer)) world::ensure_layer_script_instance();
    // Unlike its elements, the layer keeps the id it was saved with, so that id is reported.
    world::note_restored_layer_id(layer->id);
    // Without a room the finished layer is returned unattached, with its elements in no id map.
    if (room == nullptr) return layer;
    Room_InsertLayer(room, layer);
    // Run-time parts are made at once for the running room alone; another room gets them from
    // Room_InstantiateLayers when it is entered.
    const bool current = room == CurrentRoom;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        room->elementIds.Insert(e->id, e);
        // Of the four restored kinds, tile elements are the one not instantiated here.
        const bool instantiate = e->kind == LAYER_ELEMENT_BACKGROUND || e->kind == LAYER_ELEMENT_TILEMAP ||
                                 e->kind == LAYER_ELEMENT_SPRITE;
        if (current && instantiate) Room_InstantiateElement(room, layer, e);
    }
    return layer;
}
