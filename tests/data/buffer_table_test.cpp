// The buffer table and the buffer builtins, called through the builtin table as compiled code
// calls them: ids and slots, the family's order, presets and error texts, copies between buffers,
// compression into new buffers, vertex copies and surface checks.
#include "data/buffer_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_state.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

// An argument: a real, a text or an (empty) array.
struct Arg {
    // Owned by this Arg: the destructor frees the array or releases the reference it holds. The
    // pointers passed to a builtin point at this member, so the Arg must outlive the call.
    RValue v;
    // Left implicit, like the two constructors below, so that a braced list such as {4,
    // buffer_fixed, 1} becomes a vector of arguments.
    Arg(double d) : v(RValue_MakeReal(d)) {}  // NOLINT: numbers read naturally in calls
    // Without this overload a literal 0 would be ambiguous, since it converts equally well to a
    // double and to a null const char pointer.
    Arg(int i) : Arg(double(i)) {}            // NOLINT
    Arg(const char* text) : v(RValue_MakeUndefined()) { RValue_InitString(&v, text); }  // NOLINT
    static Arg array() {
        // Starts as a real and is then turned into an array by setting the kind and the pointer
        // together; the destructor looks at the kind to decide how to free the value.
        Arg a(0.0);
        a.v.kind = KIND_ARRAY;
        a.v.arr = Array_New();
        return a;
    }
    // A copy of an array argument holds an array of its own (each Arg frees its array).
    Arg(const Arg& other) : v(RValue_MakeUndefined()) {
        // Copying the pointer alone would make two destructors free one array. The new array is
        // empty, so elements are not carried over; that suffices because array() makes empty ones
        // only.
        if (RValue_Kind(other.v) == KIND_ARRAY) {
            v = other.v;
            v.arr = Array_New();
        } else {
            RValue_Copy(&v, &other.v);
        }
    }
    // The default assignment would overwrite v without freeing what it held and would share an
    // array between two owners. Vectors of Arg can still be built, because that needs only the
    // copy constructor.
    Arg& operator=(const Arg&) = delete;
    // Arrays go straight to Array_Free and are tested first; other kinds are released only when
    // they own a reference, so plain numbers need nothing.
    ~Arg() {
        if (RValue_Kind(v) == KIND_ARRAY && v.arr != nullptr) Array_Free(v.arr);
        else if (RValue_OwnsRef(v)) RValue_Release(&v);
    }
};

// A builtin's result, or the message of the script error it raised.
struct Result {
    // Starts undefined, so a builtin that raises before it writes a result leaves undefined here.
    RValue value = RValue_MakeUndefined();
    std::string error;
    Result() = default;
    Result(const Result&) = delete;
    // Takes over the value without adding a reference, then makes the source undefined so that its
    // destructor has nothing to release. With copying deleted, one Result at a time owns the
    // value.
    Result(Result&& other) noexcept : value(other.value), error(std::move(other.error)) {
        other.value = RValue_MakeUndefined();
    }
    ~Result() {
        if (RValue_OwnsRef(value)) RValue_Release(&value);
    }
    // Reads the number field without looking at the kind, so it is meaningful only for results
    // that are stored as a real, or as a bool that fills the same field.
    double real() const { return value.real; }
    std::string text() const { return RValue_StringTextOrEmpty(&value); }
};

// Runs each test on freshly reset data and runtime state with the buffer builtins registered.
// Tests go through call() with a builtin's name and look at the returned Result, and reach into
// the buffer table directly where a builtin does not show the state, such as a hold count or the
// used size.
class BufferBuiltins : public ::testing::Test {
protected:
    // The reset comes before the registration, so names and buffers that an earlier test in the
    // same process left behind cannot affect the ids expected here.
    void SetUp() override {
        reset();
        Buffer_RegisterBuiltins();
    }
    void TearDown() override { reset(); }
    static void reset() {
        data::reset_state();
        runtime::reset_state();
    }

