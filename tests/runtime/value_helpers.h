// Small value helpers for runtime tests: a string value released at the end of its scope, an
// array value wrapping an array without a reference, and the message of the script error a call
// raises.
#pragma once

#include <functional>
#include <string>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace test_values {

// A string value released at the end of the scope.
struct Str {
    RValue v;
    explicit Str(const char* text) { RValue_InitString(&v, text); }
    ~Str() { RValue_Release(&v); }
    Str(const Str&) = delete;
    Str& operator=(const Str&) = delete;
};

// An array value pointing at `array` (no reference is taken; the caller frees the array).
inline RValue ArrayValue(RefDynamicArrayOfRValue* array)
{
    RValue v;
    v.arr = array;
    v.flags = 0;
    v.kind = KIND_ARRAY;
    return v;
}

// The message of the script error `f` raises, or "no error".
inline std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "no error";
}

}  // namespace test_values
