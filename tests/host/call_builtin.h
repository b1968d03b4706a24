// Calls a registered builtin by name with real arguments, as compiled code does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "runtime/builtin_table.h"
#include "runtime/rvalue.h"

namespace host_test {

// The builtin must be registered; its result is returned as it stands (arrays are the caller's).
// The arguments are the caller's.
inline RValue call_builtin_with(const char* name, CInstance* self, std::vector<RValue>& args)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(self, self, result, int32_t(pointers.size()), id, pointers.data());
    return result;
}

inline RValue call_builtin(const char* name, CInstance* self, std::vector<double> reals)
{
    std::vector<RValue> args;
    for (double d : reals) args.push_back(RValue_MakeReal(d));
    return call_builtin_with(name, self, args);
}

}  // namespace host_test