    // Finds the builtin's index by name, passes pointers to the arguments and turns a raised
    // script error into Result::error. The arguments are taken by value, so the pointers stay
    // valid until the call returns; the vector must not change size once they are gathered. An
    // exception of another type is not caught.
    static Result call(const char* name, std::vector<Arg> args = {}) {
        Result r;
        int32_t index = -1;
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a Result.
        EXPECT_TRUE(Function_LookupByName(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (Arg& a : args) pointers.push_back(&a.v);
        try {
            // The result is passed by reference, so what the builtin stored before raising
            // survives the catch. That is how a test can check both the message and a preset such
            // as -1.
            Builtin_CallByIndex(nullptr, nullptr, r.value, int32_t(pointers.size()), index, pointers.data());
        } catch (const QXVNLException& e) {
            r.error = e.Message();
        }
        return r;
    }
    // The number of slots, not of live buffers: CountBuffers returns the live count and writes the
    // slot count through its pointer. Callers that want only the live count pass nullptr.
    static int32_t table_size() {
        int32_t size = 0;
        BufferManager_CountBuffers(&size);
        return size;
    }
};

// The family's rows in their numbering order, with their argument counts.
TEST(BufferFamily, RowsInOrderWithTheirCounts) {
    // The position in this list matters as much as the name, because row i is compared with entry
    // i. A new builtin has to be entered at the same place in both.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"buffer_create", 3}, {"buffer_delete", 1}, {"buffer_write", 3}, {"buffer_read", 2},
        {"buffer_poke", 4}, {"buffer_peek", 3}, {"buffer_seek", 3}, {"buffer_save", 2},
        {"buffer_save_ext", 4}, {"buffer_load", 1}, {"buffer_load_ext", 3}, {"buffer_load_partial", 5},
        {"buffer_save_async", 4}, {"buffer_load_async", 4}, {"buffer_async_group_begin", 1},
        {"buffer_async_group_end", 0}, {"buffer_async_group_option", 2}, {"buffer_copy", 5},
        {"buffer_exists", 1}, {"buffer_get_type", 1}, {"buffer_get_alignment", 1}, {"buffer_fill", 5},
        {"buffer_get_size", 1}, {"buffer_tell", 1}, {"buffer_resize", 2}, {"buffer_md5", 3},
        {"buffer_sha1", 3}, {"buffer_crc32", 3}, {"buffer_base64_encode", 3}, {"buffer_base64_decode", 1},
        {"buffer_base64_decode_ext", 3}, {"buffer_sizeof", 1}, {"buffer_get_address", 1},
        {"buffer_get_surface", 3}, {"buffer_set_surface", 3}, {"buffer_set_used_size", 2},
        {"buffer_create_from_vertex_buffer", 3}, {"buffer_create_from_vertex_buffer_ext", 5},
        {"buffer_copy_from_vertex_buffer", 5}, {"buffer_compress", 3}, {"buffer_decompress", 1},
    };
    int32_t count = 0;
    const runtime::BuiltinRow* rows = data::buffer_family_rows(&count);
    // Fatal on purpose: the loop runs to the family's count and indexes the expected list, which
    // would be read past its end if it were shorter.
    ASSERT_EQ(count, int32_t(expected.size()));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].name, expected[size_t(i)].first) << i;
        EXPECT_EQ(rows[i].argCount, expected[size_t(i)].second) << rows[i].name;
        EXPECT_NE(rows[i].routine, nullptr) << rows[i].name;
    }
}

