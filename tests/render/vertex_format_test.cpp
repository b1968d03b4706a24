/*
 * Checks the vertex format registry and the byte swapping of vertex data using plain memory only,
 * with no device set up. Formats are built by a begin, add, end sequence; end hands out an id, and
 * find turns that id into a layout of offsets, stride, masks and input elements. Each test makes
 * its own registry, so numbering and the format under construction never carry over between tests.
 * The last test passes a found format to the swap function, which takes the vertex size and its
 * words from it.
 */
#include "render/vertex_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using render::VertexFormatRegistry;
using Status = VertexFormatRegistry::Status;

// Closes the format under construction and returns its id. A failing end is reported without
// stopping the test, and id starts at 0 so that the return value is defined even then.
int32_t finish(VertexFormatRegistry& registry)
{
    int32_t id = 0;
    EXPECT_EQ(registry.end(&id), Status::kOk);
    return id;
}

TEST(VertexFormat, PositionColourTexcoordLaysOutAsTwentyFourBytes)
{
    VertexFormatRegistry registry;
    ASSERT_EQ(registry.begin(), Status::kOk);
    registry.add(VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION, true);
    registry.add(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR, true);
    registry.add(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD, true);
    const int32_t id = finish(registry);
    // 16777216 is 0x1000000, the id of the first format in a fresh registry; later ones count up
    // from it in the low bits.
    EXPECT_EQ(id, 16777216);

    const VertexFormat* format = registry.find(id);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->id, id);
    EXPECT_EQ(format->element_count, 3);
    EXPECT_EQ(format->elements[0].offset, 0);
    // Offsets are running sums of the element sizes: 12 bytes of position put the colour at 12,
    // its 4 bytes put the texcoord at 16, and 8 more give the stride of 24.
    EXPECT_EQ(format->elements[1].offset, 12);
    EXPECT_EQ(format->elements[2].offset, 16);
    EXPECT_EQ(format->stride, 24);
    // The two masks count different things: 0x16 has bits 1, 2 and 4 set, chosen by usage, while 7
    // has one bit per element in the order added.
    EXPECT_EQ(format->usage_mask, 0x16u);
    EXPECT_EQ(format->element_mask, 7u);

    const VertexInputElement* inputs = format->input_elements;
    ASSERT_NE(inputs, nullptr);
    EXPECT_STREQ(inputs[0].semantic_name, "POSITION");
    EXPECT_EQ(inputs[0].format, VERTEX_INPUT_R32G32B32_FLOAT);
    EXPECT_STREQ(inputs[1].semantic_name, "COLOR");
    EXPECT_EQ(inputs[1].format, VERTEX_INPUT_R8G8B8A8_UNORM);
    EXPECT_EQ(inputs[1].aligned_byte_offset, 12u);
    EXPECT_STREQ(inputs[2].semantic_name, "TEXCOORD");
    EXPECT_EQ(inputs[2].format, VERTEX_INPUT_R32G32_FLOAT);
    EXPECT_EQ(inputs[2].aligned_byte_offset, 16u);

    // Built-in ids and unknown custom ids are not in the store.
    EXPECT_EQ(registry.find(24), nullptr);
    EXPECT_EQ(registry.find(id + 1), nullptr);
}

TEST(VertexFormat, IdsNeverRepeatAndDeletedFormatsAreGoneEvenFromTheCache)
{
    VertexFormatRegistry registry;
    std::vector<int32_t> ids;
    // Enough formats to put several into the same bucket (id & 127).
    for (int i = 0; i < 300; ++i) {
        registry.begin();
        registry.add(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, true);
        ids.push_back(finish(registry));
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ids[i], 0x1000000 | i);
    }
    EXPECT_EQ(registry.count(), 300);

    // Remove the middle and the ends of one chain; the rest stay findable.
    for (int i : {128, 0, 256}) {
        // Numbers 0, 128 and 256 all give 0 under id & 127, so they share a bucket. Looking each
        // one up just before its removal means a cached hit left behind would show in the find
        // that follows.
        ASSERT_NE(registry.find(ids[i]), nullptr);  // now the last hit
        registry.remove(ids[i]);
        EXPECT_EQ(registry.find(ids[i]), nullptr);
    }
    EXPECT_EQ(registry.count(), 297);
    for (int i = 1; i < 300; ++i) {
        if (i != 128 && i != 256) {
            ASSERT_NE(registry.find(ids[i]), nullptr) << i;
            EXPECT_EQ(registry.find(ids[i])->id, ids[i]);
        }
    }
    registry.remove(12345);  // unknown: nothing happens
    registry.remove(36);
    EXPECT_EQ(registry.count(), 297);

    registry.begin();
    // The next number is 300 although only 297 formats remain, so an old id cannot come to mean a
    // newer format.
    EXPECT_EQ(finish(registry), 0x1000000 | 300);  // numbers are not reused after deletion
}

