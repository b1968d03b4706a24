// GPU textures: the renderer's texture object (`GPUTexture`), made without GPU objects and given
// them on first use (`SetupD3DTexture`: decode, format choice, size limit, upload, software mip
// chain, multisampled and depth-buffered render targets); re-made for a new device generation or
// a different mip chain; released, flushed and freed. Also the eight pixel-shader stages, the
// render-target stack, the white texture, the screen target and the device's texture size limit
// (declared in texture_stages.h and builtin_images.h next to this file).
//
// Texels are RGBA bytes; rows run top to bottom. CPU texel blocks are power-of-two sized and
// carry a one-texel border copied from the image's last column and row (bilinear filtering at the
// image's edges then never reads the unused part).
//
// Ownership: every GPUTexture is linked in one global list (newest first) and owned by whoever
// made it until GPUTexture_Free. Its CPU texel block and its GPU resources are its own. Its
// source block (an EncodedTexture handed to Texture_CreateFromEncodedData) becomes its own too
// and is freed with it (QX_FREE) unless it lies inside the loaded game data file image or the
// built-in image table.
// Thread: main thread only (the list, the stages and the stack are unguarded globals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gpu/device.h"

// GPUTexture flags.
constexpr uint32_t kTextureKeepFullResolution = 0x2;
constexpr uint32_t kTextureWantsMips = 0x10;
constexpr uint32_t kTextureResourcesMade = 0x80;
constexpr uint32_t kTextureSpareOnFlush = 0x100;
constexpr uint32_t kTextureDepthBuffer = 0x200;

// GPUTexture_Create flags.
constexpr uint32_t kCreateRenderTarget = 0x2;
constexpr uint32_t kCreateDepthBuffer = 0x4;
constexpr uint32_t kCreateWantsMips = 0x20;
constexpr uint32_t kCreateSpareOnFlush = 0x40;

// GPUTextureResources flags.
constexpr uint32_t kResourceResolveNeeded = 0x1;
constexpr uint32_t kResourceMultisampled = 0x2;
constexpr uint32_t kResourceMippable = 0x4;
constexpr uint32_t kResourceChainBuilt = 0x8;

// The GPU objects of a texture, made by SetupD3DTexture.
struct GPUTextureResources {
    platform::gpu::Texture2DDesc desc;
    std::unique_ptr<platform::gpu::Texture2D> texture;
    std::unique_ptr<platform::gpu::ShaderResourceView> view;
    std::unique_ptr<platform::gpu::Texture2D> multisampled;
    std::unique_ptr<platform::gpu::RenderTargetView> target_view;
    std::unique_ptr<platform::gpu::Texture2D> depth;
    std::unique_ptr<platform::gpu::DepthStencilView> depth_view;
    int32_t generation = 0;
    uint32_t flags = 0;
};

// Eleven words kept for other code; not read here.
struct GPUTextureCachedState {
    int32_t a[5] = {-1, -1, -1, -1, -1};
    float b[3] = {-1.0f, -1.0f, -1.0f};
    int32_t c = -1;
    bool d = true;
    int32_t e = -1;
};

struct GPUTexture {
    int32_t format_type = 0;  // 1-5 block formats, 6 RGBA8, 9 R16F, 10 R32F, 11 B5G6R5
    int32_t width = 0;
    int32_t height = 0;
    int32_t max_mip_level = 0;  // 0 = no limit; a chain is cut to this level + 1 levels
    int32_t texture_id = -1;    // its entry in the texture table; -1 when none
    uint32_t flags = 0;
    std::unique_ptr<GPUTextureResources> resources;  // null until first use and after a release
    int32_t word0 = 0;
    int32_t word1 = 0;
    GPUTextureCachedState cached_state;
    void* owned_texels = nullptr;   // the allocation behind `texels` (QX_ALLOC)
    uint8_t* texels = nullptr;      // width x height x 4 bytes (+16 spare), or null
    const void* source = nullptr;   // EncodedTexture block, or null
    uint32_t source_length = 0;
    GPUTexture* next = nullptr;     // the global list
};

// Filled for the caller of a texture constructor.
struct TextureInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_texel = 0;
    int32_t zero = 0;
    int32_t rgba_word0 = 0;  // written by GPUTexture_CreateFromRGBA only (6)
    int32_t rgba_word1 = 0;  // written by GPUTexture_CreateFromRGBA only (-1)
    int32_t format_type = 0;
};

