// Data-structure windows, the element setter and buffer pages of the debugger link.
#include <algorithm>
#include <memory>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "data/ds_queue.h"
#include "debug_fixture.h"
#include "render/draw_state.h"
#include "render/gpu_session.h"
#include "render/gpu_state.h"
#include "render/render_hooks.h"
#include "render/surface_builtins.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/ref_string.h"

namespace debug_test {
namespace {

// Element k holds the real number k, so the values in a window show at which position of the list
// it starts.
int32_t list_of(int32_t n)
{
    auto* list = new CDS_List();
    for (int32_t k = 0; k < n; ++k) {
        const RValue v = RValue_MakeReal(k);
        list->Add(&v);
    }
    return DS_AddList(list);
}

// Reads one ds_list window: its size, its count and its elements (reals).
struct Window {
    // The fields stand in the order they arrive. The start is read unsigned, so a negative start
    // sent back unchanged would show up as a huge number.
    uint32_t kind, index, start, size, count;
    std::vector<double> elements;
};
// Takes exactly one window off the reader: five words, then for each element a type word (0 for a
// real) and a double. Windows follow one another without separators, so calls must come in the
// order of the requests.
Window read_list_window(ReplyReader& in)
{
    Window w{};
    w.kind = in.u32();
    w.index = in.u32();
    w.start = in.u32();
    w.size = in.u32();
    w.count = in.u32();
    // The failure check ends the loop once the reply runs out, so a wrong count cannot keep it
    // going.
    for (uint32_t k = 0; k < w.count && !in.r.failed(); ++k) {
        EXPECT_EQ(in.u32(), 0u);
        w.elements.push_back(in.f64());
    }
    return w;
}

TEST_F(DebugLinkTest, ListWindowsAreCappedAndNeverNegative)
{
    const int32_t big = list_of(60);
    const int32_t small = list_of(30);
    connect();
    // Command 13 takes the number of windows, then a kind, an index and a start for each. Kind 0
    // is a list, and start -1 asks for the whole of it.
    const std::string r = ask(13, u32(5) + u32(0) + s32(big) + s32(5) + u32(0) + s32(big) + s32(-1) + u32(0) +
                                      s32(big) + s32(80) + u32(0) + s32(small) + s32(-1) + u32(0) + s32(big) + s32(20));
    ReplyReader in(r);
    // Skips the reply's header: a fixed word, the total size in bytes and the command number.
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 5u);
    const Window from5 = read_list_window(in);
    EXPECT_EQ(from5.size, 60u);
    EXPECT_EQ(from5.count, 50u) << "the cap";
    ASSERT_EQ(from5.elements.size(), 50u);
    EXPECT_EQ(from5.elements.front(), 5.0);
    // Fifty elements from position 5 end at 5 + 49 = 54, although the list itself goes on to 59.
    EXPECT_EQ(from5.elements.back(), 54.0);
    const Window whole = read_list_window(in);
    EXPECT_EQ(whole.start, 0u) << "a negative start is sent as 0";
    EXPECT_EQ(whole.size, 60u);
    EXPECT_EQ(whole.count, 0u) << "too big to send whole";
    const Window past = read_list_window(in);
    EXPECT_EQ(past.size, 60u);
    EXPECT_EQ(past.count, 0u) << "a start past the end gives no elements";
    const Window small_whole = read_list_window(in);
    // 30 elements fit under the cap of 50, so start -1 gives them all, where the same start gave
    // none of the 60.
    EXPECT_EQ(small_whole.count, 30u);
    const Window from20 = read_list_window(in);
    // 60 - 20 = 40 elements are left, fewer than the cap, so this window ends with the list.
    EXPECT_EQ(from20.count, 40u);
    EXPECT_EQ(from20.elements.front(), 20.0);
    EXPECT_FALSE(in.r.failed());
    // Nothing may be left over, which also shows that the windows without elements ended right
    // after their count.
    EXPECT_EQ(in.r.remaining(), 0);
}

TEST_F(DebugLinkTest, GridColumnsStacksQueuesAndMissingStructures)
{
    const int32_t small = DS_CreateGrid(10, 10);
    const int32_t large = DS_CreateGrid(30, 30);
    DsGrid* g = DS_Grids().Get(small);
    *g->Cell(3, 2) = RValue_MakeReal(7);
    auto* stack = new CDS_Stack();
    // The values go in as 1, 2, 3, so 3 lies on top and has to be sent first.
    for (int k = 1; k <= 3; ++k) {
        const RValue v = RValue_MakeReal(k);
        stack->Push(&v);
    }
    const int32_t stack_id = DS_Stacks().Put(stack);
    connect();
    // Kind 5 is a grid, whose start is a column, with -1 for all columns. Kind 2 is a stack. The
    // requests are both grids whole, columns 3 and 10 of the small one, the stack, and a list that
    // does not exist.
    const std::string r = ask(13, u32(6) + u32(5) + s32(small) + s32(-1) + u32(5) + s32(large) + s32(-1) + u32(5) +
                                      s32(small) + s32(3) + u32(5) + s32(small) + s32(10) + u32(2) + s32(stack_id) +
                                      s32(0) + u32(0) + s32(99) + s32(0));
    ReplyReader in(r);
    for (int k = 0; k < 4; ++k) in.u32();
    // Reads one grid window and returns its column count and cells. It moves the shared reader on,
    // so each call takes the next window, and a window left unread would shift everything behind
    // it.
    auto grid_columns = [&] {
        for (int k = 0; k < 3; ++k) in.u32();
        in.u32();
        const uint32_t height = in.u32();
        const uint32_t columns = in.u32();
        std::vector<double> cells;
        // A refused window has 0 columns, so the product is 0 and no cell is read.
        for (uint32_t c = 0; c < columns * height; ++c) {
            in.u32();
            cells.push_back(in.f64());
        }
        return std::make_pair(columns, cells);
    };
    EXPECT_EQ(grid_columns().first, 10u) << "a 10 x 10 grid is sent whole";
    EXPECT_EQ(grid_columns().first, 0u) << "a 30 x 30 grid is not";
    const auto column3 = grid_columns();
    EXPECT_EQ(column3.first, 1u);
    // Only column 3 was sent, so the cells are its rows from 0 on, and entry 2 is the cell (3, 2)
    // that was set to 7.
    EXPECT_EQ(column3.second[2], 7.0);
    EXPECT_EQ(grid_columns().first, 0u) << "a column past the width gives no cells";
    // Kind, index and start of the stack's window come first; the two values of 3 that follow are
    // its size and its count.
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u32(), 3u);
    std::vector<double> popped;
    for (int k = 0; k < 3; ++k) {
        in.u32();
        popped.push_back(in.f64());
    }
    EXPECT_EQ(popped, (std::vector<double>{3, 2, 1})) << "from the top";
    for (int k = 0; k < 3; ++k) in.u32();
    // For a missing structure, all ones stand where the size would be.
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu) << "no list 99";
    EXPECT_FALSE(in.r.failed());
}

