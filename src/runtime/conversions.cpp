// Conversions of values and the argument accessors of builtins.
//
// The accessors are the hottest routines of the runtime: each is one switch on the kind with no
// allocation, except Arg_AsString of a non-string, which formats into the scratch text pool.
// Double-to-integer truncation follows the x86 conversion instructions the numbers were defined
// with: NaN and values out of range give the "integer indefinite" value (the minimum integer).
#include "runtime/conversions.h"

#include <cstring>
#include <limits>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/string_parse.h"

namespace {

// The test is written as a negated range so that NaN, which fails every comparison, takes the
// minimum too. The upper bound is exclusive because 2^63 itself does not fit, and casting a double
// outside the range is undefined in C++.
int64_t truncate_to_int64(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Both bounds lie one past the int32 range and are exclusive, because truncation drops the
// fraction first: 2147483647.9 still gives 2147483647 and -2147483648.5 gives -2147483648.
int32_t truncate_to_int32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Keeps the low 32 bits and reads them as signed, so large values wrap instead of saturating:
// 4294967301 (2^32 + 5) gives 5.
int32_t low32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }

int32_t low32(const void* p) { return low32(static_cast<int64_t>(reinterpret_cast<intptr_t>(p))); }

// JS_ToNumber of a value that is not a plain number; the result is a real or an int64.
RValue to_number(const RValue* value, bool int64Wanted)
{
    RValue number = RValue_MakeReal(0.0);
    JS_ToNumber(&number, value, int64Wanted);
    return number;
}

double number_as_real(const RValue& n)
{
    return RValue_Kind(n) == KIND_INT64 ? static_cast<double>(n.i64) : n.real;
}

// Takes an int64 result as it is, without a detour through double that would lose digits above
// 2^53; a real is truncated.
int64_t number_as_int64(const RValue& n)
{
    return RValue_Kind(n) == KIND_INT64 ? n.i64 : truncate_to_int64(n.real);
}

const char* text_or_null(const RValue* value) { return value->str ? value->str->text : nullptr; }

// Looks at the first character only. Text such as "-5", "+5", ".5" or " 5" does not pass, while
// "12abc" does and is left to the conversion that follows.
bool starts_with_digit(const char* text) { return text != nullptr && text[0] >= '0' && text[0] <= '9'; }

// Reports the argument by its 1-based position, so index 0 reads as argument 1. Callers still
// return a neutral value after it.
void argument_error(const RValue* args, int index, const char* expecting)
{
    VM_ThrowError("%s argument %d incorrect type (%s) expecting a %s", Builtin_CurrentName(), index + 1,
                  RValue_KindName(&args[index]), expecting);
}

// Reads a pointer written in hexadecimal: blanks, an optional "0x", then hex digits; a value past
// 64 bits saturates. Unreadable text gives null.
void* parse_hex_pointer(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t value = 0;
    // Stops at the first character that is not a hex digit, so "0x1Fz" gives 0x1F and text without
    // digits gives null.
    for (int digit; (digit = runtime::hex_digit_value(*p)) >= 0; ++p) {
        // The test comes before the shift, while the top four bits can still be checked. Fifteen F
        // digits equal UINT64_MAX >> 4 and may take one more digit; a value that has saturated
        // stays saturated.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | static_cast<uint64_t>(digit);
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

}  // namespace

// Names the running builtin for error messages; the placeholder keeps the "%s" argument valid when
// no builtin is current.
const char* Builtin_CurrentName()
{
    const BuiltinFunction* entry = runtime::current_builtin();
    return entry ? entry->name : "<unknown>";
}

// ---- conversions of a value ----

bool RValue_ToBool(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        // True only above one half: 0.5, negative numbers and NaN are false. The integer kinds
        // below follow the same idea, so -1 is false as well.
        return value->real > 0.5;
    case KIND_STRING: {
        const char* text = text_or_null(value);
        // A string value without text counts as false and raises nothing; only text that
        // String_ToBool rejects is an error.
        if (text == nullptr) return false;
        bool result = false;
        if (!String_ToBool(text, &result)) VM_ThrowError("unable to convert string \"%s\" to bool", text);
        return result;
    }
    case KIND_INT32:
        return value->i32 > 0;
    case KIND_INT64:
        return value->i64 > 0;
    case KIND_PTR:
        return value->ptr != nullptr;
    case KIND_OBJECT:
        return value->obj != nullptr;
    case KIND_UNDEFINED:
        return false;
    case KIND_ARRAY:
        VM_ThrowError("bool argument is array");
        return false;
    case KIND_UNSET:
        VM_ThrowError("bool argument is unset");
        return false;
    default:
        VM_ThrowError("bool argument incorrect type %d", static_cast<int>(RValue_Kind(*value)));
        return false;
    }
}

int32_t RValue_ToInt32(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        // A real outside the int32 range becomes the minimum integer, whereas an int64 wraps
        // below: 3000000000 gives -2147483648 as a real but -1294967296 as an int64.
        return truncate_to_int32(value->real);
    case KIND_STRING: {
        const char* text = text_or_null(value);
        if (text == nullptr) return 0;
        int32_t result = 0;
        if (!String_ToInt32(text, &result)) VM_ThrowError("unable to convert string \"%s\" to integer", text);
        return result;
    }
    case KIND_INT32:
        return value->i32;
    case KIND_INT64:
        return low32(value->i64);
    case KIND_PTR:
        return low32(value->ptr);
    case KIND_OBJECT: {
        // The object is turned into a number first, and that number goes through this same switch.
        // Since it is a real or an int64, the recursion ends after one step.
        const RValue number = to_number(value, false);
        return RValue_ToInt32(&number);
    }
    case KIND_UNDEFINED:
        VM_ThrowError("I32 argument is undefined");
        return 0;
    case KIND_ARRAY:
        VM_ThrowError("I32 argument is array");
        return 0;
    case KIND_UNSET:
        VM_ThrowError("I32 argument is unset");
        return 0;
    default:
        VM_ThrowError("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(*value)));
        return 0;
    }
}

int64_t RValue_ToInt64(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        return truncate_to_int64(value->real);
    case KIND_STRING: {
        const char* text = text_or_null(value);
        if (text == nullptr) return 0;
        int64_t result = 0;
        if (!String_ToInt64(text, &result)) VM_ThrowError("unable to convert string \"%s\" to int64", text);
        return result;
    }
    case KIND_INT32:
        return value->i32;
    case KIND_INT64:
        return value->i64;
    case KIND_PTR:
        // The address passes through intptr_t, so a pointer narrower than 64 bits is
        // sign-extended.
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr));
    case KIND_OBJECT: {
        const RValue number = to_number(value, false);
        return RValue_ToInt64(&number);
    }
    case KIND_UNDEFINED:
        VM_ThrowError("I64 argument is undefined");
        return 0;
    case KIND_ARRAY:
        VM_ThrowError("INT64 argument is array");
        return 0;
    case KIND_UNSET:
        VM_ThrowError("I64 argument is unset");
        return 0;
    default:
        VM_ThrowError("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(*value)));
        return 0;
    }
}

