// The device: context creation on a back end, capabilities, the feature level, and the core's
// caches of framebuffers and linked programs.
#include <algorithm>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/gpu/core.h"

namespace platform::gpu {

namespace detail {
namespace {

// The software rasteriser allocates and frees a block of shaded vertices for every part of every
// draw. With the C library's default thresholds the freed top of the heap goes back to the kernel
// each time and the next draw faults its pages in again (some 130,000 page faults in a few seconds
// of drawing 20,000 sprites a frame). Once per process: freed memory up to 64 MB stays in the heap,
// and blocks up to 4 MB come from the heap instead of mappings of their own.
void KeepFreedHeapForSoftwareRasteriser() {
#if defined(__GLIBC__)
    // A function-local static runs its initialiser on the first call only, so later software
    // devices skip the mallopt calls. Setting either threshold also stops glibc from adjusting it
    // on its own.
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)done;
#endif
}

// The core whose context this thread last made current through the layer.
thread_local DeviceCore* t_current = nullptr;
// Incremented before use, so the first device created gets 1 and 0 stays the mark of a core that
// has not finished creation.
uint32_t g_generation = 0;

// Needs a current context. A core profile hands out extension names one by one rather than as a
// single string; comparing whole names keeps a longer name with the same beginning from matching.
bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// Tested from the largest down, so a size between two steps takes the lower one: 8192 gives
// Level_10_0, 5000 gives Level_9_3, and anything under 4096 gives Level_9_1.
FeatureLevel LevelForTextureSize(GLint size) {
    if (size >= 16384) return FeatureLevel::Level_11_0;
    if (size >= 8192) return FeatureLevel::Level_10_0;
    if (size >= 4096) return FeatureLevel::Level_9_3;
    return FeatureLevel::Level_9_1;
}

// A case-sensitive substring search, because drivers surround the name with version details. An
// empty renderer string matches nothing and so counts as hardware.
bool IsSoftwareRenderer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Skips the back end when this thread's cached pointer already names this core. The cache holds
// only while contexts are switched through here; a switch made elsewhere would leave it stale.
bool DeviceCore::make_current() {
    if (!alive) return false;
    if (t_current == this) return true;
    if (!backend->make_current()) return false;
    t_current = this;
    return true;
}

GLuint DeviceCore::framebuffer(const std::array<const GlTexture*, 4>& colors, const GlTexture* depth) {
    // The key is the serials by slot, with 0 for an empty slot; next_serial starts at 1, so 0 is
    // free for that. The same textures in other slots make another framebuffer.
    Fbo key;
    for (size_t i = 0; i < 4; ++i) key.colors[i] = colors[i] ? colors[i]->serial : 0;
    key.depth = depth ? depth->serial : 0;
    for (const Fbo& f : fbos) {
        if (f.colors == key.colors && f.depth == key.depth) return f.name;
    }
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // Bound only to attach the textures (nothing is written); the next draw binds its own again.
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    dirty |= kDirtyTargets;
    GLenum draw_buffers[4];
    GLenum read_buffer = GL_NONE;
    for (GLenum i = 0; i < 4; ++i) {
        // Empty slots stay GL_NONE, keeping output i tied to slot i. With textures in slots 1 and
        // 2 the draw list is NONE, 1, 2, NONE and the read buffer is attachment 1.
        draw_buffers[i] = GL_NONE;
        if (!colors[i]) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colors[i]->target, colors[i]->name, 0);
        draw_buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        if (read_buffer == GL_NONE) read_buffer = GL_COLOR_ATTACHMENT0 + i;
    }
    if (depth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth->target, depth->name, 0);
    glDrawBuffers(4, draw_buffers);
    // With depth alone this sets GL_NONE. The default read buffer is colour attachment 0, which
    // has no image in that case and would make the framebuffer incomplete.
    glReadBuffer(read_buffer);
    // A failed combination is deleted and not cached, so asking for it again repeats the whole
    // attempt, unlike program(), which remembers failures.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &name);
        last_error = "the render targets do not form a complete framebuffer (sizes or sample counts differ)";
        return 0;
    }
    key.name = name;
    fbos.push_back(key);
    return name;
}

