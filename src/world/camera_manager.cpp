// The camera table: ids are slots; a one-slot cache of the last camera found and the nine cameras
// bound to the default view and the current room's views are tried before any scan, since drawing
// looks cameras up for every view of every frame.
#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/saved_record_reader.h"

// An id and not a pointer, so it can outlive its camera: CameraManager_DestroyCamera and
// CameraManager_Clear leave it alone, and a lookup then finds nothing.
int32_t DefaultCameraId = -1;

namespace {

// Only `table` owns cameras. `active` and `bound` are second pointers to the same objects, so
// whatever frees a camera must empty them as well.
struct CameraManager {
    Camera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<Camera*> table = std::vector<Camera*>(1, nullptr);
    // One entry for the default camera and 8 for the views.
    Camera* bound[9] = {};
    // CameraManager_CreateCamera never looks below this slot, even when a lower one is free.
    int32_t firstSearchSlot = 0;
    // Slot of the last camera found by a scan or placed; used only after the camera there is seen
    // to have the wanted id.
    int32_t lastIndex = -1;
    int32_t lastCreated = -1;
};

CameraManager& manager()
{
    // Made on first use and never deleted, so no destructor runs for it at program exit and the
    // reference stays valid.
    static auto* m = new CameraManager();
    return *m;
}

// Touches no manager state: the caller must clear the table slot and the pointers in `active` and
// `bound`.
void free_camera(Camera* camera)
{
    // Comes before the delete, so that the collector's proxy is not left with a pointer to a freed
    // camera.
    if (camera->proxy != nullptr) camera->proxy->DetachCamera();
    camera->proxy = nullptr;
    RValue_Release(&camera->scriptBegin);
    RValue_Release(&camera->scriptEnd);
    RValue_Release(&camera->scriptUpdate);
    delete camera;
}

Camera* at_slot(int32_t slot)
{
    const CameraManager& m = manager();
    // The sign is tested before the cast, as -1 cast to size_t would become a huge index. This
    // lets callers pass lastIndex without a test when it is -1.
    return slot >= 0 && size_t(slot) < m.table.size() ? m.table[size_t(slot)] : nullptr;
}

// Goes to the cache and the table only, not to `bound`, so CameraManager_BindViewCameras can use
// it while filling `bound`.
Camera* lookup(int32_t id)
{
    const int32_t slot = CameraManager_IndexOf(id);
    return slot < 0 ? nullptr : manager().table[size_t(slot)];
}

// Puts a new camera into `slot`, growing the table when the slot lies beyond it.
void place(Camera* camera, int32_t slot)
{
    CameraManager& m = manager();
    if (size_t(slot) >= m.table.size()) {
        const size_t doubled = m.table.size() * 2;
        // Doubling is enough when the slot is just past the end: size 4 and slot 4 give 8. A
        // loaded id may lie further out: size 1 and slot 5 give a doubled size of 2, so the table
        // becomes 5 + 16 = 21 slots.
        m.table.resize(doubled > size_t(slot) ? doubled : size_t(slot) + 16, nullptr);
    }
    // Keeps the rule that a camera's id is its slot. A camera already in the slot is not freed
    // here, so callers pass an empty one.
    camera->id = slot;
    m.table[size_t(slot)] = camera;
    m.lastIndex = slot;
    m.lastCreated = slot;
}

}  // namespace

namespace world {

CInstance* camera_script_instance() { return manager().scriptInstance; }

void camera_manager_reset()
{
    // Must run before the table is cut to one slot, since the table holds the only owning pointers
    // to the cameras.
    CameraManager_Clear();
    CameraManager& m = manager();
    m.table.assign(1, nullptr);
    m.firstSearchSlot = 0;
    m.lastCreated = -1;
    DefaultCameraId = -1;
}

}  // namespace world

