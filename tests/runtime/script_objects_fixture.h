// A clean script-object world for tests of arrays, method values, accessors, weak references and
// variable access: an empty collector registry, fresh variable tables, a global object with four
// slots in the oldest generation (remembered, so it is a root) and the keep-alive container.
// Everything made by a test is freed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace test_objects {

constexpr int32_t kGlobalSlots = 4;

class ScriptObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Variable_InitTables(kGlobalSlots, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        global_ = Struct_Alloc(kGlobalSlots, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        GC_SetNewObjectGeneration(0);
        GC_SetGlobalObject(global_);
        GC_CreateObjectContainer();
    }
    void TearDown() override { reset(); }

    static void reset() { runtime::reset_state(); }

    // A new array value (owned by the collector) holding reals.
    static RValue array_of(std::initializer_list<double> reals)
    {
        RValue value = RValue_MakeUndefined();
        value.kind = KIND_ARRAY;
        value.arr = Array_New();
        Array_SetLength(value.arr, int32_t(reals.size()));
        int32_t i = 0;
        for (double real : reals) *Array_GetElement(value.arr, i++) = RValue_MakeReal(real);
        return value;
    }
    static RValue string_value(const char* text)
    {
        RValue value = RValue_MakeUndefined();
        RValue_InitString(&value, text);
        return value;
    }
    static void drop(RValue* value)
    {
        if (RValue_OwnsRef(*value)) RValue_Release(value);
        *value = RValue_MakeUndefined();
    }
    static int32_t id_of(const char* name) { return Variable_FindOrAddId(name); }
    // The message of the script error that `fn` raises, or "" when it raises none.
    template <typename Fn>
    static std::string error_of(Fn&& fn)
    {
        try {
            fn();
        } catch (const QXVNLException& error) {
            return error.Message();
        }
        return "";
    }

    QXObjectBase* global_ = nullptr;
};

// A stand-in for the world's instance record: a collector object of kind 1 with an id, an object
// index and state bits, freed (deleted) like instances are.
class TestInstance : public QXObjectBase {
public:
    TestInstance(int32_t id, int32_t objectIndex) : QXObjectBase(0, KIND_UNSET), id(id), objectIndex(objectIndex)
    {
        RegisterWithCollector(OBJECT_KIND_INSTANCE);
    }
    void Free(bool keepMap) override
    {
        QXObjectBase_FreeMembers(this, keepMap, nullptr);
        delete this;
    }
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override
    {
        QXObjectBase_FreeMembers(this, keepMap, list);
        delete this;
    }

    int32_t id;
    int32_t objectIndex;
    uint32_t state = 0;
    double x = 0;
};

}  // namespace test_objects
