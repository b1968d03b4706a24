// Conversions of values, the argument accessors of builtins, and the text form of values.
//
// Errors: every failed conversion raises a script runtime error through VM_ThrowError with the
// exact texts below; while errors are suppressed VM_ThrowError returns and the routine returns
// its fallback (0, false, null, the empty text, or -1 for Arg_AsNumberOrPointer).
// Thread: main thread only (the current builtin, the scratch text pool and the visited set are
// unlocked globals).
// Width: pointers keep all 64 bits; an int64 converts to a pointer whole, and the text form of a
// pointer has 16 hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/rvalue.h"

// ---- conversions of a value ----
// Strings are parsed by String_ToBool / String_ToInt32 / String_ToInt64 / String_ToReal; a text
// that does not parse raises "unable to convert string \"%s\" to bool" (integer, int64, number).
// Objects go through JS_ToNumber and the result is converted again.

// real/bool > 0.5 (NaN false); string parsed; int32, int64 > 0; ptr, object not null;
// undefined false. Errors: "bool argument is array", "bool argument is unset",
// "bool argument incorrect type %d".
bool RValue_ToBool(const RValue* value);
// real/bool truncated toward zero (NaN and out of range give INT32_MIN); string parsed base 10;
// int64 and ptr low 32 bits. Errors: "I32 argument is undefined", "I32 argument is array",
// "I32 argument is unset", "I32 argument incorrect type %d".
int32_t RValue_ToInt32(const RValue* value);
// real/bool truncated toward zero (NaN and out of range give INT64_MIN); string parsed base 10;
// int32 and ptr sign-extended. Errors: "I64 argument is undefined", "INT64 argument is array",
// "I64 argument is unset", "I64 argument incorrect type %d".
int64_t RValue_ToInt64(const RValue* value);
// string parsed as a number; int32, int64 converted. Errors: "REAL argument is unset", and
// "REAL argument incorrect type %s" (the kind name) for ptr, undefined, array and other kinds.
double RValue_ToReal(const RValue* value);
// real/bool truncated toward zero; string read as hexadecimal (never an error; unreadable text
// gives null); int32 sign-extended; int64 whole; object its address. Errors: "PTR argument is
// undefined", "PTR argument is array", "PTR argument is unset", "PTR argument incorrect type %d".
void* RValue_ToPointer(const RValue* value);
// real/bool truncated; string the CRC-32 register of its text (null record 0); undefined 1; array
// the low 32 bits of its element block's address (null array 0); other kinds the low 32 bits of
// the payload. Unset raises "HASH argument is unset" and then gives the payload.
int32_t RValue_Hash(const RValue* value);

// ---- builtin arguments ----
// Each reads args[index], argument number index + 1 of the running builtin; errors read
// "<builtin> argument <n> incorrect type (<kind name>) expecting a ..." with the suffix given.
// A string is accepted by the number accessors only when its text starts with a digit (Arg_AsFloat
// also takes '-' and a digit), and then converted with JS_ToNumber.

bool Arg_AsBool(const RValue* args, int index);            // "Boolean (QXGB)"; undefined is false
float Arg_AsFloat(const RValue* args, int index);          // "Number (QXGF)"
int32_t Arg_AsInt32(const RValue* args, int index);        // "Number (QXGI32)"; low 32 bits of int64 truncation
int64_t Arg_AsInt64(const RValue* args, int index);        // "Number"
double Arg_AsReal(const RValue* args, int index);          // "Number (QXGR)"
uint32_t Arg_AsUInt32(const RValue* args, int index);      // "Number (QXGU32)"; -1.0 gives 0xFFFFFFFF
// "String (QXGS)". A string gives its own text (null record or text: ""), valid while the value
// lives. real, bool, int32, int64 and objects give their text form in the scratch text pool,
// valid until the next Arg_ResetScratchText.
const char* Arg_AsString(const RValue* args, int index);
void* Arg_AsPointer(const RValue* args, int index);        // "Pointer"; only ptr values
int32_t Arg_AsNumberOrPointer(const RValue* args, int index);  // "Number or Pointer"; fallback -1

// The name of the running builtin for error texts ("<unknown>" outside builtins).
const char* Builtin_CurrentName();

// ---- scratch text pool ----
// Texts handed out stay valid, and in place, until the next rewind, however much the pool grows
// meanwhile (it adds blocks; it never moves one).

// Rewinds the pool: every text handed out since the last rewind becomes invalid. Called at the
// start of every frame and on entry to the interpreter or a script call.
void Arg_ResetScratchText();
// `size` bytes from the pool (not cleared), or null when no block can be allocated.
char* Arg_ScratchAlloc(size_t size);

// ---- visited set ----
// The containers (arrays and objects, by address) whose text form is being built, to find
// cycles. Kept sorted; positions stay valid while entries are removed in the reverse order of
// their insertion.

int VisitedSet_Insert(const void* address);   // position of the new entry
bool VisitedSet_Contains(const void* address);
// Removes the entry at `position`; when it does not hold `address`, "This should not happen\n"
// goes to the debug console and the set is left as it is.
void VisitedSet_RemoveAt(int position, const void* address);
// Empties the set; the text form does it at the start of each outermost conversion.
void VisitedSet_Clear();

// ---- text form ----
// A growing text: *start is a memory-manager block of *capacity bytes (or null with capacity 0)
// holding a zero-terminated text that ends at *cursor. Appending grows the block to
// max(needed + 1, twice the capacity) when the piece does not fit; a growth that fails drops the
// piece and keeps the text. The caller owns the block and frees it with QX_FREE.

void Text_Append(char** cursor, char** start, int32_t* capacity, const char* piece, size_t length);
// Appends the text form of `value`: real "NaN", "inf", "-inf", a whole number as an integer, else
// two decimals; bool "0"/"1"; int32, int64 decimal; ptr 16 upper-case hex digits or "null";
// undefined "undefined"; null object "null"; string its text (quoted inside arrays and structs);
// array "[ " elements joined by "," " ]"; object the string its toString gives. A container met
// again inside itself appears as "\"Warning: recursive array found\"" (or "struct"). Unset raises
// "STRING argument is unset". May raise what an object's toString raises.
void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* value);

namespace runtime {

// The text form of a value as a std::string / as a new memory-manager text that the caller frees
// with QX_FREE (null when it cannot be allocated). Errors as RValue_AppendText.
std::string text_form(const RValue& value);
char* text_form_dup(const RValue& value);

}  // namespace runtime
