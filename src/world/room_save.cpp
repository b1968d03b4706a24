// Rooms in a saved game: writing a room record and the rooms part, checking a rooms part without
// changing anything, and rebuilding every room copy from it.
#include "world/room_save.h"

#include "data/buffer.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/rvalue.h"
#include "data/rvalue_buffer.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/room_table.h"
#include "world/saved_record_reader.h"
#include "world/views.h"

namespace {

using world::RecordReader;

// The records carry no field tags, so a field is known only by its position: whatever the writers
// here put down, the matching load and check functions must take up in the same order and number.
// Write takes a double, which holds any 32-bit integer or float exactly.
void put_s32(IBuffer* b, int32_t v) { b->Write(buffer_s32, double(v)); }
void put_u32(IBuffer* b, uint32_t v) { b->Write(buffer_u32, double(v)); }
void put_f32(IBuffer* b, float v) { b->Write(buffer_f32, double(v)); }
// A null text is written as an empty one, so the record does not keep the difference between the
// two.
void put_text(IBuffer* b, const char* text) { b->WriteString(text != nullptr ? text : ""); }

// A script or effect value as the layer record holds it: -1 for an object (a method) or, where
// `undefinedIsNone`, undefined; otherwise the value as an integer.
int32_t script_word(const RValue& v, bool undefinedIsNone)
{
    const uint32_t kind = RValue_Kind(v);
    if (kind == KIND_OBJECT || (undefinedIsNone && kind == KIND_UNDEFINED)) return -1;
    switch (kind) {
    case KIND_REAL:
    // Booleans are kept in the real member too. The cast drops the fraction, so 3.9 is stored as
    // 3.
    case KIND_BOOL: return int32_t(v.real);
    case KIND_INT32: return v.i32;
    case KIND_INT64: return int32_t(v.i64);
    default: return -1;
    }
}

// Writes 17 items of four bytes: visible, the view rectangle, the port rectangle, angle, then
// seven integers. check_room skips ROOM_VIEW_COUNT * 17, so an item added here must be counted
// there and read in load_view.
void save_view(const RoomView& v, IBuffer* b)
{
    put_s32(b, v.visible ? 1 : 0);
    for (float f : {v.x, v.y, v.width, v.height}) put_s32(b, int32_t(f));  // truncated toward zero
    for (int32_t i : {v.portX, v.portY, v.portWidth, v.portHeight}) put_s32(b, i);
    put_f32(b, v.angle);
    for (int32_t i : {v.borderX, v.borderY, v.speedX, v.speedY, v.object, v.surfaceId, v.cameraId}) put_s32(b, i);
}

void load_view(RoomView& v, RecordReader& r)
{
    v.visible = r.s32() != 0;
    // The rectangle comes back as whole numbers: a view saved at x = 10.75 returns at 10.
    for (float* f : {&v.x, &v.y, &v.width, &v.height}) *f = float(r.s32());
    for (int32_t* i : {&v.portX, &v.portY, &v.portWidth, &v.portHeight}) *i = r.s32();
    v.angle = r.f32();
    for (int32_t* i : {&v.borderX, &v.borderY, &v.speedX, &v.speedY, &v.object, &v.surfaceId, &v.cameraId}) *i = r.s32();
}

// Writes 13 items of four bytes, the factor check_room uses with ROOM_BACKGROUND_COUNT.
void save_background(const RoomBackground& g, IBuffer* b)
{
    put_s32(b, g.visible ? 1 : 0);
    put_s32(b, g.foreground ? 1 : 0);
    put_s32(b, g.index);
    put_f32(b, g.x);
    put_f32(b, g.y);
    put_s32(b, g.htiled ? 1 : 0);
    put_s32(b, g.vtiled ? 1 : 0);
    for (float f : {g.hspeed, g.vspeed, g.xscale, g.yscale}) put_f32(b, f);
    put_s32(b, g.blend);
    put_f32(b, g.alpha);
}

void load_background(RoomBackground& g, RecordReader& r)
{
    g.visible = r.s32() != 0;
    g.foreground = r.s32() != 0;
    g.index = r.s32();
    g.x = r.f32();
    g.y = r.f32();
    g.htiled = r.s32() != 0;
    g.vtiled = r.s32() != 0;
    for (float* f : {&g.hspeed, &g.vspeed, &g.xscale, &g.yscale}) *f = r.f32();
    g.blend = r.s32();
    g.alpha = r.f32();
}

// Writes 14 items of four bytes per legacy tile. Both check_room and Room_LoadState measure the
// tile count against 14 * 4 bytes, so the three change together.
void save_tile(const OldTile& t, IBuffer* b)
{
    put_f32(b, t.x);
    put_f32(b, t.y);
    for (int32_t i : {t.background, t.left, t.top, t.width, t.height}) put_s32(b, i);
    put_f32(b, t.depth);
    put_s32(b, t.id);
    put_f32(b, t.xscale);
    put_f32(b, t.yscale);
    put_s32(b, t.blend);
    put_f32(b, t.alpha);
    put_s32(b, t.visible ? 1 : 0);
}

void load_tile(OldTile& t, RecordReader& r)
{
    t.x = r.f32();
    t.y = r.f32();
    for (int32_t* i : {&t.background, &t.left, &t.top, &t.width, &t.height}) *i = r.s32();
    t.depth = r.f32();
    t.id = r.s32();
    t.xscale = r.f32();
    t.yscale = r.f32();
    t.blend = r.s32();
    t.alpha = r.f32();
    t.visible = uint8_t(r.s32() != 0);
}

// Walks the layer's element list twice, because the count has to stand before the elements. The
// caller must pair `kind` with the right Element type, since the static_cast relies on the kind
// test alone. Elements of other kinds are passed over and not counted.
template <typename Element, typename Fn>
void save_elements(Layer* layer, int32_t kind, IBuffer* b, Fn fn)
{
    int32_t count = 0;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == kind) ++count;
    put_s32(b, count);
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == kind) fn(*static_cast<Element*>(e));
}