// Follows the table from empty to its first doubling, with the exact ids as evidence; each step
// relies on the slots filled by the steps before it.
TEST_F(BufferBuiltins, SlotsAreReusedLowestFirstAndTheTableDoubles) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call("buffer_create", {4, buffer_fixed, 1}).real(), i);
    // Frees slot 0 while 1 and 2 stay in use, so the next creation must give 0 and not 3.
    call("buffer_delete", {0});
    EXPECT_EQ(call("buffer_create", {4, buffer_fixed, 1}).real(), 0);
    EXPECT_EQ(table_size(), 32);
    // Ids 3 to 31 join 0, 1 and 2, which fills the 32 slots exactly. The table must not grow until
    // one more is asked for: that buffer gets id 32 and the table becomes 64.
    for (int i = 3; i < 32; ++i) call("buffer_create", {4, buffer_fixed, 1});
    EXPECT_EQ(table_size(), 32);
    EXPECT_EQ(call("buffer_create", {4, buffer_fixed, 1}).real(), 32);
    EXPECT_EQ(table_size(), 64);
    EXPECT_EQ(BufferManager_CountBuffers(nullptr), 33);
    // A reserved slot is never read as a buffer nor taken twice.
    const int32_t reserved = BufferManager_ReserveSlot();
    // Ids 0 to 32 are taken, so the reservation gets 33. Its slot holds no buffer, yet the second
    // reservation must pass over it and get 34.
    EXPECT_EQ(reserved, 33);
    EXPECT_EQ(BufferManager_GetBuffer(reserved), nullptr);
    EXPECT_EQ(BufferManager_ReserveSlot(), 34);
    BufferManager_DeleteAll();
    EXPECT_EQ(BufferManager_CountBuffers(nullptr), 0);
}

// Refused creations must give both the message and -1, and must leave the table untouched. The
// limits are tried from both sides: alignment 1025 is refused here and 1024 accepted below.
TEST_F(BufferBuiltins, CreationChecksAndNoSlotLeftReserved) {
    struct Case {
        double size, kind, alignment;
        const char* error;
    };
    for (const Case& c : {
             Case{16, 7, 1, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                            "buffer_fast, buffer_vbuffer"},
             Case{16, -1, 1, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                             "buffer_fast, buffer_vbuffer"},
             Case{-1, 0, 1, "buffer_create: Illegal size -1"},
             Case{16, 0, 1025, "buffer_create: Illegal alignment size 1025"},
             Case{16, 0, 0, "buffer_create: Illegal alignment size 0"},
         }) {
        const Result r = call("buffer_create", {c.size, c.kind, c.alignment});
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.real(), -1);
    }
    EXPECT_EQ(table_size(), 0);  // nothing reserved by the refused creations
    // Id 0 confirms that none of the five refused calls used up a slot.
    const Result big = call("buffer_create", {16, buffer_fixed, 1024});
    EXPECT_EQ(big.real(), 0);
    EXPECT_EQ(call("buffer_get_alignment", {0}).real(), 1);
    // The inner call creates the wrap buffer with id 1, which the type check below relies on. The
    // alignment reads back as 1 for both buffers, whatever was asked for.
    EXPECT_EQ(call("buffer_get_alignment", {call("buffer_create", {16, buffer_wrap, 512}).real()}).real(), 1);
    EXPECT_EQ(call("buffer_get_type", {1}).real(), buffer_wrap);
}

