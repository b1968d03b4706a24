// The shader table, the SHDR reader, pending and current shader, and the shader builtins.
#include "render/shaders.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "render/batcher.h"
#include "render/lights.h"
#include "render/matrix_store.h"
#include "render/script_arrays.h"
#include "render/shader_objects.h"
#include "render/texture_stages.h"
#include "render/texture_table.h"
#include "render/texture_value.h"
#include "render/textured_quads.h"
#include "render/vertex_buffers.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/ref_string.h"

namespace {

// Keeps the game's shaders in a table and decides which one the GPU draws with. Shader_LoadChunk
// walks the chunk's records and passes each one to Shader_Add, which creates the native program
// and looks up the handles of the engine's own uniforms. Switching takes two steps:
// Shader_SetPending records the choice, and Shader_ApplyPending flushes queued vertices, makes the
// choice current and sends matrices and lights. The uniform builtins flush and apply before they
// write, so queued vertices are drawn with the old values and the new ones go to the shader the
// script chose last.
std::vector<std::unique_ptr<Shader>> g_table;
int32_t g_current = -1;
int32_t g_pending = -1;
// True while g_pending and g_current differ. Code that changes either index must update this too,
// or the switch is missed or done twice.
bool g_dirty = false;

// A NUL-terminated text at a file offset that ends inside the file; null when it does not.
const char* FileText(const uint8_t* file, uint64_t file_size, uint32_t offset) {
    // Offset 0 stands for "no text", so it gives null just like an offset past the end.
    if (offset == 0 || offset >= file_size) return nullptr;
    // The terminator must be found before the file ends; callers build strings from the pointer
    // and would otherwise read on past the file.
    if (std::memchr(file + offset, 0, size_t(file_size - offset)) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(file + offset);
}

// Used when neither a program nor an error text came with the shader. The shader stays in the
// table with native at -1, which Shader_ApplyPending treats like no shader.
void InvalidShader(Shader* s) {
    DebugConsole_Printf("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name.c_str());
    s->error = "Invalid shader";
    s->has_error = true;
    s->native = -1;
}

// Creates the native program when both blobs are present. With just one, that blob is taken as the
// text of a compile error, and its side tells which stage failed. With none it returns false and
// sets no error, which is how Shader_Add knows to call InvalidShader.
bool SetupNative(Shader* s, const uint8_t* vertex, uint32_t vertex_size, const uint8_t* pixel, uint32_t pixel_size) {
    s->native = -1;
    if (vertex != nullptr && pixel != nullptr) {
        const int32_t r = D3DShader_Create(vertex, vertex_size, pixel, pixel_size, 0);
        if (r < 0) {
            // Of the negative results, -1 blames the vertex shader and every other value the pixel
            // shader; error_stage follows the same split with 0 and 1.
            s->error = r == -1 ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
            s->has_error = true;
            s->error_stage = r == -1 ? 0 : 1;
            return false;
        }
        s->native = r;
        D3DShader* d = D3DShader_Get(r);
        // The engine's own names are looked up once here and kept as handles, so applying the
        // shader later needs no search by name. A negative handle means the shader does not use
        // that value, and it is then not sent.
        s->base_texture_stage = D3DShader_FindSampler(d, "vn_BaseTexture");
        s->u_matrices = D3DShader_FindUniform(d, "vn_Matrices");
        s->u_lights_direction = D3DShader_FindUniform(d, "vn_Lights_Direction");
        s->u_lights_pos_range = D3DShader_FindUniform(d, "vn_Lights_PosRange");
        s->u_lights_colour = D3DShader_FindUniform(d, "vn_Lights_Colour");
        s->u_ambient = D3DShader_FindUniform(d, "vn_AmbientColour");
        s->u_lighting_enabled = D3DShader_FindUniform(d, "vn_LightingEnabled");
        return true;
    }
    const uint8_t* text = vertex != nullptr ? vertex : pixel;
    if (text != nullptr) {
        const uint32_t size = vertex != nullptr ? vertex_size : pixel_size;
        // The search is bounded by the blob's size; a text without a terminator is cut there
        // instead of being read further.
        const void* end = std::memchr(text, 0, size);
        s->error.assign(reinterpret_cast<const char*>(text),
                        end != nullptr ? size_t(static_cast<const uint8_t*>(end) - text) : size_t(size));
        s->has_error = true;
        s->error_stage = vertex != nullptr ? 0 : 1;
    }
    return false;
}

Shader* Current() { return Shader_Get(g_current); }

// The lights of the script side: ambient colour, the 8 directions and positions with ranges, the
// colours scaled by each light's enable value, and the lighting switch.
void SetLightUniforms(const Shader& s) {
    // Needs a shader with a native program; Shader_ApplyPending checks that before calling.
    D3DShader* d = D3DShader_Get(s.native);
    const LightState& l = Light_GetState();
    // Skips uniforms the shader lacks. The last argument is always false here, unlike for matrices
    // and script values, where it depends on the shader type.
    auto set = [&](int32_t handle, const void* data, size_t bytes) {
        if (handle >= 0) D3DShader_SetUniformData(d, handle, data, int32_t(bytes), false);
    };
    float ambient[4];
    // Unpacks the lowest byte first: an ambient value of 0x000080FF becomes 1.0, 0.502, 0, 0.
    for (int i = 0; i < 4; ++i) ambient[i] = float((l.ambient >> (8 * i)) & 0xFF) / 255.0f;
    set(s.u_ambient, ambient, sizeof ambient);
    set(s.u_lights_direction, l.direction, sizeof l.direction);
    set(s.u_lights_pos_range, l.position, sizeof l.position);
    float colours[kLightCount][4];
    for (int k = 0; k < kLightCount; ++k) {
        // A light whose enable value is 0 is sent as all zeros, so the shader can add up all the
        // lights without testing which are on.
        for (int i = 0; i < 4; ++i) colours[k][i] = l.colour[k][i] * l.enabled[k];
    }
    set(s.u_lights_colour, colours, sizeof colours);
    const int32_t enabled = l.lighting;
    set(s.u_lighting_enabled, &enabled, sizeof enabled);
}

}  // namespace

// Appends the shader even when its setup fails, so the caller gets a valid index in any case and
// the error can be asked for later. The name is copied; a null name becomes empty.
int32_t Shader_Add(const char* name, int32_t type, const uint8_t* vertex, uint32_t vertex_size, const uint8_t* pixel,
                   uint32_t pixel_size) {
    auto s = std::make_unique<Shader>();
    s->index = int32_t(g_table.size());
    s->name = name != nullptr ? name : "";
    // Drops the top bit and keeps the rest: 0x80000001 is stored as type 1, the value the uniform
    // setters compare with.
    s->type = type & 0x7FFFFFFF;
    if (!SetupNative(s.get(), vertex, vertex_size, pixel, pixel_size) && !s->has_error) InvalidShader(s.get());
    g_table.push_back(std::move(s));
    return int32_t(g_table.size()) - 1;
}

// The old table is gone whatever the result. A false return in the middle of the records leaves
// the shaders read so far in the table.
bool Shader_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) {
    Shader_FreeAll();
    // An empty chunk is a valid one without shaders, while 1 to 3 bytes cannot even hold the
    // count.
    if (size < 4) return size == 0;
    uint32_t count = 0;
    std::memcpy(&count, body, 4);
    // Computed in 64 bits because a large count would wrap in 32: 0x40000000 records times 4 would
    // come out as 0 and pass. A count of 3 needs 16 bytes.
    if (uint64_t(count) * 4 + 4 > size) return false;
    // Offsets count from the start of the file: records, texts and blobs must lie inside the
    // loaded file (or, without one, before the body's end).
    const runtime::FileView& file = runtime::loaded_game_file();
    const uint64_t file_size =
        file.base == file_base && file.size > 0 ? uint64_t(file.size) : uint64_t(body - file_base) + size;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, body + 4 + 4 * i, 4);
        // A zero offset adds no table entry, so table indices count the records present: offsets
        // A, 0, B give the indices 0 and 1.
        if (at == 0) continue;
        // A record starts with 11 words, 44 bytes, which must fit before the copy below reads
        // them.
        if (uint64_t(at) + 11 * 4 > file_size) return false;
        uint32_t w[11];
        std::memcpy(w, file_base + at, sizeof w);
        const char* name = FileText(file_base, file_size, w[0]);
        // The size handed out is all that remains up to the end of the file, so it is an upper
        // limit for the reader and not the blob's own length.
        auto blob = [&](uint32_t offset, uint32_t* blob_size) -> const uint8_t* {
            if (offset == 0 || offset >= file_size) return nullptr;
            *blob_size = uint32_t(file_size - offset);
            return file_base + offset;
        };
        uint32_t vs_size = 0, ps_size = 0;
        const uint8_t* vs = blob(w[8], &vs_size);
        const uint8_t* ps = blob(w[9], &ps_size);
        const int32_t index = Shader_Add(name, int32_t(w[1]), vs, vs_size, ps, ps_size);
        // The table holds pointers to separately allocated shaders, so this one stays valid while
        // the table grows.
        Shader* s = Shader_Get(index);
        const uint32_t attributes = w[10];
        // An attribute list that runs past the file costs the shader its attribute names only; the
        // shader itself stays and loading goes on.
        if (uint64_t(at) + (11 + uint64_t(attributes)) * 4 > file_size) continue;
        for (uint32_t a = 0; a < attributes; ++a) {
            uint32_t off = 0;
            std::memcpy(&off, file_base + at + (11 + a) * 4, 4);
            const char* text = FileText(file_base, file_size, off);
            // An unreadable name is stored as an empty one, which keeps the later names at their
            // positions.
            s->attributes.emplace_back(text != nullptr ? text : "");
        }
    }
    return true;
}

