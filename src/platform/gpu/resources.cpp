// Object creation on the device: textures and their views, buffers, samplers, state objects,
// shader stages and input layouts, and the destructors that give their GL names back.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/gpu/core.h"

namespace platform::gpu {

namespace detail {
namespace {

// Counts the levels from the larger side down to 1, halving with rounding down: 256 x 64 gives 9,
// 5 x 3 gives 3 (5, 2, 1). The smaller side doesn't matter, since it stays at 1 while the larger
// one goes on shrinking.
uint32_t FullChain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
    return levels;
}

}  // namespace

// Block formats are repacked when their rows are not tight, since GL takes only tight
// compressed rows.
HResult UploadLevel(const GlTexture& tex, const GlTexelFormat& f, uint32_t level, uint32_t x, uint32_t y,
                    uint32_t width, uint32_t height, const void* data, uint32_t row_pitch, bool whole) {
    // Bytes of one texel, or of one 4x4 block for the compressed formats.
    uint32_t unit = FormatBytes(tex.desc.format);
    GLint gl_level = static_cast<GLint>(level);
    if (f.compressed) {
        // Partial blocks count as whole ones: a level 10 texels wide has (10 + 3) / 4 = 3 blocks a
        // row, so 24 bytes at 8 bytes a block. Levels smaller than a block still take one.
        uint32_t tight = (width + 3) / 4 * unit;
        uint32_t rows = (height + 3) / 4;
        if (row_pitch == 0) row_pitch = tight;
        if (row_pitch < tight) return kInvalidArg;
        std::vector<uint8_t> packed;
        const void* source = data;
        if (row_pitch != tight) {
            packed.resize(static_cast<size_t>(tight) * rows);
            for (uint32_t r = 0; r < rows; ++r) {
                std::memcpy(&packed[static_cast<size_t>(r) * tight],
                            static_cast<const uint8_t*>(data) + static_cast<size_t>(r) * row_pitch, tight);
            }
            source = packed.data();
        }
        GLsizei bytes = static_cast<GLsizei>(tight * rows);
        // `whole` defines the level and its storage, and x and y play no part; otherwise the level
        // must exist already and only the box at x, y is replaced.
        if (whole) {
            glCompressedTexImage2D(GL_TEXTURE_2D, gl_level, f.internal_format, static_cast<GLsizei>(width),
                                   static_cast<GLsizei>(height), 0, bytes, source);
        } else {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, gl_level, static_cast<GLint>(x), static_cast<GLint>(y),
                                      static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.internal_format,
                                      bytes, source);
        }
        return TakeGlError();
    }
    if (row_pitch == 0) row_pitch = width * unit;
    // GL counts the row length in texels, not bytes, so the pitch must be a whole number of texels
    // and hold at least one row. At 4 bytes a texel a pitch of 1040 becomes a row length of 260.
    if (row_pitch % unit != 0 || row_pitch < width * unit) return kInvalidArg;
    // GL's default alignment of 4 would round up rows of narrow formats and read them skewed; with
    // 1 the row length alone sets the distance between rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pitch / unit));
    // Null data is fine here: GL then allocates the level and leaves its contents undefined.
    if (whole) {
        glTexImage2D(GL_TEXTURE_2D, gl_level, static_cast<GLint>(f.internal_format), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, f.format, f.type, data);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, gl_level, static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.format, f.type, data);
    }
    // The row length is context state, not texture state; left set, it would skew the next upload
    // that counts on tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return TakeGlError();
}

