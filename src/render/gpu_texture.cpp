// GPU textures: creation from sizes, encoded blocks and RGBA texels; CPU texel updates; release,
// flush and free; the white texture and the screen target; the texture size limit.
#include "render/gpu_texture.h"

#include <algorithm>
#include <cstring>

#include "render/builtin_images.h"
#include "render/display.h"
#include "render/encoded_texture.h"
#include "render/png_decode.h"
#include "render/qoif_decode.h"
#include "render/render_hooks.h"
#include "render/texture_stages.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace gpu = platform::gpu;

namespace {

// Head of a singly linked list through GPUTexture::next. GPUTexture_Construct puts textures in and
// GPUTexture_Free takes them out; GPUTexture_FlushAll relies on it to reach them.
GPUTexture* g_list = nullptr;
// This and the screen target are null until created. GPUTexture_Free sets them back to null, so no
// pointer to a deleted texture stays behind.
GPUTexture* g_white = nullptr;
GPUTexture* g_screen_target = nullptr;
// The limit in use until Texture_SetMaxSizeForFeatureLevel picks another. All values it can take
// are powers of two, which Texture_NextPow2Capped counts on when it returns the limit as a page
// size.
int32_t g_max_texture_size = 2048;

void Unlink(GPUTexture* texture) {
    // Walks over the links rather than the textures, so removing the head works like removing one
    // in the middle. A texture that isn't in the list changes nothing.
    for (GPUTexture** link = &g_list; *link; link = &(*link)->next) {
        if (*link == texture) {
            *link = texture->next;
            texture->next = nullptr;
            return;
        }
    }
}

// Both hooks are optional, so each pointer is tested before it is called.
bool TextureDebugOn() { return g_RenderHooks.texture_debug_on && g_RenderHooks.texture_debug_on(); }

}  // namespace

GPUTexture* GPUTexture_ListHead() { return g_list; }
GPUTexture* GPUTexture_GetWhite() { return g_white; }
GPUTexture* GPUTexture_GetScreenTarget() { return g_screen_target; }
int32_t Texture_GetMaxSize() { return g_max_texture_size; }

// ---- Creation ----------------------------------------------------------------------------------

void GPUTexture_Construct(GPUTexture* texture, int32_t width, int32_t height, int32_t max_mip_level) {
    texture->format_type = 0;
    texture->width = width;
    texture->height = height;
    texture->max_mip_level = max_mip_level;
    texture->texture_id = -1;
    texture->flags = 0;
    texture->resources.reset();
    texture->word0 = 0;
    texture->word1 = 0;
    texture->cached_state = GPUTextureCachedState{};
    texture->owned_texels = nullptr;
    texture->texels = nullptr;
    texture->source = nullptr;
    texture->source_length = 0;
    // New textures go to the front of the list, and no check is made for one that is already
    // there. Constructing a listed texture again would break the chain.
    texture->next = g_list;
    g_list = texture;
}

int32_t Texture_NextPow2Capped(int32_t n) {
    // Caught before the doubling. With a limit of 2048, 3000 gives 2048, 300 gives 512 and 1 gives
    // 1; zero or less gives 1 as well.
    if (n > g_max_texture_size) return g_max_texture_size;
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

GPUTexture* GPUTexture_Create(int32_t width, int32_t height, int32_t max_mip_level, uint32_t creation_flags,
                              int32_t format_type) {
    bool render_target = (creation_flags & kCreateRenderTarget) != 0;
    // A texture with a zero side is still created, as 0 by 0 and without texels;
    // GPUTexture_SetPixels then has nothing to do for it.
    bool empty = width == 0 || height == 0;
    if (empty) {
        width = height = 0;
    } else if (!render_target) {
        // Only ordinary textures are rounded, so 100 by 60 becomes a 128 by 64 page. Render
        // targets keep the size asked for and get no CPU texels.
        width = Texture_NextPow2Capped(width);
        height = Texture_NextPow2Capped(height);
    }
    void* block = nullptr;
    if (!empty && !render_target) {
        // Cleared, so the unused part of a power-of-two page never uploads stale heap bytes.
        block = QX_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4 + 16, true);
        if (!block) return nullptr;
    }
    // Made only after the allocation has succeeded, so a failed one leaves no half-built texture
    // in the list.
    auto* texture = new GPUTexture();
    GPUTexture_Construct(texture, width, height, render_target ? 0 : max_mip_level);
    texture->format_type = format_type;
    if (render_target && (creation_flags & kCreateDepthBuffer)) texture->flags |= kTextureDepthBuffer;
    if (creation_flags & kCreateWantsMips) texture->flags |= kTextureWantsMips;
    if (creation_flags & kCreateSpareOnFlush) texture->flags |= kTextureSpareOnFlush;
    texture->owned_texels = block;
    // Both fields point to the same block: `texels` is for reading and writing, `owned_texels` is
    // what GPUTexture_Free releases.
    texture->texels = static_cast<uint8_t*>(block);
    return texture;
}

