/*
 * Checks the matrix builders, multiplication and the matrix stack directly on 16-float arrays.
 * Results are either compared element by element or applied to a point with
 * render::transform_point, which shows the order in which combined matrices act. Tolerance 0 marks
 * results that must be exact, such as the identity returned for unusable input.
 */
#include "render/matrix.h"

#include <gtest/gtest.h>

#include <array>

#include "render/matrix_stack.h"

namespace {

using Mat = std::array<float, 16>;

void expect_rows(const float* m, const Mat& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
    }
}

Mat identity()
{
    Mat m;
    Matrix_Identity(m.data());
    return m;
}

struct BuildCase {
    // Position, rotation in degrees and scale, three floats each, in the order build_transform
    // takes them.
    float args[9];
    Mat rows;
    float tolerance;
};

TEST(MatrixBuild, RotatesAboutYThenXThenZThenScalesAndTranslates)
{
    // The third case shows that translation comes last: under scale 2, 3, 4 the shift stays 10,
    // 20, 30. The single-axis cases fix the sign of each rotation.
    const BuildCase cases[] = {
        {{0, 0, 0, 30, 40, 50, 1, 1, 1},
         {0.7386f, -0.3802f, 0.5567f, 0, 0.6634f, 0.5567f, -0.5f, 0, -0.1198f, 0.7386f, 0.6634f, 0, 0, 0, 0, 1},
         0.00006f},
        {{0, 0, 0, 0, 0, 90, 1, 1, 1}, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f},
        {{10, 20, 30, 0, 0, 0, 2, 3, 4}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1}, 0.0f},
        // xr = 90 sends y to -z; yr = 90 sends x to z.
        {{0, 0, 0, 90, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 1e-6f},
        {{0, 0, 0, 0, 90, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}, 1e-6f},
    };
    for (const BuildCase& c : cases) {
        Mat m;
        render::build_transform(m.data(), c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5],
                                c.args[6], c.args[7], c.args[8]);
        expect_rows(m.data(), c.rows, c.tolerance);
    }
}

TEST(MatrixMultiply, FirstArgumentIsAppliedFirstAndInPlaceFormMayAlias)
{
    Mat translate = identity();
    translate[12] = 1;
    translate[13] = 2;
    translate[14] = 3;
    Mat scale = identity();
    scale[0] = 2;
    scale[5] = 2;
    scale[10] = 2;

    Mat product;
    Matrix_Multiply(product.data(), translate.data(), scale.data());
    float p[3];
    render::transform_point(p, product.data(), 1, 1, 1);
    EXPECT_FLOAT_EQ(p[0], 4);  // (1 + 1) * 2
    EXPECT_FLOAT_EQ(p[1], 6);
    EXPECT_FLOAT_EQ(p[2], 8);

    Mat in_place = translate;
    // The output is also the first input, so writing elements straight into it would destroy
    // values still needed for later ones.
    Matrix_MultiplyInPlace(in_place.data(), in_place.data(), scale.data());
    expect_rows(in_place.data(), product, 0.0f);
}

TEST(MatrixProjection, BuildersAndTheirDegenerateIdentities)
{
    Mat m;
    // Zero height, equal near and far planes and a zero angle leave no usable projection, so the
    // builders return identity.
    Matrix_BuildOrtho(m.data(), 640, 0, 1, 100);
    expect_rows(m.data(), identity(), 0.0f);
    Matrix_BuildPerspective(m.data(), 640, 480, 5, 5);
    expect_rows(m.data(), identity(), 0.0f);
    Matrix_BuildPerspectiveFov(m.data(), 0, 1, 1, 100);
    expect_rows(m.data(), identity(), 0.0f);

    Matrix_BuildOrtho(m.data(), 640, 480, 1, 101);
    // Depth runs from 1 to 101, so z is scaled by 1 / 100 and shifted by -1 / 100: 1 gives 0 and
    // 101 gives 1.
    expect_rows(m.data(), {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 0.01f, 0, 0, 0, -0.01f, 1}, 1e-7f);

    // Rotation about z: 90 degrees carries x onto -y, as matrix_build's z rotation does.
    Matrix_BuildRotationZ(m.data(), 90);
    expect_rows(m.data(), {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);

    // Depth maps znear to 0 and zfar to 1 after the division by w.
    Matrix_BuildPerspectiveFov(m.data(), 90 * kDegreesToRadians, 2, 1, 11);
    EXPECT_NEAR(m[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    for (float z : {1.0f, 11.0f}) {
        // With element 11 at 1, elements 10 and 14 must be 1.1 and -1.1: (1.1 - 1.1) / 1 = 0 and
        // (12.1 - 1.1) / 11 = 1.
        const float depth = (z * m[10] + m[14]) / (z * m[11]);
        EXPECT_NEAR(depth, z == 1.0f ? 0.0f : 1.0f, 1e-6f);
    }
}

TEST(MatrixLookAt, CarriesTheEyeToTheOriginAndTheTargetOntoPositiveZ)
{
    const float eye[3] = {3, 4, -10};
    const float target[3] = {3, 4, 0};
    // The length of 2 checks that up is normalised: a point one unit above the eye must still give
    // y = 1.
    const float up[3] = {0, 2, 0};
    Mat m;
    Matrix_BuildLookAt(m.data(), eye, target, up);
    float p[3];
    render::transform_point(p, m.data(), 3, 4, -10);
    EXPECT_NEAR(p[0], 0, 1e-5f);
    EXPECT_NEAR(p[1], 0, 1e-5f);
    EXPECT_NEAR(p[2], 0, 1e-5f);
    render::transform_point(p, m.data(), 4, 5, 0);  // right of, above and in front of the eye
    EXPECT_NEAR(p[0], 1, 1e-5f);
    EXPECT_NEAR(p[1], 1, 1e-5f);
    EXPECT_NEAR(p[2], 10, 1e-5f);
}

TEST(MatrixStack, HoldsFiftyPushesAndComposesPushedMatricesFirst)
{
    render::MatrixStack stack;
    Mat translate = identity();
    translate[12] = 5;
    Mat scale = identity();
    scale[0] = 3;

    ASSERT_TRUE(stack.push(scale.data()));
    ASSERT_TRUE(stack.push(translate.data()));  // translate x scale: translate applied first
    float p[3];
    render::transform_point(p, stack.top(), 1, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 18);

    // Two pushes are already in, so 48 more fill the stack. A push without a matrix keeps the
    // top's value, so the point still maps to (1 + 5) * 3 = 18.
    for (int i = 2; i < render::MatrixStack::kMaxIndex; ++i) {
        ASSERT_TRUE(stack.push());
    }
    EXPECT_EQ(stack.top_index(), 50);
    EXPECT_FALSE(stack.push());
    EXPECT_EQ(stack.top_index(), 50);
    render::transform_point(p, stack.top(), 1, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 18);

    stack.clear();
    EXPECT_EQ(stack.top_index(), 0);
    expect_rows(stack.top(), identity(), 0.0f);

    // A pop at the bottom keeps index 0 and resets entry 0.
    stack.set_top(scale.data());
    stack.pop();
    EXPECT_EQ(stack.top_index(), 0);
    expect_rows(stack.top(), identity(), 0.0f);
}

}  // namespace
