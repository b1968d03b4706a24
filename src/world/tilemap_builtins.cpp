// The tilemap builtins: creating and finding tilemap elements, reading and writing cells by cell
// and by pixel, the tilemap's properties and masks, resizing, the tile data word operations, and
// handing draw_tile and draw_tilemap to tilemap drawing.
//
// A tile data word: bits 0-18 the tile index (0 is the empty tile), bit 28 mirror, bit 29 flip,
// bit 30 rotate; the other bits are kept as they are. Cell (cx, cy) is word cx + cy x width.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "render/transforms.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/layer_builtin_args.h"
#include "world/layer_builtins.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/tilemap_draw.h"


namespace {

using world::check_arg_count;
using world::put_real;

// Nineteen bits, so the largest tile index is 524287.
constexpr uint32_t kIndexMask = 0x7FFFF;
constexpr uint32_t kMirror = 1u << 28;
constexpr uint32_t kFlip = 1u << 29;
constexpr uint32_t kRotate = 1u << 30;

// False either when no tileset service is installed or when the service does not know the tileset.
// The struct may be unfilled then, so callers read it only after true.
bool tileset_of(int32_t tileset, world::TilesetInfo* out)
{
    const world::RoomDrawServices& s = world::room_draw_services();
    return s.tileset != nullptr && s.tileset(tileset, out);
}

// The tilemap element of argument 0 (any layer, or none), or null.
TilemapElement* tilemap_argument(Room* room, const RValue* args)
{
    return world::element_as<TilemapElement>(room, args, 0, LAYER_ELEMENT_TILEMAP);
}

// A tilemap found on a layer, as the cell writers want it.
TilemapElement* tilemap_on_layer(Room* room, const RValue* args)
{
    TilemapElement* e = tilemap_argument(room, args);
    return e != nullptr && e->layer != nullptr ? e : nullptr;
}

// ---- creating, destroying and finding ----

void layer_tilemap_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The result is set before anything can fail, so each early way out leaves -1. The other
    // builtins here start the same way with their own failure value.
    put_real(result, -1.0);
    check_arg_count(argc, 6, "layer_tilemap_create");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = world::layer_argument(room, args, 0);
    // The layer is used below without another test, so this relies on VM_ThrowError not returning.
    // The same holds for the other throws in this file that follow a null check.
    if (layer == nullptr) VM_ThrowError("layer_tilemap_create() - could not find specified layer in current room\n");
    const int32_t tileset = Arg_AsInt32(args, 3);
    const float x = Arg_AsFloat(args, 1);
    const float y = Arg_AsFloat(args, 2);
    // Sizes below 1 become 1 as a resize makes them; a grid too large to index is refused.
    const int32_t width = std::max(1, Arg_AsInt32(args, 4));
    const int32_t height = std::max(1, Arg_AsInt32(args, 5));
    // Tested before the element and its cells are allocated, so a refusal has nothing to release.
    if (!TilemapElement_FitsCellCount(width, height)) {
        DebugConsole.Output("layer_tilemap_create() - tilemap of %d by %d cells is too large\n", width, height);
        return;
    }
    TilemapElement* element = ElementPool_AllocTilemap();
    element->tileset = tileset;
    element->x = x;
    element->y = y;
    element->width = width;
    element->height = height;
    // The product is formed in size_t because the byte count can pass the range of a 32-bit int:
    // 30000 by 30000 cells need 3,600,000,000 bytes.
    element->cells = static_cast<uint32_t*>(QX_ALLOC(sizeof(uint32_t) * size_t(width) * size_t(height), true));
    element->frame = 0.0f;
    // Lets through all bits except bit 31. The mask is applied when a word is checked, not when it
    // is stored.
    element->mask = 0x7FFFFFFF;
    put_real(result, world::add_created_element(room, layer, element));
}

// The result is -1 whether or not something was deleted, so a script cannot learn the outcome from
// it.
void layer_tilemap_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_tilemap_destroy");
    if (Room* room = Layer_GetTargetRoom()) Room_DeleteElement(room, Arg_AsInt32(args, 0), true, false);
}

void layer_tilemap_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    check_arg_count(argc, 2, "layer_tilemap_exists");
    Layer* layer = world::layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = Arg_AsInt32(args, 1);
    // Looks only through the given layer, so a tilemap that sits on another layer gives 0. The
    // search ends at the first element with this id, and an element of another kind also gives 0.
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->id == id) {
            if (e->kind == LAYER_ELEMENT_TILEMAP) put_real(result, 1.0);
            return;
        }
}