// Clears the native programs along with the table, because the entries hold handles into them, and
// puts the indices back to -1 so that none refers to a removed shader.
void Shader_FreeAll() {
    g_table.clear();
    D3DShader_FreeAll();
    g_current = g_pending = -1;
    g_dirty = false;
    VertexBuilder_SetBaseTextureStage(0);
}

bool Shader_IsValid(int32_t index) { return index >= 0 && size_t(index) < g_table.size(); }
Shader* Shader_Get(int32_t index) { return Shader_IsValid(index) ? g_table[size_t(index)].get() : nullptr; }

void Shader_ReportCompileError(const Shader* shader)
{
    if (shader == nullptr || shader->error.empty()) return;
    // The error context borrows the name and keeps it after the raise, so it points at a copy
    // that outlives the shader table.
    static std::string reported_name;
    reported_name = shader->name;
    runtime::ErrorEventContext& context = runtime::error_event_context();
    context.eventType = runtime::kEventTypeShaderCompile;
    context.shaderName = reported_name.c_str();
    // Stage 1 is the pixel shader, as set in SetupNative; stage 0 reports the vertex shader.
    context.fragmentShader = shader->error_stage == 1;
    VM_ThrowErrorText(shader->error.c_str());
}
int32_t Shader_GetCount() { return int32_t(g_table.size()); }

