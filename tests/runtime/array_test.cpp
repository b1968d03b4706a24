/*
 * Exercises the reference-counted script array: creation, owner stamp, resizing, writes to shared
 * arrays and collection. Whether a write copies first depends on the array's reference count and
 * owner stamp together with the globals g_CurrentOwner and g_ArrayCopyOnWrite, so the tests set
 * those before they write. Most write tests run once through the writable-element path and once
 * through the indexed write, because both must follow the same rules. The last test leaves arrays
 * to the collector and watches them through weak references.
 */
#include "runtime/array.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "runtime/gc_worker.h"
#include "runtime/ref_string.h"
#include "runtime/variable_access.h"
#include "runtime/weak_ref.h"
#include "script_objects_fixture.h"

TEST(Array, NewArrayIsEmptyWithOneReferenceAndNoOwner)
{
    RefDynamicArrayOfRValue* array = Array_New();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->arrayFlags, 0);
    EXPECT_EQ(array->objectKind, OBJECT_KIND_ARRAY);
    EXPECT_GE(array->registrySlot, 0);  // registered with the collector
    EXPECT_EQ(array->elements, nullptr);
    EXPECT_EQ(array->owner, 0);
    EXPECT_EQ(array->reserved, 0);
    EXPECT_EQ(Array_GetLength(array), 0);

    // The count goes from 1 to 3 and back to 2; the array is then freed directly instead of by a
    // last release.
    Array_AddRef(array);
    Array_AddRef(array);
    Array_Release(array);
    EXPECT_EQ(array->refCount, 2);
    Array_Free(array);
}

TEST(Array, StampOwnerOnlyWhenUnowned)
{
    // This test has no fixture, so it saves the global owner and puts it back itself for the tests
    // that follow.
    const int64_t saved = g_CurrentOwner;
    RefDynamicArrayOfRValue* array = Array_New();
    g_CurrentOwner = int64_t(0xFFFFFFFF80001000ull);  // a sign-extended self keeps all 64 bits
    Array_StampOwner(array);
    EXPECT_EQ(array->owner, int64_t(0xFFFFFFFF80001000ull));
    g_CurrentOwner = 5;
    // The array already carries a nonzero owner, so a second stamp under owner 5 changes nothing.
    Array_StampOwner(array);
    EXPECT_EQ(array->owner, int64_t(0xFFFFFFFF80001000ull));
    g_CurrentOwner = saved;
    Array_Free(array);
}

TEST(Array, SetLengthGrowsWithUndefinedCellsAndShrinkReleases)
{
    RefDynamicArrayOfRValue* array = Array_New();
    RValue shared = RValue_MakeUndefined();
    RValue_InitString(&shared, "element");

    ASSERT_TRUE(Array_SetLength(array, 3));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Array_GetElement(array, i)->kind, KIND_UNDEFINED);
    RValue_Copy(Array_GetElement(array, 0), &shared);
    RValue_Copy(Array_GetElement(array, 2), &shared);
    *Array_GetElement(array, 1) = RValue_MakeReal(9.0);
    // The string's count shows how many holders there are: the local value plus cells 0 and 2 make
    // 3.
    EXPECT_EQ(shared.str->refCount, 3);

    ASSERT_TRUE(Array_SetLength(array, 5));  // growth keeps the old cells
    EXPECT_EQ(Array_GetElement(array, 1)->real, 9.0);
    EXPECT_EQ(Array_GetElement(array, 4)->kind, KIND_UNDEFINED);

    ASSERT_TRUE(Array_SetLength(array, 2));  // element 2 is released
    // Only cell 2 went away, so the count drops from 3 to 2; cell 0 and the local value still hold
    // the string.
    EXPECT_EQ(shared.str->refCount, 2);
    EXPECT_EQ(Array_GetLength(array), 2);

    ASSERT_TRUE(Array_SetLength(array, -4));  // a negative length empties it
    EXPECT_EQ(Array_GetLength(array), 0);
    // Emptying the array gives up the whole block and not just the cells, which returns it to the
    // state of a new array.
    EXPECT_EQ(array->elements, nullptr);
    EXPECT_EQ(shared.str->refCount, 1);

    ASSERT_TRUE(Array_SetLength(array, 1));
    RValue_Copy(Array_GetElement(array, 0), &shared);
    Array_Free(array);  // releases its elements
    EXPECT_EQ(shared.str->refCount, 1);
    RValue_Release(&shared);
}

