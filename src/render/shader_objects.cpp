// Shader blobs, native shaders, uniform packing and per-format input layouts.
#include "render/shader_objects.h"

#include <algorithm>
#include <cstring>

#include "render/batcher.h"
#include "render/display.h"
#include "render/vertex_format.h"
#include "runtime/console.h"

namespace gpu = platform::gpu;

namespace {

// A shader's position here is the handle D3DShader_Create returns. Entries are not removed singly,
// so an index keeps its meaning until D3DShader_FreeAll empties the table.
std::vector<std::unique_ptr<D3DShader>> g_shaders;

// Reads within one blob: every access is checked against its size.
struct BlobReader {
    const uint8_t* data;
    uint32_t size;

    bool word(uint64_t offset, uint32_t* out) const {
        // The offset is 64-bit, so adding 4 cannot wrap. In a 52-byte blob offset 48 passes and 49
        // fails. The copy goes through memcpy because the offset need not be aligned.
        if (offset + 4 > size) return false;
        std::memcpy(out, data + offset, 4);
        return true;
    }
    // A NUL-terminated text at `offset` that ends inside the blob; offset 0 gives "".
    bool text(uint32_t offset, std::string* out) const {
        out->clear();
        if (offset == 0) return true;
        if (offset >= size) return false;
        // The search covers just the bytes left in the blob, so a name without a terminator before
        // the end is refused.
        const void* end = std::memchr(data + offset, 0, size - offset);
        if (end == nullptr) return false;
        out->assign(reinterpret_cast<const char*>(data + offset),
                    size_t(static_cast<const uint8_t*>(end) - (data + offset)));
        return true;
    }
    // `count` records of `words` words at `offset` lie inside the blob.
    bool records(uint32_t offset, int32_t count, uint32_t words) const {
        // Counts are unsigned words read as signed, so one of 0x80000000 or more arrives here
        // negative.
        if (count < 0) return false;
        if (count == 0) return true;
        // Computed in 64 bits so that a huge count cannot wrap into range. Two 8-word records at
        // offset 52 need 52 + 2 x 8 x 4 = 116 bytes.
        return uint64_t(offset) + uint64_t(count) * words * 4 <= size && offset != 0;
    }
};

// A built-in format's number is its vertex size in bytes (16, 24 or 36). An unknown custom format
// gives 0, which keeps D3DShader_GetInputLayout from asking the device for a layout.
uint32_t Stride(int32_t format) {
    if (!(format & kVertexFormatCustomBit)) return uint32_t(format);
    const VertexFormat* f = VertexFormat_Find(format);
    return f != nullptr ? uint32_t(f->stride) : 0;
}

}  // namespace

