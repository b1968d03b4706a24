// MD5 and SHA-1 over 64-byte blocks, both with the same padding: 0x80, zeros, then the message
// length in bits in the last 8 bytes (little-endian for MD5, big-endian for SHA-1).
#include "runtime/digests.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// ---- MD5 ----

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMd5Shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void md5_block(uint32_t state[4], const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t rotated = rotl(a + f + kMd5Sines[i] + m[g], kMd5Shifts[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- SHA-1 ----

void sha1_block(uint32_t state[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// Adds bytes to a 64-byte block stream, running `process` on every full block.
template <typename Process>
void add_bytes(uint8_t* block, uint64_t* total, const void* bytes, int32_t length, Process process) {
    if (bytes == nullptr || length <= 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t fill = size_t(*total % 64);
    *total += uint64_t(length);
    size_t n = size_t(length);
    while (n > 0) {
        const size_t take = n < 64 - fill ? n : 64 - fill;
        std::memcpy(block + fill, p, take);
        fill += take;
        p += take;
        n -= take;
        if (fill == 64) {
            process(block);
            fill = 0;
        }
    }
}

// Pads the stream: 0x80, zeros up to 56 bytes into a block, then the bit length.
template <typename Process>
void pad(uint8_t* block, uint64_t total, bool bigEndianLength, Process process) {
    size_t fill = size_t(total % 64);
    block[fill++] = 0x80;
    if (fill > 56) {
        std::memset(block + fill, 0, 64 - fill);
        process(block);
        fill = 0;
    }
    std::memset(block + fill, 0, 56 - fill);
    const uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = uint8_t(bits >> (bigEndianLength ? 8 * (7 - i) : 8 * i));
    process(block);
}

}  // namespace

void Md5_Begin(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->length = 0;
}

void Md5_AddBytes(Md5Context* context, const void* bytes, int32_t length) {
    add_bytes(context->block, &context->length, bytes, length,
              [context](const uint8_t* b) { md5_block(context->state, b); });
}

void Md5_Finish(Md5Context* context, uint8_t digest[16]) {
    pad(context->block, context->length, false, [context](const uint8_t* b) { md5_block(context->state, b); });
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(context->state[i / 4] >> (8 * (i % 4)));
}

void Sha1_Begin(Sha1Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->length = 0;
}

void Sha1_AddBytes(Sha1Context* context, const void* bytes, int32_t length) {
    add_bytes(context->block, &context->length, bytes, length,
              [context](const uint8_t* b) { sha1_block(context->state, b); });
}

void Sha1_Finish(Sha1Context* context, uint32_t digest[5]) {
    pad(context->block, context->length, true, [context](const uint8_t* b) { sha1_block(context->state, b); });
    for (int i = 0; i < 5; ++i) digest[i] = context->state[i];
}
