// The vertex batcher on a headless device: batch boundaries counted as draw calls of the GPU
// layer, strips and fans turned into lists that join the batch, growth of the CPU buffer and the ring, custom and unregistered
// formats, user vertex buffers, and the built-in pipelines drawing in room coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame_fixture.h"
#include "render/gpu_texture.h"
#include "render/vertex_format.h"
#include "runtime/memory_manager.h"

namespace {

using render_test::FrameTest;

class BatcherTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        View_SetArea(0, 0, kSize, kSize, 0);
        Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
        const uint8_t texels[4 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        TextureInfo info;
        texture_ = GPUTexture_CreateFromRGBA(texels, 2, 2, &info);
        ASSERT_NE(texture_, nullptr);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        GPUTexture_Free(texture_);
        FrameTest::TearDown();
    }
    GPUTexture* texture_ = nullptr;
};

TEST_F(BatcherTest, QuadsSharingTextureAndStatesMakeOneDrawCall) {
    VertexBuilder_Flush();
    uint64_t before = Draws();
    TexturedQuad(texture_, 0, 0, 10, 10, 0xFFFFFFFF);
    TexturedQuad(texture_, 20, 0, 30, 10, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(Draws() - before, 1u);
    EXPECT_EQ(VertexBuilder_GetStats().draw_calls, 1);
}

TEST_F(BatcherTest, TurningBlendingOffBetweenQuadsMakesTwoDrawCalls) {
    VertexBuilder_Flush();
    uint64_t before = Draws();
    TexturedQuad(texture_, 0, 0, 10, 10, 0xFFFFFFFF);
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    TexturedQuad(texture_, 20, 0, 30, 10, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(Draws() - before, 2u);
    EXPECT_EQ(D3DState_Get().blend_enable, 0);
    // Off and on again before the next quad: no change, no new batch.
    before = Draws();
    TexturedQuad(texture_, 0, 20, 10, 30, 0xFFFFFFFF);
    GPUState_SetRenderState(RS_BLENDENABLE, 1);
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    TexturedQuad(texture_, 20, 20, 30, 30, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(Draws() - before, 1u);
}

TEST_F(BatcherTest, WhatIsBatchedIsDrawnBeforeAReadAClearOrTheFreeOfItsTexture) {
    ColourQuad(0, 0, 16, 16, 0xFF0000FF);
    EXPECT_EQ(Graphics_ReadScreenPixel(8, 8), 0xff0000ffu);
    // Drawn before the clear, so the clear covers it.
    ColourQuad(0, 0, 16, 16, 0xFF00FF00);
    Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
    EXPECT_EQ(Graphics_ReadScreenPixel(8, 8), 0xff000000u);
    // A texture freed while its quads wait in the batch: they are drawn while it still exists.
    const uint32_t white = 0xFFFFFFFF;
    TextureInfo info;
    GPUTexture* doomed = GPUTexture_CreateFromRGBA(reinterpret_cast<const uint8_t*>(&white), 1, 1, &info);
    ASSERT_NE(doomed, nullptr);
    const uint64_t before = Draws();
    TexturedQuad(doomed, 20, 0, 30, 10, 0xFFFFFFFF);
    GPUTexture_Free(doomed);
    EXPECT_EQ(Draws() - before, 1u);
    TexturedQuad(texture_, 40, 0, 50, 10, 0xFF00FF00);
    EXPECT_EQ(Graphics_ReadScreenPixel(25, 5), 0xffffffffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(45, 5), 0xff00ff00u);
}

TEST_F(BatcherTest, TextureFormatAndPrimitiveChangesStartNewBatches) {
    VertexBuilder_Flush();
    uint64_t before = Draws();
    TexturedQuad(texture_, 0, 0, 10, 10, 0xFFFFFFFF);
    TexturedQuad(nullptr, 0, 0, 10, 10, 0xFFFFFFFF);  // texture
    ColourQuad(0, 0, 10, 10, 0xFFFFFFFF);              // format
    ASSERT_NE(VertexBuilder_Alloc(kPrimLineList, nullptr, kVertexFormatColour, 2), nullptr);  // primitive
    VertexBuilder_Flush();
    EXPECT_EQ(Draws() - before, 4u);
}

TEST_F(BatcherTest, FiveVertexFansAreDrawnAsNineListVerticesEachInOneBatch) {
    VertexBuilder_Flush();
    uint64_t before = Draws();
    // A fan around the square (8, 8)-(24, 24): centre, then four corners and back to the first.
    auto fan = [](float offset, uint32_t colour) {
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleFan, nullptr, kVertexFormatColour, 5));
        ASSERT_NE(v, nullptr);
        v[0] = {offset + 8, 8, 0, colour};
        v[1] = {offset + 24, 8, 0, colour};
        v[2] = {offset + 24, 24, 0, colour};
        v[3] = {offset + 8, 24, 0, colour};
        v[4] = {offset + 8, 8, 0, colour};
    };
    fan(0, 0xFF0000FF);
    fan(32, 0xFF00FF00);
    VertexBuilder_Flush();
    EXPECT_EQ(Draws() - before, 1u);
    EXPECT_EQ(VertexBuilder_GetStats().frame_vertices, 18);
    EXPECT_EQ(Graphics_ReadScreenPixel(12, 20), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(20, 12), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(44, 20), 0xff00ff00u);
    EXPECT_EQ(Graphics_ReadScreenPixel(4, 4), 0xff000000u);
}

TEST_F(BatcherTest, QuadsLandOnTheirRoomCoordinatesWithYDown) {
    ColourQuad(0, 0, 16, 8, 0xFF0000FF);
    TexturedQuad(texture_, 32, 40, 64, 64, 0xFF00FF00);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(15, 7), 0xff0000ffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(16, 7), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(15, 8), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(32, 40), 0xff00ff00u);
    EXPECT_EQ(Graphics_ReadScreenPixel(63, 63), 0xff00ff00u);
    EXPECT_EQ(Graphics_ReadScreenPixel(31, 63), 0xff000000u);
}

