// Conversions of the object runtime: ToPrimitive with the object's default value, ToNumber (with
// the number reading of texts), ToInt32 and ToUint32, ToString and ToBoolean; and the toString
// call of the text form.
#include "runtime/object_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/utf8.h"
#include "runtime/error.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/object_properties.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"
#include "runtime/string_parse.h"
#include "runtime/variable_registry.h"

namespace {

// NaN with every mantissa bit set: the value the number conversion gives for text that is not a
// number.
double text_nan()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double value;
    // Copying the bytes keeps the exact bit pattern; a pointer cast would break the aliasing
    // rules, and a numeric conversion would give a large ordinary number instead of a NaN.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decodes one UTF-8 sequence at `p` with the runner's decoder; `*length` gets its byte count.
uint32_t decode_utf8(const unsigned char* p, int* length)
{
    // The decoder advances the pointer it is given, so it works on a copy and the distance moved
    // is the sequence's byte count.
    const unsigned char* next = p;
    const uint32_t code = platform::utf8_decode(&next);
    *length = static_cast<int>(next - p);
    return code;
}

// Steps by whole code points because white space may take several bytes. Returns the first other
// character or the terminator, so a caller can test for "nothing left" with one compare.
// text_to_number uses it on both sides of a number. The text must not be null.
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

void text_to_number(RValue* result, const char* text, bool int64Wanted)
{
    const char* p = skip_white_space(text ? text : "");
    if (*p == '\0') {
        *result = RValue_MakeReal(0.0);
        return;
    }
    // Tested before the decimal branch, which would also accept the leading '0'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Digits up to the first other character, kept modulo 2^64; what follows them is not
        // looked at.
        uint64_t value = 0;
        const char* digits = p + 2;
        const char* q = digits;
        // Each digit shifts the earlier ones up by four bits: "0x1F" goes 1, then 16 + 15 = 31.
        // Past sixteen digits the highest bits fall off the top.
        for (int d; (d = runtime::hex_digit_value(*q)) >= 0; ++q) value = (value << 4) | static_cast<uint64_t>(d);
        // No digit at all, as in "0x", is NaN. 0x7FFFFFFF still gives a real, while 0x80000000
        // gives an int64 of 2147483648; sixteen F digits have the top bit set and come out as -1.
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
    // The first character decides whether the decimal reader is asked at all; a text starting with
    // a letter keeps the NaN set above.
    if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        double parsed = 0.0;
        const char* end = runtime::parse_real_prefix(p, &parsed);
        // Both tests are needed: the reader must have consumed something, and only white space may
        // remain. "12 " gives 12, but "12px" stays NaN.
        if (end != p && *skip_white_space(end) == '\0') value = parsed;
    }
    *result = RValue_MakeReal(value);
}

// Decides both which values F_JS_ToPrimitive copies straight through and which answers of a
// toString or valueOf call are accepted. Arrays, objects and unset values are not primitive.
bool is_primitive(const RValue& value)
{
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
        return true;
    default:
        return false;
    }
}

// One try of JS_DefaultValue: reads member `name` and calls it when it is callable. True with
// the primitive result in `result`; false when the member gives no primitive value.
bool try_conversion_member(QXObjectBase* object, const char* name, RValue* result)
{
    RValue member = RValue_MakeUnset();
    JS_Get(object, &member, name);  // borrowed: no reference taken
    RValue callable = RValue_MakeUndefined();
    // Either branch leaves `callable` owning its value, so one release fits both. An unset member
    // leaves it undefined, which JS_IsCallable answers with false; an unset kind would make it
    // raise an error.
    if (AccessorPair_FromValue(&member) != nullptr) {
        Accessor_Get(object, &callable, &member);  // owned
    } else if (RValue_Kind(member) != KIND_UNSET) {
        RValue_Copy(&callable, &member);
    }
    // Releases the callable on every way out, including a script error thrown by the callable test
    // or by the call itself.
    struct Guard {
        RValue* value;
        ~Guard() { RValue_ReleaseToUndefined(value); }
    } guard{&callable};

    if (!JS_IsCallable(&callable)) return false;
    RValue answer = RValue_MakeUndefined();
    Method_Call(object, object, &answer, Method_FromValue(&callable), 0, nullptr);
    // A primitive answer is handed over by plain assignment, reference included, so it must not be
    // released here. Any other answer is dropped below, and JS_DefaultValue goes on to the other
    // member.
    if (is_primitive(answer)) {
        *result = answer;
        return true;
    }
    RValue_ReleaseToUndefined(&answer);
    return false;
}

