// The sprite creation, editing, saving and texture residency builtins.
#include "sprites/sprite_builtins.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/batcher.h"
#include "render/bitmap.h"
#include "render/gpu_texture.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/rvalue.h"
#include "runtime/ref_string.h"
#include "sprites/nine_slice.h"

#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"

namespace sprites {

namespace {

// Implements the script functions that create, query, edit, save, prefetch and flush sprites. A
// builtin typically converts its arguments, finds the sprite by index with Sprite_Get, hands the
// work to CSprite or the sprite table, and stores a number, string or object in `result`. Changes
// to the origin or bounding box finish with Sprite_RefreshInstances, which calls an optional hook
// of the drawing services. Both save builtins collect editable frames, check the file name and
// then share write_frames. The prefetch and flush builtins differ only in the Residency value and
// the name they pass to residency_one or residency_multi.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
// Script flags count as set only above zero, so -1 is false just as 0 is.
bool flag(RValue* args, int32_t i) { return Arg_AsInt32(args, i) > 0; }

// True when the name has a ".." component (either separator): such a name could climb out of the
// save area once the sandbox is off, so the save builtins never write it.
bool climbs_out(const char* name)
{
    // A null name is treated as refused, so callers need no null test of their own.
    if (name == nullptr) return true;
    const std::string text = name;
    size_t start = 0;
    // Walks the name piece by piece between separators: "a/../b" yields "a", ".." and "b" and is
    // refused, while "a..b" is a single piece and passes. The last piece sets `start` to one past
    // the size, which ends the loop; `<=` also admits the empty piece after a trailing separator.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Names the builtin in the console line so that a script author can tell which call was refused.
// The caller must stop on false, as nothing is raised here.
bool writable_name(const char* builtin, const char* name)
{
    if (!climbs_out(name)) return true;
    DebugConsole_Printf("%s: not allowing file name '%s' outside the save area\n", builtin, name != nullptr ? name : "");
    return false;
}

// Lays the frames side by side in one image and writes it as a PNG. Every cell is the sprite's
// width and height, whatever size the frame's own bitmap has. The frame pointers are borrowed and
// must not be null.
bool write_frames(const char* name, const std::vector<const CBitmap32*>& frames, int32_t width, int32_t height)
{
    const int32_t strip_width = width * int32_t(frames.size());
    // Texels that no frame covers stay opaque black, since the top byte holds the alpha.
    std::vector<uint32_t> strip(size_t(strip_width) * size_t(height), 0xFF000000u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const CBitmap32& f = *frames[i];
        const uint32_t* texels = f.GetData().texels;
        // Copying only the common part keeps a larger frame from spilling into its neighbour and a
        // smaller one from being read past its end.
        const int32_t w = std::min(width, f.GetWidth()), h = std::min(height, f.GetHeight());
        // Rows are copied one at a time because source and strip have different row lengths. With
        // three frames of width 16 the strip is 48 wide, so row 1 of frame 2 starts at texel 1 *
        // 48 + 2 * 16 = 80.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&strip[size_t(y) * size_t(strip_width) + i * size_t(width)], texels + size_t(y) * size_t(f.GetWidth()),
                        size_t(w) * 4);
    }
    return write_png_file(name, reinterpret_cast<const uint8_t*>(strip.data()), strip_width, height);
}

// The GPU texture of a frame: its page entry's texture, else its own texture id; null without one.
GPUTexture* frame_texture(const CSprite& sprite, int32_t frame)
{
    // A sprite with an entry array never falls through to a texture id: for a null entry
    // GetFrameTextureId answers -1, and the result is null.
    if (const TexturePageEntry* e = sprite.GetFrameEntry(frame)) return Texture_GetGPUTexture(e->texture_id);
    const int32_t id = sprite.GetFrameTextureId(frame);
    return id >= 0 ? Texture_GetGPUTexture(id) : nullptr;
}

enum class Residency { Prefetch, Flush };

// For bitmap sprites only: a skeleton sprite's frame_count is 0x7FFFFFFF, which would make this
// loop practically endless. Frames that lie on the same texture page yield the same texture, so
// one texture can be passed several times in a call.
void apply(const CSprite& sprite, Residency what)
{
    for (int32_t i = 0; i < sprite.frame_count; ++i) {
        GPUTexture* texture = frame_texture(sprite, i);
        if (texture == nullptr) continue;
        if (what == Residency::Prefetch)
            GPUTexture_Prefetch(texture);
        else
            GPUTexture_Flush(texture);
    }
}

// A skeleton sprite's atlas pages; a page without a texture is reported and skipped. The result
// of the builtin stays -1 either way.
void apply_skeleton(const CSprite& sprite, const char* builtin, int32_t index, Residency what)
{
    if (sprite.skeleton == nullptr) {
        DebugConsole_Printf("%s: spine sprite does not have skeleton (sprite id %d)\n", builtin, index);
        return;
    }
    // Goes by atlas page instead of by frame, because a skeleton sprite's frame count does not
    // describe stored images.
    for (int32_t n = 0; n < sprite.skeleton->GetAtlasPageCount(); ++n) {
        const int32_t id = sprite.skeleton->GetAtlasPageTexture(n);
        GPUTexture* texture = id >= 0 ? Texture_GetGPUTexture(id) : nullptr;
        if (texture == nullptr) {
            DebugConsole_Printf("%s: spine sprite atlas texture not valid (sprite id %d)\n", builtin, index);
            continue;
        }
        if (what == Residency::Prefetch)
            GPUTexture_Prefetch(texture);
        else
            GPUTexture_Flush(texture);
    }
}

// The result tells the outcomes apart only in part: 0 for a bitmap sprite that was handled and
// also for an index without a sprite, -1 for vector and skeleton sprites.
void residency_one(RValue& result, RValue* args, const char* builtin, Residency what)
{
    // Set first so that the branches which only print or handle a skeleton leave -1 behind.
    set_real(result, -1);
    const int32_t index = Arg_AsInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        DebugConsole_Printf("%s: Sprite id %d not found\n", builtin, index);
        set_real(result, 0);
        return;
    }
    // No queued vertex may refer to a texture about to be released.
    if (what == Residency::Flush) VertexBuilder_Flush();
    if (sprite->kind == kSpriteVector) {
        DebugConsole_Printf("%s: not supported for vector sprites (sprite id %d)\n", builtin, index);
    } else if (sprite->kind == kSpriteSkeleton) {
        apply_skeleton(*sprite, builtin, index, what);
    } else {
        apply(*sprite, what);
        set_real(result, 0);
    }
}

// Works through an array of sprite indices in order. The result becomes 0 only when the loop
// reaches the end; an early return leaves the -1 set at the start.
void residency_multi(RValue& result, RValue* args, const char* builtin, Residency what)
{
    set_real(result, -1);
    if (args[0].kind != KIND_ARRAY) {
        DebugConsole_Printf("%s: parameter should be array of sprite indices\n", builtin);
        return;
    }
    // An array value can carry a null pointer, so the kind test alone does not allow reading its
    // length.
    if (args[0].arr == nullptr) {
        DebugConsole_Printf("%s: array parameter invalid\n", builtin);
        return;
    }
    // Done once before the loop, not for each sprite, as the loop itself queues no drawing.
    if (what == Residency::Flush) VertexBuilder_Flush();
    RefDynamicArrayOfRValue* array = args[0].arr;
    // The length is read again on each pass, so the bound follows the array's current size.
    for (int32_t i = 0; i < Array_GetLength(array); ++i) {
        const int32_t index = RValue_ToInt32(Array_GetElement(array, i));
        CSprite* sprite = Sprite_Get(index);
        if (sprite == nullptr) {
            DebugConsole_Printf("%s: Sprite id %d not found\n", builtin, index);
            // A missing sprite is only reported, and the remaining indices are still handled. An
            // array holding nothing but missing ids therefore ends with 0.
            continue;
        }
        if (sprite->kind == kSpriteVector) {
            DebugConsole_Printf("%s: not supported for vector sprites (sprite id %d)\n", builtin, index);
            // Ends the whole call: sprites before this one have been handled, those after it are
            // not, and the result is -1.
            return;
        }
        if (sprite->kind == kSpriteSkeleton) {
            apply_skeleton(*sprite, builtin, index, what);
            // The atlas pages of this sprite are handled, but the call ends here, so later array
            // elements are not reached.
            return;
        }
        apply(*sprite, what);
    }
    set_real(result, 0);
}

// The shared checks of sprite_assign and sprite_merge; the two sprites, or false after raising.
bool pair_checks(RValue* args, const char* builtin, const char* missing, CSprite** destination, CSprite** source)
{
    *destination = Sprite_Get(Arg_AsInt32(args, 0));
    *source = Sprite_Get(Arg_AsInt32(args, 1));
    if (*destination == nullptr || *source == nullptr) {
        VM_ThrowError("%s", missing);
        // A raise can return while errors are suppressed, so the false is needed to keep the
        // caller from dereferencing a null sprite.
        return false;
    }
    const struct {
        const CSprite* sprite;
        int32_t kind;
        const char* text;
    } checks[] = {
        {*destination, kSpriteVector, "not supported for vector sprites - destination sprite is a vector sprite"},
        {*source, kSpriteVector, "not supported for vector sprites - source sprite is a vector sprite"},
        {*destination, kSpriteSkeleton,
         "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {*source, kSpriteSkeleton, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    // The first match decides the message. With a skeleton destination and a vector source, the
    // vector entry comes earlier in the table, so the error names the source.
    for (const auto& c : checks) {
        if (c.sprite->kind == c.kind) {
            VM_ThrowError("%s: %s", builtin, c.text);
            return false;
        }
    }
    return true;
}

CSprite* sprite_arg(RValue* args) { return Sprite_Get(Arg_AsInt32(args, 0)); }

// A getter: the field of the sprite, or -1 for a missing one.
template <typename Field>
void get_field(RValue& result, RValue* args, Field field)
{
    const CSprite* sprite = sprite_arg(args);
    set_real(result, sprite != nullptr ? double(field(*sprite)) : -1.0);
}

}  // namespace

void Sprite_RefreshInstances(int32_t sprite)
{
    // The hook may be unset, in which case a changed sprite is simply not announced.
    if (draw_services().refresh_instances != nullptr) draw_services().refresh_instances(sprite);
}

void Fsprite_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, Sprite_Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}
void Fsprite_get_name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_AssignString(&result, Sprite_GetName(Arg_AsInt32(args, 0)));
}
void Fsprite_get_number(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.frame_count; });
}
void Fsprite_get_width(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.width; });
}
void Fsprite_get_height(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.height; });
}
void Fsprite_get_xoffset(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.xorigin; });
}
void Fsprite_get_yoffset(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.yorigin; });
}
void Fsprite_get_bbox_mode(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return s.bbox_mode; });
}
// The box edges are truncated toward zero.
void Fsprite_get_bbox_left(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The member is a float, and the cast drops its fraction: 3.7 gives 3 and -0.5 gives 0.
    get_field(r, a, [](const CSprite& s) { return int32_t(s.bbox.left); });
}
void Fsprite_get_bbox_right(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return int32_t(s.bbox.right); });
}
void Fsprite_get_bbox_top(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return int32_t(s.bbox.top); });
}
void Fsprite_get_bbox_bottom(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    get_field(r, a, [](const CSprite& s) { return int32_t(s.bbox.bottom); });
}

