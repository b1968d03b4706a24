// The runner's one UTF-8 decoder and encoder, and the small UTF-8 helpers that text builtins,
// fonts, file names, the keyboard string and the window's text input share.
//
// Decoding follows the lead byte alone, without validation: below 0x80 one byte; (b AND 0xF8) =
// 0xF0 four bytes; else (b AND 0x20) set three bytes; else two bytes (a lone continuation byte is
// therefore a two- or three-byte lead). Continuation bytes give their low six bits whatever their
// high bits. The decoder never reads past the terminating zero byte: a sequence cut by the end of
// the text counts as one character, U+FFFD, and the cursor stops on the terminator. At the
// terminator itself the decoder gives 0 and does not move.
// Encoding writes one byte below 0x80, two below 0x800, three below 0x10000 and four otherwise
// (the four-byte lead keeps bits 18 to 20 of the code point).
//
// Thread: any; nothing here keeps state.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kUtf8Replacement = 0xFFFD;  // a sequence cut by the end of the text

// The code point at *cursor; the cursor moves past it (1 to 4 bytes, never past the terminator).
uint32_t utf8_decode(const char** cursor);
uint32_t utf8_decode(const unsigned char** cursor);
// Byte count of the character at `text` (0 at the terminator), as utf8_decode moves.
int32_t utf8_sequence_length(const char* text);
// Writes the code point's 1 to 4 bytes at `out` (no terminator); returns the byte count.
int32_t utf8_encode(char* out, uint32_t codePoint);
// Byte count utf8_encode writes for the code point.
int32_t utf8_encoded_length(uint32_t codePoint);

}  // namespace platform

// The helpers by the names the rest of the runner calls them (null texts count as empty).
// The code point at *cursor; the cursor advances as platform::utf8_decode moves.
uint32_t Utf8_Decode(const char** cursor);
// Writes 1 to 4 bytes at *cursor and advances it; writes no terminator.
void Utf8_Encode(char** cursor, uint32_t codePoint);
// Number of code points (the lead bytes decide each step).
int32_t Utf8_Length(const char* text);
// Compares the first n code points of a and b: 0 when they match (also when both end together
// before n), else the difference of the first unequal code points, a minus b.
int32_t Utf8_CompareN(const char* a, const char* b, int32_t n);
// Compares code point by code point after lowering ASCII letters; on the first difference, or
// when either text ends, the difference of the code points there as they stand, a minus b.
int32_t Utf8_CompareNoCase(const char* a, const char* b);
// The address of the last code point equal to c1 or c2, or null.
const char* Utf8_FindLastOf(const char* text, uint32_t c1, uint32_t c2);