// Reads `count` numbers of four bytes and forgets them.
void skip(RecordReader& r, int64_t count)
{
    // Reading as integers also passes over floats, as both take four bytes. The loop ends at the
    // first failed read, so a large count cannot keep it running past the end of the data.
    for (int64_t i = 0; i < count && r.ok(); ++i) r.s32();
}

void skip_text(RecordReader& r)
{
    // The reader hands over an allocated string, so even a text that is only being passed over has
    // to be freed.
    if (char* t = r.text()) QX_FREE(t);
}

// Follows the layout of Layer_SaveState step by step. Each element count is measured against the
// bytes left before its elements are passed over.
bool check_layer(RecordReader& r)
{
    r.s32();
    skip_text(r);
    // Depth, then x, y and the two speeds, then six integers: visible, dynamic, the two scripts,
    // effect and shader.
    skip(r, 1 + 4 + 6);
    const int32_t backgrounds = r.s32();
    if (!r.room_for(backgrounds, 13 * 4)) return false;
    skip(r, int64_t(backgrounds) * 13);
    const int32_t tilemaps = r.s32();
    if (!r.room_for(tilemaps, 9 * 4)) return false;
    for (int32_t i = 0; i < tilemaps && r.ok(); ++i) {
        r.s32();
        skip_text(r);
        skip(r, 2);
        const int32_t width = r.s32(), height = r.s32();
        r.f32();
        // Negative sizes are refused one by one because two of them would give a plausible
        // product: -2 by -3 is 6 cells. The product is formed in 64 bits, since 70000 by 70000 is
        // 4.9 billion and overflows 32.
        if (width < 0 || height < 0 || !r.room_for(int64_t(width) * height, 4)) return false;
        // The extra item is the tilemap's mask, which follows the cells.
        skip(r, int64_t(width) * height + 1);
    }
    const int32_t sprites = r.s32();
    if (!r.room_for(sprites, 10 * 4)) return false;
    skip(r, int64_t(sprites) * 10);
    const int32_t tiles = r.s32();
    if (!r.room_for(tiles, 13 * 4)) return false;
    skip(r, int64_t(tiles) * 13);
    return r.ok();
}