// Whether a hint asks for the "toString" member first.
bool string_first(const QXObjectBase* object, int hint)
{
    // Explicit hints are settled first, so the class name matters only for the default hint:
    // "Date" objects then try toString first, all others valueOf.
    if (hint == JS_HINT_STRING) return true;
    if (hint == KIND_REAL || hint == KIND_INT32 || hint == KIND_INT64) return false;
    return object->className != nullptr && std::strcmp(object->className, "Date") == 0;
}

// Shared body of JS_ToInt32 and JS_ToUint32: convert to a number, cut the fraction, wrap into 0 to
// 2^32 - 1, then shift the upper half down for the signed form.
int to_int32_or_uint32(RValue* result, const RValue* value, bool signedResult)
{
    // The preset 0 is the answer for kinds that JS_ToNumber does not handle, since it leaves its
    // result untouched for them and still reports done.
    RValue number = RValue_MakeReal(0.0);
    const int status = JS_ToNumber(&number, value, false);
    if (status != JS_STATUS_DONE) return status;
    const double x = RValue_Kind(number) == KIND_INT64 ? static_cast<double>(number.i64) : number.real;
    // Must come before the wrapping, because fmod of an infinity is NaN.
    if (!std::isfinite(x)) {
        *result = RValue_MakeReal(0.0);
        return JS_STATUS_DONE;
    }
    // Modulo 2^32 of the whole part: fmod is exact, so numbers beyond 2^63 wrap correctly too.
    double wrapped = std::fmod(std::trunc(x), 4294967296.0);
    // fmod keeps the sign of its first argument, so -1 stays -1 and becomes 4294967295 here. The
    // signed form then takes 2^32 off again and gives -1; likewise 3000000000 becomes -1294967296.
    if (wrapped < 0) wrapped += 4294967296.0;
    if (signedResult && wrapped >= 2147483648.0) wrapped -= 4294967296.0;
    *result = RValue_MakeReal(wrapped + 0.0);  // + 0.0 turns -0 into +0
    return JS_STATUS_DONE;
}

void number_to_text(RValue* result, double x)
{
    if (std::isnan(x)) return RValue_InitString(result, "NaN");
    if (std::isinf(x)) return RValue_InitString(result, x > 0 ? "Infinity" : "-Infinity");
    // Negative zero compares equal to 0.0, so it also gives "0" without a sign.
    if (x == 0.0) return RValue_InitString(result, "0");
    char buffer[64];
    if (Double_ToShortestText(buffer, x, 0, sizeof buffer) == nullptr) buffer[0] = '\0';
    RValue_InitString(result, buffer);
}

}  // namespace

// ---- primitives ----

int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint)
{
    if (is_primitive(*value)) {
        *result = RValue_MakeUndefined();
        RValue_Copy(result, value);
        return JS_STATUS_DONE;
    }
    if (RValue_Kind(*value) == KIND_OBJECT) {
        // An object value holding no object has no members to ask: it stands for null.
        if (value->obj == nullptr) {
            *result = RValue_MakeUndefined();
            result->kind = KIND_NULL;
            return JS_STATUS_DONE;
        }
        return JS_DefaultValue(value->obj, result, hint);
    }
    // Arrays and unset values end up here. The status below is reached only when the error call
    // returns, which happens while errors are suppressed.
    VM_ThrowError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(RValue_Kind(*value)));
    return JS_STATUS_FAILED;
}

// `result` is written only on success; when both members fail it keeps what the caller put there.
int JS_DefaultValue(QXObjectBase* object, RValue* result, int hint)
{
    const char* first = string_first(object, hint) ? "toString" : "valueOf";
    const char* second = first[0] == 't' ? "valueOf" : "toString";
    if (try_conversion_member(object, first, result)) return JS_STATUS_DONE;
    if (try_conversion_member(object, second, result)) return JS_STATUS_DONE;
    return JS_STATUS_FAILED;
}

// ---- numbers ----

