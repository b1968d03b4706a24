// Filter hosts, the temporary-surface pool and the filter pass around a layer.
#include "render/filter_host.h"

#include <cstring>
#include <string>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/effect_info.h"
#include "render/gpu_state.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/shaders.h"
#include "render/surfaces.h"
#include "render/texture_stages.h"
#include "render/transforms.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/script_ref.h"

namespace {

// Runs a layer's picture through a shader, using temporary surfaces from a shared pool. Scripts or
// the engine reach a host through CallMethod: "step" advances its clock, "layer_begin" may
// redirect the layer into a pooled surface, and "layer_end" draws the result through the filter. A
// non-negative temp_surface is how BeginLayer tells EndLayer that the layer was redirected;
// without it, EndLayer filters the whole target by way of a scratch surface. Begin and end
// therefore have to come in pairs within the draw pass. The pool lends surfaces by exact size, and
// pruning frees the ones left idle.
constexpr const char* kSingleLayer = "vnAffectsSingleLayerOnly";
constexpr int32_t kDrawEvent = 8;

// Each hook may be null: without the clock, time stays 0, and without the sprite hook, sampler
// parameters are skipped.
FilterHostHooks g_hooks;
QXObjectBase* g_prototype = nullptr;  // "FilterHostPrototype", kept by the object container

struct TempSurface {
    int32_t width = 0, height = 0;
    int32_t surface = -1;
    // The value of g_frame when the surface was last given back; it has no meaning while in_use is
    // true.
    int64_t released = 0;
    bool in_use = false;
};
std::vector<TempSurface> g_pool;
// Counts calls of EffectsManager_PruneTempSurfaces, which is what the age of an idle surface is
// measured in.
int64_t g_frame = 0;

// True only for event type 8 with number 0; the layer methods do nothing in other events.
bool InDrawPass() {
    const runtime::ErrorEventContext& e = runtime::error_event_context();
    return e.eventType == kDrawEvent && e.eventNumber == 0;
}

// The size of the current target surface, else of the render area.
void TargetSize(int32_t* w, int32_t* h) {
    const int32_t target = Surface_GetTarget();
    // A target number whose surface no longer exists falls through to the render size.
    if (target >= 0 && Surface_Exists(target)) {
        *w = Surface_GetWidth(target);
        *h = Surface_GetHeight(target);
        return;
    }
    Graphics_GetRenderSize(w, h);
}

// Gives 0 for sizes below 1, which avoids a division by zero: 256 gives 0.00390625, 0 gives 0.
float Reciprocal(float v) { return v < 1.0f ? 0.0f : 1.0f / v; }

void SetFloats(int32_t handle, std::initializer_list<float> values) {
    // A negative handle means there is no such uniform, as for the -1 entries that the constructor
    // stores for parameters that are not samplers.
    if (handle >= 0) Shader_SetUniformF(handle, int32_t(values.size()), values.begin());
}

// Fills the whole clip space with a surface (identity matrices in place).
void DrawCovering(int32_t surface, int32_t w, int32_t h) {
    // Starts at the corner (-1, 1) and scales to a span of 2 each way. For w = 640 the right edge
    // is -1 + 640 x 2 / 640 = 1; the negative y scale runs the rows down from 1 to -1.
    Surface_DrawTransformed(surface, -1.0f, 1.0f, 2.0f / float(w), -2.0f / float(h), 0.0f, 0xFFFFFF, 1.0);
    // Flushed at once, so that the quad is drawn with the shader, states and matrices of this
    // moment, before the caller changes them.
    VertexBuilder_Flush();
}

void SetIdentityMatrices() {
    float identity[16];
    Matrix_Identity(identity);
    Matrix_SetAll(identity, identity, identity);
}

// The host's script-visible methods: native functions called with the host as self. The layer
// methods take the layer id, -1 when no argument is given.
void RunMethod(CInstance* self, const char* name, int32_t layer) {
    // A script can call the method with another object as self; the call is then ignored.
    FilterHost* host = self != nullptr ? FilterHost_FromObject(runtime::as_object(self)) : nullptr;
    if (host != nullptr) host->CallMethod(name, layer);
}
int32_t LayerArgument(int32_t argc, RValue* args) { return argc > 0 ? Arg_AsInt32(args, 0) : -1; }

#define QX_HOST_METHOD(routine, body) \
    void routine(RValue&, CInstance* self, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args) { body; }
QX_HOST_METHOD(HostCleanup, RunMethod(self, "cleanup", -1))
QX_HOST_METHOD(HostDispose, RunMethod(self, "@@Dispose@@", -1))
QX_HOST_METHOD(HostStep, RunMethod(self, "step", -1))
QX_HOST_METHOD(HostLayerBegin, RunMethod(self, "layer_begin", LayerArgument(argc, args)))
QX_HOST_METHOD(HostLayerEnd, RunMethod(self, "layer_end", LayerArgument(argc, args)))
QX_HOST_METHOD(HostRoomStart, RunMethod(self, "room_start", -1))
QX_HOST_METHOD(HostRoomEnd, RunMethod(self, "room_end", -1))
#undef QX_HOST_METHOD

struct HostMethod {
    const char* name;
    BuiltinRoutine routine;
    int32_t argc;
};
// Each name needs a branch in FilterHost::CallMethod: a name unknown there returns false, and
// RunMethod drops that result.
constexpr HostMethod kHostMethods[] = {
    {"cleanup", HostCleanup, 0},       {"@@Dispose@@", HostDispose, 0}, {"step", HostStep, 0},
    {"layer_begin", HostLayerBegin, 1}, {"layer_end", HostLayerEnd, 1}, {"room_start", HostRoomStart, 0},
    {"room_end", HostRoomEnd, 0},
};
constexpr uint32_t kMethodFlags = RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

}  // namespace

