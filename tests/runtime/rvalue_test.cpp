/*
 * Pins down the 16-byte value type: its layout, which kinds hold references, and what copying,
 * releasing and reading from typed memory do to the payload, flags and kind. The ownership tests
 * watch reference counts or a deletion counter while values are copied and released. Strings are
 * freed through their count, arrays outlive a count of zero, and a ptr deletes its target only
 * when its flag says so. Array tests also depend on the global current owner, which a scope guard
 * sets and restores.
 */
#include "runtime/rvalue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "runtime/array.h"
#include "runtime/ref_string.h"

namespace {

// Checks ownership before releasing, so a value that holds no reference is left alone.
void Drop(RValue* v)
{
    if (RValue_OwnsRef(*v)) RValue_Release(v);
}

// Counts deletions of targets owned by ptr values.
struct CountedTarget : runtime::OwnedPtrTarget {
    // The counter is borrowed, so it must outlive the target: the destructor writes through this
    // pointer.
    explicit CountedTarget(int* deletions) : deletions(deletions) {}
    ~CountedTarget() override { ++*deletions; }
    int* deletions;
};

// Sets the global current owner for one block and puts the previous one back, also when a failed
// ASSERT returns early. Scopes nest: leaving the inner one with 0x7002 brings back 0x7001, which
// later checks rely on.
class OwnerScope {
public:
    explicit OwnerScope(int64_t owner) : saved_(g_CurrentOwner) { g_CurrentOwner = owner; }
    ~OwnerScope() { g_CurrentOwner = saved_; }

private:
    int64_t saved_;
};

}  // namespace

TEST(RValue, LayoutIsSixteenBytes)
{
    // 8 payload bytes, then 4 of flags and 4 of kind, with no padding.
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
    // Pointers keep their full width in the payload.
    RValue v = RValue_MakePtr(reinterpret_cast<void*>(uintptr_t(0x123456789ABCull)));
    // The address needs 45 bits, so a payload cut to 32 bits would show.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.ptr), uintptr_t(0x123456789ABCull));
}

TEST(RValue, OnlyStringsArraysAndObjectsOwnSomething)
{
    for (uint32_t kind = 0; kind <= KIND_ITERATOR; ++kind) {
        // A ptr is not in this list although it can own its target: that ownership sits in the
        // value's flags, not in its kind.
        const bool owns = kind == KIND_STRING || kind == KIND_ARRAY || kind == KIND_OBJECT;
        EXPECT_EQ(RValue_KindOwnsRef(kind), owns) << "kind " << kind;
    }
    EXPECT_FALSE(RValue_KindOwnsRef(KIND_UNSET));
    // The mask looks at kind & 31, as the data-structure marks sit above it.
    EXPECT_TRUE(RValue_KindOwnsRef(KIND_MARK_MAP | KIND_STRING));
}

TEST(RValue, KindNames)
{
    const struct {
        uint32_t kind;
        const char* name;
    } cases[] = {
        {KIND_REAL, "number"},   {KIND_STRING, "string"}, {KIND_ARRAY, "array"},      {KIND_PTR, "ptr"},
        {KIND_VEC3, "vec3"},     {KIND_UNDEFINED, "undefined"}, {KIND_OBJECT, "struct"}, {KIND_INT32, "int32"},
        {KIND_VEC4, "vec4"},     {KIND_VEC44, "vec44"},   {KIND_INT64, "int64"},      {KIND_ACCESSOR, "accessor"},
        {KIND_NULL, "null"},     {KIND_BOOL, "bool"},     {KIND_ITERATOR, "iterator"}, {KIND_UNSET, "unknown"},
        {15, "unknown"},         {KIND_MARK_LIST | KIND_REAL, "number"},
    };
    for (const auto& c : cases) {
        RValue v = RValue_MakeUndefined();
        // Only the kind word changes, so the name must come from it alone. Mark bits are ignored:
        // a list mark on a real still reads "number".
        v.kind = c.kind;
        EXPECT_STREQ(RValue_KindName(&v), c.name) << "kind " << c.kind;
    }
}