// Finds the tilemap by name rather than by kind: it is the element that carries the same name as
// its layer, ignoring case. A layer without a name therefore has no answer and gives -1.
void layer_tilemap_get_id(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_tilemap_get_id");
    Layer* layer = world::layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    if (layer->name == nullptr) return;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->name != nullptr && strcasecmp(e->name, layer->name) == 0) {
            // The first element with the name decides. If it is not a tilemap the result stays -1,
            // and later elements are not tried.
            if (e->kind == LAYER_ELEMENT_TILEMAP) put_real(result, e->id);
            return;
        }
}

// ---- cells ----

void tilemap_set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeBool(false);
    if (argc != 4) VM_ThrowError("tilemap_set() - wrong number of arguments\n");
    TilemapElement* e = tilemap_on_layer(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (e->cells == nullptr) {
        DebugConsole.Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = Arg_AsInt32(args, 2);
    const int32_t cy = Arg_AsInt32(args, 3);
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    const uint32_t word = uint32_t(Arg_AsInt32(args, 1));
    world::TilesetInfo t;
    // Only the index bits that survive both masks are compared, so flags do not count. With 64
    // tiles and masks that keep all index bits, word 64 is refused, while 0x10000005, tile 5
    // mirrored, passes. The comparison is made in int64_t so that signed and unsigned values do
    // not mix. If the tileset cannot be found the check is skipped and the word is stored.
    if (tileset_of(e->tileset, &t) && int64_t(word & e->mask & GlobalTileMask & kIndexMask) >= t.tileCount) {
        DebugConsole.Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // The word goes in unmasked, so changing a mask later does not lose bits. In a tilemap 10
    // cells wide, cell (3, 2) is word 3 + 2 x 10 = 23.
    e->cells[size_t(cx) + size_t(cy) * size_t(e->width)] = word;
    result = RValue_MakeBool(true);
}

// Where a pixel falls on a tilemap: inside, the cell column and row (not clamped).
struct PixelCell {
    // The column and row stay -1 unless the pixel is inside, so they must not be used as an index
    // before inside is tested.
    bool inside = false;
    int32_t column = -1, row = -1;
};

// Turns a room pixel into a cell. The tilemap's own position is relative to its layer, so both are
// subtracted. With the layer at 100, the tilemap at 10 and tiles 16 wide, pixel 143 lies 33 into
// the map, and 33 / 16 = 2.06 gives column 2. The tile sizes must be above 0, which the callers
// check, since the code divides by them.
PixelCell pixel_cell(const TilemapElement* e, const world::TilesetInfo& t, float px, float py)
{
    PixelCell c;
    const float originX = e->x + (e->layer != nullptr ? e->layer->x : 0.0f);
    const float originY = e->y + (e->layer != nullptr ? e->layer->y : 0.0f);
    const float dx = px - originX;
    const float dy = py - originY;
    const float limitX = float(t.tileWidth) * float(e->width);
    const float limitY = float(t.tileHeight) * float(e->height);
    // Written as a negated "inside" test so that a NaN coordinate, for which all the comparisons
    // are false, ends up outside instead of reaching the integer casts.
    if (!(dx >= 0.0f && dx < limitX && dy >= 0.0f && dy < limitY)) return c;
    c.inside = true;
    // Multiplying by a float reciprocal can round up, so a pixel just short of the right or bottom
    // edge may give a column equal to the width or a row equal to the height. That is why memory
    // is indexed only through clamped_cell.
    c.column = int32_t(std::floor(double(dx * (1.0f / float(t.tileWidth)))));
    c.row = int32_t(std::floor(double(dy * (1.0f / float(t.tileHeight)))));
    return c;
}

// Pulls a cell that rounding pushed one past the edge back to the last column or row. Call it only
// for an inside cell, since an outside one has -1 and would be moved to cell 0. std::clamp also
// needs a width and height of at least 1.
size_t clamped_cell(const TilemapElement* e, const PixelCell& c)
{
    const int32_t column = std::clamp(c.column, 0, e->width - 1);
    const int32_t row = std::clamp(c.row, 0, e->height - 1);
    return size_t(column) + size_t(row) * size_t(e->width);
}

// The checks of the pixel builtins: the tilemap on a layer, its cells and its tileset.
TilemapElement* pixel_tilemap(RValue* args, const char* name, world::TilesetInfo* t)
{
    // A tilemap that is not found is a message and a null return, which the caller must test.
    // Missing cells or an unusable tileset raise an error instead, so a pointer that comes back
    // has cells and a filled t with positive tile sizes, as pixel_cell requires.
    TilemapElement* e = tilemap_on_layer(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("%s() - couldn't find specified tilemap\n", name);
        return nullptr;
    }
    if (e->cells == nullptr) VM_ThrowError("%s() - tilemap element corrupted", name);
    if (!tileset_of(e->tileset, t) || t->tileWidth <= 0 || t->tileHeight <= 0)
        VM_ThrowError("%s() - could not find tileset for this map", name);
    return e;
}

// The pixel form of tilemap_set. It needs the tile size to find the cell, so a missing tileset is
// an error here, whereas tilemap_set can do without one. A pixel outside the tilemap returns false
// without a message.
void tilemap_set_at_pixel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeBool(false);
    check_arg_count(argc, 4, "tilemap_set_at_pixel");
    TilemapElement* e = tilemap_on_layer(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("tilemap_set_at_pixel() - couldn't find specified tilemap\n");
        return;
    }
    if (e->cells == nullptr) VM_ThrowError("tilemap_set_at_pixel() - tilemap element corrupted\n");
    world::TilesetInfo t;
    if (!tileset_of(e->tileset, &t) || t.tileWidth <= 0 || t.tileHeight <= 0)
        VM_ThrowError("tilemap_set_at_pixel() - could not find tileset for this map\n");
    const PixelCell c = pixel_cell(e, t, Arg_AsFloat(args, 2), Arg_AsFloat(args, 3));
    if (!c.inside) return;
    const uint32_t word = uint32_t(Arg_AsInt32(args, 1));
    // The same masked index test as in tilemap_set. The tileset is known to exist at this point,
    // so the test is never skipped.
    if (int64_t(word & e->mask & GlobalTileMask & kIndexMask) >= t.tileCount) {
        DebugConsole.Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    // Stores the whole word, flags included, in the clamped cell.
    e->cells[clamped_cell(e, c)] = word;
    result = RValue_MakeBool(true);
}

// Returns the stored word without applying either mask, so the flags come along and tile_get_index
// is needed to get the bare index. A cell outside the grid gives -1 without a message.
void tilemap_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 3, "tilemap_get");
    TilemapElement* e = tilemap_on_layer(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (e->cells == nullptr) VM_ThrowError("tilemap_get() - tilemap element corrupted");
    const int32_t cx = Arg_AsInt32(args, 1);
    const int32_t cy = Arg_AsInt32(args, 2);
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    put_real(result, e->cells[size_t(cx) + size_t(cy) * size_t(e->width)]);
}

// Selects which part of the same pixel lookup a builtin returns.
enum class PixelQuery { Word, Column, Row };

// Shared body of the three pixel getters. It leaves -1 both for a tilemap that is not found and
// for a pixel outside it; only the first prints a message.
void pixel_query(RValue& result, int32_t argc, RValue* args, const char* name, PixelQuery query)
{
    put_real(result, -1.0);
    check_arg_count(argc, 3, name);
    world::TilesetInfo t;
    TilemapElement* e = pixel_tilemap(args, name, &t);
    if (e == nullptr) return;
    const PixelCell c = pixel_cell(e, t, Arg_AsFloat(args, 1), Arg_AsFloat(args, 2));
    if (!c.inside) return;
    // The word is read from memory and so goes through the clamped index. The column and row are
    // returned as computed, without the clamp.
    switch (query) {
    case PixelQuery::Word: put_real(result, e->cells[clamped_cell(e, c)]); break;
    case PixelQuery::Column: put_real(result, c.column); break;
    case PixelQuery::Row: put_real(result, c.row); break;
    }
}

void tilemap_get_at_pixel(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    pixel_query(r, c, a, "tilemap_get_at_pixel", PixelQuery::Word);
}
void tilemap_get_cell_x_at_pixel(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    pixel_query(r, c, a, "tilemap_get_cell_x_at_pixel", PixelQuery::Column);
}
void tilemap_get_cell_y_at_pixel(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    pixel_query(r, c, a, "tilemap_get_cell_y_at_pixel", PixelQuery::Row);
}

// Writes the same word into each cell. The index is not compared with the tile count as it is in
// tilemap_set, and the result is -1 even when the cells were written.
void tilemap_clear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tilemap_clear");
    TilemapElement* e = tilemap_on_layer(Layer_GetTargetRoom(), args);
    if (e == nullptr) return;
    if (e->cells == nullptr) VM_ThrowError("tilemap_clear() - tilemap element corrupted");
    const uint32_t word = uint32_t(Arg_AsInt32(args, 1));
    const size_t n = size_t(e->width) * size_t(e->height);
    for (size_t i = 0; i < n; ++i) e->cells[i] = word;
}