namespace {

// The checks the device model makes of a texture description.
HResult CheckTextureDesc(const DeviceCore& core, const Texture2DDesc& desc, const SubresourceData* initial,
                         const GlTexelFormat& f) {
    // A format without a GL counterpart comes back with internal format 0.
    if (!f.internal_format) return kInvalidArg;
    if (desc.width == 0 || desc.height == 0 || desc.array_size != 1) return kInvalidArg;
    if (desc.width > static_cast<uint32_t>(core.max_texture_size) ||
        desc.height > static_cast<uint32_t>(core.max_texture_size)) {
        return kInvalidArg;
    }
    // 0 levels passes this check and stands for the full chain, which make_texture fills in.
    if (desc.mip_levels > FullChain(desc.width, desc.height)) return kInvalidArg;
    bool render_target = (desc.bind_flags & kBindRenderTarget) != 0;
    bool depth_stencil = (desc.bind_flags & kBindDepthStencil) != 0;
    // Depth formats and the depth-stencil bind flag go strictly together, and never with the
    // render-target flag. The view functions rely on this: they look at the bind flags alone and
    // don't check the format again.
    if (f.depth != depth_stencil || (depth_stencil && render_target)) return kInvalidArg;
    if (f.compressed && render_target) return kInvalidArg;
    if (desc.sample_count > 1) {
        // The driver has separate sample limits for depth and colour formats.
        GLint limit = f.depth ? core.max_depth_samples : core.max_color_samples;
        // A multisampled texture takes no initial data, since GL has no upload for one, and can't
        // be bound for shaders; its contents are reached by resolving it into a single-sampled
        // texture.
        if (desc.mip_levels > 1 || initial || f.compressed || (desc.bind_flags & kBindShaderResource) ||
            static_cast<GLint>(desc.sample_count) > limit || desc.sample_quality != 0) {
            return kInvalidArg;
        }
    }
    return kOk;
}

}  // namespace

