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
// without releasing what the value held. The kind becomes string in every case; when the record
// cannot be allocated the payload is null (read as the empty text). Flags are kept.
void RValue_InitString(RValue* value, const char* text);
// Releases the value's old content, then does what RValue_InitString does. `text` may be the
// value's own text (the copy is made first).
void RValue_AssignString(RValue* value, const char* text);
// Releases the value's old content and makes it share `record` (count + 1); the record may be
// the one the value already holds. Null record: a string without a record.
void RValue_AssignStringRecord(RValue* value, RefString* record);
// Under the string lock: count - 1; at zero the text and the record are freed. Null: nothing.
// Any thread.
// Drops one reference from each of `count` records (null entries skipped) under one round of the
// string lock; the records that reach zero are freed afterwards in one batch.
void RefString_ReleaseMany(RefString* const* records, int32_t count);
void RefString_Release(RefString* record);
// Creates the string lock ("MemoryManagerMutex", distinct from the memory manager's lock of
// that name) ahead of first use. The memory manager's lock may be taken inside it, never the
// other way round.
void RefString_CreateMutex();
// The text of a string value, or null (other kinds, null record). Borrowed: valid while the
// value holds its reference.
const char* RValue_StringText(const RValue* value);
// The text, or "" for any other kind or a null record.
const char* RValue_StringTextOrEmpty(const RValue* value);
// New memory-manager copies (the caller frees them with QX_FREE); null gives null, and so does a
// failed allocation. Concat of one null text copies the other.
char* String_Duplicate(const char* text);
char* String_Concat(const char* a, const char* b);
// `value` holds the count (RValue_ToInt32, which may raise its conversion error before anything
// changes); it becomes a new string: the text of `stringValue` repeated that many times, empty
// for a count <= 0 or a `stringValue` that is not a string. `stringValue` may be `value`. A
// result longer than a record can hold gives a string without a record.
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