TEST(RValue, CopyOverwritesAndReleasesTheDestination)
{
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    RValue_InitString(&a, "a");
    RValue_InitString(&b, "b");
    RefString* recordB = b.str;
    RValue keepB = RValue_MakeUndefined();
    // The second reference keeps b's record alive once b is overwritten, so its count can still be
    // read as it drops from 2 to 1.
    RValue_Copy(&keepB, &b);
    EXPECT_EQ(recordB->refCount, 2);

    // The flags are made to differ first, so the comparison after the copy proves that they were
    // copied.
    b.flags = 0;
    a.flags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_WRITABLE;
    RValue_Copy(&b, &a);  // b's record loses one reference
    EXPECT_EQ(recordB->refCount, 1);
    EXPECT_EQ(b.str, a.str);
    EXPECT_EQ(a.str->refCount, 2);
    EXPECT_EQ(b.flags, a.flags);

    // Copying a value onto itself keeps it, even with a single reference.
    RValue_Copy(&keepB, &keepB);
    EXPECT_EQ(recordB->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&keepB), "b");

    // A plain kind replaces the string and copies its 8 payload bytes and kind word.
    RValue big = RValue_MakeInt64(-0x123456789LL);
    big.kind |= KIND_MARK_MAP;
    RValue_Copy(&b, &big);
    // Overwriting b with an integer gave back its reference to a's record, from 2 to 1. From here
    // b owns nothing and needs no Drop.
    EXPECT_EQ(a.str->refCount, 1);
    EXPECT_EQ(b.i64, -0x123456789LL);
    EXPECT_EQ(b.kind, KIND_INT64 | KIND_MARK_MAP);

    Drop(&a);
    Drop(&keepB);
}

TEST(RValue, ArrayCopyAddsReferenceAndStampsOwner_ReleaseKeepsArray)
{
    OwnerScope scope(0x7001);
    RefDynamicArrayOfRValue* array = Array_New();
    RValue held = RValue_MakeUndefined();
    held.kind = KIND_ARRAY;
    // The payload is set by hand, which adds no reference: held takes over the one the new array
    // starts with, so the copy below brings the count to 2.
    held.arr = array;

    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, &held);
    EXPECT_EQ(copy.arr, array);
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(array->owner, 0x7001);

    {
        OwnerScope other(0x7002);  // a stamp is never replaced
        RValue_Release(&copy);
    }
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->owner, 0x7001);
    EXPECT_EQ(copy.arr, array);  // the payload stays: the collector owns the array

    // Releasing an unstamped array stamps it.
    array->owner = 0;
    RValue_Release(&held);
    // At zero the array still exists, unlike a string record, so its fields may be read and the
    // test must free it itself.
    EXPECT_EQ(array->refCount, 0);
    EXPECT_EQ(array->owner, 0x7001);
    Array_Free(array);
}

TEST(RValue, NullReferencePayloadsCopyWithoutReferences)
{
    for (uint32_t kind : {KIND_STRING, KIND_ARRAY, KIND_OBJECT}) {
        RValue source = RValue_MakeUndefined();
        source.kind = kind;
        // Starts as a nonzero real, so a null payload afterwards shows that the copy really wrote
        // it.
        RValue destination = RValue_MakeReal(3.0);
        RValue_Copy(&destination, &source);
        EXPECT_EQ(destination.kind, kind);
        EXPECT_EQ(destination.ptr, nullptr);
        // Also exercises releasing a reference kind whose payload is null.
        Drop(&destination);
    }
}