// Pins the exact message for ids and values that are refused, then the calls that answer quietly,
// and last the hold count that blocks deletion.
TEST_F(BufferBuiltins, InvalidIdsPresetsAndMessages) {
    // The only buffer in this test, so id 9 names none in the cases below.
    const double id = call("buffer_create", {4, buffer_fixed, 1}).real();
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    };
    // Where two arguments are bad, the row also fixes which is reported: buffer_set_surface gets a
    // missing buffer 9 and a missing surface 3, and must name the buffer. The copy onto itself
    // uses a valid id, so that neither index message can come first.
    const std::vector<Case> cases = {
        {"buffer_get_size", {9}, "Illegal Buffer Index 9"},
        {"buffer_write", {9, 1, 1}, "Illegal Buffer Index 9"},
        {"buffer_tell", {-1}, "Illegal Buffer Index -1"},
        {"buffer_copy", {9, 0, 1, id, 0}, "Illegal Source Buffer Index 9"},
        {"buffer_copy", {id, 0, 1, 9, 0}, "Illegal Destination Buffer Index 9"},
        {"buffer_copy", {id, 0, 1, id, 0}, "Source and Destination buffers can't be the same"},
        {"buffer_compress", {9, 0, -1}, "Error in buffer_compress(): Illegal Buffer Index"},
        {"buffer_decompress", {9}, "Error in buffer_decompress(): Illegal Buffer Index"},
        {"buffer_set_used_size", {id, -2}, "Illegal size passed to buffer_set_used_size -2"},
        {"buffer_get_surface", {id, 3, 0}, "surface does not exist 3"},
        {"buffer_set_surface", {9, 3, 0}, "Illegal Buffer Index 9"},
        {"buffer_create_from_vertex_buffer", {0, 0, 1},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, id, 0},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args).error, c.error) << c.name;
    // Invalid ids that raise nothing.
    EXPECT_EQ(call("buffer_get_type", {9}).real(), -1);
    // An argument that is no number counts as an invalid id here and gives the same -1 as a
    // missing buffer.
    EXPECT_EQ(call("buffer_get_alignment", {Arg::array()}).real(), -1);
    const Result exists = call("buffer_exists", {Arg::array()});
    EXPECT_EQ(exists.error, "");
    // The answer is a bool holding 0 even when the argument cannot be an id, so a script can ask
    // without risking an error.
    EXPECT_EQ(exists.value.kind, KIND_BOOL);
    EXPECT_EQ(exists.real(), 0);
    EXPECT_EQ(call("buffer_exists", {id}).real(), 1);
    EXPECT_EQ(call("buffer_delete", {9}).error, "");
    // A buffer in use cannot be deleted.
    BufferManager_GetBuffer(int32_t(id))->ref_count = 2;
    // The message carries the hold count, here 2. The refused deletion must leave the buffer in
    // its slot, and once the count is back at 0 the same call removes it.
    EXPECT_EQ(call("buffer_delete", {id}).error, "Cannot delete buffer, it's in use by 2 others");
    EXPECT_NE(BufferManager_GetBuffer(int32_t(id)), nullptr);
    BufferManager_GetBuffer(int32_t(id))->ref_count = 0;
    call("buffer_delete", {id});
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(id)), nullptr);
}

// buffer_load_async holds its buffer until the load is done; a call that one of its arguments
// refuses makes no load, so it leaves no hold behind and the buffer can still be deleted.
TEST_F(BufferBuiltins, AnAsyncLoadRefusedByItsArgumentsLeavesNoHoldOnTheBuffer) {
    const double id = call("buffer_create", {8, buffer_grow, 1}).real();
    // Each row spoils one argument after the buffer id, from the second to the fourth, so a hold
    // taken before all of them are read would show in at least one row.
    const std::vector<std::vector<Arg>> refused = {
        {id, Arg::array(), 0, -1},
        {id, "a.bin", Arg::array(), -1},
        {id, "a.bin", 0, Arg::array()},
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_NE(call("buffer_load_async", refused[i]).error, "") << i;
        // Checked after each refusal, so a failure names the row that left the hold.
        EXPECT_EQ(BufferManager_GetBuffer(int32_t(id))->ref_count, 0) << i;
    }
    EXPECT_EQ(call("buffer_delete", {id}).error, "");
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(id)), nullptr);
}

// buffer_base64_decode and buffer_load refuse an argument that is no text before they make the
// buffer they would fill: nothing is left behind (the leak check of the sanitizer build sees it).
TEST_F(BufferBuiltins, ADecodeOrLoadOfNoTextRaisesAndMakesNoBuffer) {
    for (const char* name : {"buffer_base64_decode", "buffer_load"}) {
        const Result r = call(name, {Arg::array()});
        // Only the presence of an error is checked, not its wording. The -1 beside it shows that
        // the result was preset before the argument was read.
        EXPECT_NE(r.error, "") << name;
        EXPECT_EQ(r.real(), -1) << name;
    }
    EXPECT_EQ(BufferManager_CountBuffers(nullptr), 0);
}

