/*
 * Exercises IBuffer through its public calls: typed reads and writes, seeks, peek and poke, block
 * copies, fills, digests, Base64, zlib, resizing and loading. Buffers are built through small
 * helpers that own them, and results are checked both by return code and by the raw bytes, so
 * layout, padding and byte order are pinned down exactly. The same operation is often repeated on
 * fixed, grow, wrap and fast buffers, because each kind treats the end of the data differently.
 * Within a test the steps build on each other: cursor, used_size and content carry over from one
 * call to the next, so reordering calls changes the expected numbers.
 */
#include "data/buffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

using BufferPtr = std::unique_ptr<IBuffer>;

BufferPtr make(int32_t size, int32_t kind, int32_t alignment = 1) {
    return BufferPtr(IBuffer_Create(size, kind, alignment));
}

// Copies the first n bytes of storage whatever the cursor or used_size says. Nothing checks n, so
// it must not exceed the buffer's size.
std::vector<uint8_t> bytes_of(const IBuffer& b, int32_t n) { return std::vector<uint8_t>(b.data, b.data + n); }

// A read value, released when it goes out of scope.
struct Value {
    // Starting as a real 0 gives the destructor something valid to release even when no read ever
    // filled the value.
    RValue v = RValue_MakeReal(0);
    ~Value() { RValue_Release(&v); }
    Value() = default;
    // A copy would make two destructors release the same string.
    Value(const Value&) = delete;
    // Lets a test pass &v straight to Read or Peek, which take an RValue pointer.
    RValue* operator&() { return &v; }
    // Reads the real member without looking at the kind, so it fits only values of KIND_REAL;
    // integer results are checked through v.v.i32 or v.v.i64.
    double real() const { return v.real; }
    std::string text() const { return RValue_StringTextOrEmpty(&v); }
};

// The result holds a string, so the caller has to pass it to RValue_Release when done.
RValue string_value(const char* text) {
    RValue v = RValue_MakeReal(0);
    RValue_InitString(&v, text);
    return v;
}

TEST(BufferCreate, AlignmentAndZeroFill) {
    struct Case { int32_t request, alignment; };
    // A request is rounded up to a power of two, so 3 gives 4 and 300 gives 512. A request of 512
    // or more falls back to 1, although 300 still reaches 512.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 4}, Case{8, 8}, Case{300, 512}, Case{512, 1}, Case{1024, 1},
                          Case{513, 1}}) {
        BufferPtr b = make(16, buffer_fixed, c.request);
        EXPECT_EQ(b->alignment, c.alignment) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % uintptr_t(c.alignment), 0u) << c.request;
    }
    BufferPtr b = make(32, buffer_fixed, 4);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(b->data[i], 0);
    EXPECT_EQ(b->cursor, 0);
    EXPECT_EQ(b->used_size, 0);
    EXPECT_EQ(RValue_Kind(b->scratch), KIND_REAL);
    EXPECT_EQ(IBuffer_TypeSize(buffer_f64), 8);
    // Strings have no fixed width, so their size is 0, the same answer as for the unknown type 14.
    EXPECT_EQ(IBuffer_TypeSize(buffer_string), 0);
    EXPECT_EQ(IBuffer_TypeSize(14), 0);
}

// Every numeric type written and read back at its aligned position, little-endian.
TEST(BufferTyped, EveryTypeWithAlignment) {
    // With alignment 8 each value starts at the next multiple of 8, however short the one before
    // it was. The eight cases therefore land at 0, 8, 16 and so on up to 56.
    BufferPtr b = make(64, buffer_fixed, 8);
    // A case holds the value written, its expected offset and bytes, then the kind and number that
    // come back. 300 as a u8 keeps its low byte, 0x2C or 44. A u32 comes back as an int64 because
    // 4294967295 does not fit an int32.
    struct Case { int32_t type; double value; int32_t at; std::vector<uint8_t> bytes; uint32_t kind; double back; };
    const Case cases[] = {
        {buffer_u8, 300, 0, {0x2C}, KIND_INT32, 44},
        {buffer_s8, -2, 8, {0xFE}, KIND_INT32, -2},
        {buffer_u16, 0x1234, 16, {0x34, 0x12}, KIND_INT32, 0x1234},
        {buffer_s16, -2, 24, {0xFE, 0xFF}, KIND_INT32, -2},
        {buffer_u32, -1, 32, {0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, 4294967295.0},
        {buffer_s32, -5, 40, {0xFB, 0xFF, 0xFF, 0xFF}, KIND_INT32, -5},
        {buffer_f16, 1.0, 48, {0x00, 0x3C}, KIND_REAL, 1.0},
        {buffer_bool, 0.7, 56, {0x01}, KIND_INT32, 1},
    };
    for (const Case& c : cases) ASSERT_EQ(b->Write(c.type, c.value), BUFFER_OK) << c.type;
    // The last value is one byte at 56, so both counters stop at 57: padding is added before a
    // value, not after it.
    EXPECT_EQ(b->cursor, 57);
    EXPECT_EQ(b->used_size, 57);
    b->Seek(0, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(*b, 64)[size_t(c.at)], c.bytes[0]) << c.type;
        EXPECT_EQ(std::vector<uint8_t>(b->data + c.at, b->data + c.at + c.bytes.size()), c.bytes) << c.type;
        Value v;
        ASSERT_EQ(b->Read(c.type, &v), BUFFER_OK) << c.type;
        EXPECT_EQ(RValue_Kind(v.v), c.kind) << c.type;
        // The number sits in a different member for each kind, so the kind decides which one to
        // compare.
        const double got = c.kind == KIND_INT32 ? v.v.i32 : c.kind == KIND_INT64 ? double(v.v.i64) : v.v.real;
        EXPECT_EQ(got, c.back) << c.type;
    }
}

