// Font and tileset texture information and font descriptions.
#include "sprites/resource_info_builtins.h"

#include <string>
#include <vector>

#include "render/script_arrays.h"
#include "render/texture_value.h"
#include "render/textured_quads.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/object_base.h"
#include "sprites/background.h"
#include "sprites/font.h"

namespace sprites {

namespace {

// Script builtins that turn the font or tileset index in args[0] into a texture value, a UV array,
// a glyph position or a descriptive struct, written into result. The index is resolved first:
// font_argument and tileset_argument raise a script error when nothing is found, while
// Ffont_get_info leaves result alone without one. A page entry is preferred where there is one;
// otherwise a font falls back to its glyph-cache texture and a tileset to its own texture id.
constexpr const char* kNoFont = "trying to get texture from non-existing font";
constexpr const char* kNoTileset = "Trying to get texture from non-existing background.";

// The callers test the returned pointer again, so a null is also handled if control comes back
// from VM_ThrowError.
CFontVN* font_argument(const RValue* args) {
    CFontVN* font = Font_Get(Arg_AsInt32(args, 0));
    if (font == nullptr) VM_ThrowError("%s", kNoFont);
    return font;
}

Background* tileset_argument(const RValue* args) {
    Background* b = Background_Get(Arg_AsInt32(args, 0));
    if (b == nullptr) VM_ThrowError("%s", kNoTileset);
    return b;
}

// The font's texture: its page entry, else its glyph-cache texture.
render::TextureValue font_texture(const CFontVN* font) {
    render::TextureValue value;
    value.entry = font->GetPageEntry();
    // The id is -1 whenever there is an entry, because texture_value chooses by entry alone and
    // ignores the id then.
    value.id = value.entry != nullptr ? -1 : font->GetCacheTexture();
    return value;
}

RValue texture_value(const render::TextureValue& value) {
    return value.entry != nullptr ? render::make_texture_entry_value(value.entry) : render::make_texture_id_value(value.id);
}

// The glyph's place in the font's texture: its rectangle's corner plus the page entry's position.
void glyph_position(const CFontVN* font, const FontGlyph* glyph, double* x, double* y) {
    // A glyph at (5, 7) on a page entry at (100, 200) gives (105, 207); without a page entry the
    // rectangle's corner is already the result.
    const TexturePageEntry* page = font->GetPageEntry();
    *x = double(glyph->x) + (page != nullptr ? page->x : 0);
    *y = double(glyph->y) + (page != nullptr ? page->y : 0);
}

// Encodes one character in one to three bytes, the lead byte carrying the top bits. U+25AF takes
// the last branch and gives E2 96 AF.
std::string utf8(uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

// `value` becomes a new plain struct; returns it.
QXObjectBase* new_struct(RValue* value) {
    Struct_NewObject(value);
    return value->obj;
}

}  // namespace

void Ffont_get_texture(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    if (const CFontVN* font = font_argument(args)) result = texture_value(font_texture(font));
}

void Ffont_get_uvs(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    const CFontVN* font = font_argument(args);
    if (font == nullptr) return;
    // The defaults span the whole texture and stay in place for a font without a page entry.
    // texture_uvs gets room for eight values, of which the first four are returned.
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    if (font->GetPageEntry() != nullptr) render::texture_uvs(font_texture(font), uvs);
    render::set_real_array(result, uvs, 4);
}

void Ffont_cache_glyph(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    CFontVN* font = font_argument(args);
    if (font == nullptr) return;
    // FindGlyph falls back to U+25AF and places a font-file glyph in the cache.
    const FontGlyph* glyph = font->FindGlyph(uint32_t(Arg_AsInt32(args, 1)));
    // Without a glyph, result keeps what it held; the struct is made only once there is a position
    // to put in it.
    if (glyph == nullptr) return;
    double x = 0, y = 0;
    glyph_position(font, glyph, &x, &y);
    QXObjectBase* s = new_struct(&result);
    Struct_AddReal(s, "x", x, 0);
    Struct_AddReal(s, "y", y, 0);
}

void Ffont_get_info(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    CFontVN* font = Font_Get(Arg_AsInt32(args, 0));
    if (font == nullptr) return;
    QXObjectBase* info = new_struct(&result);
    Struct_AddInt(info, "ascenderOffset", font->ascenderOffset, 0);
    Struct_AddInt(info, "ascender", font->ascender, 0);
    Struct_AddReal(info, "size", font->GetSize(), 0);
    Struct_AddInt(info, "spriteIndex", font->spriteIndex, 0);
    const TexturePageEntry* page = font->GetPageEntry();
    // This is a plain texture number in both cases, unlike the value from Ffont_get_texture, which
    // is made from the page entry itself.
    Struct_AddInt(info, "texture", page != nullptr ? page->texture_id : font->GetCacheTexture(), 0);
    Struct_AddString(info, "name", font->GetFontName(), 0);
    Struct_AddBool(info, "bold", font->GetBold(), 0);
    Struct_AddBool(info, "italic", font->GetItalic(), 0);
    RValue glyphs = RValue_MakeUndefined();
    QXObjectBase* table = new_struct(&glyphs);
    for (const FontGlyph* g : font->glyphs) {
        if (g == nullptr) continue;
        RValue entry = RValue_MakeUndefined();
        QXObjectBase* e = new_struct(&entry);
        // Only a font with a negative spriteIndex reports rectangles and metrics; with 0 or more,
        // each entry holds just char.
        if (font->spriteIndex < 0) {
            Struct_AddInt(e, "char", g->ch, 0);
            double x = 0, y = 0;
            glyph_position(font, g, &x, &y);
            Struct_AddReal(e, "x", x, 0);
            Struct_AddReal(e, "y", y, 0);
            Struct_AddInt(e, "w", g->w, 0);
            Struct_AddInt(e, "h", g->h, 0);
            Struct_AddInt(e, "shift", g->shift, 0);
            Struct_AddInt(e, "offset", g->offset, 0);
            if (g->kerningCount > 0) {
                // The kerning pairs lie in memory directly behind the glyph record, so g + 1 is
                // the first pair and kerningCount bounds the walk. Two pairs become the flat array
                // previous, amount, previous, amount.
                const auto* pairs = reinterpret_cast<const FontKerningPair*>(g + 1);
                std::vector<double> kerning;
                for (int32_t k = 0; k < g->kerningCount; ++k) {
                    kerning.push_back(pairs[k].previous);
                    kerning.push_back(pairs[k].amount);
                }
                RValue array = RValue_MakeUndefined();
                render::set_real_array(array, kerning.data(), int32_t(kerning.size()));
                Struct_AddValue(e, "kerning", &array, 0);
                RValue_Release(&array);
            }
        } else {
            // A sprite font's record keeps the character in its w field.
            Struct_AddInt(e, "char", g->w, 0);
        }
        // The key is the character as UTF-8 text, so a ch of 0x41 is stored under "A".
        Struct_AddValue(table, utf8(g->ch).c_str(), &entry, 0);
        RValue_Release(&entry);
    }
    Struct_AddValue(info, "glyphs", &glyphs, 0);
    RValue_Release(&glyphs);
}

void Ftileset_get_texture(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    const Background* b = tileset_argument(args);
    if (b == nullptr) return;
    result = b->entry != nullptr ? render::make_texture_entry_value(b->entry) : render::make_texture_id_value(b->texture_id);
}

void Ftileset_get_uvs(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    const Background* b = tileset_argument(args);
    if (b == nullptr) return;
    render::TextureValue value;
    value.entry = b->entry;
    double uvs[8];
    render::texture_uvs(value, uvs);
    render::set_real_array(result, uvs, 8);
}

}  // namespace sprites