// Compares names exactly, including case; among equal names the one with the lowest index wins.
int32_t Shader_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& s : g_table) {
        if (s->name == name) return s->index;
    }
    return -1;
}

void Shader_SetPending(int32_t index) {
    if (index == g_pending) return;
    g_pending = index;
    // Choosing the current shader again clears the mark: with 2 current, setting 5 and then 2
    // leaves nothing to apply.
    g_dirty = g_pending != g_current;
}

void Shader_ApplyPending() {
    // Must come before g_current changes, since the queued vertices belong to the shader that was
    // current when they were added.
    VertexBuilder_Flush();
    g_current = g_pending;
    g_dirty = false;
    Shader* s = Current();
    if (s == nullptr || s->native < 0) {
        // Without a usable program the base texture goes back to stage 0, undoing what a previous
        // shader may have asked for.
        VertexBuilder_SetBaseTextureStage(0);
        return;
    }
    VertexBuilder_SetBaseTextureStage(s->base_texture_stage >= 0 ? s->base_texture_stage : 0);
    // Matrices 0 to 4 go out as one block of 80 floats, 320 bytes. They are read at this moment,
    // so a later matrix change is not seen by this copy.
    if (s->u_matrices >= 0) {
        float m[5 * 16];
        for (int k = 0; k < 5; ++k) Matrix_Get(k, m + 16 * k);
        D3DShader_SetUniformData(D3DShader_Get(s->native), s->u_matrices, m, sizeof m, s->type == 1);
    }
    SetLightUniforms(*s);
}

