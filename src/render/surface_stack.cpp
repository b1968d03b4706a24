// The surface target stack: surface_set_target and surface_reset_target.
//
// Invariant: the number of render-target levels pushed for surfaces equals the number of stack
// entries whose saved slot targets differ from the targets that were set above them; a reset pops
// a level exactly when the current targets differ from the top entry's saved ones. A set that
// fails after pushing anything takes it back, so both stacks stay balanced.
#include <cstring>

#include "render/batcher.h"
#include "render/display.h"
#include "render/matrix_store.h"
#include "render/render_hooks.h"
#include "render/surfaces.h"
#include "render/surfaces_internal.h"
#include "render/texture_stages.h"
#include "render/texture_table.h"
#include "render/transforms.h"
#include "runtime/error.h"

namespace {

// The target slots of surface_set_target_ext are the render-target slots.
constexpr int32_t kSlots = kRenderTargetSlots;

// Everything a reset needs to return to the state before the set; `targets` holds the older ids,
// not the one being set.
struct TargetStackEntry {
    GraphicsViewport viewport;
    ViewArea view;
    bool has_camera = false;
    SurfaceCameraView camera;
    uint8_t view_flag = 0;
    int32_t targets[kSlots] = {-1, -1, -1, -1};
};

TargetStackEntry g_stack[kSurfaceStackSize];
// Entries below g_depth are live, and the top one is g_stack[g_depth - 1].
int32_t g_depth = 0;
int32_t g_targets[kSlots] = {-1, -1, -1, -1};
uint8_t g_view_flag = 0;
SurfaceViewHooks g_hooks;

bool NewerGame() { return !g_RenderHooks.legacy_game_data; }

void SetViewForTarget(float width, float height) {
    if (NewerGame() && g_hooks.set_target_view) {
        g_hooks.set_target_view(0, 0, width, height, 0);
    } else {
        View_SetArea(0, 0, width, height, 0);
    }
}

void SaveView(TargetStackEntry* e) {
    // The result decides which of the two saved views RestoreView uses. The plain view area is
    // saved in either case, as the fallback when the camera cannot be restored.
    e->has_camera = NewerGame() && g_hooks.save_camera_view && g_hooks.save_camera_view(&e->camera);
    e->view = View_GetArea();
}

void RestoreView(const TargetStackEntry& e) {
    if (e.has_camera && g_hooks.restore_camera_view) {
        g_hooks.restore_camera_view(e.camera);
    } else {
        View_SetArea(e.view.x, e.view.y, e.view.width, e.view.height, e.view.angle);
    }
}

// The ids are plain int32 values without padding, so a byte comparison is exact.
bool TargetsDifferFrom(const TargetStackEntry& e) { return std::memcmp(e.targets, g_targets, sizeof g_targets) != 0; }

// Slot 0: a stack entry, and a render-target level when the target changes.
bool SetSlotZero(int32_t id, GPUTexture* texture, const Surface& surface) {
    const bool changes = g_targets[0] != id;
    TargetStackEntry& e = g_stack[g_depth];
    // Slots of the array are reused, so camera data left by an earlier set is cleared first.
    e = TargetStackEntry{};
    e.viewport = Graphics_GetViewport();
    SaveView(&e);
    e.view_flag = g_view_flag;
    // Copied before g_targets changes below, otherwise the reset would return to the new target.
    std::memcpy(e.targets, g_targets, sizeof g_targets);
    ++g_depth;
    // Setting the same surface again still needs an entry, because its reset will pop one. With 5
    // already in slot 0, the entry saves 5, and a reset with unchanged targets finds no difference
    // and leaves the render-target levels alone.
    if (!changes) return true;
    if (!GPUTarget_Push()) {
        --g_depth;  // the entry goes again, or every later reset would be one off
        VM_ThrowError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Viewport, view and g_targets are touched only after this succeeds, so a failure has just the
    // level and the entry to take back, in reverse order.
    if (!GPUTarget_SetSlot(0, texture)) {
        GPUTarget_Pop();
        --g_depth;
        return false;
    }
    Graphics_SetViewport(0, 0, surface.width, surface.height);
    SetViewForTarget(static_cast<float>(surface.width), static_cast<float>(surface.height));
    g_targets[0] = id;
    Graphics_InvalidateViewBounds();
    return true;
}

}  // namespace

void Surface_SetViewHooks(const SurfaceViewHooks& hooks) { g_hooks = hooks; }
const SurfaceViewHooks& Surface_GetViewHooks() { return g_hooks; }

bool Surface_SetTarget(int32_t slot, int32_t id) {
    if (slot < 0 || slot >= kSlots) return false;
    // Setting a target that is already current needs neither a device nor a flush.
    const bool changes = g_targets[slot] != id;
    if (changes) {
        if (!GR_D3D_Device) return false;
        // Batched quads were meant for the old target and must be drawn before it changes.
        VertexBuilder_Flush();
    }
    Surface* surface = Surface_Find(id);
    if (!surface) {
        VM_ThrowError("Trying to set a surface target that does not exist.");
        return false;
    }
    GPUTexture* texture = Texture_GetGPUTexture(surface->texture_id);
    if (!texture) return false;
    // Also guards the array: SetSlotZero writes g_stack[g_depth] without a check of its own. The
    // 17th entry still fits, the next set is refused.
    if (g_depth >= kSurfaceStackSize) {
        VM_ThrowError(
            "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Only slot 0 saves state. The other slots change the targets in place and push no entry.
    if (slot == 0) return SetSlotZero(id, texture, *surface);
    if (!changes) return true;
    g_targets[slot] = id;
    return GPUTarget_SetSlot(slot, texture);
}

bool Surface_ResetTarget() {
    if (g_depth == 0) {
        VM_ThrowError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    // The reference stays valid after g_depth drops, since the entry is overwritten only by a
    // later set.
    const TargetStackEntry& top = g_stack[g_depth - 1];
    // Has to be worked out before g_targets is overwritten below; the answer is needed again for
    // the viewport and view.
    const bool popped_level = TargetsDifferFrom(top);
    if (popped_level) {
        if (!GR_D3D_Device) return false;
        VertexBuilder_Flush();
        // A failed pop returns before the depth or the targets change.
        if (!GPUTarget_Pop()) return false;
    }
    --g_depth;
    std::memcpy(g_targets, top.targets, sizeof g_targets);
    g_view_flag = top.view_flag;
    // When the last entry goes while the room is drawn into the application surface, the hook sets
    // up the target, and the saved viewport and view are not used.
    if (g_depth == 0 && NewerGame() && g_hooks.drawing_into_application_surface &&
        g_hooks.drawing_into_application_surface()) {
        if (g_hooks.restore_room_target) g_hooks.restore_room_target();
        Graphics_InvalidateViewBounds();
        return true;
    }
    // A set that did not change the target left viewport and view alone, so there is nothing to
    // put back without a popped level.
    if (popped_level) {
        Graphics_SetViewport(top.viewport.x, top.viewport.y, top.viewport.width, top.viewport.height);
        RestoreView(top);
    }
    Graphics_InvalidateViewBounds();
    return true;
}

int32_t Surface_GetTarget() { return g_targets[0]; }
int32_t Surface_GetTargetExt(int32_t slot) { return slot >= 0 && slot < kSlots ? g_targets[slot] : -1; }

bool Surface_IsOnTargetStack(int32_t id) { return render::surfaces::is_on_stack_or_target(id); }
int32_t Surface_GetStackDepth() { return g_depth; }

void Surface_SetViewFlag(uint8_t flag) { g_view_flag = flag; }
uint8_t Surface_GetViewFlag() { return g_view_flag; }

void Surface_ClearTargetStack() {
    // The old entries stay in the array but are out of reach at depth 0, and SetSlotZero clears
    // each one before reuse.
    g_depth = 0;
    for (int32_t& t : g_targets) t = -1;
    GPUTarget_Reset();
}

namespace render::surfaces {

bool is_current_target(int32_t id) {
    // Empty slots hold -1, so the id -1 matches while a slot is empty.
    for (int32_t t : g_targets) {
        if (t == id) return true;
    }
    return false;
}

// Saved targets count as well, because a later reset would make them current again.
bool is_on_stack_or_target(int32_t id) {
    if (is_current_target(id)) return true;
    for (int32_t i = 0; i < g_depth; ++i) {
        for (int32_t t : g_stack[i].targets) {
            if (t == id) return true;
        }
    }
    return false;
}

}  // namespace render::surfaces
