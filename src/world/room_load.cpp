// The ROOM chunk: room records with their backgrounds, views, instance and tile definitions, layers
// (format 2 on) and sequence lists (format 3 on).
//
// Room record (96 bytes): name, caption, width, height, speed, persistent, colour, show colour,
// creation code, flags (bit 0 views enabled, bit 1 clear view background, bit 2 keep the display
// buffer; the room format is the signed 16 bits at 38), offsets of the background, view, instance
// and tile lists, the physics flag (56), four unused words, gravity x and y and pixels to metres
// (76..84, format version 6 on), the layer list (88) and the sequence list (92). Lists are a u32
// count and that many offsets (the sequence list holds indices).
//
// The data file is outside input: every offset, count and length is checked against the file
// before it is used; a room or layer that leaves the file is reported as a bad chunk and the rest
// of the chunk is not read.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/game_header.h"
#include "runtime/code.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "world/camera.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_services.h"
#include "world/room_table.h"

namespace {

// The room's gravity is stored as f32 and kept as int32: NaN reads as 0, values beyond the int32
// range clamp to it, the rest truncate.
int32_t gravity_from_file(float value)
{
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

// The text at a file offset of a record: 0 names none; any other offset must name a text inside
// the file, or the read fails.
const char* text_at(runtime::ChunkReader& f, uint32_t offset)
{
    const char* found = f.text(offset);
    if (found == nullptr && offset != 0) f.fail();
    return found;
}

// The count of the list at a file offset (0 for offset 0, which names no list), with room for
// `count` offsets after it.
uint32_t list_count(runtime::ChunkReader& f, uint32_t offset) { return offset == 0 ? 0 : f.list(offset); }

uint32_t blend_of(uint32_t colour) { return colour & 0xFFFFFF; }
float alpha_of(uint32_t colour) { return float(colour >> 24) / 255.0f; }

float parse_float(const char* text)
{
    float value = 0.0f;
    if (text != nullptr) std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// ---- effect parameters ----

struct KeptProperty {
    int32_t type;
    uint32_t nameOffset;
    const char* name;
    const char* value;
};

void add_values(LayerEffectParam& p, const KeptProperty& k)
{
    const int32_t added = k.type == 1 ? 4 : 1;
    if (p.type == 4) {
        auto* texts = static_cast<char**>(QX_REALLOC(p.values, sizeof(char*) * size_t(p.count + 1)));
        texts[p.count] = String_Duplicate(k.value);
        p.values = texts;
        p.count += 1;
        return;
    }
    auto* floats = static_cast<float*>(QX_REALLOC(p.values, sizeof(float) * size_t(p.count + added)));
    if (k.type == 1) {
        // "#AABBGGRR": four floats in the byte order r, g, b, a. A colour that does not start with
        // '#' gives four zeros rather than values the file never set.
        uint32_t c = 0;
        if (k.value[0] == '#') std::from_chars(k.value + 1, k.value + std::strlen(k.value), c, 16);
        floats[p.count] = float(c & 255) / 255.0f;
        floats[p.count + 1] = float((c >> 8) & 255) / 255.0f;
        floats[p.count + 2] = float((c >> 16) & 255) / 255.0f;
        floats[p.count + 3] = float(c >> 24) / 255.0f;
    } else {
        floats[p.count] = parse_float(k.value);
    }
    p.values = floats;
    p.count += added;
}

LayerEffectInfo* load_effect(runtime::ChunkReader& f, uint32_t record, const char* type, int32_t propertyCount)
{
    std::vector<KeptProperty> kept;
    for (int32_t i = 0; i < propertyCount && f.ok(); ++i) {
        const uint64_t at = uint64_t(record) + 48 + uint64_t(i) * 12;
        const uint32_t valueOffset = f.u32(at + 8);
        if (valueOffset == 0) continue;
        const char* value = text_at(f, valueOffset);
        if (value == nullptr || std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
        const uint32_t nameOffset = f.u32(at + 4);
        kept.push_back(KeptProperty{f.i32(at), nameOffset, text_at(f, nameOffset), value});
    }
    auto* info = static_cast<LayerEffectInfo*>(QX_ALLOC(sizeof(LayerEffectInfo), true));
    info->type = String_Duplicate(type);
    info->appliesToLayer = 1;
    std::vector<uint32_t> names;  // name offset of each parameter
    for (const KeptProperty& k : kept) {
        bool seen = false;
        for (uint32_t n : names) seen = seen || n == k.nameOffset;
        if (!seen) names.push_back(k.nameOffset);
    }
    info->paramCount = int32_t(names.size());
    if (info->paramCount > 0)
        info->params = static_cast<LayerEffectParam*>(QX_ALLOC(sizeof(LayerEffectParam) * names.size(), true));
    // A name that reappears after another name adds to its first parameter, so the parameters never
    // outnumber the distinct names counted above.
    for (const KeptProperty& k : kept) {
        size_t p = 0;
        while (names[p] != k.nameOffset) ++p;
        LayerEffectParam& param = info->params[p];
        if (param.name == nullptr) {
            param.name = String_Duplicate(k.name != nullptr ? k.name : "");
            param.type = k.type == 2 ? 4 : 1;
        }
        add_values(param, KeptProperty{param.type == 4 ? 2 : k.type, k.nameOffset, k.name, k.value});
    }
    return info;
}

// ---- layers ----

template <typename Element>
void add_loaded(Room* room, Layer* layer, Element* element)
{
    element->id = world::take_element_id();
    Layer_InsertElement(room, layer, element, false);
}

// Sprite and sequence elements share one 44-byte record: name, asset, x, y, xscale, yscale,
// colour, speed, speed type, frame position, angle. `place` stores the asset, the speed and the
// frame position, which each kind keeps in fields of its own.
template <typename Element, typename Place>
void load_placed_elements(runtime::ChunkReader& f, Room* room, Layer* layer, uint32_t list, Element* (*alloc)(), Place place)
{
    const uint32_t count = list_count(f, list);
    for (uint32_t i = 0; i < count && f.ok(); ++i) {
        const uint32_t at = f.item(list, i);
        if (!f.need(at, 44)) break;
        Element* e = alloc();
        e->name = text_at(f, f.u32(at));
        place(e, f.i32(at + 4), f.f32(at + 28), f.f32(at + 36));
        e->x = float(f.i32(at + 8));
        e->y = float(f.i32(at + 12));
        e->xscale = f.f32(at + 16);
        e->yscale = f.f32(at + 20);
        const uint32_t colour = f.u32(at + 24);
        e->speedType = f.i32(at + 32);
        e->angle = f.f32(at + 40);
        e->blend = blend_of(colour);
        e->alpha = alpha_of(colour);
        add_loaded(room, layer, e);
    }
}

void load_assets(runtime::ChunkReader& f, Room* room, Layer* layer, uint32_t data)
{
    const uint32_t tiles = f.u32(data), sprites = f.u32(uint64_t(data) + 4), sequences = f.u32(uint64_t(data) + 8);
    const uint32_t tileCount = list_count(f, tiles);
    for (uint32_t i = 0; i < tileCount && f.ok(); ++i) {
        const uint32_t at = f.item(tiles, i);
        if (!f.need(at, 48)) break;
        const TileDefinition d = TileDefinition_Load(f.data() + at);
        TileElement* e = ElementPool_AllocTile();
        e->x = float(d.x);
        e->y = float(d.y);
        e->sprite = d.background;
        e->left = d.left;
        e->top = d.top;
        e->width = d.width;
        e->height = d.height;
        e->xscale = d.xscale;
        e->yscale = d.yscale;
        e->blend = blend_of(d.colour);
        e->alpha = alpha_of(d.colour);
        e->visible = 1;
        add_loaded(room, layer, e);
    }
    load_placed_elements(f, room, layer, sprites, ElementPool_AllocSprite,
                         [](SpriteElement* e, int32_t sprite, float speed, float position) {
                             e->sprite = sprite;
                             e->imageSpeed = speed;
                             e->imageIndex = e->headPos = position;
                         });
    load_placed_elements(f, room, layer, sequences, ElementPool_AllocSequence,
                         [](SequenceElement* e, int32_t sequence, float speed, float position) {
                             e->sequence = sequence;
                             e->speed = speed;
                             e->headPos = position;
                         });
}

void load_layer(runtime::ChunkReader& f, Room* room, uint32_t record)
{
    if (!f.need(record, 48)) return;
    Layer* layer = LayerPool_Alloc();
    layer->name = text_at(f, f.u32(record));
    layer->id = f.i32(uint64_t(record) + 4);
    const int32_t type = f.i32(uint64_t(record) + 8);
    layer->depth = f.i32(uint64_t(record) + 12);
    layer->x = f.f32(uint64_t(record) + 16);
    layer->y = f.f32(uint64_t(record) + 20);
    layer->hspeed = f.f32(uint64_t(record) + 24);
    layer->vspeed = f.f32(uint64_t(record) + 28);
    layer->visible = uint8_t(f.i32(uint64_t(record) + 32) != 0);
    layer->fxActive = layer->fxEnabled = uint8_t(f.i32(uint64_t(record) + 36) != 0);
    const uint32_t effectType = f.u32(uint64_t(record) + 40);
    const int32_t properties = f.i32(uint64_t(record) + 44);
    if (properties < 0 || !f.need(uint64_t(record) + 48, uint64_t(properties) * 12)) {
        LayerPool_Free(layer);
        return;
    }
    if (effectType != 0) layer->effectInfo = load_effect(f, record, text_at(f, effectType), properties);
    const uint32_t data = record + 48 + uint32_t(properties) * 12;
    switch (type) {
    case 1: {
        if (!f.need(data, 40)) break;
        BackgroundElement* e = ElementPool_AllocBackground();
        e->background = static_cast<LayerBackground*>(QX_ALLOC(sizeof(LayerBackground), true));
        LayerBackground& b = *e->background;
        b.visible = uint8_t(f.i32(data) != 0);
        b.foreground = uint8_t(f.i32(uint64_t(data) + 4) != 0);
        b.sprite = f.i32(uint64_t(data) + 8);
        b.htiled = uint8_t(f.i32(uint64_t(data) + 12) != 0);
        b.vtiled = uint8_t(f.i32(uint64_t(data) + 16) != 0);
        b.stretch = uint8_t(f.i32(uint64_t(data) + 20) != 0);
        const uint32_t colour = f.u32(uint64_t(data) + 24);
        b.blend = blend_of(colour);
        b.alpha = alpha_of(colour);
        b.imageIndex = f.f32(uint64_t(data) + 28);
        b.imageSpeed = f.f32(uint64_t(data) + 32);
        b.speedType = f.i32(uint64_t(data) + 36);
        b.xscale = b.yscale = 1.0f;
        e->name = layer->name;
        add_loaded(room, layer, e);
        break;
    }
    case 2: {
        const uint32_t count = f.u32(data);
        if (!f.need(uint64_t(data) + 4, uint64_t(count) * 4)) break;
        for (uint32_t i = 0; i < count; ++i) {
            InstanceElement* e = ElementPool_AllocInstance();
            e->instanceId = f.i32(uint64_t(data) + 4 + uint64_t(i) * 4);
            add_loaded(room, layer, e);
        }
        break;
    }
    case 3:
        if (f.need(data, 12)) load_assets(f, room, layer, data);
        break;
    case 4: {
        const int32_t tileset = f.i32(data), width = f.i32(uint64_t(data) + 4), height = f.i32(uint64_t(data) + 8);
        if (tileset < 0 || !f.ok()) break;
        if (width < 0 || height < 0 || !f.need(uint64_t(data) + 12, uint64_t(width) * uint64_t(height) * 4)) break;
        TilemapElement* e = ElementPool_AllocTilemap();
        e->tileset = tileset;
        e->width = width;
        e->height = height;
        // The cells stay in the file. A map without cells points at its own record instead: at the
        // end of the file its cells would start just past the data, which the test of what the
        // file holds does not count as the file's, and freeing the map would free that address.
        const uint64_t cells = width == 0 || height == 0 ? data : uint64_t(data) + 12;
        e->cells = reinterpret_cast<uint32_t*>(f.data() + cells);
        e->name = layer->name;
        add_loaded(room, layer, e);
        break;
    }
    case 6:
        if (layer->effectInfo != nullptr) layer->effectInfo->appliesToLayer = 0;
        break;
    default: break;
    }
    Room_InsertLayer(room, layer);
    world::note_loaded_layer_id(layer->id);
}

void load_sequences(runtime::ChunkReader& f, Room* room, uint32_t list)
{
    const uint32_t count = list_count(f, list);
    if (count == 0) return;
    Layer* layer = Room_CreateLayer(room, 0, "Sequence");
    world::note_loaded_layer_id(layer->id);
    auto exists = world::room_services().sequence_exists;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t sequence = int32_t(f.item(list, i));
        if (exists == nullptr || !exists(sequence)) continue;
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = sequence;
        add_loaded(room, layer, e);
    }
}

// ---- one room ----

void load_backgrounds(runtime::ChunkReader& f, Room* room, uint32_t list)
{
    const uint32_t count = list_count(f, list);
    for (uint32_t i = 0; i < count && i < ROOM_BACKGROUND_COUNT && f.ok(); ++i) {
        const uint32_t at = f.item(list, i);
        if (!f.need(at, 40)) return;
        RoomBackground& b = room->backgrounds[i];
        b.visible = f.i32(at) != 0;
        b.foreground = f.i32(at + 4) != 0;
        b.index = f.i32(at + 8);
        b.x = float(f.i32(at + 12));
        b.y = float(f.i32(at + 16));
        b.htiled = f.i32(at + 20) != 0;
        b.vtiled = f.i32(at + 24) != 0;
        b.hspeed = float(f.i32(at + 28));
        b.vspeed = float(f.i32(at + 32));
        const bool stretch = f.i32(at + 36) != 0;
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        int32_t w = 0, h = 0;
        auto size = world::room_services().background_size;
        if (stretch && size != nullptr && size(b.index, &w, &h)) {
            if (w > 0) b.xscale = float(room->width) / float(w);
            if (h > 0) b.yscale = float(room->height) / float(h);
        }
    }
}

void load_views(runtime::ChunkReader& f, Room* room, uint32_t list)
{
    const uint32_t count = list_count(f, list);
    for (uint32_t i = 0; i < count && i < ROOM_VIEW_COUNT && f.ok(); ++i) {
        const uint32_t at = f.item(list, i);
        if (!f.need(at, 56)) return;
        int32_t v[14];
        for (int32_t k = 0; k < 14; ++k) v[k] = f.i32(at + uint32_t(k) * 4);
        RoomView& view = room->views[i];
        view.visible = v[0] != 0;
        view.x = float(v[1]);
        view.y = float(v[2]);
        view.width = float(v[3]);
        view.height = float(v[4]);
        view.portX = v[5];
        view.portY = v[6];
        view.portWidth = v[7];
        view.portHeight = v[8];
        view.borderX = v[9];
        view.borderY = v[10];
        view.speedX = v[11];
        view.speedY = v[12];
        view.object = v[13];
        view.angle = 0.0f;
        if (world::layers_enabled()) {
            const Camera* camera = CameraManager_CreateFromRoomView(view.x, view.y, view.width, view.height, float(v[11]),
                                                                    float(v[12]), float(v[9]), float(v[10]), v[13]);
            view.cameraId = camera->id;
        }
    }
}

DefinitionBlock* load_definitions(runtime::ChunkReader& f, uint32_t list)
{
    const uint32_t count = list_count(f, list);
    DefinitionBlock* block = DefinitionBlock_New(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = f.item(list, i);
        if (!f.need(at, 48)) break;
        block->records()[i] = f.data() + at;
    }
    return block;
}

void load_instances(runtime::ChunkReader& f, Room* room, uint32_t recordAt)
{
    const uint32_t list = f.u32(uint64_t(recordAt) + 48);
    if (list_count(f, list) == 0) {
        if (f.ok()) runtime::FileView::store_u32(f.data() + recordAt + 48, 0);
        return;
    }
    room->instanceDefinitions = load_definitions(f, list);
    if (!f.ok()) return;
    // Each definition contributes two code-table slots, creation code first; the slot replaces the
    // code index in the loaded record.
    for (int64_t i = 0; i < room->instanceDefinitions->count; ++i) {
        uint8_t* record = room->instanceDefinitions->records()[i];
        InstanceDefinition d = InstanceDefinition_Load(record);
        const int32_t creation = Code_AddToTable(d.creationCode, 0);
        const int32_t preCreate = Code_AddToTable(d.preCreateCode, 0);
        d.creationCode = Code_GetByIndex(creation) != nullptr ? creation : -1;
        d.preCreateCode = Code_GetByIndex(preCreate) != nullptr ? preCreate : -1;
        InstanceDefinition_Store(record, d);
    }
}

void load_physics(runtime::ChunkReader& f, Room* room, uint32_t at)
{
    room->physics = f.i32(uint64_t(at) + 56) != 0;
    room->gravityX = gravity_from_file(f.f32(uint64_t(at) + 76));
    room->gravityY = gravity_from_file(f.f32(uint64_t(at) + 80));
    room->pixelsToMetres = f.f32(uint64_t(at) + 84);
    const world::RoomServices& services = world::room_services();
    if (!room->physics || services.physics_world_create == nullptr) return;
    const data::GameHeader& header = data::game_header();
    const int32_t updates = world::layers_enabled() ? int32_t(header.game_speed) : room->speed;
    room->physicsWorld = services.physics_world_create(room->pixelsToMetres, updates);
    if (room->physicsWorld != nullptr && services.physics_world_set_gravity != nullptr)
        services.physics_world_set_gravity(room->physicsWorld, float(room->gravityX), float(room->gravityY));
}

// Fills one room from the record at file offset `at`; the room is new (Room_Construct has cleared
// it and reset the spatial index already).
void load_room(runtime::ChunkReader& f, Room* room, uint32_t at)
{
    room->record = f.data() + at;
    room->dataBase = f.data();
    room->ownsDefinitionBlocks = true;
    room->name = String_Duplicate(text_at(f, f.u32(at)));
    const char* caption = text_at(f, f.u32(uint64_t(at) + 4));
    room->caption = String_Duplicate(caption != nullptr ? caption : "");
    room->width = f.i32(uint64_t(at) + 8);
    room->height = f.i32(uint64_t(at) + 12);
    room->speed = f.i32(uint64_t(at) + 16);
    room->persistent = f.i32(uint64_t(at) + 20) != 0;
    room->colour = f.i32(uint64_t(at) + 24);
    room->showColour = f.i32(uint64_t(at) + 28) != 0;
    const int32_t code = f.i32(uint64_t(at) + 32);
    // This runner always runs compiled code, so a creation code is always made when there is one.
    room->creationCodeName = String_Duplicate("");
    if (code != -1) {
        room->creationCode = new CCode(code, 0);
        world::keep_room_code(room->creationCode);
    }
    const uint32_t flags = f.u32(uint64_t(at) + 36);
    room->viewsEnabled = (flags & 1) != 0;
    room->clearViewBackground = (flags & 2) != 0;
    room->clearDisplayBuffer = (flags & 4) == 0;
    const int16_t format = int16_t(flags >> 16);
    if (data::game_header().format_version >= 6) load_physics(f, room, at);
    load_backgrounds(f, room, f.u32(uint64_t(at) + 40));
    load_views(f, room, f.u32(uint64_t(at) + 44));
    load_instances(f, room, at);
    room->tileDefinitions = load_definitions(f, f.u32(uint64_t(at) + 52));
    room->tileCount = int32_t(room->tileDefinitions->count);
    if (format >= 2) {
        LayerPools_Init();
        const uint32_t layers = f.u32(uint64_t(at) + 88);
        const uint32_t count = list_count(f, layers);
        for (uint32_t i = 0; i < count && f.ok(); ++i) load_layer(f, room, f.item(layers, i));
    }
    if (format >= 3) load_sequences(f, room, f.u32(uint64_t(at) + 92));
}

}  // namespace

bool Room_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (chunk.file().base != fileBase || !chunk.has(0, 4)) {
        runtime::report_bad_chunk("ROOM", "chunk outside the loaded file");
        return false;
    }
    // The header chunk comes first: the room order and the id counters are taken from it.
    const data::GameHeader& header = data::game_header();
    if (header.present) {
        RoomOrder_Load();
        Room_SetLastInstanceId(int32_t(header.last_instance_id));
        Room_SetLastTileId(int32_t(header.last_tile_id));
    }
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("ROOM", "room count larger than the chunk");
        return false;
    }
    runtime::ChunkReader f = chunk.whole_file();
    world::set_room_slot_count(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        if (at == 0) {
            world::set_room_slot(int32_t(i), nullptr, nullptr);
            continue;
        }
        if (!f.need(at, ROOM_RECORD_SIZE)) break;
        Room* room = Room_Construct();
        load_room(f, room, at);
        world::set_room_slot(int32_t(i), room, String_Duplicate(room->name));
        if (!f.ok()) break;
    }
    if (world::layers_enabled()) CameraManager_EndRoomLoading();
    if (!f.ok()) {
        runtime::report_bad_chunk("ROOM", "a record, list or text leaves the file");
        return false;
    }
    return true;
}
