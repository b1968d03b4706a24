// Inside the GPU layer: the back-end interface (EGL surfaceless or an SDL window), the shared
// device core that every object points back to, and the GL objects behind textures and shader
// stages. Not included above src/platform/gpu.
//
// Lifetime: objects keep the core alive through a shared pointer; the core's `alive` flag turns
// false when its Device is destroyed (the GL context is gone), after which object destructors
// skip their GL calls. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/gl.h"

namespace platform::gpu::detail {

// Where a GL context comes from and where a frame goes.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool make_current() = 0;
    // Destroys the context (called once, by the device, after its GL objects are deleted).
    virtual void destroy_context() = 0;
    virtual bool has_window() const = 0;
    virtual void drawable_size(int* width, int* height) = 0;
    virtual void swap(uint32_t sync_interval) = 0;
    virtual HResult set_fullscreen(bool fullscreen) = 0;
    virtual OutputDesc output() const = 0;
};

std::unique_ptr<Backend> CreateEglBackend(DriverType driver, std::string* error);
std::unique_ptr<Backend> CreateSdlBackend(void* sdl_window, DriverType driver, std::string* error);

struct DeviceCore;

struct GlTexture {
    std::shared_ptr<DeviceCore> core;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    Texture2DDesc desc;
    uint64_t serial = 0;  // never reused, unlike GL names; keys the framebuffer cache
    // What the context knows of level 0 after clearing it whole: every texel outside the
    // rectangle still holds `rgba`; the rectangle bounds what draws may have touched since, in the
    // coordinates glScissor takes (empty while right <= left). Set only by the context's colour
    // clear, widened only by its draws; every other write forgets it (`known` false), at the one
    // place where a draw framebuffer is bound (DeviceCore::bind_draw_framebuffer) or a texture is
    // bound for writing (DeviceCore::bind_texture_for_writing). Mutable: knowledge of the
    // contents, not part of the texture's description, and framebuffers hold const pointers.
    struct Cleared {
        bool known = false;
        std::array<float, 4> rgba{};
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    mutable Cleared cleared;
    ~GlTexture();
};

struct GlProgramStage {
    std::shared_ptr<DeviceCore> core;
    GLuint name = 0;
    bool vertex = false;
    ShaderSource source;
    uint64_t serial = 0;
    ~GlProgramStage();
};

// What the context has been told to bind; applied to GL lazily (dirty bits below).
struct BoundState {
    std::shared_ptr<GlProgramStage> vs, ps;
    bool has_layout = false;
    std::vector<InputLayout::Attribute> layout;
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    uint32_t stride = 0, offset = 0;
    Topology topology = Topology::Undefined;
    std::array<GLuint, Context::kConstantSlots> vs_cbuffers{};
    std::array<GLuint, Context::kConstantSlots> ps_cbuffers{};
    std::array<std::shared_ptr<GlTexture>, Context::kStages> textures;
    std::array<GLuint, Context::kStages> samplers{};
    std::array<std::shared_ptr<GlTexture>, Context::kRenderTargets> colors;
    std::shared_ptr<GlTexture> depth;
    BlendDesc blend;
    std::array<float, 4> blend_factor{};
    uint32_t sample_mask = 0xFFFFFFFF;
    DepthStencilDesc depth_stencil;
    uint32_t stencil_ref = 0;
    RasterizerDesc raster;
    Viewport viewport;
    Rect scissor;
};

// The program needs no bit: draw links or finds it and compares it with `current_program`.
enum Dirty : uint32_t {
    kDirtyVertex = 0x2,
    kDirtyCBuffers = 0x4,
    kDirtyTextures = 0x8,
    kDirtySamplers = 0x10,
    kDirtyTargets = 0x20,
    kDirtyBlend = 0x40,
    kDirtyDepth = 0x80,
    kDirtyRaster = 0x100,
    kDirtyViewport = 0x200,
    kDirtyScissor = 0x400,
    kDirtyAll = 0x7FE,
};

struct DeviceCore {
    std::unique_ptr<Backend> backend;
    bool alive = false;
    bool clip_control = false;
    FeatureLevel level = FeatureLevel::Level_9_1;
    DriverType driver = DriverType::Hardware;
    std::string renderer;
    std::string vendor;
    uint32_t generation = 0;
    HResult removed = kOk;
    float max_anisotropy = 1.0f;  // 1 when the driver has no anisotropic filtering
    GLint max_texture_size = 0;
    GLint max_color_samples = 0, max_depth_samples = 0;
    uint64_t next_serial = 1;