bool DeviceCore::bind_draw_framebuffer(const std::array<const GlTexture*, 4>& colors, const GlTexture* depth,
                                       bool tracked_writes) {
    const bool window = depth == nullptr && std::all_of(colors.begin(), colors.end(), [](auto* c) { return !c; });
    const GLuint fbo = window ? 0 : framebuffer(colors, depth);
    if (!window && !fbo) return false;
    // Runs after the framebuffer is known to exist, so a failed call leaves the textures' clear
    // knowledge as it was.
    if (!tracked_writes) {
        for (const GlTexture* c : colors) {
            if (c) c->cleared = GlTexture::Cleared{};
        }
    }
    // Needed even after framebuffer() succeeds: a cache hit there binds nothing.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    dirty |= kDirtyTargets;
    return true;
}

void DeviceCore::bind_texture_for_writing(const GlTexture& tex) {
    // Possible through a const reference because `cleared` is mutable. It is reset before the
    // caller writes, so no later clear can rely on the old contents.
    tex.cleared = GlTexture::Cleared{};
    // The scratch unit is still the active one on return, so code that binds a texture for a stage
    // must select its own unit first.
    glActiveTexture(kScratchUnit);
    glBindTexture(tex.target, tex.name);
}

// Looks the pair up by stage serials and links it on first use. Failed links are cached too: the
// first call leaves the driver's log in last_error, later ones a short message, and all return 0
// without linking again.
GLuint DeviceCore::program(const GlProgramStage& vs, const GlProgramStage& ps) {
    for (const Program& p : programs) {
        if (p.vs == vs.serial && p.ps == ps.serial) {
            if (!p.linked) last_error = "the shaders do not link";
            return p.linked ? p.name : 0;
        }
    }
    Program entry;
    entry.vs = vs.serial;
    entry.ps = ps.serial;
    entry.name = glCreateProgram();
    glAttachShader(entry.name, vs.name);
    glAttachShader(entry.name, ps.name);
    glLinkProgram(entry.name);
    GLint ok = GL_FALSE;
    glGetProgramiv(entry.name, GL_LINK_STATUS, &ok);
    entry.linked = ok == GL_TRUE;
    if (!entry.linked) {
        GLint length = 0;
        glGetProgramiv(entry.name, GL_INFO_LOG_LENGTH, &length);
        // At least one byte is allocated, so a driver that reports no log still yields a valid
        // empty string; going through c_str() below cuts the text at its terminator.
        std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(entry.name, length, nullptr, log.data());
        last_error = "link failed: " + std::string(log.c_str());
    } else {
        // GLSL 330 cannot name binding points in the text: blocks and samplers are tied to the
        // renderer's slots by name here, once per program.
        glUseProgram(entry.name);
        // glUniform1i below writes to the program in use, hence the switch above. It is recorded
        // here so that the comparison made by draw stays true.
        current_program = entry.name;
        for (const GlProgramStage* stage : {&vs, &ps}) {
            // Keeps the two stages' blocks apart: slot 2 is point 2 for the vertex stage and point
            // 18 for the pixel stage. Samplers get no such offset, so equal slots in both stages
            // mean the same texture unit.
            GLuint base = stage->vertex ? 0 : kPixelBindingBase;
            for (const ShaderBinding& b : stage->source.constant_buffers) {
                GLuint index = glGetUniformBlockIndex(entry.name, b.name.c_str());
                // A block the linker dropped as unused has no index, which is not an error; the
                // same goes for a sampler location of -1 below.
                if (index != GL_INVALID_INDEX) glUniformBlockBinding(entry.name, index, base + b.slot);
            }
            for (const ShaderBinding& b : stage->source.samplers) {
                GLint location = glGetUniformLocation(entry.name, b.name.c_str());
                if (location >= 0) glUniform1i(location, static_cast<GLint>(b.slot));
            }
        }
    }
    programs.push_back(entry);
    return entry.linked ? entry.name : 0;
}

