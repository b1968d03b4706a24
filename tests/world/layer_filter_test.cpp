// Filters around layers in room drawing, on the headless device: a room of a tiled background, a
// sprite instance and a front instance, drawn with a filter shader that swaps red and blue and
// scales green by its "g_Green" parameter. The frames are compared byte for byte with golden images.
//
// To re-make a golden image after a deliberate change, run with QX_WRITE_GOLDEN=1, look at
// tests/render/golden/<name>.png, and commit it.
#include <string>
#include <utility>
#include <vector>

#include "datafile/shdr.h"
#include "render/effect_info.h"
#include "render/effect_instance.h"
#include "render/filter_host.h"
#include "render/golden_png.h"
#include "render/shaders.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/script_ref.h"
#include "room_draw_fixture.h"
#include "world/layer.h"
#include "world/layer_effects.h"

namespace render_test {
namespace {

// Positions come in clip space (the filter pass sets identity matrices).
const char* const kVertexGlsl = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
out vec2 v_uv;
void main() {
    gl_Position = vec4(in_Position.xy, 0.0, 1.0);
    v_uv = in_TexCoord;
}
)";
const char* const kPixelGlsl = R"(#version 330 core
layout(std140) uniform PSConsts { float g_Green; };
uniform sampler2D vn_BaseTexture;
in vec2 v_uv;
out vec4 out_Colour;
void main() {
    vec4 c = texture(vn_BaseTexture, v_uv);
    out_Colour = vec4(c.b, c.g * g_Green, c.r, c.a);
}
)";

int32_t add_swap_shader(const char* name)
{
    datafile::ShaderBlobDefinition vs, ps;
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    vs.program = kVertexGlsl;
    ps.buffers = {{"PSConsts", 0, 16}};
    ps.variables = {{"g_Green", 0, 0, 4, 0, 1, 1, 0}};
    ps.samplers = {{"vn_BaseTexture", 0}};
    ps.program = kPixelGlsl;
    const std::vector<uint8_t> v = datafile::build_shader_blob(vs), p = datafile::build_shader_blob(ps);
    return Shader_Add(name, 1, v.data(), uint32_t(v.size()), p.data(), uint32_t(p.size()));
}

class LayerFilter : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        world::set_layers_enabled(true);
        world::install_layer_effect_services();
    }

    // Background (depth 200), the sprite instance (100, at 32, 32), `extra` layers, and a front
    // instance layer (0, at 52, 12).
    void start_room(std::vector<datafile::LayerDefinition> extra, const datafile::LayerDefinition* instancesOverride)
    {
        datafile::ObjtDefinition objects;
        datafile::ObjectRecordDefinition sprite;
        sprite.name = "oSprite";
        sprite.sprite = 0;
        objects.objects = {sprite};

        datafile::RoomDefinition room;
        room.width = room.height = kSize;
        room.colour = 0x404040;
        room.flags = 4;
        datafile::RoomInstanceDefinition a, b;
        a.id = 100001;
        a.x = 32;
        a.y = 32;
        b.id = 100002;
        b.x = 52;
        b.y = 12;
        room.instances = {a, b};
        datafile::LayerDefinition instances, front, background;
        instances.name = "Instances";
        instances.id = 1;
        instances.depth = 100;
        if (instancesOverride != nullptr) instances = *instancesOverride;
        instances.instances = {100001};
        front.name = "Front";
        front.id = 3;
        front.depth = 0;
        front.instances = {100002};
        background.name = "Background";
        background.id = 2;
        background.type = 1;
        background.depth = 200;
        background.background.sprite = 1;
        background.background.htiled = 1;
        background.background.vtiled = 1;
        room.layers = {front, instances, background};
        for (const auto& l : extra) room.layers.push_back(l);
        ASSERT_TRUE(load_game({page(0, 16), page(16, 8)}, texture_texels(), 24, 16, objects, room));
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        LayerEffects_Prepare();
        Room_Start(0, true);
        ASSERT_NE(CurrentRoom, nullptr);
    }

    // The room whose "Instances" layer carries the effect `type` with `properties`.
    void start_with_instances_effect(const char* type, std::vector<datafile::EffectPropertyDefinition> properties)
    {
        datafile::LayerDefinition instances;
        instances.name = "Instances";
        instances.id = 1;
        instances.depth = 100;
        instances.effect_type = type;
        instances.properties = std::move(properties);
        ASSERT_NO_FATAL_FAILURE(start_room({}, &instances));
    }

    // The room with a layer "filter_x" (id 4, depth 50) and the shader "_filter_x_shader".
    void start_with_filter_layer()
    {
        ASSERT_GE(add_swap_shader("_filter_x_shader"), 0);
        datafile::LayerDefinition filter;
        filter.name = "filter_x";
        filter.id = 4;
        filter.depth = 50;
        ASSERT_NO_FATAL_FAILURE(start_room({filter}, nullptr));
        ASSERT_NE(filter_effect(), nullptr);
        ASSERT_NE(FilterHost_FromObject(filter_effect()->host), nullptr);
    }
    // The effect of layer 4, or null.
    static EffectInstance* filter_effect()
    {
        Layer* layer = Room_FindLayerById(CurrentRoom, 4);
        return layer != nullptr ? EffectInstance_FromValue(&layer->effect) : nullptr;
    }

    std::vector<uint32_t> frame()
    {
        DrawRoom();
        return screen();
    }
};

