// One camera: its matrices, making it current for drawing, following its target, its scripts and
// its collector handle.
#include "world/camera.h"

#include <cmath>
#include <cstring>

#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/transforms.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_lifecycle.h"

// Keeps a camera's view and projection matrices in step with its view rectangle and hands them to
// the renderer. Camera_Update moves the rectangle, by script or by following an instance, and
// rebuilds the matrices; Camera_Apply rebuilds them if viewDirty is set, then sets the cull
// rectangle and the drawing matrices. Both matrix setters refresh the inverses and products, so
// matrix changes should go through them. Script values live in the camera itself, and a rooted
// proxy object lets the garbage collector reach them.
Camera::Camera()
{
    // Starting all six at identity keeps them consistent with each other, since identity is its
    // own inverse and product.
    for (float* m : {projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection})
        Matrix_Identity(m);
}

// ---- collector handle ----

Camera_GCProxy::Camera_GCProxy(Camera* owner) : QXObjectBase(0, KIND_UNSET), camera(owner)
{
    RegisterWithCollector(OBJECT_KIND_CONTAINER);
    // Rooting keeps the proxy reachable until DetachCamera, even though no script value refers to
    // it.
    GC_AddRoot(this);
}

Camera_GCProxy::~Camera_GCProxy() = default;

// The three script values are stored in the camera, outside collected memory, so this is where the
// collector finds them. Without it a method held only by a camera could be freed. When the base
// call returns false there is nothing further to mark, and after detaching there is no camera to
// visit.
bool Camera_GCProxy::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    if (camera != nullptr) {
        GC_MarkValue(&camera->scriptBegin);
        GC_MarkValue(&camera->scriptEnd);
        GC_MarkValue(&camera->scriptUpdate);
    }
    return true;
}

void Camera_GCProxy::Free(bool keepMap)
{
    QXObjectBase::Free(keepMap);
    // The object deletes itself, so this must stay last: no member may be touched afterwards.
    delete this;
}

void Camera_GCProxy::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase::FreeDeferred(keepMap, list);
    delete this;
}

// Has to run before the camera's memory goes away, because Mark follows this pointer. The proxy
// itself is not deleted here; once it is no longer a root, its release is left to the collector
// through Free or FreeDeferred.
void Camera_GCProxy::DetachCamera()
{
    camera = nullptr;
    GC_RemoveRoot(this);
}

// ---- matrices ----

