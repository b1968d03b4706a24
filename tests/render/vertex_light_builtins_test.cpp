/*
 * Calls the vertex format and light builtins by name and checks both their return values and the
 * render state they leave behind. A vertex format is built in a begin, add, end sequence, where
 * end hands out the id that lookups accept until delete. Lights are defined and read back by
 * index, and the lighting switch is followed from the render-state cache into the state block.
 * Both kinds of state outlive a single call, so the tests depend on the order of calls and on
 * leaving no format open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "render/gpu_state.h"
#include "render/lights.h"
#include "render/state_manager.h"
#include "render/vertex_format.h"

namespace {

using render_test::call;
using render_test::error_of;

// SetUp only registers the builtins and there is no TearDown, so each test ends the format it
// begins and deletes the ids it was given.
class VertexFormatBuiltins : public ::testing::Test {
protected:
    void SetUp() override { render_test::register_render_builtins(); }
};

TEST_F(VertexFormatBuiltins, BuildAFormatAndGetConsecutiveIds)
{
    EXPECT_EQ(call("vertex_format_begin").real(), -1.0);
    call("vertex_format_add_position_3d");
    call("vertex_format_add_color");
    call("vertex_format_add_texcoord");
    const int32_t first = static_cast<int32_t>(call("vertex_format_end").real());
    // Ids from vertex_format_end carry this bit. The built-in id 16 used further down does not.
    EXPECT_NE(first & 0x1000000, 0);
    const VertexFormat* format = VertexFormat_Find(first);
    ASSERT_NE(format, nullptr);
    // The position takes 12 bytes, the colour 4 and the texture coordinate 8, which gives 24. The
    // third element therefore starts at 12 + 4 = 16.
    EXPECT_EQ(format->stride, 24);
    EXPECT_EQ(format->elements[2].offset, 16);

    // The same three elements under the other spellings are not folded into the first format: they
    // get their own id, one higher.
    call("vertex_format_begin");
    call("vertex_format_add_position_3d");
    call("vertex_format_add_colour");
    call("vertex_format_add_textcoord");
    const int32_t second = static_cast<int32_t>(call("vertex_format_end").real());
    EXPECT_EQ(second, first + 1);

    call("vertex_format_delete", {static_cast<double>(first)});
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
    call("vertex_format_delete", {16});  // built-in id: nothing
    // Deleting the first format must leave the second one findable, since ids are looked up
    // independently.
    EXPECT_NE(VertexFormat_Find(second), nullptr);
    call("vertex_format_delete", {static_cast<double>(second)});
}

TEST_F(VertexFormatBuiltins, StateErrorsNameTheBuiltinSpellingOfTheirElementKind)
{
    // Both spellings of a builtin report one name: color is reported as colour and texcoord as
    // textcoord.
    const struct {
        const char* builtin;
        const char* reported;
    } kAdders[] = {
        {"vertex_format_add_position", "vertex_format_add_position"},
        {"vertex_format_add_position_3d", "vertex_format_add_position_3d"},
        {"vertex_format_add_normal", "vertex_format_add_normal"},
        {"vertex_format_add_colour", "vertex_format_add_colour"},
        {"vertex_format_add_color", "vertex_format_add_colour"},
        {"vertex_format_add_textcoord", "vertex_format_add_textcoord"},
        {"vertex_format_add_texcoord", "vertex_format_add_textcoord"},
    };
    for (const auto& adder : kAdders) {
        EXPECT_EQ(error_of(adder.builtin), std::string(adder.reported) + "(): haven't started a new format.");
    }
    EXPECT_EQ(error_of("vertex_format_end"), "vertex_format_end(): Can't end format, you haven't started one yet.");
    // The refused call must not open a format, or the plain begin below would fail as a second
    // one.
    EXPECT_EQ(error_of("vertex_format_begin", {1}), "vertex_format_begin(): Illegal argument count");

    call("vertex_format_begin");
    EXPECT_EQ(error_of("vertex_format_begin"),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    // Thirty-two elements is the limit, so after this loop one more of whatever kind must be
    // refused.
    for (int i = 0; i < 32; ++i) {
        call("vertex_format_add_texcoord");
    }
    for (const auto& adder : kAdders) {
        EXPECT_EQ(error_of(adder.builtin), std::string(adder.reported) + "(): Too many elements");
    }
    EXPECT_EQ(error_of("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): Too many elements");
    // The refused adds left the format intact, so it still ends normally with exactly 32 elements.
    const int32_t id = static_cast<int32_t>(call("vertex_format_end").real());
    EXPECT_EQ(VertexFormat_Find(id)->element_count, 32);
    call("vertex_format_delete", {static_cast<double>(id)});

    EXPECT_EQ(error_of("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): haven't started a new format.");
}

TEST_F(VertexFormatBuiltins, CustomElementsCheckTypeThenUsageAndStoreBlendUsagesAsTexcoord)
{
    call("vertex_format_begin");
    EXPECT_EQ(error_of("vertex_format_add_custom", {7, 1}), "vertex_format_add_custom(): illegal types");
    // Type and usage are both bad here and the type is the one reported, so the type check comes
    // first.
    EXPECT_EQ(error_of("vertex_format_add_custom", {0, 99}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(error_of("vertex_format_add_custom", {4, 15}), "vertex_format_add_custom(): illegal usage");
    EXPECT_EQ(error_of("vertex_format_add_custom", {4, 0}), "vertex_format_add_custom(): illegal usage");
    // None of the refused adds above may leave an element behind, which is why the count below is
    // exactly 3.
    call("vertex_format_add_custom", {VERTEX_TYPE_FLOAT4, VERTEX_USAGE_BLENDWEIGHT});
    call("vertex_format_add_custom", {VERTEX_TYPE_UBYTE4, VERTEX_USAGE_BLENDINDICES});
    call("vertex_format_add_texcoord");
    const int32_t id = static_cast<int32_t>(call("vertex_format_end").real());

    const VertexFormat* format = VertexFormat_Find(id);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->element_count, 3);
    EXPECT_EQ(format->elements[0].usage, VERTEX_USAGE_TEXCOORD);
    EXPECT_EQ(format->elements[1].usage, VERTEX_USAGE_TEXCOORD);
    EXPECT_EQ(format->input_elements[1].format, VERTEX_INPUT_R8G8B8A8_UINT);
    // The two blend elements already took texture coordinate indexes 0 and 1, so the real one
    // comes out as index 2.
    EXPECT_EQ(format->input_elements[2].semantic_index, 2u);
    EXPECT_EQ(format->stride, 16 + 4 + 8);
    call("vertex_format_delete", {static_cast<double>(id)});
}

class LightBuiltins : public ::testing::Test {
protected:
    // Lights, ambient colour and the switch are global state, so the reset must come before the
    // registration and is repeated after the test.
    void SetUp() override
    {
        render_test::reset_render_and_runtime();
        render_test::register_render_builtins();
    }
    void TearDown() override { render_test::reset_render_and_runtime(); }
};

TEST_F(LightBuiltins, DirectionalLightReadsBackNegatedAndEnabledSeparately)
{
    EXPECT_EQ(call("draw_light_get_ambient").real(), 4294967295.0);
    call("draw_light_define_direction", {0, 0, 0, -2, 0xFFFFFF});
    // The list holds enabled, type, x, y, z, range and colour. The direction (0, 0, -2) is
    // normalised and negated to (0, 0, 1), and the colour 0xFFFFFF gains a full alpha byte,
    // 0xFFFFFFFF.
    EXPECT_EQ(call("draw_light_get", {0}).reals(), (std::vector<double>{0, 0, 0, 0, 1, 1, 4294967295.0}));
    call("draw_light_enable", {0, 1});
    EXPECT_EQ(call("draw_light_get", {0}).reals(), (std::vector<double>{1, 0, 0, 0, 1, 1, 4294967295.0}));

    call("draw_light_define_point", {2, 10, 20, 30, 50, 0x0080FF});
    // A point light has type 1 and keeps its position and range 50 unchanged; 0x0080FF again gains
    // the alpha byte.
    EXPECT_EQ(call("draw_light_get", {2}).reals(), (std::vector<double>{0, 1, 10, 20, 30, 50, 0xFF0080FF}));

    call("draw_light_define_ambient", {0x102030});
    // Unlike a light's colour, the ambient colour reads back without an added alpha byte.
    EXPECT_EQ(call("draw_light_get_ambient").real(), static_cast<double>(0x102030));
    // The first component comes from the lowest byte: 0x30 is 48, and 48 / 255 is about 0.188.
    EXPECT_FLOAT_EQ(Light_GetLightingData().ambient[0], 0x30 / 255.0f);

    EXPECT_EQ(call("draw_get_lighting").real(), 0.0);
    call("draw_set_lighting", {1});
    EXPECT_EQ(call("draw_get_lighting").real(), 1.0);
}

// The switch is a request of the render-state cache: a full re-send of the cache (as after drawing
// the application surface into the window) keeps it, and it reaches the state block at once.
TEST_F(LightBuiltins, LightingSwitchIsKeptByTheRenderStateCache)
{
    GPUState_Reset();
    D3DState_Reset();
    call("draw_set_lighting", {1});
    EXPECT_EQ(GPUState_GetRenderState(RS_LIGHTING), 1);
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 1);
    GPUState_ApplyAll();
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 1);
    call("draw_set_lighting", {0});
    EXPECT_EQ(D3DState_GetDrawPathCopies().lighting_enable, 0);
    GPUState_Reset();
    D3DState_Reset();
}

TEST_F(LightBuiltins, IndicesOutsideZeroToSevenAreRefused)
{
    const std::string range = "Light index out of range - must be between 0 and 7 (inclusive)";
    EXPECT_EQ(error_of("draw_light_enable", {8, 1}), range);
    EXPECT_EQ(error_of("draw_light_enable", {-1, 1}), range);
    EXPECT_EQ(error_of("draw_light_define_direction", {8, 0, 0, 1, 0}), range);
    EXPECT_EQ(error_of("draw_light_define_point", {9, 0, 0, 1, 10, 0}), range);
    // The setters share one message without a builtin name, while the getter has its own wording
    // and checks its argument count too.
    EXPECT_EQ(error_of("draw_light_get", {8}), "draw_light_get() - light index out of range");
    EXPECT_EQ(error_of("draw_light_get"), "draw_light_get() - wrong number of arguments - should take light index");
    EXPECT_EQ(error_of("draw_light_get", {0, 1}), "draw_light_get() - wrong number of arguments - should take light index");
}

}  // namespace
