// The camera and view builtins in their registration order.
#include "world/camera_builtins.h"

#include <cstddef>

#include "render/matrix.h"
#include "render/script_arrays.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/variable_registry.h"
#include "world/camera.h"

namespace {

// A builtin's name as a template argument, so that one routine body serves every field.
template <size_t N>
struct Name {
    // The member is public because C++ lets a class type stand as a template argument only when
    // its members are. N counts the closing zero, so "view_camera" with its 11 letters gives N =
    // 12.
    char text[N];
    // Not explicit, so a string literal written between the angle brackets, as in
    // view_getter<"view_camera">, converts to a Name at compile time. A bare literal cannot be a
    // template argument itself.
    constexpr Name(const char (&s)[N])
    {
        // Copies the closing zero too, so text can be passed on as an ordinary C string for the %s
        // of an error or for BuiltinVar_Find.
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Raises unless the count is exactly `wanted`. Callers test no outcome and go on to read their
// arguments, so they count on VM_ThrowError not returning.
void check_count(int32_t argc, int32_t wanted, const char* name)
{
    if (argc != wanted) VM_ThrowError("%s() - wrong number of arguments", name);
}

// The camera of argument 0 after the count check; null when the id names none.
Camera* camera_argument(RValue& result, int32_t argc, RValue* args, int32_t wanted, const char* name)
{
    // Set before the check and the lookup, so -1 is what a setter leaves as its result and what a
    // getter gives for an unknown id.
    result = RValue_MakeReal(-1.0);
    check_count(argc, wanted, name);
    return CameraManager_FindCamera(Arg_AsInt32(args, 0));
}

// ---- creation and selection ----

void camera_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    // Stands as the answer unless a camera is made below.
    result = RValue_MakeReal(-1.0);
    if (argc != 0) VM_ThrowError("camera_create() - doesn't take any arguments");
    if (Camera* camera = CameraManager_CreateCamera()) result = RValue_MakeReal(camera->id);
}

// Takes 4 to 10 arguments: the rectangle, then angle, target, two speeds and two borders. Each
// optional one is tested by its own count, so 7 arguments set speedX from args[6] while speedY and
// both borders keep their defaults.
void camera_create_view(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc < 4) VM_ThrowError("camera_create_view() - must have at least 4 arguments");
    Camera* camera = CameraManager_CreateCamera();
    if (camera == nullptr) return;
    result = RValue_MakeReal(camera->id);
    camera->viewX = Arg_AsFloat(args, 0);
    camera->viewY = Arg_AsFloat(args, 1);
    camera->viewWidth = Arg_AsFloat(args, 2);
    camera->viewHeight = Arg_AsFloat(args, 3);
    camera->viewAngle = argc > 4 ? Arg_AsFloat(args, 4) : 0.0f;
    camera->target = argc > 5 ? Arg_AsInt32(args, 5) : -1;
    // A speed left out becomes -1, and a negative speed means the follow step has no limit on that
    // axis.
    camera->speedX = argc > 6 ? Arg_AsFloat(args, 6) : -1.0f;
    camera->speedY = argc > 7 ? Arg_AsFloat(args, 7) : -1.0f;
    camera->borderX = argc > 8 ? Arg_AsFloat(args, 8) : 0.0f;
    camera->borderY = argc > 9 ? Arg_AsFloat(args, 9) : 0.0f;
    // The fields were written directly without setting viewDirty, so nothing later would know to
    // rebuild; until this call the camera still holds the identity matrices of its constructor.
    Camera_RebuildMatrices(camera);
}

void camera_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Camera* camera = camera_argument(result, argc, args, 1, "camera_destroy");
    if (camera == nullptr) return;
    // No camera has the id -1, so this lookup finds nothing and leaves no camera active. It has to
    // come before the destruction, while the pointer compared is still valid.
    if (CameraManager_GetActiveCamera() == camera) CameraManager_SetActiveCamera(-1);
    // The id is passed by value, and `camera` points to freed memory once this returns.
    CameraManager_DestroyCamera(camera->id);
}