// ---- properties ----

void tilemap_tileset(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tilemap_tileset");
    if (TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args)) e->tileset = Arg_AsInt32(args, 1);
}

// The position is relative to the layer, as pixel_cell adds the layer's offset to it. This and the
// other property setters also work on a tilemap that is on no layer, and they return -1 on success
// too.
void tilemap_x(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tilemap_x");
    if (TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args)) e->x = Arg_AsFloat(args, 1);
}

void tilemap_y(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tilemap_y");
    if (TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args)) e->y = Arg_AsFloat(args, 1);
}

// One body for the plain getters: the field is a template argument, and T must be its exact type
// or the instantiation does not compile. A double holds each int32_t, uint32_t and float value
// exactly, so nothing is lost on the way to the script.
template <typename T, T TilemapElement::*F>
void field_getter(RValue& result, int32_t argc, RValue* args, const char* name)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    if (TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args)) put_real(result, double(e->*F));
}

void tilemap_get_tileset(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<int32_t, &TilemapElement::tileset>(r, c, a, "tilemap_get_tileset");
}
void tilemap_get_x(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<float, &TilemapElement::x>(r, c, a, "tilemap_get_x");
}
void tilemap_get_y(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<float, &TilemapElement::y>(r, c, a, "tilemap_get_y");
}
void tilemap_get_width(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<int32_t, &TilemapElement::width>(r, c, a, "tilemap_get_width");
}
void tilemap_get_height(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<int32_t, &TilemapElement::height>(r, c, a, "tilemap_get_height");
}
void tilemap_get_mask(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    field_getter<uint32_t, &TilemapElement::mask>(r, c, a, "tilemap_get_mask");
}

