// Equality and relational comparison of the object runtime (declared in object_values.h):
// abstract and strict equality, less-than with primitive conversion, and SameValue.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/utf8.h"
#include "runtime/error.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"

namespace {

bool is_number_kind(uint32_t kind) { return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64; }

double number_of(const RValue& value)
{
    switch (RValue_Kind(value)) {
    case KIND_INT32: return value.i32;
    case KIND_INT64: return static_cast<double>(value.i64);
    default: return value.real;  // real and bool
    }
}

// Byte-for-byte equality of two string values; a string without a record is the empty text.
bool same_text(const RValue& x, const RValue& y)
{
    const int32_t xLength = x.str != nullptr && x.str->text != nullptr ? x.str->length : 0;
    const int32_t yLength = y.str != nullptr && y.str->text != nullptr ? y.str->length : 0;
    if (xLength != yLength) return false;
    return xLength == 0 || std::memcmp(x.str->text, y.str->text, static_cast<size_t>(xLength)) == 0;
}

// Owns a converted operand for the length of a comparison.
struct Operand {
    RValue value = RValue_MakeUndefined();
    Operand() = default;
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;
    ~Operand() { RValue_ReleaseToUndefined(&value); }
};

int set_equal(RValue* result, bool equal)
{
    *result = RValue_MakeReal(equal ? 1.0 : 0.0);
    return JS_STATUS_DONE;
}

// Decodes the code point at `*p` (UTF-8) with the runner's decoder and moves past it.
uint32_t next_code_point(const unsigned char** p) { return platform::utf8_decode(p); }

// x < y for two texts: a prefix is less than the longer text; otherwise the first code points
// that differ decide.
bool text_less(const char* x, const char* y)
{
    const auto* a = reinterpret_cast<const unsigned char*>(x ? x : "");
    const auto* b = reinterpret_cast<const unsigned char*>(y ? y : "");
    for (;;) {
        if (*b == 0) return false;  // y is a prefix of x (or equal)
        if (*a == 0) return true;   // x is a proper prefix of y
        const uint32_t ca = next_code_point(&a);
        const uint32_t cb = next_code_point(&b);
        if (ca != cb) return ca < cb;
    }
}

}  // namespace

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    const uint32_t kx = RValue_Kind(*x);
    const uint32_t ky = RValue_Kind(*y);
    const bool xNumeric = is_number_kind(kx) || kx == KIND_BOOL;
    const bool yNumeric = is_number_kind(ky) || ky == KIND_BOOL;
    if (xNumeric && yNumeric) return number_of(*x) == number_of(*y);  // NaN != NaN, +0 == -0
    if (kx != ky) return false;
    switch (kx) {
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_STRING:
        return same_text(*x, *y);
    case KIND_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

bool JS_SameValue(const RValue* x, const RValue* y)
{
    const uint32_t kind = RValue_Kind(*x);
    if (kind != RValue_Kind(*y)) return false;
    switch (kind) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        return number_of(*x) == number_of(*y);
    case KIND_STRING:
        return same_text(*x, *y);
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

int JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y)
{
    const uint32_t kx = RValue_Kind(*x);
    const uint32_t ky = RValue_Kind(*y);

    // Numbers of every numeric kind are one kind here, as they are for strict equality: a value
    // that is strictly equal to another must also be equal to it.
    if (is_number_kind(kx) && is_number_kind(ky)) return set_equal(result, number_of(*x) == number_of(*y));
    if (kx == ky) {
        switch (kx) {
        case KIND_STRING: return set_equal(result, same_text(*x, *y));
        case KIND_UNDEFINED:
        case KIND_NULL: return set_equal(result, true);
        case KIND_OBJECT: return set_equal(result, x->obj == y->obj);
        case KIND_BOOL: return set_equal(result, (x->real != 0.0) == (y->real != 0.0));
        default: return set_equal(result, false);
        }
    }
    if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
        return set_equal(result, true);
    }

    Operand converted;
    if (is_number_kind(kx) && ky == KIND_STRING) {
        const int status = JS_ToNumber(&converted.value, y, false);
        if (status == JS_STATUS_EXCEPTION) return status;
        if (status != JS_STATUS_DONE) {
            VM_ThrowError("Failed to convert right-hand-side of == to a number.");
            return status;
        }
        return JS_AbstractEquals(result, x, &converted.value);
    }
    if ((kx == KIND_STRING && is_number_kind(ky)) || kx == KIND_BOOL) {
        const int status = JS_ToNumber(&converted.value, x, false);
        if (status == JS_STATUS_EXCEPTION) return status;
        if (status != JS_STATUS_DONE) {
            VM_ThrowError("Failed to convert left-hand-side of == to a number.");
            return status;
        }
        return JS_AbstractEquals(result, &converted.value, y);
    }
    if (ky == KIND_BOOL) {
        const int status = JS_ToNumber(&converted.value, y, false);
        if (status != JS_STATUS_DONE) return status;
        return JS_AbstractEquals(result, x, &converted.value);
    }
    if ((kx == KIND_STRING || is_number_kind(kx)) && ky == KIND_OBJECT) {
        const int status = F_JS_ToPrimitive(&converted.value, y, JS_HINT_DEFAULT);
        if (status == JS_STATUS_EXCEPTION) return status;
        if (status != JS_STATUS_DONE) {
            VM_ThrowError("Failed to convert right-hand-side of == to a primitive.");
            return status;
        }
        return JS_AbstractEquals(result, x, &converted.value);
    }
    if (kx == KIND_OBJECT && (ky == KIND_STRING || is_number_kind(ky))) {
        int status = F_JS_ToPrimitive(&converted.value, x, JS_HINT_DEFAULT);
        if (status == JS_STATUS_FAILED) status = F_JS_ToPrimitive(&converted.value, x, JS_HINT_DEFAULT);
        if (status == JS_STATUS_EXCEPTION) return status;
        if (status != JS_STATUS_DONE) {
            VM_ThrowError("Failed to convert left-hand-side of == to a primitive.");
            return status;
        }
        return JS_AbstractEquals(result, &converted.value, y);
    }
    return set_equal(result, false);
}

