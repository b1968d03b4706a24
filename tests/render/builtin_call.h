// Calls builtins by name through the builtin table, as compiled code does, with values that free
// their arrays when they go (nothing collects arrays in these tests).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gpu_session.h"
#include "render/light_builtins.h"
#include "render/matrix_builtins.h"
#include "render/vertex_format_builtins.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/rvalue.h"

namespace render_test {

// A value that owns the array it holds.
class Value {
public:
    Value() : v_(RValue_MakeUndefined()) {}
    Value(double d) : v_(RValue_MakeReal(d)) {}  // NOLINT: numbers read naturally in calls
    static Value array(std::initializer_list<double> reals) { return from_reals(reals, true); }
    static Value from_reals(const std::vector<double>& reals, bool with_record)
    {
        Value value;
        value.v_.kind = KIND_ARRAY;
        value.v_.arr = nullptr;
        if (!with_record) {
            return value;  // an array value that holds no array record
        }
        RefDynamicArrayOfRValue* a = Array_New();
        Array_SetLength(a, static_cast<int32_t>(reals.size()));
        for (size_t i = 0; i < reals.size(); ++i) {
            *Array_GetElement(a, static_cast<int32_t>(i)) = RValue_MakeReal(reals[i]);
        }
        value.v_.arr = a;
        return value;
    }
    // Copies get their own array (of reals: the only arrays these tests pass).
    Value(const Value& other) : v_(other.v_)
    {
        if (RValue_Kind(v_) == KIND_ARRAY) {
            v_ = RValue_MakeUndefined();
            *this = from_reals(other.reals(), other.v_.arr != nullptr);
        }
    }
    Value& operator=(Value other)
    {
        std::swap(v_, other.v_);
        return *this;
    }
    ~Value()
    {
        if (RValue_Kind(v_) == KIND_ARRAY && v_.arr != nullptr) {
            Array_Free(v_.arr);
        }
    }

    RValue& raw() { return v_; }
    const RValue& raw() const { return v_; }
    double real() const { return v_.real; }
    // The reals of an array result; empty for any other kind.
    std::vector<double> reals() const
    {
        std::vector<double> out;
        if (RValue_Kind(v_) == KIND_ARRAY && v_.arr != nullptr) {
            for (int32_t i = 0; i < Array_GetLength(v_.arr); ++i) {
                out.push_back(Array_GetElement(v_.arr, i)->real);
            }
        }
        return out;
    }

private:
    RValue v_;
};

// Registers the renderer's builtin groups of this suite, unless the table has them already (the
// runtime's reset empties it).
inline void register_render_builtins()
{
    int32_t id = -1;
    if (Function_LookupByName("matrix_build_identity", &id)) return;
    render::register_matrix_builtins();
    render::register_matrix_stack_builtins();
    render::register_vertex_format_builtins();
    render::register_light_builtins();
}

// Calls builtin `name` with `args`; the builtin must be registered.
inline Value call(const char* name, std::vector<Value> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (Value& a : args) {
        pointers.push_back(&a.raw());
    }
    Value result;
    Builtin_CallByIndex(nullptr, nullptr, result.raw(), static_cast<int32_t>(pointers.size()), id,
                        pointers.data());
    return result;
}

// The message of the runtime error the call raises, or "" when it raises none.
inline std::string error_of(const char* name, std::vector<Value> args = {})
{
    try {
        call(name, std::move(args));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

}  // namespace render_test