// The serial must not be 0, which would match every framebuffer with an empty slot. Since serials
// are not reused, entries naming this texture could never be found again.
void DeviceCore::forget_texture(uint64_t serial) {
    for (size_t i = 0; i < fbos.size();) {
        const Fbo& f = fbos[i];
        bool uses = f.depth == serial;
        for (uint64_t c : f.colors) uses = uses || c == serial;
        if (!uses) {
            ++i;
            continue;
        }
        glDeleteFramebuffers(1, &fbos[i].name);
        // The last entry fills the gap and `i` stays put, so the moved entry is examined next.
        fbos[i] = fbos.back();
        fbos.pop_back();
        // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so the next draw has
        // to bind its targets again.
        dirty |= kDirtyTargets;
    }
}

// One stage can be part of several programs, so the whole list is walked, with the same
// swap-and-pop as forget_texture.
void DeviceCore::forget_stage(uint64_t serial) {
    for (size_t i = 0; i < programs.size();) {
        if (programs[i].vs != serial && programs[i].ps != serial) {
            ++i;
            continue;
        }
        // GL delays deleting a program that is in use. Unbinding it first frees it at once, and
        // zeroing current_program keeps a new program that receives the same name from passing as
        // already bound.
        if (programs[i].name == current_program) {
            glUseProgram(0);
            current_program = 0;
        }
        glDeleteProgram(programs[i].name);
        programs[i] = programs.back();
        programs.pop_back();
    }
}

// GL may hand a deleted name to a new buffer, so a name left in the bound state could silently
// refer to the wrong one.
void DeviceCore::forget_buffer(GLuint name) {
    if (bound.vertex_buffer == name) bound.vertex_buffer = 0;
    if (bound.index_buffer == name) bound.index_buffer = 0;
    for (GLuint& b : bound.vs_cbuffers) b = b == name ? 0 : b;
    for (GLuint& b : bound.ps_cbuffers) b = b == name ? 0 : b;
    dirty |= kDirtyVertex | kDirtyCBuffers;
}

void DeviceCore::forget_sampler(GLuint name) {
    for (GLuint& s : bound.samplers) s = s == name ? 0 : s;
    dirty |= kDirtySamplers;
}

// A second call does nothing. When the context cannot be made current, the GL deletions are
// skipped but the caches are still emptied and the context destroyed.
void DeviceCore::shut_down() {
    if (!alive) return;
    if (make_current()) {
        // Drops the last references to some textures and stages while `alive` is still true and
        // the context current; once it is false their destructors skip the GL calls.
        bound = BoundState{};
        for (const Fbo& f : fbos) glDeleteFramebuffers(1, &f.name);
        for (const Program& p : programs) glDeleteProgram(p.name);
        if (vao) glDeleteVertexArrays(1, &vao);
        glFinish();
    }
    fbos.clear();
    programs.clear();
    vao = 0;
    backend->destroy_context();
    alive = false;
    // Otherwise a later core allocated at the same address would be taken for current without its
    // context being bound.
    if (t_current == this) t_current = nullptr;
}

}  // namespace detail

// ---- Device -----------------------------------------------------------------------------------

