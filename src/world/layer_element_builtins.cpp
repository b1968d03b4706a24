// The layer element builtins: any element (kind, layer, instance, moving it to another layer),
// and creating, finding, changing and destroying background, sprite and tile elements.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/layer_builtin_args.h"
#include "world/layer_builtins.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_draw_services.h"

namespace {

using world::check_arg_count;
using world::element_as;
using world::layer_argument;
using world::put_real;

// ---- any element ----

void layer_get_element_type(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The result is set before anything can fail, so each early return below leaves -1 for the
    // script.
    put_real(result, -1.0);
    if (argc != 1) VM_ThrowError("layer_get_element_type() - takes a single parameter");
    Room* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        DebugConsole.Output("layer_get_element_type() - room is invalid\n");
        return;
    }
    LayerElement* element = world::element_argument(room, args, 0, 0);
    if (element == nullptr) {
        DebugConsole.Output("layer_get_element_type() - can't find specified element\n");
        return;
    }
    put_real(result, element->kind);
}

// Follows the same path as layer_get_element_type, with one more failure case: an element that is
// found but has no layer. The bad-argument, missing-element and no-layer cases can't be told apart
// by the value, only by the console text.
void layer_get_element_layer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 1) VM_ThrowError("layer_get_element_layer() - takes a single parameter");
    Room* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        DebugConsole.Output("layer_get_element_layer() - room is invalid\n");
        return;
    }
    LayerElement* element = world::element_argument(room, args, 0, 0);
    if (element == nullptr) {
        DebugConsole.Output("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    // An element can be without a layer, since Layer_DeleteElement clears this pointer while the
    // element still exists; the id below is read only after this check.
    if (element->layer == nullptr) {
        DebugConsole.Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    put_real(result, element->layer->id);
}

void layer_instance_get_instance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A failed lookup gives -4 here, unlike the -1 that the neighbouring builtins start from.
    put_real(result, -4.0);
    check_arg_count(argc, 1, "layer_instance_get_instance");
    // The id comes from the element, not through its instance pointer. An element still waiting
    // for its instance has a null pointer but already knows the id, so it gives an answer too.
    if (auto* e = element_as<InstanceElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_INSTANCE))
        put_real(result, e->instanceId);
}

// Takes the element off its old layer, brings the instance's own layer field up to date, then
// links the element into the target. The element object, its id and its run-time part are kept.
// The result stays -1 after a successful move as well, so it says nothing about success.
void layer_element_move(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    if (argc != 2) VM_ThrowError("layer_element_move() - takes two parameters");
    Room* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        DebugConsole.Output("layer_element_move() - room is invalid\n");
        return;
    }
    LayerElement* element = world::element_argument(room, args, 0, 0);
    if (element == nullptr) {
        DebugConsole.Output("layer_element_move() - can't find specified element\n");
        return;
    }
    // The target is looked up by number in the same room as the element. It is found before
    // anything is unlinked, so an unknown target leaves the element where it was.
    Layer* target = Room_FindLayerById(room, Arg_AsInt32(args, 1));
    if (target == nullptr) {
        DebugConsole.Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the layer it is already on changes nothing. Unlinking and inserting again would
    // bring the element forward in the list and so change its place among its neighbours.
    if (element->layer == target) return;
    // This has to come before the insertion, which overwrites the element's prev and next.
    // Otherwise the old layer's list would still run through the element and its elementCount
    // would be one too high.
    if (element->layer != nullptr) world::unlink_element(element->layer, element);
    CInstance* instance = nullptr;
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        instance = static_cast<InstanceElement*>(element)->instance;
        if (instance != nullptr) {
            // The instance keeps its own copy of the layer id. Room_InstantiateElement uses that
            // copy to find the element an instance already has, so it must agree with the list the
            // element is in.
            instance->layer = target->id;
            instance->instanceFlags |= INSTANCE_ON_LAYER;
        }
    }
    // Insertion writes the same id into the room's maps again and does not instantiate, so an
    // element that was set up stays set up.
    Layer_InsertElement(room, target, element, false);
    // Insertion puts an instance element at the front without looking at its deactivated flag.
    // This call is made with the instance once the element is linked and the instance's layer id
    // is the new one.
    if (instance != nullptr) Layer_PlaceInstanceElement(room, instance);
}

// ---- creating ----