GPUTexture* Texture_CreateFromEncodedData(const void* block, uint32_t length, TextureInfo* info, int32_t,
                                          bool scalable) {
    int32_t width = 1, height = 1, format_type = 0;
    // Only the size and format are read here; the texels stay encoded. A null result means that
    // the block wasn't kept.
    switch (render::texture_encoding(block, length)) {
        case render::TextureEncoding::Raw: {
            render::RawTextureHeader header;
            if (!render::read_raw_header(block, length, &header)) return nullptr;
            width = static_cast<int32_t>(header.width);
            height = static_cast<int32_t>(header.height);
            format_type = header.format_type;
            break;
        }
        case render::TextureEncoding::Png:
            if (PNG_ReadInfo(block, length, &width, &height)) {
                format_type = render::kFormatTypeRGBA8;
            } else {
                DebugConsole_Printf("an error occured");
                // A PNG with an unreadable header still gives a texture, of 1 by 1, so callers
                // can't take a non-null result as proof of a good image.
                width = height = 1;
            }
            break;
        case render::TextureEncoding::Qoif:
        case render::TextureEncoding::QoifBzip2:
            Qoif_ReadSize(block, length, &width, &height);
            format_type = render::kFormatTypeRGBA8;
            break;
        case render::TextureEncoding::None:
            return nullptr;
    }
    auto* texture = new GPUTexture();
    GPUTexture_Construct(texture, width, height, 0);
    texture->format_type = format_type;
    // Keeps the pointer and not a copy, so the block must live as long as the texture.
    // GPUTexture_Free releases it unless it lies in the game data or the built-in images; any
    // other block must come from QX_ALLOC.
    texture->source = block;
    texture->source_length = length;
    // True for PNG and both QOIF kinds. A raw block is left out even when its own header says
    // RGBA8.
    bool decoded_format = format_type == render::kFormatTypeRGBA8 &&
                          render::texture_encoding(block, length) != render::TextureEncoding::Raw;
    if (decoded_format && !scalable) texture->flags |= kTextureKeepFullResolution;
    if (info) {
        info->width = width;
        info->height = height;
        info->bits_per_texel = format_type == render::kFormatTypeRGBA8 ? 32 : 16;
        info->zero = 0;
        info->format_type = format_type;
    }
    return texture;
}

GPUTexture* GPUTexture_CreateFromRGBA(const uint8_t* rgba, int32_t width, int32_t height, TextureInfo* info) {
    GPUTexture* texture = GPUTexture_Create(width, height, 0, 0, render::kFormatTypeRGBA8);
    if (!texture) return nullptr;
    GPUTexture_SetPixels(texture, 0, width, height, rgba);
    if (info) {
        // Reports the page and not the image: for 100 by 60 texels the caller reads 128 by 64, and
        // needs these numbers to work out texture coordinates.
        info->width = texture->width;
        info->height = texture->height;
        info->bits_per_texel = 32;
        info->zero = 0;
        info->rgba_word0 = 6;
        info->rgba_word1 = -1;
        info->format_type = render::kFormatTypeRGBA8;
    }
    return texture;
}

