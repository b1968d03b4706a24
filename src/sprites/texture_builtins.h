// The texture residency builtins of the "Resource.." family: prefetch, flush and readiness of a
// texture id or of every texture of a named texture group, the texture-group member arrays, and
// the texture debug log (its level set by texture_debug_messages, its lines written when the GPU
// texture code makes or releases a texture's GPU resources).
//
// Debug levels: 0 no log; 1 textures that belong to a texture group; 2 also those of none.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: only the group arrays raise script errors (a wrong argument count); missing groups and
// textures are reported on the debug console or ignored.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

struct GPUTexture;

namespace sprites {

#define QX_TEXTURE_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_TEXTURE_BUILTIN(texture_is_ready);
QX_TEXTURE_BUILTIN(texture_prefetch);
QX_TEXTURE_BUILTIN(texture_flush);
QX_TEXTURE_BUILTIN(texturegroup_get_textures);
QX_TEXTURE_BUILTIN(texturegroup_get_sprites);
QX_TEXTURE_BUILTIN(texturegroup_get_fonts);
QX_TEXTURE_BUILTIN(texturegroup_get_tilesets);
QX_TEXTURE_BUILTIN(texture_debug_messages);
#undef QX_TEXTURE_BUILTIN

// The log lines; nothing for a null texture or one without a texture id.
void TextureDebug_ReportUnpacked(GPUTexture* texture);
void TextureDebug_ReportFlushed(GPUTexture* texture);
// Points the renderer's texture debug hooks at this log. Call at start-up.
void install_texture_debug_log();
// The level back to 0 (sprites::reset_state).
void reset_texture_debug_level();

}  // namespace sprites