TEST(BufferTyped, WideTypesAndConversions) {
    // Alignment 4 leaves no gaps here: f32 takes 0 to 3, f64 4 to 11, u64 12 to 19 and u32 20 to
    // 23. The buffer starts with 8 bytes and has to grow on the way.
    BufferPtr b = make(8, buffer_grow, 4);
    ASSERT_EQ(b->Write(buffer_f32, 1.5), BUFFER_OK);
    ASSERT_EQ(b->Write(buffer_f64, -0.125), BUFFER_OK);
    // This value needs 54 significant bits and a double carries 53, so passing it through the
    // double overload would round it.
    ASSERT_EQ(b->WriteInt64(buffer_u64, int64_t(0x0102030405060708)), BUFFER_OK);
    EXPECT_EQ(b->Write(buffer_u32, 4294967297.0), BUFFER_OK);  // low 32 bits of the truncation: 1
    EXPECT_EQ(bytes_of(*b, 4), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(b->data + 4, b->data + 12), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xC0, 0xBF}));
    EXPECT_EQ(std::vector<uint8_t>(b->data + 12, b->data + 20), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(b->data + 20, b->data + 24), (std::vector<uint8_t>{1, 0, 0, 0}));
    b->Seek(0, 0);
    Value f, d, u;
    b->Read(buffer_f32, &f);
    b->Read(buffer_f64, &d);
    b->Read(buffer_u64, &u);
    EXPECT_EQ(f.real(), 1.5);
    EXPECT_EQ(d.real(), -0.125);
    EXPECT_EQ(RValue_Kind(u.v), KIND_INT64);
    EXPECT_EQ(u.v.i64, 0x0102030405060708);

    // Values of other kinds convert by the argument rules; a pointer is never written as an address.
    BufferPtr c = make(32, buffer_fixed, 1);
    // Expected bytes: -3 gives 0xFD, 0x100000005 keeps its low byte 5, the text "12" becomes the
    // number 12, the pointer becomes eight zero bytes and true becomes 1. That is 1 + 1 + 1 + 8 +
    // 1 = 12 bytes.
    RValue i32 = RValue_MakeInt32(-3), i64 = RValue_MakeInt64(0x100000005), num = string_value("12"),
           ptr = RValue_MakePtr(c.get()), flag = RValue_MakeBool(true);
    c->Write(buffer_s8, &i32);
    c->Write(buffer_u8, &i64);
    c->Write(buffer_u8, &num);
    c->Write(buffer_u64, &ptr);
    c->Write(buffer_u8, &flag);
    EXPECT_EQ(bytes_of(*c, 12), (std::vector<uint8_t>{0xFD, 5, 12, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    RValue_Release(&num);
    // A text that is not a number is the argument conversion's script error; suppressed, it is 0.
    RValue word = string_value("abc");
    EXPECT_THROW(c->Write(buffer_u8, &word), QXVNLException);
    {
        // Suppression lasts only as long as this guard, hence the inner block.
        VMErrorSuppressGuard quiet;
        c->Seek(0, 0);
        EXPECT_EQ(c->Write(buffer_u8, &word), BUFFER_OK);
        // This byte held 0xFD before, so a 0 shows that the write really took place.
        EXPECT_EQ(c->data[0], 0);
    }
    RValue_Release(&word);
}

TEST(BufferTyped, StringsAndText) {
    BufferPtr b = make(4, buffer_grow, 1);
    ASSERT_EQ(b->WriteString("hi"), BUFFER_OK);
    RValue text = string_value("yo");
    // buffer_text stores the characters without a terminator, while buffer_string adds a zero
    // byte.
    ASSERT_EQ(b->Write(buffer_text, &text), BUFFER_OK);
    RValue_Release(&text);
    RValue number = RValue_MakeReal(2.5), whole = RValue_MakeReal(3);
    b->Write(buffer_string, &number);
    b->Write(buffer_string, &whole);
    ASSERT_EQ(b->WriteString(nullptr), BUFFER_OK);
    // A real 2.5 is written as "2.50" and 3 as "3", each with a terminator, and null text gives
    // the bytes 4 and 0. In the literal, \000 ends after three octal digits, so the 3 that follows
    // is a character.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), size_t(b->used_size)),
              std::string("hi\0yo2.50\0003\0\x04\0", 14));
    EXPECT_EQ(RValue_Kind(b->scratch), KIND_REAL);  // the scratch value is released after use

    // A string value without text is refused.
    RValue empty = RValue_MakeReal(0);
    RValue_InitString(&empty, nullptr);
    EXPECT_EQ(b->Write(buffer_string, &empty), BUFFER_BAD_TYPE);
    RValue_Release(&empty);

    b->Seek(0, 0);
    char* first = b->ReadStringDup();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "hi");
    // ReadStringDup hands back a copy that the caller frees with QX_FREE.
    QX_FREE(first);
    // Text written without terminator reads up to the next zero and skips one byte after it.
    Value t;
    // The first read left the cursor at 3. "yo2.50" fills 3 to 8, its zero is at 9, and the cursor
    // ends at 10.
    ASSERT_EQ(b->Read(buffer_text, &t), BUFFER_OK);
    EXPECT_EQ(t.text(), "yo2.50");
    EXPECT_EQ(b->cursor, 10);
    b->Seek(2, 0);
    EXPECT_EQ(b->ReadStringDup(), nullptr);  // past the end
}

