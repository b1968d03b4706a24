// Filters around layers: the host object of a filter effect (object kind 21), the pool of
// temporary surfaces it draws through, and the two steps room drawing runs around a layer that
// carries a filter.
//
// A filter host holds its effect's parameters as members (one per parameter, beside
// "vnAffectsSingleLayerOnly"). Around a layer it either redirects the layer into a temporary
// surface and composites it back through the shader (single-layer mode), or, at the layer's end,
// runs everything drawn into the current target so far through the shader (whole-picture mode).
//
// Ownership: hosts belong to the collector (their effect object keeps them alive); the pool owns
// its surfaces until they have been unused for more than one frame. Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/object_base.h"

struct EffectInfo;
struct GPUTexture;

// Class "FilterHost"; every host shares the prototype "FilterHostPrototype".
class FilterHost : public QXObjectBase {
public:
    FilterHost(int32_t shader, const EffectInfo* info);
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;

    // The members of the same names: "step", "layer_begin", "layer_end", "room_start",
    // "room_end", "cleanup" and "@@Dispose@@". False for another name.
    bool CallMethod(const char* name, int32_t layer);
    void Step();
    void BeginLayer(int32_t layer);
    void EndLayer(int32_t layer);

    int32_t shader = -1;
    const EffectInfo* info = nullptr;
    int32_t temp_surface = -1;
    int64_t start_time = -1;  // microseconds; -1 before the first step
    int64_t elapsed = 0;
    int32_t u_vtime = -1, u_ptime = -1, u_dimensions = -1, u_texel = -1, u_cam_offset = -1, u_premultiply = -1;
    // Per parameter: its uniform (a sampler's index for samplers), and the "<name>Dimensions" and
    // "<name>TexelSize" uniforms of samplers (-1 otherwise).
    std::vector<int32_t> param_uniform, param_dimensions, param_texel;

private:
    // Sends each parameter the host holds to its uniform or sampler.
    void ApplyParameters();
};

FilterHost* FilterHost_FromObject(QXObjectBase* object);

// What filters need of the subsystems above the renderer. Each may stay null: no clock gives
// elapsed time 0, no sprite lookup leaves sampler parameters unbound.
struct FilterHostHooks {
    int64_t (*now_us)() = nullptr;
    // A bitmap sprite's frame-0 texture and size; false for a missing, vector or skeleton sprite.
    bool (*sprite_texture)(int32_t sprite, GPUTexture** texture, int32_t* width, int32_t* height) = nullptr;
};
void FilterHost_SetHooks(const FilterHostHooks& hooks);
// Drops the hooks and forgets the shared prototype (the object container keeps it until reset).
void FilterHost_ResetState();

// The temporary-surface pool.
int32_t EffectsManager_AcquireTempSurface(int32_t width, int32_t height);
void EffectsManager_ReleaseTempSurface(int32_t surface);
// Keeps the surfaces still in use or released at most one frame ago, frees the others, and counts
// the frame.
void EffectsManager_PruneTempSurfaces();
int32_t EffectsManager_TempSurfaceCount();
int64_t EffectsManager_Frame();
// Frees every pooled surface (game end, reset).
void EffectsManager_FreeTempSurfaces();
