// The "Math.." family's table: every name in its numbering order with its argument count and its
// routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/math_family.h"
#include "builtins/math_family_list.h"
#include "builtins/string_builtins.h"

namespace {

// Checks the row list that builtins::math_family_rows hands out against the shared expected list.
// One test compares names and argument counts position by position, so a moved row fails as surely
// as a missing one; the other picks out the text builtins by name and checks that they have
// routines.
const auto& kExpected = builtins_test::kMathFamilyList;

TEST(MathFamily, ListsEveryNameInOrderWithItsArgumentCount)
{
    int32_t count = 0;
    const runtime::BuiltinRow* rows = builtins::math_family_rows(&count);
    ASSERT_EQ(count, 138);
    // The loop below indexes both lists with one counter, so unequal lengths must stop the test
    // here.
    ASSERT_EQ(static_cast<size_t>(count), sizeof kExpected / sizeof kExpected[0]);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(rows[i].name, kExpected[i].name) << "row " << i;
        EXPECT_EQ(rows[i].argCount, kExpected[i].argCount) << kExpected[i].name;
        EXPECT_NE(rows[i].routine, nullptr) << kExpected[i].name;
    }
    // array_length_1d is array_length under a second name.
    EXPECT_EQ(rows[22].routine, rows[23].routine);
}

TEST(MathFamily, EveryTextBuiltinHasItsRoutine)
{
    int32_t count = 0;
    const runtime::BuiltinRow* rows = builtins::math_family_rows(&count);
    int32_t textRows = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = rows[i].name;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        const bool text = name.rfind("string", 0) == 0 || name == "real" || name == "bool" || name == "int64" ||
                          name == "ptr" || name == "chr" || name == "ansi_char" || name == "ord";
        if (!text) continue;
        ++textRows;
        EXPECT_NE(rows[i].routine, nullptr) << name;
    }
    EXPECT_EQ(textRows, 32);
    EXPECT_EQ(rows[112].routine, &builtins::Fstring_upper);
}

}  // namespace
