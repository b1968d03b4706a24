// The texture residency builtins and the texture debug log.
#include "sprites/texture_builtins.h"

#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/texture_groups.h"
#include "render/texture_table.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/rvalue.h"

namespace sprites {

namespace {

// Lets scripts prefetch, flush and query textures by id or group name, list a group's members, and
// log texture unpacking and flushing. The three residency builtins go through by_texture_or_group,
// which runs apply on each texture concerned; the four list builtins go through group_array, which
// hands a push callback to a lambda that picks the member list. The log's only state is this
// level: a builtin sets it, the installed texture_debug_on hook tests it for non-zero, and report
// looks at it for textures without a group.
int32_t g_debug_level = 0;

constexpr uint32_t kResident = 0x80;

enum class Op { Prefetch, Flush, IsReady };

// Prefetches or flushes the texture; for IsReady, whether it is resident.
bool apply(GPUTexture* texture, Op op)
{
    // A null texture counts as not resident, so one of them makes its whole group not ready.
    if (texture == nullptr) return false;
    if (op == Op::Prefetch) GPUTexture_Prefetch(texture);
    if (op == Op::Flush) GPUTexture_Flush(texture);
    return (texture->flags & kResident) != 0;
}

void by_texture_or_group(RValue& result, RValue* args, Op op, const char* builtin)
{
    // Set before any lookup, so an unknown group name answers 0 to a readiness query and -1 to the
    // other two.
    result = RValue_MakeReal(op == Op::IsReady ? 0 : -1);
    if (RValue_Kind(args[0]) == KIND_STRING) {
        const char* name = Arg_AsString(args, 0);
        TextureGroup* group = TextureGroup_FindByName(name);
        if (group == nullptr) {
            DebugConsole_Printf("%s(): Texture group %s not found\n", builtin, name);
            return;
        }
        // Stays true for a group with no textures, which therefore reports as ready.
        bool ready = true;
        // apply stands to the left of && so that it runs for every texture; the other way round,
        // the first false would end the prefetching or flushing.
        for (int32_t i = 0; i < group->texture_count; ++i)
            ready = apply(Texture_GetGPUTexture(group->textures[i]), op) && ready;
        if (op == Op::IsReady) result = RValue_MakeReal(ready ? 1 : 0);
        return;
    }
    // An argument that is not a string is read as a texture id.
    const bool ready = apply(Texture_GetGPUTexture(Arg_AsInt32(args, 0)), op);
    if (op == Op::IsReady) result = RValue_MakeReal(ready ? 1 : 0);
}

// A new array of the group's members (reals, in the group's order); empty for a missing group.
template <typename Members>
void group_array(RValue& result, int32_t argc, RValue* args, const char* builtin, Members members)
{
    if (argc != 1) VM_ThrowError("%s() - needs the name of the texture group", builtin);
    RefDynamicArrayOfRValue* array = Array_New();
    // The result takes the array before the group lookup, so the early return below still hands
    // back an empty array.
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
    const TextureGroup* group = TextureGroup_FindByName(Arg_AsString(args, 0));
    if (group == nullptr) return;
    members(*group, [&](double value) {
        // Grows the array by one and fills the new last slot; if the length cannot be set, the
        // value is dropped.
        const int32_t n = Array_GetLength(array);
        if (Array_SetLength(array, n + 1)) *Array_GetElement(array, n) = RValue_MakeReal(value);
    });
}

template <typename Push>
void push_list(const FileU32List& list, Push push)
{
    for (uint32_t i = 0; i < list.count; ++i) push(double(list.at(i)));
}

void report(GPUTexture* texture, const char* what)
{
    if (texture == nullptr || texture->texture_id == -1) return;
    // Only a texture without a group has the level checked here; telling 0 from the other levels
    // is left to the texture_debug_on hook.
    if (const TextureGroup* group = TextureGroup_FindByTexture(texture->texture_id)) {
        OutputConsole_Printf("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what, group->name,
                             texture->texture_id, texture->width, texture->height);
    } else if (g_debug_level >= 2) {
        OutputConsole_Printf("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                             texture->texture_id, texture->width, texture->height);
    }
}

}  // namespace

void Ftexture_is_ready(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    by_texture_or_group(r, a, Op::IsReady, "texture_is_ready");
}
void Ftexture_prefetch(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    by_texture_or_group(r, a, Op::Prefetch, "texture_prefetch");
}
void Ftexture_flush(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    by_texture_or_group(r, a, Op::Flush, "texture_flush");
}

void Ftexturegroup_get_textures(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    group_array(r, argc, a, "texturegroup_get_textures", [](const TextureGroup& g, auto push) {
        for (int32_t i = 0; i < g.texture_count; ++i) push(double(g.textures[i]));
    });
}
void Ftexturegroup_get_sprites(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    group_array(r, argc, a, "texturegroup_get_sprites",
                [](const TextureGroup& g, auto push) { push_list(g.sprites, push); });
}
void Ftexturegroup_get_fonts(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    group_array(r, argc, a, "texturegroup_get_fonts", [](const TextureGroup& g, auto push) { push_list(g.fonts, push); });
}
void Ftexturegroup_get_tilesets(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    group_array(r, argc, a, "texturegroup_get_tilesets",
                [](const TextureGroup& g, auto push) { push_list(g.tilesets, push); });
}

void Ftexture_debug_messages(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Stored with no range check: a negative level turns the hook on but stays below the 2 that
    // textures without a group need.
    g_debug_level = Arg_AsInt32(a, 0);
    r = RValue_MakeReal(-1);
}

void TextureDebug_ReportUnpacked(GPUTexture* texture) { report(texture, "unpacked"); }
void TextureDebug_ReportFlushed(GPUTexture* texture) { report(texture, "flushed"); }

void install_texture_debug_log()
{
    // Reads the level at each call, so a new level takes effect without installing the hooks
    // again.
    g_RenderHooks.texture_debug_on = [] { return g_debug_level != 0; };
    g_RenderHooks.texture_debug_unpacked = TextureDebug_ReportUnpacked;
    g_RenderHooks.texture_debug_flushed = TextureDebug_ReportFlushed;
}

void reset_texture_debug_level() { g_debug_level = 0; }

}  // namespace sprites
