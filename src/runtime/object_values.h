// What the value conversions need from the object runtime: its number conversion (ToNumber) and
// the call of an object's "toString" member for the text form of a value.
//
// Scope today: every value kind that is not an object is converted in full. Objects are not
// converted to numbers yet: a null object reads as the number 0, any other object as NaN. The
// text form calls an object's "toString" member (own, else its prototype's) through the method
// caller that the method-value module installs (runtime/object_base.h).
//
// Thread: main thread only. Ownership: results are written into caller-owned values.
#pragma once

#include "runtime/rvalue.h"

// Status results of the object runtime's conversions.
constexpr int JS_STATUS_DONE = 0;
constexpr int JS_STATUS_FAILED = 1;
constexpr int JS_STATUS_EXCEPTION = 2;

// Converts `value` to a number in `result` (overwritten without being released; it should own
// nothing). The result is a real, except for a hexadecimal text above 0x7FFFFFFF, or any
// hexadecimal text when `int64Wanted` is set, which gives an int64:
//   real, bool: the value; int32, int64: converted; null: 0; undefined: NaN;
//   string: white space around the number is skipped; an empty or all-white text is 0; "0x" or
//     "0X" starts hexadecimal digits (none: NaN); "Infinity", "+Infinity", "-Infinity" give the
//     infinities; otherwise a decimal number (a sign, a digit or '.' first) that only white
//     space may follow, else NaN;
//   object: see above;
//   any other kind: `result` is left as it was.
// Returns JS_STATUS_DONE.
int JS_ToNumber(RValue* result, const RValue* value, bool int64Wanted);

namespace runtime {

// Calls the object's "toString" member (own, else the prototype's; no member is created), with
// the object as self and no arguments, when it has a callable one: true with its result in `result` (owned by the caller, who releases it), false
// when there is nothing to call. Script errors raised by the call propagate.
bool call_to_string(QXObjectBase* object, RValue* result);

}  // namespace runtime
