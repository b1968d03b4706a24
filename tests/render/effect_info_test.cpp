// Effect descriptions: the JSON of a filter with its parameters, malformed parameters left out
// (also counts that are negative, overflow or pass their defaults), the names made up for effects
// without a description, and the FEDS chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datafile/writer.h"
#include "render/effect_info.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"

namespace {

class EffectInfos : public ::testing::Test {
protected:
    void TearDown() override { Effects_FreeInfos(); }
};

TEST_F(EffectInfos, AFilterWithItsParameters) {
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
    ASSERT_TRUE(EffectInfo_Parse("_filter_wave", json, &info));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    size_t malformed = 0;
    for (size_t at = printed.find("Malformed parameter in filter/effect _filter_wave\n"); at != std::string::npos;
         at = printed.find("Malformed parameter in filter/effect _filter_wave\n", at + 1))
        ++malformed;
    EXPECT_EQ(malformed, 4u);  // the number, the negative, the overflowing and the short count
    EXPECT_EQ(info.kind, kEffectFilter);
    EXPECT_EQ(info.program, "_filter_wave_shader");
    ASSERT_EQ(info.params.size(), 4u);
    EXPECT_EQ(info.params[0].defaults, (std::vector<double>{0.5}));
    EXPECT_EQ(info.params[0].maximums, (std::vector<double>{2}));
    EXPECT_EQ(info.params[1].defaults, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(info.params[2].texts, (std::vector<std::string>{"spr_noise"}));
    EXPECT_TRUE(info.params[2].repeat && info.params[2].filter);
    EXPECT_EQ(info.params[3].defaults, (std::vector<double>{1}));

    try {
        EffectInfo_Parse("x", "{not json", &info);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "JSON parse error");
    }
}

TEST_F(EffectInfos, EffectsWithoutDescriptionsAreNamedAfterThemselves) {
    // The layer "filter_x" asks for "_filter_x": a filter drawn with "_filter_x_shader".
    const EffectInfo* filter = Effects_GetInfo("_filter_x");
    EXPECT_EQ(filter->kind, kEffectFilter);
    EXPECT_EQ(filter->program, "_filter_x_shader");
    const EffectInfo* scripted = Effects_GetInfo("_effect_glow");
    EXPECT_EQ(scripted->kind, kEffectScripted);
    EXPECT_EQ(scripted->program, "_effect_glow");
    EXPECT_EQ(Effects_GetInfo("_filter_x"), filter);
}

TEST_F(EffectInfos, TheDescriptionChunkIsReadFromTheDataFile) {
    datafile::DataFileWriter writer;
    datafile::ChunkBody& b = writer.add_chunk("FEDS");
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
    std::memcpy(&size, file.data() + body - 4, 4);
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});
    EXPECT_TRUE(Effects_LoadChunk(file.data() + body, size, file.data()));
    runtime::set_loaded_game_file(runtime::FileView{});
    EXPECT_EQ(Effects_GetInfo("_filter_a")->kind, kEffectFilter);
    EXPECT_EQ(Effects_GetInfo("_effect_b")->program, "_effect_b");
    uint32_t count = 1000;
    std::memcpy(file.data() + body + 4, &count, 4);
    EXPECT_FALSE(Effects_LoadChunk(file.data() + body, size, file.data()));
}

}  // namespace
