// The immediate context: binding calls record what they are given, and `apply` brings GL up to
// date before a draw, touching only what changed (the dirty bits of the core). The layer is the
// only code that talks to GL on this context, so what it last set is what GL holds.
#include <algorithm>
#include <cmath>

#include "platform/gpu/core.h"

namespace platform::gpu {

using detail::BoundState;
using detail::DeviceCore;
using detail::GlTexture;

namespace {

// Lays the whole recorded blend description onto GL at once, so it runs when the blend bit is
// dirty and assumes nothing about the values GL held before. A clear sets the colour mask of
// target 0 itself and marks the blend bit, which brings the masks back here at the next draw.
void ApplyBlend(const BoundState& b) {
    // GL 3.3 has per-target enables and write masks but one set of factors: target 0's factors
    // hold for all (the renderer never asks for independent blending).
    const RenderTargetBlendDesc& rt0 = b.blend.render_target[0];
    for (GLuint i = 0; i < Context::kRenderTargets; ++i) {
        // Without independent blending, target 0's enable and write mask are copied to all the
        // targets; leaving the others alone would keep whatever an earlier state gave them.
        const RenderTargetBlendDesc& rt = b.blend.independent_blend_enable ? b.blend.render_target[i] : rt0;
        if (rt.blend_enable) glEnablei(GL_BLEND, i);
        else glDisablei(GL_BLEND, i);
        // The write mask is one bit per channel: 1 red, 2 green, 4 blue, 8 alpha. A mask of 7
        // therefore writes colour and leaves the target's alpha as it was.
        glColorMaski(i, (rt.render_target_write_mask & 1) != 0, (rt.render_target_write_mask & 2) != 0,
                     (rt.render_target_write_mask & 4) != 0, (rt.render_target_write_mask & 8) != 0);
    }
    glBlendFuncSeparate(detail::BlendToGl(rt0.src_blend), detail::BlendToGl(rt0.dest_blend),
                        detail::BlendToGl(rt0.src_blend_alpha), detail::BlendToGl(rt0.dest_blend_alpha));
    glBlendEquationSeparate(detail::BlendOpToGl(rt0.blend_op), detail::BlendOpToGl(rt0.blend_op_alpha));
    glBlendColor(b.blend_factor[0], b.blend_factor[1], b.blend_factor[2], b.blend_factor[3]);
    if (b.blend.alpha_to_coverage_enable) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    // All 32 bits set means that no sample is masked out, so the test is switched off instead of
    // being run with a mask that passes everything.
    if (b.sample_mask != 0xFFFFFFFF) {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, b.sample_mask);
    } else {
        glDisable(GL_SAMPLE_MASK);
    }
}

// Sets the depth and stencil state from the recorded description. GL writes no depth while the
// depth test is off, so depth_write_all has an effect only together with depth_enable. The depth
// and stencil write masks also govern clears, which is why the depth clear overrides both and
// marks the depth bit dirty.
void ApplyDepthStencil(const BoundState& b) {
    const DepthStencilDesc& d = b.depth_stencil;
    if (d.depth_enable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(detail::ComparisonToGl(d.depth_func));
    glDepthMask(d.depth_write_all ? GL_TRUE : GL_FALSE);
    if (d.stencil_enable) glEnable(GL_STENCIL_TEST);
    else glDisable(GL_STENCIL_TEST);
    // Front and back faces have their own functions and operations but share the reference value
    // and the two masks. The reference is cut to 8 bits, so 0x1FF compares as 0xFF.
    const std::pair<GLenum, const DepthStencilOpDesc*> faces[] = {{GL_FRONT, &d.front_face}, {GL_BACK, &d.back_face}};
    for (const auto& [face, ops] : faces) {
        glStencilFuncSeparate(face, detail::ComparisonToGl(ops->stencil_func), static_cast<GLint>(b.stencil_ref & 0xFF),
                              d.stencil_read_mask);
        glStencilOpSeparate(face, detail::StencilOpToGl(ops->stencil_fail_op),
                            detail::StencilOpToGl(ops->stencil_depth_fail_op), detail::StencilOpToGl(ops->stencil_pass_op));
    }
    glStencilMask(d.stencil_write_mask);
}

// Sets the rasterizer state. The scissor test's on/off switch belongs here and its rectangle to
// the scissor bit, so code that turns the test off must mark the raster bit, and code that changes
// the rectangle must mark the scissor bit too.
void ApplyRaster(const DeviceCore& core, const RasterizerDesc& r) {
    glPolygonMode(GL_FRONT_AND_BACK, r.fill_mode == FillMode::Wireframe ? GL_LINE : GL_FILL);
    if (r.cull_mode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(r.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // Facing is judged on screen. Under clip control GL judges it in the device's own clip
    // space, so clockwise stays clockwise; the vertex-stage fix-up mirrors y, which swaps the
    // winding GL sees.
    bool ccw_front = r.front_counter_clockwise;
    // For example, with front_counter_clockwise false and no clip control, the flag flips to true
    // and GL gets GL_CCW: triangles clockwise on screen reach GL mirrored, thus counter-clockwise,
    // and still count as front.
    if (!core.clip_control) ccw_front = !ccw_front;
    glFrontFace(ccw_front ? GL_CCW : GL_CW);
    // glPolygonOffset takes the slope factor first and the constant units second, the reverse of
    // the order in which the condition names them.
    if (r.depth_bias != 0 || r.slope_scaled_depth_bias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(r.slope_scaled_depth_bias, static_cast<float>(r.depth_bias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // The senses are opposite: GL clips at the near and far planes unless depth clamping is on, so
    // enabling depth clip means disabling the clamp.
    if (r.depth_clip_enable) glDisable(GL_DEPTH_CLAMP);
    else glEnable(GL_DEPTH_CLAMP);
    if (r.scissor_enable) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
    if (r.multisample_enable) glEnable(GL_MULTISAMPLE);
    else glDisable(GL_MULTISAMPLE);
}

// Rebuilds the attribute pointers from the recorded layout, buffer, stride and offset. A change to
// any one of them needs the whole rebuild, because GL stores the buffer, stride and start address
// together in each attribute.
void ApplyVertexInput(DeviceCore& core) {
    const BoundState& b = core.bound;
    // Must come before the pointer calls: each one captures the buffer bound to GL_ARRAY_BUFFER at
    // that moment, and its pointer argument is then a byte offset into that buffer. An attribute
    // at offset 12 in a buffer bound at offset 256 starts at byte 268.
    glBindBuffer(GL_ARRAY_BUFFER, b.vertex_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.index_buffer);  // kept by the vertex array object
    uint32_t enabled = 0;
    if (b.vertex_buffer) {
        for (const InputLayout::Attribute& a : b.layout) {
            detail::GlVertexFormat f = detail::VertexFormatToGl(a.format);
            auto pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(b.offset + a.offset));
            if (f.integer) {
                glVertexAttribIPointer(a.location, f.components, f.type, static_cast<GLsizei>(b.stride), pointer);
            } else {
                glVertexAttribPointer(a.location, f.components, f.type, f.normalized ? GL_TRUE : GL_FALSE,
                                      static_cast<GLsizei>(b.stride), pointer);
            }
            enabled |= 1u << a.location;
        }
    }
    // Only the differences from the last set are sent. If locations 0, 1 and 2 were on (mask 7)
    // and the new layout uses 0 and 2 (mask 5), location 1 is disabled and nothing else is called.
    // With no vertex buffer the new mask is 0, so every array that was on goes off.
    for (GLuint i = 0; i < 32; ++i) {
        uint32_t bit = 1u << i;
        if ((enabled & bit) && !(core.enabled_attributes & bit)) glEnableVertexAttribArray(i);
        if (!(enabled & bit) && (core.enabled_attributes & bit)) glDisableVertexAttribArray(i);
    }
    core.enabled_attributes = enabled;
}

// Brings the GL state up to date for drawing into the bound targets. False when there is no
// target or the targets do not make a framebuffer.
bool ApplyTargets(DeviceCore& core) {
    const BoundState& b = core.bound;
    // Empty slots stay null instead of being closed up, so a texture in slot 2 remains attachment
    // 2. A depth target without any colour target is enough to draw into.
    std::array<const GlTexture*, 4> colors{};
    bool any = b.depth != nullptr;
    for (size_t i = 0; i < 4; ++i) {
        colors[i] = b.colors[i].get();
        any = any || colors[i];
    }
    if (!any) {
        core.last_error = "no render target is bound";
        return false;
    }
    // Tracked: whatever writes through this binding is a draw, which marks what it reaches.
    return core.bind_draw_framebuffer(colors, b.depth.get(), true);
}

// The attachments through which `tex` is cleared or read: the bound targets when `tex` is their
// first colour target, so that a clear or read-back between draws keeps the framebuffer the draws
// use (a software rasteriser finishes its queued work whenever the draw framebuffer changes, which
// split a frame into a clear pass and a drawing pass); else, or when the bound targets do not make
// a framebuffer (`fallback`), `tex` alone.
struct Attachments {
    std::array<const GlTexture*, 4> colors{};
    const GlTexture* depth = nullptr;
};
// Attachment 0 is `tex` in either case, so callers can clear or read colour attachment 0 without
// asking which set they got. The pointers do not own the textures; the bound state or the caller
// keeps them alive. Callers try fallback false first and true second.
Attachments TargetAttachments(const DeviceCore& core, const GlTexture* tex, bool fallback) {
    const BoundState& b = core.bound;
    Attachments a;
    if (!fallback && b.colors[0].get() == tex) {
        for (size_t i = 0; i < 4; ++i) a.colors[i] = b.colors[i].get();
        a.depth = b.depth.get();
    } else {
        a.colors[0] = tex;
    }
    return a;
}

// Sends the recorded state whose dirty bits are set, then clears those bits. Any code that changes
// GL state behind this function's back has to mark the matching bit, or the next draw runs with
// the changed state.
bool Apply(DeviceCore& core) {
    BoundState& b = core.bound;
    uint32_t dirty = core.dirty;
    if (dirty & detail::kDirtyVertex) ApplyVertexInput(core);
    if (dirty & detail::kDirtyCBuffers) {
        // The stages share GL's one range of uniform buffer bindings: vertex slot s sits at
        // binding s and pixel slot s at kPixelBindingBase + s. Unused slots hold name 0, which
        // unbinds what was there.
        for (GLuint s = 0; s < Context::kConstantSlots; ++s) {
            glBindBufferBase(GL_UNIFORM_BUFFER, s, b.vs_cbuffers[s]);
            glBindBufferBase(GL_UNIFORM_BUFFER, detail::kPixelBindingBase + s, b.ps_cbuffers[s]);
        }
    }
    if (dirty & detail::kDirtyTextures) {
        for (GLuint s = 0; s < Context::kStages; ++s) {
            glActiveTexture(GL_TEXTURE0 + s);
            glBindTexture(GL_TEXTURE_2D, b.textures[s] ? b.textures[s]->name : 0);
        }
    }
    if (dirty & detail::kDirtySamplers) {
        for (GLuint s = 0; s < Context::kStages; ++s) glBindSampler(s, b.samplers[s]);
    }
    if (dirty & detail::kDirtyBlend) ApplyBlend(b);
    if (dirty & detail::kDirtyDepth) ApplyDepthStencil(b);
    if (dirty & detail::kDirtyRaster) ApplyRaster(core, b.raster);
    if (dirty & detail::kDirtyViewport) {
        const Viewport& v = b.viewport;
        // GL takes whole pixels here, so the float viewport is rounded to the nearest, halves away
        // from zero: a width of 639.5 becomes 640.
        glViewport(static_cast<GLint>(std::lround(v.top_left_x)), static_cast<GLint>(std::lround(v.top_left_y)),
                   static_cast<GLsizei>(std::lround(v.width)), static_cast<GLsizei>(std::lround(v.height)));
        glDepthRange(v.min_depth, v.max_depth);
    }
    if (dirty & detail::kDirtyScissor) {
        const Rect& r = b.scissor;
        // GL rejects a negative width or height and would keep the previous rectangle. An inverted
        // rectangle, say left 100 and right 40, becomes 0 wide instead and lets nothing through.
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
    // Targets last: without them the states above still reach GL, and the targets stay dirty.
    core.dirty = dirty & detail::kDirtyTargets;
    if (!(dirty & detail::kDirtyTargets)) return true;
    // On failure the target bit stays set while the others are already cleared, so the next draw
    // tries the targets again without resending the rest.
    if (!ApplyTargets(core)) return false;
    core.dirty = 0;
    return true;
}

}  // namespace

// ---- Binding ----------------------------------------------------------------------------------

void Context::ia_set_input_layout(const InputLayout* layout) {
    // Kept apart from the attribute list because a layout with no attributes and no layout at all
    // both leave the list empty, and the draw check has to tell them apart.
    core_->bound.has_layout = layout != nullptr;
    core_->bound.layout = layout ? layout->attributes() : std::vector<InputLayout::Attribute>{};
    core_->dirty |= detail::kDirtyVertex;
}

void Context::ia_set_vertex_buffer(const Buffer* buffer, uint32_t stride, uint32_t offset) {
    core_->bound.vertex_buffer = buffer ? buffer->name_ : 0;
    core_->bound.stride = stride;
    core_->bound.offset = offset;
    core_->dirty |= detail::kDirtyVertex;
}

// Sets no dirty bit: the topology is not GL state but an argument of the draw call, and
// PrepareDraw translates it afresh for each draw.
void Context::ia_set_primitive_topology(Topology topology) { core_->bound.topology = topology; }

void Context::ia_set_index_buffer(const Buffer* buffer) {
    const GLuint name = buffer ? buffer->name_ : 0;
    // The index binding shares the vertex bit, so a change costs a rebuild of all the attribute
    // pointers. Setting the same buffer again is common enough between draws to be worth skipping.
    if (core_->bound.index_buffer == name) return;
    core_->bound.index_buffer = name;
    core_->dirty |= detail::kDirtyVertex;
}

// No dirty bit is needed for either shader setter: each draw looks up the program for the current
// pair and compares it with the one in use.
void Context::vs_set_shader(const VertexShader* shader) {
    core_->bound.vs = shader ? shader->stage_ : nullptr;
}

void Context::ps_set_shader(const PixelShader* shader) {
    core_->bound.ps = shader ? shader->stage_ : nullptr;
}

void Context::vs_set_constant_buffer(uint32_t slot, const Buffer* buffer) {
    // A slot out of range is ignored without an error, as in the other slot and stage setters
    // below.
    if (slot >= kConstantSlots) return;
    core_->bound.vs_cbuffers[slot] = buffer ? buffer->name_ : 0;
    core_->dirty |= detail::kDirtyCBuffers;
}

void Context::ps_set_constant_buffer(uint32_t slot, const Buffer* buffer) {
    if (slot >= kConstantSlots) return;
    core_->bound.ps_cbuffers[slot] = buffer ? buffer->name_ : 0;
    core_->dirty |= detail::kDirtyCBuffers;
}

void Context::ps_set_shader_resource(uint32_t stage, const ShaderResourceView* view) {
    if (stage >= kStages) return;
    core_->bound.textures[stage] = view ? view->tex_ : nullptr;
    core_->dirty |= detail::kDirtyTextures;
}

void Context::ps_set_sampler(uint32_t stage, const SamplerState* sampler) {
    if (stage >= kStages) return;
    core_->bound.samplers[stage] = sampler ? sampler->name_ : 0;
    core_->dirty |= detail::kDirtySamplers;
}

void Context::om_set_render_targets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) {
    // Replaces the whole set of targets: slots at or past `count` are emptied, not kept. With a
    // count of 1, whatever was bound in slot 1 and up is released.
    for (uint32_t i = 0; i < kRenderTargets; ++i) {
        core_->bound.colors[i] = (i < count && views && views[i]) ? views[i]->tex_ : nullptr;
    }
    core_->bound.depth = depth ? depth->tex_ : nullptr;
    core_->dirty |= detail::kDirtyTargets;
}

void Context::om_set_blend_state(const BlendState* state, const float blend_factor[4], uint32_t sample_mask) {
    // The description is copied, so the state object is not consulted again at draw time. Null
    // selects the default description, and a null blend factor gives 1 in all four components.
    core_->bound.blend = state ? state->desc() : BlendDesc{};
    for (int i = 0; i < 4; ++i) core_->bound.blend_factor[i] = blend_factor ? blend_factor[i] : 1.0f;
    core_->bound.sample_mask = sample_mask;
    core_->dirty |= detail::kDirtyBlend;
}

void Context::om_set_depth_stencil_state(const DepthStencilState* state, uint32_t stencil_ref) {
    core_->bound.depth_stencil = state ? state->desc() : DepthStencilDesc{};
    core_->bound.stencil_ref = stencil_ref;
    core_->dirty |= detail::kDirtyDepth;
}

void Context::rs_set_state(const RasterizerState* state) {
    core_->bound.raster = state ? state->desc() : RasterizerDesc{};
    core_->dirty |= detail::kDirtyRaster;
}

void Context::rs_set_viewport(const Viewport& viewport) {
    core_->bound.viewport = viewport;
    core_->dirty |= detail::kDirtyViewport;
}

void Context::rs_set_scissor_rect(const Rect& rect) {
    core_->bound.scissor = rect;
    core_->dirty |= detail::kDirtyScissor;
}

const Viewport& Context::bound_viewport() const { return core_->bound.viewport; }
const Rect& Context::bound_scissor_rect() const { return core_->bound.scissor; }
bool Context::bound_scissor_enable() const { return core_->bound.raster.scissor_enable; }

const std::string& Context::last_error() const { return core_->last_error; }

// ---- Drawing ----------------------------------------------------------------------------------

namespace {

// Checks what a draw needs and brings the program and the GL state up to date; false (with the
// reason in last_error) when nothing can be drawn. `mode` receives the GL primitive.
bool PrepareDraw(DeviceCore& core, GLenum* mode) {
    // Cleared first, so that a reason left by an earlier failed draw is not taken for this one's.
    core.last_error.clear();
    if (!core.make_current()) {
        core.last_error = "the device is gone";
        return false;
    }
    BoundState& b = core.bound;
    // GL_POINTS is 0, so the topology itself says whether one is set.
    const bool has_topology = b.topology != Topology::Undefined;
    *mode = detail::TopologyToGl(b.topology);
    if (!b.vs || !b.ps || !has_topology) {
        core.last_error = !has_topology ? "no primitive topology" : "no vertex or pixel shader";
        return false;
    }
    // A vertex shader without inputs may draw with neither layout nor buffer, for instance one
    // that builds its positions from the vertex index.
    if (!b.vs->source.inputs.empty() && (!b.has_layout || !b.vertex_buffer)) {
        core.last_error = "the vertex shader has inputs but no input layout or vertex buffer is bound";
        return false;
    }
    GLuint program = core.program(*b.vs, *b.ps);
    if (!program) return false;
    // Relies on current_program matching what GL has in use; code that calls glUseProgram
    // elsewhere must update it, or a needed switch is skipped here.
    if (program != core.current_program) {
        glUseProgram(program);
        core.current_program = program;
    }
    return Apply(core);
}

// Widens what each bound colour target knows to be written by the draw about to be made: the
// scissor rectangle when the rasterizer state tests it, else the whole target (points and wide
// lines may reach past the viewport).
void NoteDrawnTargets(DeviceCore& core) {
    const BoundState& b = core.bound;
    for (const std::shared_ptr<GlTexture>& target : b.colors) {
        // A target whose contents are not a known clear colour has nothing to widen; its next
        // clear is a full one whatever was drawn.
        if (!target || !target->cleared.known) continue;
        GlTexture::Cleared& c = target->cleared;
        const int32_t w = static_cast<int32_t>(target->desc.width), h = static_cast<int32_t>(target->desc.height);
        int32_t left = 0, top = 0, right = w, bottom = h;
        if (b.raster.scissor_enable) {
            // The scissor rectangle may reach outside the target, so it is cut to the target
            // first: a left edge of -5 counts as 0.
            left = std::max(left, b.scissor.left);
            top = std::max(top, b.scissor.top);
            right = std::min(right, b.scissor.right);
            bottom = std::min(bottom, b.scissor.bottom);
            if (left >= right || top >= bottom) continue;  // the scissor lets nothing through
        }
        // An empty rectangle means nothing drawn since the clear, so it is replaced, not merged:
        // merging an empty one at 0,0 with 100..200 would give 0..200. Otherwise the result is the
        // box around both: (10,10)-(50,50) and (40,0)-(80,20) give (10,0)-(80,50).
        if (c.left >= c.right) {
            c.left = left, c.top = top, c.right = right, c.bottom = bottom;
        } else {
            c.left = std::min(c.left, left), c.top = std::min(c.top, top);
            c.right = std::max(c.right, right), c.bottom = std::max(c.bottom, bottom);
        }
    }
}

// True when a clear of `rgba` into `tex` gives the same bytes through any of the driver's clear
// paths: an 8-bit format and components that are exact multiples of 1/255, so no rounding is left
// to choose (a scissored clear may go through a drawn quad, a whole one through a fill).
bool ExactEightBitColour(const GlTexture& tex, const float rgba[4]) {
    if (tex.desc.format != Format::R8G8B8A8_UNorm && tex.desc.format != Format::B8G8R8A8_UNorm) return false;
    if (tex.desc.sample_count > 1) return false;
    for (int i = 0; i < 4; ++i) {
        // Written as a negated test so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!(rgba[i] >= 0.0f && rgba[i] <= 1.0f)) return false;
        // The round trip must return the same float. 0.2 gives 51, and 51/255 is 0.2 again, so it
        // passes; 0.5 gives 127.5, rounds to 128 and returns as about 0.502, so it is refused.
        if (static_cast<float>(std::lround(rgba[i] * 255.0f)) / 255.0f != rgba[i]) return false;
    }
    return true;
}

}  // namespace

// The drawn area is noted only once PrepareDraw has succeeded. A draw of zero vertices makes no GL
// draw call yet still counts in draw_count and returns true; its widened area merely makes the
// next clear larger than needed.
bool Context::draw(uint32_t vertex_count, uint32_t start_vertex) {
    GLenum mode = 0;
    if (!PrepareDraw(*core_, &mode)) return false;
    NoteDrawnTargets(*core_);
    if (vertex_count > 0) glDrawArrays(mode, static_cast<GLint>(start_vertex), static_cast<GLsizei>(vertex_count));
    ++core_->draw_count;
    return true;
}

bool Context::draw_indexed(uint32_t index_count, uint32_t start_index, int32_t base_vertex) {
    GLenum mode = 0;
    if (!PrepareDraw(*core_, &mode)) return false;
    if (!core_->bound.index_buffer) {
        core_->last_error = "no index buffer is bound";
        return false;
    }
    NoteDrawnTargets(*core_);
    if (index_count > 0) {
        // Indices are 16 bits wide, so the start is turned into bytes: start_index 6 is byte 12.
        // The cast comes before the multiplication, so that on a 64-bit system a large start does
        // not wrap at 32 bits.
        auto offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(start_index) * sizeof(uint16_t));
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(index_count), GL_UNSIGNED_SHORT, offset, base_vertex);
    }
    ++core_->draw_count;
    return true;
}

uint64_t Context::draw_count() const { return core_->draw_count; }

// Skips or shrinks a clear when the target is known to hold that colour already outside the part
// drawn since. This rests on NoteDrawnTargets having widened the record for each draw, so a new
// way of writing to a texture must widen or drop the record too.
void Context::clear_render_target_view(RenderTargetView* view, const float rgba[4]) {
    if (!view || !core_->make_current()) return;
    GlTexture& tex = *view->tex_;
    GlTexture::Cleared& c = tex.cleared;
    const bool tracked = core_->clear_tracking && ExactEightBitColour(tex, rgba);
    const bool same = tracked && c.known && std::equal(c.rgba.begin(), c.rgba.end(), rgba);
    if (same && c.left >= c.right) return;  // nothing was drawn since the same clear
    // Tracked: the clear below writes attachment 0 alone, and records what it leaves there.
    core_->dirty |= detail::kDirtyBlend | detail::kDirtyRaster | detail::kDirtyScissor;
    bool bound = false;
    for (bool fallback : {false, true}) {
        const Attachments a = TargetAttachments(*core_, &tex, fallback);
        if ((bound = core_->bind_draw_framebuffer(a.colors, a.depth, true))) break;
    }
    if (!bound) return;
    // A written part of at most half the target is cleared alone; more, and the whole target.
    const int64_t area = int64_t(tex.desc.width) * tex.desc.height;
    // For a 1280x720 target the area is 921600: a written part of 640x720 doubles to exactly that
    // and is cleared alone, while 641x720 doubles to 923040 and the whole target is cleared. The
    // 64-bit arithmetic keeps the products from overflowing.
    if (same && int64_t(c.right - c.left) * (c.bottom - c.top) * 2 <= area) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // glClearBufferfv obeys the colour mask and the scissor, so a mask left by the last blend
    // state would otherwise keep channels from being cleared.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, rgba);
    // After either kind of clear the whole target holds one colour, so the record restarts with
    // nothing drawn. If the clear is not tracked, the record stays unknown and the next clear
    // cannot be skipped.
    c = GlTexture::Cleared{};
    if (tracked) {
        c.known = true;
        std::copy(rgba, rgba + 4, c.rgba.begin());
    }
}

// Draws go on widening known records while tracking is off, and an untracked clear drops the
// record, so tracking can be turned back on at any time.
void Context::set_clear_tracking(bool on) { core_->clear_tracking = on; }

void Context::clear_depth_stencil_view(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
    if (!view || !core_->make_current() || !(flags & (kClearDepth | kClearStencil))) return;
    core_->dirty |= detail::kDirtyDepth | detail::kDirtyRaster;
    if (!core_->bind_draw_framebuffer({}, view->tex_.get(), false)) return;
    // Clears the whole target whatever scissor is set. Only the switch changes, not the rectangle,
    // so the raster bit marked above is enough to restore it.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    GLint s = stencil;
    // When both are wanted they are cleared in one call; otherwise the part not named in `flags`
    // keeps its contents.
    if ((flags & kClearDepth) && (flags & kClearStencil)) glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, s);
    else if (flags & kClearDepth) glClearBufferfv(GL_DEPTH, 0, &depth);
    else glClearBufferiv(GL_STENCIL, 0, &s);
}

void Context::flush() {
    if (core_->make_current()) glFlush();
}

// ---- Transfers --------------------------------------------------------------------------------

HResult Context::update_buffer(Buffer* buffer, const void* data, uint32_t offset, uint32_t bytes) {
    if (!buffer || !data) return kInvalidArg;
    // Zero bytes means up to the end of the buffer: for a 256-byte buffer, offset 64 gives 192.
    // The min keeps an offset of 300 from wrapping the subtraction; it gives 0, and the next check
    // then refuses the offset.
    if (bytes == 0) bytes = buffer->desc_.byte_width - std::min(offset, buffer->desc_.byte_width);
    // Compares against the room left instead of adding offset and bytes, a sum that could wrap
    // past 32 bits. The offset test has to come first, since the subtraction is valid only after
    // it.
    if (offset > buffer->desc_.byte_width || bytes > buffer->desc_.byte_width - offset) return kInvalidArg;
    if (!core_->make_current()) return kDeviceRemoved;
    // The copy-write binding point is used because neither drawing nor the vertex array object
    // reads it, so no dirty bit is needed.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return detail::TakeGlError();
}

// Blits a multisampled colour texture into a single-sampled one of the same size.
static HResult Resolve(DeviceCore& core, const GlTexture& dest, const GlTexture& source) {
    core.dirty |= detail::kDirtyRaster;
    // Looked up first: making a framebuffer binds it, which would take the draw binding.
    GLuint read = core.framebuffer({&source, nullptr, nullptr, nullptr}, nullptr);
    if (!read || !core.bind_draw_framebuffer({&dest, nullptr, nullptr, nullptr}, nullptr, false)) return kFail;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    // A blit obeys the scissor test, which could cut off part of the copy; the raster bit marked
    // above restores the test for the next draw.
    glDisable(GL_SCISSOR_TEST);
    GLint w = static_cast<GLint>(source.desc.width), h = static_cast<GLint>(source.desc.height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return detail::TakeGlError();
}

HResult Context::resolve_subresource(Texture2D* dest, Texture2D* source) {
    if (!dest || !source) return kInvalidArg;
    const Texture2DDesc& d = dest->desc_;
    const Texture2DDesc& s = source->desc_;
    if (s.sample_count <= 1 || d.sample_count != 1 || d.width != s.width || d.height != s.height ||
        d.format != s.format || detail::TexelFormatToGl(d.format).depth) {
        return kInvalidArg;
    }
    if (!core_->make_current()) return kDeviceRemoved;
    return Resolve(*core_, *dest->tex_, *source->tex_);
}

HResult Context::update_subresource(Texture2D* texture, uint32_t subresource, const Box* box, const void* data,
                                    uint32_t row_pitch) {
    if (!texture || !data) return kInvalidArg;
    const Texture2DDesc& desc = texture->desc_;
    detail::GlTexelFormat f = detail::TexelFormatToGl(desc.format);
    if (subresource >= desc.mip_levels || desc.sample_count > 1 || f.depth) return kInvalidArg;
    // Each mip level halves the size but never goes below 1: level 5 of a 256x16 texture is 8x1.
    uint32_t level_w = std::max(1u, desc.width >> subresource);
    uint32_t level_h = std::max(1u, desc.height >> subresource);
    Box whole{0, 0, 0, level_w, level_h, 1};
    const Box& b = box ? *box : whole;
    // Right and bottom are exclusive, so equal edges mean an empty box, which is refused. The
    // box's depth range is not looked at.
    if (b.right > level_w || b.bottom > level_h || b.left >= b.right || b.top >= b.bottom) return kInvalidArg;
    if (f.compressed && box) return kInvalidArg;
    if (!core_->make_current()) return kDeviceRemoved;
    core_->bind_texture_for_writing(*texture->tex_);
    // Bytes per texel, or per 4x4 block for compressed formats. A compressed level 10 texels wide
    // with 8-byte blocks has (10 + 3) / 4 = 3 blocks in a row, so its tight pitch is 24.
    uint32_t unit = FormatBytes(desc.format);
    // A tight pitch by default: texels of the box, or for block formats a row of 4x4 blocks.
    if (row_pitch == 0) row_pitch = f.compressed ? (b.right - b.left + 3) / 4 * unit : (b.right - b.left) * unit;
    // A compressed level is replaced whole, from tight rows only.
    HResult result = f.compressed && row_pitch != (level_w + 3) / 4 * unit
                         ? kInvalidArg
                         : detail::UploadLevel(*texture->tex_, f, subresource, b.left, b.top, b.right - b.left,
                                               b.bottom - b.top, data, row_pitch, false);
    glBindTexture(GL_TEXTURE_2D, 0);
    return result;
}

// Writes tight rows of 8-bit RGBA whatever the texture's own format, so `out` needs width * height
// * 4 bytes: 8192 for 64x32. Depth and compressed formats and areas reaching outside the texture
// are refused.
HResult Context::read_pixels(Texture2D* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out) {
    if (!texture || !out || width <= 0 || height <= 0 || x < 0 || y < 0) return kInvalidArg;
    const Texture2DDesc& desc = texture->desc_;
    detail::GlTexelFormat f = detail::TexelFormatToGl(desc.format);
    if (f.depth || f.compressed || int64_t(x) + width > int64_t(desc.width) ||
        int64_t(y) + height > int64_t(desc.height)) {
        return kInvalidArg;
    }
    if (!core_->make_current()) return kDeviceRemoved;
    std::shared_ptr<GlTexture> source = texture->tex_;
    // Multisampled contents cannot be read directly, so they are first resolved into a temporary
    // single-sampled texture of the same size. `source` then shares ownership of it and keeps it
    // alive until the pixels have been read.
    if (desc.sample_count > 1) {
        Texture2DDesc single = desc;
        single.sample_count = 1;
        single.bind_flags = kBindRenderTarget;
        std::shared_ptr<GlTexture> resolved;
        HResult made = core_->make_texture(single, nullptr, &resolved);
        if (Failed(made)) return made;
        resolved->core = core_;
        HResult r = Resolve(*core_, *resolved, *source);
        if (Failed(r)) return r;
        source = resolved;
    }
    GLuint fbo = 0;
    for (bool fallback : {false, true}) {
        const Attachments a = TargetAttachments(*core_, source.get(), fallback);
        if ((fbo = core_->framebuffer(a.colors, a.depth))) break;
    }
    if (!fbo) return kFail;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return detail::TakeGlError();
}

// ---- Inspection -------------------------------------------------------------------------------

Context::GlStateSnapshot Context::read_gl_state() {
    GlStateSnapshot s{};
    if (!core_->make_current()) return s;
    // Brings pending bindings to GL first, so that the snapshot shows what a draw would use. The
    // result is ignored on purpose: without a render target the other states are still applied and
    // can be read.
    Apply(*core_);
    auto get = [](GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    };
    s.blend_enable = glIsEnabledi(GL_BLEND, 0) == GL_TRUE;
    s.blend_src_rgb = static_cast<uint32_t>(get(GL_BLEND_SRC_RGB));
    s.blend_dst_rgb = static_cast<uint32_t>(get(GL_BLEND_DST_RGB));
    s.blend_src_alpha = static_cast<uint32_t>(get(GL_BLEND_SRC_ALPHA));
    s.blend_dst_alpha = static_cast<uint32_t>(get(GL_BLEND_DST_ALPHA));
    s.blend_equation_rgb = static_cast<uint32_t>(get(GL_BLEND_EQUATION_RGB));
    s.blend_equation_alpha = static_cast<uint32_t>(get(GL_BLEND_EQUATION_ALPHA));
    GLboolean mask[4] = {};
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
    for (int i = 0; i < 4; ++i) s.color_mask[i] = mask[i] == GL_TRUE;
    s.depth_test = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    GLboolean depth_write = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_write);
    s.depth_write = depth_write == GL_TRUE;
    s.depth_func = static_cast<uint32_t>(get(GL_DEPTH_FUNC));
    s.stencil_test = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    s.stencil_func = static_cast<uint32_t>(get(GL_STENCIL_FUNC));
    s.stencil_fail = static_cast<uint32_t>(get(GL_STENCIL_FAIL));
    s.stencil_depth_fail = static_cast<uint32_t>(get(GL_STENCIL_PASS_DEPTH_FAIL));
    s.stencil_pass = static_cast<uint32_t>(get(GL_STENCIL_PASS_DEPTH_PASS));
    s.stencil_ref = get(GL_STENCIL_REF);
    s.stencil_value_mask = static_cast<uint32_t>(get(GL_STENCIL_VALUE_MASK)) & 0xFF;
    s.stencil_write_mask = static_cast<uint32_t>(get(GL_STENCIL_WRITEMASK)) & 0xFF;
    s.cull_enable = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    s.cull_face = static_cast<uint32_t>(get(GL_CULL_FACE_MODE));
    s.front_face = static_cast<uint32_t>(get(GL_FRONT_FACE));
    // Room for two values, since GL may answer with a front and a back mode; both are set alike
    // here, so the first is enough.
    GLint polygon[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    s.polygon_mode = static_cast<uint32_t>(polygon[0]);
    s.scissor_test = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    return s;
}

Context::GlSamplerSnapshot Context::read_gl_sampler(uint32_t stage) {
    GlSamplerSnapshot s{};
    if (stage >= kStages || !core_->make_current()) return s;
    Apply(*core_);
    GLuint name = core_->bound.samplers[stage];
    // Name 0 means no sampler is bound to this stage, so the snapshot stays zeroed, as it does for
    // a stage out of range or a lost device.
    if (!name) return s;
    auto geti = [name](GLenum p) {
        GLint v = 0;
        glGetSamplerParameteriv(name, p, &v);
        return static_cast<uint32_t>(v);
    };
    auto getf = [name](GLenum p) {
        GLfloat v = 0;
        glGetSamplerParameterfv(name, p, &v);
        return v;
    };
    s.min_filter = geti(GL_TEXTURE_MIN_FILTER);
    s.mag_filter = geti(GL_TEXTURE_MAG_FILTER);
    s.wrap_s = geti(GL_TEXTURE_WRAP_S);
    s.wrap_t = geti(GL_TEXTURE_WRAP_T);
    s.wrap_r = geti(GL_TEXTURE_WRAP_R);
    s.min_lod = getf(GL_TEXTURE_MIN_LOD);
    s.max_lod = getf(GL_TEXTURE_MAX_LOD);
    s.lod_bias = getf(GL_TEXTURE_LOD_BIAS);
    // The anisotropy parameter is asked for only where the driver offers more than 1; elsewhere GL
    // may not know the name and would raise an error, so 1 is reported.
    s.max_anisotropy = core_->max_anisotropy > 1.0f ? getf(GL_TEXTURE_MAX_ANISOTROPY) : 1.0f;
    return s;
}

}  // namespace platform::gpu