namespace {

void invert(float* out, const float* m)
{
    std::memcpy(out, m, 16 * sizeof(float));
    Matrix_Invert(out);  // a singular matrix stays as it is
}

// Needs view and projection already in place, and must run after a change to either one.
void rebuild_products(Camera* c)
{
    Matrix_Multiply(c->viewProjection, c->view, c->projection);
    invert(c->inverseViewProjection, c->viewProjection);
    const float* p = c->projection;
    const float* v = c->view;
    // True when the projection mixes no axes and view depth does not depend on world x or y.
    // Rotation about z is still allowed, since v[0], v[1], v[4] and v[5] are not tested. A
    // perspective projection fails through p[11], the term that feeds depth into w.
    c->axisAligned = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
                     p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void look_at_centre(Camera* c, float eyeZ)
{
    const float cx = c->viewX + c->viewWidth / 2.0f;
    const float cy = c->viewY + c->viewHeight / 2.0f;
    const float a = c->viewAngle * 0.017453292f;
    const float eye[3] = {cx, cy, eyeZ};
    const float target[3] = {cx, cy, 0.0f};
    // The camera is rolled by turning its up vector, with the angle converted from degrees. Angle
    // 0 gives (0, 1, 0) and angle 90 gives (-1, 0, 0), while the eye stays over the centre of the
    // view.
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    float m[16];
    Matrix_BuildLookAt(m, eye, target, up);
    Camera_SetViewMatrix(c, m);
}

}  // namespace

// Leaves the view rectangle and viewDirty alone. A matrix set here while viewDirty is nonzero is
// therefore replaced when Camera_Apply next rebuilds from the rectangle.
void Camera_SetViewMatrix(Camera* camera, const float* m)
{
    if (camera == nullptr) return;
    std::memcpy(camera->view, m, sizeof camera->view);
    invert(camera->inverseView, camera->view);
    rebuild_products(camera);
}

void Camera_SetProjectionMatrix(Camera* camera, const float* m)
{
    if (camera == nullptr) return;
    std::memcpy(camera->projection, m, sizeof camera->projection);
    invert(camera->inverseProjection, camera->projection);
    rebuild_products(camera);
}

void Camera_BuildOrthoView(Camera* camera)
{
    if (camera == nullptr) return;
    // With the eye at z -16000 and a depth range of 0 to 32000, world depths from -16000 to 16000
    // are visible.
    look_at_centre(camera, -16000.0f);
    float p[16];
    Matrix_BuildOrtho(p, camera->viewWidth, camera->viewHeight, 0.0f, 32000.0f);
    Camera_SetProjectionMatrix(camera, p);
    camera->viewDirty = 0;
}

void Camera_BuildPerspectiveView(Camera* camera)
{
    if (camera == nullptr) return;
    // For a 640 by 360 view the eye stands 640 in front of z = 0. The near plane at distance 1 is
    // 1 by 0.5625, which grows to 640 by 360 at that distance.
    look_at_centre(camera, -camera->viewWidth);
    float p[16];
    // At distance viewWidth the plane z = 0 shows exactly the view rectangle; the negative height
    // flips y.
    Matrix_BuildPerspective(p, 1.0f, -camera->viewHeight / camera->viewWidth, 1.0f, 32000.0f);
    Camera_SetProjectionMatrix(camera, p);
    camera->viewDirty = 0;
}

void Camera_RebuildMatrices(Camera* camera)
{
    if (camera == nullptr) return;
    if (Camera_IsPerspective(camera)) Camera_BuildPerspectiveView(camera);
    else Camera_BuildOrthoView(camera);
}

// Copies the matrices and the view rectangle only. The id, target, borders, speeds, scripts and
// collector proxy stay the destination's own.
void Camera_CopyFrom(Camera* camera, const Camera* source)
{
    if (camera == nullptr || source == nullptr) return;
    std::memcpy(camera->projection, source->projection, sizeof camera->projection);
    std::memcpy(camera->view, source->view, sizeof camera->view);
    std::memcpy(camera->viewProjection, source->viewProjection, sizeof camera->viewProjection);
    std::memcpy(camera->inverseProjection, source->inverseProjection, sizeof camera->inverseProjection);
    std::memcpy(camera->inverseView, source->inverseView, sizeof camera->inverseView);
    std::memcpy(camera->inverseViewProjection, source->inverseViewProjection, sizeof camera->inverseViewProjection);
    camera->viewX = source->viewX;
    camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth;
    camera->viewHeight = source->viewHeight;
    camera->viewAngle = source->viewAngle;
}

// ---- making the camera current ----

void Camera_Apply(Camera* camera)
{
    if (camera == nullptr) return;
    if (camera->viewDirty) Camera_RebuildMatrices(camera);
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f, angle = 0.0f;
    // A perspective view has no single rectangle for all depths, so the whole room is used for
    // culling, or a 1 by 1 area when there is no room.
    if (Camera_IsPerspective(camera)) {
        if (CurrentRoom != nullptr) {
            width = float(CurrentRoom->width);
            height = float(CurrentRoom->height);
        }
    } else {
        float l[3], r[3], t[3], b[3];
        // The midpoints of the four clip-space edges are taken back to world space. The distances
        // between opposite points give the visible size even when the view is rotated, and also
        // when the matrices were set directly rather than built from the rectangle.
        render::transform_point(l, camera->inverseViewProjection, -1.0f, 0.0f, 0.0f);
        render::transform_point(r, camera->inverseViewProjection, 1.0f, 0.0f, 0.0f);
        render::transform_point(b, camera->inverseViewProjection, 0.0f, -1.0f, 0.0f);
        render::transform_point(t, camera->inverseViewProjection, 0.0f, 1.0f, 0.0f);
        auto length = [](const float* a, const float* c) {
            const float dx = c[0] - a[0], dy = c[1] - a[1], dz = c[2] - a[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        };
        width = length(l, r);
        height = length(b, t);
        // Elements 12 and 13 of the inverse view are the eye position. An eye at (320, 180) with a
        // 640 by 360 view gives the corner (0, 0), before rotation.
        x = camera->inverseView[12] - width / 2.0f;
        y = camera->inverseView[13] - height / 2.0f;
        const float dx = t[0] - b[0], dy = t[1] - b[1];
        const float d = length(b, t);
        if (d > 0.0f) {
            float cosine = dy / d;
            // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN.
            cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
            float a = std::acos(cosine);
            // acos covers only 0 to 180 degrees, so the sign of dx picks the other half: dy = 0
            // with dx negative gives 90 degrees, turned into 270.
            if (dx / d < 0.0f) a = 6.2831855f - a;
            angle = a / 6.2831855f * 360.0f;
        }
    }
    Graphics_SetCullRect(x, y, width, height, angle);
    float flip[16];
    Matrix_Identity(flip);
    // The y flip goes into a local copy, so the camera's stored projection and the inverses
    // derived from it stay unflipped.
    flip[5] = -1.0f;
    float projection[16];
    Matrix_Multiply(projection, camera->projection, flip);
    Matrix_SetAll(nullptr, camera->view, projection);
}

// ---- scripts ----

namespace {

void store_script(Camera* camera, RValue* field, const RValue* value, const char* operation)
{
    // A missing or invalid value leaves the previous script in place.
    if (camera == nullptr || value == nullptr || !ScriptRef_Validate(value, operation)) return;
    // The proxy is created only when the first object-kind script is stored; a camera that uses
    // plain script indexes needs none. It must exist before the copy, which is made with the proxy
    // as the current container.
    if (RValue_Kind(*value) == KIND_OBJECT && camera->proxy == nullptr) camera->proxy = new Camera_GCProxy(camera);
    // The decision is kept in a local so that push and pop stay paired whatever the switch says
    // after the copy.
    const bool pushed = camera->proxy != nullptr && runtime::gc_switches.builtIn;
    if (pushed) GC_PushContainer(camera->proxy);
    RValue_Copy(field, value);
    if (pushed) GC_PopContainers(1);
}

// Runs a camera script with the camera's id as event_object; true when something ran.
bool run_script(Camera* camera, const RValue& script)
{
    CInstance* self = world::camera_script_instance();
    runtime::ErrorEventContext& context = runtime::error_event_context();
    // The destructor puts the previous objectIndex back on every way out, including an exception
    // from the script. It refers to the shared context and not to the camera, which the script may
    // destroy.
    struct Restore {
        runtime::ErrorEventContext& context;
        int32_t saved;
        ~Restore() { context.objectIndex = saved; }
    } restore{context, context.objectIndex};
    context.objectIndex = camera->id;
    RValue result = RValue_MakeUndefined();
    bool ran = false;
    if (RValue_Kind(script) == KIND_OBJECT) {
        Method_TryCall(self, &result, &script, 0, nullptr);
        ran = true;
    } else {
        // -1 stands for no script, and kinds not listed in the switch leave it so. A real is
        // truncated, so 4.0 runs script 4.
        int32_t n = -1;
        switch (RValue_Kind(script)) {
        case KIND_INT32: n = script.i32; break;
        case KIND_INT64: n = int32_t(script.i64); break;
        case KIND_REAL:
        case KIND_BOOL: n = int32_t(script.real); break;
        default: break;
        }
        if (n != -1) {
            if (self != nullptr) Script_RunByIndex(n, self, self, 0, &result, nullptr);
            ran = true;
        }
    }
    // The script may have returned a value that owns a reference, which would otherwise leak.
    RValue_Release(&result);
    return ran;
}

// Targets above 99999 are instance ids, smaller ones object indexes: 100001 looks up that one
// instance, while 5 takes the first usable instance in object 5's list. Destroyed and deactivated
// instances are skipped in both cases.
CInstance* followed_instance(int32_t target)
{
    if (target < 0) return nullptr;
    if (target > 99999) {
        CInstance* i = Instance_FindById(target);
        return i != nullptr && !i->IsDestroyedOrDeactivated() ? i : nullptr;
    }
    ObjectDefinition* object = Object_FindByIndex(target);
    if (object == nullptr) return nullptr;
    for (InstanceListNode* n = object->instances.first; n != nullptr; n = n->next)
        if (n->instance != nullptr && !n->instance->IsDestroyedOrDeactivated()) return n->instance;
    return nullptr;
}

// One axis of following: the new view start for an instance at `at`.
float follow_axis(float at, float start, float size, float border, float speed, float roomSize, bool hasRoom)
{
    float n;
    // When the two borders fill the view there is no free zone left, so the instance is centred.
    // Otherwise the view moves just enough to keep the border: at 500, start 0, size 400 and
    // border 50 give 500 + 50 - 400 = 150.
    if (size <= 2.0f * border) n = at - size / 2.0f;
    else if (start > at - border) n = at - border;
    else if (at + border > start + size) n = at + border - size;
    else n = start;
    if (n < 0.0f) n = 0.0f;
    if (hasRoom && n + size > roomSize) n = roomSize - size;  // a view wider than the room starts left of it
    // Applied after the room limits, so the view heads for a position already inside them. With
    // speed 10, a move from 0 to 150 stops at 10 in this step. Speed 0 holds the view still, and a
    // negative speed means no limit.
    if (speed >= 0.0f) {
        if (start > n && start - n > speed) n = start - speed;
        else if (start < n && n - start > speed) n = start + speed;
    }
    return n;
}

}  // namespace

// The null test here, as in the two setters below, avoids forming a field address from a null
// camera; store_script then ignores the call.
void Camera_SetScriptBegin(Camera* camera, const RValue* value)
{
    store_script(camera, camera != nullptr ? &camera->scriptBegin : nullptr, value, "camera_set_begin_script");
}

void Camera_SetScriptEnd(Camera* camera, const RValue* value)
{
    store_script(camera, camera != nullptr ? &camera->scriptEnd : nullptr, value, "camera_set_end_script");
}

void Camera_SetScriptUpdate(Camera* camera, const RValue* value)
{
    store_script(camera, camera != nullptr ? &camera->scriptUpdate : nullptr, value, "camera_set_update_script");
}

void Camera_RunBeginScript(Camera* camera)
{
    if (camera != nullptr) run_script(camera, camera->scriptBegin);
}

void Camera_RunEndScript(Camera* camera)
{
    if (camera != nullptr) run_script(camera, camera->scriptEnd);
}

// ---- following ----

void Camera_Update(Camera* camera)
{
    if (camera == nullptr) return;
    // Saved before the script runs, because afterwards the pointer may no longer be valid and only
    // the id can be used to look the camera up.
    const int32_t id = camera->id;
    // A camera with an update script does not follow its target: the script takes over positioning
    // altogether.
    if (run_script(camera, camera->scriptUpdate)) {
        // The script may have destroyed the camera (camera_destroy): then there is nothing to rebuild.
        camera = CameraManager_FindCamera(id);
        if (camera == nullptr) return;
    } else {
        if (CInstance* instance = followed_instance(camera->target)) {
            // Following uses whole pixels, so an instance at 10.7 is tracked as 10.
            const float ix = std::floor(instance->x);
            const float iy = std::floor(instance->y);
            const bool hasRoom = CurrentRoom != nullptr;
            const float roomWidth = hasRoom ? float(CurrentRoom->width) : 0.0f;
            const float roomHeight = hasRoom ? float(CurrentRoom->height) : 0.0f;
            camera->viewX = follow_axis(ix, camera->viewX, camera->viewWidth, camera->borderX, camera->speedX, roomWidth, hasRoom);
            camera->viewY = follow_axis(iy, camera->viewY, camera->viewHeight, camera->borderY, camera->speedY, roomHeight, hasRoom);
            Camera_RebuildMatrices(camera);
        }
    }
    // Picks up changes made by the script, or pending on a camera with nothing to follow. After
    // following, the rebuild above has already cleared the flag, so the work is not done twice.
    if (camera->viewDirty) Camera_RebuildMatrices(camera);
}