int JS_ToNumber(RValue* result, const RValue* value, bool int64Wanted)
{
    switch (RValue_Kind(*value)) {
    // A bool keeps its value in the real field, so both kinds share one read.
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
    case KIND_OBJECT: {
        QXObjectBase* object = value->obj;
        // The null test has to come before the object kind is read.
        if (object == nullptr) {
            *result = RValue_MakeReal(0.0);
        } else if (object->objectKind == OBJECT_KIND_INSTANCE) {
            *result = RValue_MakeReal(runtime::instance_world().instance_id(object));
        } else {
            RValue primitive = RValue_MakeUndefined();
            const int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_NUMBER);
            if (status != JS_STATUS_DONE) return status;
            // The primitive is never an object, so this call goes no deeper and cannot fail, which
            // is why its status is not looked at.
            JS_ToNumber(result, &primitive, false);
            RValue_ReleaseToUndefined(&primitive);
        }
        break;
    }
    default:
        break;
    }
    return JS_STATUS_DONE;
}

int JS_ToInt32(RValue* result, const RValue* value) { return to_int32_or_uint32(result, value, true); }

int JS_ToUint32(RValue* result, const RValue* value) { return to_int32_or_uint32(result, value, false); }

// ---- texts and booleans ----

int JS_ToString(RValue* result, const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
        number_to_text(result, value->real);
        break;
    case KIND_INT32:
        number_to_text(result, value->i32);
        break;
    case KIND_INT64:
        // Going through a double rounds values beyond 2^53: 9007199254740993 gives the text
        // "9007199254740992".
        number_to_text(result, static_cast<double>(value->i64));
        break;
    case KIND_STRING:
        *result = RValue_MakeUndefined();
        RValue_Copy(result, value);
        break;
    case KIND_UNDEFINED:
        RValue_InitString(result, "undefined");
        break;
    case KIND_NULL:
        RValue_InitString(result, "null");
        break;
    case KIND_BOOL:
        RValue_InitString(result, value->real != 0.0 ? "true" : "false");
        break;
    case KIND_OBJECT: {
        RValue primitive = RValue_MakeUndefined();
        const int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
        if (status != JS_STATUS_DONE) return status;
        const int converted = JS_ToString(result, &primitive);
        // A string result holds its own reference by now, so the temporary can be released.
        RValue_ReleaseToUndefined(&primitive);
        return converted;
    }
    default:
        RValue_InitString(result, "[[unknown]]");
        break;
    }
    return JS_STATUS_DONE;
}

bool JS_ToBoolean(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
        return value->real != 0.0 && !std::isnan(value->real);
    case KIND_INT32:
        return value->i32 != 0;
    case KIND_INT64:
        return value->i64 != 0;
    case KIND_STRING: {
        const char* text = RValue_StringText(value);
        // Only emptiness counts: "0" and "false" are both true.
        return text != nullptr && text[0] != '\0';
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
        return false;
    case KIND_BOOL:
        return value->real != 0.0;  // a NaN bool is true
    case KIND_OBJECT:
        return true;
    default:
        VM_ThrowError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(*value)));
        return false;
    }
}

// ---- kinds ----

bool QXObjectBase_IsMethod(const QXObjectBase* object)
{
    return object != nullptr && object->objectKind == OBJECT_KIND_SCRIPT_REF;
}

// Kinds known to be uncallable answer false quietly, arrays included; others, such as unset, raise
// an error. Callers must therefore rule out unset values first.
bool JS_IsCallable(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_OBJECT:
        return QXObjectBase_IsMethod(value->obj);
    case KIND_REAL:
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
        return false;
    default:
        VM_ThrowError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(*value)));
        return false;
    }
}

bool JS_IsDataDescriptor(const RValue* value)
{
    return RValue_Kind(*value) != KIND_UNSET && AccessorPair_FromValue(value) == nullptr;
}

// ---- the text form's toString ----

bool runtime::call_to_string(QXObjectBase* object, RValue* result)
{
    // The member "toString" of the object, else of its prototype (the struct text form of plain
    // structs lives on their shared prototype); no cell is created when neither has one.
    const int32_t id = Variable_FindId("toString");
    // A negative id means the name was never registered, so there is no member to look for.
    // Looking it up without adding keeps the registry unchanged.
    if (id < 0) return false;
    // Looks at the object and its direct prototype only, not further up the chain. `object` must
    // not be null, as its prototype is read when the list is built.
    for (QXObjectBase* holder : {object, object->prototype}) {
        RValue* cell = (holder != nullptr && holder->members != nullptr) ? holder->FindMemberCell(id) : nullptr;
        // The first set member ends the search, so an own "toString" hides the prototype's even
        // when it cannot be called.
        if (cell != nullptr && RValue_Kind(*cell) != KIND_UNSET) return call_method(object, cell, result);
    }
    return false;
}
