// The type query builtins (typeof) and the registrar of the "Math.." family.
#include "builtins/type_builtins.h"

#include "builtins/math_builtins.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace builtins {

void Ftypeof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(args[0]) == KIND_UNSET) {
        VM_ThrowError("typeof : argument is unset");
        return;
    }
    RValue_InitString(&result, RValue_KindName(&args[0]));
}

namespace {

// The whole "Math.." family in its registration order: the type, array, method and weak-reference
// builtins, random numbers and arithmetic, conversions and strings, the angle helpers. A row with
// a null routine is a builtin not built yet (registration skips it).
const runtime::BuiltinRow kMathFamily[] = {
    {"is_bool", nullptr, 1},
    {"is_real", nullptr, 1},
    {"is_numeric", nullptr, 1},
    {"is_string", nullptr, 1},
    {"is_array", nullptr, 1},
    {"is_undefined", nullptr, 1},
    {"is_int32", nullptr, 1},
    {"is_int64", nullptr, 1},
    {"is_ptr", nullptr, 1},
    {"is_vec3", nullptr, 1},
    {"is_vec4", nullptr, 1},
    {"is_matrix", nullptr, 1},
    {"is_struct", nullptr, 1},
    {"qxAsm", nullptr, 1},
    {"method", nullptr, 2},
    {"method_get_index", nullptr, 1},
    {"method_get_self", nullptr, 1},
    {"is_method", nullptr, 1},
    {"is_nan", Fis_nan, 1},
    {"is_infinity", Fis_infinity, 1},
    {"typeof", Ftypeof, 1},
    {"instanceof", nullptr, 1},
    {"array_length", nullptr, 1},
    {"array_length_1d", nullptr, 1},
    {"array_length_2d", nullptr, 2},
    {"array_height_2d", nullptr, 1},
    {"array_get", nullptr, 2},
    {"array_set", nullptr, 3},
    {"array_set_pre", nullptr, 3},
    {"array_set_post", nullptr, 3},
    {"array_get_2D", nullptr, 3},
    {"array_set_2D", nullptr, 4},
    {"array_set_2D_pre", nullptr, 4},
    {"array_set_2D_post", nullptr, 4},
    {"array_equals", nullptr, 2},
    {"array_create", nullptr, -1},
    {"array_copy", nullptr, 5},
    {"array_resize", nullptr, 2},
    {"array_push", nullptr, -1},
    {"array_pop", nullptr, 1},
    {"array_insert", nullptr, -1},
    {"array_delete", nullptr, 3},
    {"array_sort", nullptr, 2},
    {"@@array_set_owner@@", nullptr, 1},
    {"random", Frandom, 1},
    {"random_range", Frandom_range, 2},
    {"irandom", Firandom, 1},
    {"irandom_range", Firandom_range, 2},
    {"random_set_seed", Frandom_set_seed, 1},
    {"random_get_seed", Frandom_get_seed, 0},
    {"randomize", Frandomize, 0},
    {"randomise", Frandomize, 0},
    {"abs", Fabs, 1},
    {"round", Fround, 1},
    {"floor", Ffloor, 1},
    {"ceil", Fceil, 1},
    {"sign", Fsign, 1},
    {"frac", Ffrac, 1},
    {"sqrt", Fsqrt, 1},
    {"sqr", Fsqr, 1},
    {"exp", Fexp, 1},
    {"ln", Fln, 1},
    {"log2", Flog2, 1},
    {"log10", Flog10, 1},
    {"sin", Fsin, 1},
    {"cos", Fcos, 1},
    {"tan", Ftan, 1},
    {"arcsin", Farcsin, 1},
    {"arccos", Farccos, 1},
    {"arctan", Farctan, 1},
    {"arctan2", Farctan2, 2},
    {"dsin", Fdsin, 1},
    {"dcos", Fdcos, 1},
    {"dtan", Fdtan, 1},
    {"darcsin", Fdarcsin, 1},
    {"darccos", Fdarccos, 1},
    {"darctan", Fdarctan, 1},
    {"darctan2", Fdarctan2, 2},
    {"degtorad", Fdegtorad, 1},
    {"radtodeg", Fradtodeg, 1},
    {"power", Fpower, 2},
    {"logn", Flogn, 2},
    {"min", Fmin, -1},
    {"max", Fmax, -1},
    {"mean", Fmean, -1},
    {"median", Fmedian, -1},
    {"choose", Fchoose, -1},
    {"clamp", Fclamp, 3},
    {"lerp", Flerp, 3},
    {"real", nullptr, 1},
    {"bool", nullptr, 1},
    {"string", nullptr, 1},
    {"int64", nullptr, 1},
    {"ptr", nullptr, 1},
    {"string_format", nullptr, 3},
    {"chr", nullptr, 1},
    {"ansi_char", nullptr, 1},
    {"ord", nullptr, 1},
    {"string_length", nullptr, 1},
    {"string_pos", nullptr, 2},
    {"string_pos_ext", nullptr, 3},
    {"string_last_pos", nullptr, 2},
    {"string_last_pos_ext", nullptr, 3},
    {"string_copy", nullptr, 3},
    {"string_char_at", nullptr, 2},
    {"string_ord_at", nullptr, 2},
    {"string_byte_length", nullptr, 1},
    {"string_byte_at", nullptr, 2},
    {"string_set_byte_at", nullptr, 3},
    {"string_delete", nullptr, 3},
    {"string_insert", nullptr, 3},
    {"string_lower", nullptr, 1},
    {"string_upper", nullptr, 1},
    {"string_repeat", nullptr, 2},
    {"string_letters", nullptr, 1},
    {"string_digits", nullptr, 1},
    {"string_lettersdigits", nullptr, 1},
    {"string_replace", nullptr, 3},
    {"string_replace_all", nullptr, 3},
    {"string_count", nullptr, 2},
    {"string_hash_to_newline", nullptr, 1},
    {"point_distance", Fpoint_distance, 4},
    {"point_direction", Fpoint_direction, 4},
    {"lengthdir_x", Flengthdir_x, 2},
    {"lengthdir_y", Flengthdir_y, 2},
    {"point_distance_3d", Fpoint_distance_3d, 6},
    {"dot_product", Fdot_product, 4},
    {"dot_product_normalised", Fdot_product_normalised, 4},
    {"dot_product_normalized", Fdot_product_normalised, 4},
    {"dot_product_3d", Fdot_product_3d, 6},
    {"dot_product_3d_normalised", Fdot_product_3d_normalised, 6},
    {"dot_product_3d_normalized", Fdot_product_3d_normalised, 6},
    {"math_set_epsilon", Fmath_set_epsilon, 1},
    {"math_get_epsilon", Fmath_get_epsilon, 0},
    {"angle_difference", Fangle_difference, 2},
    {"weak_ref_create", nullptr, 1},
    {"weak_ref_alive", nullptr, 1},
    {"weak_ref_any_alive", nullptr, -1},
};

}  // namespace

const runtime::BuiltinRow* math_family_rows(int32_t* count)
{
    *count = int32_t(sizeof kMathFamily / sizeof kMathFamily[0]);
    return kMathFamily;
}

void Math_RegisterBuiltins() { runtime::register_builtin_rows(kMathFamily); }

}  // namespace builtins