void Fsprite_collision_mask(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr || sprite->frame_count <= 0) return;
    if (sprite->kind != kSpriteBitmap) VM_ThrowError("sprite_collision_mask: not supported for vector sprites");
    // Arguments 3 to 6 fill the rectangle in member order: left, top, right, bottom.
    const SpriteRect box{Arg_AsFloat(args, 3), Arg_AsFloat(args, 4), Arg_AsFloat(args, 5), Arg_AsFloat(args, 6)};
    sprite->precise = true;
    // The tolerance is moved into the top byte, where a texel keeps its alpha: 128 becomes
    // 0x80000000. Converting to unsigned before the shift means that only the low 8 bits survive,
    // so 256 turns into 0.
    sprite->SetCollisionMask(Arg_AsInt32(args, 1) > 0, Arg_AsInt32(args, 2), box, Arg_AsInt32(args, 7),
                             uint32_t(Arg_AsInt32(args, 8)) << 24);
}

// Arguments are ignored and no sprite is looked up; this and the two builtins after it just answer
// 0.
void Fsprite_set_cache_size(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, 0); }
void Fsprite_set_cache_size_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, 0); }
void Fsprite_get_tpe(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, 0); }

void Fsprite_set_offset(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) return;
    sprite->xorigin = Arg_AsInt32(args, 1);
    sprite->yorigin = Arg_AsInt32(args, 2);
    // Comes after both origin fields are written, so the box is computed from the new pair, and
    // before the refresh, so the hook finds the sprite finished.
    sprite->ComputeBoundingBox();
    Sprite_RefreshInstances(Arg_AsInt32(args, 0));
}