void layer_background_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_background_create");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    // A missing layer stops the script with an error here and in layer_sprite_create, while
    // layer_tile_create only writes to the console and returns -1.
    if (layer == nullptr) VM_ThrowError("layer_background_create() - could not find specified layer in current room");
    // The argument is converted before the element and its record are allocated, so an error
    // raised by the conversion leaves nothing behind.
    const int32_t sprite = Arg_AsInt32(args, 1);
    BackgroundElement* element = ElementPool_AllocBackground();
    // A background keeps its properties in a separate record that hangs on the element. The fresh
    // memory is first given a default-built record, and then the fields whose starting value
    // matters here are set one by one.
    auto* b = static_cast<LayerBackground*>(QX_ALLOC(sizeof(LayerBackground), true));
    *b = LayerBackground();
    b->visible = 1;
    b->sprite = sprite;
    b->xscale = b->yscale = 1.0f;
    b->blend = 0xFFFFFFFF;
    b->alpha = 1.0f;
    b->imageSpeed = 1.0f;
    // The record is attached before the element is added, so the element reaches the layer
    // complete. The property functions take a null record for a missing background and leave it
    // alone.
    element->background = b;
    put_real(result, world::add_created_element(room, layer, element));
}

void layer_sprite_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 4, "layer_sprite_create");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) VM_ThrowError("layer_sprite_create() - could not find specified layer in current room\n");
    // As for backgrounds, the arguments are read before an element is taken from the pool.
    const float x = Arg_AsFloat(args, 1);
    const float y = Arg_AsFloat(args, 2);
    const int32_t sprite = Arg_AsInt32(args, 3);
    // Only the sprite and the position are set here. Scale, angle, blend, alpha and speed keep the
    // values the pool hands out.
    SpriteElement* element = ElementPool_AllocSprite();
    element->sprite = sprite;
    element->x = x;
    element->y = y;
    put_real(result, world::add_created_element(room, layer, element));
}

void layer_tile_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 8, "layer_tile_create");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) {
        DebugConsole.Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    TileElement* element = ElementPool_AllocTile();
    element->x = Arg_AsFloat(args, 1);
    element->y = Arg_AsFloat(args, 2);
    element->sprite = Arg_AsInt32(args, 3);
    element->left = Arg_AsInt32(args, 4);
    element->top = Arg_AsInt32(args, 5);
    element->width = Arg_AsInt32(args, 6);
    element->height = Arg_AsInt32(args, 7);
    // Visibility is kept as a number; layer_tile_visible writes the same 1, or 0, later on.
    element->visible = 1;
    put_real(result, world::add_created_element(room, layer, element));
}

// The three destroy builtins delete an element of any kind; an instance is only taken off its layer.
void destroy_element(RValue& result, int32_t argc, RValue* args, const char* name)
{
    // The result is -1 whether or not an element was deleted. The name is used for the argument
    // count check alone.
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    Room* room = Layer_GetTargetRoom();
    // The first flag lets an emptied dynamic layer go too: deleting the only tile of such a layer
    // brings its elementCount from 1 to 0, and the layer is deleted with it. The second flag keeps
    // an instance alive when its element goes.
    if (room != nullptr) Room_DeleteElement(room, Arg_AsInt32(args, 0), true, false);
}

void layer_background_destroy(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    destroy_element(r, c, a, "layer_background_destroy");
}
void layer_sprite_destroy(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    destroy_element(r, c, a, "layer_sprite_destroy");
}
void layer_tile_destroy(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    destroy_element(r, c, a, "layer_tile_destroy");
}

// ---- finding ----