// ---- copy-on-write, growth and the immutable flag ----

namespace {

using test_objects::ScriptObjectsTest;

class ArrayWriteTest : public ScriptObjectsTest {};

// The owners only have to differ from each other and from 0, because 0 marks an array nobody has
// stamped yet.
constexpr int64_t kOwnerA = 0x1000;
constexpr int64_t kOwnerB = 0x2000;

// The two write paths: compiled code's writable element and the indexed write of variables.
using WritePath = void (*)(RValue* holder, int32_t index, double real);
// A null element means the write was refused, as with a negative index, so nothing is stored.
void write_compiled(RValue* holder, int32_t index, double real)
{
    if (RValue* element = Array_GetWritableElement(holder, index)) *element = RValue_MakeReal(real);
}
// This path returns no element; a refused index is recorded in runtime::g_VariableIndexError
// instead.
void write_indexed(RValue* holder, int32_t index, double real)
{
    RValue value = RValue_MakeReal(real);
    RValue_SetIndexed(holder, &value, nullptr, index);
}
// The name goes into SCOPED_TRACE, so a failure tells which of the two paths broke the shared
// rule.
const std::pair<const char*, WritePath> kWritePaths[] = {{"writable element", write_compiled},
                                                         {"indexed write", write_indexed}};

// Reads the real field without looking at the kind, so tests that care about the kind check it
// separately.
double element(const RValue& holder, int32_t index) { return Array_GetElement(holder.arr, index)->real; }

}  // namespace

// A write copies only when the count is above 1 and the stamp differs from the current owner. Each
// of the three writes below changes one of those conditions.
TEST_F(ArrayWriteTest, SharedArrayOfAnotherOwnerIsCopiedFirstAndASoleHolderIsWrittenInPlace)
{
    for (const auto& [name, write] : kWritePaths) {
        SCOPED_TRACE(name);
        g_CurrentOwner = kOwnerA;
        RValue a = array_of({1, 2, 3});
        RValue b = RValue_MakeUndefined();
        RValue_Copy(&b, &a);  // shared: count 2, stamped by owner A
        RefDynamicArrayOfRValue* original = a.arr;
        ASSERT_EQ(original->refCount, 2);
        ASSERT_EQ(original->owner, kOwnerA);

        g_CurrentOwner = kOwnerB;
        write(&b, 0, 9);
        // The count was 2 and the stamp was owner A while B was writing, so b now points at its
        // own copy.
        ASSERT_NE(b.arr, original);
        EXPECT_EQ(element(a, 0), 1.0);  // the other holder keeps the old contents
        EXPECT_EQ(element(b, 0), 9.0);
        EXPECT_EQ(element(b, 2), 3.0);
        EXPECT_EQ(b.arr->owner, kOwnerB);
        EXPECT_EQ(b.arr->refCount, 1);
        // By moving to the copy, b gave up its reference to the original, which leaves a as the
        // sole holder.
        EXPECT_EQ(original->refCount, 1);

        RefDynamicArrayOfRValue* copy = b.arr;
        write(&b, 1, 8);  // count 1, same owner: no second copy
        EXPECT_EQ(b.arr, copy);
        EXPECT_EQ(element(b, 1), 8.0);

        // A sole holder is written in place even though another owner stamped it.
        g_CurrentOwner = 0x3000;
        write(&a, 2, 7);
        EXPECT_EQ(a.arr, original);
        EXPECT_EQ(element(a, 2), 7.0);
        // Writing in place does not restamp the array: it still belongs to owner A although 0x3000
        // wrote to it.
        EXPECT_EQ(original->owner, kOwnerA);
        drop(&a);
        drop(&b);
    }
}