// The reader and Instance_CheckRecord take turns on the same buffer cursor. Instance records vary
// in length, so they are walked one at a time rather than skipped by a fixed size. The first test
// is a lower bound: at 184 bytes each, 1000 instances need at least 184000 bytes left.
bool check_instances(RecordReader& r, IBuffer* buffer)
{
    const int32_t count = r.s32();
    if (!r.room_for(count, kInstanceRecordMinBytes)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!Instance_CheckRecord(buffer)) return false;
    return r.ok();
}

bool check_room(IBuffer* buffer)
{
    RecordReader r(buffer);
    skip_text(r);
    // Width, height, speed, persistent, colour and showColour.
    skip(r, 6);
    skip_text(r);
    // The single item between the backgrounds and the views is viewsEnabled.
    skip(r, ROOM_BACKGROUND_COUNT * 13 + 1 + ROOM_VIEW_COUNT * 17);
    const int32_t tiles = r.s32();
    if (!r.room_for(tiles, 14 * 4)) return false;
    skip(r, int64_t(tiles) * 14);
    const int32_t layers = r.s32();
    // A lower bound only: a layer has 12 numbers and four element counts besides its name, so it
    // takes more than these 44 bytes.
    if (!r.room_for(layers, 11 * 4)) return false;
    for (int32_t i = 0; i < layers; ++i)
        if (!check_layer(r)) return false;
    // Active instances come first, then deactivated ones, each list with its own count.
    return check_instances(r, buffer) && check_instances(r, buffer);
}

// Reads `count` instance records into the room: active ones by depth, deactivated ones appended.
bool load_instances(Room* room, IBuffer* buffer, RecordReader& r, bool deactivated, bool registerInstances)
{
    const int32_t count = r.s32();
    if (!r.room_for(count, kInstanceRecordMinBytes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // The constructor arguments are placeholders until Deserialise fills the instance from its
        // record.
        CInstance* instance = new CInstance(0.0f, 0.0f, 0, InternalObjectIndex, false);
        // A failed read is remembered, not returned at once: the instance is first linked into one
        // of the room's lists, so a half-read one still belongs to the room. The return below then
        // stops the loading.
        const bool whole = instance->Deserialise(buffer, registerInstances);
        GC_AddRoot(instance);
        if (!registerInstances) {
            // Reading the object queued the instance for the spatial index of the running room;
            // a kept room's instances join it only when their room is entered again. The loaded
            // entry flag names no entry here.
            instance->instanceFlags &= ~INSTANCE_IN_TREE;
            InstanceTree_Remove(instance);
        }
        if (deactivated) {
            // The flag is set from the list being read, so it agrees with the list the instance
            // goes into whatever its record says.
            instance->instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
            room->deactivated.Append(instance);
        } else {
            room->active.InsertByDepth(instance);
        }
        // Only the current room's instances enter the id map and their layers here;
        // Rooms_LoadState passes false for the other rooms, whose instances must not be found by
        // id while another room runs.
        if (registerInstances) {
            InstanceIdMap_Add(instance);
            Room_AddInstanceToLayer(room, instance);
        }
        if (!whole) return false;
    }
    return true;
}

world::SavedGameServices g_saved_game_services;

}  // namespace

world::SavedGameServices& world::saved_game_services() { return g_saved_game_services; }

