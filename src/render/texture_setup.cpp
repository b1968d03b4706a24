// SetupD3DTexture and GPUTexture_Prepare: turning a GPUTexture into GPU objects (decode, format,
// size limit, upload, software mip chain, multisampled and depth-buffered render targets), and
// deciding when they must be made again.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "render/display.h"
#include "render/encoded_texture.h"
#include "render/gpu_texture.h"
#include "render/image_downscale.h"
#include "render/render_hooks.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace gpu = platform::gpu;

namespace {

constexpr int32_t kLargestSide = 16384;

struct FormatChoice {
    gpu::Format format;
    bool mippable;  // when the texture has texels
};

FormatChoice ChooseFormat(int32_t format_type) {
    switch (format_type) {
        case 1:
        case 2: return {gpu::Format::BC1_UNorm, false};
        case 3:
        case 4: return {gpu::Format::BC2_UNorm, false};
        case 5: return {gpu::Format::BC3_UNorm, false};
        case 6: return {gpu::Format::R8G8B8A8_UNorm, true};
        case 9: return {gpu::Format::R16_Float, false};
        case 10: return {gpu::Format::R32_Float, true};
        case 11: return {gpu::Format::B5G6R5_UNorm, false};
        default: return {gpu::Format::Unknown, false};  // the device refuses the texture
    }
}

// Row pitch of an upload: texels x bytes, or a row of 4 x 4 blocks for the block formats.
uint32_t RowPitch(gpu::Format format, uint32_t width) {
    uint32_t bytes = gpu::FormatBytes(format);
    return gpu::IsBlockCompressed(format) ? (width + 3) / 4 * bytes : width * bytes;
}

uint32_t MipCount(int32_t width, int32_t height, int32_t max_mip_level) {
    uint32_t levels = 1;
    for (int32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
    if (max_mip_level > 0) levels = std::min(levels, static_cast<uint32_t>(max_mip_level) + 1);
    return levels;
}

// Uploads levels 1.. of a chain from level 0's texels: each level is the 2 x 2 box average of
// the one before (a level one texel wide or high averages pairs along its other side, which the
// box filter does by repeating the last row or column). Two scratch buffers alternate.
void UploadChain(gpu::Texture2D* texture, const uint8_t* level0, int32_t width, int32_t height, uint32_t levels,
                 uint32_t texel_bytes) {
    size_t half = static_cast<size_t>(std::max(1, width / 2)) * std::max(1, height / 2) * texel_bytes;
    std::vector<uint8_t> scratch[2] = {std::vector<uint8_t>(half), std::vector<uint8_t>(half)};
    const uint8_t* previous = level0;
    int32_t w = width, h = height;
    for (uint32_t level = 1; level < levels && (w > 1 || h > 1); ++level) {
        int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        uint8_t* next = scratch[level & 1].data();
        Image_DownscaleBox(nw, nh, next, w, h, previous);
        GR_D3D_Context->update_subresource(texture, level, nullptr, next, static_cast<uint32_t>(nw) * texel_bytes);
        previous = next;
        w = nw;
        h = nh;
    }
}

// Makes the render-target views and the depth buffer of a render target.
bool MakeTargetObjects(GPUTexture* texture, GPUTextureResources* res) {
    gpu::Texture2D* colour = res->multisampled ? res->multisampled.get() : res->texture.get();
    gpu::HResult r = GR_D3D_Device->create_render_target_view(colour, &res->target_view);
    D3D_CheckResult(r, "GR_D3D_Device->CreateRenderTargetView");
    if (gpu::Failed(r)) return false;
    if (!(texture->flags & kTextureDepthBuffer)) return true;
    gpu::Texture2DDesc depth = res->desc;
    depth.format = gpu::Format::D24_UNorm_S8_UInt;
    depth.bind_flags = gpu::kBindDepthStencil;
    if (res->multisampled) depth.sample_count = res->multisampled->desc().sample_count;
    r = GR_D3D_Device->create_texture_2d(depth, nullptr, &res->depth);
    D3D_CheckResult(r, "GR_D3D_Device->CreateTexture2D");
    if (gpu::Failed(r)) return false;
    r = GR_D3D_Device->create_depth_stencil_view(res->depth.get(), &res->depth_view);
    D3D_CheckResult(r, "GR_D3D_Device->CreateDepthStencilView");
    return gpu::Succeeded(r);
}

}  // namespace

void SetupD3DTexture(GPUTexture* texture, int32_t mip_mode) {
    if (!texture || !GR_D3D_Device || !GR_D3D_Context) return;
    // 1. The texels and their size: decoded from the source, else the CPU texels, else none
    //    (a render target).
    render::DecodedImage decoded;
    const uint8_t* texels = nullptr;
    int32_t width = texture->width, height = texture->height;
    if (texture->source) {
        bool allow_scaling = !(texture->flags & kTextureKeepFullResolution);
        decoded = render::decode_encoded_texture(texture->source, texture->source_length, allow_scaling);
        // A source that does not decode is left without GPU objects (it binds as white).
        if (decoded.empty()) return;
        texels = decoded.texels();
        width = decoded.width();
        height = decoded.height();
    } else if (texture->texels) {
        texels = texture->texels;
    }
    const bool render_target = texels == nullptr;
    // 2. The size limit.
    if (width > kLargestSide || height > kLargestSide) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      texture->width, texture->height, kLargestSide);
        runtime::show_message_box(text);
        return;
    }
    if (width <= 0 || height <= 0) return;  // an empty texture has nothing to make
    // 3-5. Format, mip levels, description.
    auto res = std::make_unique<GPUTextureResources>();
    FormatChoice choice = ChooseFormat(texture->format_type);
    if (choice.mippable && texels) res->flags |= kResourceMippable;
    uint32_t levels = 1;
    bool wants = (texture->flags & kTextureWantsMips) != 0;
    if ((res->flags & kResourceMippable) && (mip_mode == 1 || (mip_mode == 2 && wants))) {
        levels = MipCount(width, height, texture->max_mip_level);
    }
    gpu::Texture2DDesc& desc = res->desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.mip_levels = levels;
    desc.format = choice.format;
    desc.bind_flags = gpu::kBindShaderResource;
    // 6. Render targets, multisampled when the device runs with multisampling.
    gpu::HResult r = gpu::kOk;
    if (render_target) {
        desc.bind_flags |= gpu::kBindRenderTarget;
        int32_t samples = Display_GetMultisampleCount();
        uint32_t quality = 0;
        if (samples > 0) {
            r = GR_D3D_Device->check_multisample_quality_levels(desc.format, static_cast<uint32_t>(samples), &quality);
            D3D_CheckResult(r, "GR_D3D_Device->CheckMultisampleQualityLevels");
        }
        if (quality >= 1) {
            gpu::Texture2DDesc ms = desc;
            ms.sample_count = static_cast<uint32_t>(samples);
            ms.bind_flags = gpu::kBindRenderTarget;
            r = GR_D3D_Device->create_texture_2d(ms, nullptr, &res->multisampled);
            D3D_CheckResult(r, "GR_D3D_Device->CreateTexture2D");
            if (gpu::Failed(r)) return;
            res->flags |= kResourceMultisampled;
            desc.bind_flags = gpu::kBindShaderResource;
        }
    }
    // 7. The texture, level 0 from the texels, then the software chain.
    gpu::SubresourceData level0{texels, RowPitch(desc.format, desc.width), 0};
    if (levels > 1) {
        // A chain: the texture starts empty and every level is uploaded as its own subresource.
        r = GR_D3D_Device->create_texture_2d(desc, nullptr, &res->texture);
        if (gpu::Succeeded(r)) r = GR_D3D_Context->update_subresource(res->texture.get(), 0, nullptr, texels, level0.row_pitch);
    } else {
        r = GR_D3D_Device->create_texture_2d(desc, texels ? &level0 : nullptr, &res->texture);
    }
    D3D_CheckResult(r, "GR_D3D_Device->CreateTexture2D");
    if (gpu::Failed(r) || !res->texture) return;
    if (levels > 1) {
        UploadChain(res->texture.get(), texels, width, height, levels, gpu::FormatBytes(desc.format));
        res->flags |= kResourceChainBuilt;
    }
    // 8. The shader-resource view.
    r = GR_D3D_Device->create_shader_resource_view(res->texture.get(), &res->view);
    D3D_CheckResult(r, "GR_D3D_Device->CreateShaderResourceView");
    if (gpu::Failed(r)) return;
    // 9. Render-target and depth-stencil views.
    if (render_target && !MakeTargetObjects(texture, res.get())) return;
    // 10. Attach; the decode is released when `decoded` goes out of scope.
    res->generation = Display_GetDeviceGeneration();
    texture->resources = std::move(res);
    if (!(texture->flags & kTextureResourcesMade)) {
        texture->flags |= kTextureResourcesMade;
        if (g_RenderHooks.texture_debug_on && g_RenderHooks.texture_debug_on() && g_RenderHooks.texture_debug_unpacked) {
            g_RenderHooks.texture_debug_unpacked(texture);
        }
    }
}

void GPUTexture_Prepare(GPUTexture* texture, bool resolve, int32_t mip_mode) {
    if (!texture || !GR_D3D_Device) return;
    GPUTextureResources* res = texture->resources.get();
    bool remake = !res || res->generation != Display_GetDeviceGeneration();
    if (!remake) {
        bool mippable = (res->flags & kResourceMippable) != 0;
        bool chain = (res->flags & kResourceChainBuilt) != 0;
        bool wants = (texture->flags & kTextureWantsMips) != 0;
        switch (mip_mode) {
            case 0: remake = chain; break;
            case 1: remake = mippable && !chain; break;
            case 2: remake = (wants && mippable && !chain) || (!wants && chain); break;
            default: break;
        }
    }
    if (remake) {
        texture->resources.reset();
        SetupD3DTexture(texture, mip_mode);
        res = texture->resources.get();
    }
    if (resolve && res && (res->flags & kResourceResolveNeeded) && (res->flags & kResourceMultisampled)) {
        GR_D3D_Context->resolve_subresource(res->texture.get(), res->multisampled.get());
        res->flags &= ~kResourceResolveNeeded;
    }
}