bool GPUTexture_SetPixels(GPUTexture* texture, int32_t, int32_t source_width, int32_t source_height,
                          const uint8_t* rgba) {
    // Nothing to copy counts as success; the result is true on every path.
    if (!texture || !rgba || texture->width == 0 || texture->height == 0 || source_width <= 0 || source_height <= 0) {
        return true;
    }
    // The copy works with four bytes a texel, so the 16-bit format is kept out.
    if (texture->format_type != render::kFormatTypeB5G6R5 && texture->texels) {
        // Copies the part that image and page share, so a larger image is cut at the right and at
        // the bottom.
        const int32_t w = std::min(texture->width, source_width);
        const int32_t h = std::min(texture->height, source_height);
        const size_t dst_pitch = static_cast<size_t>(texture->width) * 4;
        const size_t src_pitch = static_cast<size_t>(source_width) * 4;
        uint8_t* dst = texture->texels;
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(dst + y * dst_pitch, rgba + y * src_pitch, static_cast<size_t>(w) * 4);
            // The column just right of a narrower image repeats its last texel.
            if (source_width < texture->width) {
                // For an image 100 wide in a 128 page, column 100 repeats column 99. Linear
                // filtering at the image's edge then blends with the same colour and not with the
                // cleared texels.
                std::memcpy(dst + y * dst_pitch + static_cast<size_t>(w) * 4, rgba + y * src_pitch + (w - 1) * 4, 4);
            }
        }
        // The row just below a lower image repeats its last row.
        if (source_height < texture->height) {
            std::memcpy(dst + h * dst_pitch, rgba + (h - 1) * src_pitch, static_cast<size_t>(w) * 4);
            if (source_width < texture->width) {
                // Fills the one corner texel that neither the extra column nor the extra row
                // covers.
                std::memcpy(dst + h * dst_pitch + static_cast<size_t>(w) * 4, rgba + (h - 1) * src_pitch + (w - 1) * 4,
                            4);
            }
        }
    }
    // Uploads the whole page when a GPU copy exists. Otherwise only the CPU texels change.
    if (texture->resources && texture->resources->texture && texture->texels && GR_D3D_Context) {
        GR_D3D_Context->update_subresource(texture->resources->texture.get(), 0, nullptr, texture->texels,
                                           static_cast<uint32_t>(texture->width) * 4);
    }
    return true;
}

bool GPUTexture_UpdateRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    // False means only that there are no CPU texels to send. No GPU copy yet, or a region wholly
    // outside the texture, counts as done.
    if (!texture || !texture->texels) return false;
    if (!texture->resources || !texture->resources->texture || !GR_D3D_Context) return true;
    // Cuts the region to the texture: x = -4 with width 10 becomes columns 0 to 6, the end not
    // included.
    int32_t left = std::max(0, x), top = std::max(0, y);
    int32_t right = std::min(texture->width, x + width), bottom = std::min(texture->height, y + height);
    if (left >= right || top >= bottom) return true;
    // The layer takes a row pitch, so the rows are read in place instead of packed first.
    const uint8_t* start = texture->texels + (static_cast<size_t>(top) * texture->width + left) * 4;
    gpu::Box box{static_cast<uint32_t>(left), static_cast<uint32_t>(top), 0, static_cast<uint32_t>(right),
                 static_cast<uint32_t>(bottom), 1};
    GR_D3D_Context->update_subresource(texture->resources->texture.get(), 0, &box, start,
                                       static_cast<uint32_t>(texture->width) * 4);
    return true;
}

// ---- Release, flush, free ----------------------------------------------------------------------

void GPUTexture_ReleaseGPU(GPUTexture* texture) {
    if (!texture) return;
    texture->resources.reset();
    // The flag is read before it is cleared, so the debug hook hears of a release once, and not
    // again for a texture that has no GPU side.
    bool was_made = (texture->flags & kTextureResourcesMade) != 0;
    texture->flags &= ~kTextureResourcesMade;
    if (was_made && TextureDebugOn() && g_RenderHooks.texture_debug_flushed) g_RenderHooks.texture_debug_flushed(texture);
}

void GPUTexture_Flush(GPUTexture* texture) {
    if (!texture) return;
    // Batch, targets and stages let go of the texture before its GPU resources are dropped, so
    // none of them still refers to it. The CPU texels, the encoded source and the list entry
    // remain.
    render::batch_forget_texture(texture);
    GPUTarget_RemoveTexture(texture);
    Texture_UnbindFromStages(texture, true);
    GPUTexture_ReleaseGPU(texture);
}

void GPUTexture_FlushAll(bool force) {
    // Flushing leaves the texture in the list, so `next` can still be read after the call.
    for (GPUTexture* t = g_list; t; t = t->next) {
        if (!force && (t->flags & kTextureSpareOnFlush)) continue;
        GPUTexture_Flush(t);
    }
}