// The element of id `id` on the layer (walking from the front), or null.
LayerElement* on_layer(Layer* layer, int32_t id)
{
    // A null layer makes the loop start at null, so the answer is null. The walk takes time in
    // proportion to the layer's length, but it proves that the element is on this very layer,
    // which the id alone would not.
    for (LayerElement* e = layer != nullptr ? layer->first : nullptr; e != nullptr; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Shared by the background and sprite tests. An unknown layer, an id that is not on that layer and
// an element of another kind all answer 0 without a message.
void exists_on_layer(RValue& result, int32_t argc, RValue* args, const char* name, int32_t kind)
{
    put_real(result, 0.0);
    check_arg_count(argc, 2, name);
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    LayerElement* e = on_layer(layer, Arg_AsInt32(args, 1));
    // The kind has to match as well: the id of a tile on this layer gives 0 from
    // layer_sprite_exists.
    if (e != nullptr && e->kind == kind) put_real(result, 1.0);
}

void layer_background_exists(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    exists_on_layer(r, c, a, "layer_background_exists", LAYER_ELEMENT_BACKGROUND);
}
void layer_sprite_exists(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    exists_on_layer(r, c, a, "layer_sprite_exists", LAYER_ELEMENT_SPRITE);
}

// Has two forms, which is why it checks the argument count itself. With one argument the element
// is looked up in the target room; with two, the first names the layer and the second is the
// element id.
void layer_tile_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    if (argc != 1 && argc != 2) VM_ThrowError("layer_tile_exists() - takes one or two parameters");
    Room* room = Layer_GetTargetRoom();
    if (argc == 1) {
        if (world::element_argument(room, args, 0, 0) != nullptr) put_real(result, 1.0);
        return;
    }
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) return;
    LayerElement* e = on_layer(layer, Arg_AsInt32(args, 1));
    if (e != nullptr && e->kind == LAYER_ELEMENT_TILE) put_real(result, 1.0);
}

// The first element of the layer named `name` (ASCII case ignored); its id when of `kind`, else -1.
void element_by_name(RValue& result, Layer* layer, const char* name, int32_t kind)
{
    // Leaves the result untouched, so the -1 stored by the caller stands.
    if (layer == nullptr || name == nullptr) return;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->name != nullptr && strcasecmp(e->name, name) == 0) {
            if (e->kind == kind) put_real(result, e->id);
            // The search ends at the first matching name, whatever its kind. With a sprite named
            // "Sky" ahead of a background named "sky", asking for the background leaves -1.
            return;
        }
}

void layer_background_get_id(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_background_get_id");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    // The script gives no element name here: the background is looked for under the layer's own
    // name. A background whose name differs from its layer's is not found this way.
    if (layer != nullptr) element_by_name(result, layer, layer->name, LAYER_ELEMENT_BACKGROUND);
}

void layer_sprite_get_id(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_sprite_get_id");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    element_by_name(result, layer, Arg_AsString(args, 1), LAYER_ELEMENT_SPRITE);
}

// ---- properties ----

// How a setter converts its value.
enum class Conv { Bool, Float, Int, NonZero, Truncated64 };

// Reads the new value from args[1], so callers must have checked for two arguments first. The cast
// to T is the last step in each case, after the chosen conversion has settled the number.
template <typename T>
void convert_into(T& field, const RValue* args, Conv conv)
{
    switch (conv) {
    case Conv::Bool: field = T(Arg_AsBool(args, 1) ? 1 : 0); break;
    case Conv::Float: field = T(Arg_AsFloat(args, 1)); break;
    case Conv::Int: field = T(Arg_AsInt32(args, 1)); break;
    // The value is read as a float and compared with zero, so 0.3 and -1 both give 1. Bool leaves
    // that decision to Arg_AsBool instead.
    case Conv::NonZero: field = T(Arg_AsFloat(args, 1) != 0.0f ? 1 : 0); break;
    case Conv::Truncated64: {
        const float v = Arg_AsFloat(args, 1);
        const double t = std::trunc(double(v));
        // Converting a double that is infinite, not a number or out of range to int64_t is
        // undefined in C++, so such values become 0. The limit 9.2e18 lies just below 2 to the
        // power 63, about 9.223e18.
        const int64_t wide = std::isfinite(t) && std::fabs(t) < 9.2e18 ? int64_t(t) : 0;
        // Keeps the low 32 bits, so a negative number wraps round: -1 becomes 64 set bits and then
        // 0xFFFFFFFF, while 255.9 was already cut to 255 above.
        field = T(uint32_t(uint64_t(wide)));
        break;
    }
    }
}

template <typename T>
double as_real(T value)
{
    return double(value);
}

// The record a property acts on: the background record of a background element, or the element.
template <typename Element, typename Record>
Record* record_of(Element* e);
// The general template above has no body, so a pair of types without its own specialization fails
// at link time. The record returned here may be null, which both property templates check before
// they use it.
template <>
LayerBackground* record_of<BackgroundElement, LayerBackground>(BackgroundElement* e)
{
    return e->background;
}
// Sprites and tiles hold their properties in the element itself, so the element and the record are
// the same object and the result is null only for a null element.
template <>
SpriteElement* record_of<SpriteElement, SpriteElement>(SpriteElement* e)
{
    return e;
}
template <>
TileElement* record_of<TileElement, TileElement>(TileElement* e)
{
    return e;
}