// The screen's 64 x 64 pixels after drawing `body` on a cleared screen, with the batcher's culling
// on or off; `vertices` receives what the flushes sent.
template <typename F>
std::vector<uint8_t> ScreenAfter(bool culling, int64_t* vertices, F body) {
    VertexBuilder_SetClipCulling(culling);
    Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
    VertexBuilder_Flush();
    const int64_t before = VertexBuilder_GetStats().frame_vertices;
    body();
    VertexBuilder_Flush();
    *vertices = VertexBuilder_GetStats().frame_vertices - before;
    VertexBuilder_SetClipCulling(true);
    uint8_t* p = Texture_ReadPixels(GPUTexture_GetScreenTarget(), 0, 0, 64, 64);
    std::vector<uint8_t> pixels(p, p + 64 * 64 * 4);
    QX_FREE(p);
    return pixels;
}

TEST_F(BatcherTest, TrianglesThatCannotReachAPixelAreLeftOutAndThePixelsStayTheSame) {
    // Through a scissor rectangle in the top right corner (x 40..64, rows 0..24), with the view
    // moved by 100 in x: room x 140 is window x 40.
    View_SetArea(100, 0, kSize, kSize, 0);
    auto scene = [&] {
        GR_D3D_Context->rs_set_scissor_rect({40, 0, 64, 24});
        TexturedQuad(texture_, 144, 4, 152, 12, 0xFF00FF00);     // inside: drawn
        TexturedQuad(texture_, 100, 40, 110, 50, 0xFF0000FF);    // below and left of it
        TexturedQuad(texture_, 138.5f, 30, 160, 40, 0xFF0000FF); // below it by more than a pixel
        TexturedQuad(texture_, 120, 10, 139.5f, 20, 0xFFFF0000); // within the pixel to spare: kept
        TexturedQuad(texture_, 170, 4, 180, 12, 0xFF0000FF);     // right of the viewport
        ColourQuad(160, 20, 170, 30, 0xFFFF00FF);                // across the corner: kept
        VertexBuilder_Flush();
        GR_D3D_Context->rs_set_scissor_rect({0, 0, kSize, kSize});
    };
    int64_t culled = 0, all = 0;
    const std::vector<uint8_t> with = ScreenAfter(true, &culled, scene);
    const std::vector<uint8_t> without = ScreenAfter(false, &all, scene);
    EXPECT_EQ(all, 6 * 6);
    EXPECT_EQ(culled, 3 * 6);
    EXPECT_TRUE(with == without);
    auto at = [&](int x, int y) {
        const uint8_t* p = &with[static_cast<size_t>(y * 64 + x) * 4];
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    EXPECT_EQ(at(48, 8), 0xff00ff00u);
    EXPECT_EQ(at(62, 22), 0xffff00ffu);
    EXPECT_EQ(at(39, 15), 0xff000000u);  // the kept quad outside the scissor fills nothing
    EXPECT_EQ(at(50, 35), 0xff000000u);

    // A batch wholly outside the viewport (room x 0..10 is window x -100..-90) makes no draw call.
    VertexBuilder_Flush();
    const uint64_t draws = Draws();
    TexturedQuad(texture_, 0, 0, 10, 10, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(Draws(), draws);
}

TEST_F(BatcherTest, QuadsGoAsFourIndexedVerticesAndGiveThePixelsOfTheirSixVertexList) {
    // Turned quads with a colour per corner (the interpolation shows any change of triangles),
    // overlapping under blending, one across the screen's edge.
    struct Quad {
        float x[4], y[4];
    };
    std::vector<Quad> quads;
    for (int i = 0; i < 7; ++i) {
        const float cx = 6.0f + 9.5f * i, cy = 5.0f + 8.25f * i, a = 0.3f * i + 0.1f, r = 6.5f + i;
        Quad q;
        for (int k = 0; k < 4; ++k) {
            q.x[k] = cx + r * std::cos(a + 1.5707964f * k);
            q.y[k] = cy + r * std::sin(a + 1.5707964f * k);
        }
        quads.push_back(q);
    }
    const uint32_t colours[4] = {0x80FF0000, 0xC000FF00, 0xFF0000FF, 0x60FFFFFF};
    const float u[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
    auto corner = [&](const Quad& q, int k) { return Vertex24{u[k], t[k], colours[k], q.x[k], q.y[k], 0}; };
    int64_t indexed = 0, listed = 0;
    uint64_t draws = 0;
    const std::vector<uint8_t> by_quads = ScreenAfter(true, &indexed, [&] {
        draws = Draws();
        for (const Quad& q : quads) {
            auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture_, kVertexFormatTextured, 1));
            ASSERT_NE(v, nullptr);
            for (int k = 0; k < 4; ++k) v[k] = corner(q, k);
        }
        VertexBuilder_Flush();
        draws = Draws() - draws;
    });
    const std::vector<uint8_t> by_list = ScreenAfter(true, &listed, [&] {
        for (const Quad& q : quads) {
            auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, texture_, kVertexFormatTextured, 6));
            ASSERT_NE(v, nullptr);
            int i = 0;
            for (int k : {0, 1, 2, 2, 3, 0}) v[i++] = corner(q, k);
        }
    });
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(indexed, 7 * 4);
    EXPECT_EQ(listed, 7 * 6);
    EXPECT_TRUE(by_quads == by_list);
    size_t filled = 0;
    for (size_t i = 0; i < by_quads.size(); i += 4) filled += (by_quads[i] | by_quads[i + 1] | by_quads[i + 2]) != 0;
    EXPECT_GT(filled, 1000u);
    EXPECT_EQ(VertexBuilder_AllocQuads(texture_, kVertexFormatTextured, 0), nullptr);
    EXPECT_EQ(VertexBuilder_AllocQuads(texture_, kVertexFormatTextured, 4097), nullptr);
}