TEST_F(LayerFilter, ASingleLayerFilterChangesOnlyItsLayer)
{
    ASSERT_GE(add_swap_shader("fx_swap_shader"), 0);
    EffectInfo info;
    info.name = "fx_swap";
    info.kind = kEffectFilter;
    info.program = "fx_swap_shader";
    EffectParam green;
    green.name = "g_Green";
    green.type = kParamFloat;
    green.elements = 1;
    green.defaults = {1.0};
    green.has_defaults = true;
    info.params = {green};
    Effects_StoreInfo(info);

    ASSERT_NO_FATAL_FAILURE(start_with_instances_effect("fx_swap", {{0, "g_Green", "0.5"}}));

    Layer* layer = Room_FindLayerById(CurrentRoom, 1);
    ASSERT_NE(layer, nullptr);
    EffectInstance* fx = EffectInstance_FromValue(&layer->effect);
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(FilterHost_FromObject(fx->host), nullptr);
    EXPECT_EQ(RValue_ToReal(fx->host->FindMemberByName("g_Green")), 0.5);
    EXPECT_EQ(RValue_ToInt32(fx->host->FindMemberByName("vnAffectsSingleLayerOnly")), 1);

    const std::vector<uint32_t> pixels = frame();
    expect_golden("filter_single_layer", rgba_bytes(pixels), kSize, kSize);
    // The background beside the sprite and the front sprite are as drawn; the sprite is swapped.
    EXPECT_EQ(pixels[size_t(2 * kSize + 2)], kGreen);
    EXPECT_EQ(pixels[size_t(12 * kSize + 52)], kRed);
    EXPECT_NE(pixels[size_t(36 * kSize + 32)], kRed);
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    // The pass gives its temporary surface back; it is kept for the next frame, then let go.
    EXPECT_EQ(EffectsManager_TempSurfaceCount(), 1);
    EffectsManager_PruneTempSurfaces();
    EffectsManager_PruneTempSurfaces();
    EffectsManager_PruneTempSurfaces();
    EXPECT_EQ(EffectsManager_TempSurfaceCount(), 0);
    EXPECT_EQ(frame(), pixels);
}

TEST_F(LayerFilter, AFilterLayerWithoutSingleLayerFiltersEverythingDrawnBeforeIt)
{
    // A layer named "filter_x" without effect data gets the filter "_filter_x", drawn by the
    // shader "_filter_x_shader" (a made-up description: no parameters, so g_Green stays 0).
    ASSERT_NO_FATAL_FAILURE(start_with_filter_layer());
    EffectInstance* fx = filter_effect();
    auto* host = FilterHost_FromObject(fx->host);
    EXPECT_EQ(Shader_Get(host->shader)->name, "_filter_x_shader");
    EXPECT_EQ(RValue_ToInt32(fx->host->FindMemberByName("vnAffectsSingleLayerOnly")), 0);

    const std::vector<uint32_t> pixels = frame();
    expect_golden("filter_whole_picture", rgba_bytes(pixels), kSize, kSize);
    // Background and sprite, drawn before the filter layer's end, are swapped; the front sprite,
    // drawn after it, is not.
    EXPECT_NE(pixels[size_t(2 * kSize + 2)], kGreen);
    EXPECT_EQ(pixels[size_t(12 * kSize + 52)], kRed);
    EXPECT_NE(pixels[size_t(36 * kSize + 32)], kRed);
    EXPECT_EQ(Surface_GetStackDepth(), 0);
}

int64_t g_now = 0;

// The methods of a scripted effect's struct: script methods that log their name, their layer-id
// argument and the event they ran in.
QXObjectBase* g_scriptedHost = nullptr;
constexpr const char* kScriptedMethods[] = {"step", "layer_begin", "layer_end", "room_start", "room_end"};