Camera* CameraManager_FindCamera(int32_t id)
{
    CameraManager& m = manager();
    // The id is compared as well, because the remembered slot may hold another camera or none.
    if (Camera* last = at_slot(m.lastIndex); last != nullptr && last->id == id) return last;
    for (Camera* b : m.bound)
        if (b != nullptr && b->id == id) return b;
    // -1 means no camera, so the scan of the whole table is skipped.
    if (id == -1) return nullptr;
    return lookup(id);
}

int32_t CameraManager_IndexOf(int32_t id)
{
    CameraManager& m = manager();
    if (Camera* last = at_slot(m.lastIndex); last != nullptr && last->id == id) return m.lastIndex;
    if (id == -1) return -1;
    for (size_t i = 0; i < m.table.size(); ++i)
        if (m.table[i] != nullptr && m.table[i]->id == id) {
            // Remembers the hit, so asking again for the same id needs no scan.
            m.lastIndex = int32_t(i);
            return int32_t(i);
        }
    return -1;
}

Camera* CameraManager_CreateCamera()
{
    CameraManager& m = manager();
    Camera* camera = new Camera();
    // The scan ends at the first empty slot or at the table's size, in which case place() grows
    // the table. With a start of 3 and slots 3 and 4 taken, the new camera gets slot 5.
    size_t slot = size_t(m.firstSearchSlot);
    while (slot < m.table.size() && m.table[slot] != nullptr) ++slot;
    place(camera, int32_t(slot));
    return camera;
}

Camera* CameraManager_CreateFromRoomView(float x, float y, float width, float height, float speedX, float speedY,
                                         float borderX, float borderY, int32_t object)
{
    Camera* camera = CameraManager_CreateCamera();
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->speedX = speedX;
    camera->speedY = speedY;
    camera->borderX = borderX;
    camera->borderY = borderY;
    camera->viewAngle = 0.0f;
    camera->target = object;
    // Built at once, since the fields were written without raising viewDirty.
    Camera_BuildOrthoView(camera);
    return camera;
}

Camera* CameraManager_CopyCamera(int32_t id)
{
    Camera* source = CameraManager_FindCamera(id);
    if (source == nullptr) return nullptr;
    // `source` stays valid even if this grows the table, because the table stores pointers and
    // only those are moved.
    Camera* camera = CameraManager_CreateCamera();
    camera->viewX = source->viewX;
    camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth;
    camera->viewHeight = source->viewHeight;
    camera->speedX = source->speedX;
    camera->speedY = source->speedY;
    camera->borderX = source->borderX;
    camera->borderY = source->borderY;
    camera->viewAngle = source->viewAngle;
    camera->target = source->target;
    // The scripts go through the setters rather than plain assignment, as a script value may be a
    // method that both cameras then hold.
    Camera_SetScriptBegin(camera, &source->scriptBegin);
    Camera_SetScriptEnd(camera, &source->scriptEnd);
    Camera_SetScriptUpdate(camera, &source->scriptUpdate);
    Camera_SetViewMatrix(camera, source->view);
    Camera_SetProjectionMatrix(camera, source->projection);
    // Marks the copy for destruction at room end, unless `keep`, taken from the source, spares it.
    camera->roomCopy = 1;
    camera->keep = source->keep;
    return camera;
}

void CameraManager_DestroyCamera(int32_t id)
{
    CameraManager& m = manager();
    const int32_t slot = CameraManager_IndexOf(id);
    if (slot < 0) return;
    // `active`, `bound`, the slot and the cache are cleared before the camera is freed, so no
    // lookup can reach freed memory.
    Camera* camera = m.table[size_t(slot)];
    if (m.active == camera) m.active = nullptr;
    for (Camera*& b : m.bound)
        if (b == camera) b = nullptr;
    m.table[size_t(slot)] = nullptr;
    if (m.lastIndex == slot) m.lastIndex = -1;
    free_camera(camera);
    // Fills the bound entries again from the table. Without a current room it does nothing, which
    // is why the loop above empties the camera's entries itself.
    CameraManager_BindViewCameras();
}