void Fsprite_set_bbox_mode(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) return;
    sprite->SetBBoxMode(Arg_AsInt32(args, 1));
    // The index is passed on, not the pointer, because the hook identifies the sprite by its table
    // index.
    Sprite_RefreshInstances(Arg_AsInt32(args, 0));
}

void Fsprite_set_bbox(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) return;
    // The four arguments go in as left, top, right, bottom, although the sprite record stores the
    // edges in another order.
    sprite->SetBBox({Arg_AsFloat(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4)});
    Sprite_RefreshInstances(Arg_AsInt32(args, 0));
}

// Sprites keep their own playback settings: a sprite's own sequence is not read by this runner.
void Fsprite_set_speed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) {
        DebugConsole_Printf("Sprite id %d not found\n", Arg_AsInt32(args, 0));
        return;
    }
    // Both values are stored as given, with no range check, and instances are not refreshed.
    sprite->playback_speed = Arg_AsFloat(args, 1);
    sprite->speed_type = Arg_AsInt32(args, 2);
}

// Prints a console line for a missing sprite, which the plain getters built on get_field do not
// do; the -1 is the same.
void Fsprite_get_speed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) DebugConsole_Printf("Sprite id %d not found\n", Arg_AsInt32(args, 0));
    set_real(result, sprite != nullptr ? double(sprite->playback_speed) : -1.0);
}