FilterHost::FilterHost(int32_t shaderIndex, const EffectInfo* effect)
    : QXObjectBase(0, KIND_UNSET), shader(shaderIndex), info(effect) {
    RegisterWithCollector(OBJECT_KIND_FILTER_HOST);
    QXObjectBase_InitPrototype(this, &g_prototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    for (const HostMethod& m : kHostMethods)
        Struct_AddObject(this, m.name, Function_CreateNative(m.routine, m.argc, false), kMethodFlags);
    // Handles are looked up once here and reused for each draw; SetFloats skips the negative ones.
    u_vtime = Shader_GetUniform(shader, "vn_vTime");
    u_ptime = Shader_GetUniform(shader, "vn_pTime");
    u_dimensions = Shader_GetUniform(shader, "vn_pSurfaceDimensions");
    u_texel = Shader_GetUniform(shader, "vn_pSurfaceTexelSize");
    u_cam_offset = Shader_GetUniform(shader, "vn_pCamOffset");
    u_premultiply = Shader_GetUniform(shader, "vn_pPreMultiplyAlpha");
    if (info == nullptr) return;
    // Adds one entry per parameter to each of the three lists, so that index i means the same
    // parameter as info->params[i]. ApplyParameters relies on this.
    for (const EffectParam& p : info->params) {
        if (p.type == kParamSampler) {
            param_uniform.push_back(Shader_GetSamplerIndex(shader, p.name.c_str()));
            // The companion uniforms are found by suffix: a sampler "Noise" looks for
            // "NoiseDimensions" and "NoiseTexelSize".
            param_dimensions.push_back(Shader_GetUniform(shader, (p.name + "Dimensions").c_str()));
            param_texel.push_back(Shader_GetUniform(shader, (p.name + "TexelSize").c_str()));
        } else {
            param_uniform.push_back(Shader_GetUniform(shader, p.name.c_str()));
            param_dimensions.push_back(-1);
            param_texel.push_back(-1);
        }
    }
}

void FilterHost::Free(bool keepMap) {
    // The base class still works on this object, so the delete has to come last.
    QXObjectBase::Free(keepMap);
    delete this;
}

void FilterHost::FreeDeferred(bool keepMap, runtime::GCDeferralList* list) {
    QXObjectBase::FreeDeferred(keepMap, list);
    delete this;
}

FilterHost* FilterHost_FromObject(QXObjectBase* object) {
    if (object == nullptr || object->objectKind != OBJECT_KIND_FILTER_HOST) return nullptr;
    return static_cast<FilterHost*>(object);
}

void FilterHost_SetHooks(const FilterHostHooks& hooks) { g_hooks = hooks; }

// Clears the hooks too, so they have to be installed again before filters have a clock or sprite
// textures.
void FilterHost_ResetState() {
    g_hooks = {};
    g_prototype = nullptr;
}

// True means that the name is known, not that anything was drawn: "layer_begin" outside the draw
// pass still returns true.
bool FilterHost::CallMethod(const char* name, int32_t layer) {
    if (name == nullptr) return false;
    const std::string n = name;
    if (n == "layer_begin") {
        BeginLayer(layer);
    } else if (n == "layer_end") {
        EndLayer(layer);
    } else if (n == "step") {
        Step();
    } else if (n == "room_end") {
        // Frees the surface itself instead of returning it to the pool; the next prune finds that
        // it no longer exists and drops its entry.
        if (temp_surface >= 0) Surface_Free(temp_surface, false);
        temp_surface = -1;
    } else if (n == "cleanup" || n == "@@Dispose@@") {
        temp_surface = -1;
    } else if (n != "room_start") {
        // "room_start" is accepted but does nothing, so it does not count as unknown.
        return false;
    }
    return true;
}

void FilterHost::Step() {
    const int64_t now = g_hooks.now_us != nullptr ? g_hooks.now_us() : 0;
    // A negative start time means that no step has run yet. The first step only sets the origin:
    // steps at 1000000 and 1016000 microseconds give an elapsed time of 16000.
    if (start_time < 0) {
        start_time = now;
    } else {
        elapsed = now - start_time;
    }
}

void FilterHost::BeginLayer(int32_t) {
    // Without the flag the layer is not redirected; it draws straight into the target, and
    // EndLayer filters everything drawn there so far.
    if (!InDrawPass() || !HasMember(kSingleLayer)) return;
    const RValue* single = FindMemberByName(kSingleLayer);
    if (single == nullptr || !Arg_AsBool(single, 0)) return;
    int32_t w = 0, h = 0;
    TargetSize(&w, &h);
    temp_surface = EffectsManager_AcquireTempSurface(w, h);
    if (temp_surface < 0) return;
    // The layer draws with the same camera into the temporary surface as it would into the target.
    const SurfaceViewHooks& views = Surface_GetViewHooks();
    SurfaceCameraView camera;
    // The camera and view area are read before the target changes, so that they can be put back on
    // the temporary surface.
    const bool hasCamera = views.save_camera_view != nullptr && views.save_camera_view(&camera);
    const ViewArea area = View_GetArea();
    if (!Surface_SetTarget(0, temp_surface)) {
        // Undone in full: the surface goes back to the pool, and -1 keeps EndLayer from popping a
        // state that was never pushed.
        EffectsManager_ReleaseTempSurface(temp_surface);
        temp_surface = -1;
        return;
    }
    // A pooled surface still holds its last picture, so it has to be cleared before the layer
    // draws.
    Draw_ClearAlpha(0, 0.0);
    if (hasCamera && views.restore_camera_view != nullptr) {
        views.restore_camera_view(camera);
    } else {
        View_SetArea(area.x, area.y, area.width, area.height, area.angle);
    }
    // EndLayer pops this state when temp_surface is set.
    GPUState_Push();
    // Straight-alpha drawing onto a cleared surface: the surface's alpha builds up as coverage.
    if (GPUState_GetRenderState(RS_SEPARATEALPHABLENDENABLE) == 0 && GPUState_GetRenderState(RS_SRCBLEND) == 5 &&
        GPUState_GetRenderState(RS_DESTBLEND) == 6) {
        // Reached only for one colour blend pair with separate alpha off; any other blend setting
        // is left as the caller chose it.
        GPUState_SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        GPUState_SetRenderState(RS_SRCBLENDALPHA, 8);
        GPUState_SetRenderState(RS_DESTBLENDALPHA, 2);
    }
}

void FilterHost::EndLayer(int32_t) {
    if (!InDrawPass()) return;
    const bool layerMode = temp_surface >= 0;
    if (layerMode) {
        // Undoes the push and the target switch of BeginLayer, so that the target read below is
        // the one the layer was meant for.
        GPUState_Pop();
        Surface_ResetTarget();
    }
    const int32_t target = Surface_GetTarget();
    // With no surface as target there is nothing to filter into: a redirected layer is dropped,
    // but its surface still goes back to the pool.
    if (target < 0 || !Surface_Exists(target)) {
        if (layerMode) {
            EffectsManager_ReleaseTempSurface(temp_surface);
            temp_surface = -1;
        }
        return;
    }
    const int32_t w = Surface_GetWidth(target), h = Surface_GetHeight(target);
    int32_t scratch = -1;
    if (!layerMode) {
        // The target is both source and destination in this mode, so the filtered picture goes to
        // a scratch surface first and is copied back afterwards.
        scratch = EffectsManager_AcquireTempSurface(w, h);
        if (scratch < 0) return;
    }
    const int32_t picture = layerMode ? temp_surface : target;

    // The shader, states, matrices and depth changed below are saved here and put back at the end,
    // so that later layers draw as if no filter had run.
    const int32_t savedShader = Shader_GetPending();
    GPUState_Push();
    float world[16], view[16], projection[16];
    Matrix_Get(MATRIX_WORLD, world);
    Matrix_Get(MATRIX_VIEW, view);
    Matrix_Get(MATRIX_PROJECTION, projection);
    const float savedDepth = Draw_GetDepth();
    const SurfaceViewHooks& views = Surface_GetViewHooks();
    SurfaceCameraView camera;
    const bool hasCamera = views.save_camera_view != nullptr && views.save_camera_view(&camera);
    const float camX = hasCamera ? camera.x : 0.0f, camY = hasCamera ? camera.y : 0.0f;

    if (!layerMode) Surface_SetTarget(0, scratch);
    // The shader has to be applied before the uniforms are set, as they belong to the shader in
    // use.
    Shader_SetPending(shader);
    Shader_ApplyPending();
    GPUState_SetRenderState(RS_ZTESTENABLE, 0);
    GPUState_SetRenderState(RS_ZWRITEENABLE, 0);
    // The scratch surface is not cleared, so its old content has to be replaced and not blended
    // with. Layer mode turns blending on again below.
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    GPUState_SetRenderState(RS_COLORWRITEENABLE, 15);
    GPUState_SetRenderState(RS_CULLMODE, 0);
    SetIdentityMatrices();

    // Microseconds to seconds, divided as double before narrowing to float: 1500000 gives 1.5.
    const float seconds = float(double(elapsed) / 1000000.0);
    SetFloats(u_vtime, {seconds});
    SetFloats(u_ptime, {seconds});
    SetFloats(u_dimensions, {float(w), float(h)});
    SetFloats(u_texel, {Reciprocal(float(w)), Reciprocal(float(h))});
    SetFloats(u_cam_offset, {camX, camY});
    // Tells the shader which path is running: 1 for a redirected layer, 0 for the whole target.
    SetFloats(u_premultiply, {layerMode ? 1.0f : 0.0f});
    ApplyParameters();

    if (layerMode) {
        // The layer was drawn with straight colour onto transparent black: it is premultiplied now.
        GPUState_SetRenderState(RS_BLENDENABLE, 1);
        GPUState_SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        GPUState_SetRenderState(RS_SRCBLEND, 2);
        GPUState_SetRenderState(RS_DESTBLEND, 6);
    }
    Draw_SetDepth(0.0f);
    DrawCovering(picture, w, h);

    if (layerMode) {
        // Released only after DrawCovering has flushed, since another user may take the surface
        // from here on.
        EffectsManager_ReleaseTempSurface(temp_surface);
        temp_surface = -1;
    } else {
        // Copies the filtered picture back over the target without the filter's shader. Blending
        // is still off, so it replaces what was there.
        Surface_ResetTarget();
        SetIdentityMatrices();
        Shader_SetPending(-1);
        Shader_ApplyPending();
        DrawCovering(scratch, w, h);
        EffectsManager_ReleaseTempSurface(scratch);
    }
    GPUState_Pop();
    Shader_SetPending(savedShader);
    Shader_ApplyPending();
    Draw_SetDepth(savedDepth);
    Matrix_SetAll(world, view, projection);
}

void FilterHost::ApplyParameters() {
    if (info == nullptr) return;
    for (size_t i = 0; i < info->params.size() && i < param_uniform.size(); ++i) {
        const EffectParam& p = info->params[i];
        // A parameter without a value is skipped, and its uniform is not written.
        if (!HasMember(p.name.c_str())) continue;
        const RValue* value = FindMemberByName(p.name.c_str());
        if (value == nullptr) continue;
        const int32_t handle = param_uniform[i];
        if (RValue_Kind(*value) == KIND_ARRAY) {
            RefDynamicArrayOfRValue* array = value->arr;
            const int32_t n = array != nullptr ? Array_GetLength(array) : 0;
            // A sampler takes one sprite, so an array value is ignored for it.
            if (n <= 0 || handle < 0 || p.type == kParamSampler) continue;
            if (p.type == kParamFloat) {
                std::vector<float> f(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) f[size_t(k)] = float(RValue_ToReal(Array_GetElement(array, k)));
                // The count is the number of single values, not of vectors: an array of 8 numbers
                // is passed as 8.
                Shader_SetUniformF(handle, n, f.data());
            } else {
                std::vector<int32_t> v(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) v[size_t(k)] = RValue_ToInt32(Array_GetElement(array, k));
                Shader_SetUniformI(handle, n, v.data());
            }
            continue;
        }
        if (p.type == kParamFloat) {
            SetFloats(handle, {float(RValue_ToReal(value))});
        } else if (p.type == kParamInt || p.type == kParamBool) {
            const int32_t v = RValue_ToInt32(value);
            if (handle >= 0) Shader_SetUniformI(handle, 1, &v);
        } else if (p.type == kParamSampler) {
            GPUTexture* texture = nullptr;
            int32_t sw = 0, sh = 0;
            // Without a sampler slot or a texture, the stage and its companion uniforms are left
            // untouched.
            if (handle < 0 || g_hooks.sprite_texture == nullptr ||
                !g_hooks.sprite_texture(RValue_ToInt32(value), &texture, &sw, &sh)) {
                continue;
            }
            // Vertices still waiting in the batch have to be drawn with the texture bound before
            // this one.
            VertexBuilder_Flush();
            Texture_BindToStage(handle, texture);
            SetFloats(param_dimensions[i], {float(sw), float(sh)});
            SetFloats(param_texel[i], {Reciprocal(float(sw)), Reciprocal(float(sh))});
            GPUState_SetSamplerState(handle, SS_MAGFILTER, p.filter ? 1 : 0);
            GPUState_SetSamplerState(handle, SS_MINFILTER, p.filter ? 1 : 0);
            GPUState_SetSamplerState(handle, SS_ADDRESSU, p.repeat ? 0 : 1);
            GPUState_SetSamplerState(handle, SS_ADDRESSV, p.repeat ? 0 : 1);
        }
    }
}

// ---- Temporary surfaces ------------------------------------------------------------------------

int32_t EffectsManager_AcquireTempSurface(int32_t width, int32_t height) {
    for (TempSurface& t : g_pool) {
        // Only an exact size match is lent again, and its old picture is still there: users have
        // to clear it or cover it.
        if (!t.in_use && t.width == width && t.height == height && Surface_Exists(t.surface)) {
            t.in_use = true;
            return t.surface;
        }
    }
    const int32_t id = Surface_Create(width, height, -1);
    if (id < 0) return -1;
    g_pool.push_back({width, height, id, 0, true});
    return id;
}

void EffectsManager_ReleaseTempSurface(int32_t surface) {
    for (TempSurface& t : g_pool) {
        if (t.surface != surface) continue;
        // A second release is reported and leaves the release frame alone, so it cannot make the
        // surface live longer.
        if (!t.in_use) {
            DebugConsole_Printf("Trying to release temp surface %d which isn't in use\n", surface);
            continue;
        }
        t.in_use = false;
        t.released = g_frame;
    }
}

void EffectsManager_PruneTempSurfaces() {
    for (size_t i = 0; i < g_pool.size();) {
        const TempSurface& t = g_pool[i];
        // A surface in use is kept whatever its age. One released at frame 10 survives the prunes
        // at frames 10 and 11 and is freed at 12, where its age is 2.
        if (Surface_Exists(t.surface) && (t.in_use || g_frame - t.released <= 1)) {
            ++i;
            continue;
        }
        if (Surface_Exists(t.surface)) Surface_Free(t.surface, false);
        // The last entry fills the gap and `i` stays put, so the moved entry is checked next. The
        // order of the pool does not matter.
        g_pool[i] = g_pool.back();
        g_pool.pop_back();
    }
    ++g_frame;
}

int32_t EffectsManager_TempSurfaceCount() { return int32_t(g_pool.size()); }
int64_t EffectsManager_Frame() { return g_frame; }

// Frees surfaces that are still lent out as well. The frame count can restart at 0 because no
// entry with an older release frame is left.
void EffectsManager_FreeTempSurfaces() {
    for (const TempSurface& t : g_pool) {
        if (Surface_Exists(t.surface)) Surface_Free(t.surface, true);
    }
    g_pool.clear();
    g_frame = 0;
}
