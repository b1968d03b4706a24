// Vertex buffers through their builtins on the headless device: the checked writers' order and
// completeness rules, growth, chunked submits of big buffers, freezing (also of empty buffers),
// conversion from byte buffers, the unchecked writers' bounds, and frozen and unfrozen meshes
// drawing the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "pages_fixture.h"
#include "render/batcher.h"
#include "render/shaders.h"
#include "render/vertex_buffers.h"
#include "render/vertex_format.h"

namespace {

using render_test::call;
using render_test::error_of;
using render_test::Value;

class VertexBuffers : public render_test::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        render_test::register_render_builtins();
        int32_t id = -1;
        if (!Function_LookupByName("vertex_create_buffer", &id)) VertexBuffer_RegisterBuiltins();
        render::install_buffer_vertex_services();
        // position_3d, colour, texcoord: stride 24.
        call("vertex_format_begin");
        call("vertex_format_add_position_3d");
        call("vertex_format_add_colour");
        call("vertex_format_add_texcoord");
        format_ = call("vertex_format_end").real();
    }
    void TearDown() override {
        VertexBuffer_SelectWriters(true);
        PagesTest::TearDown();
    }

    // A closed buffer of `count` vertices of the 24-byte format made from a byte buffer; the
    // vertices form triangles (x, y from the table, colour opaque green).
    double BufferOf(const std::vector<float>& xy, int32_t count) {
        const int32_t bytes = count * 24;
        const int32_t source = BufferManager_CreateBuffer(bytes, buffer_fixed, 1);
        IBuffer* b = BufferManager_GetBuffer(source);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* v = b->data + i * 24;
            const float pos[3] = {xy.empty() ? 0.0f : xy[(2 * i) % xy.size()],
                                  xy.empty() ? 0.0f : xy[(2 * i + 1) % xy.size()], 0.0f};
            const uint32_t colour = 0xFF00FF00;
            std::memcpy(v, pos, 12);
            std::memcpy(v + 12, &colour, 4);
        }
        b->used_size = bytes;
        return call("vertex_create_buffer_from_buffer", {double(source), format_}).real();
    }

    double format_ = -1;
};

TEST_F(VertexBuffers, BigListsGoOutInChunksAndBigStripsAreRefused) {
    const double vb = BufferOf({}, 20000);
    ASSERT_GE(vb, 0);
    EXPECT_EQ(call("vertex_get_number", {vb}).real(), 20000);
    call("vertex_submit", {vb, kPrimTriangleList, -1});
    EXPECT_EQ(VertexBuffer_LastSubmitChunks(), (std::vector<int32_t>{16383, 3617}));
    VertexBuilder_Flush();

    const int64_t before = VertexBuilder_GetStats().allocations;
    const std::string printed = Printed([&] { call("vertex_submit", {vb, kPrimTriangleStrip, -1}); });
    EXPECT_NE(printed.find("vertex_submit()::size exceeds maximum allowable size\n"), std::string::npos);
    EXPECT_TRUE(VertexBuffer_LastSubmitChunks().empty());
    EXPECT_EQ(VertexBuilder_GetStats().allocations, before);  // nothing was drawn

    // A small one goes in one piece.
    const double small = BufferOf({}, 300);
    call("vertex_submit", {small, kPrimTriangleList, -1});
    EXPECT_EQ(VertexBuffer_LastSubmitChunks(), (std::vector<int32_t>{300}));
}

