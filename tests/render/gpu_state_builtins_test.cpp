// The gpu_* builtins over the render-state cache: blend modes and their numbers, the array and
// separate forms, fog and colour writes, sampler setters for one or all stages, push and pop,
// and the ds_map snapshot and its partial application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_core.h"
#include "data/ds_map.h"
#include "data/data_state.h"
#include "render/gpu_state.h"
#include "render/gpu_state_builtins.h"
#include "render/render_state.h"
#include "runtime/runtime_state.h"

namespace {

using render_test::call;
using render_test::error_of;
using render_test::Value;

// Calls the gpu_* builtins by name and checks them two ways: through their own getters and through
// the cached render and sampler states beneath them. Errors are compared by their exact text,
// while a warning that is only printed is caught from standard output. Every test begins from the
// start-up values, because the fixture resets the renderer, data layer and runtime before and
// after it. Expected values that a test never set itself are therefore defaults.
template <typename F>
std::string Printed(F body) {
    ::testing::internal::CaptureStdout();
    // The body has to return normally, since only the next line ends the capture and gives
    // standard output back.
    body();
    return ::testing::internal::GetCapturedStdout();
}

class GpuStateBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting before the test as well keeps out state left by other suites in the same
        // process.
        render_test::reset_render_and_runtime();
        int32_t id = -1;
        // One name stands for the whole set, as both groups are registered together; they are
        // added only when the lookup fails.
        if (!Function_LookupByName("gpu_get_blendmode", &id)) {
            render::register_flush_builtins();
            render::register_gpu_state_builtins();
        }
    }
    void TearDown() override { render_test::reset_render_and_runtime(); }

    // Collects one kind of sampler state from every stage, in stage order, so that a single
    // comparison shows both the changed stages and the untouched ones.
    static std::vector<int32_t> SamplerColumn(int32_t kind) {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < kSamplerStages; ++s) out.push_back(GPUState_GetSamplerState(s, kind));
        return out;
    }
};

