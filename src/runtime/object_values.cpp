// Number conversion of values (ToNumber) and the toString call of the text form; see the header
// for what is covered before the object runtime exists.
#include "runtime/object_values.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/string_parse.h"
#include "runtime/variable_registry.h"

namespace {

// NaN with every mantissa bit set: the value the number conversion gives for text that is not a
// number.
double text_nan()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decodes one UTF-8 sequence at `p`; `*length` gets its byte count. Malformed bytes decode as
// 0xFFFFFFFF (not white space) of length 1.
uint32_t decode_utf8(const unsigned char* p, int* length)
{
    const unsigned char lead = p[0];
    int count = 1;
    uint32_t code = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        count = 4;
        code = lead & 0x07;
    } else if (lead >= 0xE0) {
        count = lead < 0xF0 ? 3 : 0;
        code = lead & 0x0F;
    } else if (lead >= 0xC0) {
        count = 2;
        code = lead & 0x1F;
    } else if (lead >= 0x80) {
        count = 0;
    }
    for (int i = 1; i < count; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            count = 0;
            break;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (count == 0) {
        *length = 1;
        return 0xFFFFFFFF;
    }
    *length = count;
    return code;
}

const char* skip_white_space(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int length = 1;
        if (!Char_IsWhiteSpace(decode_utf8(p, &length))) break;
        p += length;
    }
    return reinterpret_cast<const char*>(p);
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void text_to_number(RValue* result, const char* text, bool int64Wanted)
{
    const char* p = skip_white_space(text ? text : "");
    if (*p == '\0') {
        *result = RValue_MakeReal(0.0);
        return;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Digits up to the first other character, kept modulo 2^64.
        uint64_t value = 0;
        const char* digits = p + 2;
        const char* q = digits;
        for (int d; (d = hex_digit_value(*q)) >= 0; ++q) value = (value << 4) | static_cast<uint64_t>(d);
        if (q == digits) {
            *result = RValue_MakeReal(text_nan());
        } else if (int64Wanted || value > 0x7FFFFFFF) {
            *result = RValue_MakeInt64(static_cast<int64_t>(value));
        } else {
            *result = RValue_MakeReal(static_cast<double>(value));
        }
        return;
    }
    const double inf = std::numeric_limits<double>::infinity();
    if (std::strncmp(p, "+Infinity", 9) == 0 || std::strncmp(p, "Infinity", 8) == 0) {
        *result = RValue_MakeReal(inf);
        return;
    }
    if (std::strncmp(p, "-Infinity", 9) == 0) {
        *result = RValue_MakeReal(-inf);
        return;
    }
    double value = text_nan();
    if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        double parsed = 0.0;
        const char* end = runtime::parse_real_prefix(p, &parsed);
        if (end != p && *skip_white_space(end) == '\0') value = parsed;
    }
    *result = RValue_MakeReal(value);
}

}  // namespace

int JS_ToNumber(RValue* result, const RValue* value, bool int64Wanted)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        *result = RValue_MakeReal(value->real);
        break;
    case KIND_INT32:
        *result = RValue_MakeReal(value->i32);
        break;
    case KIND_INT64:
        *result = RValue_MakeReal(static_cast<double>(value->i64));
        break;
    case KIND_NULL:
        *result = RValue_MakeReal(0.0);
        break;
    case KIND_UNDEFINED:
        *result = RValue_MakeReal(std::numeric_limits<double>::quiet_NaN());
        break;
    case KIND_STRING:
        text_to_number(result, RValue_StringText(value), int64Wanted);
        break;
    case KIND_OBJECT:
        // Instances (their id) and the primitive value of other objects come with the object
        // runtime; until then only the null object has a number.
        *result = RValue_MakeReal(value->obj == nullptr ? 0.0 : std::numeric_limits<double>::quiet_NaN());
        break;
    default:
        break;
    }
    return JS_STATUS_DONE;
}

bool runtime::call_to_string(QXObjectBase* object, RValue* result)
{
    // The member "toString" of the object, else of its prototype (the struct text form of plain
    // structs lives on their shared prototype); no cell is created when neither has one.
    const int32_t id = Variable_FindId("toString");
    if (id < 0) return false;
    for (QXObjectBase* holder : {object, object->prototype}) {
        RValue* cell = (holder != nullptr && holder->members != nullptr) ? holder->FindMemberCell(id) : nullptr;
        if (cell != nullptr && RValue_Kind(*cell) != KIND_UNSET) return call_method(object, cell, result);
    }
    return false;
}