int JS_LessThan(RValue* result, const RValue* x, const RValue* y, bool leftFirst)
{
    Operand px;
    Operand py;
    const RValue* first = leftFirst ? x : y;
    const RValue* second = leftFirst ? y : x;
    Operand& firstOut = leftFirst ? px : py;
    Operand& secondOut = leftFirst ? py : px;
    int status = F_JS_ToPrimitive(&firstOut.value, first, JS_HINT_NUMBER);
    if (status == JS_STATUS_DONE) status = F_JS_ToPrimitive(&secondOut.value, second, JS_HINT_NUMBER);
    if (status == JS_STATUS_EXCEPTION) return status;
    if (status != JS_STATUS_DONE) {
        VM_ThrowError("Comparison failed to convert left argument to primitive value.");
        return status;
    }

    if (RValue_Kind(px.value) == KIND_STRING && RValue_Kind(py.value) == KIND_STRING) {
        *result = RValue_MakeReal(text_less(RValue_StringText(&px.value), RValue_StringText(&py.value)) ? 1.0 : 0.0);
        return JS_STATUS_DONE;
    }
    Operand nx;
    Operand ny;
    status = JS_ToNumber(&nx.value, &px.value, false);
    if (status == JS_STATUS_DONE) status = JS_ToNumber(&ny.value, &py.value, false);
    if (status != JS_STATUS_DONE) return status;
    // A hexadecimal text may read as an int64.
    const double a = number_of(nx.value);
    const double b = number_of(ny.value);
    if (std::isnan(a) || std::isnan(b)) {
        *result = RValue_MakeUndefined();
        return JS_STATUS_DONE;
    }
    // Equal values (+0 and -0 included) and the infinities fall out of the plain comparison.
    *result = RValue_MakeReal(a < b ? 1.0 : 0.0);
    return JS_STATUS_DONE;
}