// An id that names no camera leaves the current drawing state as it is.
void camera_apply(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Camera* camera = camera_argument(result, argc, args, 1, "camera_apply")) Camera_Apply(camera);
}

// Gives -1 when no camera is active.
void camera_get_active(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    const Camera* camera = CameraManager_GetActiveCamera();
    result = RValue_MakeReal(camera != nullptr ? camera->id : -1);
}

void camera_get_default(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The default is kept as an id and looked up on each call, so a default camera that has since
    // been destroyed gives -1 rather than a stale id.
    const Camera* camera = CameraManager_FindCamera(DefaultCameraId);
    result = RValue_MakeReal(camera != nullptr ? camera->id : -1);
}

// An id that names no camera is ignored and the old default stays. Only the id changes here; the
// manager's bound entry for the default follows at the next CameraManager_BindViewCameras.
void camera_set_default(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t id = Arg_AsInt32(args, 0);
    if (CameraManager_FindCamera(id) != nullptr) DefaultCameraId = id;
}

// ---- matrices ----

// Reads the 16 entries of argument 1 for a matrix setter; raises for anything else.
void matrix_argument(int32_t argc, RValue* args, float* m, const char* name)
{
    // Argument 0 is the camera id, so the matrix is argument 1; null here covers a value that is
    // not a usable array.
    RefDynamicArrayOfRValue* array = render::array_argument(argc, args, 1);
    if (array == nullptr) VM_ThrowError("%s() - array invalid (has it been created properly?)", name);
    // Must come before the read below, which fills all 16 floats of the caller's buffer.
    if (!render::is_matrix_array(array)) VM_ThrowError("%s() - must be 16 entries in array", name);
    render::read_float_array(array, m, 16);
}

// The two matrix setters: the matrices are brought up to date before the one given replaces its own.
void set_matrix(RValue& result, int32_t argc, RValue* args, const char* name, void (*set)(Camera*, const float*))
{
    // An unknown camera returns before the matrix is looked at, so a bad array raises only when
    // the camera exists.
    Camera* camera = camera_argument(result, argc, args, 2, name);
    if (camera == nullptr) return;
    // The entries go to a local buffer first, so a raise in matrix_argument leaves the camera's
    // own matrices untouched.
    float m[16];
    matrix_argument(argc, args, m, name);
    // After camera_set_view_pos, for instance, a rebuild is still pending. Left pending, it would
    // later build both matrices from the rectangle again and overwrite the one given here.
    if (camera->viewDirty) Camera_RebuildMatrices(camera);
    set(camera, m);
}

// Shares set_matrix with the projection setter; the function passed decides which of the two
// matrices is replaced.
void camera_set_view_mat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_matrix(result, argc, args, "camera_set_view_mat", Camera_SetViewMatrix);
}

void camera_set_proj_mat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_matrix(result, argc, args, "camera_set_proj_mat", Camera_SetProjectionMatrix);
}

void camera_get_view_mat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Camera* camera = camera_argument(result, argc, args, 1, "camera_get_view_mat");
    if (camera == nullptr) return;
    // The rectangle and angle setters only raise viewDirty, so the rebuild they put off is done
    // here, before the matrix is read.
    if (camera->viewDirty) Camera_RebuildMatrices(camera);
    render::set_real_array(result, camera->view, 16);
}

// The projection as the renderer gets it: y flipped (the product with the identity whose [5] is -1).
void camera_get_proj_mat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Camera* camera = camera_argument(result, argc, args, 1, "camera_get_proj_mat");
    if (camera == nullptr) return;
    if (camera->viewDirty) Camera_RebuildMatrices(camera);
    // The flip is multiplied into a local copy, so the camera's stored projection keeps its sign.
    // An entry [5] of 0.5 in the camera comes out as -0.5 in the script's array.
    float flip[16];
    Matrix_Identity(flip);
    flip[5] = -1.0f;
    float projection[16];
    Matrix_Multiply(projection, camera->projection, flip);
    render::set_real_array(result, projection, 16);
}

// ---- scripts ----

template <Name N, void (*Set)(Camera*, const RValue*)>
void script_setter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The value is handed over unchecked, since the Set function is the one that refuses what is
    // neither a number nor a method.
    if (Camera* camera = camera_argument(result, argc, args, 2, N.text)) Set(camera, &args[1]);
}

