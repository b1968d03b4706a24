// Effect descriptions: the JSON of a filter with its parameters, malformed parameters left out
// (also counts that are negative, overflow or pass their defaults), the names made up for effects
// without a description, and the FEDS chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datafile/writer.h"
#include "render/effect_info.h"
#include "render/effect_instance.h"
#include "render/shaders.h"
#include "runtime/array.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"

namespace {

// The store that Effects_GetInfo, Effects_StoreInfo and Effects_LoadChunk work on outlives a
// single test. TearDown empties it, also after a failed assertion, so a description left by one
// test cannot answer a lookup in the next. Pointers returned by Effects_GetInfo must not be kept
// beyond the test.
class EffectInfos : public ::testing::Test {
protected:
    void TearDown() override { Effects_FreeInfos(); }
};

TEST_F(EffectInfos, AFilterWithItsParameters) {
    // Four of the eight entries are well formed: g_Speed, g_Tint, g_Tex and g_On. For g_Huge the
    // count is 65536 x 65536 = 2^32, which wraps to 0 in 32 bits, so its empty defaults list would
    // look long enough if the product were not checked for overflow.
    const char* json = R"({"name": "_filter_wave", "displayname": "Wave", "type": "filter", "parameters": [
        {"name": "g_Speed", "type": "float", "elements": 1, "default": 0.5, "min": 0, "max": 2},
        {"name": "g_Tint", "type": "float", "elements": 4, "arraysize": 2, "defaults": [1, 2, 3, 4, 5, 6, 7, 8, 9]},
        {"name": "g_Tex", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "repeat|filter"},
        {"name": "g_On", "type": "bool", "elements": 1, "default": true},
        7,
        {"name": "g_Neg", "type": "int", "elements": -1, "default": []},
        {"name": "g_Huge", "type": "int", "elements": 65536, "arraysize": 65536, "defaults": []},
        {"name": "g_Short", "type": "int", "elements": 3, "defaults": [1, 2]}
    ]})";
    EffectInfo info;
    ::testing::internal::CaptureStdout();
    // The parse succeeds although parameters are bad: each bad one is dropped and reported on
    // standard output, which is why the output is captured around the call.
    ASSERT_TRUE(EffectInfo_Parse("_filter_wave", json, &info));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    size_t malformed = 0;
    // The search resumes one character after the last hit, so every message is counted once and
    // the loop ends at npos.
    for (size_t at = printed.find("Malformed parameter in filter/effect _filter_wave\n"); at != std::string::npos;
         at = printed.find("Malformed parameter in filter/effect _filter_wave\n", at + 1))
        ++malformed;
    EXPECT_EQ(malformed, 4u);  // the number, the negative, the overflowing and the short count
    EXPECT_EQ(info.kind, kEffectFilter);
    // The description names no program; for a filter it is the effect's own name with "_shader"
    // appended.
    EXPECT_EQ(info.program, "_filter_wave_shader");
    ASSERT_EQ(info.params.size(), 4u);
    EXPECT_EQ(info.params[0].defaults, (std::vector<double>{0.5}));
    EXPECT_EQ(info.params[0].maximums, (std::vector<double>{2}));
    // 4 elements x array size 2 need 8 values. Nine were given: the surplus one is cut off and the
    // parameter stays valid, whereas too few values, as in g_Short, make it malformed.
    EXPECT_EQ(info.params[1].defaults, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(info.params[2].texts, (std::vector<std::string>{"spr_noise"}));
    // The options text is split at the bar, and each word sets its own flag.
    EXPECT_TRUE(info.params[2].repeat && info.params[2].filter);
    // Defaults of number and bool parameters share one list of doubles, so true is stored as 1; a
    // sampler's default goes to the texts instead.
    EXPECT_EQ(info.params[3].defaults, (std::vector<double>{1}));

    try {
        // Text that is not JSON at all throws instead of returning false. The line after the call
        // is reached only if nothing was thrown.
        EffectInfo_Parse("x", "{not json", &info);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "JSON parse error");
    }
}

