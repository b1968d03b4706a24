#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/rvalue_buffer.h"
#include "runtime/array.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

namespace {

// A growing buffer of alignment 1, as a game saved to a file uses.
std::unique_ptr<IBuffer> SaveBuffer() { return std::unique_ptr<IBuffer>(IBuffer_Create(16, buffer_grow, 1)); }

std::vector<uint8_t> Written(const IBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.cursor);
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, T item)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&item);
    bytes.insert(bytes.end(), p, p + sizeof item);
}

RValue ArrayValue(std::initializer_list<RValue> elements)
{
    RValue v = RValue_MakeUndefined();
    v.kind = KIND_ARRAY;
    v.arr = Array_New();
    Array_SetLength(v.arr, int32_t(elements.size()));
    int32_t i = 0;
    for (const RValue& e : elements) *Array_GetElement(v.arr, i++) = e;
    return v;
}

RValue StringValue(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

// Frees a value read or built here, nested arrays included (no collector yet).
void FreeTree(RValue* v)
{
    if (RValue_Kind(*v) == KIND_ARRAY && v->arr) {
        for (int32_t i = 0; i < v->arr->length; ++i) FreeTree(Array_GetElement(v->arr, i));
        Array_Free(v->arr);
        v->arr = nullptr;
    } else if (RValue_OwnsRef(*v)) {
        RValue_Release(v);
    }
}

RValue RoundTrip(const RValue& value)
{
    auto buffer = SaveBuffer();
    RValue_WriteToBuffer(&value, buffer.get());
    const int32_t end = buffer->cursor;
    buffer->Seek(0, 0);
    RValue out = RValue_MakeUnset();
    out.i64 = -1;
    RValue_ReadFromBuffer(&out, buffer.get());
    EXPECT_EQ(buffer->cursor, end) << "the reader must consume exactly what was written";
    return out;
}

}  // namespace

TEST(RValueBuffer, ExactBytesOfRealStringAndArray)
{
    std::vector<uint8_t> real, string, array;
    Append(real, uint32_t(0));
    Append(real, 1.5);
    Append(string, uint32_t(1));
    string.insert(string.end(), {'a', 'b', 0});
    Append(array, uint32_t(2));
    Append(array, int32_t(2));
    Append(array, uint32_t(0));
    Append(array, 1.0);
    Append(array, uint32_t(1));
    array.insert(array.end(), {'x', 0});

    RValue values[] = {RValue_MakeReal(1.5), StringValue("ab"),
                       ArrayValue({RValue_MakeReal(1.0), StringValue("x")})};
    const std::vector<uint8_t>* expected[] = {&real, &string, &array};
    for (int i = 0; i < 3; ++i) {
        auto buffer = SaveBuffer();
        RValue_WriteToBuffer(&values[i], buffer.get());
        EXPECT_EQ(Written(*buffer), *expected[i]) << "value " << i;
        FreeTree(&values[i]);
    }
    EXPECT_EQ(real.size(), 12u);  // the real 1.5 takes its kind, then the double
}

TEST(RValueBuffer, ScalarsRoundTrip)
{
    const RValue cases[] = {
        RValue_MakeReal(-0.125), RValue_MakeBool(true),     RValue_MakeInt32(-5),
        RValue_MakeInt64(0x100000000LL), RValue_MakeInt64(INT64_MIN), RValue_MakeUndefined(),
    };
    for (const RValue& value : cases) {
        RValue out = RoundTrip(value);
        EXPECT_EQ(out.kind, value.kind);
        EXPECT_EQ(out.i64, value.i64) << RValue_KindName(&value);
    }
    // Undefined is its kind word alone; flags of the destination are kept.
    auto buffer = SaveBuffer();
    RValue undefined = RValue_MakeUndefined();
    RValue_WriteToBuffer(&undefined, buffer.get());
    EXPECT_EQ(buffer->cursor, 4);
    buffer->Seek(0, 0);
    RValue out = RValue_MakeReal(1.0);
    out.flags = 7;
    RValue_ReadFromBuffer(&out, buffer.get());
    EXPECT_EQ(out.kind, KIND_UNDEFINED);
    EXPECT_EQ(out.flags, 7u);
}