// F picks which of the three script values is read, so the table below needs one row per script
// and no further routine.
template <Name N, RValue Camera::*F>
void script_getter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // RValue_Copy and not plain assignment, because the value may be a method and the camera keeps
    // its own hold on it.
    if (Camera* camera = camera_argument(result, argc, args, 1, N.text)) RValue_Copy(&result, &(camera->*F));
}

// ---- view rectangle and following ----

template <Name N, float Camera::*A, float Camera::*B, bool Dirty>
void pair_setter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Three arguments are wanted: the camera id and the two values.
    Camera* camera = camera_argument(result, argc, args, 3, N.text);
    if (camera == nullptr) return;
    camera->*A = Arg_AsFloat(args, 1);
    camera->*B = Arg_AsFloat(args, 2);
    // Dirty is true for position and size, from which the matrices are built. Speed and border
    // only steer the following in Camera_Update, so changing them needs no rebuild.
    if (Dirty) camera->viewDirty = 1;
}

// The angle goes into the matrices like position and size do, hence the flag; the new angle shows
// in them at the next rebuild.
void camera_set_view_angle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Camera* camera = camera_argument(result, argc, args, 2, "camera_set_view_angle");
    if (camera == nullptr) return;
    camera->viewAngle = Arg_AsFloat(args, 1);
    camera->viewDirty = 1;
}

// Sets no viewDirty: a new target alone moves nothing, the rectangle changes only when
// Camera_Update follows it.
void camera_set_view_target(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Camera* camera = camera_argument(result, argc, args, 2, "camera_set_view_target"))
        camera->target = Arg_AsInt32(args, 1);
}

// Reads the field directly, so a value set a moment ago is returned even while the matrices still
// wait for their rebuild.
template <Name N, float Camera::*F>
void float_getter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Camera* camera = camera_argument(result, argc, args, 1, N.text)) result = RValue_MakeReal(camera->*F);
}

// Separate from float_getter because the target is an int32_t field; -1 means both no target and
// no such camera.
void camera_get_view_target(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Camera* camera = camera_argument(result, argc, args, 1, "camera_get_view_target"))
        result = RValue_MakeReal(camera->target);
}

// ---- views: the per-view builtin variables, view index = argument 0 ----


template <Name V>
void view_getter(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // Kept when the variable is not found or cannot be read.
    result = RValue_MakeReal(-1.0);
    const int32_t view = Arg_AsInt32(args, 0);
    const int32_t id = BuiltinVar_Find(V.text);
    RValue value = RValue_MakeUndefined();
    // The test for a valid id comes first, so BuiltinVar_Read is never called with a failed
    // lookup.
    if (id >= 0 && BuiltinVar_Read(self, id, view, &value)) {
        // The old result is released before it is overwritten, and `value` is not released
        // afterwards, because its content now belongs to the result.
        RValue_Release(&result);
        result = value;  // the getter's value, moved
    }
}

// Sets no result. V names the builtin variable, not the function: view_set_xport is built with
// "view_xport".
template <Name V>
void view_setter(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    const int32_t view = Arg_AsInt32(args, 0);
    // The argument is turned into a real first, so the value written holds no reference and needs
    // no release afterwards.
    RValue value = RValue_MakeReal(Arg_AsReal(args, 1));
    const int32_t id = BuiltinVar_Find(V.text);
    if (id >= 0) BuiltinVar_Write(self, id, view, &value);
}