int32_t Shader_GetPending() { return g_pending; }
int32_t Shader_GetCurrent() { return g_current; }

D3DShader* Shader_CurrentNative() {
    const Shader* s = Current();
    return s != nullptr ? D3DShader_Get(s->native) : nullptr;
}

int32_t Shader_GetUniform(int32_t shader, const char* name) {
    const Shader* s = Shader_Get(shader);
    return s != nullptr ? D3DShader_FindUniform(D3DShader_Get(s->native), name) : -1;
}

int32_t Shader_GetSamplerIndex(int32_t shader, const char* name) {
    const Shader* s = Shader_Get(shader);
    return s != nullptr ? D3DShader_FindSampler(D3DShader_Get(s->native), name) : -1;
}

// Writes to the current shader, not the pending one, so a pending switch has to be applied first.
// The handle is not tied to a shader: one looked up on another shader is still used on the current
// one.
bool Shader_SetUniformBytes(int32_t handle, const void* bytes, int32_t length) {
    const Shader* s = Current();
    if (handle < 0 || s == nullptr) return false;
    return D3DShader_SetUniformData(D3DShader_Get(s->native), handle, bytes, length, s->type == 1);
}

// The count is in single floats, not vectors: 3 values make 12 bytes.
bool Shader_SetUniformF(int32_t handle, int32_t count, const float* values) {
    return Shader_SetUniformBytes(handle, values, count * 4);
}

bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t* values) {
    return Shader_SetUniformBytes(handle, values, count * 4);
}

// ---- Builtins ----------------------------------------------------------------------------------