void CameraManager_BindViewCameras()
{
    // The views belong to the current room; without one the entries stay as they are.
    if (CurrentRoom == nullptr) return;
    CameraManager& m = manager();
    m.bound[0] = lookup(DefaultCameraId);
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const int32_t id = CurrentRoom->views[i].cameraId;
        // An id that names no camera gives null as well, so a bound entry is either null or a
        // camera in the table.
        m.bound[1 + i] = id == -1 ? nullptr : lookup(id);
    }
}

void CameraManager_RoomStart()
{
    CameraManager& m = manager();
    // An instance that is still there is used again, so calling this twice makes no second one.
    if (m.scriptInstance == nullptr) m.scriptInstance = world::make_scratch_instance();
    CameraManager_BindViewCameras();
}

void CameraManager_ReleaseRoomCameras()
{
    CameraManager& m = manager();
    CInstance* instance = m.scriptInstance;
    // Cleared before the release, so camera_script_instance() never hands out an instance that is
    // being released.
    m.scriptInstance = nullptr;
    world::release_scratch_instance(instance);
    for (size_t slot = size_t(m.firstSearchSlot); slot < m.table.size(); ++slot) {
        Camera* camera = m.table[slot];
        // Destroying a camera empties its slot without resizing the table, so walking on by slot
        // number is sound.
        if (camera != nullptr && camera->roomCopy && !camera->keep) CameraManager_DestroyCamera(camera->id);
    }
    // Has to follow the loop: each destruction above binds the views again while the room is still
    // current.
    for (Camera*& b : m.bound) b = nullptr;
}

// Empties the slots but keeps the table's size. It frees directly instead of through
// CameraManager_DestroyCamera, so nothing is bound again in between.
void CameraManager_Clear()
{
    CameraManager& m = manager();
    for (Camera*& camera : m.table) {
        if (camera != nullptr) free_camera(camera);
        camera = nullptr;
    }
    for (Camera*& b : m.bound) b = nullptr;
    m.active = nullptr;
    m.scriptInstance = nullptr;
    m.lastIndex = -1;
    m.firstSearchSlot = 0;
    m.lastCreated = -1;
}

void CameraManager_EndRoomLoading()
{
    CameraManager& m = manager();
    // That slot is itself taken, so the search simply passes it: with cameras in slots 0 to 8 the
    // start is 8 and the next new camera gets 9. When no camera was made, lastCreated is -1 and
    // the start stays.
    if (m.lastCreated >= 0) m.firstSearchSlot = m.lastCreated;
}

Camera* CameraManager_GetActiveCamera() { return manager().active; }

// An id that names no camera clears the active camera and returns null.
Camera* CameraManager_SetActiveCamera(int32_t id)
{
    manager().active = CameraManager_FindCamera(id);
    return manager().active;
}

int32_t CameraManager_Capacity() { return int32_t(manager().table.size()); }

// ---- saved game ----

namespace {

constexpr int32_t kMatrixCount = 6;

// Saving and loading both go through this order, so changing it would mix up the matrices of games
// already saved. k must be 0 to 5.
float* matrix_of(Camera* c, int32_t k)
{
    float* const matrices[kMatrixCount] = {c->projection, c->view, c->viewProjection,
                                           c->inverseProjection, c->inverseView, c->inverseViewProjection};
    return matrices[k];
}

// A script number for the saved game: -1 for a method (objects are not saved).
int32_t script_number(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case KIND_INT32: return v.i32;
    case KIND_INT64: return int32_t(v.i64);
    case KIND_REAL:
    case KIND_BOOL: return int32_t(v.real);
    default: return -1;
    }
}

}  // namespace