void Fsprite_get_speed_type(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) DebugConsole_Printf("Sprite id %d not found\n", Arg_AsInt32(args, 0));
    set_real(result, sprite != nullptr ? sprite->speed_type : -1);
}

// The sprite's nine-slice data, made with the defaults and attached on first request.
void Fsprite_get_nineslice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) {
        VM_ThrowErrorText("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) {
        DebugConsole_Printf("Sprite id %d not found\n", Arg_AsInt32(args, 0));
        set_real(result, -1.0);
        return;
    }
    // Attaching before returning matters: the sprite's rooted proxy then keeps the new object
    // reachable, and later calls return this same object, so edits made by the script act on the
    // sprite.
    if (sprite->NineSlice() == nullptr) sprite->SetNineSliceData(new CNineSliceData());
    result = RValue_MakeObject(sprite->NineSlice());
}

// Attaches nine-slice data, or with the number -1 detaches the sprite's own.
void Fsprite_set_nineslice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 2) {
        VM_ThrowErrorText("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) {
        DebugConsole_Printf("Sprite id %d not found\n", Arg_AsInt32(args, 0));
        return;
    }
    // From here on the result is -1 whether data is attached, detached or refused; for a missing
    // sprite the result is not touched at all.
    set_real(result, -1.0);
    // Nine-slice objects are tried first. The detach test then excludes other objects by kind
    // before converting, so that no object is read as the number -1.
    if (CNineSliceData* data = NineSlice_FromValue(&args[1])) {
        sprite->SetNineSliceData(data);
    } else if (RValue_Kind(args[1]) != KIND_OBJECT && Arg_AsInt32(args, 1) == -1) {
        sprite->SetNineSliceData(nullptr);
    } else {
        DebugConsole_Printf(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    }
}

void Fsprite_nineslice_create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The object belongs to no sprite yet; sprite_set_nineslice brings it under a sprite's proxy.
    // One object may be attached to several sprites, which then share its settings.
    result = RValue_MakeObject(new CNineSliceData());
}