TEST_F(VertexBuffers, FreezingAnEmptyBufferFailsAndLeavesItWritable) {
    const double vb = call("vertex_create_buffer").real();
    call("vertex_begin", {vb, format_});
    call("vertex_end", {vb});
    EXPECT_EQ(call("vertex_freeze", {vb}).real(), -1);
    EXPECT_EQ(error_of("vertex_begin", {vb, format_}), "");
    call("vertex_position_3d", {vb, 1, 2, 0});
    call("vertex_colour", {vb, 0xFF, 1});
    call("vertex_texcoord", {vb, 0, 0});
    call("vertex_end", {vb});
    EXPECT_EQ(call("vertex_get_number", {vb}).real(), 1);
    EXPECT_EQ(call("vertex_freeze", {vb}).real(), 0);
    EXPECT_TRUE(VertexBuffer_Get(int32_t(vb))->frozen);
    EXPECT_EQ(error_of("vertex_begin", {vb, format_}), "Illegal vertex buffer specified");
    EXPECT_EQ(error_of("vertex_freeze", {vb}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(error_of("vertex_submit", {vb, kPrimTriangleFan, -1}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(call("vertex_get_number", {vb}).real(), 1);
    EXPECT_EQ(call("vertex_delete_buffer", {vb}).real(), -1);
    EXPECT_EQ(error_of("vertex_get_number", {vb}), "vertex_get_number: specified vertex buffer doesn't exists");
}

TEST_F(VertexBuffers, CheckedWritersFollowTheFormat) {
    const double vb = call("vertex_create_buffer_ext", {10}).real();
    EXPECT_EQ(call("vertex_get_buffer_size", {vb}).real(), 256);
    EXPECT_EQ(error_of("vertex_position_3d", {vb, 0, 0, 0}),
              "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    call("vertex_begin", {vb, format_});
    // Colour before position: one warning for the unwritten position bit; the vertex completes.
    std::string printed = Printed([&] { call("vertex_colour", {vb, 0x0000FF, 0.5}); });
    EXPECT_EQ(printed,
              "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order "
              "as format declaration\n");
    EXPECT_EQ(error_of("vertex_color", {vb, 0, 1}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    EXPECT_EQ(error_of("vertex_normal", {vb, 0, 0, 1}), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    call("vertex_position_3d", {vb, 1, 2, 3});
    EXPECT_EQ(error_of("vertex_end", {vb}), "Must finish writing vertex before end.");
    call("vertex_float2", {vb, 0.25, 0.75});  // the texcoord, matched on type alone
    const VertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    EXPECT_EQ(b->vertex_count, 1);
    EXPECT_EQ(b->write_position, 24u);
    const uint8_t colour[4] = {0xFF, 0, 0, 127};  // red 0xFF, alpha trunc(0.5 x 255)
    EXPECT_EQ(std::memcmp(b->data + 12, colour, 4), 0);
    // Ten vertices fill 240 bytes; the 11th grows to 256 + 24 + 128.
    for (int i = 1; i < 11; ++i) {
        call("vertex_position_3d", {vb, 0, 0, 0});
        call("vertex_argb", {vb, 0xFF000000});
        call("vertex_texcoord", {vb, 0, 0});
    }
    EXPECT_EQ(call("vertex_get_buffer_size", {vb}).real(), 408);
    call("vertex_end", {vb});
    EXPECT_EQ(call("vertex_get_number", {vb}).real(), 11);
    EXPECT_EQ(error_of("vertex_position_3d", {vb, 0, 0}), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(error_of("vertex_submit", {vb, 7, -1}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(error_of("vertex_submit", {vb + 1, 4, -1}), "vertex_submit: Illegal vertex buffer specified.");
    EXPECT_EQ(error_of("vertex_delete_buffer", {vb + 1}), "vertex_delete_buffer: Invalid vertex buffer specified");
    EXPECT_EQ(error_of("vertex_get_buffer_size", {vb + 1}), "Vertex Buffer index is out of range");
    const double empty = call("vertex_create_buffer").real();
    EXPECT_EQ(error_of("vertex_submit", {empty, 4, -1}), "vertex_submit: Must finish with vertex_end() before submitting.");
    EXPECT_EQ(empty, vb + 1);  // the first free slot
}

TEST_F(VertexBuffers, ByteBuffersBecomeVertexBuffers) {
    const int32_t source = BufferManager_CreateBuffer(100, buffer_fixed, 1);
    BufferManager_GetBuffer(source)->used_size = 100;
    const double vb = call("vertex_create_buffer_from_buffer", {double(source), format_}).real();
    const VertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vertex_count, 4);
    EXPECT_EQ(b->write_position, 100u);
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(error_of("vertex_create_buffer_from_buffer", {99, format_}),
              "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    EXPECT_EQ(error_of("vertex_create_buffer_from_buffer", {double(source), 5}),
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");

    // The _ext form copies count x stride bytes from the offset, wrapping round a wrap buffer.
    const int32_t wrap = BufferManager_CreateBuffer(30, buffer_wrap, 1);
    for (int i = 0; i < 30; ++i) BufferManager_GetBuffer(wrap)->data[i] = uint8_t(i);
    const double ext = call("vertex_create_buffer_from_buffer_ext", {double(wrap), format_, 20, 1}).real();
    const VertexBuffer* e = VertexBuffer_Get(int32_t(ext));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->capacity, 24u);
    EXPECT_EQ(e->data[9], 29);
    EXPECT_EQ(e->data[10], 0);
    const std::string refused = "vertex_create_buffer_from_buffer_ext: could not create vertex buffer";
    EXPECT_EQ(error_of("vertex_create_buffer_from_buffer_ext", {double(source), format_, 100, 1}), refused);
    EXPECT_EQ(error_of("vertex_create_buffer_from_buffer_ext", {double(source), format_, 0, 0}), refused);
    EXPECT_EQ(error_of("vertex_create_buffer_from_buffer_ext", {double(source), format_, 0, 200000000}), refused);
}

TEST_F(VertexBuffers, UncheckedWritersStayInsideTheirBuffers) {
    VertexBuffer_SelectWriters(false);
    const double vb = call("vertex_create_buffer_ext", {10}).real();
    // Not open, invalid or frozen: nothing happens.
    call("vertex_position_3d", {vb, 1, 2, 3});
    call("vertex_position_3d", {vb + 5, 1, 2, 3});
    call("vertex_submit", {vb + 5, 4, -1});
    EXPECT_EQ(call("vertex_freeze", {vb + 5}).real(), -1);
    EXPECT_EQ(VertexBuffer_Get(int32_t(vb))->write_position, 0u);
    // A float1 format written with float4s grows the block with the writes.
    call("vertex_format_begin");
    call("vertex_format_add_custom", {VERTEX_TYPE_FLOAT1, VERTEX_USAGE_POSITION});
    const double f1 = call("vertex_format_end").real();
    call("vertex_begin", {vb, f1});
    for (int i = 0; i < 100; ++i) call("vertex_float4", {vb, 1, 2, 3, 4});
    const VertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    EXPECT_EQ(b->write_position, 1600u);
    EXPECT_GE(b->capacity, 1600u);
    call("vertex_end", {vb});
    // The static buffer takes the 100 vertices of 4 bytes the format says, no more.
    EXPECT_EQ(call("vertex_freeze", {vb}).real(), 0);
}

// The unchecked writers take the stride of the format opened with vertex_begin; once that format is
// deleted they write nothing, where they would otherwise read the freed format.
TEST_F(VertexBuffers, UncheckedWritersIgnoreADeletedFormat) {
    VertexBuffer_SelectWriters(false);
    const double vb = call("vertex_create_buffer").real();
    call("vertex_format_begin");
    call("vertex_format_add_position");
    call("vertex_format_add_colour");
    const double doomed = call("vertex_format_end").real();
    call("vertex_begin", {vb, doomed});
    call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(VertexBuffer_Get(int32_t(vb))->write_position, 8u);
    call("vertex_format_delete", {doomed});
    call("vertex_position", {vb, 3, 4});
    call("vertex_argb", {vb, 0xFFFFFFFF});
    const VertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    EXPECT_EQ(b->write_position, 8u);
    EXPECT_EQ(b->vertex_count, 0);
}

// A format of no elements has vertices of no bytes: the unchecked writers still count vertices
// in it, and a submit under a user shader (which lifts the position-and-colour check) draws
// nothing instead of dividing by the zero stride.
TEST_F(VertexBuffers, VerticesOfAnEmptyFormatSubmitNothing) {
    VertexBuffer_SelectWriters(false);
    render::set_user_shader_bound_query([] { return true; });
    const double vb = call("vertex_create_buffer").real();
    call("vertex_format_begin");
    const double empty = call("vertex_format_end").real();
    call("vertex_begin", {vb, empty});
    for (int i = 0; i < 3; ++i) call("vertex_float1", {vb, 1});
    call("vertex_end", {vb});
    EXPECT_EQ(call("vertex_get_number", {vb}).real(), 3);
    const int64_t before = VertexBuilder_GetStats().allocations;
    call("vertex_submit", {vb, kPrimTriangleList, -1});
    EXPECT_TRUE(VertexBuffer_LastSubmitChunks().empty());
    EXPECT_EQ(VertexBuilder_GetStats().allocations, before);
    render::set_user_shader_bound_query([] { return Shader_CurrentNative() != nullptr; });
}

// The same triangles drawn from an unfrozen buffer, from a frozen one, and as a fan, fill the
// same pixels.
TEST_F(VertexBuffers, FrozenAndUnfrozenMeshesDrawTheSame) {
    const int32_t surface = Surface_Create(32, 32, -1);
    const double quad = BufferOf({2, 2, 20, 2, 2, 20, 20, 2, 20, 20, 2, 20}, 6);
    const auto unfrozen = DrawInto(surface, [&] { call("vertex_submit", {quad, kPrimTriangleList, -1}); });
    EXPECT_EQ(Covered(unfrozen, 32), (render_test::Box{2, 2, 19, 19}));
    EXPECT_EQ(unfrozen[10 * 32 + 10], 0xFF00FF00u);
    ASSERT_EQ(call("vertex_freeze", {quad}).real(), 0);
    const auto frozen = DrawInto(surface, [&] { call("vertex_submit", {quad, kPrimTriangleList, -1}); });
    EXPECT_EQ(frozen, unfrozen);
    const double fan = BufferOf({2, 2, 20, 2, 20, 20, 2, 20}, 4);
    const auto fanned = DrawInto(surface, [&] { call("vertex_submit", {fan, kPrimTriangleFan, -1}); });
    EXPECT_EQ(fanned, unfrozen);
}

}  // namespace
