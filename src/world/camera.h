// Cameras and views: a camera is a view rectangle in the room (position, size, angle) with follow
// settings and the view and projection matrices built from it, with their products and inverses.
// Cameras live in one global table addressed by id (the id is the slot); each of a room's 8 views
// names the camera it shows. Every step the camera of each enabled view follows its target
// (Camera_Update); drawing makes a view's camera current (Camera_Apply). Used only in games with
// layers (world::layers_enabled()).
//
// Matrices are row-major 4x4 floats (render/matrix.h). A camera is perspective when element [11]
// of its projection is not 0, else orthographic. The view rectangle is built around its centre:
// orthographic cameras look from z -16000, perspective cameras from -viewWidth.
//
// Table: cameras made while the ROOM chunk is read (one per view of every template room) occupy
// the slots below `firstSearchSlot`; new cameras take the first free slot from there, and the table
// doubles when full. At room start every view of the new running room gets a copy of its template
// camera (roomCopy); at room end the copies are destroyed unless the room is persistent (keep).
//
// Ownership: the table owns its cameras. Camera_GCProxy is a collector object that keeps a
// camera's script values alive; the camera detaches it when freed. The script instance is a
// collector object of the internal object, released at room end.
// Thread: main thread only.
// Failure: an id that names no camera makes every operation do nothing (lookups give null or -1).
// Script setters raise "%s :: invalid script reference" for values that are neither numbers nor
// methods and keep the old value. A saved camera table is refused (false) when it names a slot
// outside the saved slot count or has more than kMaxCameraSlots slots.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

class CInstance;
class IBuffer;
class Camera_GCProxy;

struct Camera {
    Camera_GCProxy* proxy = nullptr;
    float projection[16];
    float view[16];
    float viewProjection[16];
    float inverseProjection[16];
    float inverseView[16];
    float inverseViewProjection[16];
    float viewX = 0.0f, viewY = 0.0f;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    float speedX = 0.0f, speedY = 0.0f;  // negative: no limit
    float borderX = 0.0f, borderY = 0.0f;
    float viewAngle = 0.0f;              // degrees
    int32_t target = -1;                 // instance id (above 99999) or object index; -1 none
    int32_t id = -1;                     // its slot
    RValue scriptBegin = RValue_MakeReal(-1.0);
    RValue scriptEnd = RValue_MakeReal(-1.0);
    RValue scriptUpdate = RValue_MakeReal(-1.0);
    uint8_t axisAligned = 1;
    uint8_t viewDirty = 0;
    uint8_t roomCopy = 0;  // a copy made for a starting room's view
    uint8_t keep = 0;      // belongs to a view of a persistent room

    Camera();  // identity matrices
};

// The collector's handle of a camera (object kind 7), a root while the camera exists.
class Camera_GCProxy : public QXObjectBase {
public:
    explicit Camera_GCProxy(Camera* camera);
    ~Camera_GCProxy() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    void DetachCamera();
    Camera* camera;
};

// Upper bound of the slot table that a saved game may ask for.
constexpr int32_t kMaxCameraSlots = 1 << 16;

extern int32_t DefaultCameraId;

// ---- camera manager ----
Camera* CameraManager_FindCamera(int32_t id);
int32_t CameraManager_IndexOf(int32_t id);
Camera* CameraManager_CreateCamera();
// A camera from a view record of the ROOM chunk (x, y, width, height, border and speed values are
// whole numbers), following the record's object; orthographic matrices built.
Camera* CameraManager_CreateFromRoomView(float x, float y, float width, float height, float speedX, float speedY,
                                         float borderX, float borderY, int32_t object);
// A room copy of camera `id`; null when there is none.
Camera* CameraManager_CopyCamera(int32_t id);
void CameraManager_DestroyCamera(int32_t id);
// bound[0] = the default camera, bound[1 + i] = the camera of view i of the current room.
void CameraManager_BindViewCameras();
// Room start: makes the script instance, binds the view cameras.
void CameraManager_RoomStart();
// Room end: releases the script instance, destroys the room copies that are not kept (from
// firstSearchSlot on), empties the bound entries.
void CameraManager_ReleaseRoomCameras();
// Frees every camera (before the default camera is made at data load).
void CameraManager_Clear();
// firstSearchSlot = the slot of the last camera made (after the ROOM chunk).
void CameraManager_EndRoomLoading();
Camera* CameraManager_GetActiveCamera();
Camera* CameraManager_SetActiveCamera(int32_t id);
// Current table capacity.
int32_t CameraManager_Capacity();
void CameraManager_SaveState(IBuffer* buffer);
// Replaces every camera by those of the saved record. False when the record is malformed: a slot
// count outside 0..kMaxCameraSlots, a saved id outside the saved slots, or a record that ends
// early; the cameras read before the fault stay.
bool CameraManager_LoadState(IBuffer* buffer);
// Walks a saved camera record from the cursor without changing anything; false exactly where
// CameraManager_LoadState would fail.
bool CameraManager_CheckState(IBuffer* buffer);

// ---- one camera ----
void Camera_SetViewMatrix(Camera* camera, const float* m);
void Camera_SetProjectionMatrix(Camera* camera, const float* m);
void Camera_RebuildMatrices(Camera* camera);
void Camera_BuildOrthoView(Camera* camera);
void Camera_BuildPerspectiveView(Camera* camera);
// Makes the camera current for drawing: cull rectangle and the view and projection matrices.
void Camera_Apply(Camera* camera);
// The update script, or following the target (border, room edges, speed limits).
void Camera_Update(Camera* camera);
void Camera_RunBeginScript(Camera* camera);
void Camera_RunEndScript(Camera* camera);
void Camera_SetScriptBegin(Camera* camera, const RValue* value);
void Camera_SetScriptEnd(Camera* camera, const RValue* value);
void Camera_SetScriptUpdate(Camera* camera, const RValue* value);
// Copies the six matrices and the view rectangle and angle.
void Camera_CopyFrom(Camera* camera, const Camera* source);
inline bool Camera_IsPerspective(const Camera* camera) { return camera->projection[11] != 0.0f; }

namespace world {
// The instance that is self and other while camera scripts run (null outside a room).
CInstance* camera_script_instance();
// Frees the whole table back to one empty slot (shutdown, tests).
void camera_manager_reset();
}  // namespace world