TEST(RValueBuffer, StringsAndNestedArraysRoundTrip)
{
    RValue inner = ArrayValue({RValue_MakeInt32(2), StringValue("in")});
    RValue value = ArrayValue({RValue_MakeReal(1.0), inner, StringValue(""), RValue_MakeInt64(-9)});
    RValue out = RoundTrip(value);

    ASSERT_EQ(out.kind, KIND_ARRAY);
    ASSERT_NE(out.arr, value.arr);
    EXPECT_EQ(out.arr->refCount, 1);
    ASSERT_EQ(Array_GetLength(out.arr), 4);
    EXPECT_EQ(Array_GetElement(out.arr, 0)->real, 1.0);
    const RValue* nested = Array_GetElement(out.arr, 1);
    ASSERT_EQ(nested->kind, KIND_ARRAY);
    ASSERT_EQ(Array_GetLength(nested->arr), 2);
    EXPECT_EQ(Array_GetElement(nested->arr, 0)->kind, KIND_INT32);
    EXPECT_EQ(Array_GetElement(nested->arr, 0)->i32, 2);
    EXPECT_STREQ(RValue_StringText(Array_GetElement(nested->arr, 1)), "in");
    EXPECT_EQ(Array_GetElement(nested->arr, 1)->str->refCount, 1);
    EXPECT_STREQ(RValue_StringText(Array_GetElement(out.arr, 2)), "");
    EXPECT_EQ(Array_GetElement(out.arr, 3)->i64, -9);
    FreeTree(&out);
    FreeTree(&value);

    RValue empty = RValue_MakeUndefined();
    empty.kind = KIND_ARRAY;  // no array: written with count 0, read back as a new empty array
    out = RoundTrip(empty);
    ASSERT_EQ(out.kind, KIND_ARRAY);
    ASSERT_NE(out.arr, nullptr);
    EXPECT_EQ(Array_GetLength(out.arr), 0);
    FreeTree(&out);
}

TEST(RValueBuffer, StructComesBackAsKindSixWithoutObject)
{
    RValue value = RValue_MakeUndefined();
    value.kind = KIND_OBJECT;
    value.ptr = &value;  // any object: only the kind word is written
    auto buffer = SaveBuffer();
    RValue_WriteToBuffer(&value, buffer.get());
    EXPECT_EQ(buffer->cursor, 4);
    RValue out = RoundTrip(value);
    EXPECT_EQ(out.kind, KIND_OBJECT);
    EXPECT_EQ(out.obj, nullptr);
}

// An address written to a buffer or a file means nothing to the process that reads it back:
// the item stays in the layout but carries zero, and a pointer always comes back null.
TEST(RValueBuffer, PointersNeverCarryAnAddress)
{
    int target = 0;
    RValue value = RValue_MakePtr(&target);
    auto buffer = SaveBuffer();
    RValue_WriteToBuffer(&value, buffer.get());
    std::vector<uint8_t> expected;
    Append(expected, uint32_t(KIND_PTR));
    Append(expected, uint64_t(0));
    EXPECT_EQ(Written(*buffer), expected);

    // A buffer holding an address (an old or altered save) still gives a null pointer.
    std::vector<uint8_t> saved;
    Append(saved, uint32_t(KIND_PTR));
    Append(saved, uint64_t(reinterpret_cast<uintptr_t>(&target)));
    Append(saved, uint32_t(KIND_INT32));
    Append(saved, int32_t(77));
    auto input = SaveBuffer();
    input->WriteBlock(saved.data(), 1, int32_t(saved.size()));
    input->Seek(0, 0);
    RValue out = RValue_MakeUndefined();
    RValue_ReadFromBuffer(&out, input.get());
    EXPECT_EQ(out.kind, KIND_PTR);
    EXPECT_EQ(out.ptr, nullptr);
    RValue_ReadFromBuffer(&out, input.get());  // the next item is read in its place
    EXPECT_EQ(out.kind, KIND_INT32);
    EXPECT_EQ(out.i32, 77);
}

