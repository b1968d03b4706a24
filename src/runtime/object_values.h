// The object runtime's value rules: conversion of any value to a primitive, a number, a 32-bit
// integer, a text or a boolean, and the equality and relational comparisons that the interpreter's
// operators use when values of different kinds meet. They follow the classic script-language
// abstract operations (ToPrimitive, ToNumber, ToString, ToBoolean, ToInt32, abstract and strict
// equality, relational comparison, SameValue) applied to RValue kinds.
//
// Results: every routine that takes a `result` overwrites it without releasing what it held (it
// should own nothing on entry); what it receives (a string reference, say) is owned by the
// caller, who releases it.
// Status: 0 done, 1 failed (no primitive value could be had; raising the type error is left to
// the caller unless the routine says otherwise), 2 a script exception is pending. Script errors
// are C++ exceptions here (runtime/error.h): a toString or valueOf that raises unwinds through
// these routines to the caller, so 2 is never returned by them.
// Errors raised through VM_ThrowError: "unhandled type for F_JS_ToPrimitive (%d)", "unhandled
// type for JS_IsCallable %d", "unhandled type (%d) for JS_ToBoolean", the "Failed to convert
// ..." texts of JS_AbstractEquals and "Comparison failed to convert left argument to primitive
// value." of JS_LessThan. While errors are suppressed the routine returns its failure instead.
// Thread: main thread only.
#pragma once

#include "runtime/rvalue.h"

class QXObjectBase;

// Status results of the object runtime's conversions.
constexpr int JS_STATUS_DONE = 0;
constexpr int JS_STATUS_FAILED = 1;
constexpr int JS_STATUS_EXCEPTION = 2;

// Conversion hints, named by the value kind they ask for. Number hints are 0, 7 and 10; 1 asks
// for a text; any other hint (JS_HINT_DEFAULT) asks for a text from "Date" objects and for a
// number from all others.
constexpr int JS_HINT_NUMBER = KIND_REAL;
constexpr int JS_HINT_STRING = KIND_STRING;
constexpr int JS_HINT_DEFAULT = -1;

// ---- conversions ----

// Primitive kinds (real, string, undefined, int32, int64, null, bool) are copied into `result`
// (a string takes a reference); an object goes to JS_DefaultValue, and an object value holding
// no object gives null; any other kind raises "unhandled type for F_JS_ToPrimitive (%d)" and
// gives 1.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint);
// Tries the object's "toString" and "valueOf" members, in the order the hint asks for: each is
// read through JS_Get (an accessor pair through its getter) and, when callable, called with the
// object as self and no arguments; the first primitive result is the answer (0). 1 when neither
// gives one. A member of a kind the callable test does not know raises its error.
int JS_DefaultValue(QXObjectBase* object, RValue* result, int hint);

// Converts `value` to a number in `result`. The result is a real, except for a hexadecimal text
// above 0x7FFFFFFF, or any hexadecimal text when `int64Wanted` is set, which gives an int64:
//   real, bool: the value; int32, int64: converted; null: 0; undefined: NaN;
//   string: leading white space is skipped; an empty or all-white text is 0; "0x" or "0X"
//     starts hexadecimal digits read up to the first other character (none: NaN); "Infinity",
//     "+Infinity", "-Infinity" give the infinities; otherwise a decimal number (a sign, a digit
//     or '.' first) that only white space may follow, else NaN (all mantissa bits set);
//   an instance: its id; another object: its primitive value (number hint), converted again;
//     an object value holding no object: 0;
//   any other kind: `result` is left as it was.
// Returns the status of the object's conversion (1 when it has no primitive value), else 0.
int JS_ToNumber(RValue* result, const RValue* value, bool int64Wanted);
// JS_ToNumber, then NaN and the infinities give 0 and other numbers sign x floor(|x|) modulo 2^32;
// ToInt32 takes 2^32 off results of 2^31 and above. Both give a real.
int JS_ToInt32(RValue* result, const RValue* value);
int JS_ToUint32(RValue* result, const RValue* value);
// The text of a value as a new string: numbers (int32 and int64 by their value as a real) "NaN",
// "Infinity", "-Infinity", "0" for either zero, else the shortest text that reads back the same;
// a string is shared; undefined "undefined"; null (and an object value holding no object) "null";
// bool "true" or "false"; an object its primitive value (string hint) converted again; any other
// kind "[[unknown]]".
int JS_ToString(RValue* result, const RValue* value);
// real, int32, int64: not 0 (NaN is false); string: not empty; undefined, null: false; bool its
// value; object: true. Any other kind raises "unhandled type (%d) for JS_ToBoolean" and is false.
bool JS_ToBoolean(const RValue* value);

// ---- comparisons ----

// Abstract equality (the == of dynamic code): `result` becomes a real 1 or 0. Numbers of every
// numeric kind (real, int32, int64) compare as numbers; texts byte for byte; undefined and null
// equal each other; objects by identity; a text or a bool against a number is converted to a
// number, an object against a text or a number to a primitive. Status as above.
int JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y);
// Strict equality: kinds must match, except that real, int32, int64 and bool compare with each
// other as numbers (NaN never equal, +0 equals -0); undefined and null equal themselves; texts
// byte for byte; objects by identity; other kinds never equal.
bool JS_StrictEquals(const RValue* x, const RValue* y);
// x < y: both become primitives (number hint; x first when `leftFirst`), two texts compare by
// code points, anything else as numbers. `result` becomes a real 1 or 0, or undefined when either
// number is NaN.
int JS_LessThan(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
// Same kind only: real, int32 and int64 compared as numbers, texts byte for byte, undefined and
// null equal themselves, objects by identity; any other kind unequal.
bool JS_SameValue(const RValue* x, const RValue* y);

// ---- kinds of values ----

// True for an object value holding a method value. Raises "unhandled type for JS_IsCallable %d"
// for kinds outside real, string, array, undefined, object, int32, int64, null and bool.
bool JS_IsCallable(const RValue* value);
// True for a method value (object kind 3).
bool QXObjectBase_IsMethod(const QXObjectBase* object);
// True for a member value that holds data: set, and not an accessor pair.
bool JS_IsDataDescriptor(const RValue* value);

namespace runtime {

// Calls the object's "toString" member (own, else the prototype's; no member is created), with
// the object as self and no arguments, when it has a callable one: true with its result in
// `result` (owned by the caller, who releases it), false when there is nothing to call. Script
// errors raised by the call propagate. The text form of values uses it.
bool call_to_string(QXObjectBase* object, RValue* result);

}  // namespace runtime
