// MD5 and SHA-1 message digests, fed in pieces: Begin, AddBytes as often as needed, Finish, then
// the text form. Used by the buffer digests, the text and file digest builtins, the secure map's
// key and the WebSocket accept value. The compression itself is libcrypto's; the contexts are
// plain records on the caller's stack (nothing is allocated).
//
// SHA-1 keeps a finished and an in-error state: adding bytes to a finished context puts it in
// error (the bytes are not taken), as does a message longer than 2^64 bits; Sha1_Finish then
// answers 0. Finishing a finished context again answers 1 and the same digest.
//
// Thread: pure; a context belongs to its caller. Failure: none beyond the SHA-1 error state (null
// bytes or a length <= 0 add nothing).
#pragma once

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdint>

struct Md5Context {
    MD5_CTX state;
};

void Md5_Begin(Md5Context* context);
void Md5_AddBytes(Md5Context* context, const void* bytes, int32_t length);
// Writes the 16 digest bytes; the context must be begun again before further use.
void Md5_Finish(Md5Context* context, uint8_t digest[16]);
// The digest as 32 lower-case hexadecimal digits and a terminator.
void Md5_Text(const uint8_t digest[16], char text[33]);

struct Sha1Context {
    SHA_CTX state;
    uint64_t bits;          // message bits added
    uint32_t hash[5];       // the digest, once finished
    bool finished;
    bool in_error;
};

void Sha1_Begin(Sha1Context* context);
void Sha1_AddBytes(Sha1Context* context, const void* bytes, int32_t length);
// Writes the digest as its five 32-bit words (the first word is the first four digest bytes,
// big-endian) and answers 1; answers 0, writing nothing, when the context is in error.
int32_t Sha1_Finish(Sha1Context* context, uint32_t digest[5]);
// The five words as 40 lower-case hexadecimal digits and a terminator.
void Sha1_Text(const uint32_t digest[5], char text[41]);