TEST_F(GpuStateBuiltins, BlendModesAndTheirNumbers) {
    EXPECT_EQ(call("gpu_get_blendmode").real(), 0);
    call("gpu_set_blendmode", {1});
    EXPECT_EQ(call("gpu_get_blendmode").real(), 1);
    // A named mode is kept as a source and destination pair: mode 1 reads back as 5 and 2.
    EXPECT_EQ(call("gpu_get_blendmode_ext").reals(), (std::vector<double>{5, 2}));
    call("gpu_set_blendmode_ext_sepalpha", {5, 6, 2, 1});
    // Separate alpha factors match no named mode, hence -1.
    EXPECT_EQ(call("gpu_get_blendmode").real(), -1);
    EXPECT_EQ(call("gpu_get_blendmode_ext_sepalpha").reals(), (std::vector<double>{5, 6, 2, 1}));
    EXPECT_EQ(GPUState_GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1);
    call("gpu_set_blendmode_ext", {Value::array({1, 4, 9})});  // an array of at least two
    // The pair 1, 4 is recognised as mode 3 although it was set by its factors; the third array
    // element, 9, is ignored. The pair form also switches separate alpha off again.
    EXPECT_EQ(call("gpu_get_blendmode").real(), 3);
    EXPECT_EQ(GPUState_GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0);
    call("gpu_set_blendmode", {77});  // any other number is the normal mode
    EXPECT_EQ(call("gpu_get_blendmode_src").real(), 5);
    // The normal mode is the pair 5, 6, and its destination factor serves for alpha too.
    EXPECT_EQ(call("gpu_get_blendmode_destalpha").real(), 6);

    // Each row holds a call and its complete message. Some messages spell the name differently
    // from the call, as gpu_get_colorwriteenable does with its _r ending, so the texts must not be
    // derived from the names.
    const struct {
        const char* name;
        std::vector<Value> args;
        const char* error;
    } kErrors[] = {
        {"gpu_set_blendmode_ext", {1}, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", {Value::array({1})}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext_sepalpha", {Value::array({1, 2, 3, 4, 5})},
         "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_blendmode_ext_sepalpha", {1, 2}, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
        {"gpu_set_colorwriteenable", {1}, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_fog", {Value::array({1, 2})}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_get_zfunc", {1}, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_cullmode", {1}, "gpu_get_cullmode() - shouldn't take any arguments"},
        {"gpu_get_colorwriteenable", {1}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_max_aniso_ext", {}, "gpu_get_texmaxaniso_ext() - should take stage index"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {55}, "gpu_set_state() - ds_map index is invalid"},
    };
    for (const auto& e : kErrors) EXPECT_EQ(error_of(e.name, e.args), e.error) << e.name;
    EXPECT_EQ(call("gpu_get_blendmode_src").real(), 5);  // refused calls changed nothing
}

TEST_F(GpuStateBuiltins, FogColourWritesAndSamplers) {
    call("gpu_set_fog", {1, 0x123456, 10, 20});
    call("gpu_set_fog", {false, 255, 30, 40});  // off: colour, start and end stay
    // The colour comes back with its alpha byte filled in: 0x123456 becomes 0xFF123456. The
    // unsigned literal keeps the expected number positive.
    EXPECT_EQ(call("gpu_get_fog").reals(), (std::vector<double>{0, double(0xFF123456u), 10, 20}));
    call("gpu_set_colourwriteenable", {true, false, true, false});
    // The four flags fill the mask from the lowest bit up, so the first and third give 1 + 4 = 5.
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 5);
    EXPECT_EQ(call("gpu_get_colourwriteenable").reals(), (std::vector<double>{1, 0, 1, 0}));

    call("gpu_set_texrepeat", {true});
    // The form without _ext writes all eight stages; repeating is address mode 0.
    EXPECT_EQ(SamplerColumn(SS_ADDRESSV), std::vector<int32_t>(8, 0));
    call("gpu_set_texrepeat_ext", {9, false});  // no such stage: nothing, no error
    call("gpu_set_texrepeat_ext", {2, false});
    EXPECT_EQ(call("gpu_get_texrepeat_ext", {2}).real(), 0);
    // A change to stage 2 alone does not show in the getter that takes no stage.
    EXPECT_EQ(call("gpu_get_texrepeat").real(), 1);
    EXPECT_EQ(call("gpu_get_texrepeat_ext", {9}).real(), 0);  // the preset result
    // The preset result differs between getters: -1 here, 0 for the repeat flag above.
    EXPECT_EQ(call("gpu_get_tex_mip_bias_ext", {9}).real(), -1);
    call("gpu_set_tex_mip_bias_ext", {4, 0.5});
    EXPECT_EQ(call("gpu_get_tex_mip_bias_ext", {4}).real(), 0.5);

    // A value out of range is reported on standard output rather than raised, and every stage
    // keeps its 16.
    const std::string printed = Printed([] { call("gpu_set_tex_max_aniso", {0}); });
    EXPECT_EQ(printed, "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    EXPECT_EQ(SamplerColumn(SS_MAXANISO), std::vector<int32_t>(8, 16));

    // Push, change every stage, pop: all eight stages come back.
    call("gpu_push_state");
    call("gpu_set_texfilter", {false});
    call("gpu_set_tex_max_aniso", {2});
    EXPECT_EQ(SamplerColumn(SS_MINFILTER), std::vector<int32_t>(8, 0));
    call("gpu_pop_state");
    EXPECT_EQ(SamplerColumn(SS_MINFILTER), std::vector<int32_t>(8, 1));
    EXPECT_EQ(SamplerColumn(SS_MAXANISO), std::vector<int32_t>(8, 16));
}

TEST_F(GpuStateBuiltins, StateMapsRoundTripAndApplyOnlyTheirKeys) {
    call("gpu_set_fog", {1, 0xFF, 2.5, 9});
    call("gpu_set_tex_min_mip_ext", {1, 3.25});
    const double snapshot = call("gpu_get_state").real();
    {
        // The lock covers the direct reads of the map and is released at the closing brace, before
        // the builtins run again.
        DsLock lock;
        DsMap* map = DsMap_FromIndex(int32_t(snapshot));
        ASSERT_NE(map, nullptr);
        // Eighteen render-state keys, and 80 sampler keys spread over eight stages, ten for each.
        // A sampler key ends in its stage number, from 0 to 7.
        EXPECT_EQ(map->GetSize(), 18 + 80);
        EXPECT_EQ(map->FindValue("fogstart")->real, 2.5);
        EXPECT_EQ(map->FindValue("fogcolor")->real, double(0xFF0000FFu));
        EXPECT_EQ(map->FindValue("mipmip1")->real, 3.25);
        EXPECT_NE(map->FindValue("mipenable7"), nullptr);
    }
    // Everything checked after the restore is first overwritten, so the old values can only have
    // come from the snapshot.
    call("gpu_set_fog", {1, 0, 0, 1});
    call("gpu_set_blendmode", {2});
    call("gpu_set_tex_min_mip", {0});
    call("gpu_set_state", {snapshot});
    EXPECT_EQ(call("gpu_get_fog").reals(), (std::vector<double>{1, double(0xFF0000FFu), 2.5, 9}));
    // The snapshot was taken before mode 2 was set, so it brings back mode 0.
    EXPECT_EQ(call("gpu_get_blendmode").real(), 0);
    EXPECT_EQ(call("gpu_get_tex_min_mip_ext", {1}).real(), 3.25);

    // A map of only maxaniso3 = 4 changes stage 3 alone.
    const double only = double(DsMap_Create());
    DsMap_AddReal(int32_t(only), "maxaniso3", 4);
    call("gpu_set_state", {only});
    // Starts from the default of 16 on every stage; only the stage named in the key may differ.
    std::vector<int32_t> expected(8, 16);
    expected[3] = 4;
    EXPECT_EQ(SamplerColumn(SS_MAXANISO), expected);
    // Keys missing from the map leave their states alone, so the blend mode restored above
    // survives.
    EXPECT_EQ(call("gpu_get_blendmode").real(), 0);

    // Both flushes can be called with nothing drawn and answer 0.
    EXPECT_EQ(call("draw_flush").real(), 0);
    EXPECT_EQ(call("draw_texture_flush").real(), 0);
}

}  // namespace