void Fsprite_add(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = Arg_AsString(args, 0);
    const int32_t images = Arg_AsInt32(args, 1);
    // The eight-argument form passes all four flags from the script. The other form has only two,
    // placed in the middle, with false for the first and last flag, and its origin moves up to
    // arguments 4 and 5.
    if (argc == 8) {
        set_real(result, Sprite_Add(name, images, flag(args, 2), flag(args, 3), flag(args, 4), flag(args, 5),
                                    Arg_AsInt32(args, 6), Arg_AsInt32(args, 7)));
        return;
    }
    set_real(result, Sprite_Add(name, images, false, flag(args, 2), flag(args, 3), false, Arg_AsInt32(args, 4),
                                Arg_AsInt32(args, 5)));
}

void Fsprite_replace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_real(result, -1);
    // Other argument counts leave the -1 in place, as does an index without a sprite. After that
    // the result is 1 or 0 for success or failure of the replacement.
    if (argc != 7 && argc != 9) return;
    const int32_t index = Arg_AsInt32(args, 0);
    if (!Sprite_Exists(index)) return;
    const char* name = Arg_AsString(args, 1);
    const int32_t images = Arg_AsInt32(args, 2);
    // The seven-argument form fills in true for the first and last flag, whereas the short form of
    // Fsprite_add uses false for both.
    const bool done = argc == 9 ? Sprite_Replace(index, name, images, flag(args, 3), flag(args, 4), flag(args, 5),
                                                 flag(args, 6), Arg_AsInt32(args, 7), Arg_AsInt32(args, 8))
                                : Sprite_Replace(index, name, images, true, flag(args, 3), flag(args, 4), true,
                                                 Arg_AsInt32(args, 5), Arg_AsInt32(args, 6));
    set_real(result, done ? 1 : 0);
}

void Fsprite_create_from_surface(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The new sprite is the result whatever happens next.
    const int32_t index = Sprite_CreateEmpty();
    set_real(result, index);
    // The smart pointer releases the bitmap on every path, including the early return for a failed
    // read-back, after which the result still names the empty sprite.
    const std::unique_ptr<TBitmap> image(Surface_GetPixelsAsBitmap(
        Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3), Arg_AsInt32(args, 4)));
    if (image == nullptr) return;
    CSprite* sprite = Sprite_Get(index);
    // The full form passes its own precise, background, smoothing and preload flags and always
    // copies the texels directly. The origin then sits in arguments 9 and 10.
    if (argc == 11) {
        sprite->CreateFromBitmap(*image, flag(args, 5), flag(args, 6), flag(args, 7), flag(args, 8),
                                 Arg_AsInt32(args, 9), Arg_AsInt32(args, 10), true);
        return;
    }
    const bool remove_background = flag(args, 5);
    // The short form fixes precise masks on and preloading off. Direct copying keeps the surface's
    // own alpha, so it is chosen only when no background is to be removed.
    sprite->CreateFromBitmap(*image, true, remove_background, flag(args, 6), false, Arg_AsInt32(args, 7),
                             Arg_AsInt32(args, 8), !remove_background);
}

void Fsprite_add_from_surface(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* sprite = sprite_arg(args);
    if (sprite == nullptr) return;
    // While errors are suppressed a raise returns: the refused sprite is left as it is.
    if (sprite->kind != kSpriteBitmap) {
        VM_ThrowError("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // Checked before the surface is read, so a refused call costs no read-back. Only sprites with
    // editable frames can grow, because the new frame is appended to those.
    if (sprite->bitmaps.empty()) {
        VM_ThrowError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    const std::unique_ptr<TBitmap> image(Surface_GetPixelsAsBitmap(
        Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3), Arg_AsInt32(args, 4), Arg_AsInt32(args, 5)));
    if (image == nullptr) return;
    const bool remove_background = flag(args, 6);
    // As in the short form above, the texels are copied with their alpha unless the background is
    // to be removed.
    sprite->AddFrameFromBitmap(*image, remove_background, flag(args, 7), !remove_background);
}

void Fsprite_delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Arg_AsInt32(args, 0);
    // Three outcomes: -1 when no such sprite exists, 1 when it was deleted, 0 when the table did
    // not delete it.
    set_real(result, !Sprite_Exists(index) ? -1 : Sprite_Delete(index) ? 1 : 0);
}

void Fsprite_duplicate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1);
    const int32_t index = Arg_AsInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    if (sprite->kind == kSpriteVector) VM_ThrowError("sprite_duplicate: not supported for vector sprites");
    if (sprite->kind == kSpriteSkeleton) VM_ThrowError("sprite_duplicate: not supported for skeleton based sprites");
    // Replaces the -1 set at the start with what Sprite_Duplicate returns.
    set_real(result, Sprite_Duplicate(index));
}

