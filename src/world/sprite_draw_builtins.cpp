// The sprite and text drawing builtins and their direct entry points.
#include "world/sprite_draw_builtins.h"

#include <cmath>

#include "render/draw_state.h"
#include "render/script_arrays.h"
#include "render/texture_value.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/room.h"

namespace {

// Turns script calls into sprite drawing calls. A builtin resolves its sprite and sub-image,
// raises an error and draws nothing when the sprite is missing, refuses the kinds its drawing form
// cannot handle, and passes the converted arguments on. draw_self and its direct form share one
// path, which also makes the instance the current skeleton instance during the draw. Plain,
// extended and self draws are reported to an optional observer just before they are drawn. The
// texture and UV builtins at the end resolve their frame the same way but return values instead of
// drawing.
constexpr uint32_t kWhite = 0xFFFFFFu;
constexpr const char* kMissing = "Trying to draw non-existing sprite.";

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

// No builtin here looks at the argument count, so `args` must hold every value up to the highest
// index read: 16 values for draw_sprite_general, which reads up to index 15.
float num(const RValue* args, int i) { return Arg_AsFloat(args, i); }
uint32_t colour(const RValue* args, int i) { return uint32_t(Arg_AsInt32(args, i)); }
float draw_alpha() { return float(Draw_GetAlpha()); }

// The frame an instance shows: floor of its image index.
int32_t instance_frame(CInstance* self)
{
    if (self == nullptr) return 0;
    const double f = std::floor(double(self->GetImageIndex()));
    // Converting a double outside the int32_t range is undefined in C++, so such an index gives 0;
    // NaN fails both comparisons and gives 0 too. An index of 2.9 gives frame 2 and -0.25 gives
    // -1.
    return f > -2147483648.0 && f < 2147483648.0 ? int32_t(f) : 0;
}

// Sub-image and sprite of arguments 1 and 0; null (after raising) when the sprite does not exist.
CSprite* sprite_args(CInstance* self, const RValue* args, int32_t* subimg)
{
    *subimg = Arg_AsInt32(args, 1);
    // The sub-image can still be negative after this, when the instance's own image index is below
    // zero.
    if (*subimg < 0) *subimg = instance_frame(self);
    CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    // The error is raised here, so callers only have to return when they get null.
    if (sprite == nullptr) VM_ThrowError("%s", kMissing);
    return sprite;
}

// Vector and skeleton sprites cannot be drawn in part or by corners.
bool kind_refused(const char* builtin, const CSprite* sprite)
{
    // Returns true after raising the error, and the caller must then leave without drawing. It
    // reads the sprite's kind, so the null check has to come first.
    if (sprite->kind == kSpriteVector) {
        VM_ThrowError("%s: not supported for vector sprites", builtin);
        return true;
    }
    if (sprite->kind == kSpriteSkeleton) {
        VM_ThrowError("%s: not supported for skeleton based sprites", builtin);
        return true;
    }
    return false;
}

SpriteDrawObserver g_observer = nullptr;

void observe(int32_t sprite, int32_t subimg, float x, float y, float angle)
{
    if (g_observer != nullptr) g_observer(sprite, subimg, x, y, angle);
}

// The instance must not be null; both callers check that first.
void draw_instance(CInstance* instance)
{
    CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (sprite == nullptr) {
        VM_ThrowError("%s", kMissing);
        return;
    }
    CInstance* saved = SkeletonCurrentInstance;
    // Skeleton drawing finds its animator and sends its events through this global, so it has to
    // name the instance before SpriteDraw runs. The earlier value is put back afterwards, which
    // lets one draw run inside another.
    SkeletonCurrentInstance = instance;
    // The observer gets a whole frame while SpriteDraw gets the image index with its fraction: at
    // 2.75 the observer sees 2 and the draw receives 2.75.
    observe(instance->sprite_index, int32_t(std::trunc(instance->GetImageIndex())), instance->x, instance->y,
            instance->image_angle);
    SpriteDraw(sprite, instance->GetImageIndex(), instance->x, instance->y, instance->image_xscale,
               instance->image_yscale, instance->image_angle, instance->image_blend, instance->image_alpha);
    SkeletonCurrentInstance = saved;
}

// Reads the room's size without testing for a room, so each caller must return early when
// CurrentRoom is null. The area to fill runs from 0, 0 to the room's width and height.
void tiled(CInstance* self, const RValue* args, float xs, float ys, uint32_t c, float alpha)
{
    Room* room = CurrentRoom;
    int32_t subimg = 0;
    CSprite* sprite = sprite_args(self, args, &subimg);
    if (sprite == nullptr) return;
    Sprite_DrawTiled(sprite, subimg, num(args, 2), num(args, 3), xs, ys, true, true, 0, 0, float(room->width),
                     float(room->height), c, alpha);
}

// The text of argument `i` in its text form, freed when the holder goes.
class ArgText {
public:
    ArgText(const RValue* args, int i) : text_(runtime::text_form_dup(args[i])) {}
    ~ArgText() { if (text_ != nullptr) QX_FREE(text_); }
    ArgText(const ArgText&) = delete;
    ArgText& operator=(const ArgText&) = delete;
    const char* get() const { return text_ != nullptr ? text_ : ""; }

private:
    char* text_;
};

}  // namespace