TEST(BufferResults, BadTypeFullFixedAndReadPastEnd) {
    BufferPtr b = make(3, buffer_fixed, 2);
    EXPECT_EQ(b->Write(0, 1.0), BUFFER_BAD_TYPE);
    EXPECT_EQ(b->Write(14, 1.0), BUFFER_BAD_TYPE);
    ASSERT_EQ(b->Write(buffer_u8, 1.0), BUFFER_OK);
    EXPECT_EQ(b->Write(buffer_u16, 2.0), BUFFER_NO_ROOM);  // aligned to 2, and 2 + 2 > 3
    EXPECT_EQ(b->Write(buffer_u8, 2.0), BUFFER_OK);       // at 2
    EXPECT_EQ(b->Write(buffer_u8, 3.0), BUFFER_NO_ROOM);  // full
    EXPECT_EQ(b->used_size, 3);

    BufferPtr r = make(3, buffer_fixed, 1);
    r->Seek(2, 1);  // cursor at the last byte
    Value v;
    // Running past the end and an unknown type both return BUFFER_BAD_TYPE. The output value tells
    // them apart: BUFFER_PAST_END here, 0 for the unknown type 20 below.
    EXPECT_EQ(r->Read(buffer_u16, &v), BUFFER_BAD_TYPE);
    EXPECT_EQ(v.real(), BUFFER_PAST_END);
    EXPECT_EQ(r->cursor, 2);
    BufferPtr a = make(4, buffer_fixed, 4);
    a->Seek(0, 1);
    Value w;
    EXPECT_EQ(a->Read(buffer_u8, &w), BUFFER_BAD_TYPE);  // aligned to 4, the end
    EXPECT_EQ(a->cursor, 4);                              // the aligned position is kept
    EXPECT_EQ(w.real(), BUFFER_PAST_END);
    a->Seek(0, 0);
    Value unknown;
    EXPECT_EQ(a->Read(20, &unknown), BUFFER_BAD_TYPE);
    EXPECT_EQ(unknown.real(), 0);
}

TEST(BufferGrow, DoublesFromItsSize) {
    BufferPtr b = make(1, buffer_grow, 1);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(b->Write(buffer_u8, double(i + 1)), BUFFER_OK);
        sizes.push_back(b->size);
    }
    // Capacity doubles only when the next byte does not fit: the third byte takes 2 to 4, the
    // fourth fits, and the fifth takes 4 to 8.
    EXPECT_EQ(sizes, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(bytes_of(*b, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b->used_size, 5);
    // Doubling alone would never get away from a size of 0, so this start needs its own check.
    BufferPtr e = make(0, buffer_grow, 1);
    ASSERT_EQ(e->Write(buffer_f64, 1.0), BUFFER_OK);
    EXPECT_EQ(e->size, 8);
    std::unique_ptr<IBuffer> empty(IBuffer::IBuffer_Empty());
    EXPECT_EQ(empty->kind, buffer_grow);
    ASSERT_EQ(empty->WriteString("abcdef"), BUFFER_OK);
    // Six characters and the terminator need 7 bytes, and the size becomes 8.
    EXPECT_EQ(empty->size, 8);
}

TEST(BufferWrap, LapsKeepTheAlignmentOverTheStream) {
    BufferPtr b = make(6, buffer_wrap, 4);
    std::vector<int32_t> at;
    std::vector<int32_t> wraps;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(b->Write(buffer_u8, double(10 + i)), BUFFER_OK);
        // A u8 write moves the cursor one past the byte, so cursor - 1 is where it landed.
        at.push_back(b->cursor - 1);
        wraps.push_back(b->wrap_offset);
    }
    // Alignment follows the endless stream, not the position in the block. Stream positions 0, 4,
    // 8 and 12 fold by 6 to 0, 4, 2 and 0. wrap_offset is the lap's start modulo 4: the second lap
    // starts at 6, giving 2, and the third at 12, giving 0.
    EXPECT_EQ(at, (std::vector<int32_t>{0, 4, 2, 0}));
    EXPECT_EQ(wraps, (std::vector<int32_t>{0, 0, 2, 0}));
}