// The asynchronous save and load builtins read their arguments only when they were given them:
// a call with fewer raises the count error instead of reading past the argument block.
TEST_F(BufferBuiltins, AsyncBuiltinsCalledWithTooFewArgumentsRaiseTheCountError) {
    const double id = call("buffer_create", {8, buffer_grow, 1}).real();
    // The struct has no name, so the loop below has to take its elements with auto.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    } cases[] = {
        {"buffer_save_async", {id, "a.bin", 0}, "buffer_save_async argument count 3, expecting 4"},
        {"buffer_load_async", {id}, "buffer_load_async argument count 1, expecting 4"},
        {"buffer_async_group_begin", {}, "buffer_async_group_begin argument count 0, expecting 1"},
        {"buffer_async_group_option", {"subtitle"}, "buffer_async_group_option argument count 1, expecting 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args).error, c.error) << c.name;
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(id))->ref_count, 0);
    // Takes no arguments, so it passes the count check and reaches its own. The refused
    // buffer_async_group_begin above must not have opened a group.
    EXPECT_EQ(call("buffer_async_group_end").error, "no matching buffer_group_begin") << "no group was opened";
}

// Follows the position through small buffers, where a few bytes decide between success, the
// no-room code, an error and undefined.
TEST_F(BufferBuiltins, ReadsWritesPeeksAndUsedSize) {
    const double fixed = call("buffer_create", {4, buffer_fixed, 1}).real();
    EXPECT_EQ(call("buffer_write", {fixed, buffer_u16, 0x1234}).real(), 0);
    // The u16 took bytes 0 and 1, and a u32 at position 2 would need bytes 2 to 5 of a four-byte
    // buffer. The write reports this through its result, and the value already written is read
    // back intact below.
    EXPECT_EQ(call("buffer_write", {fixed, buffer_u32, 1}).real(), BUFFER_NO_ROOM);
    EXPECT_EQ(call("buffer_seek", {fixed, 0, 0}).real(), 0);
    EXPECT_EQ(call("buffer_read", {fixed, buffer_u16}).value.i32, 0x1234);
    // Past the end of a fixed buffer: the error and 0; a fast buffer gives 0 without one.
    const Result past = call("buffer_read", {fixed, buffer_u32});
    EXPECT_EQ(past.error, "Attempting to read from outside the buffer, returning 0");
    const double fast = call("buffer_create", {1, buffer_fast, 1}).real();
    // Uses up the single byte, so the next read starts at the end.
    call("buffer_read", {fast, buffer_u8});
    const Result fastPast = call("buffer_read", {fast, buffer_u8});
    EXPECT_EQ(fastPast.error, "");
    EXPECT_EQ(fastPast.real(), 0);
    // Peek past the end leaves undefined; text reads come back as strings.
    EXPECT_EQ(call("buffer_peek", {fixed, 3, buffer_u16}).value.kind, KIND_UNDEFINED);
    const double grow = call("buffer_create", {1, buffer_grow, 1}).real();
    // Writes four letters and a terminator, five bytes in all. The one-byte buffer grows to 8
    // while its used size is 5; the checks below depend on both numbers.
    call("buffer_write", {grow, buffer_string, "dice"});
    call("buffer_seek", {grow, 0, 0});
    EXPECT_EQ(call("buffer_read", {grow, buffer_string}).text(), "dice");
    EXPECT_EQ(call("buffer_get_size", {grow}).real(), 8);
    EXPECT_EQ(call("buffer_sizeof", {buffer_f64}).real(), 8);
    EXPECT_EQ(call("buffer_get_address", {grow}).value.kind, KIND_PTR);
    // The used size never goes down, nor past the size.
    call("buffer_set_used_size", {grow, 2});
    // The request for 2 leaves the used size at 5, and the request for 100 stops at the size, 8.
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(grow))->used_size, 5);
    call("buffer_set_used_size", {grow, 100});
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(grow))->used_size, 8);
    // A size of -1 fills to the end, so the last byte, at offset 3, must hold 7 as well.
    call("buffer_fill", {fixed, 0, buffer_u8, 7, -1});
    EXPECT_EQ(call("buffer_peek", {fixed, 3, buffer_u8}).value.i32, 7);
}

