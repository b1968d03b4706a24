// The swap chain: an offscreen back buffer (colour and depth), drawn top-down like every target,
// and its presentation. In a window the buffer is blitted to the default framebuffer with its
// rows flipped (GL's window rows run bottom-up), then swapped; headless it stays where it is.
#include <algorithm>

#include "platform/gpu/core.h"

namespace platform::gpu {

// Members are destroyed in reverse order, so the views go before their textures, and the textures
// before this object's share of the core. The device is a plain pointer and must outlive the
// chain.
struct SwapChain::Impl {
    Device* device = nullptr;
    std::shared_ptr<detail::DeviceCore> core;
    std::unique_ptr<Texture2D> color, depth;
    std::unique_ptr<RenderTargetView> rtv;
    std::unique_ptr<DepthStencilView> dsv;
    uint32_t width = 0, height = 0;
    bool fullscreen = false;
    uint32_t presents = 0;

    // Old buffers are released before new ones are made, so both sets never have to fit in memory
    // together. After a failure the later steps are skipped, and the chain keeps the new size with
    // some buffers null.
    HResult make_buffers(uint32_t w, uint32_t h) {
        rtv.reset();
        dsv.reset();
        color.reset();
        depth.reset();
        // A zero size, as a minimised window may give, becomes 1, so 0x720 makes a 1x720 buffer.
        width = std::max(1u, w);
        height = std::max(1u, h);
        Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = Format::R8G8B8A8_UNorm;
        desc.bind_flags = kBindRenderTarget | kBindShaderResource;
        HResult r = device->create_texture_2d(desc, nullptr, &color);
        if (Succeeded(r)) r = device->create_render_target_view(color.get(), &rtv);
        desc.format = Format::D24_UNorm_S8_UInt;
        desc.bind_flags = kBindDepthStencil;
        if (Succeeded(r)) r = device->create_texture_2d(desc, nullptr, &depth);
        if (Succeeded(r)) r = device->create_depth_stencil_view(depth.get(), &dsv);
        return r;
    }
};

// Defined here because destroying impl_ needs the complete Impl type.
SwapChain::~SwapChain() = default;
uint32_t SwapChain::width() const { return impl_->width; }
uint32_t SwapChain::height() const { return impl_->height; }
// The chain keeps ownership of this and the two views. The pointers end with the next rebuild in
// resize_buffers, and are null where that rebuild failed.
Texture2D* SwapChain::buffer() { return impl_->color.get(); }
RenderTargetView* SwapChain::render_target_view() { return impl_->rtv.get(); }
DepthStencilView* SwapChain::depth_stencil_view() { return impl_->dsv.get(); }
bool SwapChain::fullscreen_state() const { return impl_->fullscreen; }
uint32_t SwapChain::present_count() const { return impl_->presents; }

// A lost device is reported before anything is released, so the old buffers survive that case.
HResult SwapChain::resize_buffers(uint32_t width, uint32_t height) {
    HResult lost = impl_->device->device_removed_reason();
    if (Failed(lost)) return lost;
    return impl_->make_buffers(width, height);
}

HResult SwapChain::present(uint32_t sync_interval) {
    detail::DeviceCore& core = *impl_->core;
    HResult lost = impl_->device->device_removed_reason();
    if (Failed(lost)) return lost;
    if (!core.make_current()) return kDeviceRemoved;
    if (core.backend->has_window() && impl_->color) {
        int dw = 0, dh = 0;
        core.backend->drawable_size(&dw, &dh);
        GLuint fbo = core.framebuffer({impl_->color->tex_.get(), nullptr, nullptr, nullptr}, nullptr);
        // The scissor test is switched off below directly in GL, so the raster state is marked
        // dirty for a later draw to set it again.
        core.dirty |= detail::kDirtyRaster;
        if (fbo && dw > 0 && dh > 0) {
            core.bind_draw_framebuffer({}, nullptr, false);  // the window's
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            // GL applies the scissor test to blits as well, and a rectangle left from drawing
            // would cut the picture.
            glDisable(GL_SCISSOR_TEST);
            GLint w = static_cast<GLint>(impl_->width), h = static_cast<GLint>(impl_->height);
            GLenum filter = (w == dw && h == dh) ? GL_NEAREST : GL_LINEAR;
            // The destination runs from dh down to 0, which flips the rows: with both heights 720,
            // buffer row 0 lands in window row 719, the top.
            glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, filter);
        }
    }
    // The swap and the count also happen when the blit was skipped, for example headless.
    core.backend->swap(sync_interval);
    ++impl_->presents;
    return impl_->device->device_removed_reason();
}

HResult SwapChain::set_fullscreen_state(bool fullscreen) {
    HResult r = impl_->core->backend->set_fullscreen(fullscreen);
    // The flag changes only on success. The buffers keep their size, and present scales them until
    // resize_buffers is called.
    if (Succeeded(r)) impl_->fullscreen = fullscreen;
    return r;
}

HResult Device::create_swap_chain(uint32_t width, uint32_t height, std::unique_ptr<SwapChain>* out) {
    // A chain already held by out is destroyed first, and out stays null if creation fails.
    out->reset();
    auto chain = std::unique_ptr<SwapChain>(new SwapChain());
    chain->impl_ = std::make_unique<SwapChain::Impl>();
    chain->impl_->device = this;
    chain->impl_->core = core_;
    HResult r = chain->impl_->make_buffers(width, height);
    if (Failed(r)) return r;
    *out = std::move(chain);
    return kOk;
}

}  // namespace platform::gpu
