// Arithmetic instructions (add, sub, mul, div, rem, mod): the typed mode by the pair of data
// types, and the dynamic mode through the object runtime's conversions. The declared pair (the
// types in the word) decides the result entry, the resolved pair (value entries replaced by what
// they hold) the operation. Integer arithmetic wraps; an integer quotient of the most negative
// number by -1 wraps too, with remainder 0 (nothing traps).
//
// Bitwise, logical and shift instructions (and, or, xor, neg, not, shl, shr) share the operand
// model. The extended instructions are in vm_extended.cpp.
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/object_builtins.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/vm_internal.h"

namespace vm {

namespace {

// The values are what opcode_index returns for the instruction word, and their order matters:
// execution_error indexes its table from kMul, dynamic_bitwise indexes its signs from kAnd, and
// tests such as op >= kAnd split arithmetic from the bitwise group.
enum Op { kMul = 8, kDiv = 9, kRem = 10, kMod = 11, kAdd = 12, kSub = 13, kAnd = 14, kOr = 15, kXor = 16, kNeg = 17,
          kNot = 18, kShl = 19, kShr = 20 };

// The prefix of the error messages. The default branch stands for kShr, so an operation added to
// the enum needs its own case here.
const char* handler_name(int32_t op)
{
    switch (op) {
    case kMul: return "DoMul";
    case kDiv: return "DoDiv";
    case kRem: return "DoRem";
    case kMod: return "DoMod";
    case kAdd: return "DoAdd";
    case kSub: return "DoSub";
    case kAnd: return "DoAnd";
    case kOr: return "DoOr";
    case kXor: return "DoXor";
    case kNeg: return "DoNeg";
    case kNot: return "DoNot";
    case kShl: return "DoShl";
    default: return "DoShr";
    }
}

// One text per operation in enum order, found by op - kMul: kSub is 13, so index 5. The range test
// keeps an unexpected number from reading past the table.
const char* execution_error(int32_t op)
{
    static const char* const texts[] = {
        "DoMul :: Execution Error", "DoDiv :: Execution Error", "DoRem :: Execution Error", "DoMod :: Execution Error",
        "DoAdd :: Execution Error", "DoSub:: Execution Error",  "DoAnd :: Execution Error", "DoOr :: Execution Error",
        "DoXor :: Execution Error", "DoNeg :: Execution Error", "DoNot :: Execution Error", "DoShl :: Execution Error",
        "DoShr :: Execution Error",
    };
    return op >= kMul && op <= kShr ? texts[op - kMul] : "DoAdd :: Execution Error";
}

// A resolved operand: double, int32, int64 or string (with its text), or float/bool kept as such.
struct Operand {
    // The type says which field below holds the operand: real for double and float, integer for
    // int32, bool and int64, record for strings. The others keep their zero defaults, so operate
    // can read both numbers of an operand without testing the type first.
    int32_t type = kTypeDouble;
    double real = 0;
    int64_t integer = 0;
    RefString* record = nullptr;  // strings: the entry's (or value's) record, owned by the entry
    // Never null, so the result can go straight to strlen or a parser; a missing record or text
    // reads as the empty string.
    const char* text() const { return record != nullptr && record->text != nullptr ? record->text : ""; }
    // The bytes of text(): a record's length is that of its text (every record is made from a
    // terminated text and the length strlen gives, see ref_string.cpp).
    size_t length() const { return record != nullptr && record->text != nullptr ? size_t(record->length) : 0; }
};

// Side 1 is the right operand (top of the stack), side 2 the left. An undefined right operand of
// sub gives "DoSub :1: undefined value"; mul drops the prefix, while not and the right side of shl
// drop the side number.
void value_error(VMExecFrame* frame, int32_t op, int side, const char* what)
{
    if (op == kMul) {
        VM_Error(frame, "%s", side == 2 && std::strcmp(what, "illegal array use") == 0 ? "Variable is malformed" : what);
        return;
    }
    if ((op == kShl && side == 1) || op == kNot) {
        VM_Error(frame, "%s :: %s", handler_name(op), what);
        return;
    }
    VM_Error(frame, "%s :%d: %s", handler_name(op), side, what);
}

// Resolves the entry of `type` at `p`; false after an error.
bool resolve(VMExecFrame* frame, int32_t op, int side, int32_t type, const uint8_t* p, Operand* out)
{
    // The declared type is set first and replaced below only when the entry is a value, so on
    // success out->type names what the operand really holds.
    out->type = type;
    switch (type) {
    case kTypeDouble: out->real = peek<double>(p); return true;
    case kTypeFloat: out->real = double(peek<float>(p)); return true;
    case kTypeInt32:
    case kTypeBool: out->integer = peek<int32_t>(p); return true;
    case kTypeInt64: out->integer = peek<int64_t>(p); return true;
    // The pointer is borrowed: no count is added here, and the record stays valid only until the
    // entry is released.
    case kTypeString: out->record = peek<RefString*>(p); return true;
    case kTypeVariable: break;
    default:
        VM_Error(frame, "%s", execution_error(op));
        return false;
    }
    // Only value entries get here. Their kind picks the resolved type, and a string record is
    // borrowed just as from a string entry.
    const RValue v = peek_value(p);
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    // A bool inside a value keeps its number in the real field and becomes a double, whereas a
    // declared bool entry stays kTypeBool. That is why typed add accepts the first and rejects the
    // second.
    case KIND_BOOL: out->type = kTypeDouble; out->real = v.real; return true;
    case KIND_STRING: out->type = kTypeString; out->record = v.str; return true;
    case KIND_INT32: out->type = kTypeInt32; out->integer = v.i32; return true;
    case KIND_INT64: out->type = kTypeInt64; out->integer = v.i64; return true;
    // Arrays, pointers and undefined have no typed arithmetic; each stops the instruction with its
    // own text.
    case KIND_ARRAY: value_error(frame, op, side, "illegal array use"); return false;
    case KIND_PTR: value_error(frame, op, side, "illegal pointer use"); return false;
    case KIND_UNDEFINED: value_error(frame, op, side, "undefined value"); return false;
    default: value_error(frame, op, side, op == kMul ? "Variable is malformed" : "Malformed variable"); return false;
    }
}

// The string operand of a converting handler becomes a double.
void string_to_real(VMExecFrame* frame, int32_t op, int side, bool fromValue, Operand* o)
{
    bool failed = false;
    // The text is read from the borrowed record, so the entry must not have been released yet.
    const double value = VM_StringToReal(o->text(), true, &failed);
    if (failed) {
        // Only a string held in a value on the right of div or rem gets the text with the side
        // number.
        const bool valueRight = fromValue && side == 1 && (op == kDiv || op == kRem);
        if (!valueRight) {
            VM_Error(frame, "%s :: Execution Engine - Cannot operate on string type", handler_name(op));
        } else {
            VM_Error(frame, "%s :1: Execution Engine - Cannot operate on string type", handler_name(op));
        }
    }
    // The operand counts as a double from here on, with 0 after a failure. Its record pointer is
    // left in place because unary still has to release it.
    o->type = kTypeDouble;
    o->real = failed ? 0 : value;
}

// Keeps the low 32 bits: 2147483648 becomes -2147483648. Going through unsigned types makes the
// wrap explicit.
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// The sum is formed in unsigned arithmetic because signed overflow is undefined in C++; the two
// functions below do the same for difference and product.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// The most negative number divided by -1 does not fit and would be undefined, so a divisor of -1
// is done as a wrapping negation. The caller must have excluded a divisor of 0.
int64_t quotient(int64_t a, int64_t b) { return b == -1 ? wrap_sub(0, a) : a / b; }
// Any number divided by -1 leaves 0, and answering that directly avoids the same overflow in a %
// b. Here too b must not be 0.
int64_t remainder_of(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// A double truncated to int32 as conv does it: NaN gives 0, out of range the most negative value.
int32_t trunc32(double d)
{
    if (std::isnan(d)) return 0;
    // The lower bound is exclusive and one below the int32 minimum, because -2147483648.5 still
    // truncates to a number that fits. The test is written negated so that whatever is not inside
    // the range is caught.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
}

// The 64-bit counterpart of trunc32: NaN gives 0, out of range gives the most negative value.
int64_t trunc64(double d)
{
    if (std::isnan(d)) return 0;
    // Both bounds are exact doubles. The lower one, -2^63, fits and is included; the upper one,
    // 2^63, is one past the largest int64 and is not. Converting an out-of-range double would be
    // undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

// The result: a double, an int32, an int64 or a new string record.
struct Result {
    // Double is the default on purpose: the branches that produce a double set only real, so any
    // other result must set the type itself.
    int32_t type = kTypeDouble;
    double real = 0;
    int64_t integer = 0;
    // Carries one reference, which write_result hands to the result entry.
    RefString* record = nullptr;
};

// A new string record (count 1) holding the `a` bytes of `left` followed by the `b` bytes of
// `right`, each copied once; as a record
// made from the joined text: null past the record's int32 length or without memory, no text when
// the text cannot be allocated.
RefString* concatenate(const char* left, size_t a, const char* right, size_t b)
{
    // Leaves room for the terminator within the int32 range: the joined text may have at most
    // 2147483646 bytes.
    if (a + b > size_t(INT32_MAX) - 1) return nullptr;
    auto* record = static_cast<RefString*>(QX_ALLOC(sizeof(RefString), true));
    if (record == nullptr) return nullptr;
    record->refCount = 1;
    // Text and length are set together, only once the bytes exist. "ab" and "c" allocate 4 bytes
    // and give a length of 3, without the terminator.
    if (auto* text = static_cast<char*>(QX_ALLOC(a + b + 1, false))) {
        std::memcpy(text, left, a);
        std::memcpy(text + a, right, b);
        text[a + b] = '\0';
        record->text = text;
        record->length = int32_t(a + b);
    }
    return record;
}

// For the dynamic add, which has only terminated texts and no lengths at hand.
RefString* concatenate(const char* left, const char* right)
{
    return concatenate(left, std::strlen(left), right, std::strlen(right));
}

// The text `count` times in a new record that the caller owns: 3 and "ab" give "ababab", a count
// of 0 or less gives an empty text. The caller must have bounded the total length before.
RefString* repeat(int64_t count, const char* text)
{
    std::string out;
    // Reserving the full size once avoids regrowing the buffer in the loop. The test keeps a
    // negative count from turning into a huge unsigned size.
    if (count > 0) out.reserve(size_t(count) * std::strlen(text));
    for (int64_t i = 0; i < count; ++i) out += text;
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, out.c_str());
    return v.str;
}

// Float and bool are left out deliberately: operate has no rule for them, and operate_bitwise asks
// about bool separately.
bool is_number(int32_t t) { return t == kTypeDouble || t == kTypeInt32 || t == kTypeInt64; }

// The typed operation on resolved operands; false after an error.
bool operate(VMExecFrame* frame, int32_t op, const Operand& l, const Operand& r, Result* out)
{
    const int32_t L = l.type, R = r.type;
    // The string cases have to come before the is_number test below, which turns any remaining
    // string operand into an execution error. A string on the left of a number has no case here
    // and ends there.
    if (op == kAdd && L == kTypeString && R == kTypeString) {
        out->type = kTypeString;
        out->record = concatenate(l.text(), l.length(), r.text(), r.length());
        return true;
    }
    // A number on the left makes this a numeric add: the text on the right is parsed, and the
    // result keeps the type of the left operand.
    if (op == kAdd && R == kTypeString && is_number(L)) {
        bool failed = false;
        if (L == kTypeDouble) {
            const double t = VM_StringToReal(r.text(), true, &failed);
            // The parsed number loses its fraction before it is added, so 1.5 + "2.7" is 3.5. NaN
            // or a number outside the int32 range counts as -2147483648.
            const double whole = std::isnan(t) || !(t > -2147483649.0 && t < 2147483648.0) ? -2147483648.0 : std::trunc(t);
            out->real = l.real + whole;
        } else {
            const int64_t t = VM_StringToInt64(r.text(), true, &failed);
            out->type = L;
            // For an int32 on the left, both the parsed number and the sum are cut to 32 bits:
            // 2147483647 + "1" gives -2147483648. An int64 on the left wraps only at 64 bits.
            out->integer = L == kTypeInt32 ? wrap32(wrap_add(l.integer, int64_t(wrap32(t)))) : wrap_add(l.integer, t);
        }
        return true;
    }
    // Number times string repeats the text. It needs the string on the right and a double or int32
    // on the left; an int64 count falls through to the execution error.
    if (op == kMul && R == kTypeString && (L == kTypeDouble || L == kTypeInt32)) {
        // A double count is truncated and then cut to its low 32 bits: 2.9 repeats twice,
        // 4294967297.0 once.
        const int64_t count = L == kTypeInt32 ? l.integer : int64_t(wrap32(trunc64(l.real)));
        // A string record's length is an int32: a longer repetition cannot be made.
        if (count > 0 && uint64_t(count) * std::strlen(r.text()) > uint64_t(INT32_MAX)) {
            // The test for count > 0 comes first because a negative count cast to unsigned would
            // look enormous. The count is at most 2147483647 here, so the 64-bit product does not
            // overflow for a text within the record's limit.
            VM_Error(frame, "%s", execution_error(op));
            return false;
        }
        out->type = kTypeString;
        out->record = repeat(count, r.text());
        return true;
    }
    if (!is_number(L) || !is_number(R)) {
        VM_Error(frame, "%s", execution_error(op));
        return false;
    }
    const bool anyDouble = L == kTypeDouble || R == kTypeDouble;
    // An integer operand beside a double is widened to double; above 2^53 that can round.
    const double ld = L == kTypeDouble ? l.real : double(l.integer);
    const double rd = R == kTypeDouble ? r.real : double(r.integer);
    const int64_t li = l.integer, ri = r.integer;
    // Two int32 operands stay int32; an int32 beside an int64 is computed and stored as int64.
    const bool both32 = L == kTypeInt32 && R == kTypeInt32;
    // Stores an integer result. The work is done in 64 bits and cut at the end, so int32
    // 2147483647 + 1 is first 2147483648 and then wraps to -2147483648.
    auto integer = [&](int64_t v) {
        out->type = both32 ? kTypeInt32 : kTypeInt64;
        out->integer = both32 ? wrap32(v) : v;
    };
    // Returns false so that a case can report the error and leave in one statement.
    auto divide_by_zero = [&]() {
        VM_Error(frame, "%s :: Divide by zero", handler_name(op));
        return false;
    };
    switch (op) {
    case kAdd:
        if (anyDouble) out->real = ld + rd; else integer(wrap_add(li, ri));
        return true;
    case kSub:
        if (anyDouble) out->real = ld - rd; else integer(wrap_sub(li, ri));
        return true;
    case kMul:
        if (anyDouble) out->real = ld * rd; else integer(wrap_mul(li, ri));
        return true;
    case kDiv:
        // With a double on either side a zero divisor is no error: 5 / 0.0 is infinity. Only the
        // integer path below needs the check.
        if (anyDouble) {
            out->real = ld / rd;
            return true;
        }
        if (ri == 0) return divide_by_zero();
        // The int32 case -2147483648 / -1 gives 2147483648 in 64 bits, which the store wraps back
        // to -2147483648.
        integer(both32 ? quotient(int32_t(li), int32_t(ri)) : quotient(li, ri));
        return true;
    // Yields the truncated quotient, not what is left over: 7 and 2 give 3. Doubles are truncated
    // before dividing, so 7.9 and 2.5 also give 3, and a divisor of 0.5 becomes 0 and raises the
    // divide error.
    case kRem: {
        const int64_t a = L == kTypeDouble ? trunc64(l.real) : li;
        const int64_t b = R == kTypeDouble ? trunc64(r.real) : ri;
        if (b == 0) return divide_by_zero();
        if (L == kTypeInt32 && R == kTypeDouble) {
            // The divisor truncated to int32 as conv does (a divisor of 2^32 does not wrap to 0).
            const int32_t b32 = trunc32(r.real);
            // Checked again because b was truncated to 64 bits and b32 is a separate conversion,
            // the one that actually divides.
            if (b32 == 0) return divide_by_zero();
            out->real = double(wrap32(quotient(a, int64_t(b32))));
        } else if ((L == kTypeDouble && R != kTypeInt64) || (L == kTypeInt64 && R == kTypeDouble)) {
            // Double over double or int32, and int64 over double, store the quotient as a double.
            // What is left, a double over an int64 or two integers, stores an integer.
            out->real = double(quotient(a, b));
        } else {
            integer(quotient(a, b));
        }
        return true;
    }
    default:  // kMod
        if (anyDouble) {
            // For doubles a divisor closer to 0 than 1e-10 counts as zero: 5 mod 1e-11 raises the
            // error instead of reaching fmod.
            if (std::fabs(rd) < 1e-10) return divide_by_zero();
            // The result takes the sign of the left operand, as the integer remainder does: -7 mod
            // 3 is -1 either way.
            out->real = std::fmod(ld, rd);
            return true;
        }
        if (ri == 0) return divide_by_zero();
        integer(remainder_of(li, ri));
        return true;
    }
}


// ---- bitwise, logical and shift ----

int64_t wide(const Operand& o) { return o.type == kTypeDouble ? trunc64(o.real) : o.integer; }

// 64-bit shifts use the low 8 bits of the count; 64 and more give 0 (left) or the sign fill.
int64_t shift64(int64_t value, int64_t count, bool left)
{
    // A count of 256 therefore shifts by 0, and a count of -1 becomes 255 and takes the branch for
    // 64 and more.
    const int64_t c = count & 0xFF;
    if (c >= 64) return left ? 0 : (value < 0 ? -1 : 0);
    // The left shift goes through unsigned so that bits moving into or past the sign are simply
    // dropped.
    return left ? int64_t(uint64_t(value) << c) : value >> c;
}

// Works on operands whose strings typed has already turned into doubles. The pair of types chooses
// both the width of the operation and the type of the result.
bool operate_bitwise(VMExecFrame* frame, int32_t op, uint32_t word, const Operand& l, const Operand& r, Result* out)
{
    const int32_t L = l.type, R = r.type;
    auto fail = [&]() {
        VM_Error(frame, "%s", execution_error(op));
        return false;
    };
    if (L == kTypeFloat || R == kTypeFloat || !(is_number(L) || L == kTypeBool) || !(is_number(R) || R == kTypeBool)) {
        return fail();
    }
    if (op == kShl || op == kShr) {
        // A bool can be combined by and, or and xor, but cannot be shifted or serve as a count.
        if (L == kTypeBool || R == kTypeBool) return fail();
        const bool left = op == kShl;
        // Bit 15 of the instruction word selects the unsigned form of shr.
        const bool unsignedShift = op == kShr && (word & 0x8000) != 0;
        // An integer count is cut to its low 32 bits, a double one is truncated; each path then
        // masks it to its own range.
        const int64_t count = R == kTypeDouble ? trunc64(r.real) : int64_t(int32_t(r.integer));
        // The 32-bit path needs an int32 on the left and a count that is not int64. The count is
        // taken modulo 32, so shifting by 33 shifts by 1. With an int64 count the same int32 is
        // shifted in 64 bits and the result is int64.
        if (L == kTypeInt32 && R != kTypeInt64) {
            const int32_t c = int32_t(count & 31);
            int32_t v = left ? int32_t(uint32_t(l.integer) << c) : int32_t(l.integer) >> c;
            // The shift itself is arithmetic and the sign bit is cleared afterwards: -8 by 1 gives
            // -4 and then 2147483644.
            if (unsignedShift) v &= 0x7FFFFFFF;
            // A double count makes the result a double even though the work was done in 32 bits.
            if (R == kTypeDouble) {
                out->real = double(v);
            } else {
                out->type = kTypeInt32;
                out->integer = v;
            }
            return true;
        }
        int64_t v = shift64(wide(l), count, left);
        if (unsignedShift) v &= INT64_MAX;
        if (L == kTypeDouble || R == kTypeDouble) {
            out->real = double(v);
        } else {
            out->type = kTypeInt64;
            out->integer = v;
        }
        return true;
    }
    if (L == kTypeBool && R == kTypeBool) {
        // Two bools combine as truth values, any nonzero number counting as true, and the result
        // is an int32 of 0 or 1.
        const bool a = l.integer != 0, b = r.integer != 0;
        out->type = kTypeInt32;
        out->integer = op == kAnd ? (a && b) : op == kOr ? (a || b) : (a != b);
        return true;
    }
    if (L == kTypeBool || R == kTypeBool) {
        // Only a double beside a bool: "and" with the bool sign-extended, "or" with 1 when it is 1.
        const Operand& number = L == kTypeBool ? r : l;
        const Operand& flag = L == kTypeBool ? l : r;
        // An integer beside a bool, or xor of a double and a bool, has no rule and fails.
        if (number.type != kTypeDouble || op == kXor) return fail();
        const int64_t n = trunc64(number.real);
        out->real = double(op == kAnd ? (n & flag.integer) : (n | (flag.integer == 1 ? 1 : 0)));
        return true;
    }
    // Int32 operands are sign-extended, so the low 32 bits of the 64-bit result are exactly the
    // 32-bit result and the cast below loses nothing.
    const int64_t a = wide(l), b = wide(r);
    const int64_t v = op == kAnd ? (a & b) : op == kOr ? (a | b) : (a ^ b);
    // A double on either side gives a double: 6.9 and 3 become 6 & 3, stored as 2.0.
    if (L == kTypeDouble || R == kTypeDouble) {
        out->real = double(v);
    } else if (L == kTypeInt32 && R == kTypeInt32) {
        out->type = kTypeInt32;
        out->integer = int32_t(v);
    } else {
        out->type = kTypeInt64;
        out->integer = v;
    }
    return true;
}

// The value of a typed entry (string entries share the entry's count).
RValue entry_as_value(int32_t type, const uint8_t* p)
{
    // No count is added for a string, so after this call entry and value stand for one reference;
    // the caller has to clear the entry before it releases the value.
    RValue v = RValue_MakeUndefined();
    if (type == kTypeString) {
        v.kind = KIND_STRING;
        v.str = peek<RefString*>(p);
    } else {
        RValue_FromTypedSlot(&v, type, p);
    }
    return v;
}

// The two operands of a dynamic operation as values (the right one taken first), released with it.
struct ValuePair {
    // Members are initialized in the order they are declared, so r before l is what takes the
    // right operand first.
    RValue r, l;
    ValuePair(int32_t lt, uint8_t* left, int32_t rt, uint8_t* right)
        : r(entry_as_value(rt, right)), l(entry_as_value(lt, left))
    {
        // The references now belong to this pair; clearing the entries keeps them from being
        // released a second time through the stack.
        clear_entry(rt, right);
        clear_entry(lt, left);
    }
    // Runs on every way out, which lets the dynamic handlers return early or pass on an exception
    // without releasing the operands themselves.
    ~ValuePair()
    {
        RValue_ReleaseToUndefined(&l);
        RValue_ReleaseToUndefined(&r);
    }
    // A copy would release the same references twice.
    ValuePair(const ValuePair&) = delete;
    ValuePair& operator=(const ValuePair&) = delete;
};

uint8_t* dynamic_bitwise(VMExecFrame* frame, int32_t op, uint32_t word, int32_t lt, uint8_t* left, int32_t rt,
                         uint8_t* right, uint8_t* end)
{
    // Indexed by op - kAnd. The two empty texts hold the places of neg and not, which DoArithmetic
    // sends to unary.
    static const char* const signs[] = {"&", "|", "^", "", "", "<<", ">>"};
    // A string entry counts as undefined here (its record is released with the operands).
    ValuePair values(lt, left, rt, right);
    // Only a declared string entry is dropped this way; a string held in a value entry is kept and
    // goes through the conversion below.
    if (rt == kTypeString) RValue_ReleaseToUndefined(&values.r);
    if (lt == kTypeString) RValue_ReleaseToUndefined(&values.l);
    const RValue& l = values.l;
    const RValue& r = values.r;
    char text[64];
    if (RValue_Kind(l) == KIND_UNSET || RValue_Kind(r) == KIND_UNSET) {
        std::snprintf(text, sizeof text, "could not find variable %s '%s'", RValue_Kind(l) == KIND_UNSET ? "before" : "after",
                      signs[op - kAnd]);
        JS_ThrowReferenceError(text);
        // Both operands are consumed and no result is pushed, so the stack pointer moves to just
        // behind them. The failed conversion below leaves the same way.
        return end;
    }
    const bool logical = op == kShr && (word & 0x8000) != 0;
    RValue ln = RValue_MakeUndefined(), rn = RValue_MakeUndefined();
    // The unsigned shift reads its left operand as uint32: -8 becomes 4294967288, and by 1 the
    // result is 2147483644.
    const int ls = logical ? JS_ToUint32(&ln, &l) : JS_ToInt32(&ln, &l);
    const int rs = op == kShr ? JS_ToUint32(&rn, &r) : JS_ToInt32(&rn, &r);
    if (ls != 0 || rs != 0) {
        // Both conversions have run by now, the right one even if the left failed. Only status 1
        // gets a message, and the left side is named when both have it.
        if (ls == 1 || rs == 1) VM_ThrowError("%s - could not convert %s expr to a number", handler_name(op), ls == 1 ? "lhs" : "rhs");
        return end;
    }
    const double a = RValue_ToReal(&ln), b = RValue_ToReal(&rn);
    // Going through int64 keeps a uint32 above the int32 range defined: 4294967295 becomes -1
    // instead of overflowing a direct cast.
    const auto ia = int32_t(int64_t(a)), ib = int32_t(int64_t(b));
    double v = 0;
    switch (op) {
    case kAnd: v = ia & ib; break;
    case kOr: v = ia | ib; break;
    case kXor: v = ia ^ ib; break;
    // Counts are taken modulo 32, so 33 shifts by 1.
    case kShl: v = int32_t(uint32_t(ia) << (ib & 31)); break;
    default: v = logical ? double(uint32_t(int64_t(a)) >> (ib & 31)) : double(ia >> (ib & 31)); break;
    }
    // The result is a 16-byte value ending where the left operand ended.
    uint8_t* to = end - 16;
    poke(to, RValue_MakeReal(v));
    mark16(frame, to);
    return to;
}

// neg and not, on the top entry.
uint8_t* unary(VMExecFrame* frame, int32_t op, uint32_t word, uint8_t* sp)
{
    const char* name = handler_name(op);
    const int32_t type = type1(word);
    const int32_t size = stack_size_of(type);
    // Bits 8 to 11 of the word: modes 1 and 2 use the object runtime's conversions, any other mode
    // works on the entry in place.
    const int32_t mode = int32_t((word >> 8) & 0xF);
    if (size == 0) return sp;
    take(frame, sp, type, size, name);
    if (mode == 1 || mode == 2) {
        RValue v = RValue_MakeUndefined();
        if (type == kTypeString) {
            v.kind = KIND_STRING;
            v.str = peek<RefString*>(sp);
        } else {
            RValue_FromTypedSlot(&v, type, sp);
        }
        // The entry is cleared and popped before anything below can fail, so from here v alone
        // holds the reference and the guard releases it on every return.
        clear_entry(type, sp);
        sp += size;
        struct Release {
            RValue* v;
            ~Release() { RValue_ReleaseToUndefined(v); }
        } release{&v};
        if (RValue_Kind(v) == KIND_UNSET) {
            JS_ThrowReferenceError(op == kNeg ? (mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2")
                                              : (mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not"));
            return sp;
        }
        // Not in mode 1 is the logical one and pushes an int32 of 0 or 1; in mode 2 it goes on to
        // the bitwise form.
        if (op == kNot && mode == 1) return push_int32(frame, sp, JS_ToBoolean(&v) ? 0 : 1, name);
        RValue n = RValue_MakeUndefined();
        // Not needs an int32, neg any number; as in the binary operations, only status 1 gets a
        // message.
        const int status = op == kNot ? JS_ToInt32(&n, &v) : JS_ToNumber(&n, &v, false);
        if (status != 0) {
            if (status == 1) VM_ThrowError(op == kNot ? "Unary ~ could not convert expr to a number" : "Unary - could not convert expr to a number");
            return sp;
        }
        double x = RValue_ToReal(&n);
        // Bitwise not of 5 is -6. Neg in mode 1 flips the sign but keeps a NaN as it is; in mode 2
        // the converted number is pushed unchanged.
        if (op == kNot) x = double(~int32_t(int64_t(x)));
        else if (mode == 1) x = std::isnan(x) ? x : -x;
        return push_value(frame, sp, RValue_MakeReal(x), name);
    }
    // Not on a double truncates to int64 first: 5.7 becomes 5 and then -6.0.
    auto flip = [&](double x) { return op == kNeg ? -x : double(~trunc64(x)); };
    switch (type) {
    case kTypeDouble: poke(sp, flip(peek<double>(sp))); return sp;
    case kTypeFloat:
        // A float is inverted through int32, not int64 as a double is.
        poke(sp, op == kNeg ? -peek<float>(sp) : float(~trunc32(double(peek<float>(sp)))));
        return sp;
    // Negating the most negative number wraps back to itself.
    case kTypeInt32: poke(sp, op == kNeg ? wrap32(wrap_sub(0, peek<int32_t>(sp))) : ~peek<int32_t>(sp)); return sp;
    // For a bool, not is logical and gives 0 or 1, while neg is arithmetic and turns 1 into -1.
    case kTypeBool: poke(sp, op == kNeg ? wrap32(wrap_sub(0, peek<int32_t>(sp))) : int32_t(peek<int32_t>(sp) == 0)); return sp;
    case kTypeInt64: poke(sp, op == kNeg ? wrap_sub(0, peek<int64_t>(sp)) : ~peek<int64_t>(sp)); return sp;
    case kTypeString: {
        Operand o;
        o.type = kTypeString;
        o.record = peek<RefString*>(sp);
        // The conversion reads the record's text, so the release has to follow it.
        string_to_real(frame, op, 1, false, &o);
        RefString_Release(o.record);
        // The entry grows from 8 to 16 bytes, so the space is checked before the stack pointer
        // moves down.
        room(frame, sp, 8, name);
        sp -= 8;
        poke(sp, RValue_MakeReal(flip(o.real)));  // a value over the new 8 bytes and the released entry
        mark16(frame, sp);
        return sp;
    }
    default: {
        // A copy of the value is changed and written back at the end; numbers keep the kind they
        // had.
        RValue v = peek_value(sp);
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        case KIND_BOOL: v.real = flip(v.real); break;
        case KIND_INT32: v.i32 = op == kNeg ? wrap32(wrap_sub(0, v.i32)) : ~v.i32; break;
        case KIND_INT64: v.i64 = op == kNeg ? wrap_sub(0, v.i64) : ~v.i64; break;
        case KIND_STRING: {
            Operand o;
            o.type = kTypeString;
            o.record = v.str;
            string_to_real(frame, op, 1, true, &o);
            RefString_Release(o.record);
            // Replaces the released record, so the write at the end leaves no pointer to it in the
            // entry.
            v = RValue_MakeReal(flip(o.real));
            break;
        }
        case KIND_ARRAY: value_error(frame, op, 1, "illegal array use"); return sp;
        case KIND_PTR:
            // Neg names the pointer or undefined value in its message; not reports both as
            // malformed.
            if (op == kNeg) value_error(frame, op, 1, "illegal pointer use");
            else value_error(frame, op, 1, "Malformed variable");
            return sp;
        case KIND_UNDEFINED:
            if (op == kNeg) value_error(frame, op, 1, "undefined value");
            else value_error(frame, op, 1, "Malformed variable");
            return sp;
        default: value_error(frame, op, 1, "Malformed variable"); return sp;
        }
        poke(sp, v);
        return sp;
    }
    }
}

// Writes the result into an entry of `size` bytes at `p`.
void write_result(uint8_t* p, int32_t size, Result& r)
{
    // A 16-byte entry is a value and needs its kind; the 8- and 4-byte entries hold the bare
    // number or pointer. For a string the reference in r.record passes to the entry.
    if (size == 16) {
        RValue v = RValue_MakeUndefined();
        switch (r.type) {
        case kTypeDouble: v = RValue_MakeReal(r.real); break;
        case kTypeInt32: v = RValue_MakeInt32(int32_t(r.integer)); break;
        case kTypeInt64: v = RValue_MakeInt64(r.integer); break;
        default: v.kind = KIND_STRING; v.str = r.record; break;
        }
        poke(p, v);
    } else if (size == 8) {
        if (r.type == kTypeDouble) poke(p, r.real);
        else if (r.type == kTypeString) poke(p, r.record);
        else poke(p, r.integer);
    } else if (size == 4) {
        // Reached only for an int32 result, the one type to which the caller gives 4 bytes.
        poke(p, int32_t(r.integer));
    }
}

// The conversion failure texts of the dynamic mode (left, right) of sub, mul, div and mod.
const char* const* conversion_texts(int32_t op)
{
    static const char* const sub[] = {"Could not convert left-hand-side of subtraction operator to a number",
                                      "Could not convert right-hand-side of subtraction operator to a number"};
    static const char* const mul[] = {"Could not convert left-hand-side of '*' operator to a number",
                                      "Could not convert right-hand-side of '*' operator to a number"};
    static const char* const div[] = {"Could not convert left-hand-side of '/' operator to a number",
                                      "Could not convert right-hand-side of '/' operator to a number"};
    static const char* const mod[] = {"Could not convert left-hand-side of '%' operator to a number",
                                      "Could not convert right-hand-side of '%' operator to a number"};
    // Add brings its own texts, and rem never runs in dynamic mode, so the default is left to mod.
    switch (op) {
    case kSub: return sub;
    case kMul: return mul;
    case kDiv: return div;
    default: return mod;
    }
}

// The NaN that the dynamic modulo stores (all bits but the sign set).
double quiet_nan()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d = 0;
    // Copying the bits fixes the exact pattern, which a NaN produced by arithmetic would not
    // guarantee.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Left, then right through JS_ToNumber; false when either fails (a failure of status 1 raises
// texts[0] or texts[1]; other failures leave an exception pending, no message).
bool both_numbers(const RValue& l, const RValue& r, const char* const* texts, double* a, double* b)
{
    // The outputs are written only when both conversions succeed, and the right operand is not
    // touched once the left has failed, so its conversion has no effects.
    RValue ln = RValue_MakeUndefined(), rn = RValue_MakeUndefined();
    const int ls = JS_ToNumber(&ln, &l, false);
    if (ls != 0) {
        if (ls == 1) VM_ThrowError("%s", texts[0]);
        return false;
    }
    const int rs = JS_ToNumber(&rn, &r, false);
    if (rs != 0) {
        if (rs == 1) VM_ThrowError("%s", texts[1]);
        return false;
    }
    *a = RValue_ToReal(&ln);
    *b = RValue_ToReal(&rn);
    return true;
}

// Numeric mode of add: both operands as numbers (no primitive step, no string case).
uint8_t* numeric_add(VMExecFrame* frame, int32_t lt, uint8_t* left, int32_t rt, uint8_t* right, uint8_t* end)
{
    static const char* const texts[] = {"Could not convert left-hand-side of add operator to a number # 2",
                                        "Could not convert right-hand-side of add operator to a number # 2"};
    // Owns both operands from here on, so the early returns below need no cleanup.
    ValuePair values(lt, left, rt, right);
    if (RValue_Kind(values.l) == KIND_UNSET || RValue_Kind(values.r) == KIND_UNSET) {
        JS_ThrowReferenceError(RValue_Kind(values.l) == KIND_UNSET ? "could not find variable before '+'"
                                                                    : "could not find variable after '+'");
        return end;
    }
    double a = 0, b = 0;
    if (!both_numbers(values.l, values.r, texts, &a, &b)) return end;
    // A value of 16 bytes that ends where the operands ended.
    uint8_t* to = end - 16;
    poke(to, RValue_MakeReal(a + b));
    mark16(frame, to);
    return to;
}

// Dynamic mode: both operands as values, through the object runtime's conversions.
uint8_t* dynamic(VMExecFrame* frame, int32_t op, int32_t lt, uint8_t* left, int32_t rt, uint8_t* right, uint8_t* end)
{
    ValuePair values(lt, left, rt, right);
    RValue& l = values.l;
    RValue& r = values.r;
    // Checked before any conversion runs; with both operands unset, the left one is reported.
    if (RValue_Kind(l) == KIND_UNSET || RValue_Kind(r) == KIND_UNSET) {
        const bool before = RValue_Kind(l) == KIND_UNSET;
        switch (op) {
        case kAdd: JS_ThrowReferenceError(before ? "could not find variable before '+' operator" : "could not find variable after '+' operator"); break;
        case kSub: JS_ThrowReferenceError(before ? "could not find variable before '-'" : "could not find variable after '-'"); break;
        case kMul: JS_ThrowReferenceError("could not find lhs variable on multiply"); break;
        case kDiv: JS_ThrowReferenceError("could not find lhs variable on div"); break;
        default: JS_ThrowReferenceError("could not find lhs variable on mod"); break;
        }
        return end;
    }
    RValue result = RValue_MakeUndefined();
    if (op == kAdd) {
        RValue lp = RValue_MakeUndefined(), rp = RValue_MakeUndefined();
        // The left operand comes first, and the right only if it succeeded: converting an object
        // can run script code, so the order can be observed.
        const int lps = F_JS_ToPrimitive(&lp, &l, 0);
        const int rps = lps == 0 ? F_JS_ToPrimitive(&rp, &r, 0) : 0;
        if (lps != 0 || rps != 0) {
            // Released before the errors are raised, because VM_ThrowError may not return here.
            RValue_ReleaseToUndefined(&lp);
            RValue_ReleaseToUndefined(&rp);
            if (lps == 1) VM_ThrowError("Could not convert left-hand-side of add operator to a primitive");
            if (rps == 1) VM_ThrowError("Could not convert right-hand-side of add operator to a primitive");
            return end;
        }
        // One string among the primitives is enough to join texts: 1 + "2" gives "12", while 1 + 2
        // gives 3.
        if (RValue_Kind(lp) == KIND_STRING || RValue_Kind(rp) == KIND_STRING) {
            RValue ls = RValue_MakeUndefined(), rs = RValue_MakeUndefined();
            JS_ToString(&ls, &lp);
            JS_ToString(&rs, &rp);
            result.kind = KIND_STRING;
            result.str = concatenate(RValue_StringTextOrEmpty(&ls), RValue_StringTextOrEmpty(&rs));
            RValue_ReleaseToUndefined(&ls);
            RValue_ReleaseToUndefined(&rs);
        } else {
            static const char* const texts[] = {"Could not convert left-hand-side of add operator to a number",
                                                "Could not convert right-hand-side of add operator to a number"};
            double a = 0, b = 0;
            // Converts the primitives and not the original operands, so an object's conversion
            // does not run a second time.
            if (!both_numbers(lp, rp, texts, &a, &b)) {
                RValue_ReleaseToUndefined(&lp);
                RValue_ReleaseToUndefined(&rp);
                return end;
            }
            result = RValue_MakeReal(a + b);
        }
        RValue_ReleaseToUndefined(&lp);
        RValue_ReleaseToUndefined(&rp);
    } else {
        // Each operand through JS_ToNumber, the left first; a failure leaves no result.
        double a = 0, b = 0;
        if (!both_numbers(l, r, conversion_texts(op), &a, &b)) return end;
        double v = 0;
        switch (op) {
        case kSub: v = a - b; break;
        case kMul: v = a * b; break;
        // Division by zero is no error in dynamic mode: it gives an infinity or NaN.
        case kDiv: v = a / b; break;
        default: {
            // Handled apart from fmod so that these cases store the fixed NaN pattern.
            if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) {
                v = quiet_nan();
            } else if (std::isinf(b) || a == 0) {
                // The left operand is returned as it is: 5 % infinity is 5, and a negative zero
                // keeps its sign.
                v = a;
            } else {
                v = std::fmod(a, b);
            }
            break;
        }
        }
        result = RValue_MakeReal(v);
    }
    uint8_t* to = end - 16;
    poke(to, result);
    mark16(frame, to);
    return to;
}

// Declared ahead because DoArithmetic calls it and its body comes after.
uint8_t* typed(VMExecFrame* frame, int32_t op, uint32_t word, int32_t rt, int32_t lt, uint8_t* right, uint8_t* left,
               uint8_t* end);

}  // namespace

// Runs one instruction and returns the new stack pointer. The stack grows downward: the right
// operand lies at sp, the left one above it, and a result is placed to end where the left operand
// ended.
uint8_t* DoArithmetic(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const int32_t op = opcode_index(word);
    if (op == kNeg || op == kNot) return unary(frame, op, word, sp);
    const char* name = handler_name(op);
    int32_t rt = type1(word), lt = type2(word);
    const int32_t rsize = stack_size_of(rt), lsize = stack_size_of(lt);
    // A type without a stack size cannot be located, so it is refused before any address is
    // computed from it.
    if (rsize == 0 || lsize == 0) {
        VM_Error(frame, "%s", execution_error(op));
        return sp;
    }
    // Confirms that both entries are on the stack before their types are checked.
    need(frame, sp, int64_t(rsize) + lsize, name);
    uint8_t* right = sp;
    uint8_t* left = sp + rsize;
    expect(frame, right, rt, name);
    expect(frame, left, lt, name);
    uint8_t* end = left + lsize;
    const int32_t mode = int32_t((word >> 8) & 0xF);
    // Any nonzero mode of a bitwise operation is dynamic. Arithmetic is dynamic in mode 1 except
    // for rem, and mode 2 exists only for add; other combinations run typed.
    if (op >= kAnd && mode != 0) return dynamic_bitwise(frame, op, word, lt, left, rt, right, end);
    if (mode == 1 && op != kRem && op < kAnd) return dynamic(frame, op, lt, left, rt, right, end);
    if (mode == 2 && op == kAdd) return numeric_add(frame, lt, left, rt, right, end);

    // Only the typed path needs this guard, since the dynamic ones hand their operands to a
    // ValuePair that releases them.
    try {
        return typed(frame, op, word, rt, lt, right, left, end);
    } catch (...) {
        // The instruction consumed its operands: their strings are released on the way out.
        release_entry(type1(word), right);
        release_entry(type2(word), left);
        throw;
    }
}

namespace {

uint8_t* typed(VMExecFrame* frame, int32_t op, uint32_t word, int32_t rt, int32_t lt, uint8_t* right, uint8_t* left,
               uint8_t* end)
{
    uint8_t* sp = right;
    Operand r, l;
    // Add and mul are left out because for them a string has a meaning of its own: joining or
    // repeating.
    const bool converting = op == kSub || op == kDiv || op == kRem || op == kMod || op >= kAnd;
    // The right operand is resolved and converted first, so its errors come before those of the
    // left.
    if (!resolve(frame, op, 1, rt, right, &r)) return sp;
    if (converting && r.type == kTypeString) {
        string_to_real(frame, op, 1, rt == kTypeVariable, &r);
        if (rt == kTypeString) rt = kTypeDouble;
    }
    if (!resolve(frame, op, 2, lt, left, &l)) return sp;
    if (converting && l.type == kTypeString) {
        string_to_real(frame, op, 2, lt == kTypeVariable, &l);
        if (lt == kTypeString) lt = kTypeDouble;
    }
    Result result;
    if (op >= kAnd) {
        if (!operate_bitwise(frame, op, word, l, r, &result)) return sp;
    } else {
        // Only declared float and bool entries can have these types here, as a bool inside a value
        // was resolved to a double.
        if (l.type == kTypeFloat || l.type == kTypeBool || r.type == kTypeFloat || r.type == kTypeBool) {
            VM_Error(frame, "%s", execution_error(op));
            return sp;
        }
        if (!operate(frame, op, l, r, &result)) return sp;
    }
    // The operands' strings are released; the result entry follows from the declared pair.
    release_entry(type1(word), right);
    // The types come from the word again because rt and lt may have been changed to double above,
    // and a string entry must be released as a string. It happens after the operation, which still
    // read the texts, and before the write, which can overlap the entries.
    release_entry(type2(word), left);
    // An operand declared as a value makes the result a value even when both hold int32. Otherwise
    // two int32 entries give a 4-byte result, and a double, int64 or string takes 8.
    const int32_t size = lt == kTypeVariable || rt == kTypeVariable ? 16 : result.type == kTypeInt32 ? 4 : 8;
    uint8_t* to = end - size;
    write_result(to, size, result);
    mark(frame, to, size == 16 ? kTypeVariable : result.type, size);
    return to;
}

}  // namespace

}  // namespace vm