// Checks the header and the record array ranges before reading any record, then fills a local
// result that is moved to the caller at the very end, so no failure leaves a half-filled output.
bool ShaderBlob_Parse(const uint8_t* blob, uint32_t size, ShaderBlobInfo* out) {
    if (blob == nullptr) return false;
    const BlobReader r{blob, size};
    uint32_t h[13];
    for (int i = 0; i < 13; ++i) {
        if (!r.word(uint64_t(i) * 4, &h[i])) return false;
    }
    // The texture count h[4] and texture offset h[10] are loaded with the header but take no part
    // in the parse.
    const int32_t nb = int32_t(h[1]), nv = int32_t(h[2]), ns = int32_t(h[3]), ni = int32_t(h[5]);
    const int32_t program_length = int32_t(h[6]);
    if (!r.records(h[7], nb, 5) || !r.records(h[8], nv, 8) || !r.records(h[9], ns, 3) || !r.records(h[11], ni, 5))
        return false;
    if (program_length < 0 || h[12] == 0 || uint64_t(h[12]) + uint64_t(program_length) > size) return false;
    ShaderBlobInfo info;
    info.word0 = h[0];
    // Reads word w of record i. The result of r.word is not tested because the ranges were checked
    // above. With base 100 and 5-word records, word 1 of record 2 is at 100 + (2 x 5 + 1) x 4 =
    // 144.
    auto rec = [&](uint32_t base, int32_t i, uint32_t words, uint32_t w) {
        uint32_t v = 0;
        r.word(uint64_t(base) + (uint64_t(i) * words + w) * 4, &v);
        return v;
    };
    for (int32_t i = 0; i < nb; ++i) {
        ShaderBlobInfo::ConstantBuffer b;
        if (!r.text(rec(h[7], i, 5, 0), &b.name)) return false;
        b.slot = int32_t(rec(h[7], i, 5, 1));
        b.size = rec(h[7], i, 5, 4);
        // The size limit also bounds the CPU copy that D3DShader_Create allocates for each buffer.
        if (b.slot < 0 || b.slot > 13 || b.size > 65536) return false;
        info.buffers.push_back(std::move(b));
    }
    for (int32_t i = 0; i < nv; ++i) {
        ShaderBlobInfo::Variable v;
        if (!r.text(rec(h[8], i, 8, 0), &v.name)) return false;
        v.buffer = int32_t(rec(h[8], i, 8, 1));
        v.offset = int32_t(rec(h[8], i, 8, 2));
        v.size = int32_t(rec(h[8], i, 8, 3));
        v.klass = int32_t(rec(h[8], i, 8, 4));
        v.columns = int32_t(rec(h[8], i, 8, 5));
        v.rows = int32_t(rec(h[8], i, 8, 6));
        v.elements = int32_t(rec(h[8], i, 8, 7));
        // A variable must lie inside its buffer (buffer indices outside the list are dropped
        // later, as the reflection allows).
        if (v.buffer >= 0 && v.buffer < nb) {
            const uint32_t bsize = info.buffers[size_t(v.buffer)].size;
            // The sum is 64-bit, so two large values cannot wrap below the size. A 64-byte
            // variable at offset 16 fits a buffer of 80 bytes but not one of 72.
            if (v.offset < 0 || v.size < 0 || uint64_t(v.offset) + uint64_t(v.size) > bsize) return false;
        }
        info.variables.push_back(std::move(v));
    }
    for (int32_t i = 0; i < ns; ++i) {
        ShaderBlobInfo::Sampler s;
        if (!r.text(rec(h[9], i, 3, 0), &s.name)) return false;
        s.slot = int32_t(rec(h[9], i, 3, 1));
        info.samplers.push_back(std::move(s));
    }
    for (int32_t i = 0; i < ni; ++i) {
        ShaderBlobInfo::Input in;
        if (!r.text(rec(h[11], i, 5, 0), &in.name)) return false;
        in.index = rec(h[11], i, 5, 1);
        info.inputs.push_back(std::move(in));
    }
    info.program.assign(reinterpret_cast<const char*>(blob + h[12]), size_t(program_length));
    // The recorded length may take in a terminator or padding, so the text is cut at its first
    // NUL.
    const size_t nul = info.program.find('\0');
    if (nul != std::string::npos) info.program.resize(nul);
    *out = std::move(info);
    return true;
}

