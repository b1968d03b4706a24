// Hashes and text codecs shared by the whole runner: CRC-32 (in the runner's form, without the
// final inversion), MurmurHash3 x86 32-bit and the text hash built on it, text equality, the next
// power of two, base64, the legacy '#' line breaks, and the comparison of the machine key of
// secure map files.
//
// Every result that leaves the program (buffer and packet checksums, base64 texts) is reproduced
// bit for bit. None of these routines report errors; out-of-range input gives the stated values.
// Thread: pure, except the CRC table, which Crc32_BuildTable fills once during start-up (the other
// CRC routines build it on first use) and which is only read afterwards, and the secure-key
// builder hook, which is installed once during start-up.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the reflected 0xEDB88320 table once; later calls return at once.
void Crc32_BuildTable();
// CRC register after the bytes, starting from 0xFFFFFFFF, not inverted at the end (the bitwise
// complement of the usual CRC-32). Length <= 0 gives 0xFFFFFFFF.
uint32_t Crc32_Compute(const void* bytes, int32_t length);
// Continues a CRC register over more bytes: Crc32_Compute(ab) equals
// Crc32_Update(Crc32_Compute(a), b). Length <= 0 or null bytes leave the register.
uint32_t Crc32_Update(uint32_t crc, const void* bytes, int32_t length);
// The same over a zero-terminated text (terminator excluded); null gives 0xFFFFFFFF.
uint32_t Crc32_ComputeString(const char* text);

// MurmurHash3, 32-bit x86 variant; blocks are read little-endian at any alignment.
uint32_t Murmur3_Hash32(const void* bytes, uint32_t length, uint32_t seed);
// Murmur3_Hash32 of the text's bytes with seed 0; null hashes like the empty text.
uint32_t String_Hash(const char* text);
// True when both texts have the same bytes (two nulls are equal; null differs from any text).
bool String_Equals(const char* a, const char* b);
// Smallest power of two not below n for 1..2^31; 0 and values above 2^31 give 0.
uint32_t Math_NextPowerOfTwo(uint32_t n);

// Writes the padded base64 text of the bytes and a terminating zero; `output` must hold
// 4 * ceil(length / 3) + 1 bytes. A length <= 0 writes the empty text.
void Base64_Encode(const void* bytes, int32_t length, char* output);
// Bytes that Base64_Decode produces from the text (judged on its last group of four); a count
// below 1 means nothing to decode. Null text gives 0.
int32_t Base64_DecodedLength(const char* text);
// Decodes until the end of the text, the first '=' or the first byte outside the alphabet (blanks
// included) into `output` of `outputSize` bytes. With `terminate` at most outputSize - 1 data
// bytes are written and a zero follows when there is room before the last position; without it
// up to outputSize bytes and no terminator.
void Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate);

// Legacy texts turn '#' into a line feed ("\#" into '#') in place; returns the length in code
// points. With `secondGeneration` set the text is left as it is. Null gives 0.
int32_t String_HashesToNewlines(char* text, bool secondGeneration);

// Builds this machine's secure-map key: a new memory-manager block (QX_FREE) holding at least 80
// characters, or null when no key can be built. Installed by the data-structure subsystem; the
// key is never stored by this module.
using SecureKeyBuilder = char* (*)();
void DsMap_SetSecureKeyBuilder(SecureKeyBuilder builder);
// True when the first 80 stored characters match the key built for this machine. No builder
// installed, a null block or a failed build give false. The built key is wiped and freed before
// returning, and the comparison does not stop early at the first difference.
bool DsMap_CheckSecureKey(const char* stored);

// False on this platform (little-endian).
bool Platform_IsBigEndian();