TEST_F(BatcherTest, LargeAllocationsGrowTheCpuBufferAndGetARingMemberOfTheirOwnSize) {
    VertexBuilder_Flush();
    VertexBuilder_CreateBuiltinShaders();  // starts with an empty ring
    ASSERT_EQ(VertexBuilder_GetStats().ring_members, 0);
    // Vertices at the origin, inside the view (unwritten ones could be culled as outside it).
    void* room = VertexBuilder_Alloc(kPrimTriangleList, texture_, kVertexFormatTextured, 20000);
    ASSERT_NE(room, nullptr);
    std::memset(room, 0, 20000 * 24);
    EXPECT_EQ(VertexBuilder_GetStats().cpu_buffer_bytes, 524288);  // 20000 x 24 = 480000
    std::memset(VertexBuilder_Alloc(kPrimTriangleList, texture_, kVertexFormatTextured, 1), 0, 24);
    VertexBuilder_Unreserve(1);
    int64_t ring_before = VertexBuilder_GetStats().ring_bytes;
    int32_t members_before = VertexBuilder_GetStats().ring_members;
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().largest_batch, 20000);
    // The first member has the least size.
    int64_t grown = VertexBuilder_GetStats().ring_bytes - ring_before;
    EXPECT_EQ(VertexBuilder_GetStats().ring_members, members_before + 1);
    EXPECT_EQ(grown, 0x90000 / 24 * 24);
    // A batch above 0x90000 bytes gets a member of exactly its own size.
    room = VertexBuilder_Alloc(kPrimTriangleList, texture_, kVertexFormatNormalTextured, 30000);
    ASSERT_NE(room, nullptr);
    std::memset(room, 0, 30000 * 36);
    ring_before = VertexBuilder_GetStats().ring_bytes;
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().ring_bytes - ring_before, 30000 * 36);
}

TEST_F(BatcherTest, RingMembersAreReusedOnlyInALaterFrame) {
    auto fill = [] {
        // Most of a ring member in one batch, so the next one does not fit behind it.
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimPointList, nullptr, kVertexFormatColour, 30000));
        ASSERT_NE(v, nullptr);
        std::memset(v, 0, 30000 * sizeof(Vertex16));
        VertexBuilder_Flush();
    };
    fill();
    fill();
    int32_t members = VertexBuilder_GetStats().ring_members;
    ASSERT_GE(members, 2);
    ASSERT_TRUE(End_Frame(false));
    ASSERT_TRUE(Start_Frame());
    fill();
    fill();
    EXPECT_EQ(VertexBuilder_GetStats().ring_members, members);
}