TEST_F(DebugLinkTest, ElementSetterStaysInsideTheStructure)
{
    auto* queue = new CDS_Queue();
    const RValue one = RValue_MakeReal(1);
    queue->Enqueue(&one);
    const int32_t q = DS_Queues().Put(queue);
    const int32_t list = list_of(3);
    connect();
    // Command 17 takes a kind, an index, two coordinates, a value type and the value. Kind 3 is a
    // queue, here with one element, so position 0 is the only valid one. Cutting 12 bytes drops
    // the three header words and leaves the result.
    EXPECT_EQ(ask(17, u32(3) + s32(q) + s32(1) + s32(0) + u32(0) + f64(5)).substr(12), u32(0))
        << "a queue position equal to its size is refused";
    // Value type 1 is a string. The list held the real 1 at this position, so the setter may
    // change an element's type as well as its value.
    EXPECT_EQ(ask(17, u32(0) + s32(list) + s32(1) + s32(0) + u32(1) + text("two")).substr(12), u32(1));
    EXPECT_STREQ(RValue_StringText(DS_Lists().Get(list)->GetItem(1)), "two");
}

TEST_F(DebugLinkTest, BufferPagesAreOneKilobyteInsideTheBuffer)
{
    const int32_t big = BufferManager_CreateBuffer(3000, buffer_fixed, 1);
    // Each byte holds its offset modulo 256, so a page that starts at 2048 begins with 0.
    for (int32_t k = 0; k < 3000; ++k) BufferManager_GetBuffer(big)->data[k] = uint8_t(k);
    const int32_t empty = BufferManager_CreateBuffer(0, buffer_grow, 1);
    connect();
    // Command 16 takes a count, then a buffer and a page number for each request. The third buffer
    // does not exist.
    const std::string r = ask(16, s32(3) + s32(big) + u32(5) + s32(empty) + u32(0) + s32(4321) + u32(0));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u32(), uint32_t(big));
    EXPECT_EQ(in.u32(), 3000u);
    EXPECT_EQ(in.u32(), uint32_t(buffer_fixed));
    EXPECT_EQ(in.u32(), 1u);
    in.u32();
    // Page 5 would start at 5 * 1024 = 5120. The last page of 3000 bytes starts at 2 * 1024 = 2048
    // and holds the remaining 952.
    EXPECT_EQ(in.u32(), 2048u) << "page 5 is past the end: the last page";
    EXPECT_EQ(in.u32(), 952u);
    const uint8_t* bytes = in.r.bytes(952);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], uint8_t(2048));
    EXPECT_EQ(in.u32(), uint32_t(empty));
    for (int k = 0; k < 4; ++k) in.u32();
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 0u) << "an empty buffer: offset 0, length 0";
    EXPECT_EQ(in.u32(), 4321u);
    // A missing buffer gets its number and this one word, with no page behind it.
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu);
    EXPECT_EQ(in.r.remaining(), 0);
}