    struct Fbo {
        std::array<uint64_t, 4> colors{};
        uint64_t depth = 0;
        GLuint name = 0;
    };
    std::vector<Fbo> fbos;
    struct Program {
        uint64_t vs = 0, ps = 0;
        GLuint name = 0;
        bool linked = false;
    };
    std::vector<Program> programs;
    GLuint vao = 0;
    uint32_t enabled_attributes = 0;  // bit per attribute location enabled on the vao
    GLuint current_program = 0;
    bool has_reset_status = false;    // glGetGraphicsResetStatus can be asked
    std::string last_error;
    uint64_t draw_count = 0;
    bool clear_tracking = true;  // clears repaint only what draws touched since the same clear

    BoundState bound;
    uint32_t dirty = kDirtyAll;

    // Makes this core's context current on the thread when another one is; false when the
    // device is gone.
    bool make_current();
    // The framebuffer with these attachments (made and cached on first use); 0 on failure. Binds
    // nothing for the caller (making one binds it to attach the textures, and marks the targets
    // dirty).
    GLuint framebuffer(const std::array<const GlTexture*, 4>& colors, const GlTexture* depth);
    // The only place GL's draw framebuffer is bound: to the framebuffer of these attachments, or
    // with none at all to the window's (0). False when they do not make one (nothing bound then). `tracked_writes` is true only for the context's draws (each widens
    // what its colour targets know to be written, NoteDrawnTargets) and its colour clear (which
    // records what it leaves); for anything else every colour texture attached forgets what it
    // was known to hold, so a write path added later is safe without knowing of the tracking.
    // Marks the targets dirty, so that the next draw binds its own framebuffer again.
    bool bind_draw_framebuffer(const std::array<const GlTexture*, 4>& colors, const GlTexture* depth,
                               bool tracked_writes);
    // The only place a texture is bound for its texels to be written (uploads, creation): binds
    // it on the scratch unit and forgets what it was known to hold.
    void bind_texture_for_writing(const GlTexture& tex);
    GLuint program(const GlProgramStage& vs, const GlProgramStage& ps);
    // A new GL texture of that description (checked by the caller), with the initial data of
    // each level when given.
    HResult make_texture(const Texture2DDesc& desc, const SubresourceData* initial, std::shared_ptr<GlTexture>* out);
    void forget_texture(uint64_t serial);
    void forget_stage(uint64_t serial);
    void forget_buffer(GLuint name);
    void forget_sampler(GLuint name);
    // Deletes every cached GL object and the context; the core stays as an inert shell.
    void shut_down();
};

// Texture unit used for uploads, so that the eight stages keep their bindings.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + 15;
// Uniform-block binding points: a vertex shader's slot s is point s, a pixel shader's 16 + s.
constexpr GLuint kPixelBindingBase = 16;

// Maps glGetError to a result: kOk, kOutOfMemory or kFail (clearing every queued error).
HResult TakeGlError();

// Translation of state values to GL enums (state_translate.cpp).
GLenum BlendToGl(Blend blend);
GLenum BlendOpToGl(BlendOp op);
GLenum ComparisonToGl(Comparison comparison);
GLenum StencilOpToGl(StencilOp op);
GLenum AddressToGl(AddressMode mode);
GLenum TopologyToGl(Topology topology);
bool ValidBlend(Blend blend);
bool ValidComparison(Comparison comparison);
bool ValidStencilOp(StencilOp op);
// GL min and mag filters of a filter encoding.
void FilterToGl(uint32_t filter, GLenum* min_filter, GLenum* mag_filter, bool* anisotropic);

// Texel formats: GL internal format, upload format and type (0 when not a texel format).
struct GlTexelFormat {
    GLenum internal_format = 0, format = 0, type = 0;
    bool compressed = false;
    bool depth = false;
};
GlTexelFormat TexelFormatToGl(Format format);
// Uploads one level of the texture bound to GL_TEXTURE_2D (or the box at x, y of it, when not
// `whole`) with rows `row_pitch` bytes apart (0: tight); kInvalidArg for a pitch too short or,
// uncompressed, not a multiple of the texel size.
HResult UploadLevel(const GlTexture& tex, const GlTexelFormat& f, uint32_t level, uint32_t x, uint32_t y,
                    uint32_t width, uint32_t height, const void* data, uint32_t row_pitch, bool whole);

// Vertex element formats: component count, GL type, normalised, integer (0 count when unusable).
struct GlVertexFormat {
    GLint components = 0;
    GLenum type = 0;
    bool normalized = false;
    bool integer = false;
};
GlVertexFormat VertexFormatToGl(Format format);

}  // namespace platform::gpu::detail