namespace {

using Args = RValue*;

// The shader of argument 0, or null after "Illegal shader handle".
Shader* ShaderArg(Args args) {
    Shader* s = Shader_Get(Arg_AsInt32(args, 0));
    if (s == nullptr) VM_ThrowError("Illegal shader handle");
    return s;
}

// The flush comes first even when no switch is waiting, because a uniform change must not affect
// vertices already queued.
void FlushAndApply() {
    VertexBuilder_Flush();
    if (g_dirty) Shader_ApplyPending();
}

void shader_set(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t index = Arg_AsInt32(args, 0);
    // -1 is let through as the way back to the built-in shaders; other indices must be in the
    // table.
    if (index != -1 && !Shader_IsValid(index)) {
        VM_ThrowError("Illegal shader handle");
        return;
    }
    Shader_SetPending(index);
    if (g_dirty) Shader_ApplyPending();
}

void shader_reset(RValue&, CInstance*, CInstance*, int32_t, Args) {
    VertexBuilder_Flush();
    // Goes around Shader_SetPending but keeps the same rule for g_dirty: there is something to
    // apply only if a shader is current.
    if (g_pending != -1) {
        g_pending = -1;
        g_dirty = g_current != -1;
    }
    if (g_dirty) Shader_ApplyPending();
}

// Gives the pending index, which is what the script last asked for, even if it has not been
// applied yet.
void shader_current(RValue& r, CInstance*, CInstance*, int32_t, Args) { r = RValue_MakeReal(g_pending); }

void shader_get_name(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t index = Arg_AsInt32(args, 0);
    const Shader* s = Shader_Get(index);
    if (s == nullptr) {
        VM_ThrowError("Illegal shader index %d", index);
        return;
    }
    RValue_AssignString(&r, s->name.c_str());
}

void shader_get_uniform(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
    // Set before the handle is checked, so a bad handle still leaves -1 as the result.
    r = RValue_MakeReal(-1.0);
    if (const Shader* s = ShaderArg(args)) r = RValue_MakeReal(Shader_GetUniform(s->index, Arg_AsString(args, 1)));
}

void shader_get_sampler_index(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
    r = RValue_MakeReal(-1.0);
    if (const Shader* s = ShaderArg(args)) r = RValue_MakeReal(Shader_GetSamplerIndex(s->index, Arg_AsString(args, 1)));
}

void shader_is_compiled(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
    r = RValue_MakeReal(0.0);
    // Looks at the error flag alone, which SetupNative and InvalidShader set on each path that
    // yields no program.
    if (const Shader* s = ShaderArg(args)) r = RValue_MakeReal(s->has_error ? 0.0 : 1.0);
}

void shaders_are_supported(RValue& r, CInstance*, CInstance*, int32_t, Args) { r = RValue_MakeReal(1.0); }

// shader_set_uniform_f / _i: the handle and up to four values (missing ones 0) as T.
template <typename T>
void SetUniformValues(int32_t argc, Args args) {
    if (argc < 1) return;
    FlushAndApply();
    T v[4] = {0, 0, 0, 0};
    // The first argument is the handle, so argc 3 means 2 values and 8 bytes sent. Values after
    // the fourth are ignored.
    const int32_t n = std::min(argc - 1, 4);
    for (int32_t i = 0; i < n; ++i) v[i] = T(Arg_AsReal(args, 1 + i));
    Shader_SetUniformBytes(Arg_AsInt32(args, 0), v, n * 4);
}

void shader_set_uniform_f(RValue&, CInstance*, CInstance*, int32_t argc, Args args) { SetUniformValues<float>(argc, args); }
void shader_set_uniform_i(RValue&, CInstance*, CInstance*, int32_t argc, Args args) { SetUniformValues<int32_t>(argc, args); }

// The array argument of the array setters, or null after the error.
RefDynamicArrayOfRValue* ArrayArg(int32_t argc, Args args, int32_t minimum) {
    RefDynamicArrayOfRValue* array = render::array_argument(argc, args, 1);
    if (array == nullptr) {
        VM_ThrowError("Illegal argument type");
        return nullptr;
    }
    if (Array_GetLength(array) < minimum) {
        VM_ThrowError("Illegal array count");
        return nullptr;
    }
    return array;
}

template <typename T>
void SetArray(int32_t argc, Args args, int32_t minimum, int32_t multiple) {
    // The array is checked before the flush, so a refused call neither draws nor switches shaders.
    RefDynamicArrayOfRValue* array = ArrayArg(argc, args, minimum);
    if (array == nullptr) return;
    FlushAndApply();
    // Rounds down to whole groups: with a multiple of 16, an array of 35 values sends 32.
    const int32_t n = Array_GetLength(array) / multiple * multiple;
    std::vector<T> values(size_t(n) + 4, T(0));  // four zeros follow the values
    for (int32_t i = 0; i < n; ++i) {
        RValue* e = Array_GetElement(array, i);
        // The element is handed over as an argument list of length one, so it converts by the same
        // rules as a plain argument.
        values[size_t(i)] = T(Arg_AsReal(e, 0));
    }
    Shader_SetUniformBytes(Arg_AsInt32(args, 0), values.data(), n * 4);
}

void shader_set_uniform_f_array(RValue&, CInstance*, CInstance*, int32_t argc, Args args) { SetArray<float>(argc, args, 1, 1); }
void shader_set_uniform_i_array(RValue&, CInstance*, CInstance*, int32_t argc, Args args) { SetArray<int32_t>(argc, args, 1, 1); }
void shader_set_uniform_matrix_array(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    SetArray<float>(argc, args, 16, 16);
}

// Takes no value from the script: it sends matrix 2 of the store as it stands now, 16 floats or 64
// bytes.
void shader_set_uniform_matrix(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    FlushAndApply();
    float world[16];
    Matrix_Get(2, world);
    Shader_SetUniformBytes(Arg_AsInt32(args, 0), world, sizeof world);
}

void texture_set_stage(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    // Queued vertices must be drawn with the texture that was bound when they were added.
    VertexBuilder_Flush();
    const int32_t stage = Arg_AsInt32(args, 0);
    const render::TextureValue value = render::arg_texture_value(args, 1);
    if (value.entry != nullptr) {
        // An entry whose texture no longer exists leaves the stage as it was, whereas the id -1
        // below clears it.
        if (!Texture_Exists(value.entry->texture_id)) return;
        Texture_BindToStage(stage, Texture_GetGPUTexture(value.entry->texture_id));
        return;
    }
    Texture_BindToStage(stage, value.id == -1 ? nullptr : Texture_GetGPUTexture(value.id));
}

// Takes the texture from the entry if there is one, otherwise from the plain id. An unknown
// texture gives 1.0 and no error.
double TexelOf(Args args, bool width) {
    const render::TextureValue value = render::arg_texture_value(args, 0);
    const int32_t id = value.entry != nullptr ? value.entry->texture_id : value.id;
    const TextureEntry* e = Texture_Exists(id) ? Texture_GetEntry(id) : nullptr;
    if (e == nullptr) return 1.0;
    return width ? e->texel_width : e->texel_height;
}

void texture_get_texel_width(RValue& r, CInstance*, CInstance*, int32_t, Args args) { r = RValue_MakeReal(TexelOf(args, true)); }
void texture_get_texel_height(RValue& r, CInstance*, CInstance*, int32_t, Args args) { r = RValue_MakeReal(TexelOf(args, false)); }

// The number is the argument count. The two rows with -1 take a varying number of values and work
// from argc instead.
const runtime::BuiltinRow kShaderRows[] = {
    {"shader_set", shader_set, 1},
    {"shader_reset", shader_reset, 1},
    {"shader_current", shader_current, 0},
    {"shader_get_name", shader_get_name, 1},
    {"shader_get_uniform", shader_get_uniform, 2},
    {"shader_get_sampler_index", shader_get_sampler_index, 2},
    {"shader_is_compiled", shader_is_compiled, 1},
    {"shaders_are_supported", shaders_are_supported, 0},
    {"shader_set_uniform_f", shader_set_uniform_f, -1},
    {"shader_set_uniform_i", shader_set_uniform_i, -1},
    {"shader_set_uniform_f_array", shader_set_uniform_f_array, 2},
    {"shader_set_uniform_i_array", shader_set_uniform_i_array, 2},
    {"shader_set_uniform_matrix", shader_set_uniform_matrix, 1},
    {"shader_set_uniform_matrix_array", shader_set_uniform_matrix_array, 2},
    {"texture_set_stage", texture_set_stage, 2},
    {"texture_get_texel_width", texture_get_texel_width, 1},
    {"texture_get_texel_height", texture_get_texel_height, 1},
};

}  // namespace

void Shader_RegisterBuiltins() {
    runtime::register_builtin_rows(kShaderRows);
    // Lets other render code ask whether a user shader is bound; the answer is worked out at each
    // call, so it follows every switch.
    render::set_user_shader_bound_query([] { return Shader_CurrentNative() != nullptr; });
}
