// Reference-counted script strings (RefString) and the text utilities of the runtime.
//
// Ownership: a RefString is shared by every string value that holds it; the record and its text
// are freed together when the last reference is released. Adding a reference is a plain
// increment (main thread only); releasing takes the string lock, so that the collector's worker
// thread may release references too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rvalue.h"

struct RefString {
    char* text;         // zero-terminated UTF-8 in a memory-manager block of length + 1; may be null
    int32_t refCount;   // number of values sharing the record
    int32_t length;     // bytes of text, without the terminator
};

// ---- string values (ref_string.cpp) ----

// Makes `value` a string holding a private copy of `text` (null text: a record with null text),
// without releasing what the value held.
void RValue_InitString(RValue* value, const char* text);
// Releases the value's old content, then does what RValue_InitString does.
void RValue_AssignString(RValue* value, const char* text);
// Releases the value's old content and makes it share `record` (count + 1).
void RValue_AssignStringRecord(RValue* value, RefString* record);
// Under the string lock: count - 1; at zero the text and the record are freed.
void RefString_Release(RefString* record);
// Creates the string lock ahead of first use.
void RefString_CreateMutex();
// The text of a string value, or null (other kinds, null record).
const char* RValue_StringText(const RValue* value);
// The text, or "" for any other kind or a null record.
const char* RValue_StringTextOrEmpty(const RValue* value);
// New memory-manager copies; null gives null.
char* String_Duplicate(const char* text);
char* String_Concat(const char* a, const char* b);
// `value` holds the count; it becomes the text of `stringValue` repeated that many times.
void RValue_RepeatString(RValue* value, const RValue* stringValue);
// Position of the first zero byte within n bytes, or n.
size_t String_BoundedLength(const char* text, size_t n);

// ---- parsing and number text (string_parse.cpp) ----

// Each succeeds when at least one character was consumed; trailing characters are ignored.
bool String_ToBool(const char* text, bool* out);
bool String_ToReal(const char* text, double* out);
bool String_ToInt32(const char* text, int32_t* out);
bool String_ToInt64(const char* text, int64_t* out);
bool Char_IsWhiteSpace(uint32_t codePoint);
bool Double_IsNonFinite(double x);
// Shortest (digits <= 0) or `digits`-significant text of x; returns the end of the text, or null
// when the buffer is too small (nothing is written past the buffer).
char* Double_ToShortestText(char* buffer, double x, int digits, size_t bufferSize);

// The text of the current call stack: this system returns the empty text.
const char* VM_GetCallstackText();
