// The font builtins.
#include "sprites/font_builtins.h"

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/font.h"
#include "sprites/sprite_table.h"

namespace sprites {

namespace {

// Turns script calls on fonts into calls on the font table: arguments are read by position from
// args, passed to the Font_ functions, and the answer is stored in result as a real or a string.
// The getters look the font up first and answer with a fixed value when it is missing. Deleting,
// adding from a sprite and replacing check the indices before they touch the table. The argument
// count is ignored, so args must hold at least as many values as the called builtin reads.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

// The font named by argument 0, or null when there is none.
CFontVN* font_arg(RValue* args) { return Font_Get(Arg_AsInt32(args, 0)); }

}  // namespace

void Ffont_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, Font_Exists(Arg_AsInt32(args, 0)) ? 1.0 : 0.0);
}

void Ffont_get_name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The index goes straight to Font_GetName without font_arg, so the answer for a missing font
    // is decided there and not here.
    RValue_AssignString(&result, Font_GetName(Arg_AsInt32(args, 0)));
}

void Ffont_get_fontname(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    // A missing font reads as an empty string, so callers need no existence check first.
    RValue_AssignString(&result, font != nullptr ? font->GetFontName() : "");
}

void Ffont_get_size(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    set_real(result, font != nullptr ? double(font->GetSize()) : 0.0);
}

void Ffont_get_bold(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    // The null test has to come first: a missing font then reads as not bold instead of being
    // dereferenced.
    set_real(result, font != nullptr && font->GetBold() ? 1.0 : 0.0);
}

void Ffont_get_italic(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    set_real(result, font != nullptr && font->GetItalic() ? 1.0 : 0.0);
}

void Ffont_get_first(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    // A missing font gives -1, which cannot be mistaken for a font whose range starts at character
    // 0.
    set_real(result, font != nullptr ? double(font->GetFirst()) : -1.0);
}

void Ffont_get_last(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    set_real(result, font != nullptr ? double(font->GetLast()) : -1.0);
}

// The result is left untouched; only the switch changes, and Ffont_add_get_enable_aa reads it
// back.
void Ffont_add_enable_aa(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Font_SetAddAntiAlias(Arg_AsBool(args, 0)); }

void Ffont_add_get_enable_aa(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, Font_GetAddAntiAlias() ? 1.0 : 0.0);
}

void Ffont_add(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = Arg_AsString(args, 0);
    // Arguments 1 to 5 are converted and handed on as they come, with no range check here. The
    // returned number becomes the script's result unchanged.
    set_real(result, double(Font_AddFromFile(name, Arg_AsFloat(args, 1), Arg_AsBool(args, 2), Arg_AsBool(args, 3),
                                             Arg_AsInt32(args, 4), Arg_AsInt32(args, 5))));
}

void Ffont_delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Arg_AsInt32(args, 0);
    // The result and the return follow the error call so that Font_Delete is not reached with a
    // missing index even if VM_ThrowError comes back.
    if (!Font_Exists(index)) {
        VM_ThrowError("Trying to delete non-existing font.");
        set_real(result, 0.0);
        return;
    }
    Font_Delete(index);
    set_real(result, 1.0);
}

void Ffont_add_sprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sprite = Arg_AsInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        VM_ThrowError("Trying to create font from non-existing sprite.");
        // The result is -1 here and not 0, because 0 can be a font index.
        set_real(result, -1.0);
        return;
    }
    set_real(result, Font_AddFromSprite(sprite, Arg_AsInt32(args, 1), Arg_AsBool(args, 2), Arg_AsInt32(args, 3)));
}

void Ffont_add_sprite_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sprite = Arg_AsInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        VM_ThrowError("Trying to create font from non-existing sprite.");
        set_real(result, -1.0);
        return;
    }
    // Differs from Ffont_add_sprite in argument 1 only: a string takes the place of the integer.
    set_real(result, Font_AddFromSpriteExt(sprite, Arg_AsString(args, 1), Arg_AsBool(args, 2), Arg_AsInt32(args, 3)));
}

namespace {

// The checks of both replace forms: false (result 0) when the font or the sprite is missing.
bool replace_checks(RValue& result, int32_t font, int32_t sprite)
{
    if (!Font_Exists(font)) VM_ThrowError("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) {
        VM_ThrowError("Trying to replace font from non-existing sprite.");
        set_real(result, 0.0);
        return false;
    }
    return true;
}

}  // namespace

void Ffont_replace_sprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t font = Arg_AsInt32(args, 0), sprite = Arg_AsInt32(args, 1);
    // replace_checks has already stored the result when it returns false, so nothing may overwrite
    // it here.
    if (!replace_checks(result, font, sprite)) return;
    set_real(result, Font_ReplaceFromSprite(font, sprite, Arg_AsInt32(args, 2), Arg_AsBool(args, 3), Arg_AsInt32(args, 4))
                         ? 1.0
                         : 0.0);
}

void Ffont_replace_sprite_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t font = Arg_AsInt32(args, 0), sprite = Arg_AsInt32(args, 1);
    if (!replace_checks(result, font, sprite)) return;
    // The outcome of the replacement is reported as 1 or 0, not as a font index; the font keeps
    // the index the script passed in.
    set_real(result, Font_ReplaceFromSpriteExt(font, sprite, Arg_AsString(args, 2), Arg_AsBool(args, 3),
                                               Arg_AsInt32(args, 4))
                         ? 1.0
                         : 0.0);
}

// Reads no argument and changes nothing; the result is 0 whatever size is passed.
void Ffont_set_cache_size(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, 0.0); }


}  // namespace sprites