HResult Device::create(const DeviceOptions& options, std::unique_ptr<Device>* out, std::string* error) {
    // Destroys any device the caller still holds in `out` before the new context is made, and
    // leaves it null on every failure path.
    out->reset();
    std::string why;
    std::unique_ptr<detail::Backend> backend = options.backend == Backend::Window
                                                   ? detail::CreateSdlBackend(options.sdl_window, options.driver, &why)
                                                   : detail::CreateEglBackend(options.driver, &why);
    if (!backend) {
        if (error) *error = why;
        return kFail;
    }
    auto core = std::make_shared<detail::DeviceCore>();
    core->backend = std::move(backend);
    // Must come before make_current(), which refuses a core that is not alive.
    core->alive = true;
    if (!core->make_current()) {
        core->backend->destroy_context();
        if (error) *error = "the new context cannot be made current";
        return kFail;
    }
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    core->renderer = renderer ? renderer : "";
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    core->vendor = vendor ? vendor : "";
    core->driver = detail::IsSoftwareRenderer(core->renderer) ? DriverType::Software : DriverType::Hardware;
    // A hardware request that lands on a software rasteriser fails, so that the caller's own
    // fallback to the software driver runs and says so.
    const char* refusal = nullptr;
    // Versions are compared as two digits: 3.3 becomes 33 and 4.5 becomes 45. If both refusals
    // apply, the one about the missing hardware driver is reported.
    if (major * 10 + minor < 33) refusal = "the driver has no GL 3.3 core";
    if (options.driver == DriverType::Hardware && core->driver == DriverType::Software) {
        refusal = "no hardware driver";
    }
    if (refusal) {
        core->shut_down();
        if (error) *error = refusal;
        return kFail;
    }
    if (core->driver == DriverType::Software) detail::KeepFreedHeapForSoftwareRasteriser();
    bool gl45 = major * 10 + minor >= 45;
    core->clip_control = options.allow_clip_control && (gl45 || detail::HasExtension("GL_ARB_clip_control"));
    if (core->clip_control) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    core->has_reset_status = gl45 || detail::HasExtension("GL_KHR_robustness");
    if (gl45 || detail::HasExtension("GL_EXT_texture_filter_anisotropic") ||
        detail::HasExtension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &core->max_anisotropy);
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &core->max_texture_size);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &core->max_color_samples);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &core->max_depth_samples);
    // A forced level of 0 means none; any other value is cast as given, without comparing it with
    // what the driver can do.
    core->level = options.forced_feature_level ? static_cast<FeatureLevel>(options.forced_feature_level)
                                               : detail::LevelForTextureSize(core->max_texture_size);
    core->generation = ++detail::g_generation;
    // A core profile cannot draw without a vertex array object. This one stays for the device's
    // life, which is why enabled_attributes can track its state.
    glGenVertexArrays(1, &core->vao);
    glBindVertexArray(core->vao);
    // GL's default alignment of 4 would expect padded rows: a tight row of 3 one-byte texels would
    // be read as 4 bytes, shearing the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Empties the error queue, so that the next check does not blame its own call for something
    // left over from set-up.
    detail::TakeGlError();

    std::unique_ptr<Device> device(new Device());
    device->core_ = core;
    device->context_.reset(new Context(core));
    *out = std::move(device);
    return kOk;
}

Device::~Device() {
    // The context goes first, while the core is alive and GL calls still work. Objects that
    // callers still hold keep the core's shell, not the GL context.
    context_.reset();
    if (core_) core_->shut_down();
}

Context& Device::immediate_context() { return *context_; }
FeatureLevel Device::feature_level() const { return core_->level; }
DriverType Device::driver_type() const { return core_->driver; }
std::string Device::adapter_description() const { return core_->renderer; }
std::string Device::adapter_vendor() const { return core_->vendor; }
bool Device::has_clip_control() const { return core_->clip_control; }
uint32_t Device::generation() const { return core_->generation; }
OutputDesc Device::output() const { return core_->backend->output(); }

HResult Device::device_removed_reason() const {
    // The first reason found is kept, since GL may report a reset once and then return to
    // GL_NO_ERROR. A simulated reason takes the same path.
    if (core_->removed != kOk) return core_->removed;
    if (core_->has_reset_status && core_->make_current()) {
        GLenum status = glGetGraphicsResetStatus();
        if (status == GL_GUILTY_CONTEXT_RESET) core_->removed = kDeviceReset;
        else if (status != GL_NO_ERROR) core_->removed = kDeviceRemoved;
    }
    return core_->removed;
}

void Device::simulate_device_removed(HResult reason) { core_->removed = reason; }

HResult Device::check_multisample_quality_levels(Format format, uint32_t sample_count, uint32_t* levels) {
    *levels = 0;
    detail::GlTexelFormat f = detail::TexelFormatToGl(format);
    // Only formats that cannot be multisampled and a count of 0 are errors; an unsupported count
    // returns kOk with 0 levels.
    if (!f.internal_format || f.compressed || sample_count == 0) return kInvalidArg;
    if (sample_count == 1) {
        *levels = 1;
        return kOk;
    }
    GLint limit = f.depth ? core_->max_depth_samples : core_->max_color_samples;
    // A power of two shares no bit with the number below it: 4 & 3 is 0, while 6 & 5 is 4. With a
    // limit of 8, a count of 4 gives one level, and 6 or 16 give none.
    bool power_of_two = (sample_count & (sample_count - 1)) == 0;
    *levels = (power_of_two && static_cast<GLint>(sample_count) <= limit) ? 1 : 0;
    return kOk;
}

}  // namespace platform::gpu
