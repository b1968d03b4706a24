/*
 * Builds and combines the renderer's 4x4 float matrices: view, orthographic and perspective
 * projections, rotation, translation and the combined rotate, scale and translate transform.
 * Several builders lay down an identity first and then overwrite the few elements that differ,
 * while the two perspective builders share one depth helper. Nothing is kept between calls;
 * results go straight into the caller's 16 floats.
 */
#include "render/matrix.h"

#include <cmath>
#include <cstring>

void Matrix_Identity(float* out)
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Matrix_Multiply(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
        }
    }
}

void Matrix_MultiplyInPlace(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r) {
        // The row of a is copied first, because when out is a the first write would replace a
        // value the other three columns still need.
        const float row[4] = {a[4 * r], a[4 * r + 1], a[4 * r + 2], a[4 * r + 3]};
        for (int c = 0; c < 4; ++c) {
            out[4 * r + c] = row[0] * b[c] + row[1] * b[4 + c] + row[2] * b[8 + c] + row[3] * b[12 + c];
        }
    }
}

namespace {

void normalize3(float* v)
{
    // The squares are summed in float and only the root is taken in double. A zero vector divides
    // 0 by 0 and yields NaN.
    const float length = static_cast<float>(std::sqrt(static_cast<double>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void cross3(float* out, const float* a, const float* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void Matrix_BuildLookAt(float* out, const float* eye, const float* target, const float* up)
{
    float zaxis[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    normalize3(zaxis);
    float upn[3] = {up[0], up[1], up[2]};
    normalize3(upn);
    float xaxis[3];
    // With up parallel to the line of sight this cross product leaves no direction to normalise.
    cross3(xaxis, upn, zaxis);
    normalize3(xaxis);
    float yaxis[3];
    cross3(yaxis, zaxis, xaxis);
    normalize3(yaxis);

    // The axes fill the columns, so v x M takes the dot product of v with each axis; the last row
    // moves the eye to the origin.
    const float rows[16] = {
        xaxis[0], yaxis[0], zaxis[0], 0.0f,
        xaxis[1], yaxis[1], zaxis[1], 0.0f,
        xaxis[2], yaxis[2], zaxis[2], 0.0f,
        -dot3(xaxis, eye), -dot3(yaxis, eye), -dot3(zaxis, eye), 1.0f,
    };
    std::memcpy(out, rows, sizeof rows);
}

void Matrix_BuildOrtho(float* out, float width, float height, float znear, float zfar)
{
    Matrix_Identity(out);
    if (width == 0.0f || height == 0.0f || znear == zfar) {
        return;
    }
    out[0] = 2.0f / width;
    out[5] = 2.0f / height;
    out[10] = 1.0f / (zfar - znear);
    // With znear 10 and zfar 110, [10] is 0.01 and [14] is -0.1, so z = 10 maps to 0 and z = 110
    // to 1.
    out[14] = znear / (znear - zfar);
}

namespace {

// The depth row and column shared by both perspective builders; [0] and [5] are the caller's.
void set_perspective_depth(float* out, float znear, float zfar)
{
    std::memset(out, 0, 16 * sizeof(float));
    out[10] = zfar / (zfar - znear);
    // Copies view z into w for the later divide. With znear 1 and zfar 101, z = 101 gives 102.01 -
    // 1.01 = 101, and 101 / 101 = 1.
    out[11] = 1.0f;
    out[14] = -znear * zfar / (zfar - znear);
}

}  // namespace

void Matrix_BuildPerspective(float* out, float width, float height, float znear, float zfar)
{
    if (width == 0.0f || height == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    // Must precede the writes to [0] and [5], since it clears all 16 elements.
    set_perspective_depth(out, znear, zfar);
    out[0] = 2.0f * znear / width;
    out[5] = 2.0f * znear / height;
}

void Matrix_BuildPerspectiveFov(float* out, float fov, float aspect, float znear, float zfar)
{
    if (fov == 0.0f || aspect == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    const float s = 1.0f / std::tan(fov / 2.0f);
    set_perspective_depth(out, znear, zfar);
    out[0] = s / aspect;
    out[5] = s;
}

void Matrix_BuildRotationZ(float* out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    // A positive angle takes +x towards -y: at 90 degrees (1, 0) becomes (0, -1), the same sense
    // as zrotation in build_transform.
    Matrix_Identity(out);
    out[0] = std::cos(a);
    out[1] = -std::sin(a);
    out[4] = std::sin(a);
    out[5] = std::cos(a);
}

void Matrix_SetTranslation(float* out, float x, float y, float z)
{
    Matrix_Identity(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

namespace render {

void build_transform(float* out, float x, float y, float z, float xrotation, float yrotation,
                     float zrotation, float xscale, float yscale, float zscale)
{
    const float a = -xrotation * kDegreesToRadians;
    const float b = -yrotation * kDegreesToRadians;
    const float c = -zrotation * kDegreesToRadians;
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);

    // Ry x Rx x Rz of the three rotations, written out as 3x3 blocks inside 4x4 matrices.
    const float ry[16] = {cb, 0, -sb, 0, 0, 1, 0, 0, sb, 0, cb, 0, 0, 0, 0, 1};
    const float rx[16] = {1, 0, 0, 0, 0, ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1};
    const float rz[16] = {cc, sc, 0, 0, -sc, cc, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float ryx[16];
    Matrix_Multiply(ryx, ry, rx);
    Matrix_Multiply(out, ryx, rz);

    const float scale[3] = {xscale, yscale, zscale};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            // Scaling columns, not rows, applies the scale after the rotation: with zrotation 90,
            // the point (1, 0, 0) lands on -y and is stretched by yscale, not xscale.
            out[4 * r + col] *= scale[col];
        }
        out[4 * r + 3] = 0.0f;
    }
    out[12] = x;
    out[13] = y;
    out[14] = z;
    out[15] = 1.0f;
}

void transform_point(float* out, const float* m, float x, float y, float z)
{
    for (int c = 0; c < 3; ++c) {
        out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    }
}

}  // namespace render