// One body for all plain setters. The field is a template argument, so each generated function
// writes a fixed member. The element is looked up by args[0] and Kind; when none is found the call
// ends quietly, with nothing converted or written.
template <typename Element, typename Record, int32_t Kind, typename T, T Record::*F>
void property_setter(RValue& result, int32_t argc, RValue* args, const char* name, Conv conv)
{
    // Stays -1 after a successful write too, as these setters have no value to return.
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    Element* e = element_as<Element>(Layer_GetTargetRoom(), args, 0, Kind);
    if (e == nullptr) return;
    Record* record = record_of<Element, Record>(e);
    if (record != nullptr) convert_into(record->*F, args, conv);
}

// The reading half of the pair: it finds the same element and record as property_setter, then
// returns the field as a real.
template <typename Element, typename Record, int32_t Kind, typename T, T Record::*F>
void property_getter(RValue& result, int32_t argc, RValue* args, const char* name, double fallback)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    // From here on the answer is the fallback instead of -1, and only a field that was really read
    // replaces it. Asking for the xscale of an unknown background therefore gives 1.
    put_real(result, fallback);
    Element* e = element_as<Element>(Layer_GetTargetRoom(), args, 0, Kind);
    if (e == nullptr) return;
    Record* record = record_of<Element, Record>(e);
    if (record != nullptr) put_real(result, as_real(record->*F));
}

// Makes a setter and a getter for one field of the background record. The field's type comes from
// decltype, and #setter and #getter turn the function names into the text for argument errors. A
// new property needs one line below and its two rows in kLayerElementRows.
#define BG_PROPERTY(setter, getter, field, conv, fallback)                                                     \
    void setter(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)                                        \
    {                                                                                                           \
        property_setter<BackgroundElement, LayerBackground, LAYER_ELEMENT_BACKGROUND,                           \
                        decltype(LayerBackground::field), &LayerBackground::field>(r, c, a, #setter, conv);     \
    }                                                                                                           \
    void getter(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)                                        \
    {                                                                                                           \
        property_getter<BackgroundElement, LayerBackground, LAYER_ELEMENT_BACKGROUND,                           \
                        decltype(LayerBackground::field), &LayerBackground::field>(r, c, a, #getter, fallback); \
    }
// The last column is what the getter gives when there is no such background. It is not the
// starting value of a new one: alpha falls back to 0, while layer_background_create starts it at
// 1.
BG_PROPERTY(layer_background_visible, layer_background_get_visible, visible, Conv::Bool, 1.0)
BG_PROPERTY(layer_background_htiled, layer_background_get_htiled, htiled, Conv::Bool, 0.0)
BG_PROPERTY(layer_background_vtiled, layer_background_get_vtiled, vtiled, Conv::Bool, 0.0)
BG_PROPERTY(layer_background_stretch, layer_background_get_stretch, stretch, Conv::Bool, 0.0)
BG_PROPERTY(layer_background_xscale, layer_background_get_xscale, xscale, Conv::Float, 1.0)
BG_PROPERTY(layer_background_yscale, layer_background_get_yscale, yscale, Conv::Float, 1.0)
BG_PROPERTY(layer_background_blend, layer_background_get_blend, blend, Conv::Int, 0.0)
BG_PROPERTY(layer_background_alpha, layer_background_get_alpha, alpha, Conv::Float, 0.0)
BG_PROPERTY(layer_background_speed, layer_background_get_speed, imageSpeed, Conv::Float, 0.0)
BG_PROPERTY(layer_background_sprite, layer_background_get_sprite, sprite, Conv::Int, -1.0)
#undef BG_PROPERTY

void layer_background_get_index(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    // Written out by hand because its setter, layer_background_index, has to wrap the value and so
    // does not fit the macro.
    property_getter<BackgroundElement, LayerBackground, LAYER_ELEMENT_BACKGROUND, float, &LayerBackground::imageIndex>(
        r, c, a, "layer_background_get_index", -1.0);
}

// Asks the drawing service for the number of frames. Without that service an existing sprite
// counts as one frame, as long as sprite_frame is installed, and anything else as none.
int32_t sprite_frame_count(int32_t sprite)
{
    const world::RoomDrawServices& s = world::room_draw_services();
    if (s.sprite_frame_count != nullptr) return s.sprite_frame_count(sprite);
    // The answer steers the wrap in layer_background_index: with 1 every whole index becomes 0,
    // and with 0 the index is left unwrapped.
    return s.sprite_frame != nullptr && world::Sprite_Exists(sprite) ? 1 : 0;
}

// v wrapped into 0..n-1; unchanged when n is 0 or less.
double positive_fmod(double v, double n)
{
    // Also keeps a zero divisor away from fmod, which would give a value that is not a number.
    if (n <= 0.0) return v;
    const double m = std::fmod(v, n);
    // fmod takes the sign of its first argument, so negatives need one more step: -1 with n = 4
    // gives -1, then 3. A positive 5 gives 1 at once.
    return m < 0.0 ? m + n : m;
}

void layer_background_index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 2, "layer_background_index");
    auto* e = element_as<BackgroundElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_BACKGROUND);
    if (e == nullptr || e->background == nullptr) return;
    // The fraction is dropped before the wrap, so with a sprite of 4 frames 5.7 is stored as 1 and
    // -1.2 as 3.
    const double v = std::trunc(double(Arg_AsFloat(args, 1)));
    // The wrap uses the sprite shown at this moment. Changing the sprite later writes only the
    // sprite field, so the stored index is not wrapped again for the new frame count.
    e->background->imageIndex = float(positive_fmod(v, sprite_frame_count(e->background->sprite)));
}

