// The GPU layer: a device that makes textures, views, buffers, shaders, input layouts and state
// objects, an immediate context that binds them and draws, and a swap chain that presents the
// back buffer. It stands on OpenGL 3.3 core, in an SDL window or headless on EGL's surfaceless
// platform (Mesa llvmpipe in tests); callers never see GL.
//
// Conventions the renderer relies on:
// - Rows are top-down everywhere: texel row 0 is the top of an image, viewports and scissor
//   rectangles count rows from the top, readbacks return the top row first. Clip space has y up
//   and depth 0..1 (clip control where the driver has it, a vertex-stage fix-up otherwise).
// - Every creating call answers an HResult; on failure the out pointer is left null.
//
// Ownership and lifetime: objects are owned by the std::unique_ptr the device hands out; a view
// keeps its texture's GL storage alive, so views and textures may be released in any order. The
// device must outlive every object made on it; objects of a device that is gone (or of an older
// device after a rebuild) are inert and may still be destroyed. The context holds no ownership:
// releasing a bound object unbinds it.
//
// Threads: everything runs on the thread that created the device (the GL context is current
// there). No call blocks except Present with a sync interval and readbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/types.h"

namespace platform::gpu {

namespace detail {
struct DeviceCore;
struct GlTexture;
struct GlProgramStage;
}  // namespace detail

class Device;
class Context;

// ---- Objects ----------------------------------------------------------------------------------
class Texture2D {
public:
    ~Texture2D();
    const Texture2DDesc& desc() const { return desc_; }

private:
    friend class Device;
    friend class Context;
    friend class SwapChain;
    Texture2DDesc desc_;
    std::shared_ptr<detail::GlTexture> tex_;
};

// A texture as the pixel stages read it: all mip levels, the texture's format.
class ShaderResourceView {
public:
    ~ShaderResourceView();
    const Texture2D* texture() const { return owner_; }  // for identity checks only

private:
    friend class Device;
    friend class Context;
    const Texture2D* owner_ = nullptr;
    std::shared_ptr<detail::GlTexture> tex_;
};

// Mip level 0 of a colour texture (multisampled or not) as a render target.
class RenderTargetView {
public:
    ~RenderTargetView();

private:
    friend class Device;
    friend class Context;
    friend class SwapChain;
    std::shared_ptr<detail::GlTexture> tex_;
};

// Mip level 0 of a D24_UNorm_S8_UInt texture as the depth-stencil target.
class DepthStencilView {
public:
    ~DepthStencilView();

private:
    friend class Device;
    friend class Context;
    friend class SwapChain;
    std::shared_ptr<detail::GlTexture> tex_;
};

class Buffer {
public:
    ~Buffer();
    const BufferDesc& desc() const { return desc_; }

private:
    friend class Device;
    friend class Context;
    BufferDesc desc_;
    std::shared_ptr<detail::DeviceCore> core_;
    uint32_t name_ = 0;
};

class SamplerState {
public:
    ~SamplerState();
    const SamplerDesc& desc() const { return desc_; }

private:
    friend class Device;
    friend class Context;
    SamplerDesc desc_;
    std::shared_ptr<detail::DeviceCore> core_;
    uint32_t name_ = 0;
};

// State objects carry their description; binding one translates it to GL.
class BlendState {
public:
    const BlendDesc& desc() const { return desc_; }

private:
    friend class Device;
    BlendDesc desc_;
};

class DepthStencilState {
public:
    const DepthStencilDesc& desc() const { return desc_; }

private:
    friend class Device;
    DepthStencilDesc desc_;
};

class RasterizerState {
public:
    const RasterizerDesc& desc() const { return desc_; }

private:
    friend class Device;
    RasterizerDesc desc_;
};

// A compiled GLSL stage. The context links a vertex and a pixel shader into a program the first
// time they are drawn together and keeps the program until either is released.
class VertexShader {
public:
    ~VertexShader();
    const ShaderSource& source() const;

private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::GlProgramStage> stage_;
};

class PixelShader {
public:
    ~PixelShader();
    const ShaderSource& source() const;

private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::GlProgramStage> stage_;
};

// The vertex elements matched to one vertex shader's inputs: attribute location k reads the
// element that carries inputs[k]. Made only when every input has an element.
class InputLayout {
public:
    struct Attribute {
        uint32_t location;
        Format format;
        uint32_t offset;
    };
    const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    friend class Device;
    std::vector<Attribute> attributes_;
};

// ---- Immediate context ------------------------------------------------------------------------
// Binding calls store what they are given and the GL state is brought up to date lazily at the
// next draw or clear. Null unbinds. Stages and slots out of range are ignored.
class Context {
public:
    static constexpr uint32_t kStages = 8;           // pixel-shader texture and sampler stages
    static constexpr uint32_t kConstantSlots = 14;   // per shader stage
    static constexpr uint32_t kRenderTargets = 4;    // colour outputs