void Fdraw_sprite(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    if (CSprite* sprite = sprite_args(self, args, &subimg)) {
        // This form has no rotation argument, so the observer is told an angle of 0.
        observe(Arg_AsInt32(args, 0), subimg, num(args, 2), num(args, 3), 0);
        SpriteDrawSimple(sprite, subimg, num(args, 2), num(args, 3));
    }
}

void Fdraw_sprite_ext(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    if (CSprite* sprite = sprite_args(self, args, &subimg)) {
        // Arguments 2 and 3 are the position, 4 and 5 the scales, 6 the angle, 7 the colour and 8
        // the alpha.
        observe(Arg_AsInt32(args, 0), subimg, num(args, 2), num(args, 3), num(args, 6));
        SpriteDraw(sprite, float(subimg), num(args, 2), num(args, 3), num(args, 4), num(args, 5), num(args, 6),
                   colour(args, 7), num(args, 8));
    }
}

void Fdraw_sprite_pos(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The sprite is looked up directly, not through sprite_args, because that helper would replace
    // a negative sub-image with the caller's frame.
    CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    if (sprite == nullptr) {
        VM_ThrowError("%s", kMissing);
        return;
    }
    const int32_t subimg = Arg_AsInt32(args, 1);  // passed on as it is, negative or not
    if (kind_refused("draw_sprite_pos", sprite)) return;
    // Arguments 2 to 9 are the four corners as x, y pairs and 10 is the alpha; the colour is fixed
    // to white.
    Sprite_DrawCorners(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), num(args, 6),
                       num(args, 7), num(args, 8), num(args, 9), kWhite, num(args, 10));
}

void Fdraw_sprite_stretched(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    // There is no kind check here or in the extended form, so vector and skeleton sprites are
    // passed on as well. Colour and alpha are not arguments of this form: it uses white and the
    // current draw alpha.
    if (CSprite* sprite = sprite_args(self, args, &subimg))
        Sprite_DrawStretched(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), kWhite,
                             draw_alpha());
}

void Fdraw_sprite_stretched_ext(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    if (CSprite* sprite = sprite_args(self, args, &subimg))
        Sprite_DrawStretched(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), colour(args, 6),
                             num(args, 7));
}

void Fdraw_sprite_part(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    CSprite* sprite = sprite_args(self, args, &subimg);
    if (sprite == nullptr || kind_refused("draw_sprite_part", sprite)) return;
    // Arguments 2 to 5 are the left, top, width and height of the region in the sprite, and 6 and
    // 7 the position. The two ones are the scales, which only the extended form takes from the
    // script.
    Sprite_DrawPart(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), num(args, 6), num(args, 7),
                    1, 1, kWhite, draw_alpha());
}

void Fdraw_sprite_part_ext(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    CSprite* sprite = sprite_args(self, args, &subimg);
    if (sprite == nullptr || kind_refused("draw_sprite_part_ext", sprite)) return;
    Sprite_DrawPart(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), num(args, 6), num(args, 7),
                    num(args, 8), num(args, 9), colour(args, 10), num(args, 11));
}

void Fdraw_sprite_general(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    CSprite* sprite = sprite_args(self, args, &subimg);
    if (sprite == nullptr || kind_refused("draw_sprite_general", sprite)) return;
    // After the region, position and scales come the rotation in argument 10, one colour for each
    // corner in 11 to 14 and the alpha in 15.
    Sprite_DrawGeneral(sprite, subimg, num(args, 2), num(args, 3), num(args, 4), num(args, 5), num(args, 6),
                       num(args, 7), num(args, 8), num(args, 9), num(args, 10), colour(args, 11), colour(args, 12),
                       colour(args, 13), colour(args, 14), num(args, 15));
}

