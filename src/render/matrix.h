// 4x4 matrix helpers of the renderer.
//
// Convention: a matrix is 16 float32 in row-major order, element (row r, column c) at index
// 4r + c. Vectors are rows multiplied on the left (v' = v x M), so the translation sits in indices
// 12, 13, 14 and the product A x B applies A first, then B. Projections are left-handed with depth
// mapped to 0..1.
//
// Every function writes only `out` and reads the other arguments; none allocates or fails.
// Pure functions: callable from any thread.
#pragma once

// Degrees to radians as the renderer converts them (a float factor, not the exact pi / 180).
constexpr float kDegreesToRadians = 0.017453292f;

void Matrix_Identity(float* out);
// out = a x b. `out` must be neither `a` nor `b`.
void Matrix_Multiply(float* out, const float* a, const float* b);
// out = a x b, reading each row of `a` before writing that row of `out`, so `out` may be `a`
// (but not `b`).
void Matrix_MultiplyInPlace(float* out, const float* a, const float* b);
// View matrix looking from `eye` (3 floats) at `target` with the `up` direction. Square roots are
// taken in double precision; a degenerate input gives non-finite elements, as the division does.
void Matrix_BuildLookAt(float* out, const float* eye, const float* target, const float* up);
// The identity when width or height is 0 or znear equals zfar.
void Matrix_BuildOrtho(float* out, float width, float height, float znear, float zfar);
void Matrix_BuildPerspective(float* out, float width, float height, float znear, float zfar);
// fov in radians; the identity when fov or aspect is 0 or znear equals zfar.
void Matrix_BuildPerspectiveFov(float* out, float fov, float aspect, float znear, float zfar);
void Matrix_BuildRotationZ(float* out, float degrees);
// The identity with the translation (x, y, z) in the last row.
void Matrix_SetTranslation(float* out, float x, float y, float z);

namespace render {

// The transform of matrix_build: a vertex is rotated about y, then x, then z (angles in degrees,
// each negated as the builtin defines it), then scaled along the world axes, then translated.
void build_transform(float* out, float x, float y, float z, float xrotation, float yrotation,
                     float zrotation, float xscale, float yscale, float zscale);

// (x, y, z, 1) x m, without division by w; `out` receives 3 floats.
void transform_point(float* out, const float* m, float x, float y, float z);

}  // namespace render