// The same pair of functions for elements that carry their own fields. Element is passed twice, as
// the element type and as the record type, which selects the record_of that returns its argument.
#define ELEMENT_PROPERTY(Element, Kind, setter, getter, field, conv, fallback)                               \
    void setter(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)                                      \
    {                                                                                                         \
        property_setter<Element, Element, Kind, decltype(Element::field), &Element::field>(r, c, a, #setter,  \
                                                                                           conv);             \
    }                                                                                                         \
    void getter(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)                                      \
    {                                                                                                         \
        property_getter<Element, Element, Kind, decltype(Element::field), &Element::field>(r, c, a, #getter,  \
                                                                                           fallback);         \
    }
// Fixes the element type and kind; the variable arguments pass the remaining five columns through
// unchanged.
#define SPRITE_PROPERTY(...) ELEMENT_PROPERTY(SpriteElement, LAYER_ELEMENT_SPRITE, __VA_ARGS__)
// Each setter writes its one field only, so layer_sprite_change keeps the image index, speed and
// scale of the sprite shown before.
SPRITE_PROPERTY(layer_sprite_change, layer_sprite_get_sprite, sprite, Conv::Int, -1.0)
SPRITE_PROPERTY(layer_sprite_speed, layer_sprite_get_speed, imageSpeed, Conv::Float, 0.0)
SPRITE_PROPERTY(layer_sprite_xscale, layer_sprite_get_xscale, xscale, Conv::Float, 1.0)
SPRITE_PROPERTY(layer_sprite_yscale, layer_sprite_get_yscale, yscale, Conv::Float, 1.0)
SPRITE_PROPERTY(layer_sprite_angle, layer_sprite_get_angle, angle, Conv::Float, 0.0)
SPRITE_PROPERTY(layer_sprite_blend, layer_sprite_get_blend, blend, Conv::Int, 0.0)
SPRITE_PROPERTY(layer_sprite_alpha, layer_sprite_get_alpha, alpha, Conv::Float, 0.0)
SPRITE_PROPERTY(layer_sprite_x, layer_sprite_get_x, x, Conv::Float, 0.0)
SPRITE_PROPERTY(layer_sprite_y, layer_sprite_get_y, y, Conv::Float, 0.0)
#undef SPRITE_PROPERTY

void layer_sprite_get_index(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)
{
    property_getter<SpriteElement, SpriteElement, LAYER_ELEMENT_SPRITE, float, &SpriteElement::imageIndex>(
        r, c, a, "layer_sprite_get_index", -1.0);
}