// The last column is the argument count; for camera_create_view it is the least count, as that
// routine accepts more. Where a name is also a template argument it must match the row's name,
// since errors are worded with it. The order of rows decides the places in the builtin table, so a
// new row in the middle shifts those after it.
const runtime::BuiltinRow kCameraFamily[] = {
    {"camera_create", camera_create, 0},
    {"camera_create_view", camera_create_view, 4},
    {"camera_destroy", camera_destroy, 1},
    {"camera_apply", camera_apply, 1},
    {"camera_get_active", camera_get_active, 0},
    {"camera_get_default", camera_get_default, 0},
    {"camera_set_default", camera_set_default, 1},
    {"camera_set_view_mat", camera_set_view_mat, 2},
    {"camera_set_proj_mat", camera_set_proj_mat, 2},
    {"camera_set_update_script", script_setter<"camera_set_update_script", Camera_SetScriptUpdate>, 2},
    {"camera_set_begin_script", script_setter<"camera_set_begin_script", Camera_SetScriptBegin>, 2},
    {"camera_set_end_script", script_setter<"camera_set_end_script", Camera_SetScriptEnd>, 2},
    {"camera_set_view_pos", pair_setter<"camera_set_view_pos", &Camera::viewX, &Camera::viewY, true>, 3},
    {"camera_set_view_size", pair_setter<"camera_set_view_size", &Camera::viewWidth, &Camera::viewHeight, true>, 3},
    {"camera_set_view_speed", pair_setter<"camera_set_view_speed", &Camera::speedX, &Camera::speedY, false>, 3},
    {"camera_set_view_border", pair_setter<"camera_set_view_border", &Camera::borderX, &Camera::borderY, false>, 3},
    {"camera_set_view_angle", camera_set_view_angle, 2},
    {"camera_set_view_target", camera_set_view_target, 2},
    {"camera_get_view_mat", camera_get_view_mat, 1},
    {"camera_get_proj_mat", camera_get_proj_mat, 1},
    {"camera_get_update_script", script_getter<"camera_get_update_script", &Camera::scriptUpdate>, 1},
    {"camera_get_begin_script", script_getter<"camera_get_begin_script", &Camera::scriptBegin>, 1},
    {"camera_get_end_script", script_getter<"camera_get_end_script", &Camera::scriptEnd>, 1},
    {"camera_get_view_x", float_getter<"camera_get_view_x", &Camera::viewX>, 1},
    {"camera_get_view_y", float_getter<"camera_get_view_y", &Camera::viewY>, 1},
    {"camera_get_view_width", float_getter<"camera_get_view_width", &Camera::viewWidth>, 1},
    {"camera_get_view_height", float_getter<"camera_get_view_height", &Camera::viewHeight>, 1},
    {"camera_get_view_speed_x", float_getter<"camera_get_view_speed_x", &Camera::speedX>, 1},
    {"camera_get_view_speed_y", float_getter<"camera_get_view_speed_y", &Camera::speedY>, 1},
    {"camera_get_view_border_x", float_getter<"camera_get_view_border_x", &Camera::borderX>, 1},
    {"camera_get_view_border_y", float_getter<"camera_get_view_border_y", &Camera::borderY>, 1},
    {"camera_get_view_angle", float_getter<"camera_get_view_angle", &Camera::viewAngle>, 1},
    {"camera_get_view_target", camera_get_view_target, 1},
    {"view_get_camera", view_getter<"view_camera">, 1},
    {"view_get_visible", view_getter<"view_visible">, 1},
    {"view_get_xport", view_getter<"view_xport">, 1},
    {"view_get_yport", view_getter<"view_yport">, 1},
    {"view_get_wport", view_getter<"view_wport">, 1},
    {"view_get_hport", view_getter<"view_hport">, 1},
    {"view_get_surface_id", view_getter<"view_surface_id">, 1},
    {"view_set_camera", view_setter<"view_camera">, 2},
    {"view_set_visible", view_setter<"view_visible">, 2},
    {"view_set_xport", view_setter<"view_xport">, 2},
    {"view_set_yport", view_setter<"view_yport">, 2},
    {"view_set_wport", view_setter<"view_wport">, 2},
    {"view_set_hport", view_setter<"view_hport">, 2},
    {"view_set_surface_id", view_setter<"view_surface_id">, 2},
};
// Stops the build when a row is added or lost, but does not notice two rows that changed places.
static_assert(sizeof kCameraFamily / sizeof kCameraFamily[0] == 47, "the camera family has 47 members");

}  // namespace

// The only name this file gives to the outside; the routines are reached through the table.
void Camera_RegisterBuiltins() { runtime::register_builtin_rows(kCameraFamily); }
