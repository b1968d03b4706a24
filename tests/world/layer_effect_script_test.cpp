// Scripted layer effects: an effect whose constructor is a script gets, as its host, the struct
// that the runner's new-object routine builds with the effects script instance as the caller, and
// that struct's "@@Dispose@@" member runs the effect's own "cleanup".
#include <gtest/gtest.h>

#include "render/effect_info.h"
#include "render/effect_instance.h"
#include "render/render_state.h"
#include "runtime/compiled_code_fixture.h"
#include "runtime/gc.h"
#include "runtime/object_builtins.h"
#include "runtime/script_ref.h"
#include "world/layer.h"
#include "world/layer_effects.h"
#include "world/room.h"
#include "world/world_state.h"

namespace {

int g_cleanups = 0;
QXObjectBase* g_cleaned = nullptr;

void cleanup_routine(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    *result = RValue_MakeUndefined();
    ++g_cleanups;
    g_cleaned = runtime::as_object(self);
}

class ScriptedLayerEffect : public test_code::CompiledCodeTest {
protected:
    void SetUp() override
    {
        CompiledCodeTest::SetUp();
        world::reset_state();
        render::reset_state();
        Code_RegisterInternalFunctions();
        g_cleanups = 0;
        g_cleaned = nullptr;
        // Script 0 is "approach", marked as a constructor.
        ASSERT_NO_FATAL_FAILURE(load({datafile::ScriptDefinition{"vnl_Script_approach", 0x80000001u}}, {}));
        ASSERT_TRUE(Script_Prepare());
        world::install_layer_effect_services();
        EffectInfo info;
        info.name = "fx_ripple";
        info.kind = kEffectScripted;
        info.program = "approach";
        Effects_StoreInfo(info);
        LayerEffects_Prepare();
    }
    void TearDown() override
    {
        layer_.effectInfo = nullptr;
        const RValue none = RValue_MakeUndefined();
        Layer_SetEffect(&layer_, &none);
        LayerEffects_Shutdown();
        room_.fxLayers.Free();  // the room is the test's own, not in the room table
        runtime::set_game_running(false);
        world::reset_state();
        render::reset_state();
        CompiledCodeTest::TearDown();
    }

    // Gives the layer an effect description of type `type` and makes its effect.
    EffectInstance* make_layer_effect(const char* type)
    {
        effect_.type = const_cast<char*>(type);
        layer_.id = 7;
        layer_.effectInfo = &effect_;
        LayerEffects_CreateLayerEffect(&room_, &layer_);
        return EffectInstance_FromValue(&layer_.effect);
    }

    // Gives the struct a "cleanup" method that counts its calls.
    static void add_cleanup(QXObjectBase* host)
    {
        RValue method = RValue_MakeUndefined();
        Method_NewEmpty(&method);
        Method_FromValue(&method)->compiledRoutine = cleanup_routine;
        Struct_AddValue(host, "cleanup", &method, 0);
    }

    Room room_;
    Layer layer_;
    LayerEffectInfo effect_;
};

TEST_F(ScriptedLayerEffect, TheConstructorBuildsTheHostWithTheEffectsInstanceAsCaller)
{
    CInstance* effectsSelf = world::effects_script_instance();
    ASSERT_NE(effectsSelf, nullptr);
    EffectInstance* fx = make_layer_effect("fx_ripple");
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->host, nullptr);
    EXPECT_NE(fx->host, static_cast<QXObjectBase*>(fx));

    // One run, bound to the new struct and called from the effects instance; the script id
    // named the constructor, so the constructor itself gets no arguments.
    EXPECT_EQ(test_code::g_record.approachCalls, 1);
    EXPECT_EQ(runtime::as_object(test_code::g_record.self), fx->host);
    EXPECT_EQ(test_code::g_record.other, effectsSelf);
    EXPECT_EQ(test_code::g_record.argc, 0);

    // Parameters and the single-layer flag live on the struct.
    EXPECT_EQ(fx->Store(), fx->host);
    EXPECT_TRUE(fx->host->HasMember("vnAffectsSingleLayerOnly"));
    EXPECT_TRUE(fx->host->HasMember("@@Dispose@@"));
    EXPECT_FALSE(fx->HasMember("vnAffectsSingleLayerOnly"));
}

TEST_F(ScriptedLayerEffect, AnEffectWithoutAConstructorScriptGivesNoEffect)
{
    EffectInfo info;
    info.name = "fx_orphan";
    info.kind = kEffectScripted;
    info.program = "no_such_script";
    Effects_StoreInfo(info);
    EXPECT_EQ(make_layer_effect("fx_orphan"), nullptr);
    EXPECT_EQ(RValue_Kind(layer_.effect), KIND_UNDEFINED);
    EXPECT_EQ(test_code::g_record.approachCalls, 0);
}

TEST_F(ScriptedLayerEffect, DisposingTheHostRunsItsCleanupOnce)
{
    EffectInstance* fx = make_layer_effect("fx_ripple");
    ASSERT_NE(fx, nullptr);
    QXObjectBase* host = fx->host;
    add_cleanup(host);

    RValue* dispose = host->FindMemberByName("@@Dispose@@");
    ASSERT_NE(dispose, nullptr);
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(Method_TryCall(host, &result, dispose, 0, nullptr), 0);
    RValue_Release(&result);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(g_cleaned, host);
}

TEST_F(ScriptedLayerEffect, TheCollectorDisposesAReleasedHostThroughItsCleanup)
{
    EffectInstance* fx = make_layer_effect("fx_ripple");
    ASSERT_NE(fx, nullptr);
    QXObjectBase* host = fx->host;
    add_cleanup(host);

    runtime::set_game_running(true);
    GC_CollectAll();
    EXPECT_EQ(g_cleanups, 0) << "the layer still holds the effect";

    const RValue none = RValue_MakeUndefined();
    Layer_SetEffect(&layer_, &none);
    for (int i = 0; i < 3 && g_cleanups == 0; ++i) GC_CollectAll();
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(g_cleaned, host);
}

}  // namespace
