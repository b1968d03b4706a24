// CRC-32, Murmur3, base64 and the small text helpers of hash.h.
#include "runtime/hash.h"

#include <atomic>
#include <cstring>

#include "runtime/memory_manager.h"

namespace {

uint32_t g_crcTable[256];
std::atomic<bool> g_crcBuilt{false};

SecureKeyBuilder g_secureKeyBuilder = nullptr;
constexpr size_t kSecureKeyLength = 80;

// Length of the key text, looked at no further than the part that is compared.
size_t String_BoundedKeyLength(const char* key) {
    size_t n = 0;
    while (n < kSecureKeyLength && key[n] != 0) ++n;
    return n;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Alphabet value of a base64 character, or -1 for anything else ('=' included).
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
int utf8_sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

void Crc32_BuildTable() {
    if (g_crcBuilt.load(std::memory_order_acquire)) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_crcTable[i] = c;
    }
    g_crcBuilt.store(true, std::memory_order_release);
}

uint32_t Crc32_Update(uint32_t crc, const void* bytes, int32_t length) {
    Crc32_BuildTable();
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (p == nullptr) return crc;
    for (int32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ g_crcTable[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t Crc32_Compute(const void* bytes, int32_t length) { return Crc32_Update(0xFFFFFFFFu, bytes, length); }

uint32_t Crc32_ComputeString(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    Crc32_BuildTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        crc = (crc >> 8) ^ g_crcTable[(crc ^ *p) & 0xFF];
    return crc;
}

uint32_t Murmur3_Hash32(const void* bytes, uint32_t length, uint32_t seed) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    const uint32_t blocks = length / 4;
    for (uint32_t i = 0; i < blocks; ++i) {
        const unsigned char* b = p + i * 4;
        uint32_t k = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        k *= 0xCC9E2D51u;
        k = rotl32(k, 15);
        k *= 0x1B873593u;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const unsigned char* tail = p + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= 0xCC9E2D51u;
            k = rotl32(k, 15);
            k *= 0x1B873593u;
            h ^= k;
    }
    h ^= length;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t String_Hash(const char* text) {
    if (text == nullptr) return Murmur3_Hash32("", 0, 0);
    return Murmur3_Hash32(text, uint32_t(std::strlen(text)), 0);
}

bool String_Equals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

uint32_t Math_NextPowerOfTwo(uint32_t n) {
    uint32_t m = n - 1;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    return m + 1;
}

void Base64_Encode(const void* bytes, int32_t length, char* output) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    char* out = output;
    int32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        *out++ = kBase64Alphabet[b0 >> 2];
        *out++ = kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = kBase64Alphabet[b2 & 63];
    }
    const int32_t rest = length - i;
    if (rest > 0) {
        const unsigned b0 = p[i], b1 = rest > 1 ? p[i + 1] : 0;
        const char group[3] = {kBase64Alphabet[b0 >> 2], kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)],
                               kBase64Alphabet[(b1 & 15) << 2]};
        for (int32_t k = 0; k <= rest; ++k) *out++ = group[k];
        for (int32_t k = rest; k < 3; ++k) *out++ = '=';
    }
    *out = 0;
}

int32_t Base64_DecodedLength(const char* text) {
    if (text == nullptr) return 0;
    const int64_t length = int64_t(std::strlen(text));
    const int64_t groups = (length + 3) & ~int64_t(3);
    int64_t count = (groups - 4) / 4 * 3;
    for (int64_t pos = groups - 3; pos >= 0 && pos < length; ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '=' || base64_value(c) < 0) break;
        ++count;
    }
    return int32_t(count);
}

void Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate) {
    if (text == nullptr || output == nullptr || outputSize <= 0) return;
    // With a terminator the data keeps the last byte free for it.
    const int32_t limit = terminate ? outputSize - 1 : outputSize;
    int32_t written = 0;
    auto put = [&](unsigned byte) {
        if (written < limit) output[written++] = uint8_t(byte);
    };
    int sextets[4];
    int count = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const int v = base64_value(*p);
        if (v < 0) break;
        sextets[count++] = v;
        if (count == 4) {
            put((sextets[0] << 2) | (sextets[1] >> 4));
            put((sextets[1] << 4) | (sextets[2] >> 2));
            put((sextets[2] << 6) | sextets[3]);
            count = 0;
        }
    }
    if (count >= 2) put((sextets[0] << 2) | (sextets[1] >> 4));
    if (count >= 3) put((sextets[1] << 4) | (sextets[2] >> 2));
    if (terminate && written < limit) output[written] = 0;
}

int32_t String_HashesToNewlines(char* text, bool secondGeneration) {
    if (text == nullptr) return 0;
    int32_t count = 0;
    if (secondGeneration) {
        // Code points: every byte that is not a UTF-8 continuation byte starts one.
        for (const char* p = text; *p != 0; ++p)
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
        return count;
    }
    // Rewriting in place is safe: the output never runs ahead of the input.
    char* out = text;
    const char* in = text;
    bool previousWasBackslash = false;
    while (*in != 0) {
        const int n = utf8_sequence_length(static_cast<unsigned char>(*in));
        if (*in == '#') {
            if (previousWasBackslash && out != text) {
                out[-1] = '#';
            } else {
                *out++ = '\n';
                ++count;
            }
            previousWasBackslash = false;
            ++in;
            continue;
        }
        previousWasBackslash = (*in == '\\');
        for (int k = 0; k < n && *in != 0; ++k) *out++ = *in++;
        ++count;
    }
    *out = 0;
    return count;
}

void DsMap_SetSecureKeyBuilder(SecureKeyBuilder builder) { g_secureKeyBuilder = builder; }

bool DsMap_CheckSecureKey(const char* stored) {
    if (stored == nullptr || g_secureKeyBuilder == nullptr) return false;
    char* key = g_secureKeyBuilder();
    if (key == nullptr) return false;
    const size_t keyLength = String_BoundedKeyLength(key);
    // The stored block is compared in ten runs of 8 characters, each ending at a zero byte both
    // sides share. A full key has no zero in its first 80 characters, so the runs agree exactly
    // when all 80 bytes do; a shorter key never matches. The loop does not stop at the first
    // difference, so its time does not tell how much of a guessed key was right. It stops at the
    // stored text's terminator, which differs from the key's character there, so a stored text
    // shorter than the key is never read past its end.
    unsigned difference = keyLength < kSecureKeyLength ? 1u : 0u;
    if (difference == 0)
        for (size_t i = 0; i < kSecureKeyLength; ++i) {
            const auto s = static_cast<unsigned char>(stored[i]);
            difference |= unsigned(static_cast<unsigned char>(key[i]) ^ s);
            if (s == 0) break;
        }
    volatile char* wipe = key;
    for (size_t i = 0, n = std::strlen(key); i < n; ++i) wipe[i] = 0;
    QX_FREE(key);
    return difference == 0;
}

bool Platform_IsBigEndian() { return false; }