void GPUTexture_Free(GPUTexture* texture) {
    if (!texture) return;
    render::batch_forget_texture(texture);
    // A bound surface is refused, but the screen target may go even while it is bound;
    // GPUTexture_RecreateScreenTarget depends on that.
    if (texture != g_screen_target && GPUTarget_IsColourTarget(texture)) {
        VM_ThrowError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;  // errors suppressed: nothing is freed either
    }
    GPUTarget_RemoveTexture(texture);
    Texture_UnbindFromStages(texture, false);
    GPUTexture_ReleaseGPU(texture);
    if (texture->source && !render::in_game_data(texture->source) && !BuiltinImages_Contains(texture->source)) {
        QX_FREE(const_cast<void*>(texture->source));
    }
    QX_FREE(texture->owned_texels);
    // Must come before the delete, or the list would keep a pointer to freed memory.
    Unlink(texture);
    if (texture == g_white) g_white = nullptr;
    if (texture == g_screen_target) g_screen_target = nullptr;
    delete texture;
}

void GPUTexture_Preload(GPUTexture*) {}
void GPUTexture_SetPriority(GPUTexture*, int32_t) {}

void GPUTexture_Prefetch(GPUTexture* texture) { GPUTexture_Prepare(texture, true, render::stage_mip_mode(0)); }

// Returns rows of width * 4 bytes without gaps, in a buffer that the caller must release with
// QX_FREE. Null stands for bad sizes, no device context, no GPU copy, no memory or a failed read.
uint8_t* Texture_ReadPixels(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!texture || !GR_D3D_Context || width <= 0 || height <= 0) return nullptr;
    // The GPU side may have been flushed, so it is prepared before it is read.
    GPUTexture_Prepare(texture, true, -1);
    if (!texture->resources || !texture->resources->texture) return nullptr;
    auto* out = static_cast<uint8_t*>(QX_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, false));
    if (!out) return nullptr;
    gpu::HResult r = GR_D3D_Context->read_pixels(texture->resources->texture.get(), x, y, width, height, out);
    if (gpu::Failed(r)) {
        QX_FREE(out);
        return nullptr;
    }
    return out;
}

// ---- Defaults and limits -----------------------------------------------------------------------

void Texture_SetMaxSizeForFeatureLevel() {
    // Only textures created afterwards feel the new limit; existing pages keep their size.
    switch (Display_GetFeatureLevel()) {
        case gpu::FeatureLevel::Level_9_3: g_max_texture_size = 4096; break;
        case gpu::FeatureLevel::Level_10_0:
        case gpu::FeatureLevel::Level_10_1: g_max_texture_size = 8192; break;
        case gpu::FeatureLevel::Level_11_0:
        case gpu::FeatureLevel::Level_11_1: g_max_texture_size = 16384; break;
        default: g_max_texture_size = 2048; break;
    }
}

void GPUTexture_CreateWhite() {
    GPUTexture* white = GPUTexture_Create(16, 16, 1, 0, render::kFormatTypeRGBA8);
    if (!white) return;
    // Sets all 16 * 16 * 4 = 1024 bytes, so each texel is opaque white. The size is a power of two
    // already, so the page isn't rounded and the count fits.
    std::memset(white->texels, 0xFF, 16 * 16 * 4);
    g_white = white;
}

void GPUTexture_FreeDefaults() {
    if (g_white) GPUTexture_Free(g_white);
    if (g_screen_target) GPUTexture_Free(g_screen_target);
}

void GPUTexture_RecreateDefaults() {
    // Frees the old pair first, since both create functions overwrite the global pointers.
    GPUTexture_FreeDefaults();
    GPUTexture_CreateWhite();
    GPUTexture_RecreateScreenTarget();
}

void GPUTexture_RecreateScreenTarget() {
    if (g_screen_target) GPUTexture_Free(g_screen_target);
    // A display size of 0 would take the empty path in GPUTexture_Create, so each side is at least
    // 1.
    int32_t w = std::max(1, Display_GetWidth()), h = std::max(1, Display_GetHeight());
    // As a render target it keeps the exact display size, and GPUTexture_Create replaces the mip
    // level given here with 0. The spare flag carries it through an unforced GPUTexture_FlushAll.
    g_screen_target = GPUTexture_Create(w, h, 1, kCreateRenderTarget | kCreateDepthBuffer | kCreateSpareOnFlush,
                                        render::kFormatTypeRGBA8);
    if (g_screen_target) GPUTexture_Prepare(g_screen_target, false, -1);
}
