/*
 * Calls the matrix builtins by name and checks both results and messages; error_of gives an empty
 * string when a call goes through. Matrices are flat lists of 16 reals with the translation in
 * elements 12 to 14, so a point is multiplied as a row and the left factor of a product acts
 * first. The stack and the stored world and view matrices outlive a single call, so the fixture
 * resets the runtime around each test and registers the builtins after the reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "render/matrix_store.h"

namespace {

using render_test::call;
using render_test::error_of;
using render_test::Value;

const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Value matrix(const std::vector<double>& reals) { return Value::from_reals(reals, true); }

Value translation(double x, double y, double z)
{
    std::vector<double> m = kIdentity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return matrix(m);
}

void expect_near(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
    // A size mismatch ends only this helper, which keeps the loop inside both lists; the calling
    // test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

class MatrixBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        render_test::reset_render_and_runtime();
        render_test::register_render_builtins();
    }
    void TearDown() override { render_test::reset_render_and_runtime(); }
};

TEST_F(MatrixBuiltins, MatrixBuildGivesTheRotationRowsAndChecksItsCount)
{
    // Position, rotation in degrees, scale. Element 0 is cos 40 cos 50 + sin 40 sin 30 sin 50 =
    // 0.4924 + 0.2462 = 0.7386. The expected values have four decimals, so the tolerance sits just
    // above half of the last one.
    const Value m = call("matrix_build", {0, 0, 0, 30, 40, 50, 1, 1, 1});
    expect_near(m.reals(),
                {0.7386, -0.3802, 0.5567, 0, 0.6634, 0.5567, -0.5, 0, -0.1198, 0.7386, 0.6634, 0, 0, 0, 0, 1},
                0.00006);
    EXPECT_EQ(error_of("matrix_build", {0, 0, 0, 30, 40, 50, 1, 1}), "Illegal argument count or type");
    EXPECT_EQ(call("matrix_build_identity").reals(), kIdentity);
}

TEST_F(MatrixBuiltins, MatrixStackTakesFiftyPushesAndRefusesTheFiftyFirst)
{
    for (int i = 0; i < 50; ++i) {
        // Each push multiplies onto the current top, so fifty shifts of 1 add up to 50 in element
        // 12.
        ASSERT_EQ(error_of("matrix_stack_push", {translation(1, 0, 0)}), "") << i;
    }
    EXPECT_EQ(call("matrix_stack_top").reals()[12], 50.0);
    EXPECT_EQ(error_of("matrix_stack_push"), "matrix_stack_push() - stack is full");
    EXPECT_EQ(error_of("matrix_stack_push", {translation(1, 0, 0)}), "matrix_stack_push() - stack is full");
    EXPECT_EQ(call("matrix_stack_top").reals()[12], 50.0);

    // Refused arguments do not raise the top index.
    call("matrix_stack_clear");
    // A number fails the type check; a short or empty array gets past it and fails as not valid.
    EXPECT_EQ(error_of("matrix_stack_push", {5}), "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(error_of("matrix_stack_push", {matrix({1, 2, 3})}), "matrix_stack_push() - matrix not valid");
    EXPECT_EQ(error_of("matrix_stack_push", {Value::from_reals({}, false)}), "matrix_stack_push() - matrix not valid");
    EXPECT_EQ(call("matrix_stack_is_empty").real(), 1.0);

    // A push without an argument still raises the index, so a pop is needed to empty the stack.
    call("matrix_stack_push");
    EXPECT_EQ(call("matrix_stack_is_empty").real(), 0.0);
    call("matrix_stack_pop");
    EXPECT_EQ(call("matrix_stack_is_empty").real(), 1.0);

    // A missing, wrong or surplus argument shares one message; a single array of the wrong length
    // gets the other.
    EXPECT_EQ(error_of("matrix_stack_set"), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(error_of("matrix_stack_set", {1}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(error_of("matrix_stack_set", {matrix(kIdentity), matrix(kIdentity)}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(error_of("matrix_stack_set", {matrix({1})}), "matrix_stack_set() - Illegal matrix");
    call("matrix_stack_set", {translation(7, 8, 9)});
    EXPECT_EQ(call("matrix_stack_top").reals()[13], 8.0);
}

TEST_F(MatrixBuiltins, PushedMatrixIsAppliedBeforeTheOldTop)
{
    std::vector<double> scale = kIdentity;
    scale[0] = 2;
    call("matrix_stack_push", {matrix(scale)});
    call("matrix_stack_push", {translation(3, 0, 0)});
    // The point is shifted first, then scaled: (1 + 3) * 2 = 8. The other order would give 1 * 2 +
    // 3 = 5.
    const Value p = call("matrix_transform_vertex", {call("matrix_stack_top"), 1, 0, 0});
    EXPECT_EQ(p.reals(), (std::vector<double>{8, 0, 0}));
}

TEST_F(MatrixBuiltins, MultiplyChecksCountThenTypeThenLength)
{
    EXPECT_EQ(error_of("matrix_multiply", {matrix(kIdentity)}), "Illegal argument count expected 2 got 1");
    EXPECT_EQ(error_of("matrix_multiply", {matrix(kIdentity), 3}), "Illegal argument type expected array");
    EXPECT_EQ(error_of("matrix_multiply", {matrix({1, 2}), matrix(kIdentity)}),
              "Illegal matrix expected array with 16 elements");

    std::vector<double> scale = kIdentity;
    scale[5] = 3;
    // Shift, then scale: (1 + 1) * 3 = 6; the other order would give 4.
    const Value product = call("matrix_multiply", {translation(0, 1, 0), matrix(scale)});
    EXPECT_EQ(call("matrix_transform_vertex", {product, 0, 1, 0}).reals(), (std::vector<double>{0, 6, 0}));
}

TEST_F(MatrixBuiltins, TransformVertexAddsTheTranslationAndStaysInsideShortArrays)
{
    EXPECT_EQ(call("matrix_transform_vertex", {matrix(kIdentity), 1.5, -2, 3}).reals(), (std::vector<double>{1.5, -2, 3}));
    EXPECT_EQ(call("matrix_transform_vertex", {translation(10, 20, 30), 1, 2, 3}).reals(),
              (std::vector<double>{11, 22, 33}));
    EXPECT_EQ(error_of("matrix_transform_vertex", {1, 1, 2, 3}), "Illegal argument type");
    // Two elements: the rest count as 0.
    EXPECT_EQ(call("matrix_transform_vertex", {matrix({2, 5}), 1, 1, 1}).reals(), (std::vector<double>{2, 5, 0}));
}

TEST_F(MatrixBuiltins, ProjectionBuildersRefuseOnlyWhereTheyMust)
{
    // A zero height makes the orthographic builder fall back to identity, while the perspective
    // ones raise an error.
    EXPECT_EQ(call("matrix_build_projection_ortho", {640, 0, 1, 100}).reals(), kIdentity);
    EXPECT_EQ(error_of("matrix_build_projection_perspective", {640, 0, 1, 100}),
              "matrix_build_projection_perspective() - can't have width or height of zero");
    EXPECT_EQ(error_of("matrix_build_projection_perspective_fov", {60, 0, 1, 100}),
              "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    // The angle is in degrees: half of 90 has a tangent of 1, so the x scale at aspect 1 is 1.
    // Element 11 carries z into w for the later division.
    const std::vector<double> fov = call("matrix_build_projection_perspective_fov", {90, 1, 1, 100}).reals();
    EXPECT_NEAR(fov[0], 1.0, 1e-6);
    EXPECT_EQ(fov[11], 1.0);
    const std::vector<double> look = call("matrix_build_lookat", {0, 0, -10, 0, 0, 0, 0, 1, 0}).reals();
    EXPECT_NEAR(look[14], 10.0, 1e-6);
}

TEST_F(MatrixBuiltins, SetAndGetCheckKindArrayAndLengthAndKeepProductsCurrent)
{
    EXPECT_EQ(error_of("matrix_get", {3}), "Illegal matrix type");
    EXPECT_EQ(error_of("matrix_get", {-1}), "Illegal matrix type");
    EXPECT_EQ(error_of("matrix_set", {-1, matrix(kIdentity)}), "Illegal matrix type");
    // Kind 2 passes the kind check, so these two calls reach the checks on the matrix.
    EXPECT_EQ(error_of("matrix_set", {2, 1}), "Illegal argument type, expecting matrix");
    EXPECT_EQ(error_of("matrix_set", {2, matrix({1, 2, 3})}), "Illegal matrix");

    // Taking the flag also clears it. This call drops any leftover, so the next answers for the
    // world matrix alone; setting the view must not raise it.
    Graphics_TakeViewBoundsInvalid();
    call("matrix_set", {MATRIX_WORLD, translation(1, 2, 3)});
    EXPECT_TRUE(Graphics_TakeViewBoundsInvalid());
    call("matrix_set", {MATRIX_VIEW, translation(10, 0, 0)});
    EXPECT_FALSE(Graphics_TakeViewBoundsInvalid());
    EXPECT_EQ(call("matrix_get", {MATRIX_WORLD}).reals()[12], 1.0);

    float world_view[16];
    // The product follows both sets: x is 1 + 10 = 11, y is 2 + 0 = 2.
    Matrix_Get(MATRIX_WORLD_VIEW, world_view);
    EXPECT_EQ(world_view[12], 11.0f);
    EXPECT_EQ(world_view[13], 2.0f);

    call("matrix_set", {MATRIX_WORLD, matrix(kIdentity)});
    call("matrix_set", {MATRIX_VIEW, matrix(kIdentity)});
}

}  // namespace
