// text_shadow as the game's draw events call it, through the runner's builtin table: eleven
// outline copies at their offsets in the outline colour, then the text in its own colour, which
// stays the draw colour.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game_runtime.h"
#include "host/builtin_families.h"
#include "render/draw_state.h"
#include "render/gpu_session.h"
#include "routines.h"
#include "runtime/code.h"
#include "runtime/compiled_code.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"
#include "sprites/text.h"
#include "world/builtin_variables.h"

namespace {

struct Draw {
    std::string text;
    float x, y;
    uint32_t colour;
};
std::vector<Draw> g_draws;

TEST(GameScripts, TextShadowDrawsElevenOutlineCopiesThenTheText)
{
    g_draws.clear();
    render_test::quiet_render_hooks();
    ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(64));
    // The runner's builtins and variables, and the game's names bound to them as at load.
    InitVNLFunctions();
    BuiltinVar_Init();
    runtime::set_compiled_code_describer(CompiledCode_Describe);
    ASSERT_TRUE(Code_OpenCompiled());
    Code_PrepareGlobals(game::kGameVariableCount, game::kGameVariableCount);
    Code_BindCompiled();
    ASSERT_GE(game::builtin_index(game::fn::draw_text_transformed), 0);
    sprites::set_text_draw_observer([](const std::string& text, float x, float y) {
        g_draws.push_back({text, x, y, Draw_GetColour() & 0xFFFFFF});
    });

    CInstance* self = reinterpret_cast<CInstance*>(runtime::g_GlobalObject);
    std::vector<RValue> args = {RValue_MakeReal(100), RValue_MakeReal(50), RValue_MakeUndefined(), RValue_MakeReal(0),
                                RValue_MakeReal(16777215), RValue_MakeReal(2370323)};
    RValue_InitString(&args[2], "BUST!");
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    vnl_Script_text_shadow(self, self, &result, int32_t(pointers.size()), pointers.data());

    const std::pair<int, int> offsets[11] = {{-1, 2}, {-2, 1}, {1, 0}, {0, -1}, {1, -1}, {-2, 0},
                                             {0, 2},  {-2, 2}, {-1, 0}, {0, 1}, {-1, 1}};
    ASSERT_EQ(g_draws.size(), 12u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(g_draws[i].text, "BUST!");
        EXPECT_EQ(g_draws[i].x, 100.0f + float(offsets[i].first)) << i;
        EXPECT_EQ(g_draws[i].y, 50.0f + float(offsets[i].second)) << i;
        EXPECT_EQ(g_draws[i].colour, 2370323u) << i;
    }
    EXPECT_EQ(g_draws[11].x, 100.0f);
    EXPECT_EQ(g_draws[11].y, 50.0f);
    EXPECT_EQ(g_draws[11].colour, 16777215u);
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFF, 16777215u);
    // The arguments stay on the caller.
    EXPECT_EQ(game::read(runtime::g_GlobalObject, game::var::colout).real(), 2370323.0);
    EXPECT_EQ(game::read(runtime::g_GlobalObject, game::var::w).real(), 100.0);

    for (RValue& a : args) RValue_Release(&a);
    RValue_Release(&result);
    sprites::set_text_draw_observer(nullptr);
    Text_Shutdown();
    CompiledCode_Free();
    render_test::reset_render_and_runtime();
}

}  // namespace