void Fdraw_sprite_tiled(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    if (CurrentRoom == nullptr) return;  // no room: nothing, not even the sprite check
    tiled(self, args, 1, 1, kWhite, draw_alpha());
}

void Fdraw_sprite_tiled_ext(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // This test has to stay ahead of tiled, which reads the room's width and height.
    if (CurrentRoom == nullptr) return;
    tiled(self, args, num(args, 4), num(args, 5), colour(args, 6), num(args, 7));
}

void Fdraw_self(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    // A call without an instance raises the same message as an instance whose sprite is missing.
    if (self == nullptr) {
        VM_ThrowError("%s", kMissing);
        return;
    }
    draw_instance(self);
}

void Draw_SelfDirect(CInstance* instance)
{
    if (instance == nullptr) {
        VM_ThrowError("%s", kMissing);
        return;
    }
    draw_instance(instance);
}


namespace {

// Drops the fraction where the builtins take the floor, so an image index of -0.5 gives frame 0
// here and -1 there. With no instance a negative sub-image is passed on unchanged.
CSprite* direct_sprite(CInstance* instance, int32_t sprite, int32_t* subimg)
{
    if (*subimg < 0 && instance != nullptr) *subimg = int32_t(std::trunc(instance->GetImageIndex()));
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) VM_ThrowError("Unable to render sprite %d\n", sprite);
    return s;
}

}  // namespace

void Draw_SpriteDirect(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y)
{
    // The helper writes the resolved frame back into the parameter, so the observer and the draw
    // both see the same frame.
    if (CSprite* s = direct_sprite(instance, sprite, &subimg)) {
        observe(sprite, subimg, x, y, 0);
        SpriteDrawSimple(s, subimg, x, y);
    }
}

void Draw_SpriteExtDirect(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y, float xscale,
                          float yscale, float angle, int32_t c, float alpha)
{
    if (CSprite* s = direct_sprite(instance, sprite, &subimg)) {
        observe(sprite, subimg, x, y, angle);
        // Only the low 24 bits of the colour are kept, so -1 becomes 0xFFFFFF, which is white. The
        // alpha comes solely from its own parameter.
        SpriteDraw(s, float(subimg), x, y, xscale, yscale, angle, uint32_t(c) & 0xFFFFFFu, alpha);
    }
}

// There is one observer slot: a new observer replaces the earlier one, and null turns reporting
// off.
void set_sprite_draw_observer(SpriteDrawObserver observer) { g_observer = observer; }

// ---- Frame textures and UVs --------------------------------------------------------------------

namespace {

constexpr const char* kNoTexture = "Trying to get texture from non-existing sprite.";

// Follows the same steps as sprite_args but raises the texture message. On null the callers return
// and leave their result as it was.
CSprite* texture_sprite(CInstance* self, const RValue* args, int32_t* subimg)
{
    *subimg = Arg_AsInt32(args, 1);
    if (*subimg < 0) *subimg = instance_frame(self);
    CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    if (sprite == nullptr) VM_ThrowError("%s", kNoTexture);
    return sprite;
}

}  // namespace

void Fsprite_get_texture(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    CSprite* sprite = texture_sprite(self, args, &subimg);
    if (sprite == nullptr) return;
    if (kind_refused("sprite_get_texture", sprite)) {
        // A refused kind gives -1 as well as the error, whereas a missing sprite leaves the result
        // alone.
        set_real(result, -1);
        return;
    }
    // A frame with a texture page entry is returned as that entry. A frame without one falls back
    // to the id of its own texture, so the script can receive either form of texture value.
    if (TexturePageEntry* entry = sprite->GetFrameEntry(subimg)) {
        result = render::make_texture_entry_value(entry);
    } else {
        result = render::make_texture_id_value(sprite->GetFrameTextureId(subimg));
    }
}

void Fsprite_get_uvs(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    int32_t subimg = 0;
    CSprite* sprite = texture_sprite(self, args, &subimg);
    if (sprite == nullptr) return;
    // This check is stricter than kind_refused: only bitmap sprites pass, and for the others the
    // result stays as it was.
    if (sprite->kind != kSpriteBitmap) {
        VM_ThrowError("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    render::TextureValue value;
    value.entry = sprite->GetFrameEntry(subimg);
    double uvs[8];
    render::texture_uvs(value, uvs);
    render::set_real_array(result, uvs, 8);
}
