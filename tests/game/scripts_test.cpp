// The game's script library called as the game's routines call it.
#include <gtest/gtest.h>

#include <vector>

#include "game_runtime.h"
#include "routines.h"
#include "runtime/conversions.h"
#include "runtime/runtime_state.h"

namespace {

double approach(std::vector<RValue> args)
{
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    vnl_Script_approach(nullptr, nullptr, &result, int32_t(pointers.size()), pointers.data());
    const double out = RValue_ToReal(&result);
    RValue_Release(&result);
    return out;
}

TEST(GameScripts, ApproachMovesTowardTheTargetAndNeverPassesIt)
{
    struct Case {
        double value, target, amount, expected;
    };
    const Case cases[] = {
        {3, 10, 4, 7}, {8, 10, 4, 10}, {10, 10, 4, 10}, {15, 10, 4, 11},
        {5, 10, 0, 5},
        {9.999995, 10, 0, 10},   // equal within the epsilon: the larger of value - 0 and target
        {3, 10, -2, 1},          // a negative amount moves away
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(approach({RValue_MakeReal(c.value), RValue_MakeReal(c.target), RValue_MakeReal(c.amount)}),
                         c.expected)
            << c.value << " " << c.target << " " << c.amount;
    runtime::reset_state();
}

}  // namespace