// Checks the description, then creates the GL texture and defines its levels one by one. The GL
// context must be current already. `out` is written only on success, and the caller must then set
// `core` on the texture, or its destructor will not delete the GL name.
HResult DeviceCore::make_texture(const Texture2DDesc& desc, const SubresourceData* initial,
                                 std::shared_ptr<GlTexture>* out) {
    GlTexelFormat f = TexelFormatToGl(desc.format);
    HResult check = CheckTextureDesc(*this, desc, initial, f);
    if (Failed(check)) return check;
    auto tex = std::make_shared<GlTexture>();
    tex->core = nullptr;  // set by the caller once the texture is whole
    tex->desc = desc;
    // The stored description holds the real counts from here on, so later code need not treat 0
    // levels or 0 samples as special.
    if (tex->desc.mip_levels == 0) tex->desc.mip_levels = FullChain(desc.width, desc.height);
    if (tex->desc.sample_count == 0) tex->desc.sample_count = 1;
    // GL hands deleted names out again, while the serial comes from a counter that only goes up,
    // so it tells a new texture from an old one of the same name.
    tex->serial = next_serial++;
    glGenTextures(1, &tex->name);
    HResult result = kOk;
    if (tex->desc.sample_count > 1) {
        tex->target = GL_TEXTURE_2D_MULTISAMPLE;
        bind_texture_for_writing(*tex);
        // GL_TRUE asks for fixed sample locations; GL counts a framebuffer complete only when its
        // multisampled attachments agree on this setting.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(tex->desc.sample_count),
                                f.internal_format, static_cast<GLsizei>(desc.width),
                                static_cast<GLsizei>(desc.height), GL_TRUE);
        result = TakeGlError();
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    } else {
        bind_texture_for_writing(*tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum level is 1000, so a mipmapping filter would find a shortened chain
        // incomplete. Capping it at the last level made keeps such textures usable.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(tex->desc.mip_levels - 1));
        uint32_t w = desc.width, h = desc.height;
        for (uint32_t level = 0; level < tex->desc.mip_levels && Succeeded(result); ++level) {
            // `initial` must have one entry for every level, also when the caller asked for 0
            // levels: a 256 x 256 texture then needs 9 entries.
            const void* data = initial ? initial[level].data : nullptr;
            uint32_t pitch = initial ? initial[level].row_pitch : 0;
            if (f.compressed && !data) {
                // GL wants bytes for a compressed level; an empty level is zero blocks.
                std::vector<uint8_t> zeros(static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * FormatBytes(desc.format));
                result = UploadLevel(*tex, f, level, 0, 0, w, h, zeros.data(), 0, true);
            } else {
                result = UploadLevel(*tex, f, level, 0, 0, w, h, data, pitch, true);
            }
            // Each side halves on its own and stops at 1: 8 x 2 goes on as 4 x 1, 2 x 1, 1 x 1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // `core` is still null, so the destructor would return early; the name has to be deleted here.
    if (Failed(result)) {
        glDeleteTextures(1, &tex->name);
        tex->name = 0;
        return result;
    }
    *out = std::move(tex);
    return kOk;
}

// Runs when the last holder lets go, be it the Texture2D or one of its views. A null core marks a
// texture that was never completed, and once the device is gone no GL call may be made.
GlTexture::~GlTexture() {
    if (!core || !core->alive || !name) return;
    if (!core->make_current()) return;
    // The core must drop its record of the texture before the name is deleted, because GL may give
    // the same name to the next texture.
    core->forget_texture(serial);
    glDeleteTextures(1, &name);
}

// Follows the same order as the texture: leave GL alone without a live device, let the core forget
// the stage by its serial, then delete the shader.
GlProgramStage::~GlProgramStage() {
    if (!core || !core->alive || !name) return;
    if (!core->make_current()) return;
    core->forget_stage(serial);
    glDeleteShader(name);
}

}  // namespace detail

// ---- Destructors ------------------------------------------------------------------------------

Texture2D::~Texture2D() = default;
// A view only drops its share of the storage; the GL texture goes when the texture object and all
// its views have let go.
ShaderResourceView::~ShaderResourceView() = default;
RenderTargetView::~RenderTargetView() = default;
DepthStencilView::~DepthStencilView() = default;
VertexShader::~VertexShader() = default;
PixelShader::~PixelShader() = default;
const ShaderSource& VertexShader::source() const { return stage_->source; }
const ShaderSource& PixelShader::source() const { return stage_->source; }

// Also cleans up after a failed create_buffer, where the half-made object is destroyed on return.
// Buffers are forgotten by GL name rather than by a serial, so this must happen before GL can
// reuse the name.
Buffer::~Buffer() {
    if (!core_ || !core_->alive || !name_ || !core_->make_current()) return;
    core_->forget_buffer(name_);
    glDeleteBuffers(1, &name_);
}

SamplerState::~SamplerState() {
    if (!core_ || !core_->alive || !name_ || !core_->make_current()) return;
    core_->forget_sampler(name_);
    glDeleteSamplers(1, &name_);
}

// ---- Textures and views -----------------------------------------------------------------------

HResult Device::create_texture_2d(const Texture2DDesc& desc, const SubresourceData* initial,
                                  std::unique_ptr<Texture2D>* out) {
    // Releases what the caller's pointer held before anything can fail, so a failure leaves it
    // null.
    out->reset();
    if (!core_->make_current()) return kDeviceRemoved;
    std::shared_ptr<detail::GlTexture> tex;
    HResult result = core_->make_texture(desc, initial, &tex);
    if (Failed(result)) return result;
    // From here on the texture's destructor is the one that deletes the GL name.
    tex->core = core_;
    auto texture = std::unique_ptr<Texture2D>(new Texture2D());
    // Takes the completed description, not the caller's: a 64 x 64 texture asked for with 0 levels
    // reports 7.
    texture->desc_ = tex->desc;
    texture->tex_ = std::move(tex);
    *out = std::move(texture);
    return kOk;
}

// Makes no GL call, so it needs no current context: the view is a second owner of the texture's
// storage.
HResult Device::create_shader_resource_view(Texture2D* texture, std::unique_ptr<ShaderResourceView>* out) {
    out->reset();
    if (!texture || !(texture->desc_.bind_flags & kBindShaderResource)) return kInvalidArg;
    auto view = std::unique_ptr<ShaderResourceView>(new ShaderResourceView());
    // A plain pointer that does not keep the Texture2D alive; it may dangle once the texture is
    // released, so it must not be followed.
    view->owner_ = texture;
    view->tex_ = texture->tex_;
    *out = std::move(view);
    return kOk;
}

// The bind flag is enough to know the format is a colour one, since make_texture refuses render
// targets with depth or compressed formats.
HResult Device::create_render_target_view(Texture2D* texture, std::unique_ptr<RenderTargetView>* out) {
    out->reset();
    if (!texture || !(texture->desc_.bind_flags & kBindRenderTarget)) return kInvalidArg;
    auto view = std::unique_ptr<RenderTargetView>(new RenderTargetView());
    view->tex_ = texture->tex_;
    *out = std::move(view);
    return kOk;
}

// The bind flag likewise implies a depth format, because texture creation ties the two together.
HResult Device::create_depth_stencil_view(Texture2D* texture, std::unique_ptr<DepthStencilView>* out) {
    out->reset();
    if (!texture || !(texture->desc_.bind_flags & kBindDepthStencil)) return kInvalidArg;
    auto view = std::unique_ptr<DepthStencilView>(new DepthStencilView());
    view->tex_ = texture->tex_;
    *out = std::move(view);
    return kOk;
}

// ---- Buffers and samplers ---------------------------------------------------------------------

HResult Device::create_buffer(const BufferDesc& desc, const void* initial, std::unique_ptr<Buffer>* out) {
    out->reset();
    if (desc.byte_width == 0) return kInvalidArg;
    // Constant buffers are made of 16-byte registers: 32 bytes pass, 20 are refused.
    if ((desc.bind_flags & kBindConstantBuffer) && desc.byte_width % 16 != 0) return kInvalidArg;
    if (!core_->make_current()) return kDeviceRemoved;
    auto buffer = std::unique_ptr<Buffer>(new Buffer());
    buffer->desc_ = desc;
    glGenBuffers(1, &buffer->name_);
    // The copy-write target takes no part in drawing, so the vertex, index and uniform buffer
    // bindings stay as they are.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name_);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.byte_width, initial,
                 desc.usage == Usage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // Must be set before the error check: without the core the destructor would not delete the
    // name.
    buffer->core_ = core_;
    HResult result = detail::TakeGlError();
    if (Failed(result)) return result;  // the destructor gives the name back
    *out = std::move(buffer);
    return kOk;
}

HResult Device::create_sampler_state(const SamplerDesc& desc, std::unique_ptr<SamplerState>* out) {
    out->reset();
    auto valid_address = [](AddressMode m) {
        return static_cast<uint32_t>(m) >= 1 && static_cast<uint32_t>(m) <= 5;
    };
    // An anisotropy of 0 is let through and counts as 1 further down. The comparison function must
    // be valid whatever filter is asked for.
    if (!valid_address(desc.address_u) || !valid_address(desc.address_v) || !valid_address(desc.address_w) ||
        desc.max_anisotropy > 16 || !detail::ValidComparison(desc.comparison_func)) {
        return kInvalidArg;
    }
    if (!core_->make_current()) return kDeviceRemoved;
    auto sampler = std::unique_ptr<SamplerState>(new SamplerState());
    sampler->desc_ = desc;
    // Set together with the name before any parameter, so each failure after this point is cleaned
    // up by the destructor.
    sampler->core_ = core_;
    GLuint name = 0;
    glGenSamplers(1, &name);
    sampler->name_ = name;
    GLenum min_filter = 0, mag_filter = 0;
    bool anisotropic = false;
    detail::FilterToGl(desc.filter, &min_filter, &mag_filter, &anisotropic);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(detail::AddressToGl(desc.address_u)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(detail::AddressToGl(desc.address_v)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(detail::AddressToGl(desc.address_w)));
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.min_lod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.max_lod);
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mip_lod_bias);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.border_color);
    if (core_->max_anisotropy > 1.0f) {
        // Only anisotropic filters use the requested amount, held between 1 and the driver's
        // limit: 16 on a driver that stops at 8 gives 8, and a plain linear filter gives 1.
        float amount = anisotropic ? static_cast<float>(std::max(1u, desc.max_anisotropy)) : 1.0f;
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, std::min(amount, core_->max_anisotropy));
    }
    HResult result = detail::TakeGlError();
    if (Failed(result)) return result;
    *out = std::move(sampler);
    return kOk;
}

