// Test helpers that read and write an object's accessor properties through the real "Property"
// members of its prototype. Fixtures take them by deriving from `PropertyAccess`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/array.h"
#include "runtime/object_base.h"
#include "runtime/property.h"
#include "runtime/rvalue.h"
#include "runtime/variable_registry.h"

namespace test_properties {

struct PropertyAccess {
    // The Property object of member `name` of the object's prototype, or null.
    static QXObjectBase* property(QXObjectBase* o, const char* name)
    {
        if (o == nullptr || o->prototype == nullptr) return nullptr;
        RValue* cell = o->prototype->FindMemberByName(name);
        return cell != nullptr ? Property_FromValue(cell) : nullptr;
    }
    static RValue get(QXObjectBase* o, const char* name, int32_t index = runtime::kNoArrayIndex)
    {
        RValue r = RValue_MakeUndefined();
        QXObjectBase* p = property(o, name);
        EXPECT_NE(p, nullptr) << name;
        if (p != nullptr) Property_Get(p, o, index, &r);
        return r;
    }
    // Takes `value` (released afterwards).
    static void set(QXObjectBase* o, const char* name, RValue value, int32_t index = runtime::kNoArrayIndex)
    {
        QXObjectBase* p = property(o, name);
        EXPECT_NE(p, nullptr) << name;
        if (p != nullptr) Property_Set(p, o, index, &value);
        RValue_Release(&value);
    }
    // A new array value of the reals, for writing array properties.
    static RValue reals(std::vector<double> values)
    {
        RValue v = RValue_MakeUndefined();
        RefDynamicArrayOfRValue* a = Array_New();
        v.kind = KIND_ARRAY;
        v.arr = a;
        Array_SetLength(a, int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i) *Array_GetElement(a, int32_t(i)) = RValue_MakeReal(values[i]);
        return v;
    }
};

}  // namespace test_properties