// Writes the layer's settings, then four element lists in a fixed order: backgrounds, tilemaps,
// sprites, tiles. check_layer expects that order, and an empty list still writes its zero count.
void Layer_SaveState(Layer* layer, IBuffer* b)
{
    put_s32(b, layer->id);
    put_text(b, layer->name);
    put_s32(b, layer->depth);
    for (float f : {layer->x, layer->y, layer->hspeed, layer->vspeed}) put_f32(b, f);
    put_s32(b, layer->visible ? 1 : 0);
    put_s32(b, layer->dynamic ? 1 : 0);
    put_s32(b, script_word(layer->scriptBegin, false));
    put_s32(b, script_word(layer->scriptEnd, false));
    put_s32(b, script_word(layer->effect, true));
    put_s32(b, layer->shader);
    save_elements<BackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND, b, [b](BackgroundElement& e) {
        // An element without a background is written with default values, so that it still fills
        // its 13 items and the elements after it stay in place.
        LayerBackground empty;
        const LayerBackground& g = e.background != nullptr ? *e.background : empty;
        put_s32(b, g.visible);
        put_s32(b, g.foreground);
        put_s32(b, g.sprite);
        put_s32(b, g.htiled);
        put_s32(b, g.vtiled);
        put_f32(b, g.xscale);
        put_f32(b, g.yscale);
        put_s32(b, g.stretch);
        put_s32(b, int32_t(g.blend));
        put_f32(b, g.alpha);
        put_f32(b, g.imageIndex);
        put_f32(b, g.imageSpeed);
        put_s32(b, g.speedType);
    });
    save_elements<TilemapElement>(layer, LAYER_ELEMENT_TILEMAP, b, [b](TilemapElement& e) {
        put_s32(b, e.tileset);
        put_text(b, e.name);
        put_f32(b, e.x);
        put_f32(b, e.y);
        const bool cells = e.cells != nullptr;
        // Without a cell array the sizes are written as 0 by 0, whatever the element says, because
        // the reader takes width times height as the number of cells that follow.
        put_s32(b, cells ? e.width : 0);
        put_s32(b, cells ? e.height : 0);
        put_f32(b, e.frame);
        if (cells)
            for (int64_t c = 0; c < int64_t(e.width) * e.height; ++c) put_u32(b, e.cells[c]);
        put_u32(b, e.mask);
    });
    save_elements<SpriteElement>(layer, LAYER_ELEMENT_SPRITE, b, [b](SpriteElement& e) {
        put_s32(b, e.sprite);
        put_f32(b, e.imageSpeed);
        put_s32(b, e.speedType);
        for (float f : {e.xscale, e.yscale, e.angle}) put_f32(b, f);
        put_u32(b, e.blend);
        for (float f : {e.alpha, e.x, e.y}) put_f32(b, f);
    });
    save_elements<TileElement>(layer, LAYER_ELEMENT_TILE, b, [b](TileElement& e) {
        put_s32(b, e.visible);
        put_s32(b, e.sprite);
        put_f32(b, e.x);
        put_f32(b, e.y);
        put_s32(b, e.width);
        put_s32(b, e.height);
        put_f32(b, e.xscale);
        put_f32(b, e.yscale);
        // A constant that fills the ninth of the tile's 13 items; leaving it out would shift blend
        // and everything after it.
        put_f32(b, 0.0f);
        put_u32(b, e.blend);
        put_f32(b, e.alpha);
        put_s32(b, e.left);
        put_s32(b, e.top);
    });
}

// Writes nothing for a null room, so a caller must record the room's absence itself, as
// Rooms_SaveState does with its present flag.
void Room_SaveState(Room* room, IBuffer* b)
{
    if (room == nullptr) return;
    if (room->physics) {
        VM_ThrowError("ERROR: game_save unavailable for rooms using physics");
        return;
    }
    put_text(b, room->caption);
    for (int32_t i : {room->width, room->height, room->speed, room->persistent ? 1 : 0}) put_s32(b, i);
    put_u32(b, uint32_t(room->colour));
    put_s32(b, room->showColour ? 1 : 0);
    put_text(b, room->creationCodeName);
    for (const RoomBackground& g : room->backgrounds) save_background(g, b);
    put_s32(b, room->viewsEnabled ? 1 : 0);
    for (const RoomView& v : room->views) save_view(v, b);
    put_s32(b, room->tileCount);
    for (int32_t i = 0; i < room->tileCount; ++i) save_tile(room->tiles[i], b);
    // The count comes from layerCount but the records from walking the list, so the two must agree
    // or the reader loses its place. The same holds for the two instance lists below.
    put_s32(b, room->layerCount);
    for (Layer* layer = room->firstLayer; layer != nullptr; layer = layer->next) Layer_SaveState(layer, b);
    put_s32(b, room->active.count);
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) i->Serialise(b);
    put_s32(b, room->deactivated.count);
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->roomNext) i->Serialise(b);
}