double RValue_ToReal(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        return value->real;
    case KIND_STRING: {
        const char* text = text_or_null(value);
        if (text == nullptr) return 0.0;
        double result = 0.0;
        if (!String_ToReal(text, &result)) VM_ThrowError("unable to convert string \"%s\" to number", text);
        return result;
    }
    case KIND_INT32:
        return value->i32;
    case KIND_INT64:
        // Above 2^53 not every integer has a double, so the value is rounded: 9007199254740993
        // becomes 9007199254740992.
        return static_cast<double>(value->i64);
    case KIND_OBJECT: {
        const RValue number = to_number(value, false);
        return RValue_ToReal(&number);
    }
    case KIND_UNSET:
        VM_ThrowError("REAL argument is unset");
        return 0.0;
    // Pointers, undefined and arrays end here too, so they raise an error that names their kind
    // instead of giving a number.
    default:
        VM_ThrowError("REAL argument incorrect type %s", RValue_KindName(value));
        return 0.0;
    }
}

void* RValue_ToPointer(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        return reinterpret_cast<void*>(static_cast<intptr_t>(truncate_to_int64(value->real)));
    case KIND_STRING: {
        const char* text = text_or_null(value);
        // Text is read as hexadecimal even without "0x", so "10" gives address 16. Unreadable text
        // gives null without an error, unlike the numeric conversions.
        return text ? parse_hex_pointer(text) : nullptr;
    }
    case KIND_INT32:
        // The sign is extended, so on a 64-bit system -1 gives an address with all 64 bits set.
        return reinterpret_cast<void*>(static_cast<intptr_t>(value->i32));
    case KIND_INT64:
        return reinterpret_cast<void*>(static_cast<intptr_t>(value->i64));
    case KIND_PTR:
        return value->ptr;
    case KIND_OBJECT:
        // An object yields its own address here; it is not converted to a number as in the integer
        // and real conversions.
        return value->obj;
    case KIND_UNDEFINED:
        VM_ThrowError("PTR argument is undefined");
        return nullptr;
    case KIND_ARRAY:
        VM_ThrowError("PTR argument is array");
        return nullptr;
    case KIND_UNSET:
        VM_ThrowError("PTR argument is unset");
        return nullptr;
    default:
        VM_ThrowError("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(*value)));
        return nullptr;
    }
}