TEST(VertexFormat, BuilderStateErrorsLeaveTheFormatUnderConstructionAlone)
{
    VertexFormatRegistry registry;
    int32_t id = 0;
    EXPECT_EQ(registry.add(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, true), Status::kNotBuilding);
    EXPECT_EQ(registry.end(&id), Status::kNotBuilding);

    registry.begin();
    registry.add(VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL, true);
    // The refused begin must not discard the normal already added; the stride checked below still
    // includes its 12 bytes.
    EXPECT_EQ(registry.begin(), Status::kAlreadyBuilding);
    EXPECT_TRUE(registry.building());

    // Counting starts at 1 because the normal is element 0; 31 texcoords bring the format to 32
    // elements, one for each bit of the 32-bit element mask.
    for (int i = 1; i < 32; ++i) {
        ASSERT_EQ(registry.add(VERTEX_TYPE_FLOAT1, VERTEX_USAGE_TEXCOORD, true), Status::kOk);
    }
    EXPECT_EQ(registry.add(VERTEX_TYPE_FLOAT1, VERTEX_USAGE_TEXCOORD, true), Status::kTooManyElements);
    id = finish(registry);
    const VertexFormat* format = registry.find(id);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->element_count, 32);
    EXPECT_EQ(format->elements[31].bit, 0x80000000u);
    EXPECT_EQ(format->element_mask, 0xFFFFFFFFu);
    EXPECT_EQ(format->stride, 12 + 31 * 4);
    // Texcoord elements get semantic indices in order.
    EXPECT_EQ(format->input_elements[1].semantic_index, 0u);
    // The semantic index counts within one usage, not over the whole format: element 31 is the
    // 31st texcoord, hence index 30.
    EXPECT_EQ(format->input_elements[31].semantic_index, 30u);

    // An empty format is allowed: stride 0 and empty masks.
    registry.begin();
    const VertexFormat* empty = registry.find(finish(registry));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->stride, 0);
    EXPECT_EQ(empty->element_mask, 0u);
    EXPECT_EQ(empty->input_elements, nullptr);
}

TEST(VertexFormat, SwapEndiannessReversesEachWordAndWrapsOrCutsAtTheBufferEnd)
{
    VertexFormatRegistry registry;
    registry.begin();
    registry.add(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, true);
    registry.add(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR, true);
    const VertexFormat* format = registry.find(finish(registry));
    ASSERT_EQ(format->stride, 12);

    std::vector<uint8_t> data(24);
    for (size_t i = 0; i < data.size(); ++i) {
        // Each byte holds its own position, so the expected arrays show where every byte came
        // from.
        data[i] = static_cast<uint8_t>(i);
    }
    // Wrapping: the second vertex starts at 16 and wraps into the first 4 bytes.
    std::vector<uint8_t> wrapped = data;
    // The vertices cover bytes 4..15 and 16..27, the latter being 16..23 and then 0..3, so all six
    // words of the buffer are reversed.
    VertexFormat_SwapEndianness(format, wrapped.data(), 2, 4, 24, true);
    const std::vector<uint8_t> expect_wrapped = {
        3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23, 22, 21, 20};
    EXPECT_EQ(wrapped, expect_wrapped);

    // Without wrapping only the one whole vertex that fits after offset 4 is swapped.
    std::vector<uint8_t> cut = data;
    // The second vertex would end at 28, past the 24 bytes, so it is left out whole: 16..23 keep
    // their order even though two of its words would fit.
    VertexFormat_SwapEndianness(format, cut.data(), 2, 4, 24, false);
    const std::vector<uint8_t> expect_cut = {
        0, 1, 2, 3, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(cut, expect_cut);
}

}  // namespace