TEST(BufferWrap, ElementsGoRoundTheEnd) {
    BufferPtr b = make(6, buffer_wrap, 1);
    b->Seek(0, 4);
    ASSERT_EQ(b->Write(buffer_u32, double(0x44332211)), BUFFER_OK);
    // Starting at 4, the bytes 0x11 and 0x22 fill the end and 0x33 and 0x44 continue at 0 and 1.
    // Once a write has gone round, used_size is the whole block.
    EXPECT_EQ(bytes_of(*b, 6), (std::vector<uint8_t>{0x33, 0x44, 0, 0, 0x11, 0x22}));
    EXPECT_EQ(b->cursor, 2);
    EXPECT_EQ(b->used_size, 6);
    b->Seek(0, 4);
    Value v;
    ASSERT_EQ(b->Read(buffer_u32, &v), BUFFER_OK);
    EXPECT_EQ(v.v.i64, 0x44332211);
    // Relative seeks wrap both ways.
    b->Seek(0, 1);
    // From 1, going back 2 gives -1, which folds to 5; from there 5 + 14 = 19 folds to 1.
    EXPECT_EQ(b->Seek(1, -2), 5);
    EXPECT_EQ(b->Seek(1, 14), 1);
    // Far positions reduce in one step.
    b->Seek(0, 600000005);
    ASSERT_EQ(b->Write(buffer_u8, 9.0), BUFFER_OK);
    EXPECT_EQ(b->data[5], 9);
    // After a write into the last byte the cursor rests at 6, equal to the size; it is not folded
    // to 0 here.
    EXPECT_EQ(b->cursor, 6);
    // A wrap buffer of size 0 has no position: nothing happens.
    BufferPtr z = make(0, buffer_wrap, 1);
    EXPECT_EQ(z->Write(buffer_u8, 1.0), BUFFER_NO_ROOM);
    Value none;
    EXPECT_EQ(z->Read(buffer_u8, &none), BUFFER_BAD_TYPE);
    EXPECT_EQ(z->Seek(1, 5), 0);
}

TEST(BufferSeek, Rules) {
    BufferPtr b = make(10, buffer_fixed, 1);
    struct Case { int32_t base, offset, cursor; };
    // The order matters, since base 1 counts from the cursor the previous case left: 50 - 60 stops
    // at 0, then 7, then 107. Base 2 counts back from the end, so 3 gives 7, and it stays within 0
    // and 10. Bases 0 and 1 may go beyond the size.
    for (const Case& c : {Case{0, 4, 4}, Case{0, -3, 0}, Case{0, 50, 50}, Case{1, -60, 0}, Case{1, 7, 7},
                          Case{1, 100, 107}, Case{2, 3, 7}, Case{2, -1, 10}, Case{2, 40, 0}, Case{5, 1, 0}})
        EXPECT_EQ(b->Seek(c.base, c.offset), c.cursor) << c.base << " " << c.offset;
}

