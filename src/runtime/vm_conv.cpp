// The conversion instruction ("conv") and the string conversions that the comparison and the
// conversion share. Numbers are parsed and printed in the "C" locale (the process never changes
// it). A double that does not fit the integer it is truncated to gives the most negative value of
// that integer; a NaN gives 0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "runtime/error.h"
#include "runtime/object_builtins.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/vm_internal.h"

// A null text is read as the empty string. On failure the result is 0 and *failed is set before
// any error is raised; with report false, that flag is the only way to tell a bad string from a
// real 0.
double VM_StringToReal(const char* text, bool report, bool* failed)
{
    double value = 0;
    const char* s = text != nullptr ? text : "";
    *failed = !String_ToReal(s, &value);
    if (*failed) {
        if (report) VM_ThrowError("unable to convert string \"%s\" to float", s);
        return 0;
    }
    return value;
}

int64_t VM_StringToInt64(const char* text, bool report, bool* failed)
{
    int64_t value = 0;
    const char* s = text != nullptr ? text : "";
    *failed = !String_ToInt64(s, &value);
    if (*failed) {
        if (report) VM_ThrowError("unable to convert string \"%s\" to int64", s);
        return 0;
    }
    return value;
}

// The text is tried as a number first, then as the words true and false in any letter case.
// Numbers use the same threshold as a real source: "0.5" gives false, "0.75" gives true and "-3"
// gives false.
bool VM_StringToBool(const char* text, bool report, bool* failed)
{
    const char* s = text != nullptr ? text : "";
    *failed = false;
    double value = 0;
    if (String_ToReal(s, &value)) return value > 0.5;
    if (strcasecmp(s, "true") == 0) return true;
    if (strcasecmp(s, "false") == 0) return false;
    *failed = true;
    if (report) VM_ThrowError("unable to convert string \"%s\" to bool", s);
    return false;
}