// ---- State objects ----------------------------------------------------------------------------

HResult Device::create_blend_state(const BlendDesc& desc, std::unique_ptr<BlendState>* out) {
    out->reset();
    auto valid_op = [](BlendOp op) { return static_cast<uint32_t>(op) >= 1 && static_cast<uint32_t>(op) <= 5; };
    for (const RenderTargetBlendDesc& rt : desc.render_target) {
        // Targets with blending off are not checked, so their factors and operations may hold any
        // value, and the description is stored with them as given.
        if (!rt.blend_enable) continue;
        if (!detail::ValidBlend(rt.src_blend) || !detail::ValidBlend(rt.dest_blend) ||
            !detail::ValidBlend(rt.src_blend_alpha) || !detail::ValidBlend(rt.dest_blend_alpha) ||
            !valid_op(rt.blend_op) || !valid_op(rt.blend_op_alpha)) {
            return kInvalidArg;
        }
    }
    auto state = std::unique_ptr<BlendState>(new BlendState());
    state->desc_ = desc;
    *out = std::move(state);
    return kOk;
}

HResult Device::create_depth_stencil_state(const DepthStencilDesc& desc, std::unique_ptr<DepthStencilState>* out) {
    out->reset();
    // Both faces and the depth function are checked whatever the description enables, so a state
    // with the tests off still needs valid values in these fields.
    for (const DepthStencilOpDesc* face : {&desc.front_face, &desc.back_face}) {
        if (!detail::ValidStencilOp(face->stencil_fail_op) || !detail::ValidStencilOp(face->stencil_depth_fail_op) ||
            !detail::ValidStencilOp(face->stencil_pass_op) || !detail::ValidComparison(face->stencil_func)) {
            return kInvalidArg;
        }
    }
    if (!detail::ValidComparison(desc.depth_func)) return kInvalidArg;
    auto state = std::unique_ptr<DepthStencilState>(new DepthStencilState());
    state->desc_ = desc;
    *out = std::move(state);
    return kOk;
}