// The size belongs to the tileset and not to the tilemap, so it takes a second lookup. A tilemap
// that is not found gives -1 silently, while a tilemap whose tileset is not found raises an error.
void tile_size(RValue& result, int32_t argc, RValue* args, const char* name, bool width)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args);
    if (e == nullptr) return;
    world::TilesetInfo t;
    if (!tileset_of(e->tileset, &t)) VM_ThrowError("%s() - could not find tileset for this map", name);
    put_real(result, width ? t.tileWidth : t.tileHeight);
}

void tilemap_get_tile_width(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    tile_size(r, c, a, "tilemap_get_tile_width", true);
}
void tilemap_get_tile_height(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    tile_size(r, c, a, "tilemap_get_tile_height", false);
}

// Unlike the getters built on field_getter, this one prints a message when the tilemap is not
// found.
void tilemap_get_frame(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "tilemap_get_frame");
    TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    put_real(result, e->frame);
}

// Replaces the mask of one tilemap. Stored words stay as they are; the setters use the new mask
// from their next index check on.
void tilemap_set_mask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tilemap_set_mask");
    TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    e->mask = Arg_AsUInt32(args, 1);
}

// One value shared by all tilemaps. The setters combine it with the tilemap's own mask by AND, so
// a bit counts only if both masks have it.
void tilemap_set_global_mask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "tilemap_set_global_mask");
    GlobalTileMask = Arg_AsUInt32(args, 0);
}

// The argument count is not checked, and neither parameter is used.
void tilemap_get_global_mask(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    put_real(result, GlobalTileMask);
}

// Changes one side and passes the other on unchanged: tilemap_set_width with 30 on a 20 by 15
// tilemap asks for 30 by 15. The result is -1 whether the resize worked or not, and a refusal
// shows only in the printed message.
void resize(RValue& result, int32_t argc, RValue* args, const char* name, bool width)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args);
    if (e == nullptr) return;
    const int32_t size = Arg_AsInt32(args, 1);
    if (!TilemapElement_Resize(e, width ? size : e->width, width ? e->height : size))
        DebugConsole.Output("%s() - tilemap of that size is too large\n", name);
}

