// The matrix builtins: build, combine, read and set matrices, and the script matrix stack.
// Matrices travel as arrays of 16 reals in row-major order; numeric arguments are read as reals
// and narrowed to float. Every refused call raises its error before changing anything.
#include "render/matrix_builtins.h"

#include <cstdint>

#include "render/matrix.h"
#include "render/matrix_stack.h"
#include "render/matrix_store.h"
#include "render/script_arrays.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"

namespace render {
namespace {

// Narrowing can turn a tiny nonzero real such as 1e-60 into 0, so the zero tests below run on the
// narrowed value.
float real_arg(const RValue* args, int index) { return static_cast<float>(Arg_AsReal(args, index)); }

void return_matrix(RValue& result, const float* m) { set_real_array(result, m, 16); }

void matrix_build_identity(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    float m[16];
    Matrix_Identity(m);
    return_matrix(result, m);
}

// Takes exactly nine numbers: position, then rotation in degrees, then scale, each as x, y, z,
// which is the parameter order of build_transform.
void matrix_build(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 9) {
        VM_ThrowError("Illegal argument count or type");
        return;
    }
    float a[9];
    for (int i = 0; i < 9; ++i) {
        a[i] = real_arg(args, i);
    }
    float m[16];
    build_transform(m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    return_matrix(result, m);
}

void matrix_build_lookat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A short call raises no error; it returns before reading args and leaves result as it came
    // in.
    if (argc < 9) {
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) {
        v[i] = real_arg(args, i);
    }
    float m[16];
    // v holds three points back to back: eye in 0 to 2, target in 3 to 5, up in 6 to 8.
    Matrix_BuildLookAt(m, v, v + 3, v + 6);
    return_matrix(result, m);
}

// The four arguments of the projection builders; false when the call has fewer.
bool projection_args(int32_t argc, const RValue* args, float* out)
{
    if (argc < 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = real_arg(args, i);
    }
    return true;
}

// Unlike the perspective builtins, a zero width or height raises no error here; Matrix_BuildOrtho
// answers it with the identity.
void matrix_build_projection_ortho(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    float p[4];
    if (!projection_args(argc, args, p)) {
        return;
    }
    float m[16];
    Matrix_BuildOrtho(m, p[0], p[1], p[2], p[3]);
    return_matrix(result, m);
}

void matrix_build_projection_perspective(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    float p[4];
    if (!projection_args(argc, args, p)) {
        return;
    }
    // Raised here because Matrix_BuildPerspective would quietly return the identity. Equal znear
    // and zfar are not refused and still take that identity path.
    if (p[0] == 0.0f || p[1] == 0.0f) {
        VM_ThrowError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    float m[16];
    Matrix_BuildPerspective(m, p[0], p[1], p[2], p[3]);
    return_matrix(result, m);
}

void matrix_build_projection_perspective_fov(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    float p[4];
    if (!projection_args(argc, args, p)) {
        return;
    }
    if (p[0] == 0.0f || p[1] == 0.0f) {
        VM_ThrowError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    float m[16];
    // Scripts give the field of view in degrees and the builder wants radians. For fov 60 and
    // aspect 2, 1 / tan(30 degrees) is about 1.732, so [5] is 1.732 and [0] is 0.866.
    Matrix_BuildPerspectiveFov(m, p[0] * kDegreesToRadians, p[1], p[2], p[3]);
    return_matrix(result, m);
}

void matrix_multiply(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Comes before anything touches args, since both args[0] and args[1] are read below.
    if (argc != 2) {
        VM_ThrowError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    RefDynamicArrayOfRValue* a = array_argument(argc, args, 0);
    RefDynamicArrayOfRValue* b = array_argument(argc, args, 1);
    // The kinds are tested before a and b are used, so is_matrix_array and read_float_array run
    // only for real array arguments.
    if (RValue_Kind(args[0]) != KIND_ARRAY || RValue_Kind(args[1]) != KIND_ARRAY) {
        VM_ThrowError("Illegal argument type expected array");
        return;
    }
    if (!is_matrix_array(a) || !is_matrix_array(b)) {
        VM_ThrowError("Illegal matrix expected array with 16 elements");
        return;
    }
    // The product needs its own buffer, as Matrix_Multiply may not write over either operand. The
    // first script argument is the transform applied first.
    float ma[16], mb[16], m[16];
    read_float_array(a, ma, 16);
    read_float_array(b, mb, 16);
    Matrix_Multiply(m, ma, mb);
    return_matrix(result, m);
}

// A shorter array than 16 elements is read with its missing elements as 0, never past its end.
void matrix_transform_vertex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The array kind is tested before the coordinate count: a lone non-array argument raises an
    // error, while an array with fewer than three coordinates after it returns with result
    // untouched.
    if (argc < 1 || RValue_Kind(args[0]) != KIND_ARRAY) {
        VM_ThrowError("Illegal argument type");
        return;
    }
    if (argc < 4) {
        return;
    }
    float m[16];
    // No length check is made, so a 12-element array works as a matrix whose last row is 0, that
    // is, without translation.
    read_float_array(args[0].arr, m, 16);
    float p[3];
    transform_point(p, m, real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
    set_real_array(result, p, 3);
}

void matrix_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, above
    // MATRIX_WORLD, as does the value used for a missing argument. Kinds 3 and 4, the derived
    // products, are refused too, although Matrix_Get itself would copy them.
    const uint32_t kind = argc >= 1 ? static_cast<uint32_t>(Arg_AsInt32(args, 0)) : UINT32_MAX;
    if (kind > MATRIX_WORLD) {
        VM_ThrowError("Illegal matrix type");
        return;
    }
    float m[16];
    Matrix_Get(static_cast<int32_t>(kind), m);
    return_matrix(result, m);
}

void matrix_set(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Only view, projection and world can be set; the two products are derived from them inside
    // Matrix_Set, so writing one directly would be lost at the next set.
    const uint32_t kind = argc >= 1 ? static_cast<uint32_t>(Arg_AsInt32(args, 0)) : UINT32_MAX;
    if (kind > MATRIX_WORLD) {
        VM_ThrowError("Illegal matrix type");
        return;
    }
    if (argc < 2 || RValue_Kind(args[1]) != KIND_ARRAY) {
        VM_ThrowError("Illegal argument type, expecting matrix");
        return;
    }
    if (!is_matrix_array(args[1].arr)) {
        VM_ThrowError("Illegal matrix");
        return;
    }
    float m[16];
    read_float_array(args[1].arr, m, 16);
    Matrix_Set(static_cast<int32_t>(kind), m);
    // The world cull rectangle of sprite drawing depends on the world matrix, so it is marked for
    // recomputation once the new matrix is stored.
    if (kind == MATRIX_WORLD) {
        Graphics_InvalidateViewBounds();
    }
}

void matrix_stack_push(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    MatrixStack& stack = matrix_stack();
    // Tested before the arguments, so a full stack reports that error whatever was passed. It also
    // means neither push below can return false, which is why their results are ignored. From an
    // empty stack, 50 pushes fit.
    if (stack.top_index() >= MatrixStack::kMaxIndex) {
        VM_ThrowError("matrix_stack_push() - stack is full");
        return;
    }
    if (argc == 0) {
        stack.push();
        return;
    }
    if (RValue_Kind(args[0]) != KIND_ARRAY) {
        VM_ThrowError("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (!is_matrix_array(args[0].arr)) {
        VM_ThrowError("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    read_float_array(args[0].arr, m, 16);
    // The argument is combined with the old top rather than replacing it; matrix_stack_set is the
    // one that replaces.
    stack.push(m);
}

void matrix_stack_pop(RValue&, CInstance*, CInstance*, int32_t, RValue*) { matrix_stack().pop(); }

void matrix_stack_set(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The count must be exactly one, whereas matrix_stack_push ignores arguments after its first.
    if (argc != 1 || RValue_Kind(args[0]) != KIND_ARRAY) {
        VM_ThrowError("matrix_stack_set() - expects matrix");
        return;
    }
    if (!is_matrix_array(args[0].arr)) {
        VM_ThrowError("matrix_stack_set() - Illegal matrix");
        return;
    }
    float m[16];
    read_float_array(args[0].arr, m, 16);
    matrix_stack().set_top(m);
}

void matrix_stack_clear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { matrix_stack().clear(); }

void matrix_stack_top(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    return_matrix(result, matrix_stack().top());
}

void matrix_stack_is_empty(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Empty means top index 0, whatever entry 0 holds: after a clear and a matrix_stack_set the
    // stack still answers 1.
    result = RValue_MakeReal(matrix_stack().top_index() == 0 ? 1.0 : 0.0);
}

// The rows with -1 are the functions that compare argc with their own expected counts. A row's
// position matters, because registration follows table order.
const runtime::BuiltinRow kMatrixBuiltins[] = {
    {"matrix_get", matrix_get, 1},
    {"matrix_set", matrix_set, 2},
    {"matrix_build_identity", matrix_build_identity, 0},
    {"matrix_build", matrix_build, -1},
    {"matrix_build_lookat", matrix_build_lookat, 9},
    {"matrix_build_projection_ortho", matrix_build_projection_ortho, 4},
    {"matrix_build_projection_perspective", matrix_build_projection_perspective, 4},
    {"matrix_build_projection_perspective_fov", matrix_build_projection_perspective_fov, 4},
    {"matrix_multiply", matrix_multiply, -1},
    {"matrix_transform_vertex", matrix_transform_vertex, 4},
};

const runtime::BuiltinRow kMatrixStackBuiltins[] = {
    {"matrix_stack_push", matrix_stack_push, -1},
    {"matrix_stack_pop", matrix_stack_pop, 0},
    {"matrix_stack_set", matrix_stack_set, -1},
    {"matrix_stack_clear", matrix_stack_clear, 0},
    {"matrix_stack_top", matrix_stack_top, 0},
    {"matrix_stack_is_empty", matrix_stack_is_empty, 0},
};

}  // namespace

void register_matrix_builtins()
{
    runtime::register_builtin_rows(kMatrixBuiltins);
}

void register_matrix_stack_builtins()
{
    runtime::register_builtin_rows(kMatrixStackBuiltins);
}

}  // namespace render