namespace vm {

namespace {

int32_t truncate_int32(double d)
{
    if (std::isnan(d)) return 0;
    // The bounds test the value before truncation, so -2147483648.9 is still accepted and becomes
    // -2147483648, while 2147483648.0 is out of range. The test must precede the cast, because
    // casting an out-of-range double is undefined behaviour.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
}

int64_t truncate_int64(double d)
{
    if (std::isnan(d)) return 0;
    // Both limits are powers of two that a double holds exactly. No double lies between -2^63 - 1
    // and -2^63, so an inclusive lower bound loses nothing here, unlike the int32 version.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

// The source resolved: one of the typed kinds, with its payload.
struct Source {
    int32_t type = kTypeDouble;  // double, float, int32, int64, bool or string
    double real = 0;
    int64_t integer = 0;
    RefString* record = nullptr;  // owns one count while `type` is string
};

// Builds the string through an RValue and hands its str to the caller without releasing it, so the
// caller takes over the count.
RefString* new_record(const char* text)
{
    RValue value = RValue_MakeUndefined();
    RValue_InitString(&value, text);
    return value.str;
}

// Writes the destination entry of type `to` at `p` from the source.
void write_destination(int32_t to, uint8_t* p, Source& s)
{
    char text[64];
    auto as_real = [&]() -> double {
        switch (s.type) {
        case kTypeDouble: return s.real;
        case kTypeFloat: return double(truncate_int32(s.real));
        case kTypeInt32:
        case kTypeInt64: return double(s.integer);
        case kTypeBool: return s.integer != 0 ? 1.0 : 0.0;
        default: {
            bool failed = false;
            // Passing true for report makes a bad string raise, which is why the local flag is not
            // looked at afterwards.
            return VM_StringToReal(s.record != nullptr ? s.record->text : nullptr, true, &failed);
        }
        }
    };
    auto as_int64 = [&]() -> int64_t {
        switch (s.type) {
        case kTypeDouble:
        case kTypeFloat: return truncate_int64(s.real);
        case kTypeInt32:
        case kTypeInt64: return s.integer;
        case kTypeBool: return s.integer != 0 ? 1 : 0;
        default: {
            bool failed = false;
            return VM_StringToInt64(s.record != nullptr ? s.record->text : nullptr, true, &failed);
        }
        }
    };
    auto as_bool = [&]() -> bool {
        switch (s.type) {
        case kTypeDouble:
        case kTypeFloat: return s.real > 0.5;
        case kTypeInt32:
        // Integers count as true only when positive, so -1 gives false. A typed bool entry is
        // tested for nonzero instead.
        case kTypeInt64: return s.integer > 0;
        case kTypeBool: return s.integer != 0;
        default: {
            bool failed = false;
            return VM_StringToBool(s.record != nullptr ? s.record->text : nullptr, true, &failed);
        }
        }
    };
    auto as_text = [&]() -> RefString* {
        switch (s.type) {
        case kTypeDouble:
        // %g keeps six significant digits and drops trailing zeros: 2.50 prints as 2.5 and 1234567
        // as 1.23457e+06.
        case kTypeFloat: std::snprintf(text, sizeof text, "%g", s.real); break;
        case kTypeInt32: std::snprintf(text, sizeof text, "%d", int32_t(s.integer)); break;
        case kTypeInt64: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s.integer)); break;
        case kTypeBool: std::snprintf(text, sizeof text, "%s", s.integer != 0 ? "true" : "false"); break;
        default: {
            RefString* record = s.record;
            s.record = nullptr;  // the count moves into the destination
            return record;
        }
        }
        return new_record(text);
    };
    switch (to) {
    case kTypeDouble:
        // A float source goes through int32 on its way to double and loses its fraction: 2.75
        // becomes 2.0. The float destination below takes s.real directly and keeps 2.75.
        poke(p, s.type == kTypeFloat ? double(truncate_int32(s.real)) : as_real());
        break;
    case kTypeFloat:
        poke(p, float(s.type == kTypeFloat ? s.real : as_real()));
        break;
    case kTypeInt32:
        // Real sources out of range give INT32_MIN, but the other sources go through int64 and
        // keep the low 32 bits. 4294967297 therefore gives 1 as an int64 and INT32_MIN as a
        // double.
        poke(p, s.type == kTypeDouble || s.type == kTypeFloat ? truncate_int32(s.real) : int32_t(uint32_t(uint64_t(as_int64()))));
        break;
    case kTypeInt64:
        poke(p, as_int64());
        break;
    case kTypeBool:
        poke<int32_t>(p, as_bool() ? 1 : 0);
        break;
    case kTypeString:
        poke(p, as_text());
        break;
    case kTypeVariable: {
        RValue value = RValue_MakeUndefined();
        switch (s.type) {
        case kTypeDouble:
        case kTypeFloat:
        // An int32 is stored in a variable as a real, whereas an int64 keeps its own kind.
        case kTypeInt32: value = RValue_MakeReal(s.type == kTypeInt32 ? double(s.integer) : s.real); break;
        case kTypeInt64: value = RValue_MakeInt64(s.integer); break;
        case kTypeBool: value = RValue_MakeBool(s.integer != 0); break;
        default:
            value.kind = KIND_STRING;
            value.str = s.record;
            s.record = nullptr;
            break;
        }
        poke(p, value);
        break;
    }
    default:
        break;
    }
    // A record still held here was only read by the conversion, so its count ends now. The string
    // and variable destinations have already taken theirs and nulled the field.
    if (s.record != nullptr) RefString_Release(s.record);
    s.record = nullptr;
}

// The value of a typed entry (strings share the entry's count).
RValue value_of(int32_t type, const uint8_t* p)
{
    RValue v = RValue_MakeUndefined();
    if (type == kTypeString) {
        v.kind = KIND_STRING;
        v.str = peek<RefString*>(p);
        return v;
    }
    RValue_FromTypedSlot(&v, type, p);
    return v;
}

// Handles the modes with bit 0 or bit 1 set, where the result does not depend on the instruction's
// second type. Bit 0 wins when both are set and pushes the truth value as an int32; otherwise the
// value is converted to a number and pushed as a variable.
uint8_t* convert_dynamic(int32_t mode, int32_t from, uint8_t* sp, VMExecFrame* frame, int32_t size)
{
    RValue v = value_of(from, sp);
    // `v` was read first and shares a string's count with the entry, so the entry is cleared and
    // `v` becomes the holder that is released after the conversion.
    clear_entry(from, sp);
    if (RValue_Kind(v) == KIND_UNSET) {
        JS_ThrowReferenceError("could not find lhs variable on conv");
        return sp + size;
    }
    sp += size;
    if ((mode & 1) != 0) {
        const bool truth = JS_ToBoolean(&v);
        RValue_ReleaseToUndefined(&v);
        return push_int32(frame, sp, truth ? 1 : 0, "DoConv");
    }
    RValue number = RValue_MakeUndefined();
    const int status = JS_ToNumber(&number, &v, false);
    RValue_ReleaseToUndefined(&v);
    // Only status 1 raises the error here. For other nonzero statuses the source is already popped
    // and nothing is pushed.
    if (status != 0) {
        if (status == 1) VM_ThrowError("DoConv - could not convert expr to a number");
        return sp;
    }
    return push_value(frame, sp, number, "DoConv");
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const int32_t from = type1(word), to = type2(word);
    // The mode is bits 8 to 11 of the word, and its low two bits select the dynamic path. A word
    // with 0x200 set there gives mode 2, a conversion to a number.
    const int32_t mode = int32_t((word >> 8) & 0xF);
    if (from > kTypeString || to > kTypeString) {
        VM_Error(frame, "DoConv :: Execution Error");
        return sp;
    }
    const int32_t fromSize = stack_size_of(from), toSize = stack_size_of(to);
    take(frame, sp, from, fromSize, "DoConv");
    if ((mode & 3) != 0) return convert_dynamic(mode, from, sp, frame, fromSize);

    Source s;
    switch (from) {
    case kTypeDouble: s.real = peek<double>(sp); break;
    case kTypeFloat: s.type = kTypeFloat; s.real = double(peek<float>(sp)); break;
    case kTypeInt32: s.type = kTypeInt32; s.integer = peek<int32_t>(sp); break;
    case kTypeInt64: s.type = kTypeInt64; s.integer = peek<int64_t>(sp); break;
    case kTypeBool: s.type = kTypeBool; s.integer = peek<int32_t>(sp); break;
    case kTypeString: s.type = kTypeString; s.record = peek<RefString*>(sp); break;
    default: {
        const RValue v = peek_value(sp);
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        // A bool held in a variable is treated as a double, so it converts to text as a number,
        // while a typed bool entry prints true or false.
        case KIND_BOOL: s.real = v.real; break;
        case KIND_STRING: s.type = kTypeString; s.record = v.str; break;  // the value's count moves
        case KIND_INT32: s.type = kTypeInt32; s.integer = v.i32; break;
        case KIND_PTR:
        case KIND_OBJECT:
        case KIND_INT64: s.type = kTypeInt64; s.integer = v.i64; break;
        case KIND_UNDEFINED:
        case KIND_NULL:
            if (to != kTypeBool) {
                VM_Error(frame, "DoConv :1: illegal undefined/null use");
                return sp;
            }
            s.type = kTypeBool;
            s.integer = v.i32;
            break;
        case KIND_ARRAY:
            VM_Error(frame, "DoConv :1: illegal array use");
            return sp;
        case KIND_UNSET:
            VM_Error(frame, "DoConv :1: Could not find variable");
            return sp;
        default:
            VM_Error(frame, "DoConv :1: Malformed variable");
            return sp;
        }
        break;
    }
    }
    // The destination is staged: a conversion that raises leaves the source on the stack.
    uint8_t* to_entry = sp + fromSize - toSize;
    // Space is checked before the conversion starts, while the source entry still owns its string.
    if (toSize > fromSize) room(frame, sp, toSize - fromSize, "DoConv");
    // The buffer must hold the largest destination entry. Staging is needed because source and
    // destination overlap on the stack.
    uint8_t staged[16];
    try {
        write_destination(to, staged, s);
    } catch (...) {
        // The instruction consumed its source: a string it could not convert is released.
        if (s.record != nullptr) {
            RefString_Release(s.record);
            // The entry is overwritten in its own format, variable or bare string pointer, so that
            // later cleanup of the stack does not release the same record twice.
            if (from == kTypeVariable) {
                poke(sp, RValue_MakeUndefined());
            } else {
                poke<RefString*>(sp, nullptr);
            }
        }
        throw;
    }
    std::memcpy(to_entry, staged, size_t(toSize));
    mark(frame, to_entry, to, toSize);
    return to_entry;
}

}  // namespace vm