// Fills the room while reading, so a false result leaves it partly loaded. Rooms_CheckState is the
// way to learn beforehand whether the sizes and counts fit.
bool Room_LoadState(Room* room, IBuffer* buffer, bool registerInstances)
{
    if (room == nullptr || buffer == nullptr) return false;
    RecordReader r(buffer);
    world::free_owned_text(room->caption);
    // The room takes over the string the reader allocated, which is why the old caption is freed
    // first.
    room->caption = r.text();
    room->width = r.s32();
    room->height = r.s32();
    room->speed = r.s32();
    room->persistent = r.s32() != 0;
    room->colour = int32_t(r.u32());
    room->showColour = r.s32() != 0;
    world::free_owned_text(room->creationCodeName);
    room->creationCodeName = r.text();
    room->creationCode = nullptr;  // a loaded room never runs its creation code again
    for (RoomBackground& g : room->backgrounds) load_background(g, r);
    room->viewsEnabled = r.s32() != 0;
    for (RoomView& v : room->views) load_view(v, r);
    // Neither of these two settings is in the record, so they get a fixed value here.
    room->clearViewBackground = false;
    room->clearDisplayBuffer = false;
    const int32_t tiles = r.s32();
    // Tested before the old tiles are freed and before the count sizes an allocation.
    if (!r.room_for(tiles, 14 * 4)) return false;
    if (room->tiles != nullptr) QX_FREE(room->tiles);
    room->tiles = nullptr;
    room->tileCount = 0;
    if (tiles > 0) {
        room->tiles = static_cast<OldTile*>(QX_ALLOC(sizeof(OldTile) * size_t(tiles), true));
        for (int32_t i = 0; i < tiles; ++i) {
            // The memory is raw, so each tile is constructed in place before load_tile assigns its
            // fields.
            new (&room->tiles[i]) OldTile();
            load_tile(room->tiles[i], r);
        }
        room->tileCount = tiles;
    }
    const int32_t layers = r.s32();
    if (!r.room_for(layers, 11 * 4)) return false;
    // Layers are restored before the instances because load_instances puts registered instances
    // into them. Room_RestoreLayer reads from the same buffer, which moves the cursor on for `r`.
    for (int32_t i = 0; i < layers; ++i)
        if (Room_RestoreLayer(room, buffer) == nullptr) return false;
    // The final r.ok() catches a read that failed without being noticed by one of the count tests.
    return load_instances(room, buffer, r, false, registerInstances) &&
           load_instances(room, buffer, r, true, registerInstances) && r.ok();
}

void Rooms_SaveState(IBuffer* b)
{
    put_s32(b, PersistentRoomCopies.count);
    put_s32(b, LastInstanceId);
    put_s32(b, LastTileId);
    // A physics room anywhere refuses the save before any room record is written.
    for (int32_t i = 0; i < PersistentRoomCopies.count; ++i)
        if (Room* room = PersistentRoomCopies.items[i]; room != nullptr && room->physics) {
            VM_ThrowError("ERROR: game_save unavailable for rooms using physics");
            return;
        }
    for (int32_t i = 0; i < PersistentRoomCopies.count; ++i) {
        Room* room = PersistentRoomCopies.items[i];
        // Empty slots are written as well, so a room copy keeps its index. Three slots with only
        // the middle one filled give 0, then 1 and the record, then 0.
        put_s32(b, room != nullptr ? 1 : 0);
        if (room != nullptr) Room_SaveState(room, b);
    }
}

