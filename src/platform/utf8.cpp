// The runner's UTF-8 decoder, encoder and helpers.
#include "platform/utf8.h"

namespace platform {

namespace {

// Bytes of the sequence that `lead` starts, by the lead byte alone.
int32_t lead_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // This test comes before the next because a four-byte lead such as 0xF0 also has the 0x20 bit
    // set and would otherwise count as three bytes.
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0x20) != 0) return 3;
    return 2;
}

}  // namespace

uint32_t utf8_decode(const unsigned char** cursor)
{
    const unsigned char* p = *cursor;
    const unsigned char lead = p[0];
    if (lead == 0) return 0;
    const int32_t length = lead_length(lead);
    if (length == 1) {
        *cursor = p + 1;
        return lead;
    }
    // The mask drops the length bits of the lead, then each further byte adds six bits. For E2 82
    // AC the code goes 0x02, 0x82, 0x20AC.
    uint32_t code = length == 4 ? (lead & 0x07u) : length == 3 ? (lead & 0x0Fu) : (lead & 0x1Fu);
    for (int32_t i = 1; i < length; ++i) {
        if (p[i] == 0) {  // cut by the end of the text: one character, stop on the terminator
            *cursor = p + i;
            return kUtf8Replacement;
        }
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    *cursor = p + length;
    return code;
}

uint32_t utf8_decode(const char** cursor)
{
    // The bytes are viewed as unsigned because a signed char from 0x80 up would be negative and
    // pass the one-byte test.
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const uint32_t code = utf8_decode(&p);
    *cursor = reinterpret_cast<const char*>(p);
    return code;
}

int32_t utf8_sequence_length(const char* text)
{
    const char* p = text;
    utf8_decode(&p);
    return static_cast<int32_t>(p - text);
}

int32_t utf8_encoded_length(uint32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

int32_t utf8_encode(char* out, uint32_t c)
{
    const int32_t length = utf8_encoded_length(c);
    switch (length) {
    case 1: out[0] = static_cast<char>(c); break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        // U+1F600 gives F0 9F 98 80. The 0x07 mask keeps larger values from spilling into the
        // length bits of the lead.
        out[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
    return length;
}

}  // namespace platform

uint32_t Utf8_Decode(const char** cursor) { return platform::utf8_decode(cursor); }

// Nothing here checks the room left, so the caller must have up to four bytes free at the cursor.
void Utf8_Encode(char** cursor, uint32_t codePoint) { *cursor += platform::utf8_encode(*cursor, codePoint); }

int32_t Utf8_Length(const char* text)
{
    int32_t count = 0;
    if (text == nullptr) return 0;
    // The loop must end: on a non-zero byte the decoder moves at least one byte, and it cannot
    // step over the terminator.
    while (*text != 0) {
        platform::utf8_decode(&text);
        ++count;
    }
    return count;
}

int32_t Utf8_CompareN(const char* a, const char* b, int32_t n)
{
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t ca = platform::utf8_decode(&a);
        const uint32_t cb = platform::utf8_decode(&b);
        // The unsigned difference wraps and the cast makes it negative: 'a' against 'b' is 97 -
        // 98, which gives -1.
        if (ca != cb) return static_cast<int32_t>(ca - cb);
        // Both texts have ended here, since the codes are equal. Going on would only decode the
        // same terminators again.
        if (ca == 0) return 0;
    }
    return 0;
}

int32_t Utf8_CompareNoCase(const char* a, const char* b)
{
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    const auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (;;) {
        const uint32_t ca = platform::utf8_decode(&a);
        const uint32_t cb = platform::utf8_decode(&b);
        // Two ended texts give 0 - 0. For "abc" and "ABd" the first two pairs match once lowered,
        // then 'c' - 'd' gives -1.
        if (ca == 0 || cb == 0 || lower(ca) != lower(cb)) return static_cast<int32_t>(ca - cb);
    }
}

const char* Utf8_FindLastOf(const char* text, uint32_t c1, uint32_t c2)
{
    const char* found = nullptr;
    if (text == nullptr) return nullptr;
    while (*text != 0) {
        // The start is kept before decoding moves the cursor, so the result points at the first
        // byte of the character.
        const char* at = text;
        const uint32_t c = platform::utf8_decode(&text);
        if (c == c1 || c == c2) found = at;
    }
    return found;
}
