// The digests of digests.h over libcrypto's MD5 and SHA-1 block functions, which keep their state
// in plain records and so fit a context on the caller's stack.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "runtime/digests.h"

#include <cstdio>

void Md5_Begin(Md5Context* context) { MD5_Init(&context->state); }

void Md5_AddBytes(Md5Context* context, const void* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) return;
    MD5_Update(&context->state, bytes, size_t(length));
}

void Md5_Finish(Md5Context* context, uint8_t digest[16]) { MD5_Final(digest, &context->state); }

void Md5_Text(const uint8_t digest[16], char text[33])
{
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

void Sha1_Begin(Sha1Context* context)
{
    SHA1_Init(&context->state);
    context->bits = 0;
    context->finished = false;
    context->in_error = false;
}

void Sha1_AddBytes(Sha1Context* context, const void* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) return;
    if (context->finished || context->in_error) {
        context->in_error = true;
        return;
    }
    // More than 2^64 message bits cannot be told in the padding's length field.
    const uint64_t added = uint64_t(length) * 8;
    if (context->bits + added < context->bits) {
        context->in_error = true;
        return;
    }
    context->bits += added;
    SHA1_Update(&context->state, bytes, size_t(length));
}

int32_t Sha1_Finish(Sha1Context* context, uint32_t digest[5])
{
    if (context->in_error) return 0;
    if (!context->finished) {
        uint8_t bytes[20];
        SHA1_Final(bytes, &context->state);
        for (int i = 0; i < 5; ++i)
            context->hash[i] = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                               uint32_t(bytes[4 * i + 2]) << 8 | uint32_t(bytes[4 * i + 3]);
        context->finished = true;
    }
    for (int i = 0; i < 5; ++i) digest[i] = context->hash[i];
    return 1;
}

void Sha1_Text(const uint32_t digest[5], char text[41])
{
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", digest[i]);
}