// Takes one text through compression, copying and base64, and checks the contents afterwards as
// well as the type or size of the buffers made on the way.
TEST_F(BufferBuiltins, CopyCompressAndBase64MakeOrFillBuffers) {
    const double source = call("buffer_create", {1, buffer_grow, 1}).real();
    std::string text;
    // Five characters 200 times make 1000 bytes, and the repetition ensures that the compressed
    // copy is smaller.
    for (int i = 0; i < 200; ++i) text += "roll ";
    call("buffer_write", {source, buffer_text, text.c_str()});
    const Result packed = call("buffer_compress", {source, 0, -1});
    ASSERT_GE(packed.real(), 0);
    EXPECT_LT(call("buffer_get_size", {packed.real()}).real(), 1000);
    EXPECT_EQ(call("buffer_get_type", {packed.real()}).real(), buffer_grow);
    const Result unpacked = call("buffer_decompress", {packed.real()});
    ASSERT_GE(unpacked.real(), 0);
    // A size of -1 took the used bytes of the source, and buffer_text adds no terminator, so
    // exactly 1000 bytes come back.
    EXPECT_EQ(call("buffer_get_size", {unpacked.real()}).real(), 1000);
    EXPECT_EQ(call("buffer_md5", {unpacked.real(), 0, -1}).text(), call("buffer_md5", {source, 0, 1000}).text());
    // Bytes that are not a zlib stream decompress to nothing: -1.
    testing::internal::CaptureStdout();
    // The source holds plain text. The output is captured around this call to keep what it prints
    // out of the test log, and the capture must be ended before another one can start.
    EXPECT_EQ(call("buffer_decompress", {source}).real(), -1);
    testing::internal::GetCapturedStdout();
    // A fast source gives a fast buffer holding a copy.
    const double fast = call("buffer_create", {64, buffer_fast, 1}).real();
    const Result fastPacked = call("buffer_compress", {fast, 0, -1});
    EXPECT_EQ(fastPacked.real(), -1);  // nothing written: an empty range
    // One used byte is enough to turn the refused empty range into a buffer.
    call("buffer_write", {fast, buffer_u8, 9});
    const Result fastPacked2 = call("buffer_compress", {fast, 0, -1});
    ASSERT_GE(fastPacked2.real(), 0);
    EXPECT_EQ(call("buffer_get_type", {fastPacked2.real()}).real(), buffer_fast);

    const double wrap = call("buffer_create", {4, buffer_wrap, 1}).real();
    // Six bytes go into four, so the last two replace the first two: "ro" lands at 2 and 3, "ll"
    // at 0 and 1, then " r" at 2 and 3 again.
    call("buffer_copy", {source, 0, 6, wrap, 2});
    // "roll r" from position 2, going round the end of the four bytes.
    EXPECT_EQ(call("buffer_peek", {wrap, 0, buffer_text}).text(), "ll r");
    EXPECT_EQ(call("buffer_base64_encode", {source, 0, 4}).text(), "cm9sbA==");
    const Result decoded = call("buffer_base64_decode", {"cm9sbA=="});
    EXPECT_EQ(call("buffer_get_size", {decoded.real()}).real(), 4);
    // Padding alone decodes to no bytes, which gives -1 instead of an empty buffer.
    EXPECT_EQ(call("buffer_base64_decode", {"="}).real(), -1);
    // The text decodes to a single zero byte. Offset 1 held an "l" from the copy above, so reading
    // 0 there proves the write.
    call("buffer_base64_decode_ext", {wrap, "AA==", 1});
    EXPECT_EQ(call("buffer_peek", {wrap, 1, buffer_u8}).value.i32, 0);
    EXPECT_EQ(call("buffer_crc32", {decoded.real(), 0, -1}).real(), double(Crc32_ComputeString("roll")));
}