TEST(BufferPeekPoke, NoAlignmentAndCursorUnchanged) {
    BufferPtr b = make(8, buffer_fixed, 4);
    RValue v = RValue_MakeReal(0x0201);
    // The offset is used as given: rounding 3 up to the alignment of 4 would put the bytes at 4
    // and 5. used_size still rises, to 3 + 2 = 5.
    b->Poke(3, buffer_u16, &v);
    EXPECT_EQ(b->data[3], 1);
    EXPECT_EQ(b->data[4], 2);
    EXPECT_EQ(b->cursor, 0);
    EXPECT_EQ(b->used_size, 5);
    b->Poke(7, buffer_u16, &v);  // does not fit: nothing
    b->Poke(-1, buffer_u8, &v);
    EXPECT_EQ(b->data[7], 0);
    Value p;
    b->Peek(3, buffer_u16, &p);
    EXPECT_EQ(p.v.i32, 0x0201);
    Value unknown;
    // The earlier 5 shows that Peek overwrites its output with 0 for an unknown type instead of
    // leaving it alone.
    unknown.v = RValue_MakeReal(5);
    b->Peek(0, 99, &unknown);
    EXPECT_EQ(unknown.real(), 0);
    RValue s = string_value("ok");
    // "ok" with its terminator fills 5 to 7, exactly the last three bytes.
    b->Poke(5, buffer_string, &s);
    RValue_Release(&s);
    Value t;
    b->Peek(5, buffer_string, &t);
    EXPECT_EQ(t.text(), "ok");
    // Wrap buffers go round.
    BufferPtr w = make(4, buffer_wrap, 1);
    RValue big = RValue_MakeReal(double(0x44332211));
    // Offset 6 folds to 2 in a block of 4, so the value occupies 2, 3, 0 and 1 in that order.
    w->Poke(6, buffer_u32, &big);
    EXPECT_EQ(bytes_of(*w, 4), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
    Value back;
    w->Peek(2, buffer_u32, &back);
    EXPECT_EQ(back.v.i64, 0x44332211);
}

TEST(BufferFast, BytesOnly) {
    BufferPtr b = make(2, buffer_fast, 8);
    EXPECT_EQ(b->Write(buffer_u16, 1.0), BUFFER_TYPE_NOT_ALLOWED);
    // 258 is 0x102, and the low byte 2 is what gets stored.
    EXPECT_EQ(b->Write(buffer_u8, 258.0), BUFFER_OK);
    EXPECT_EQ(b->Write(buffer_u8, 7.0), BUFFER_OK);  // no alignment
    EXPECT_EQ(b->Write(buffer_u8, 8.0), BUFFER_NO_ROOM);
    EXPECT_EQ(b->used_size, 2);
    b->Seek(0, 0);
    Value v;
    ASSERT_EQ(b->Read(buffer_u8, &v), BUFFER_OK);
    // A fast buffer returns its byte as a real, where the other kinds give an int32 for buffer_u8.
    EXPECT_EQ(RValue_Kind(v.v), KIND_REAL);
    EXPECT_EQ(v.real(), 2);
    EXPECT_EQ(b->Read(buffer_s8, &v), BUFFER_TYPE_NOT_ALLOWED);
    b->Seek(0, 2);
    // Reading at the end of a fast buffer reports BUFFER_NO_ROOM, not the BUFFER_BAD_TYPE that a
    // fixed buffer gives.
    EXPECT_EQ(b->Read(buffer_u8, &v), BUFFER_NO_ROOM);
    Value peek;
    b->Peek(1, buffer_u8, &peek);
    EXPECT_EQ(peek.real(), 7);
}

TEST(BufferHalf, Conversions) {
    struct Case { double in; uint16_t half; };
    // Normal results round a tie upwards: 1 + 2^-11 gives 0x3C01, and 65520, halfway between 65504
    // and 65536, becomes infinity. Results below 2^-14 are cut off instead, so 3.9 x 2^-24 gives 3
    // and 2^-25 gives 0. The sign survives even when the magnitude drops to zero.
    for (const Case& c : {Case{1.0, 0x3C00}, Case{65519, 0x7BFF}, Case{65520, 0x7C00}, Case{70000, 0x7C00},
                          Case{std::ldexp(1.0, -25), 0}, Case{1 + std::ldexp(1.0, -11), 0x3C01}, Case{-2.0, 0xC000},
                          Case{std::ldexp(1.0, -24), 0x0001}, Case{std::ldexp(3.9, -24), 0x0003},
                          Case{-std::ldexp(1.0, -30), 0x8000}, Case{NAN, 0x7E00}, Case{-INFINITY, 0xFC00},
                          Case{std::ldexp(1.0, -14), 0x0400}})
        EXPECT_EQ(Half_FromReal(c.in), c.half) << c.in;
    EXPECT_EQ(Half_ToFloat(0x3C01), 1.0f + std::ldexp(1.0f, -10));
    EXPECT_EQ(Half_ToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Half_ToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(Half_ToFloat(0xFC00)) && Half_ToFloat(0xFC00) < 0);
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
    // Each non-negative finite half, subnormals included, must survive the trip through float;
    // 0x7C00 is infinity, so the loop stops before it.
    for (uint32_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(Half_FromReal(Half_ToFloat(uint16_t(h))), h);
}

TEST(BufferBlocks, WriteAndReadBlocks) {
    BufferPtr f = make(4, buffer_fixed, 4);
    EXPECT_EQ(f->WriteBlock("abcdef", 1, 6), 4);  // clipped at the end
    EXPECT_EQ(f->WriteBlock("x", 1, 1), 0);
    f->Seek(0, 1);
    char out[8] = {};
    // Asks for 2 x 3 = 6 bytes, but only 3 remain after position 1. Block reads ignore the
    // alignment, which would have moved the start to 4. The zeroed array supplies the terminator
    // for the comparison.
    EXPECT_EQ(f->ReadBlock(out, 2, 3), 3);
    EXPECT_STREQ(out, "bcd");
    BufferPtr g = make(2, buffer_grow, 1);
    EXPECT_EQ(g->WriteBlock("abcde", 1, 5), 5);
    // A block write grows to exactly the size needed; doubling from 2 would have given 8.
    EXPECT_EQ(g->size, 5);
    BufferPtr w = make(4, buffer_wrap, 1);
    w->Seek(0, 3);
    EXPECT_EQ(w->WriteBlock("123456", 1, 6), 6);  // the whole count goes round
    EXPECT_EQ(bytes_of(*w, 4), (std::vector<uint8_t>{'6', '3', '4', '5'}));
    EXPECT_EQ(w->WriteBytes(buffer_u16, "x", 1), BUFFER_TYPE_NOT_ALLOWED);
    EXPECT_EQ(f->WriteBytes(buffer_u8, "xy", 2), BUFFER_NO_ROOM);
}

TEST(BufferCopy, CopyMemoryInRules) {
    const uint8_t src[4] = {1, 2, 3, 4};
    BufferPtr f = make(6, buffer_fixed, 1);
    // The result is the position after the last byte written: 4 + 2 = 6. A length of -1 takes the
    // rest of the source.
    EXPECT_EQ(Buffer_CopyMemoryIn(f.get(), src, 4, 0, -1, 4, false, false, false), 6);  // clipped to 2 bytes
    EXPECT_EQ(bytes_of(*f, 6), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(f->used_size, 6);
    // A destination offset equal to the size leaves no room for even one byte, so the call fails
    // with -1, as it does for a null buffer and for an empty source.
    EXPECT_EQ(Buffer_CopyMemoryIn(f.get(), src, 4, 0, -1, 6, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryIn(nullptr, src, 4, 0, -1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryIn(f.get(), src, 0, 0, -1, 0, false, false, false), -1);
    BufferPtr w = make(5, buffer_wrap, 1);
    // Destination -2 folds to 3 in a block of 5. The sixth byte lands at 3, so the result is 4.
    EXPECT_EQ(Buffer_CopyMemoryIn(w.get(), src, 4, 2, 6, -2, false, true, true), 4);  // both sides wrap
    // Source 3 4 1 2 3 4 from offset 2, going round both blocks from destination 3.
    EXPECT_EQ(bytes_of(*w, 5), (std::vector<uint8_t>{1, 2, 3, 4, 4}));
    BufferPtr g = make(2, buffer_grow, 1);
    // From source offset 1 three bytes remain, and 3 + 3 = 6 is exactly the size the buffer grows
    // to.
    EXPECT_EQ(Buffer_CopyMemoryIn(g.get(), src, 4, 1, -1, 3, true, false, false), 6);
    EXPECT_EQ(g->size, 6);
    EXPECT_EQ(bytes_of(*g, 6), (std::vector<uint8_t>{0, 0, 0, 2, 3, 4}));
    // CopyTo within one buffer overlaps safely.
    BufferPtr o = make(6, buffer_fixed, 1);
    std::memcpy(o->data, "abcdef", 6);
    // Copying byte by byte from the front would read bytes it had already overwritten and give
    // "ababab".
    o->CopyTo(0, 4, o.get(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(o->data), 6), "ababcd");
    uint8_t dst[3] = {};
    // The four bytes go to 2, 0, 1 and 2, so the 4 replaces the 1. The result is one past the last
    // position, 3, and is not folded to 0.
    EXPECT_EQ(Buffer_CopyMemoryWrapped(dst, 3, src, 4, 0, 4, 2, true, false), 3);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ(Buffer_CopyMemoryWrapped(dst, 3, src, 4, 0, 4, 3, false, false), -1);
}

TEST(BufferFill, AlignedValuesAndGaps) {
    BufferPtr b = make(10, buffer_fixed, 4);
    // A filler other than zero separates bytes that Fill cleared from bytes it never touched.
    std::memset(b->data, 0xEE, 10);
    RValue v = RValue_MakeReal(7);
    b->Fill(1, -1, buffer_u16, &v, 0, true);
    // Values at 4 and 8; bytes 1..3, 6..7 are gaps; byte 0 is outside the range.
    EXPECT_EQ(bytes_of(*b, 10), (std::vector<uint8_t>{0xEE, 0, 0, 0, 7, 0, 0, 0, 7, 0}));
    EXPECT_EQ(b->used_size, 10);
    BufferPtr s = make(7, buffer_fixed, 1);
    std::memset(s->data, 0xEE, 7);
    RValue big = RValue_MakeReal(double(0x04030201));
    s->Fill(0, 7, buffer_u32, &big, 3, false);  // stride 3 limits the value to 3 bytes
    // Values start at 0 and 3. A third at 6 would need 3 bytes with only one left, so that byte
    // keeps its filler.
    EXPECT_EQ(bytes_of(*s, 7), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 0xEE}));
    BufferPtr w = make(4, buffer_wrap, 1);
    RValue one = RValue_MakeReal(1);
    // Offset 6 folds to 2, and three bytes go to 2, 3 and 0.
    w->Fill(6, 3, buffer_u8, &one, 0, true);
    EXPECT_EQ(bytes_of(*w, 4), (std::vector<uint8_t>{1, 0, 1, 1}));
    b->Fill(20, 4, buffer_u8, &one, 0, true);  // past the end: nothing
    b->Fill(0, 4, 0, &one, 0, true);
}

TEST(BufferRange, ExtractBase64AndCrc) {
    BufferPtr b = make(8, buffer_grow, 1);
    Value empty;
    // A length of -1 stops at used_size here: nothing has been written yet, so the 8 allocated
    // bytes give an empty text.
    b->Base64Encode(&empty, 0, -1);
    EXPECT_EQ(empty.text(), "");
    b->WriteBlock("abc", 1, 3);
    Value text;
    b->Base64Encode(&text, 0, -1);
    EXPECT_EQ(text.text(), "YWJj");
    Value part;
    b->Base64Encode(&part, 1, 100);
    EXPECT_EQ(part.text(), "YmM=");
    Value crc;
    b->GetCRC32(&crc, 0, 3);
    // The final inversion of the usual CRC-32 is not applied: the standard value for "abc" is
    // 891568578, and 4294967295 - 891568578 = 3403398717. For the same reason a range without
    // bytes gives the start value 4294967295.
    EXPECT_EQ(crc.real(), 3403398717.0);
    BufferPtr zero = make(0, buffer_fixed, 1);
    Value none;
    zero->GetCRC32(&none, 0, -1);
    EXPECT_EQ(none.real(), 4294967295.0);
    BufferPtr w = make(3, buffer_wrap, 1);
    std::memcpy(w->data, "cab", 3);
    Value wrapped;
    w->GetCRC32(&wrapped, 1, 3);  // "abc" going round
    EXPECT_EQ(wrapped.real(), 3403398717.0);
    Value twice;
    w->GetCRC32(&twice, 4, 6);  // a range longer than the buffer keeps going round
    EXPECT_EQ(twice.real(), double(Crc32_ComputeString("abcabc")));

    BufferPtr d = make(2, buffer_grow, 1);
    EXPECT_EQ(d->Base64Decode("=", 0, -1), 0);
    EXPECT_EQ(d->Base64Decode("YWJjZA==", 1, -1), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->data), 5), std::string("\0abcd", 5));
    uint8_t* block = nullptr;
    int32_t length = 0;
    // A negative offset is raised to 0 and the length stays 2. The block returned is a separate
    // allocation that the caller frees.
    d->ExtractRange(&block, &length, -4, 2);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 2), std::string("\0a", 2));
    QX_FREE(block);
}