void tilemap_set_width(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    resize(r, c, a, "tilemap_set_width", true);
}
void tilemap_set_height(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    resize(r, c, a, "tilemap_set_height", false);
}

// ---- tile data words ----

// The setters return their word as a signed 32-bit number.
void put_word(RValue& result, uint32_t word) { put_real(result, double(int32_t(word))); }

// The tile_ functions work on a word passed by value and touch no tilemap, so a script has to
// write the result back, for example with tilemap_set. Only the index bits are cleared: 0x10000005
// becomes 0x10000000, which is still mirrored but counts as empty for tile_get_empty.
void tile_set_empty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "tile_set_empty");
    put_word(result, uint32_t(Arg_AsInt32(args, 0)) & ~kIndexMask);
}

// Argument 0 is the word and argument 1 the new index. The old index is cleared before the new one
// is put in, as OR alone would mix the two: setting 7 in 0x10000005 gives 0x10000007.
void tile_set_index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "tile_set_index");
    const uint32_t index = uint32_t(Arg_AsInt32(args, 1));
    put_word(result, index | (uint32_t(Arg_AsInt32(args, 0)) & ~kIndexMask));
}

void set_bit(RValue& result, int32_t argc, RValue* args, const char* name, uint32_t bit)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    // The switch is read as a number with its threshold at one half: 1 turns the bit on, while
    // 0.5, 0 and negative values turn it off.
    const bool on = Arg_AsFloat(args, 1) > 0.5f;
    const uint32_t word = uint32_t(Arg_AsInt32(args, 0));
    // Sets or clears and never toggles, so repeating a call changes nothing. Turning mirror on in
    // word 5 gives 268435461, and turning it off again gives 5.
    put_word(result, on ? (word | bit) : (word & ~bit));
}

void tile_set_mirror(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a) { set_bit(r, c, a, "tile_set_mirror", kMirror); }
void tile_set_flip(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a) { set_bit(r, c, a, "tile_set_flip", kFlip); }
void tile_set_rotate(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a) { set_bit(r, c, a, "tile_set_rotate", kRotate); }

// The getters' count errors carry the tilemap_ prefix.
void get_part(RValue& result, int32_t argc, RValue* args, const char* errorName, uint32_t (*part)(uint32_t))
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, errorName);
    // Once the count is accepted the default changes from -1 to 0, which is what stays if reading
    // the argument fails.
    put_real(result, 0.0);
    put_real(result, part(uint32_t(Arg_AsInt32(args, 0))));
}

void tile_get_empty(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    // The lambdas passed to get_part must not capture anything, or they would not convert to its
    // plain function pointer. Flags do not matter here: a mirrored word with index 0 is still
    // empty.
    get_part(r, c, a, "tilemap_tile_get_empty", [](uint32_t w) { return (w & kIndexMask) == 0 ? 1u : 0u; });
}
void tile_get_index(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    get_part(r, c, a, "tilemap_tile_get_index", [](uint32_t w) { return w & kIndexMask; });
}
void tile_get_mirror(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    // The flag getters return 1 or 0 and not the bit's own value, so a mirrored word gives 1
    // rather than 268435456.
    get_part(r, c, a, "tilemap_tile_get_mirror", [](uint32_t w) { return (w & kMirror) != 0 ? 1u : 0u; });
}
void tile_get_flip(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    get_part(r, c, a, "tilemap_tile_get_flip", [](uint32_t w) { return (w & kFlip) != 0 ? 1u : 0u; });
}
void tile_get_rotate(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    get_part(r, c, a, "tilemap_tile_get_rotate", [](uint32_t w) { return (w & kRotate) != 0 ? 1u : 0u; });
}

// ---- drawing ----