// A sprite animated by its own sequence of sprite frames is not built here: the index is stored as
// it is for every sprite, and the head position stays.
void layer_sprite_index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Unlike the generated setters, this one returns 0, whether or not the sprite was found.
    put_real(result, 0.0);
    check_arg_count(argc, 2, "layer_sprite_index");
    auto* e = element_as<SpriteElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_SPRITE);
    // Nothing is cut or wrapped as it is for backgrounds: 5.7 is stored with its fraction, even
    // when the sprite has only 4 frames.
    if (e != nullptr) e->imageIndex = Arg_AsFloat(args, 1);
}

#define TILE_PROPERTY(...) ELEMENT_PROPERTY(TileElement, LAYER_ELEMENT_TILE, __VA_ARGS__)
// Tiles convert two properties in their own way: visible uses NonZero where backgrounds use Bool,
// and blend uses Truncated64 where sprites and backgrounds use Int. The visible getter answers 0
// for a missing tile, but 1 for a missing background.
TILE_PROPERTY(layer_tile_change, layer_tile_get_sprite, sprite, Conv::Int, -1.0)
TILE_PROPERTY(layer_tile_visible, layer_tile_get_visible, visible, Conv::NonZero, 0.0)
TILE_PROPERTY(layer_tile_xscale, layer_tile_get_xscale, xscale, Conv::Float, 1.0)
TILE_PROPERTY(layer_tile_yscale, layer_tile_get_yscale, yscale, Conv::Float, 1.0)
TILE_PROPERTY(layer_tile_blend, layer_tile_get_blend, blend, Conv::Truncated64, 0.0)
TILE_PROPERTY(layer_tile_alpha, layer_tile_get_alpha, alpha, Conv::Float, 0.0)
TILE_PROPERTY(layer_tile_x, layer_tile_get_x, x, Conv::Float, 0.0)
TILE_PROPERTY(layer_tile_y, layer_tile_get_y, y, Conv::Float, 0.0)
#undef TILE_PROPERTY
#undef ELEMENT_PROPERTY

void layer_tile_region(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 5, "layer_tile_region");
    auto* e = element_as<TileElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_TILE);
    if (e == nullptr) return;
    // The order left, top, width, height is that of arguments 4 to 7 of layer_tile_create and of
    // the array from layer_tile_get_region. The numbers are stored as given, without a comparison
    // with the sprite's size.
    e->left = Arg_AsInt32(args, 1);
    e->top = Arg_AsInt32(args, 2);
    e->width = Arg_AsInt32(args, 3);
    e->height = Arg_AsInt32(args, 4);
}

void layer_tile_get_region(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_tile_get_region");
    auto* e = element_as<TileElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_TILE);
    // A missing tile leaves the plain number -1 and not an array, so a script has to test the
    // result before indexing it.
    if (e == nullptr) return;
    const double region[4] = {double(e->left), double(e->top), double(e->width), double(e->height)};
    world::put_real_array(result, region, 4);
}

}  // namespace