// MD5 and SHA-1 of a range, with the same range rules as the CRC: standard digests of the bytes.
TEST(BufferRange, Md5AndSha1) {
    BufferPtr b = make(8, buffer_grow, 1);
    b->WriteBlock("abc", 1, 3);
    Value md5, sha1;
    b->GetMD5(&md5, 0, 3);
    b->GetSHA1(&sha1, 0, 3);
    EXPECT_EQ(md5.text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1.text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // More than one block: a million 'a' is the standard long vector.
    BufferPtr big = make(1000000, buffer_fixed, 1);
    std::memset(big->data, 'a', 1000000);
    Value bigMd5, bigSha1;
    // used_size is still 0, as memset bypasses the buffer, yet a length of -1 covers all million
    // bytes: the digests go by size here, unlike Compress and Base64Encode.
    big->GetMD5(&bigMd5, 0, -1);
    big->GetSHA1(&bigSha1, 0, -1);
    EXPECT_EQ(bigMd5.text(), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(bigSha1.text(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // A wrap buffer's range goes round the end.
    BufferPtr w = make(3, buffer_wrap, 1);
    std::memcpy(w->data, "cab", 3);
    Value wrapped;
    w->GetMD5(&wrapped, 1, 3);
    EXPECT_EQ(wrapped.text(), "900150983cd24fb0d6963f7d28e17f72");
    // Size 0: MD5 leaves the value as it was, SHA-1 gives the digest of no bytes.
    BufferPtr zero = make(0, buffer_fixed, 1);
    Value untouched, empty;
    zero->GetMD5(&untouched, 0, -1);
    EXPECT_EQ(RValue_Kind(untouched.v), KIND_REAL);
    zero->GetSHA1(&empty, 0, -1);
    EXPECT_EQ(empty.text(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// A seek to 2^31 - 1 on an aligned buffer: the aligned position lies past the int32 range. The
// read that follows fails (or, in a wrap buffer, goes round), and the cursor stays within 0 and
// 2^31 - 1, so the write after it is refused or goes round, and never lands before the data.
TEST(BufferCursor, NeverPassesTheInt32Range) {
    for (int32_t kind : {buffer_fixed, buffer_grow, buffer_wrap, buffer_vbuffer}) {
        BufferPtr b = make(16, kind, 4);
        // An absolute seek stores the position unfolded, even in a wrap buffer.
        EXPECT_EQ(b->Seek(0, INT32_MAX), INT32_MAX);
        Value v;
        // Rounding 2147483647 up to a multiple of 4 gives 2^31, one more than an int32 can hold.
        const int32_t read = b->Read(buffer_s32, &v);
        EXPECT_GE(b->cursor, 0) << kind;
        const int32_t written = b->Write(buffer_s32, 0x01020304);
        EXPECT_GE(b->cursor, 0) << kind;
        if (kind == buffer_wrap) {
            EXPECT_EQ(read, BUFFER_OK);
            EXPECT_EQ(written, BUFFER_OK);
        } else {
            EXPECT_EQ(read, BUFFER_BAD_TYPE) << kind;
            EXPECT_EQ(v.real(), -3.0) << kind;
            EXPECT_EQ(b->cursor, INT32_MAX) << kind;
            EXPECT_EQ(written, BUFFER_NO_ROOM) << kind;
            // The grow buffer too refuses the write and keeps its size, instead of trying to reach
            // such a position.
            EXPECT_EQ(b->size, 16) << kind;
            EXPECT_EQ(bytes_of(*b, 16), std::vector<uint8_t>(16, 0)) << kind;
        }
        // A text read that runs to the end of the buffer keeps the cursor in range as well.
        b->Seek(0, INT32_MAX);
        b->Seek(1, 100);
        // In the wrap buffer 2147483647 folds to 15, and 15 + 100 = 115 folds to 3. The other
        // kinds stop at the maximum.
        EXPECT_EQ(b->cursor, kind == buffer_wrap ? (INT32_MAX % 16 + 100) % 16 : INT32_MAX) << kind;
    }
    // Relative seeks stop at 2^31 - 1 too.
    BufferPtr f = make(8, buffer_fixed, 1);
    f->Seek(0, INT32_MAX - 1);
    EXPECT_EQ(f->Seek(1, INT32_MAX), INT32_MAX);
}

TEST(BufferZlib, CompressAndDecompressRoundTrip) {
    BufferPtr b = make(1, buffer_grow, 1);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i % 37) + ";";
    b->WriteBlock(text.data(), 1, int32_t(text.size()));
    int32_t packedLength = 0;
    uint8_t* packed = b->Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, int32_t(text.size()));
    // The last argument hands the packed block over to the buffer, so packed must not be freed
    // separately.
    std::unique_ptr<IBuffer> p(IBuffer::IBuffer_FromMemory(packed, packedLength, buffer_grow, 1, true));
    // Decompress takes its input length from used_size, so it is set by hand for this wrapped
    // memory. Halving it further down is what makes the stream truncated.
    p->used_size = packedLength;
    int32_t length = 0;
    uint8_t* plain = p->Decompress(&length);  // grows past its first 2 x used size block
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(length, int32_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), size_t(length)), text);
    QX_FREE(plain);

    // A single incompressible byte still compresses.
    BufferPtr one = make(1, buffer_fixed, 1);
    one->Write(buffer_u8, 0xA5);
    int32_t n = 0;
    uint8_t* tiny = one->Compress(0, -1, &n);
    ASSERT_NE(tiny, nullptr);
    QX_FREE(tiny);
    BufferPtr none = make(4, buffer_fixed, 1);
    // The buffer has 4 bytes but none are used, so a length of -1 leaves nothing to compress.
    EXPECT_EQ(none->Compress(0, -1, &n), nullptr);
    EXPECT_EQ(n, 0);
    // Bad and truncated data give null with a length of 0.
    none->WriteBlock("junk", 1, 4);
    EXPECT_EQ(none->Decompress(&n), nullptr);
    EXPECT_EQ(n, 0);
    p->used_size = packedLength / 2;
    EXPECT_EQ(p->Decompress(&n), nullptr);
}

TEST(BufferResize, KeepsContentAndResetsCursor) {
    BufferPtr b = make(4, buffer_fixed, 8);
    b->WriteBlock("abcd", 1, 4);
    // Resize returns the used size that survives: 4 here, and the smaller of 4 and 2 in the second
    // call. Added bytes read as zero, and the new block keeps the alignment.
    EXPECT_EQ(b->Resize(8), 4);
    EXPECT_EQ(b->size, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 8, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 8), std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(b->Resize(2), 2);  // the used size is capped; the cursor (4) was past the new end
    EXPECT_EQ(b->cursor, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 2), "ab");
}

TEST(BufferLoad, LoadFromBytesRules) {
    const uint8_t file[5] = {1, 2, 3, 4, 5};
    BufferPtr g = make(0, buffer_grow, 1);
    // Skips one byte of the source and puts the remaining four at offset 2. The buffer grows to 6,
    // and the two bytes in front are zero.
    EXPECT_EQ(g->LoadFromBytes(file, 5, 1, -1, 2), 1);
    EXPECT_EQ(bytes_of(*g, 6), (std::vector<uint8_t>{0, 0, 2, 3, 4, 5}));
    EXPECT_EQ(g->used_size, 6);
    BufferPtr f = make(3, buffer_fixed, 1);
    // From offset 1 a fixed buffer of 3 has room for two bytes, so the rest of the source is
    // dropped.
    f->LoadFromBytes(file, 5, 0, -1, 1);
    EXPECT_EQ(bytes_of(*f, 3), (std::vector<uint8_t>{0, 1, 2}));
    BufferPtr w = make(3, buffer_wrap, 1);
    // Offset 5 folds to 2. The bytes go to 2, 0, 1 and 2 again, so the 4 replaces the 1.
    w->LoadFromBytes(file, 5, 0, 4, 5);
    EXPECT_EQ(bytes_of(*w, 3), (std::vector<uint8_t>{2, 3, 4}));  // 1 2 3 4 from position 2, going round
    EXPECT_EQ(f->LoadFromFile("https://example.invalid/x", 0, -1, 0), 0);
}

TEST(BufferMemory, FromMemoryDoesNotOwnUnlessAsked) {
    uint8_t outside[4] = {9, 8, 7, 6};
    {
        // The memory is a local array, so the buffer's destructor must not free it; the inner
        // block makes that destructor run before the last check.
        std::unique_ptr<IBuffer> b(IBuffer::IBuffer_FromMemory(outside, 4, buffer_fixed, 1, false));
        EXPECT_EQ(b->data, outside);
        Value v;
        b->Read(buffer_u8, &v);
        EXPECT_EQ(v.v.i32, 9);
    }
    EXPECT_EQ(outside[0], 9);  // still ours, not freed
}

}  // namespace