namespace {

// Gives the 1-based position in the table, ignoring case: "color" gives 2. A name outside the
// table counts as a texture coordinate.
int32_t SemanticCode(const std::string& name) {
    static const char* const kNames[] = {"POSITION", "COLOR",      "NORMAL",    "TEXCOORD",
                                         "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT",
                                         "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG"};
    for (int32_t i = 0; i < 12; ++i) {
        if (strcasecmp(name.c_str(), kNames[i]) == 0) return i + 1;
    }
    return VERTEX_USAGE_TEXCOORD;
}

// Translates a parsed blob into the device's shader description. Inputs are passed for the vertex
// stage alone and in record order, since the order decides each input's location.
gpu::ShaderSource SourceOf(const ShaderBlobInfo& blob, bool vertex) {
    gpu::ShaderSource source;
    source.glsl = blob.program;
    for (const auto& b : blob.buffers) source.constant_buffers.push_back({b.name, uint32_t(b.slot)});
    // A negative slot becomes 0 here; converted directly to unsigned it would turn into a huge
    // slot number.
    for (const auto& s : blob.samplers) source.samplers.push_back({s.name, uint32_t(std::max(s.slot, 0))});
    if (vertex) {
        for (const auto& in : blob.inputs) source.inputs.push_back({in.name, in.index});
    }
    return source;
}

// The GPU objects and the lists built from the parsed blobs: 0, -1 or -2.
// Links the two stages now and compares each variable record's offset with the offset of the member
// of that name in the linked block named as its buffer: data packed at the recorded offsets would
// land elsewhere, so a difference refuses the shader as a failed link does (-1 for a vertex
// record, -2 for a pixel one or a link that fails). 0 when they agree.
int32_t CheckLinkedBlocks(const D3DShader* s) {
    std::vector<gpu::Device::UniformBlockMember> members;
    std::string log;
    if (gpu::Failed(GR_D3D_Device->link_program(*s->vs, *s->ps, &members, &log))) {
        DebugConsole_Printf("%s\n", log.c_str());
        return -2;
    }
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderBlobInfo& blob = stage == 0 ? s->vertex : s->pixel;
        for (const auto& v : blob.variables) {
            // A variable without a buffer in the list has no block to compare with; CreateGPU
            // leaves it out of the uniforms too.
            if (v.buffer < 0 || size_t(v.buffer) >= blob.buffers.size()) continue;
            const std::string& block = blob.buffers[size_t(v.buffer)].name;
            for (const auto& m : members) {
                // Only a member with the same block and name but another offset counts as a
                // mismatch. A variable that no linked member matches is let through.
                if (m.block != block || m.name != v.name || int64_t(m.offset) == int64_t(v.offset)) continue;
                DebugConsole_Printf("Shader variable %s of %s is at offset %d, the linked block has it at %u\n",
                                    v.name.c_str(), block.c_str(), v.offset, m.offset);
                return stage == 0 ? -1 : -2;
            }
        }
    }
    return 0;
}

// Builds everything that depends on the device, both for a new shader and after a device reset. A
// failure can leave some objects made, so the caller must discard or release the shader.
int32_t CreateGPU(D3DShader* s) {
    if (!GR_D3D_Device) return -1;
    std::string log;
    if (gpu::Failed(GR_D3D_Device->create_vertex_shader(SourceOf(s->vertex, true), &s->vs, &log)) || !s->vs) {
        DebugConsole_Printf("%s", log.c_str());
        return -1;
    }
    if (gpu::Failed(GR_D3D_Device->create_pixel_shader(SourceOf(s->pixel, false), &s->ps, &log)) || !s->ps) {
        DebugConsole_Printf("%s", log.c_str());
        return -2;
    }
    const int32_t linked = CheckLinkedBlocks(s);
    if (linked != 0) return linked;
    for (ShaderConstantBuffer& b : s->buffers) {
        gpu::BufferDesc desc{b.size, gpu::Usage::Default, gpu::kBindConstantBuffer, 0u};
        D3D_CheckResult(GR_D3D_Device->create_buffer(desc, nullptr, &b.buffer), "GR_D3D_Device->CreateBuffer");
        // The GPU buffer is created without contents. Marking it dirty makes the next
        // D3DShader_CommitConstants upload the CPU copy, which is how values set before a device
        // loss come back.
        b.dirty = true;
    }
    s->samplers.clear();
    for (int stage = 0; stage < 2; ++stage) {
        // Vertex samplers go in first, so D3DShader_FindSampler prefers the vertex stage when both
        // stages use a name.
        for (const auto& sm : (stage == 0 ? s->vertex : s->pixel).samplers) s->samplers.push_back({sm.name, sm.slot, stage});
    }
    s->uniforms.clear();
    const int32_t vertex_buffers = int32_t(s->vertex.buffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        for (const auto& v : (stage == 0 ? s->vertex : s->pixel).variables) {
            // Blob buffer indices count within one stage, while s->buffers holds the vertex
            // buffers followed by the pixel ones. With 2 vertex buffers, pixel buffer 0 becomes
            // index 2.
            const int32_t buffer = v.buffer + (stage == 0 ? 0 : vertex_buffers);
            // The last test stops a vertex variable with too large an index from landing on a
            // pixel buffer.
            if (v.buffer < 0 || buffer >= int32_t(s->buffers.size()) ||
                (stage == 0 && v.buffer >= vertex_buffers))
                continue;
            s->uniforms.push_back({v.name, buffer, v.offset, v.size, v.klass, v.columns, v.rows, v.elements});
        }
    }
    s->semantics.clear();
    for (const auto& in : s->vertex.inputs) s->semantics.push_back({SemanticCode(in.name), in.index});
    return 0;
}

}  // namespace