namespace world {

// Each row gives the script name, the function and the argument count. The functions are local to
// this source, so other code reaches them through this table. layer_tile_exists has -1 because it
// takes one or two arguments. layer_background_change shares the function of
// layer_background_sprite, so an argument error from it carries the latter's name.
const runtime::BuiltinRow kLayerElementRows[] = {
    {"layer_get_element_type", layer_get_element_type, 1},
    {"layer_get_element_layer", layer_get_element_layer, 1},
    {"layer_instance_get_instance", layer_instance_get_instance, 1},
    {"layer_element_move", layer_element_move, 2},
    {"layer_background_create", layer_background_create, 2},
    {"layer_sprite_create", layer_sprite_create, 4},
    {"layer_tile_create", layer_tile_create, 8},
    {"layer_background_destroy", layer_background_destroy, 1},
    {"layer_sprite_destroy", layer_sprite_destroy, 1},
    {"layer_tile_destroy", layer_tile_destroy, 1},
    {"layer_background_exists", layer_background_exists, 2},
    {"layer_sprite_exists", layer_sprite_exists, 2},
    {"layer_tile_exists", layer_tile_exists, -1},
    {"layer_background_get_id", layer_background_get_id, 1},
    {"layer_sprite_get_id", layer_sprite_get_id, 2},
    {"layer_background_visible", layer_background_visible, 2},
    {"layer_background_get_visible", layer_background_get_visible, 1},
    {"layer_background_htiled", layer_background_htiled, 2},
    {"layer_background_get_htiled", layer_background_get_htiled, 1},
    {"layer_background_vtiled", layer_background_vtiled, 2},
    {"layer_background_get_vtiled", layer_background_get_vtiled, 1},
    {"layer_background_stretch", layer_background_stretch, 2},
    {"layer_background_get_stretch", layer_background_get_stretch, 1},
    {"layer_background_xscale", layer_background_xscale, 2},
    {"layer_background_get_xscale", layer_background_get_xscale, 1},
    {"layer_background_yscale", layer_background_yscale, 2},
    {"layer_background_get_yscale", layer_background_get_yscale, 1},
    {"layer_background_blend", layer_background_blend, 2},
    {"layer_background_get_blend", layer_background_get_blend, 1},
    {"layer_background_alpha", layer_background_alpha, 2},
    {"layer_background_get_alpha", layer_background_get_alpha, 1},
    {"layer_background_index", layer_background_index, 2},
    {"layer_background_get_index", layer_background_get_index, 1},
    {"layer_background_speed", layer_background_speed, 2},
    {"layer_background_get_speed", layer_background_get_speed, 1},
    {"layer_background_sprite", layer_background_sprite, 2},
    {"layer_background_change", layer_background_sprite, 2},
    {"layer_background_get_sprite", layer_background_get_sprite, 1},
    {"layer_sprite_change", layer_sprite_change, 2},
    {"layer_sprite_get_sprite", layer_sprite_get_sprite, 1},
    {"layer_sprite_index", layer_sprite_index, 2},
    {"layer_sprite_get_index", layer_sprite_get_index, 1},
    {"layer_sprite_speed", layer_sprite_speed, 2},
    {"layer_sprite_get_speed", layer_sprite_get_speed, 1},
    {"layer_sprite_xscale", layer_sprite_xscale, 2},
    {"layer_sprite_get_xscale", layer_sprite_get_xscale, 1},
    {"layer_sprite_yscale", layer_sprite_yscale, 2},
    {"layer_sprite_get_yscale", layer_sprite_get_yscale, 1},
    {"layer_sprite_angle", layer_sprite_angle, 2},
    {"layer_sprite_get_angle", layer_sprite_get_angle, 1},
    {"layer_sprite_blend", layer_sprite_blend, 2},
    {"layer_sprite_get_blend", layer_sprite_get_blend, 1},
    {"layer_sprite_alpha", layer_sprite_alpha, 2},
    {"layer_sprite_get_alpha", layer_sprite_get_alpha, 1},
    {"layer_sprite_x", layer_sprite_x, 2},
    {"layer_sprite_get_x", layer_sprite_get_x, 1},
    {"layer_sprite_y", layer_sprite_y, 2},
    {"layer_sprite_get_y", layer_sprite_get_y, 1},
    {"layer_tile_change", layer_tile_change, 2},
    {"layer_tile_get_sprite", layer_tile_get_sprite, 1},
    {"layer_tile_visible", layer_tile_visible, 2},
    {"layer_tile_get_visible", layer_tile_get_visible, 1},
    {"layer_tile_xscale", layer_tile_xscale, 2},
    {"layer_tile_get_xscale", layer_tile_get_xscale, 1},
    {"layer_tile_yscale", layer_tile_yscale, 2},
    {"layer_tile_get_yscale", layer_tile_get_yscale, 1},
    {"layer_tile_blend", layer_tile_blend, 2},
    {"layer_tile_get_blend", layer_tile_get_blend, 1},
    {"layer_tile_alpha", layer_tile_alpha, 2},
    {"layer_tile_get_alpha", layer_tile_get_alpha, 1},
    {"layer_tile_x", layer_tile_x, 2},
    {"layer_tile_get_x", layer_tile_get_x, 1},
    {"layer_tile_y", layer_tile_y, 2},
    {"layer_tile_get_y", layer_tile_get_y, 1},
    {"layer_tile_region", layer_tile_region, 5},
    {"layer_tile_get_region", layer_tile_get_region, 1},
};
const int32_t kLayerElementRowCount = int32_t(sizeof kLayerElementRows / sizeof kLayerElementRows[0]);
// The number has to be changed along with the table, so a row added or lost by accident stops the
// build.
static_assert(sizeof kLayerElementRows / sizeof kLayerElementRows[0] == 76, "76 element builtins");

}  // namespace world