int32_t RValue_Hash(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        return truncate_to_int32(value->real);
    case KIND_STRING:
        return value->str ? static_cast<int32_t>(Crc32_ComputeString(value->str->text)) : 0;
    case KIND_UNDEFINED:
        return 1;
    case KIND_ARRAY:
        // Hashes the address of the element block, not the contents. Two arrays with equal
        // elements in separate blocks can differ, and the hash changes if the block moves.
        return value->arr ? low32(value->arr->elements) : 0;
    case KIND_UNSET:
        VM_ThrowError("HASH argument is unset");
        return low32(value->i64);
    default:
        // The remaining kinds use the low 32 bits of their payload; for pointers and objects this
        // is part of the address.
        return low32(value->i64);
    }
}

// ---- builtin arguments ----

bool Arg_AsBool(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
        return a.real > 0.5;
    case KIND_BOOL:
        // Any nonzero number counts here, unlike the real case above: 0.3 is true as a bool but
        // false as a real.
        return a.real != 0.0;  // NaN is true
    case KIND_INT32:
        return a.i32 > 0;
    case KIND_INT64:
        return a.i64 > 0;
    case KIND_PTR:
        return a.ptr != nullptr;
    case KIND_OBJECT:
        return a.obj != nullptr;
    case KIND_UNDEFINED:
        return false;
    // Strings also land here: unlike RValue_ToBool, this accessor does not parse text and reports
    // a type error.
    default:
        argument_error(args, index, "Boolean (QXGB)");
        return false;
    }
}

float Arg_AsFloat(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<float>(a.real);
    case KIND_INT32:
        return static_cast<float>(a.i32);
    case KIND_INT64:
        return static_cast<float>(a.i64);
    case KIND_STRING: {
        const char* text = text_or_null(&a);
        // Accepts a minus sign as long as a digit follows, so "-3.5" converts while "-.5" falls
        // through to the type error. The integer and real accessors below need a digit first.
        if (starts_with_digit(text) || (text != nullptr && text[0] == '-' && starts_with_digit(text + 1))) {
            return static_cast<float>(number_as_real(to_number(&a, false)));
        }
        break;
    }
    case KIND_OBJECT:
        return static_cast<float>(number_as_real(to_number(&a, false)));
    default:
        break;
    }
    argument_error(args, index, "Number (QXGF)");
    return 0.0f;
}

int32_t Arg_AsInt32(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        // Truncates to 64 bits and then keeps the low half, so out-of-range numbers wrap where
        // RValue_ToInt32 gives the minimum: 4294967297.0 gives 1. NaN gives 0, the low half of the
        // minimum int64.
        return low32(truncate_to_int64(a.real));
    case KIND_INT32:
        return a.i32;
    case KIND_INT64:
        return low32(a.i64);
    case KIND_STRING:
        // A null or non-numeric string leaves the switch through the break and reaches the shared
        // type error below.
        if (starts_with_digit(text_or_null(&a))) return low32(number_as_int64(to_number(&a, false)));
        break;
    case KIND_OBJECT:
        return low32(number_as_int64(to_number(&a, false)));
    default:
        break;
    }
    argument_error(args, index, "Number (QXGI32)");
    return 0;
}