void draw_tile(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 5, "draw_tile");
    const int32_t tileset = Arg_AsInt32(args, 0);
    world::TilesetInfo t;
    if (!tileset_of(tileset, &t)) {
        DebugConsole.Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = uint32_t(Arg_AsInt32(args, 1));
    // Neither the global mask nor a tilemap mask takes part in this check, unlike in the setters.
    // The flags are left out of the comparison but stay in the word that is drawn.
    if (int64_t(word & kIndexMask) >= t.tileCount) {
        DebugConsole.Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = Arg_AsInt32(args, 2);
    const float x = Arg_AsFloat(args, 3);
    const float y = Arg_AsFloat(args, 4);
    // The depth comes from the calling instance, since there is no layer to take it from.
    Tile_Draw(Graphics_GetWorldCullRect(), tileset, word, frame, x, y, float(Instance_GetDrawDepth(self)));
}

// Draws a tilemap at the position given in the arguments; the element's own x and y are not read
// here. The lookup also accepts a tilemap that is on no layer, and the depth is that of the
// calling instance.
void draw_tilemap(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 3, "draw_tilemap");
    TilemapElement* e = tilemap_argument(Layer_GetTargetRoom(), args);
    if (e == nullptr) {
        DebugConsole.Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (e->cells == nullptr) VM_ThrowError("draw_tilemap() - tilemap element corrupted");
    const float x = Arg_AsFloat(args, 1);
    const float y = Arg_AsFloat(args, 2);
    Tilemap_Draw(Graphics_GetWorldCullRect(), nullptr, e, x, y, float(Instance_GetDrawDepth(self)));
}

}  // namespace

namespace world {

// Ties each script name to its function and its argument count. The count is stated again in the
// function's own check, so a changed signature has to be altered in both places.
const runtime::BuiltinRow kTilemapRows[] = {
    {"layer_tilemap_create", layer_tilemap_create, 6},
    {"layer_tilemap_destroy", layer_tilemap_destroy, 1},
    {"layer_tilemap_exists", layer_tilemap_exists, 2},
    {"layer_tilemap_get_id", layer_tilemap_get_id, 1},
    {"tilemap_set", tilemap_set, 4},
    {"tilemap_set_at_pixel", tilemap_set_at_pixel, 4},
    {"tilemap_get", tilemap_get, 3},
    {"tilemap_get_at_pixel", tilemap_get_at_pixel, 3},
    {"tilemap_get_cell_x_at_pixel", tilemap_get_cell_x_at_pixel, 3},
    {"tilemap_get_cell_y_at_pixel", tilemap_get_cell_y_at_pixel, 3},
    {"tilemap_clear", tilemap_clear, 2},
    {"tilemap_tileset", tilemap_tileset, 2},
    {"tilemap_x", tilemap_x, 2},
    {"tilemap_y", tilemap_y, 2},
    {"tilemap_get_tileset", tilemap_get_tileset, 1},
    {"tilemap_get_x", tilemap_get_x, 1},
    {"tilemap_get_y", tilemap_get_y, 1},
    {"tilemap_get_width", tilemap_get_width, 1},
    {"tilemap_get_height", tilemap_get_height, 1},
    {"tilemap_get_tile_width", tilemap_get_tile_width, 1},
    {"tilemap_get_tile_height", tilemap_get_tile_height, 1},
    {"tilemap_get_frame", tilemap_get_frame, 1},
    {"tilemap_set_mask", tilemap_set_mask, 2},
    {"tilemap_get_mask", tilemap_get_mask, 1},
    {"tilemap_set_global_mask", tilemap_set_global_mask, 1},
    {"tilemap_get_global_mask", tilemap_get_global_mask, 0},
    {"tilemap_set_width", tilemap_set_width, 2},
    {"tilemap_set_height", tilemap_set_height, 2},
    {"tile_set_empty", tile_set_empty, 1},
    {"tile_set_index", tile_set_index, 2},
    {"tile_set_mirror", tile_set_mirror, 2},
    {"tile_set_flip", tile_set_flip, 2},
    {"tile_set_rotate", tile_set_rotate, 2},
    {"tile_get_empty", tile_get_empty, 1},
    {"tile_get_index", tile_get_index, 1},
    {"tile_get_mirror", tile_get_mirror, 1},
    {"tile_get_flip", tile_get_flip, 1},
    {"tile_get_rotate", tile_get_rotate, 1},
    {"draw_tile", draw_tile, 5},
    {"draw_tilemap", draw_tilemap, 3},
};
// Computed from the array, so it follows the table when rows are added or removed.
const int32_t kTilemapRowCount = int32_t(sizeof kTilemapRows / sizeof kTilemapRows[0]);
// Stops the build when a row is lost or added by accident. A deliberate change has to update the
// 40 as well.
static_assert(sizeof kTilemapRows / sizeof kTilemapRows[0] == 40, "40 tilemap builtins");

}  // namespace world