TEST_F(EffectInfos, EffectsWithoutDescriptionsAreNamedAfterThemselves) {
    // The layer "filter_x" asks for "_filter_x": a filter drawn with "_filter_x_shader".
    const EffectInfo* filter = Effects_GetInfo("_filter_x");
    // With no description stored, the kind is taken from the name, and a filter and a scripted
    // effect then get their program differently: only the filter gains the "_shader" ending.
    EXPECT_EQ(filter->kind, kEffectFilter);
    EXPECT_EQ(filter->program, "_filter_x_shader");
    const EffectInfo* scripted = Effects_GetInfo("_effect_glow");
    EXPECT_EQ(scripted->kind, kEffectScripted);
    EXPECT_EQ(scripted->program, "_effect_glow");
    // The made-up description is stored on first use. The same pointer comes back even though
    // another effect was added in between, so callers may hold on to it while the store lives.
    EXPECT_EQ(Effects_GetInfo("_filter_x"), filter);
}

TEST_F(EffectInfos, TheDescriptionChunkIsReadFromTheDataFile) {
    datafile::DataFileWriter writer;
    datafile::ChunkBody& b = writer.add_chunk("FEDS");
    // Body layout: a zero word, the count, then one offset per effect. That is 4 x 4 = 16 bytes,
    // so the first entry starts at 16; an entry is two 4-byte string references, name and JSON,
    // which puts the second at 24.
    b.u32(0);
    b.u32(2);
    b.offset_to(datafile::Location{b.index(), 16});
    b.offset_to(datafile::Location{b.index(), 24});
    b.string(writer.intern("_filter_a"));
    b.string(writer.intern(R"({"name": "_filter_a", "type": "filter", "parameters": []})"));
    b.string(writer.intern("_effect_b"));
    b.string(writer.intern(R"({"name": "_effect_b", "type": "effect"})"));
    std::vector<uint8_t> file = writer.finish();
    const uint32_t body = writer.chunk_body_offset("FEDS");
    uint32_t size = 0;
    // The chunk's size is the 32-bit word directly in front of its body.
    std::memcpy(&size, file.data() + body - 4, 4);
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
    EXPECT_TRUE(Effects_LoadChunk(file.data() + body, size, file.data()));
    // The view points into the local vector, so it is cleared before the vector goes away.
    runtime::set_loaded_game_file(runtime::FileView{});
    EXPECT_EQ(Effects_GetInfo("_filter_a")->kind, kEffectFilter);
    EXPECT_EQ(Effects_GetInfo("_effect_b")->program, "_effect_b");
    uint32_t count = 1000;
    // The count sits at byte 4 of the body. A thousand offsets would take 4000 bytes where the
    // body written above has 32, so the load has to refuse rather than read on.
    std::memcpy(file.data() + body + 4, &count, 4);
    EXPECT_FALSE(Effects_LoadChunk(file.data() + body, size, file.data()));
}