// An array that holds itself would recurse without end: the repeated array is written empty.
TEST(RValueBuffer, ArrayHoldingItselfIsWrittenOnce)
{
    RValue self = ArrayValue({RValue_MakeReal(1.0), RValue_MakeUndefined()});
    RValue* slot = Array_GetElement(self.arr, 1);
    slot->kind = KIND_ARRAY;
    slot->arr = self.arr;

    RValue out = RoundTrip(self);
    ASSERT_EQ(Array_GetLength(out.arr), 2);
    const RValue* again = Array_GetElement(out.arr, 1);
    ASSERT_EQ(again->kind, KIND_ARRAY);
    EXPECT_EQ(Array_GetLength(again->arr), 0);
    FreeTree(&out);
    Array_Free(self.arr);
}

// Damaged input never fails or allocates beyond what the buffer can hold.
TEST(RValueBuffer, DamagedInputReadsAsZeroOrEmpty)
{
    std::vector<uint8_t> hugeCount;
    Append(hugeCount, uint32_t(KIND_ARRAY));
    Append(hugeCount, int32_t(0x7FFFFFFF));
    Append(hugeCount, uint32_t(KIND_INT32));
    Append(hugeCount, int32_t(3));
    auto buffer = SaveBuffer();
    buffer->WriteBlock(hugeCount.data(), 1, int32_t(hugeCount.size()));
    buffer->Seek(0, 0);
    RValue out = RValue_MakeUndefined();
    RValue_ReadFromBuffer(&out, buffer.get());
    ASSERT_EQ(out.kind, KIND_ARRAY);
    ASSERT_GE(Array_GetLength(out.arr), 1);
    EXPECT_LE(Array_GetLength(out.arr), 2);
    EXPECT_EQ(Array_GetElement(out.arr, 0)->i32, 3);
    FreeTree(&out);

    // A string cut short and an empty buffer.
    const uint8_t cut[] = {1, 0, 0, 0};
    auto shortBuffer = SaveBuffer();
    shortBuffer->WriteBlock(cut, 1, 4);
    shortBuffer->Seek(0, 0);
    RValue_ReadFromBuffer(&out, shortBuffer.get());
    EXPECT_EQ(out.kind, KIND_STRING);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&out), "");
    RValue_Release(&out);
    RValue_ReadFromBuffer(&out, shortBuffer.get());
    EXPECT_FALSE(RValue_OwnsRef(out));
}

namespace {

int64_t CountValues(const RValue& v)
{
    int64_t n = 1;
    if (RValue_Kind(v) == KIND_ARRAY && v.arr)
        for (int32_t i = 0; i < v.arr->length; ++i) n += CountValues(*Array_GetElement(v.arr, i));
    return n;
}

}  // namespace

// A wrap buffer has no end to stop a read: its bytes come round again and again. Counts read from
// it are capped by one lap of the buffer, and so is the whole read: a few bytes that describe
// arrays of two arrays each (a tree without end) and a count of 10^9 give small values.
TEST(RValueBuffer, WrapBufferCountsAreCappedByTheBytesThatRemain)
{
    // Every word is 2: the array kind, then a count of 2, round and round.
    static_assert(KIND_ARRAY == 2);
    std::vector<uint8_t> pairs;
    for (int i = 0; i < 4; ++i) Append(pairs, int32_t(2));
    std::unique_ptr<IBuffer> wrap(IBuffer_Create(16, buffer_wrap, 1));
    std::memcpy(wrap->data, pairs.data(), pairs.size());
    RValue out = RValue_MakeUndefined();
    RValue_ReadFromBuffer(&out, wrap.get());
    ASSERT_EQ(out.kind, KIND_ARRAY);
    EXPECT_EQ(CountValues(out), 16 / 4);
    FreeTree(&out);

    std::vector<uint8_t> huge;
    Append(huge, uint32_t(KIND_ARRAY));
    Append(huge, int32_t(1000000000));
    Append(huge, uint32_t(KIND_INT32));
    Append(huge, int32_t(5));
    std::unique_ptr<IBuffer> w2(IBuffer_Create(64, buffer_wrap, 1));
    std::memcpy(w2->data, huge.data(), huge.size());
    RValue_ReadFromBuffer(&out, w2.get());
    ASSERT_EQ(out.kind, KIND_ARRAY);
    EXPECT_LE(Array_GetLength(out.arr), 64 / 4);
    EXPECT_EQ(Array_GetElement(out.arr, 0)->i32, 5);
    FreeTree(&out);
    EXPECT_EQ(data::buffer_items_left(w2.get(), 4), 16);
}