// Both blobs are parsed before the device is used, and the shader joins the table only once
// everything has succeeded, so a refused shader takes up no index and its partial objects are
// freed on return.
int32_t D3DShader_Create(const uint8_t* vertex_blob, uint32_t vertex_size, const uint8_t* pixel_blob,
                         uint32_t pixel_size, int32_t word) {
    auto s = std::make_unique<D3DShader>();
    s->word = word;
    if (!ShaderBlob_Parse(vertex_blob, vertex_size, &s->vertex)) return -1;
    if (!ShaderBlob_Parse(pixel_blob, pixel_size, &s->pixel)) return -2;
    for (int stage = 0; stage < 2; ++stage) {
        for (const auto& b : (stage == 0 ? s->vertex : s->pixel).buffers) {
            ShaderConstantBuffer cb;
            cb.slot = b.slot;
            cb.size = b.size;
            cb.stage = uint32_t(stage);
            // Zero-filled, so a uniform that is never set reaches the GPU as 0.
            cb.cpu.assign(b.size, 0);
            s->buffers.push_back(std::move(cb));
        }
    }
    const int32_t result = CreateGPU(s.get());
    if (result != 0) return result;
    g_shaders.push_back(std::move(s));
    return int32_t(g_shaders.size()) - 1;
}

// The table holds pointers, so adding shaders does not move the objects: a returned pointer stays
// good until D3DShader_FreeAll.
D3DShader* D3DShader_Get(int32_t index) {
    return index >= 0 && size_t(index) < g_shaders.size() ? g_shaders[size_t(index)].get() : nullptr;
}

void D3DShader_FreeAll() { g_shaders.clear(); }

void D3DShader_ReleaseGPU(D3DShader* shader) {
    if (shader == nullptr) return;
    shader->vs.reset();
    shader->ps.reset();
    for (ShaderConstantBuffer& b : shader->buffers) b.buffer.reset();
    shader->layouts.clear();
    // The index would otherwise point into the list just emptied, and D3DShader_GetInputLayout
    // uses it without a bounds check.
    shader->last_layout = -1;
    shader->samplers.clear();
    shader->uniforms.clear();
    shader->semantics.clear();
}

void D3DShader_ReleaseAll() {
    for (auto& s : g_shaders) D3DShader_ReleaseGPU(s.get());
}

void D3DShader_RecreateAll() {
    for (auto& s : g_shaders) {
        // CreateGPU can stop halfway, for instance with the vertex shader made and the pixel
        // shader refused. Releasing removes such leftovers, while the table entry stays so that
        // later indices do not shift.
        if (CreateGPU(s.get()) != 0) D3DShader_ReleaseGPU(s.get());
    }
}

