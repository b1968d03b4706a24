// The font builtins.
#include "sprites/font_builtins.h"

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/font.h"

namespace sprites {

namespace {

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
    RValue_AssignString(&result, Font_GetName(Arg_AsInt32(args, 0)));
}

void Ffont_get_fontname(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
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
    set_real(result, font != nullptr ? double(font->GetFirst()) : -1.0);
}

void Ffont_get_last(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CFontVN* font = font_arg(args);
    set_real(result, font != nullptr ? double(font->GetLast()) : -1.0);
}

void Ffont_add_enable_aa(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Font_SetAddAntiAlias(Arg_AsBool(args, 0)); }

void Ffont_add_get_enable_aa(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, Font_GetAddAntiAlias() ? 1.0 : 0.0);
}

void Ffont_add(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = Arg_AsString(args, 0);
    set_real(result, double(Font_AddFromFile(name, Arg_AsFloat(args, 1), Arg_AsBool(args, 2), Arg_AsBool(args, 3),
                                             Arg_AsInt32(args, 4), Arg_AsInt32(args, 5))));
}

void Ffont_delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Arg_AsInt32(args, 0);
    if (!Font_Exists(index)) {
        VM_ThrowError("Trying to delete non-existing font.");
        set_real(result, 0.0);
        return;
    }
    Font_Delete(index);
    set_real(result, 1.0);
}

void Ffont_set_cache_size(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, 0.0); }


}  // namespace sprites
