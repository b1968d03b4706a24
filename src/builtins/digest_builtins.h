// The text coding and digest builtins of the "Quillon.." family: base64 of a text's UTF-8 bytes
// and back (the decoded bytes up to the first zero byte), MD5 and SHA-1 of a text's UTF-8 bytes, of its
// 16-bit units, and of a file of the save area or the bundle, as lower-case hexadecimal text.
//
// 16-bit units: one little-endian unit per code point below 0x10000; a larger code point gives
// two units, its low 16 bits and then its high 16 bits (what the other targets digest, so that
// digests made there match; it is not a UTF-16 surrogate pair).
//
// Failure: a file in neither the save area nor the bundle gives the empty string.
// Thread: main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/builtin_table.h"

namespace builtins {

// The 16-bit units of a UTF-8 text as little-endian bytes, without a terminating unit.
std::vector<uint8_t> Utf8_ToUnits16(const char* text);

void Fbase64_encode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbase64_decode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fmd5_string_unicode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fmd5_string_utf8(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fmd5_file(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fsha1_string_unicode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fsha1_string_utf8(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fsha1_file(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace builtins