int64_t Arg_AsInt64(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        return truncate_to_int64(a.real);
    case KIND_INT32:
        return a.i32;
    case KIND_INT64:
        return a.i64;
    case KIND_STRING:
        // Asks JS_ToNumber for an int64 so that long digit strings need not pass through a double;
        // number_as_int64 accepts either kind of result.
        if (starts_with_digit(text_or_null(&a))) return number_as_int64(to_number(&a, true));
        break;
    case KIND_OBJECT:
        return number_as_int64(to_number(&a, true));
    default:
        break;
    }
    argument_error(args, index, "Number");
    return 0;
}

double Arg_AsReal(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        return a.real;
    case KIND_INT32:
        return a.i32;
    case KIND_INT64:
        return static_cast<double>(a.i64);
    case KIND_STRING:
        // The digit test only decides whether the text is tried as a number; JS_ToNumber
        // determines the value.
        if (starts_with_digit(text_or_null(&a))) return number_as_real(to_number(&a, false));
        break;
    case KIND_OBJECT:
        return number_as_real(to_number(&a, false));
    default:
        break;
    }
    argument_error(args, index, "Number (QXGR)");
    return 0.0;
}

uint32_t Arg_AsUInt32(const RValue* args, int index)
{
    // A negative number converts as signed, so -1 gives 0xFFFFFFFF; both signs come out as the
    // low 32 bits of the 64-bit truncation.
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
    case KIND_BOOL:
        // The cast keeps the low 32 bits, so 4294967295.0 and -1.0 both give 0xFFFFFFFF, and
        // 5000000000.0 gives 705032704.
        return static_cast<uint32_t>(truncate_to_int64(a.real));
    case KIND_INT32:
        return static_cast<uint32_t>(a.i32);
    case KIND_INT64:
        return static_cast<uint32_t>(a.i64);
    case KIND_STRING:
        if (starts_with_digit(text_or_null(&a))) return static_cast<uint32_t>(number_as_int64(to_number(&a, false)));
        break;
    case KIND_OBJECT:
        return static_cast<uint32_t>(number_as_int64(to_number(&a, false)));
    default:
        break;
    }
    argument_error(args, index, "Number (QXGU32)");
    return 0;
}

const char* Arg_AsString(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_STRING: {
        const char* text = text_or_null(&a);
        // Hands out the string's own characters without a copy, so the pointer is good only while
        // that string lives. The caller must neither change nor free it.
        return text ? text : "";
    }
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_OBJECT: {
        char* text = runtime::text_form_dup(a);
        if (text == nullptr) return "";
        const size_t size = std::strlen(text) + 1;
        // The formatted text is moved to the scratch pool so that the caller has nothing to free.
        // The size includes the terminator, which the memcpy carries along.
        char* copy = Arg_ScratchAlloc(size);
        if (copy != nullptr) std::memcpy(copy, text, size);
        // Freed whether or not the scratch allocation worked; on failure the caller gets an empty
        // string, never null.
        QX_FREE(text);
        return copy ? copy : "";
    }
    default:
        argument_error(args, index, "String (QXGS)");
        return "";
    }
}

void* Arg_AsPointer(const RValue* args, int index)
{
    // Only a real pointer value is taken, and a null one passes without an error. Integers and hex
    // text, which RValue_ToPointer converts, are type errors here.
    if (RValue_Kind(args[index]) == KIND_PTR) return args[index].ptr;
    argument_error(args, index, "Pointer");
    return nullptr;
}

int32_t Arg_AsNumberOrPointer(const RValue* args, int index)
{
    const RValue& a = args[index];
    switch (RValue_Kind(a)) {
    case KIND_REAL:
        // Truncates straight to 32 bits, so 3000000000.0 gives the minimum integer here, while
        // Arg_AsInt32 wraps it to -1294967296.
        return truncate_to_int32(a.real);
    case KIND_INT32:
        return a.i32;
    case KIND_INT64:
        return low32(a.i64);
    case KIND_PTR:
        // Only the low half of a 64-bit address survives, so the result can identify a pointer but
        // cannot be turned back into one.
        return low32(a.ptr);
    default:
        argument_error(args, index, "Number or Pointer");
        // A bool, string or object argument ends here as well. -1 is also a possible value of a
        // valid argument, so it does not by itself signal failure.
        return -1;
    }
}