    void ia_set_input_layout(const InputLayout* layout);
    void ia_set_vertex_buffer(const Buffer* buffer, uint32_t stride, uint32_t offset);
    void ia_set_primitive_topology(Topology topology);
    // The buffer of 16-bit indices that draw_indexed reads (null unbinds).
    void ia_set_index_buffer(const Buffer* buffer);

    void vs_set_shader(const VertexShader* shader);
    void ps_set_shader(const PixelShader* shader);
    void vs_set_constant_buffer(uint32_t slot, const Buffer* buffer);
    void ps_set_constant_buffer(uint32_t slot, const Buffer* buffer);
    void ps_set_shader_resource(uint32_t stage, const ShaderResourceView* view);
    void ps_set_sampler(uint32_t stage, const SamplerState* sampler);

    // Up to four colour targets and one depth target; with none of them nothing is drawn.
    // The targets must all have the size of the first one present.
    void om_set_render_targets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth);
    void om_set_blend_state(const BlendState* state, const float blend_factor[4], uint32_t sample_mask);
    void om_set_depth_stencil_state(const DepthStencilState* state, uint32_t stencil_ref);
    void rs_set_state(const RasterizerState* state);
    void rs_set_viewport(const Viewport& viewport);
    void rs_set_scissor_rect(const Rect& rect);
    // What was last bound (applied to GL at the next draw): the viewport, the scissor rectangle
    // and whether the bound rasterizer state tests it.
    const Viewport& bound_viewport() const;
    const Rect& bound_scissor_rect() const;
    bool bound_scissor_enable() const;

    // Draws with the bound shaders, layout, buffer and states. False (nothing drawn) without a
    // linked program, a target or a layout that the vertex shader needs.
    bool draw(uint32_t vertex_count, uint32_t start_vertex);
    // The same with `index_count` 16-bit indices of the bound index buffer from `start_index`,
    // each added to `base_vertex` (counted from the vertex buffer's offset). False without an
    // index buffer.
    bool draw_indexed(uint32_t index_count, uint32_t start_index, int32_t base_vertex);
    // Draws that went through since the device was made (for draw-call counts).
    uint64_t draw_count() const;

    // Clears the whole view, ignoring scissor and write masks (as the device model does). When the
    // view was last cleared whole with the same colour, only what draws may have reached since
    // (the scissor rectangles they were cut to) is cleared again: the other texels already hold
    // the colour. `set_clear_tracking(false)` clears everything every time.
    void clear_render_target_view(RenderTargetView* view, const float rgba[4]);
    void set_clear_tracking(bool on);
    void clear_depth_stencil_view(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil);

    // Replaces a box of mip level `subresource` (the whole level when box is null) with rows
    // `row_pitch` bytes apart (0: tight, for block formats a row of 4x4 blocks). Multisampled,
    // depth and compressed textures refuse partial boxes.
    HResult update_subresource(Texture2D* texture, uint32_t subresource, const Box* box, const void* data,
                               uint32_t row_pitch);
    // Replaces `bytes` bytes of a buffer from `offset` (the whole buffer when bytes is 0).
    HResult update_buffer(Buffer* buffer, const void* data, uint32_t offset, uint32_t bytes);
    // Resolves a multisampled texture into a single-sampled one of the same size and format.
    HResult resolve_subresource(Texture2D* dest, Texture2D* source);
    // Reads a rectangle of mip level 0 of a colour texture as RGBA8 rows, top row first, into
    // `out` (width * height * 4 bytes). Multisampled textures are resolved on the way.
    HResult read_pixels(Texture2D* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out);