TEST_F(BatcherTest, CustomFormatsDrawThroughTheMatchingPipeline) {
    render::VertexFormatRegistry& formats = render::vertex_formats();
    int32_t id = 0;
    ASSERT_EQ(formats.begin(), render::VertexFormatRegistry::Status::kOk);
    ASSERT_EQ(formats.add(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, false), render::VertexFormatRegistry::Status::kOk);
    ASSERT_EQ(formats.add(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR, false), render::VertexFormatRegistry::Status::kOk);
    ASSERT_EQ(formats.end(&id), render::VertexFormatRegistry::Status::kOk);
    struct V {
        float x, y;
        uint32_t colour;
    };
    auto* v = static_cast<V*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, id, 4));
    ASSERT_NE(v, nullptr);
    v[0] = {40, 0, 0xFFFF0000};
    v[1] = {64, 0, 0xFFFF0000};
    v[2] = {40, 16, 0xFFFF0000};
    v[3] = {64, 16, 0xFFFF0000};
    EXPECT_EQ(Graphics_ReadScreenPixel(50, 8), 0xffff0000u);
    formats.remove(id);
}

TEST_F(BatcherTest, AnUnregisteredCustomFormatIsReportedAndGetsNoRoom) {
    void* room = reinterpret_cast<void*>(1);
    std::string out = Printed([&] { room = VertexBuilder_Alloc(kPrimTriangleList, nullptr, 0x1000777, 3); });
    EXPECT_EQ(room, nullptr);
    EXPECT_EQ(out, "Invalid vertex format: 0x1000777\n");
    uint64_t before = Draws();
    VertexBuilder_Flush();
    EXPECT_EQ(Draws(), before);
}

TEST_F(BatcherTest, UserVertexBuffersAreDrawnAsOneCall) {
    EXPECT_EQ(GPUVertexBuffer_Create(0x1000777, 4, 0), nullptr);
    GPUVertexBuffer* buffer = GPUVertexBuffer_Create(kVertexFormatColour, 4, 0x2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size, 64u);
    const Vertex16 quad[5] = {{0, 48, 0, 0xFFFF00FF}, {16, 48, 0, 0xFFFF00FF}, {0, 64, 0, 0xFFFF00FF},
                              {16, 64, 0, 0xFFFF00FF}, {99, 99, 0, 0}};
    GPUVertexBuffer_Upload(buffer, quad, sizeof quad);  // the fifth vertex does not fit and is cut
    ColourQuad(0, 0, 4, 4, 0xFFFFFFFF);
    uint64_t before = Draws();
    VertexBuilder_SubmitBuffer(kPrimTriangleStrip, 4, 0, kVertexFormatColour, nullptr, buffer);
    EXPECT_EQ(Draws() - before, 2u);  // the pending quad, then the buffer
    EXPECT_EQ(Graphics_ReadScreenPixel(8, 56), 0xffff00ffu);
    VertexBuilder_SubmitBuffer(kPrimTriangleStrip, 4, 0, kVertexFormatColour, nullptr, nullptr);
    GPUVertexBuffer_Release(buffer);
    EXPECT_TRUE(VertexBuilder_IsTrianglePrimitive(6));
    EXPECT_FALSE(VertexBuilder_IsTrianglePrimitive(4));
    EXPECT_FALSE(VertexBuilder_IsNotFan(kPrimTriangleFan));
}

TEST_F(BatcherTest, AlphaTestAndFogReachTheBuiltInShaders) {
    // Alpha test: a pixel whose alpha is not above the reference is discarded.
    GPUState_SetRenderState(RS_ALPHATESTENABLE, 1);
    GPUState_SetRenderState(RS_ALPHAREF, 128);
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    ColourQuad(0, 0, 8, 8, 0x7F0000FF);
    ColourQuad(8, 0, 16, 8, 0x900000FF);
    EXPECT_EQ(Graphics_ReadScreenPixel(4, 4), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(12, 4), 0x900000ffu);
    GPUState_SetRenderState(RS_ALPHATESTENABLE, 0);
    // Fog from 0 to 1 at view depth 16000 and beyond: fully the fog colour.
    GPUState_SetRenderState(RS_FOGENABLE, 1);
    GPUState_SetRenderState(RS_FOGCOLOR, 0x00FF00);
    ColourQuad(0, 16, 8, 24, 0xFF0000FF);
    EXPECT_EQ(Graphics_ReadScreenPixel(4, 20), 0xff00ff00u);
    GPUState_SetRenderState(RS_FOGENABLE, 0);
}

}  // namespace