// Vertex copies over a vertex buffer the renderer describes: three vertices of 8 bytes. The
// renderer's vertex buffers are not built yet, so the services hand out this one record.
TEST_F(BufferBuiltins, VertexBuffersCopyWholeVerticesFromTheFirstOne) {
    // Static, like the view below, so that the lambdas can use it without a capture and the
    // pointer in the view stays valid.
    static uint8_t vertices[24];
    for (int i = 0; i < 24; ++i) vertices[i] = uint8_t(i);
    static data::VertexBufferView view;
    // Assigned apart from the declaration, because a static initialiser runs once per process and
    // the end of this test changes the view. The values are the bytes, three vertices, not frozen,
    // and format 5.
    view = {vertices, 3, false, 5};
    data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    graphics.vertex_buffer = [](int32_t id, data::VertexBufferView* out) {
        // Id 1 is the only vertex buffer. The record is copied out at each request, so later
        // changes to the view reach the next call.
        if (id != 1) return false;
        *out = view;
        return true;
    };
    // Only format 5 has a stride, 8 bytes; the -1 for others is what makes format 6 invalid
    // further down.
    graphics.vertex_stride = [](int32_t format) { return format == 5 ? 8 : -1; };

    const Result whole = call("buffer_create_from_vertex_buffer", {1, buffer_fixed, 1});
    ASSERT_GE(whole.real(), 0);
    IBuffer* b = BufferManager_GetBuffer(int32_t(whole.real()));
    ASSERT_EQ(b->size, 24);
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + 24), std::vector<uint8_t>(vertices, vertices + 24));

    // Starting at vertex 1 leaves two of the three vertices, so the request for 5 gives 16 bytes,
    // from offset 8 to 24.
    const Result part = call("buffer_create_from_vertex_buffer_ext", {1, buffer_grow, 1, 1, 5});  // clipped to 2
    IBuffer* p = BufferManager_GetBuffer(int32_t(part.real()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->size), std::vector<uint8_t>(vertices + 8, vertices + 24));

    const double wrap = call("buffer_create", {12, buffer_wrap, 1}).real();
    call("buffer_copy_from_vertex_buffer", {1, 2, 1, wrap, 8});  // vertex 2 at 8, going round
    IBuffer* w = BufferManager_GetBuffer(int32_t(wrap));
    // Vertex 2 is bytes 16 to 23. The first four fill positions 8 to 11, the rest go round to 0 to
    // 3, and 4 to 7 keep the zeros of a new buffer.
    EXPECT_EQ(std::vector<uint8_t>(w->data, w->data + 12),
              (std::vector<uint8_t>{20, 21, 22, 23, 0, 0, 0, 0, 16, 17, 18, 19}));

    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    };
    // The view is still valid here, so each message comes from the arguments alone. Start vertex 3
    // is the first one out of range, since the three vertices are numbered 0 to 2.
    const std::vector<Case> cases = {
        {"buffer_create_from_vertex_buffer", {1, 0, 0}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {1, 0, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {1, 0, 1, 3, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {1, -1, 1, wrap, 0},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {1, 0, 1, 9, 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args).error, c.error) << c.name;
    // The changes to the view from here on add up, so the order of these checks matters.
    view.format = 6;
    EXPECT_EQ(call("buffer_create_from_vertex_buffer_ext", {1, 0, 1, 0, 1}).error,
              "buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
    view.format = -1;
    EXPECT_EQ(call("buffer_copy_from_vertex_buffer", {1, 0, 1, wrap, 0}).error,
              "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
    // The format is still -1 at this point, so the check also shows that being frozen is what gets
    // reported when both apply.
    view.frozen = true;
    EXPECT_EQ(call("buffer_create_from_vertex_buffer", {1, 0, 1}).error,
              "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
}

}  // namespace
