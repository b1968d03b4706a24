// A clean runtime for the data-structure tests: empty pools, a global object, the keep-alive
// container (the proxies' root set) and the "DS.." family registered; builtins are called through
// the builtin table as compiled code calls them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_state.h"
#include "data/ds_builtins.h"
#include "data/ds_pools.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"

namespace ds_test {

// A value released when it goes.
struct Value {
    RValue v = RValue_MakeUndefined();
    Value(double d) : v(RValue_MakeReal(d)) {}                // NOLINT: numbers read naturally in calls
    Value(int i) : v(RValue_MakeReal(i)) {}                   // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    Value(const RValue& raw, bool copy)
    {
        if (copy) RValue_Copy(&v, &raw);
        else v = raw;
    }
    Value(const Value& other) { RValue_Copy(&v, &other.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Release(&v); }
    static Value int32(int32_t i) { return Value(RValue_MakeInt32(i), false); }
    static Value boolean(bool b) { return Value(RValue_MakeBool(b), false); }
    static Value undefined() { return Value(RValue_MakeUndefined(), false); }
    uint32_t kind() const { return RValue_Kind(v); }
    std::string text() const { return runtime::text_form(v); }
};

// An array value holding copies of the values.
inline Value array(std::vector<Value> elements)
{
    RValue a = RValue_MakeUndefined();
    a.kind = KIND_ARRAY;
    a.arr = Array_New();
    Array_SetLength(a.arr, int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) RValue_Copy(Array_GetElement(a.arr, int32_t(i)), &elements[i].v);
    return Value(a, false);
}

inline Value call(const char* name, std::vector<Value> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (Value& a : args) pointers.push_back(&a.v);
    Value result = Value::undefined();
    Builtin_CallByIndex(nullptr, nullptr, result.v, int32_t(pointers.size()), id, pointers.data());
    return result;
}

inline double real(const char* name, std::vector<Value> args = {}) { return call(name, std::move(args)).v.real; }
inline std::string text(const char* name, std::vector<Value> args = {}) { return call(name, std::move(args)).text(); }

// The message of the script error the call raises, or "no error".
inline std::string error_of(const char* name, std::vector<Value> args)
{
    try {
        call(name, std::move(args));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "no error";
}

class DsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Variable_InitTables(4, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        global_ = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        GC_SetNewObjectGeneration(0);
        GC_SetGlobalObject(global_);
        GC_CreateObjectContainer();
        DS_RegisterBuiltins();
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        data::reset_state();
        runtime::reset_state();
    }

    QXObjectBase* global_ = nullptr;
};

}  // namespace ds_test