int32_t D3DShader_FindUniform(const D3DShader* shader, const char* name) {
    if (shader == nullptr || name == nullptr) return -1;
    const std::string prefixed = std::string("_") + name;
    for (size_t i = 0; i < shader->uniforms.size(); ++i) {
        // Both spellings are tested on each entry before moving on, so an earlier "_x" wins over a
        // later "x".
        if (shader->uniforms[i].name == name || shader->uniforms[i].name == prefixed) return int32_t(i);
    }
    return -1;
}

int32_t D3DShader_FindSampler(const D3DShader* shader, const char* name) {
    if (shader == nullptr || name == nullptr) return -1;
    const std::string prefixed = std::string("sampler__") + name;
    for (const ShaderSampler& s : shader->samplers) {
        if (s.name == name || s.name == prefixed) return s.slot;
    }
    return -1;
}

// Writes to the CPU copy only, in one of three ways: arrays with a 16-byte stride, matrices
// transposed one by one, or a plain copy. The GPU sees the data at the next
// D3DShader_CommitConstants.
bool D3DShader_SetUniformData(D3DShader* shader, int32_t index, const void* bytes, int32_t length,
                              bool transpose_matrices) {
    if (shader == nullptr || index < 0 || size_t(index) >= shader->uniforms.size() || length < 0) return false;
    const ShaderUniform& u = shader->uniforms[size_t(index)];
    ShaderConstantBuffer& b = shader->buffers[size_t(u.buffer)];
    // The uniform's place never reaches past its buffer's CPU copy.
    const int32_t room = int32_t(std::min<int64_t>(u.size, int64_t(b.cpu.size()) - u.offset));
    if (room <= 0) return false;
    uint8_t* place = b.cpu.data() + u.offset;
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The std140 layout starts each array element on a 16-byte boundary, so tightly packed
    // elements narrower than that must be spread out. Three columns make a 12-byte element.
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        const int32_t element = u.columns * 4;
        if (element <= 0) return false;
        const int32_t n = length / element;
        if (n < 1) {
            OutputConsole_Printf("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        // The last element needs no padding after it: three 12-byte elements take 3 x 16 - 16 + 12
        // = 44 bytes, not 48.
        if (int64_t(n) * 16 - 16 + element > room) {
            OutputConsole_Printf("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        for (int32_t i = 0; i < n; ++i) std::memcpy(place + 16 * i, in + element * i, size_t(element));
        // Bytes after the last whole element go to the start of the next 16-byte step, cut to the
        // room. With 40 bytes of 12-byte elements, n is 3 and the last 4 bytes go to offset 48, if
        // the uniform reaches that far.
        const int32_t left = length - n * element;
        const int32_t at = 16 * n;
        if (left > 0 && at < room) std::memcpy(place + at, in + n * element, size_t(std::min(left, room - at)));
    } else if (u.klass == 5 && u.columns == 4 && u.rows == 4 && transpose_matrices) {
        // Only whole 64-byte matrices are converted, limited by both the data and the room: 150
        // bytes into a room of 128 gives 2 matrices.
        const int32_t count = std::min(length / 64, room / 64);
        for (int32_t m = 0; m < count; ++m) {
            float src[16], dst[16];
            std::memcpy(src, in + 64 * m, 64);
            for (int r = 0; r < 4; ++r) {
                // Swaps rows and columns: src[1], row 0 column 1, goes to dst[4].
                for (int c = 0; c < 4; ++c) dst[c * 4 + r] = src[r * 4 + c];
            }
            std::memcpy(place + 64 * m, dst, 64);
        }
    } else {
        // Data longer than the room is cut without a message; shorter data leaves the rest of the
        // uniform as it was.
        std::memcpy(place, in, size_t(std::min(length, room)));
    }
    b.dirty = true;
    return true;
}

// Should run after the uniforms are set and before the draw that uses them. Several changes to one
// buffer cost a single upload of its whole CPU copy.
void D3DShader_CommitConstants(D3DShader* shader) {
    if (shader == nullptr || !GR_D3D_Context) return;
    for (ShaderConstantBuffer& b : shader->buffers) {
        // A released shader has no GPU buffers; its dirty flags and CPU copies are left alone.
        if (!b.buffer) continue;
        if (b.dirty && !b.cpu.empty()) {
            GR_D3D_Context->update_buffer(b.buffer.get(), b.cpu.data(), 0, uint32_t(b.cpu.size()));
            b.dirty = false;
        }
        // Binding happens even when nothing was uploaded, because another shader may have put its
        // own buffers in these slots.
        if (b.stage == 0) {
            GR_D3D_Context->vs_set_constant_buffer(uint32_t(b.slot), b.buffer.get());
        } else {
            GR_D3D_Context->ps_set_constant_buffer(uint32_t(b.slot), b.buffer.get());
        }
    }
}

// Tries the layout used last, then the cached list, and builds a new one only for a format this
// shader has not met. The cache is per shader because a layout is made against that shader's
// vertex stage.
const gpu::InputLayout* D3DShader_GetInputLayout(D3DShader* shader, int32_t format) {
    if (shader == nullptr || !shader->vs || !GR_D3D_Device) return nullptr;
    if (shader->last_layout >= 0 && shader->layouts[size_t(shader->last_layout)].format == format)
        return shader->layouts[size_t(shader->last_layout)].layout.get();
    for (size_t i = 0; i < shader->layouts.size(); ++i) {
        if (shader->layouts[i].format == format) {
            shader->last_layout = int32_t(i);
            return shader->layouts[i].layout.get();
        }
    }
    std::vector<gpu::InputElement> elements;
    if (format & kVertexFormatCustomBit) {
        VertexFormat* f = VertexFormat_Find(format);
        // A custom format's element list is built on first need and reused when already present.
        if (f != nullptr && (f->input_elements != nullptr || VertexFormat_BuildInputElements(f))) {
            for (int32_t i = 0; i < f->element_count; ++i) {
                const VertexInputElement& e = f->input_elements[i];
                elements.push_back({e.semantic_name, e.semantic_index, static_cast<gpu::Format>(e.format), 0,
                                    e.aligned_byte_offset});
            }
        }
    } else if (format == 16) {
        // Offsets follow the field sizes: 12 bytes of position and 4 of colour make 16.
        elements = {{"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0}, {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 12}};
    } else if (format == 24) {
        // 8 bytes of texture coordinates, 4 of colour and 12 of position make 24.
        elements = {{"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 0},
                    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 8},
                    {"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 12}};
    } else if (format == 36) {
        // 12 bytes of position, 12 of normal, 4 of colour and 8 of texture coordinates make 36.
        elements = {{"POSITION", 0, gpu::Format::R32G32B32_Float, 0, 0},
                    {"NORMAL", 0, gpu::Format::R32G32B32_Float, 0, 12},
                    {"COLOR", 0, gpu::Format::R8G8B8A8_UNorm, 0, 24},
                    {"TEXCOORD", 0, gpu::Format::R32G32_Float, 0, 28}};
    }
    std::unique_ptr<gpu::InputLayout> layout;
    if (!elements.empty() && Stride(format) > 0) {
        const gpu::HResult r = GR_D3D_Device->create_input_layout(elements.data(), uint32_t(elements.size()),
                                                                  *shader->vs, &layout);
        if (gpu::Failed(r)) {
            layout.reset();
            DebugConsole_Printf(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // A null layout is cached as well, so a format that does not match is neither retried nor
    // reported at each draw until D3DShader_ReleaseGPU clears the list.
    shader->layouts.push_back({format, std::move(layout)});
    shader->last_layout = int32_t(shader->layouts.size()) - 1;
    // The entry keeps ownership; the caller must not hold the pointer past a release of the
    // shader.
    return shader->layouts.back().layout.get();
}