TEST_F(ArrayWriteTest, SharedArrayIsWrittenInPlaceUnderItsOwnOwnerOrWithTheSwitchOff)
{
    for (const auto& [name, write] : kWritePaths) {
        for (const bool switchOn : {true, false}) {
            SCOPED_TRACE(std::string(name) + (switchOn ? ", same owner" : ", switch off"));
            g_ArrayCopyOnWrite = switchOn;
            g_CurrentOwner = kOwnerA;
            RValue a = array_of({1, 2});
            RValue b = RValue_MakeUndefined();
            RValue_Copy(&b, &a);
            // With the switch on, the matching owner alone prevents the copy. With it off, the
            // owner differs and the count is 2, so only the switch can prevent it.
            if (!switchOn) g_CurrentOwner = kOwnerB;
            write(&b, 0, 5);
            EXPECT_EQ(a.arr, b.arr);
            EXPECT_EQ(element(a, 0), 5.0);  // both holders see the write
            drop(&a);
            drop(&b);
        }
    }
}

TEST_F(ArrayWriteTest, WritesGrowToTheIndexWithRealZeroesAndNegativeIndexesWriteNothing)
{
    for (const auto& [name, write] : kWritePaths) {
        SCOPED_TRACE(name);
        RValue holder = RValue_MakeUndefined();
        write(&holder, 5, 4);  // no array yet: a new one of length 6
        ASSERT_EQ(RValue_Kind(holder), KIND_ARRAY);
        ASSERT_EQ(Array_GetLength(holder.arr), 6);
        // Cells that growth fills in read as real 0 here, whereas Array_SetLength fills new cells
        // with undefined.
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(Array_GetElement(holder.arr, i)->kind, KIND_REAL);
            EXPECT_EQ(element(holder, i), 0.0);
        }
        EXPECT_EQ(element(holder, 5), 4.0);

        write(&holder, 7, 1);  // the length is exactly index + 1, whatever the block holds
        EXPECT_EQ(Array_GetLength(holder.arr), 8);
        EXPECT_EQ(element(holder, 6), 0.0);

        // Cells a shrink released stay in the block; growing over them again reads real zeroes.
        *Array_GetElement(holder.arr, 3) = RValue_MakeReal(7.0);
        ASSERT_TRUE(Array_SetLength(holder.arr, 2));
        write(&holder, 7, 1);
        // Index 7 is left out because the write itself put 1 there. Cell 3 held 7.0 before the
        // shrink, so a stale value would show up at i = 3.
        for (int32_t i = 2; i < 7; ++i) {
            EXPECT_EQ(Array_GetElement(holder.arr, i)->kind, KIND_REAL) << i;
            EXPECT_EQ(element(holder, i), 0.0) << i;
        }

        runtime::g_VariableIndexError = {};
        write(&holder, -1, 3);
        EXPECT_EQ(Array_GetLength(holder.arr), 8);
        drop(&holder);
    }
    RValue holder = array_of({1});
    EXPECT_EQ(Array_GetWritableElement(&holder, -1), nullptr);
    RValue value = RValue_MakeReal(2);
    RValue_SetIndexed(&holder, &value, nullptr, -1);
    EXPECT_TRUE(runtime::g_VariableIndexError.set);
    EXPECT_EQ(runtime::g_VariableIndexError.index, -1);
    // The recorded length is that of this one-element array, so the error describes this call and
    // not the earlier one on eight elements.
    EXPECT_EQ(runtime::g_VariableIndexError.length, 1);
    EXPECT_EQ(Array_GetLength(holder.arr), 1);
}