// ---- Creation ----------------------------------------------------------------------------------
// Initialises a texture (flags 0, id -1, no resources, texels or source) and links it first.
void GPUTexture_Construct(GPUTexture* texture, int32_t width, int32_t height, int32_t max_mip_level);
// A new texture: see the kCreate* flags. Without kCreateRenderTarget the size is rounded up by
// Texture_NextPow2Capped and a zeroed CPU block of width x height x 4 + 16 bytes is attached. A
// width or height of 0 gives an empty 0 x 0 texture without texels. Null only when the texel
// block cannot be allocated.
GPUTexture* GPUTexture_Create(int32_t width, int32_t height, int32_t max_mip_level, uint32_t creation_flags,
                              int32_t format_type);
// The smallest power of two at or above n, capped at the maximum texture size.
int32_t Texture_NextPow2Capped(int32_t n);
// A texture keeping `block` as its source (ownership passes to the texture, see above). Raw
// pages take size and format from their header; PNG (size from its header; "an error occured"
// and a 1 x 1 texture of format type 0 when the header cannot be read) and the own codec are
// format type 6 and keep full resolution unless `scalable`. Null for any other magic, or for a
// raw page whose header does not fit its block; the block then stays the caller's.
GPUTexture* Texture_CreateFromEncodedData(const void* block, uint32_t length, TextureInfo* info, int32_t ignored,
                                          bool scalable);
// GPUTexture_Create(width, height, 0, 0, 6) filled by GPUTexture_SetPixels.
GPUTexture* GPUTexture_CreateFromRGBA(const uint8_t* rgba, int32_t width, int32_t height, TextureInfo* info);
// Copies the source into the CPU texels with the one-texel border, and uploads them when the
// texture has GPU resources. Nothing when a size is 0. Always true.
bool GPUTexture_SetPixels(GPUTexture* texture, int32_t ignored, int32_t source_width, int32_t source_height,
                          const uint8_t* rgba);
// Uploads a rectangle of the CPU texels (clipped to the texture). False without a texture or CPU
// texels; true otherwise, doing nothing while the texture has no resources.
bool GPUTexture_UpdateRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);

// ---- GPU objects -------------------------------------------------------------------------------
// Mip modes: 0 off, 1 on, 2 only textures that want them; -1 (and others) keep what exists.
void SetupD3DTexture(GPUTexture* texture, int32_t mip_mode);
// Makes or re-makes the resources when needed (none, an older device generation, or a different
// chain for this mip mode), then resolves a multisampled texture when asked.
void GPUTexture_Prepare(GPUTexture* texture, bool resolve, int32_t mip_mode);
void GPUTexture_Prefetch(GPUTexture* texture);
void GPUTexture_ReleaseGPU(GPUTexture* texture);
// Stops the batch from using it, removes it from the render-target stack, releases its GPU
// objects; source and CPU texels stay.
void GPUTexture_Flush(GPUTexture* texture);
// GPUTexture_Flush of every texture, except those spared on flush unless `force`.
void GPUTexture_FlushAll(bool force);
// Frees the texture. Raises "Cannot free this surface - call surface_reset_target before calling
// surface_free\n" (and frees nothing) when it is a colour target of the current render-target
// stack (the screen target excepted).
void GPUTexture_Free(GPUTexture* texture);
void GPUTexture_Preload(GPUTexture* texture);
void GPUTexture_SetPriority(GPUTexture* texture, int32_t priority);
// A new RGBA8 block (QX_ALLOC; the caller frees it) of a rectangle of the texture read back from
// the GPU, top row first; null when the texture has no GPU objects, the rectangle leaves it, or
// the read fails.
uint8_t* Texture_ReadPixels(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);

// ---- Globals -----------------------------------------------------------------------------------
// The newest texture of the global list.
GPUTexture* GPUTexture_ListHead();
// The maximum texture size (2048 at start), set from the device's feature level.
int32_t Texture_GetMaxSize();
void Texture_SetMaxSizeForFeatureLevel();
// The white texture (16 x 16, bound wherever no texture is) and the screen target (a render
// target of the back-buffer size with a depth buffer).
void GPUTexture_CreateWhite();
void GPUTexture_FreeDefaults();
void GPUTexture_RecreateDefaults();
void GPUTexture_RecreateScreenTarget();
GPUTexture* GPUTexture_GetWhite();
GPUTexture* GPUTexture_GetScreenTarget();