    void flush();
    // Why the last draw returned false, or the link log of a program that failed (empty when
    // the last draw went through).
    const std::string& last_error() const;

    // ---- Inspection of what GL was last told (tests and diagnostics) ----
    // Reads the live GL state after bringing it up to date; names are GL enum values (see
    // GlEnumName).
    struct GlStateSnapshot {
        bool blend_enable;
        uint32_t blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha;
        uint32_t blend_equation_rgb, blend_equation_alpha;
        bool color_mask[4];
        bool depth_test;
        bool depth_write;
        uint32_t depth_func;
        bool stencil_test;
        uint32_t stencil_func, stencil_fail, stencil_depth_fail, stencil_pass;
        int32_t stencil_ref;
        uint32_t stencil_value_mask, stencil_write_mask;
        bool cull_enable;
        uint32_t cull_face, front_face, polygon_mode;
        bool scissor_test;
        int32_t viewport[4];  // GL's x, y, width, height
    };
    GlStateSnapshot read_gl_state();

    struct GlSamplerSnapshot {
        uint32_t min_filter, mag_filter, wrap_s, wrap_t, wrap_r;
        float min_lod, max_lod, lod_bias, max_anisotropy;
    };
    // The sampler object bound to a stage's unit; all zero when none is bound.
    GlSamplerSnapshot read_gl_sampler(uint32_t stage);

private:
    friend class Device;
    explicit Context(std::shared_ptr<detail::DeviceCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::DeviceCore> core_;
};

// The name of a GL enum value the snapshots report ("GL_SRC_COLOR"), or "0x...." when unknown.
std::string GlEnumName(uint32_t value);

// ---- Swap chain ---------------------------------------------------------------------------------
// The back buffer (an R8G8B8A8 render target with a depth buffer, top-down like every target) and
// the presentation of it: to the window (flipped once on the way), or nowhere when headless.
class SwapChain {
public:
    ~SwapChain();
    uint32_t width() const;
    uint32_t height() const;
    Texture2D* buffer();              // owned by the swap chain, re-made by resize_buffers
    RenderTargetView* render_target_view();
    DepthStencilView* depth_stencil_view();

    // Re-makes the buffers at a new size (each side at least 1); views taken before are dropped.
    HResult resize_buffers(uint32_t width, uint32_t height);
    // Shows the back buffer. sync_interval 0 does not wait for the vertical blank; n waits for n
    // blanks where the driver can (a driver without a blank to wait for returns at once).
    // kDeviceRemoved / kDeviceReset when the context was lost (the device must be rebuilt).
    HResult present(uint32_t sync_interval);
    // Enters or leaves fullscreen (desktop resolution). kNotCurrentlyAvailable when the window
    // system refuses; headless always succeeds.
    HResult set_fullscreen_state(bool fullscreen);
    bool fullscreen_state() const;
    uint32_t present_count() const;

private:
    friend class Device;
    SwapChain() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Display outputs ----------------------------------------------------------------------------
struct DisplayMode {
    uint32_t width = 0, height = 0;
    uint32_t refresh_numerator = 0, refresh_denominator = 1;  // Hz = numerator / denominator
};

struct OutputDesc {
    bool attached = false;      // false: no output (headless); the other fields hold defaults
    Rect desktop;               // in desktop pixels
    DisplayMode current;        // the mode in use
    std::vector<DisplayMode> modes;
};

// ---- Device -----------------------------------------------------------------------------------
enum class Backend : uint32_t {
    Headless = 0,  // EGL surfaceless; the back buffer is never shown
    Window = 1,    // a GL context on an SDL window given by the caller
};

struct DeviceOptions {
    Backend backend = Backend::Headless;
    void* sdl_window = nullptr;  // SDL_Window* for Backend::Window; borrowed, must outlive the device
    DriverType driver = DriverType::Hardware;  // Software asks for llvmpipe
    // 0: from the driver's largest texture side (16384 gives 11.0, 8192 10.0, 4096 9.3, else
    // 9.1). Any other value is reported as the level (tests of level-dependent behaviour).
    uint32_t forced_feature_level = 0;
    // false: ignore the driver's clip control and fix clip space up in every vertex shader
    // instead (the path for drivers without it; tests run both).
    bool allow_clip_control = true;
};

class Device {
public:
    // Makes the GL context and the device on the calling thread. kFail (out null) when no
    // context of GL 3.3 core can be made with the asked driver; `error` then says why.
    static HResult create(const DeviceOptions& options, std::unique_ptr<Device>* out, std::string* error = nullptr);
    ~Device();