TEST_F(ArrayWriteTest, AppendingOneElementAtATimeMovesTheBlockOnlyLogarithmicallyOften)
{
    for (const auto& [name, write] : kWritePaths) {
        SCOPED_TRACE(name);
        RValue holder = RValue_MakeUndefined();
        // Counts how often the block's address changes, including the first allocation, since
        // block starts as null.
        int moves = 0;
        const RValue* block = nullptr;
        for (int32_t i = 0; i < 100000; ++i) {
            write(&holder, i, i);
            if (holder.arr->elements != block) ++moves;
            block = holder.arr->elements;
        }
        EXPECT_EQ(Array_GetLength(holder.arr), 100000);
        // This holds only if the block grows in proportion to its size. Adding a fixed 100 cells
        // at a time would need about 1000 moves for 100000 appends.
        EXPECT_LT(moves, 40);
        // Spare room is bounded as well: the capacity must stay below twice the length.
        EXPECT_LT(holder.arr->capacity, 200000);
        for (int32_t i = 0; i < 100000; i += 9999) EXPECT_EQ(element(holder, i), double(i));

        // Popping to a small length gives the block back; the elements kept are unchanged.
        ASSERT_TRUE(Array_SetLength(holder.arr, 10));
        // The capacity falls to exactly the new length, so a large array that was popped down does
        // not keep its old block.
        EXPECT_EQ(holder.arr->capacity, 10);
        EXPECT_EQ(element(holder, 9), 9.0);
        drop(&holder);
    }
}

TEST_F(ArrayWriteTest, TheLargestIntIndexIsAnIndexErrorAndWritesNothing)
{
    // One more than INT32_MAX - 1 would need a length that does not fit: index + 1 must not wrap.
    constexpr int32_t kTop = INT32_MAX;
    for (const auto& [name, write] : kWritePaths) {
        SCOPED_TRACE(name);
        RValue holder = array_of({1, 2});
        write(&holder, kTop, 5);
        // A wrapped index + 1 would be negative, and a negative length empties an array, so an
        // unchanged length of 2 rules that out.
        EXPECT_EQ(Array_GetLength(holder.arr), 2);
        EXPECT_EQ(element(holder, 1), 2.0);
        drop(&holder);
    }
    RValue holder = array_of({1});
    runtime::g_VariableIndexError = {};
    RValue value = RValue_MakeReal(2);
    RValue_SetIndexed(&holder, &value, nullptr, kTop);
    EXPECT_TRUE(runtime::g_VariableIndexError.set);
    // The error carries the index as it was passed, together with the array's length at that time.
    EXPECT_EQ(runtime::g_VariableIndexError.index, kTop);
    EXPECT_EQ(runtime::g_VariableIndexError.length, 1);
    drop(&holder);
}

TEST_F(ArrayWriteTest, ImmutableArraysRefuseEveryWrite)
{
    for (const auto& [name, write] : kWritePaths) {
        SCOPED_TRACE(name);
        RValue holder = array_of({1, 2});
        holder.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
        EXPECT_EQ(error_of([&] { write(&holder, 0, 9); }), "Unable to write to immutable array");
        // Index 4 lies past the end, so this write would have to grow the array first. The refusal
        // must come before the growth, which the length of 2 below confirms.
        EXPECT_EQ(error_of([&] { write(&holder, 4, 9); }), "Unable to write to immutable array");
        EXPECT_EQ(element(holder, 0), 1.0);
        EXPECT_EQ(Array_GetLength(holder.arr), 2);
    }
}