template <int Which>
void scripted_method(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    *result = RValue_MakeUndefined();
    std::string line = kScriptedMethods[Which];
    if (argc > 0) line += " " + std::to_string(RValue_ToInt32(args[0]));
    const runtime::ErrorEventContext& e = runtime::error_event_context();
    if (e.eventType == 8) line += " in draw " + std::to_string(e.eventNumber);
    if (runtime::as_object(self) != g_scriptedHost) line += " (not on its host)";
    world_test::RoomTest::log().push_back(line);
}

template <int... Which>
void add_scripted_methods(QXObjectBase* host, std::integer_sequence<int, Which...>)
{
    auto add = [host](const char* name, ScriptRoutine routine) {
        RValue method = RValue_MakeUndefined();
        Method_NewEmpty(&method);
        Method_FromValue(&method)->compiledRoutine = routine;
        Struct_AddValue(host, name, &method, RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE);
        RValue_Release(&method);
    };
    (add(kScriptedMethods[Which], scripted_method<Which>), ...);
}

// The struct a constructor would build for a scripted effect, carrying the five methods.
QXObjectBase* make_recording_host(const EffectInfo*)
{
    RValue made = RValue_MakeUndefined();
    Struct_NewObject(&made);
    g_scriptedHost = made.obj;
    add_scripted_methods(g_scriptedHost, std::make_integer_sequence<int, 5>{});
    return g_scriptedHost;
}

// A scripted effect on the "Instances" layer (id 1), then shared by the "Front" layer (id 3): its
// script methods hear the room's start, one "step" per frame, "layer_begin" and "layer_end" with
// each layer's id around that layer in the draw pass (back to front), and the room's end. A method
// the struct lacks is passed over. (The struct comes from a maker the test installs; building it
// through the constructor script is ScriptedLayerEffect's.)
TEST_F(LayerFilter, AScriptedEffectHearsStepLayerAndRoomCallsFromTheRoom)
{
    EffectInstance_SetScriptedHostMaker(make_recording_host);
    EffectInfo info;
    info.name = "fx_record";
    info.kind = kEffectScripted;
    info.program = "record";
    Effects_StoreInfo(info);
    ASSERT_NO_FATAL_FAILURE(start_with_instances_effect("fx_record", {}));
    Layer* fxLayer = Room_FindLayerById(CurrentRoom, 1);
    ASSERT_NE(EffectInstance_FromValue(&fxLayer->effect), nullptr);
    EXPECT_EQ(EffectValue_GetHost(&fxLayer->effect), g_scriptedHost);
    EXPECT_EQ(log(), std::vector<std::string>{"room_start"});
    Layer_SetEffect(Room_FindLayerById(CurrentRoom, 3), &fxLayer->effect);

    log().clear();
    LayerEffects_Step();
    LayerEffects_Step();
    EXPECT_EQ(log(), (std::vector<std::string>{"step", "step"}));

    log().clear();
    DrawRoom();
    EXPECT_EQ(log(), (std::vector<std::string>{"layer_begin 1 in draw 0", "layer_end 1 in draw 0", "layer_begin 3 in draw 0",
                                               "layer_end 3 in draw 0"}));

    log().clear();
    EXPECT_FALSE(Effect_CallMethod(&fxLayer->effect, "cleanup", 0, nullptr));
    Room_End(false);  // once for each layer that carries the effect
    EXPECT_EQ(log(), (std::vector<std::string>{"room_end", "room_end"}));
    g_scriptedHost = nullptr;
    world::install_layer_effect_services();
}