HResult Device::create_rasterizer_state(const RasterizerDesc& desc, std::unique_ptr<RasterizerState>* out) {
    out->reset();
    uint32_t fill = static_cast<uint32_t>(desc.fill_mode), cull = static_cast<uint32_t>(desc.cull_mode);
    // The enums don't start at 0: fill modes are 2 and 3, cull modes 1 to 3. A zero-filled
    // description is therefore refused.
    if (fill < 2 || fill > 3 || cull < 1 || cull > 3) return kInvalidArg;
    auto state = std::unique_ptr<RasterizerState>(new RasterizerState());
    state->desc_ = desc;
    *out = std::move(state);
    return kOk;
}

// ---- Shaders and input layouts ----------------------------------------------------------------

namespace {

// Without clip control the vertex stage maps the device's clip space (y up, depth 0..1, rows
// top-down in the targets) to GL's: the text's main is renamed and wrapped. The #line keeps the
// compiler's line numbers those of the text.
std::string WithClipFixUp(const std::string& glsl) {
    // GLSL wants #version ahead of everything else, so the inserted lines go after it. It is
    // recognised only at the very first character of the text.
    size_t version_end = 0;
    if (glsl.compare(0, 8, "#version") == 0) {
        version_end = glsl.find('\n');
        version_end = version_end == std::string::npos ? glsl.size() : version_end + 1;
    }
    std::string text = glsl.substr(0, version_end);
    text += "#define main qx_vertex_main\n#line 2\n";
    text += glsl.substr(version_end);
    // The #undef lets the real main keep its name. Negating y puts the top of the image in GL's
    // row 0. Depth goes from 0..w to -w..w: with w = 2, a z of 0 becomes -2, 1 becomes 0 and 2
    // stays 2.
    text += "\n#undef main\nvoid main() {\n    qx_vertex_main();\n    gl_Position.y = -gl_Position.y;\n"
            "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n}\n";
    return text;
}

// Shared by both shader kinds. `log` may be null; it is emptied first, so it holds text only after
// a failed compile, not after a lost device.
HResult CompileStage(const std::shared_ptr<detail::DeviceCore>& core, const ShaderSource& source, bool vertex,
                     std::shared_ptr<detail::GlProgramStage>* out, std::string* log) {
    if (log) log->clear();
    if (!core->make_current()) return kDeviceRemoved;
    // Only vertex stages are rewritten, and only when the driver's clip control is missing or was
    // turned off.
    std::string text = (vertex && !core->clip_control) ? WithClipFixUp(source.glsl) : source.glsl;
    GLuint name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* pointer = text.c_str();
    glShaderSource(name, 1, &pointer, nullptr);
    glCompileShader(name);
    GLint ok = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (log) {
            GLint length = 0;
            glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
            // GL's length counts the closing zero; at least one byte is kept so that an empty log
            // is still a valid string.
            std::string text_log(static_cast<size_t>(length > 0 ? length : 1), '\0');
            glGetShaderInfoLog(name, length, nullptr, text_log.data());
            *log = text_log.c_str();
        }
        // No GlProgramStage owns the name yet, so nothing else would delete it.
        glDeleteShader(name);
        return kFail;
    }
    auto stage = std::make_shared<detail::GlProgramStage>();
    stage->core = core;
    stage->name = name;
    stage->vertex = vertex;
    // Keeps the caller's text, not the wrapped one, along with the input list that
    // create_input_layout matches against.
    stage->source = source;
    stage->serial = core->next_serial++;
    *out = std::move(stage);
    return kOk;
}

}  // namespace