TEST(RValue, OwningPointerIsDeletedOnceAndCopiesDoNotOwn)
{
    int deletions = 0;
    // Held as the base type, so the address stored in the untyped payload is that of the
    // OwnedPtrTarget part, through which the virtual destructor runs.
    runtime::OwnedPtrTarget* target = new CountedTarget(&deletions);
    RValue owner = RValue_MakePtr(target);
    owner.flags = RVALUE_FLAG_OWNS_PTR;

    RValue_Copy(&owner, &owner);  // copying the owner onto itself keeps it the owner
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(owner.flags, RVALUE_FLAG_OWNS_PTR);

    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, &owner);
    EXPECT_EQ(copy.ptr, target);
    // The copy points at the same target but loses the flag; if both kept it, the target would be
    // deleted twice.
    EXPECT_EQ(copy.flags & RVALUE_FLAG_OWNS_PTR, 0u);
    RValue_Release(&copy);
    EXPECT_EQ(deletions, 0);

    RValue_Release(&owner);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(owner.ptr, nullptr);
    RValue_Release(&owner);  // nothing left to delete
    EXPECT_EQ(deletions, 1);

    // Without the flag a ptr owns nothing.
    int untouched = 0;
    CountedTarget plain(&untouched);
    // The target lives on the stack, so a release that deleted it would be an error, not just a
    // wrong count.
    RValue borrowed = RValue_MakePtr(static_cast<runtime::OwnedPtrTarget*>(&plain));
    RValue_Release(&borrowed);
    EXPECT_EQ(untouched, 0);
}

TEST(RValue, FromTypedSlotConvertsEachDataType)
{
    unsigned char slots[64] = {};
    // Copies bytes, because the odd offsets below are not aligned for these types.
    auto put = [&](size_t at, const auto& item) { std::memcpy(slots + at, &item, sizeof item); };
    const struct {
        int32_t type;
        size_t width;
        uint32_t kind;
        double real;
    } numeric[] = {
        {0, 8, KIND_REAL, 2.5}, {1, 4, KIND_REAL, 0.25}, {2, 4, KIND_REAL, -7.0},
        {3, 8, KIND_REAL, 8589934592.0}, {4, 4, KIND_BOOL, 1.0},
    };
    put(1, 2.5);  // unaligned on purpose
    put(9, 0.25f);
    put(13, int32_t(-7));
    put(17, int64_t(8589934592LL));
    // A bool slot is a 4-byte integer, yet it is read back as the real 1.0.
    put(25, int32_t(1));
    const unsigned char* at = slots + 1;
    for (const auto& c : numeric) {
        RValue out = RValue_MakeUndefined();
        const void* next = RValue_FromTypedSlot(&out, c.type, at);
        // The returned pointer is where the next slot starts: from offset 1, the widths 8, 4, 4, 8
        // and 4 lead to 9, 13, 17, 25 and 29.
        EXPECT_EQ(next, at + c.width) << "type " << c.type;
        EXPECT_EQ(out.kind, c.kind) << "type " << c.type;
        EXPECT_EQ(out.real, c.real) << "type " << c.type;
        at += c.width;
    }

    // A whole value is copied as it is; a string slot shares the record without a new count.
    RValue whole = RValue_MakeInt64(-2);
    // Nonzero flags let the 16-byte comparison below prove that the flags are copied too.
    whole.flags = 7;
    put(32, whole);
    RValue s = RValue_MakeUndefined();
    RValue_InitString(&s, "slot");
    put(48, s.str);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(RValue_FromTypedSlot(&out, 5, slots + 32), slots + 48);
    EXPECT_EQ(std::memcmp(&out, &whole, sizeof out), 0);
    EXPECT_EQ(RValue_FromTypedSlot(&out, 6, slots + 48), slots + 56);
    EXPECT_EQ(out.kind, KIND_STRING);
    EXPECT_EQ(out.str, s.str);
    // The count stays 1, so out only borrows the record. Dropping both out and s would release it
    // twice.
    EXPECT_EQ(s.str->refCount, 1);

    // Type 9 reads nothing and returns the same address, but it does overwrite out with undefined
    // and a zero payload.
    EXPECT_EQ(RValue_FromTypedSlot(&out, 9, slots), slots);
    EXPECT_EQ(out.kind, KIND_UNDEFINED);
    EXPECT_EQ(out.i64, 0);

    // Types without a conversion take no bytes and leave the value untouched.
    for (int32_t type : {7, 8, 10, 15}) {
        RValue untouched = RValue_MakeReal(42.0);
        EXPECT_EQ(RValue_FromTypedSlot(&untouched, type, slots), slots);
        EXPECT_EQ(untouched.kind, KIND_REAL);
        EXPECT_EQ(untouched.real, 42.0);
    }
    Drop(&s);
}