TEST_F(DebugLinkTest, TexturesWithoutAGraphicsDeviceAnswerMinusOne)
{
    connect();
    // Each request is a number and a flag: 0 for a surface, 1 for a texture. Without a device both
    // kinds give a bare -1, after the count of 2.
    EXPECT_EQ(ask(18, s32(2) + u32(0) + u32(1) + u32(3) + u32(0)).substr(12), u32(2) + s32(-1) + s32(-1));
}

}  // namespace
}  // namespace debug_test


namespace debug_test {
namespace {

// The same link with the headless graphics device of the render tests.
class DebugTexturesTest : public DebugLinkTest {
protected:
    void TearDown() override
    {
        // The link is taken down first, and the render state is reset only after that.
        DebugLinkTest::TearDown();
        render::reset_state();
    }
};

TEST_F(DebugTexturesTest, SurfacesAndTexturesAreReadBackWhole)
{
    render_test::quiet_render_hooks();
    // A fatal failure inside the helper would return only from the helper, so this wrapper is
    // needed to end the test as well.
    ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(16));
    const int32_t surface = Surface_Create(8, 4, -1);
    ASSERT_GE(surface, 0);
    const int32_t texture = Surface_GetTexture(surface);
    connect();
    const std::string r = ask(18, s32(3) + s32(surface) + u32(0) + s32(texture) + u32(1) + s32(surface + 50) + u32(0));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.s32(), texture);
    EXPECT_EQ(in.s32(), surface);
    EXPECT_EQ(in.u32(), 8u);
    EXPECT_EQ(in.u32(), 4u);
    // 8 x 4 pixels at 4 bytes each make 128 bytes.
    EXPECT_EQ(in.u32(), 128u);
    EXPECT_NE(in.r.bytes(128), nullptr);
    EXPECT_EQ(in.s32(), texture);
    // The record has the same layout for both kinds of request, so the surface's place has to be
    // filled even when a texture was named.
    EXPECT_EQ(in.s32(), -1) << "a texture was asked for";
    in.u32();
    in.u32();
    EXPECT_EQ(in.u32(), 128u);
    EXPECT_NE(in.r.bytes(128), nullptr);
    // A failed request is a single -1 without size or pixels, so the reply ends here.
    EXPECT_EQ(in.s32(), -1) << "no such surface";
    EXPECT_EQ(in.r.remaining(), 0);
}

