// The text builtins of the general builtins' "Math.." family: conversions between values and
// text (real, bool, string, int64, ptr, string_format), characters and code points (chr,
// ansi_char, ord) and the string_ builtins. Character positions count code points, 1-based; byte
// positions count bytes, 1-based. Texts are read with Arg_AsString (a number is formatted as
// `string` formats it) and decoded with the runner's one UTF-8 decoder (platform/utf8.h), which
// never reads past the end of a text. Every text result is a new string value.
//
// Number text never depends on the process locale: string_format uses std::to_chars. Case
// mapping (string_lower, string_upper) maps whole code points, those above U+FFFF included, with
// the user's default character classes held in a per-thread locale object (the process locale is
// never switched); when that locale is not UTF-8 the built-in "C.UTF-8" classes are used.
//
// Failure: errors are script errors raised through VM_ThrowError (texts in the .cpp beside each
// routine); while errors are suppressed the routines return their fallback.
// Thread: main thread (the builtins run where game code runs).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

// The routines, by builtin name.
void Freal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbool(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fint64(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fptr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_format(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fchr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fansi_char(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Ford(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_length(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_pos(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_pos_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_last_pos(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_last_pos_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_copy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_char_at(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_ord_at(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_byte_length(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_byte_at(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_set_byte_at(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_insert(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_lower(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_upper(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_repeat(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_letters(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_digits(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_lettersdigits(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_replace(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_replace_all(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_count(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fstring_hash_to_newline(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Case mapping of one code point under the character classes above (code points of every plane).
uint32_t to_upper(uint32_t codePoint);
uint32_t to_lower(uint32_t codePoint);

}  // namespace builtins
