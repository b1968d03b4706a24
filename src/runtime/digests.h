// MD5 and SHA-1 message digests, fed in pieces: Begin, AddBytes as often as needed, Finish.
// Used by the buffer digests and the text digest builtins; results are the standard digests
// (RFC 1321, FIPS 180-4) bit for bit.
//
// Thread: pure; a context belongs to its caller. Failure: none (null bytes or a length <= 0 add
// nothing).
#pragma once

#include <cstdint>

struct Md5Context {
    uint32_t state[4];
    uint64_t length;     // bytes added
    uint8_t block[64];   // the unfinished block
};

void Md5_Begin(Md5Context* context);
void Md5_AddBytes(Md5Context* context, const void* bytes, int32_t length);
// Writes the 16 digest bytes; the context must be begun again before further use.
void Md5_Finish(Md5Context* context, uint8_t digest[16]);

struct Sha1Context {
    uint32_t state[5];
    uint64_t length;
    uint8_t block[64];
};

void Sha1_Begin(Sha1Context* context);
void Sha1_AddBytes(Sha1Context* context, const void* bytes, int32_t length);
// Writes the digest as its five 32-bit words (the first word is the first four digest bytes,
// big-endian).
void Sha1_Finish(Sha1Context* context, uint32_t digest[5]);