void Fsprite_assign(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite *destination = nullptr, *source = nullptr;
    if (!pair_checks(args, "sprite_assign", "Cannot assign to or from non-existing sprite", &destination, &source))
        return;
    // The indices are passed instead of the pointers found by pair_checks, since the assignment
    // goes through the sprite table. A failure there is raised as its own error.
    if (!Sprite_Assign(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1))) VM_ThrowError("Error assigning a sprite.");
}

void Fsprite_merge(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite *destination = nullptr, *source = nullptr;
    if (!pair_checks(args, "sprite_merge", "Cannot merge to or from non-existing sprite", &destination, &source))
        return;
    // Merge makes its own check for editable frames on both sides and raises when either has none,
    // so a passing pair_checks does not yet mean that frames are added.
    destination->Merge(*source);
}

void Fsprite_set_alpha_from_sprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* destination = Sprite_Get(Arg_AsInt32(args, 0));
    CSprite* source = Sprite_Get(Arg_AsInt32(args, 1));
    // A missing sprite on either side ends the call silently, unlike sprite_assign and
    // sprite_merge, which raise an error.
    if (destination == nullptr || source == nullptr) return;
    if (destination->kind != kSpriteBitmap)
        VM_ThrowError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (source->kind != kSpriteBitmap)
        VM_ThrowError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                      "transparency from is a vector sprite");
    destination->SetAlphaFromSprite(*source);
}

void Fsprite_save(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    if (sprite == nullptr) return;
    if (sprite->kind != kSpriteBitmap) VM_ThrowError("sprite_save: not supported for vector sprites");
    const CBitmap32* frame = sprite->GetEditableFrame(Arg_AsInt32(args, 1));
    const char* name = Arg_AsString(args, 2);
    // Covers an index outside the frame range as well as a sprite drawn from texture pages that
    // was never given editable frames. No wrapping takes place here.
    if (frame == nullptr) {
        DebugConsole_Printf("sprite_save() failed - no bitmap data available\n");
        return;
    }
    if (!writable_name("sprite_save", name)) return;
    // A strip of one frame, so the image is exactly the sprite's width and height. The write's
    // success is not passed on to the script.
    write_frames(name, {frame}, sprite->width, sprite->height);
}

void Fsprite_save_strip(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* sprite = Sprite_Get(Arg_AsInt32(args, 0));
    if (sprite == nullptr) return;
    if (sprite->kind != kSpriteBitmap) VM_ThrowError("sprite_save_strip: not supported for vector sprites");
    const char* name = Arg_AsString(args, 1);
    // Without frames the strip would have zero width, so nothing is written and nothing is
    // printed.
    if (sprite->frame_count <= 0) return;
    // All frames are gathered before anything is written, so one missing bitmap means no file at
    // all instead of a strip with a gap.
    std::vector<const CBitmap32*> frames;
    for (int32_t i = 0; i < sprite->frame_count; ++i) {
        const CBitmap32* frame = sprite->GetEditableFrame(i);
        if (frame == nullptr) {
            DebugConsole_Printf("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        frames.push_back(frame);
    }
    if (!writable_name("sprite_save_strip", name)) return;
    // The vector only borrows the bitmaps from the sprite, which must stay unchanged until the
    // write is done.
    write_frames(name, frames, sprite->width, sprite->height);
}

void Fsprite_prefetch(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    residency_one(result, args, "sprite_prefetch", Residency::Prefetch);
}
void Fsprite_flush(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    residency_one(result, args, "sprite_flush", Residency::Flush);
}
void Fsprite_prefetch_multi(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    residency_multi(result, args, "sprite_prefetch_multi", Residency::Prefetch);
}
void Fsprite_flush_multi(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    residency_multi(result, args, "sprite_flush_multi", Residency::Flush);
}

}  // namespace sprites
