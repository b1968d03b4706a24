// The path builtins.
#include "world/path_builtins.h"

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "world/path.h"

namespace world {

namespace {

// Lets game code query, edit, create and delete paths by index: each function unpacks its script
// arguments, calls the Path_ functions and, where it has an answer, writes it to the result. Most
// getters go through get and the in-place edits through edit; both look the path up from argument
// 0 on every call, so no Path pointer is held between calls. Duplicate, assign, append and delete
// raise a script error for a missing path instead of ignoring it.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
Path* path_arg(RValue* args) { return Path_FindByIndex(Arg_AsInt32(args, 0)); }

// A getter: the value of the path, or `missing` without one.
template <typename Get>
void get(RValue& result, RValue* args, double missing, Get value)
{
    const Path* path = path_arg(args);
    // The callable runs only when a path was found, so the lambdas below use their pointer
    // unchecked. The cast lets integer and float getters share this template.
    set_real(result, path != nullptr ? double(value(path)) : missing);
}

// An edit of an existing path; nothing without one.
template <typename Edit>
void edit(RValue* args, Edit change)
{
    // The result is not touched here, so the builtins built on this helper write no return value.
    if (Path* path = path_arg(args)) change(path);
}

// A control point past either end reads as the shared point (0, 0) with speed 1.
PathPoint point_of(const Path* path, int32_t n)
{
    // With 3 points the valid n are 0 to 2; n = 3 or -1 gives x 0, y 0, speed 1. A missing path
    // never gets this far: its getters answer -1.
    if (n < 0 || n >= Path_GetNumber(path)) return PathPoint{0, 0, 1};
    return Path_GetPoint(path, n);
}

}  // namespace

#define QX_PATH(name) void F##name(RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, RValue* a)

QX_PATH(path_exists) { set_real(r, Path_Exists(Arg_AsInt32(a, 0)) ? 1 : 0); }
QX_PATH(path_get_name) { RValue_AssignString(&r, Path_GetName(Arg_AsInt32(a, 0))); }
QX_PATH(path_get_length) { get(r, a, -1, Path_GetLength); }
QX_PATH(path_get_kind) { get(r, a, -1, Path_GetKind); }
// A missing path answers 0, the same as an open one, so this getter cannot tell the two apart.
QX_PATH(path_get_closed) { get(r, a, 0, [](const Path* p) { return Path_GetClosed(p) ? 1 : 0; }); }
QX_PATH(path_get_precision) { get(r, a, -1, Path_GetPrecision); }
QX_PATH(path_get_number) { get(r, a, -1, Path_GetNumber); }
QX_PATH(path_get_point_x) { get(r, a, -1, [a](const Path* p) { return point_of(p, Arg_AsInt32(a, 1)).x; }); }
QX_PATH(path_get_point_y) { get(r, a, -1, [a](const Path* p) { return point_of(p, Arg_AsInt32(a, 1)).y; }); }
QX_PATH(path_get_point_speed) { get(r, a, -1, [a](const Path* p) { return point_of(p, Arg_AsInt32(a, 1)).speed; }); }
QX_PATH(path_get_x) { get(r, a, -1, [a](const Path* p) { return Path_GetX(p, Arg_AsFloat(a, 1)); }); }
QX_PATH(path_get_y) { get(r, a, -1, [a](const Path* p) { return Path_GetY(p, Arg_AsFloat(a, 1)); }); }
QX_PATH(path_get_speed) { get(r, a, -1, [a](const Path* p) { return Path_GetSpeed(p, Arg_AsFloat(a, 1)); }); }

QX_PATH(path_set_kind) { edit(a, [a](Path* p) { Path_SetKind(p, Arg_AsInt32(a, 1)); }); }
QX_PATH(path_set_closed) { edit(a, [a](Path* p) { Path_SetClosed(p, Arg_AsBool(a, 1)); }); }
QX_PATH(path_set_precision) { edit(a, [a](Path* p) { Path_SetPrecision(p, Arg_AsInt32(a, 1)); }); }

QX_PATH(path_add) { set_real(r, Path_Add()); }

QX_PATH(path_duplicate)
{
    // The result is set before the check, so it already holds a number when the error is raised.
    set_real(r, 0);
    const int32_t index = Arg_AsInt32(a, 0);
    if (!Path_Exists(index)) VM_ThrowError("Trying to duplicate non-existing path.");
    set_real(r, Path_Duplicate(index));
}

QX_PATH(path_assign)
{
    // False covers a missing source, a target outside the table and a path assigned to itself; an
    // empty target slot inside the table is accepted.
    if (!Path_Assign(Arg_AsInt32(a, 0), Arg_AsInt32(a, 1))) VM_ThrowError("Error assigning a path.");
}

QX_PATH(path_append)
{
    Path* path = path_arg(a);
    if (path == nullptr) VM_ThrowError("Appending to non-existing path.");
    const Path* other = Path_FindByIndex(Arg_AsInt32(a, 1));
    if (other == nullptr) VM_ThrowError("Appending a non-existing path.");
    Path_Append(path, other);
}

QX_PATH(path_delete)
{
    set_real(r, 0);
    if (!Path_Delete(Arg_AsInt32(a, 0))) {
        VM_ThrowError("Trying to delete non-existing path.");
        return;
    }
    set_real(r, 1);
}

QX_PATH(path_add_point)
{
    edit(a, [a](Path* p) { Path_AddPoint(p, Arg_AsFloat(a, 1), Arg_AsFloat(a, 2), Arg_AsFloat(a, 3)); });
}
QX_PATH(path_insert_point)
{
    edit(a, [a](Path* p) {
        // The point index takes argument 1, so the three float values sit one place later than in
        // path_add_point.
        Path_InsertPoint(p, Arg_AsInt32(a, 1), Arg_AsFloat(a, 2), Arg_AsFloat(a, 3), Arg_AsFloat(a, 4));
    });
}
QX_PATH(path_change_point)
{
    edit(a, [a](Path* p) {
        Path_ChangePoint(p, Arg_AsInt32(a, 1), Arg_AsFloat(a, 2), Arg_AsFloat(a, 3), Arg_AsFloat(a, 4));
    });
}
QX_PATH(path_delete_point) { edit(a, [a](Path* p) { Path_DeletePoint(p, Arg_AsInt32(a, 1)); }); }
QX_PATH(path_clear_points) { edit(a, Path_Clear); }
QX_PATH(path_reverse) { edit(a, Path_Reverse); }
QX_PATH(path_mirror) { edit(a, Path_Mirror); }
QX_PATH(path_flip) { edit(a, Path_Flip); }
QX_PATH(path_rotate) { edit(a, [a](Path* p) { Path_Rotate(p, Arg_AsFloat(a, 1)); }); }
QX_PATH(path_rescale) { edit(a, [a](Path* p) { Path_Rescale(p, Arg_AsFloat(a, 1), Arg_AsFloat(a, 2)); }); }
QX_PATH(path_shift) { edit(a, [a](Path* p) { Path_Shift(p, Arg_AsFloat(a, 1), Arg_AsFloat(a, 2)); }); }

#undef QX_PATH

}  // namespace world