// Effect objects through the fx_* builtins: a filter needs its shader to exist; parameters start at
// their defaults and take one value or an array of the values given.
TEST_F(EffectInfos, EffectObjectsKeepTheirParameters) {
    runtime::reset_state();
    EffectInfo info;
    ASSERT_TRUE(EffectInfo_Parse("_filter_tint", R"({"name": "_filter_tint", "type": "filter", "parameters": [
        {"name": "g_Colour", "type": "float", "elements": 3, "defaults": [1, 0.5, 0]}]})", &info));
    // Stored directly, the description can be found by name without a data file.
    Effects_StoreInfo(info);
    auto text = [](const char* t) {
        RValue v = RValue_MakeUndefined();
        RValue_AssignString(&v, t);
        return v;
    };
    RValue name = text("_filter_tint");
    RValue fx = RValue_MakeUndefined();
    Ffx_create(fx, nullptr, nullptr, 1, &name);
    EXPECT_EQ(fx.real, -1.0);  // no shader "_filter_tint_shader" yet
    Shader_Add("_filter_tint_shader", 1, nullptr, 0, nullptr, 0);
    Ffx_create(fx, nullptr, nullptr, 1, &name);
    ASSERT_NE(EffectInstance_FromValue(&fx), nullptr);

    RValue param = text("g_Colour");
    // Reads a parameter through the builtin and flattens the answer: several values come back as
    // an array, one value as a plain real. The result is released each time because it may hold an
    // array.
    auto get = [&](RValue& key) {
        RValue args[2] = {fx, key};
        RValue out = RValue_MakeUndefined();
        Ffx_get_parameter(out, nullptr, nullptr, 2, args);
        std::vector<double> reals;
        if (RValue_Kind(out) == KIND_ARRAY) {
            for (int32_t i = 0; i < Array_GetLength(out.arr); ++i) reals.push_back(Array_GetElement(out.arr, i)->real);
        } else {
            reals.push_back(out.real);
        }
        RValue_Release(&out);
        return reals;
    };
    EXPECT_EQ(get(param), (std::vector<double>{1, 0.5, 0}));
    // The arguments are the effect, the parameter name and then the values, so the argument count
    // decides how many values are set.
    RValue set[5] = {fx, param, RValue_MakeReal(0.25), RValue_MakeReal(0.5), RValue_MakeReal(0.75)};
    RValue ignored = RValue_MakeUndefined();
    Ffx_set_parameter(ignored, nullptr, nullptr, 5, set);
    EXPECT_EQ(get(param), (std::vector<double>{0.25, 0.5, 0.75}));
    // Three arguments carry one value. The parameter shrinks to that value; the old 0.5 and 0.75
    // do not remain behind it.
    Ffx_set_parameter(ignored, nullptr, nullptr, 3, set);
    EXPECT_EQ(get(param), (std::vector<double>{0.25}));
    // Names are matched with their case, and an unknown name answers -1 rather than throwing.
    RValue other_case = text("g_colour");
    EXPECT_EQ(get(other_case), (std::vector<double>{-1}));

    // The parameters as a struct of copies, and back.
    RValue params = RValue_MakeUndefined();
    Ffx_get_parameters(params, nullptr, nullptr, 1, &fx);
    ASSERT_EQ(RValue_Kind(params), KIND_OBJECT);
    EXPECT_STREQ(params.obj->className, "EffectParameterObject");
    ASSERT_TRUE(params.obj->HasMember("g_Colour"));
    RValue changed = RValue_MakeReal(0.9);
    // This changes the struct only. The effect still answers 0.25 until Ffx_set_parameters copies
    // the struct's members back, after which it answers 0.9.
    Struct_AddValue(params.obj, "g_Colour", &changed, 0);
    EXPECT_EQ(get(param), (std::vector<double>{0.25}));
    RValue both[2] = {fx, params};
    Ffx_set_parameters(ignored, nullptr, nullptr, 2, both);
    EXPECT_EQ(get(param), (std::vector<double>{0.9}));
    RValue not_struct[2] = {fx, RValue_MakeReal(3)};
    try {
        Ffx_set_parameters(ignored, nullptr, nullptr, 2, not_struct);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "fx_set_parameters() - second parameter should be a parameter struct");
    }
    RValue_Release(&params);

    RValue single[2] = {fx, RValue_MakeBool(true)};
    RValue out = RValue_MakeUndefined();
    // The count of 1 hides the second element from the getter; the setter below uses the same
    // array with 2. A new effect starts with the flag at 0.
    Ffx_get_single_layer(out, nullptr, nullptr, 1, single);
    EXPECT_EQ(out.real, 0);
    Ffx_set_single_layer(ignored, nullptr, nullptr, 2, single);
    Ffx_get_single_layer(out, nullptr, nullptr, 1, single);
    EXPECT_EQ(out.real, 1);
    try {
        // An effect and a name without any value are too few arguments.
        Ffx_set_parameter(ignored, nullptr, nullptr, 2, set);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "fx_set_parameter() - wrong number of arguments");
    }
    try {
        // The name is a string, not an effect object, so the type check must throw before anything
        // is read from it.
        Ffx_get_name(ignored, nullptr, nullptr, 1, &name);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "fx_get_name() - parameter should be an FX object");
    }
    for (RValue* v : {&name, &param, &other_case, &fx}) RValue_Release(v);
    // Removes the shader added above, so that a later test does not find it by name.
    Shader_FreeAll();
    runtime::reset_state();
}

}  // namespace