TEST_F(ArrayWriteTest, ReferenceReadCopiesAnArrayOfAnotherOwnerBeforeGrowingIt)
{
    g_CurrentOwner = kOwnerA;
    RValue a = array_of({1, 2, 3});
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    g_CurrentOwner = kOwnerB;
    RValue reference = RValue_MakeUndefined();
    // The two true arguments ask for a reference read, which prepares the element for writing and
    // so follows copy and growth rules of its own.
    ASSERT_TRUE(RValue_GetIndexed(&reference, &b, nullptr, 4, true, true));
    EXPECT_EQ(Array_GetLength(a.arr), 3);  // the other holder's array is not lengthened
    ASSERT_NE(b.arr, a.arr);
    EXPECT_EQ(Array_GetLength(b.arr), 5);
    ASSERT_EQ(reference.kind, KIND_PTR);
    // The reference points straight into b's block, so it is good only until that block moves or
    // is released.
    EXPECT_EQ(reference.ptr, Array_GetElement(b.arr, 4));
    // The reference read hands out a level deeper: the element became an empty array.
    EXPECT_EQ(RValue_Kind(*Array_GetElement(b.arr, 4)), KIND_ARRAY);

    // It copies whenever the stamp differs, even for a sole holder.
    RefDynamicArrayOfRValue* sole = b.arr;
    g_CurrentOwner = 0x3000;
    ASSERT_TRUE(RValue_GetIndexed(&reference, &b, nullptr, 0, true, true));
    // Here b had count 1 and stamp B. An ordinary write would have stayed in place, but the
    // reference read still copies. The old array lost its only holder, so sole is compared as an
    // address and not read.
    EXPECT_NE(b.arr, sole);
}

TEST_F(ArrayWriteTest, CheckedElementAccess)
{
    RValue holder = array_of({1, 2});
    // An array value with no array behind it is built by hand, to check that the null pointer is
    // not followed.
    RValue empty = RValue_MakeUndefined();
    empty.kind = KIND_ARRAY;
    empty.arr = nullptr;
    const RValue real = RValue_MakeReal(3);
    EXPECT_EQ(Array_GetElementChecked(&holder, 1), Array_GetElement(holder.arr, 1));
    EXPECT_EQ(Array_GetElementChecked(&holder, 2), nullptr);  // index == length
    EXPECT_EQ(Array_GetElementChecked(&holder, -1), nullptr);
    EXPECT_EQ(Array_GetElementChecked(&empty, 0), nullptr);
    EXPECT_EQ(Array_GetElementChecked(&real, 0), nullptr);
    const RValue unset = RValue_MakeUnset();
    // Other values that are not arrays give null, but an unset value raises an error.
    EXPECT_EQ(error_of([&] { Array_GetElementChecked(&unset, 0); }), "ARRAY argument is unset");
}

// ---- collector operations ----

TEST_F(ArrayWriteTest, UnreachableArraysAreFreedAndReleaseWhatTheirElementsHold)
{
    // The same expectations hold whether the unreachable arrays are freed on the main thread or on
    // the worker.
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "freed on the worker thread" : "freed on the main thread");
        if (thread) GC_StartThread();
        RValue text = string_value("kept");
        RValue inner = array_of({1});  // also held by global slot 0, so it survives
        Variable_WriteGlobalSlot(0, runtime::kNoArrayIndex, &inner);
        RValue outer = array_of({});
        RValue_Copy(Array_GetWritableElement(&outer, 0), &text);
        RValue_Copy(Array_GetWritableElement(&outer, 1), &inner);
        *Array_GetWritableElement(&outer, 2) = RValue_MakeObject(Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false));
        // Taken after every holder is in place, so that the collection can be seen to remove
        // exactly one reference, the one from outer.
        const int32_t innerCount = inner.arr->refCount;
        CWeakRef* watchOuter = WeakRef_Create(outer.arr);
        CWeakRef* watchInner = WeakRef_Create(inner.arr);
        // The weak references are collected objects themselves, so they are rooted to remain
        // readable after the collection.
        GC_AddRoot(watchOuter);
        GC_AddRoot(watchInner);
        EXPECT_EQ(text.str->refCount, 2);

        GC_CollectAll();
        // The local variable still counts as a reference to outer, but the collector goes by
        // reachability from its roots and a C++ local is not one. For that reason outer is not
        // dropped afterwards.
        EXPECT_EQ(watchOuter->Target(), nullptr);
        EXPECT_EQ(watchInner->Target(), inner.arr);  // reachable through the global object
        // Freeing outer released its cell 0, which takes the string's count from 2 back to the
        // local holder's 1.
        EXPECT_EQ(text.str->refCount, 1);
        EXPECT_EQ(inner.arr->refCount, innerCount - 1);
        if (thread) GC_StopThread();
        drop(&text);
    }
}