// Two layers holding one effect step it once per frame; the first step starts its clock and later
// ones measure from it. A disabled layer's effect is neither active nor stepped. The pool keeps a
// released surface for one more frame, then frees it; releasing it twice logs and keeps the entry.
TEST_F(LayerFilter, EffectsStepOncePerFrameAndThePoolKeepsReleasedSurfacesForAFrame)
{
    ASSERT_NO_FATAL_FAILURE(start_with_filter_layer());
    FilterHost_SetHooks({[] { return g_now; }, nullptr});
    Layer* fxLayer = Room_FindLayerById(CurrentRoom, 4);
    Layer* instances = Room_FindLayerById(CurrentRoom, 1);
    ASSERT_NE(instances, nullptr);
    Layer_SetEffect(instances, &fxLayer->effect);
    EffectInstance* fx = filter_effect();
    auto* host = FilterHost_FromObject(fx->host);

    g_now = 1000000;
    LayerEffects_Step();
    EXPECT_EQ(host->start_time, 1000000);
    EXPECT_EQ(fx->last_step_frame, 0);
    g_now = 3500000;
    LayerEffects_Step();
    EXPECT_EQ(host->elapsed, 2500000);  // once: a second step in the same frame would not change it
    EXPECT_EQ(fx->last_step_frame, 1);

    fxLayer->fxEnabled = 0;
    instances->fxEnabled = 0;
    g_now = 9000000;
    LayerEffects_Step();
    EXPECT_EQ(fxLayer->fxActive, 0);
    EXPECT_EQ(host->elapsed, 2500000);

    const int32_t a = EffectsManager_AcquireTempSurface(16, 8);
    const int32_t b = EffectsManager_AcquireTempSurface(16, 8);
    EXPECT_NE(a, b);
    EffectsManager_ReleaseTempSurface(a);
    EXPECT_EQ(EffectsManager_AcquireTempSurface(16, 8), a);  // the free entry of that size again
    EffectsManager_ReleaseTempSurface(a);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EffectsManager_ReleaseTempSurface(a);
    const std::string logged = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Trying to release temp surface " + std::to_string(a) + " which isn't in use"), std::string::npos)
        << logged;
    EXPECT_EQ(EffectsManager_TempSurfaceCount(), 2);
    EffectsManager_PruneTempSurfaces();  // released this frame: kept
    EffectsManager_PruneTempSurfaces();  // one frame ago: kept
    EXPECT_TRUE(Surface_Exists(a));
    EffectsManager_PruneTempSurfaces();  // two frames ago: freed; b is still in use
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_TRUE(Surface_Exists(b));
    EXPECT_EQ(EffectsManager_TempSurfaceCount(), 1);
    EffectsManager_ReleaseTempSurface(b);

    // room_end lets go of a host's surface; the room's layers answer the call.
    host->temp_surface = EffectsManager_AcquireTempSurface(4, 4);
    const int32_t held = host->temp_surface;
    LayerEffects_CallMethod("room_end", nullptr, false);
    EXPECT_EQ(host->temp_surface, -1);
    EXPECT_FALSE(Surface_Exists(held));
}

// The host's methods are native function members that game code calls with the host as self.
TEST_F(LayerFilter, TheHostsMethodsAreNativeFunctionMembers)
{
    ASSERT_NO_FATAL_FAILURE(start_with_filter_layer());
    FilterHost_SetHooks({[] { return g_now; }, nullptr});
    auto* host = FilterHost_FromObject(filter_effect()->host);
    ASSERT_NE(host, nullptr);
    // Every host is a "FilterHost" of the one shared "FilterHostPrototype".
    EXPECT_STREQ(host->className, "FilterHost");
    ASSERT_NE(host->prototype, nullptr);
    EXPECT_STREQ(host->prototype->className, "FilterHostPrototype");
    EffectInstance* second = EffectInstance_Create("_filter_x");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->host, static_cast<QXObjectBase*>(host));
    EXPECT_EQ(second->host->prototype, host->prototype);
    auto call = [&](const char* name, int32_t argc = 0, RValue* args = nullptr) {
        RValue* member = host->FindMemberByName(name);
        ASSERT_NE(member, nullptr) << name;
        ASSERT_EQ(RValue_Kind(*member), KIND_OBJECT) << name;
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(Method_TryCall(host, &result, member, argc, args), 0) << name;
        RValue_Release(&result);
    };

    g_now = 2000000;
    call("step");
    EXPECT_EQ(host->start_time, 2000000);
    g_now = 2700000;
    call("step");
    EXPECT_EQ(host->elapsed, 700000);

    // Outside the draw pass the layer methods leave the target alone, with or without a layer id.
    RValue layer = RValue_MakeReal(4);
    call("layer_begin", 1, &layer);
    call("layer_end");
    EXPECT_EQ(host->temp_surface, -1);
    EXPECT_EQ(Surface_GetStackDepth(), 0);

    call("room_start");
    for (const char* name : {"cleanup", "@@Dispose@@"}) {
        host->temp_surface = 7;
        call(name);
        EXPECT_EQ(host->temp_surface, -1) << name;
    }
    host->temp_surface = EffectsManager_AcquireTempSurface(4, 4);
    const int32_t held = host->temp_surface;
    call("room_end");
    EXPECT_EQ(host->temp_surface, -1);
    EXPECT_FALSE(Surface_Exists(held));
}

}  // namespace
}  // namespace render_test