// The record is the slot count, then for each slot a flag and, if it is taken, the camera.
// CameraManager_LoadState and CameraManager_CheckState read the same sequence, so a field added
// here must be added to both.
void CameraManager_SaveState(IBuffer* buffer)
{
    if (buffer == nullptr) return;
    CameraManager& m = manager();
    buffer->Write(buffer_s32, double(m.table.size()));
    for (Camera* c : m.table) {
        // Empty slots are written as a lone 0, so the reader takes as many flags as there are
        // slots.
        buffer->Write(buffer_s32, c != nullptr ? 1.0 : 0.0);
        if (c == nullptr) continue;
        buffer->Write(buffer_s32, double(c->id));
        for (int32_t k = 0; k < kMatrixCount; ++k)
            for (int32_t e = 0; e < 16; ++e) buffer->Write(buffer_f32, double(matrix_of(c, k)[e]));
        for (float f : {c->viewX, c->viewY, c->viewWidth, c->viewHeight, c->speedX, c->speedY, c->borderX, c->borderY,
                        c->viewAngle})
            buffer->Write(buffer_f32, double(f));
        buffer->Write(buffer_s32, double(c->target));
        for (const RValue* script : {&c->scriptBegin, &c->scriptEnd, &c->scriptUpdate})
            buffer->Write(buffer_s32, double(script_number(*script)));
        buffer->Write(buffer_s32, double(c->axisAligned));
        buffer->Write(buffer_s32, double(c->viewDirty));
    }
}

bool CameraManager_CheckState(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    world::RecordReader r(buffer);
    const int32_t slots = r.s32();
    if (!r.ok() || slots < 0 || slots > kMaxCameraSlots) return false;
    for (int32_t s = 0; s < slots && r.ok(); ++s) {
        if (r.s32() == 0) continue;
        const int32_t id = r.s32();
        if (id < 0 || id >= slots) return false;
        // 6 matrices of 16 entries and the 9 floats of rectangle, speed, border and angle: 105 in
        // all.
        for (int32_t k = 0; k < kMatrixCount * 16 + 9; ++k) r.f32();
        // The target, three script numbers, axisAligned and viewDirty.
        for (int32_t k = 0; k < 6; ++k) r.s32();
    }
    return r.ok();
}

bool CameraManager_LoadState(IBuffer* buffer)
{
    CameraManager& m = manager();
    for (Camera* c : m.table)
        if (c != nullptr) CameraManager_DestroyCamera(c->id);
    if (buffer == nullptr) return false;
    world::RecordReader r(buffer);
    const int32_t slots = r.s32();
    // The saved id places the camera; only ids inside the saved table are accepted, so a damaged
    // or crafted save cannot make the table grow without bound.
    if (!r.ok() || slots < 0 || slots > kMaxCameraSlots) return false;
    for (int32_t s = 0; s < slots; ++s) {
        if (r.s32() == 0) {
            // A failed read must not pass for the 0 of an empty slot.
            if (!r.ok()) return false;
            continue;
        }
        Camera* camera = new Camera();
        const int32_t id = r.s32();
        for (int32_t k = 0; k < kMatrixCount; ++k)
            for (int32_t e = 0; e < 16; ++e) matrix_of(camera, k)[e] = r.f32();
        for (float* f : {&camera->viewX, &camera->viewY, &camera->viewWidth, &camera->viewHeight, &camera->speedX,
                         &camera->speedY, &camera->borderX, &camera->borderY, &camera->viewAngle})
            *f = r.f32();
        camera->target = r.s32();
        camera->scriptBegin = RValue_MakeReal(double(r.s32()));
        camera->scriptEnd = RValue_MakeReal(double(r.s32()));
        camera->scriptUpdate = RValue_MakeReal(double(r.s32()));
        camera->axisAligned = uint8_t(r.s32() != 0);
        camera->viewDirty = uint8_t(r.s32() != 0);
        // One test after all the fields. The camera is not in the table yet, so it has to be freed
        // here.
        if (!r.ok() || id < 0 || id >= slots) {
            free_camera(camera);
            return false;
        }
        // Two saved cameras may carry the same id; the later one wins, and the earlier is
        // destroyed first because place() would overwrite its only owning pointer.
        if (Camera* old = at_slot(id)) CameraManager_DestroyCamera(old->id);
        place(camera, id);
    }
    return true;
}