TEST_F(DebugTexturesTest, ThePausedDumpListsTheGraphicsStateTexturesAndSurfaces)
{
    render_test::quiet_render_hooks();
    ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(16));
    const int32_t surface = Surface_Create(8, 4, -1);
    ASSERT_GE(surface, 0);
    const int32_t texture = Surface_GetTexture(surface);
    GPUState_SetRenderState(5, 77);
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.5);
    connect();
    send(packet(3));  // pause
    // The dump's tail after the instances: flags 6 asks for both lists, flags 0 for neither.
    auto tail = [&](int32_t flags) {
        // Reads the dump up to the graphics part and hands the reader over at that point. With no
        // frame running, the code handle is all ones and no instruction offset follows it.
        const std::string r = ask(11, s32(flags));
        auto in = std::make_unique<ReplyReader>(r);
        for (int k = 0; k < 3; ++k) in->u32();
        EXPECT_EQ(in->u32(), 1u) << "paused";
        in->u32();
        in->u64();
        EXPECT_EQ(in->u64(), 0xFFFFFFFFFFFFFFFFull) << "no frame is running";
        EXPECT_EQ(in->u32(), 0u) << "no globals";
        in->text();
        for (int k = 0; k < 6; ++k) in->u32();
        EXPECT_EQ(in->u32(), 0u) << "no instance list";
        return in;
    };
    auto in = tail(6);
    // 35 render states and the three words after them make 38. The states start at number 1, so
    // state 5 is entry 4.
    ASSERT_EQ(in->u32(), 38u);
    std::vector<uint32_t> states;
    for (int k = 0; k < 35; ++k) states.push_back(in->u32());
    EXPECT_EQ(states[4], 77u) << "render state 5";
    // Alpha 0.5 gives 0.5 * 255 = 127.5, cut to 127, which is 0x7F in the top byte.
    EXPECT_EQ(in->u32(), 0x7F123456u) << "the draw colour with its alpha byte on top";
    EXPECT_EQ(in->u32(), 127u);
    EXPECT_EQ(in->u32(), 0u);
    // Both counts come before both lists, so they have to be read together before the first
    // texture number.
    const uint32_t t = in->u32();
    const uint32_t n = in->u32();
    std::vector<int32_t> ids;
    for (uint32_t k = 0; k < t; ++k) ids.push_back(in->s32());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), texture), ids.end());
    for (int32_t id : ids) EXPECT_TRUE(Texture_Exists(id));
    bool listed = false;
    // Each surface comes as a pair of its own number and its texture's, which is checked against
    // the renderer's answer.
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t sid = in->s32();
        const int32_t tid = in->s32();
        EXPECT_EQ(tid, Surface_GetTexture(sid));
        listed = listed || sid == surface;
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(in->text(), "") << "no pending error";
    EXPECT_EQ(in->r.remaining(), 0);

    in = tail(0);
    // These zeros are the lengths of the graphics state, the texture list and the surface list.
    // The places stay in the reply when the lists are not asked for.
    EXPECT_EQ(in->u32(), 0u) << "no graphics state";
    EXPECT_EQ(in->u32(), 0u);
    EXPECT_EQ(in->u32(), 0u);
    EXPECT_EQ(in->text(), "");
    EXPECT_EQ(in->r.remaining(), 0);
}

// The surface builtins log their work for the debugger through the renderer's hook.
TEST_F(DebugTexturesTest, SurfaceBuiltinsLogTheirWorkInTheEventLog)
{
    render_test::quiet_render_hooks();
    ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(16));
    // The text goes through "%s", so a percent sign in it is not taken for a format.
    g_RenderHooks.debugger_event = [](int32_t category, const char* text) { debug::Debug_LogEvent(category, "%s", text); };
    debug::Debug_SetNewerFormat(true);
    // Calls a builtin as a script would, with the arguments as reals but no self or other, and
    // returns the real part of its result.
    auto call = [](void (*builtin)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<double> args) {
        std::vector<RValue> values;
        for (double d : args) values.push_back(RValue_MakeReal(d));
        RValue r = RValue_MakeUndefined();
        builtin(r, nullptr, nullptr, int32_t(values.size()), values.data());
        return r.real;
    };
    const int32_t id = int32_t(call(render::Fsurface_create, {8, 4}));
    ASSERT_GE(id, 0);
    EXPECT_EQ(call(render::Fsurface_resize, {double(id), 16, 2}), 1.0);
    call(render::Fsurface_free, {double(id)});
    call(render::Fsurface_free, {double(id)});  // gone already: nothing more is logged
    connect();
    const std::string r = ask(1, u32(0) + s32(0));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    in.u32();
    in.u32();
    // This list has a varying length, so its own count has to be used to get past it to the event
    // log.
    for (uint32_t n = in.u32(), k = 0; k < n; ++k) in.u32();
    in.s32();
    in.u32();
    in.u64();
    // Four calls were made, but the second free found no surface, so three events are logged.
    ASSERT_EQ(in.r.u16(), 3);
    const std::string expected[] = {"Create 8x4 surface (id " + std::to_string(id) + ")",
                                    "Resize surface to 16x2 (id " + std::to_string(id) + ")",
                                    "Free surface (id " + std::to_string(id) + ")"};
    for (const std::string& text : expected) {
        EXPECT_EQ(in.r.u16(), 4);
        EXPECT_EQ(in.text(), text);
    }
}

}  // namespace
}  // namespace debug_test
