#include "runtime/array.h"

#include <gtest/gtest.h>

#include "runtime/ref_string.h"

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

    Array_AddRef(array);
    Array_AddRef(array);
    Array_Release(array);
    EXPECT_EQ(array->refCount, 2);
    Array_Free(array);
}

TEST(Array, StampOwnerOnlyWhenUnowned)
{
    const int64_t saved = g_CurrentOwner;
    RefDynamicArrayOfRValue* array = Array_New();
    g_CurrentOwner = int64_t(0xFFFFFFFF80001000ull);  // a sign-extended self keeps all 64 bits
    Array_StampOwner(array);
    EXPECT_EQ(array->owner, int64_t(0xFFFFFFFF80001000ull));
    g_CurrentOwner = 5;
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
    EXPECT_EQ(shared.str->refCount, 3);

    ASSERT_TRUE(Array_SetLength(array, 5));  // growth keeps the old cells
    EXPECT_EQ(Array_GetElement(array, 1)->real, 9.0);
    EXPECT_EQ(Array_GetElement(array, 4)->kind, KIND_UNDEFINED);

    ASSERT_TRUE(Array_SetLength(array, 2));  // element 2 is released
    EXPECT_EQ(shared.str->refCount, 2);
    EXPECT_EQ(Array_GetLength(array), 2);

    ASSERT_TRUE(Array_SetLength(array, -4));  // a negative length empties it
    EXPECT_EQ(Array_GetLength(array), 0);
    EXPECT_EQ(array->elements, nullptr);
    EXPECT_EQ(shared.str->refCount, 1);

    ASSERT_TRUE(Array_SetLength(array, 1));
    RValue_Copy(Array_GetElement(array, 0), &shared);
    Array_Free(array);  // releases its elements
    EXPECT_EQ(shared.str->refCount, 1);
    RValue_Release(&shared);
}