    Context& immediate_context();
    FeatureLevel feature_level() const;
    DriverType driver_type() const;    // Software when the driver is llvmpipe or another rasteriser in software
    std::string adapter_description() const;  // renderer string of the driver
    std::string adapter_vendor() const;       // vendor string of the driver
    bool has_clip_control() const;
    uint32_t generation() const;       // distinct for every device made in the process

    HResult create_texture_2d(const Texture2DDesc& desc, const SubresourceData* initial,
                              std::unique_ptr<Texture2D>* out);
    HResult create_shader_resource_view(Texture2D* texture, std::unique_ptr<ShaderResourceView>* out);
    HResult create_render_target_view(Texture2D* texture, std::unique_ptr<RenderTargetView>* out);
    HResult create_depth_stencil_view(Texture2D* texture, std::unique_ptr<DepthStencilView>* out);
    HResult create_buffer(const BufferDesc& desc, const void* initial, std::unique_ptr<Buffer>* out);
    HResult create_sampler_state(const SamplerDesc& desc, std::unique_ptr<SamplerState>* out);
    HResult create_blend_state(const BlendDesc& desc, std::unique_ptr<BlendState>* out);
    HResult create_depth_stencil_state(const DepthStencilDesc& desc, std::unique_ptr<DepthStencilState>* out);
    HResult create_rasterizer_state(const RasterizerDesc& desc, std::unique_ptr<RasterizerState>* out);
    // Compiles GLSL 330 text. kFail with the compiler log in `log` when it does not compile.
    HResult create_vertex_shader(const ShaderSource& source, std::unique_ptr<VertexShader>* out, std::string* log = nullptr);
    HResult create_pixel_shader(const ShaderSource& source, std::unique_ptr<PixelShader>* out, std::string* log = nullptr);
    // A member of a uniform block of a linked program: its block, its name (an array without
    // "[0]") and its byte offset in the block.
    struct UniformBlockMember {
        std::string block;
        std::string name;
        uint32_t offset = 0;
    };
    // Links a vertex and a pixel shader now (the program is kept for their draws, as a draw would
    // link it) and lists the members of its uniform blocks. kFail with the link log in `log` when
    // the two do not link.
    HResult link_program(const VertexShader& vs, const PixelShader& ps, std::vector<UniformBlockMember>* members,
                         std::string* log = nullptr);
    // kInvalidArg when an input of the shader has no element of the same semantic (name without
    // regard to case, and index), or an element's format cannot feed a vertex attribute.
    HResult create_input_layout(const InputElement* elements, uint32_t count, const VertexShader& shader,
                                std::unique_ptr<InputLayout>* out);
    // Number of quality levels for `sample_count` samples of a render-target format (0 when
    // the count is not supported).
    HResult check_multisample_quality_levels(Format format, uint32_t sample_count, uint32_t* levels);

    // The swap chain of this device (one per device). Headless: an offscreen back buffer.
    HResult create_swap_chain(uint32_t width, uint32_t height, std::unique_ptr<SwapChain>* out);
    // The display the window is on (the first display when headless with SDL video up; else
    // not attached, with a 1920 x 1080 desktop at 60 Hz).
    OutputDesc output() const;

    // kOk while the context works; kDeviceRemoved / kDeviceReset once it was lost.
    HResult device_removed_reason() const;
    // Marks the device as lost, as a driver reset would (rebuild tests).
    void simulate_device_removed(HResult reason = kDeviceRemoved);

private:
    Device() = default;
    std::shared_ptr<detail::DeviceCore> core_;
    std::unique_ptr<Context> context_;
};

}  // namespace platform::gpu