// The walk moves the buffer's cursor, so a caller that goes on to load must first set it back to
// the start of the rooms part.
bool Rooms_CheckState(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    RecordReader r(buffer);
    const int32_t slots = r.s32();
    r.s32();
    r.s32();
    // Each slot has at least its four-byte flag, so the slot count can be held against the bytes
    // left as well as against the limit of 1048576.
    if (!r.ok() || slots < 0 || slots > kMaxSavedRoomSlots || !r.room_for(slots, 4)) return false;
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t present = r.s32();
        if (!r.ok()) return false;
        if (present != 0 && !check_room(buffer)) return false;
    }
    return true;
}

// Tears down the running rooms before reading, so a failure cannot bring the old state back; run
// Rooms_CheckState first. The order is: instances, id counters, old copies, new copies, then the
// current room with its screen, id map and instance tree.
bool Rooms_LoadState(IBuffer* buffer, int32_t currentIndex)
{
    if (buffer == nullptr) return false;
    if (Room* current = CurrentRoom) {
        Room_DeleteActiveInstances(current);
        Room_DeleteDeactivatedInstances(current);
    }
    Object_ClearAllInstanceLists();
    Instance_DeleteAll();

    RecordReader r(buffer);
    const int32_t slots = r.s32();
    const int32_t lastInstance = r.s32();
    const int32_t lastTile = r.s32();
    if (!r.ok() || slots < 0 || slots > kMaxSavedRoomSlots) return false;
    Room_SetLastInstanceId(lastInstance);
    Room_SetLastTileId(lastTile);

    // No room may be current while the copies are freed, or CurrentRoom would point at a deleted
    // one.
    world::set_current_room(nullptr, -1);
    for (int32_t i = 0; i < PersistentRoomCopies.count; ++i) {
        Room* old = PersistentRoomCopies.items[i];
        PersistentRoomCopies.items[i] = nullptr;
        if (old == nullptr) continue;
        // The cameras are the snapshot's now: freeing the room must not free any of them.
        if (world::layers_enabled())
            for (RoomView& v : old->views) v.cameraId = -1;
        Room_Free(old);
    }
    // With no slots there is no last index to ensure; slots - 1 would be -1.
    if (slots > 0) PersistentRoomCopies.EnsureIndex(slots - 1);
    for (int32_t i = slots; i < PersistentRoomCopies.count; ++i) PersistentRoomCopies.items[i] = nullptr;
    PersistentRoomCopies.count = slots;

    bool whole = true;
    for (int32_t i = 0; i < slots && whole; ++i) {
        const int32_t present = r.s32();
        if (!r.ok()) return false;
        if (present == 0) continue;
        Room* room = Room_Construct();
        // The slot owns the room before it is filled, so a room whose record breaks off is still
        // held by PersistentRoomCopies.
        PersistentRoomCopies.items[i] = room;
        // The current room's instances register as it is read; its layers find it current.
        if (i == currentIndex) world::set_current_room(room, i);
        whole = Room_LoadState(room, buffer, i == currentIndex);
    }

    Room* current = PersistentRoomCopies.Get(currentIndex);
    // An empty slot at currentIndex leaves no current room, and the index becomes -1 to match.
    world::set_current_room(current, current != nullptr ? currentIndex : -1);
    Room_SetScreenSizeFromPorts();
    if (current != nullptr)
        for (CInstance* i = current->active.head; i != nullptr; i = i->roomNext) {
            // Instances that load_instances registered are found under their own id and skipped,
            // so they are not added to their layer a second time.
            if (Instance_FindById(i->id) == i) continue;
            InstanceIdMap_Add(i);
            InstanceTree_AddInstance(i);
            Room_AddInstanceToLayer(current, i);
        }
    InstanceTree_Rebuild(true);
    return whole;
}