HResult Device::create_vertex_shader(const ShaderSource& source, std::unique_ptr<VertexShader>* out,
                                     std::string* log) {
    out->reset();
    std::shared_ptr<detail::GlProgramStage> stage;
    HResult result = CompileStage(core_, source, true, &stage, log);
    if (Failed(result)) return result;
    auto shader = std::unique_ptr<VertexShader>(new VertexShader());
    shader->stage_ = std::move(stage);
    *out = std::move(shader);
    return kOk;
}

HResult Device::create_pixel_shader(const ShaderSource& source, std::unique_ptr<PixelShader>* out, std::string* log) {
    out->reset();
    std::shared_ptr<detail::GlProgramStage> stage;
    HResult result = CompileStage(core_, source, false, &stage, log);
    if (Failed(result)) return result;
    auto shader = std::unique_ptr<PixelShader>(new PixelShader());
    shader->stage_ = std::move(stage);
    *out = std::move(shader);
    return kOk;
}

// Gets the program through the core, as the header promises for draws, then asks GL where it
// placed each uniform. `members` must not be null and is emptied even when the link fails.
HResult Device::link_program(const VertexShader& vs, const PixelShader& ps, std::vector<UniformBlockMember>* members,
                             std::string* log) {
    members->clear();
    const GLuint program = core_->program(*vs.stage_, *ps.stage_);
    if (program == 0) {
        if (log != nullptr) *log = core_->last_error;
        return kFail;
    }
    GLint count = 0, name_max = 0, block_max = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &name_max);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH, &block_max);
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
        GLint block = -1, offset = -1;
        glGetActiveUniformsiv(program, 1, &i, GL_UNIFORM_BLOCK_INDEX, &block);
        // Samplers and other uniforms outside a block report block index -1 and are left out.
        if (block < 0) continue;
        glGetActiveUniformsiv(program, 1, &i, GL_UNIFORM_OFFSET, &offset);
        GLsizei length = 0;
        // GL's maximum already counts the closing zero; the extra byte keeps the buffer from being
        // empty when the maximum is 0. The resize then cuts the string to the length GL wrote,
        // which leaves the zero out.
        std::string name(static_cast<size_t>(name_max) + 1, '\0');
        glGetActiveUniformName(program, i, name_max + 1, &length, name.data());
        name.resize(static_cast<size_t>(length));
        // GL reports an array by its first element, so "lights[0]" is listed as "lights". An index
        // in the middle of a name stays.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        std::string block_name(static_cast<size_t>(block_max) + 1, '\0');
        glGetActiveUniformBlockName(program, static_cast<GLuint>(block), block_max + 1, &length, block_name.data());
        block_name.resize(static_cast<size_t>(length));
        members->push_back({block_name, name, static_cast<uint32_t>(offset < 0 ? 0 : offset)});
    }
    return kOk;
}

// Walks the shader's inputs, not the elements: an input without an element fails the call, while
// elements that no input asks for are passed over. A shader without inputs gets an empty layout.
HResult Device::create_input_layout(const InputElement* elements, uint32_t count, const VertexShader& shader,
                                    std::unique_ptr<InputLayout>* out) {
    out->reset();
    const std::vector<InputSemantic>& inputs = shader.stage_->source.inputs;
    auto layout = std::unique_ptr<InputLayout>(new InputLayout());
    for (uint32_t location = 0; location < inputs.size(); ++location) {
        const InputElement* found = nullptr;
        // The first match wins; a later element with the same semantic has no effect.
        for (uint32_t i = 0; i < count && !found; ++i) {
            if (elements[i].semantic_index == inputs[location].index &&
                strcasecmp(elements[i].semantic_name.c_str(), inputs[location].name.c_str()) == 0) {
                found = &elements[i];
            }
        }
        // Only input slot 0 is accepted, as the context binds a single vertex buffer. Zero
        // components marks a format that can't feed a vertex attribute.
        if (!found || found->input_slot != 0 || detail::VertexFormatToGl(found->format).components == 0) {
            return kInvalidArg;
        }
        // The location is the input's position in the shader's list, so the order of that list
        // must agree with the attribute locations in the GLSL text.
        layout->attributes_.push_back({location, found->format, found->aligned_byte_offset});
    }
    *out = std::move(layout);
    return kOk;
}

}  // namespace platform::gpu
