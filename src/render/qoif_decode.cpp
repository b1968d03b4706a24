// Decoder of "fioq" and "2zoq" blocks (see qoif_decode.h for the format and its checks).
//
// The decoder keeps a current texel and a 64-entry colour index. Difference and explicit-colour
// ops store the new current texel at index (R ^ G ^ B ^ A) & 63; index and run ops do not, so
// the start texel (opaque black) is never in the index and a fetched entry is not written back.
// Texels are handled as u32 words whose bytes in memory are R, G, B, A.
#include "render/qoif_decode.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "render/encoded_texture.h"
#include "runtime/memory_manager.h"

namespace {

constexpr size_t kHeaderSize = 12;
// The most texels one byte of op stream can emit: a long run gives 8,224 texels for 2 bytes.
constexpr uint64_t kMaxTexelsPerByte = 8224 / 2;

uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Two's-complement field of `bits` bits.
int sign_extend(unsigned value, int bits)
{
    const unsigned sign = 1u << (bits - 1);
    return int(value ^ sign) - int(sign);
}

struct Texel {
    uint8_t c[4];  // R, G, B, A

    uint32_t word() const
    {
        uint32_t w;
        std::memcpy(&w, c, 4);
        return w;
    }
    void add(int r, int g, int b, int a)
    {
        c[0] = uint8_t(c[0] + r);
        c[1] = uint8_t(c[1] + g);
        c[2] = uint8_t(c[2] + b);
        c[3] = uint8_t(c[3] + a);
    }
    int hash() const { return (c[0] ^ c[1] ^ c[2] ^ c[3]) & 63; }
};

// Runs the op stream of a "fioq" image (block of `length` bytes, header checked by the caller)
// into `out`, which holds `count` texels. False when the stream ends before the image is full.
bool decode_ops(const uint8_t* block, size_t length, uint32_t* out, size_t count)
{
    Texel cur{{0, 0, 0, 255}};
    Texel index[64];
    std::memset(index, 0, sizeof index);
    size_t pos = kHeaderSize;
    size_t emitted = 0;

    while (emitted < count) {
        if (pos >= length) return false;
        const unsigned tag = block[pos++];
        // Bytes that the op takes after its tag: cut short by the end of the block?
        auto take = [&](size_t n) -> const uint8_t* {
            if (length - pos < n) return nullptr;
            const uint8_t* p = block + pos;
            pos += n;
            return p;
        };

        if ((tag & 0xC0) == 0x00) {  // index
            cur = index[tag & 63];
            out[emitted++] = cur.word();
            continue;
        }
        if ((tag & 0xC0) == 0x40) {  // short run (010nnnnn) or long run (011nnnnn, m)
            size_t run;
            if ((tag & 0x20) == 0) {
                run = (tag & 31) + 1;
            } else {
                const uint8_t* m = take(1);
                if (!m) return false;
                run = (size_t((tag & 31) << 8) | m[0]) + 33;
            }
            run = std::min(run, count - emitted);
            std::fill_n(out + emitted, run, cur.word());
            emitted += run;
            continue;
        }
        if ((tag & 0xC0) == 0x80) {  // small difference 10rrggbb
            cur.add(sign_extend((tag >> 4) & 3, 2), sign_extend((tag >> 2) & 3, 2), sign_extend(tag & 3, 2), 0);
        } else if ((tag & 0xE0) == 0xC0) {  // medium difference 110rrrrr ggggbbbb
            const uint8_t* p = take(1);
            if (!p) return false;
            cur.add(sign_extend(tag & 31, 5), sign_extend(p[0] >> 4, 4), sign_extend(p[0] & 15, 4), 0);
        } else if ((tag & 0xF0) == 0xE0) {  // large difference: 20 bits r, g, b, a of 5 bits each
            const uint8_t* p = take(2);
            if (!p) return false;
            const unsigned v = (tag & 15) << 16 | p[0] << 8 | p[1];
            cur.add(sign_extend((v >> 15) & 31, 5), sign_extend((v >> 10) & 31, 5), sign_extend((v >> 5) & 31, 5),
                    sign_extend(v & 31, 5));
        } else {  // explicit colour 1111RGBA: one byte for each flag set, in the order R, G, B, A
            for (int channel = 0; channel < 4; ++channel) {
                if (tag & (8 >> channel)) {
                    const uint8_t* p = take(1);
                    if (!p) return false;
                    cur.c[channel] = p[0];
                }
            }
        }
        out[emitted++] = cur.word();
        index[cur.hash()] = cur;
    }
    return true;
}

// Decodes a "fioq" image whose size must be `width` x `height` into a new texel block.
uint8_t* decode_fioq(const uint8_t* image, size_t length, int32_t width, int32_t height)
{
    if (length < kHeaderSize || read_u32(image) != render::kMagicQoif) return nullptr;
    if (read_u16(image + 4) != width || read_u16(image + 6) != height) return nullptr;
    const size_t count = size_t(width) * size_t(height);
    // Too few op bytes to cover the image? Refuse before allocating for it.
    if (count > uint64_t(length - kHeaderSize) * kMaxTexelsPerByte) return nullptr;

    auto* texels = static_cast<uint8_t*>(QX_ALLOC(count * 4, false));
    if (!texels) return nullptr;
    // The memory manager's blocks are aligned for any scalar, so the block is a u32 array.
    if (!decode_ops(image, length, reinterpret_cast<uint32_t*>(texels), count)) {
        QX_FREE(texels);
        return nullptr;
    }
    return texels;
}

// The first block for the inner image of a "2zoq" block; it doubles as bzip2 fills it.
constexpr size_t kFirstInnerBlock = 64 * 1024;

// Decompresses the bzip2 stream of a "2zoq" block (`source`, `length` bytes) and decodes the inner
// "fioq" image, which must be `width` x `height`. The inner image may take at most
// width x height x 4 + 16 bytes; its block starts small and grows only as the stream really
// fills it, so a header that claims a huge image costs no more than the stream holds.
uint8_t* decode_fioq_bzip2(const uint8_t* source, size_t length, int32_t width, int32_t height)
{
    const size_t limit = size_t(width) * size_t(height) * 4 + 16;
    bz_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK) return nullptr;  // the small-memory mode
    size_t capacity = std::min(limit, kFirstInnerBlock);
    auto* image = static_cast<uint8_t*>(QX_ALLOC(capacity, false));
    size_t produced = 0;
    size_t consumed = 0;
    int result = BZ_OK;
    while (image != nullptr && result == BZ_OK) {
        if (produced == capacity) {
            if (capacity == limit) break;  // more than the inner image may take
            capacity = std::min(limit, capacity * 2);
            auto* grown = static_cast<uint8_t*>(QX_REALLOC(image, capacity));
            if (grown == nullptr) break;
            image = grown;
        }
        // bzip2 counts in unsigned int: feed and fill at most that much per call. It takes a
        // non-const source but does not write to it.
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(source + consumed));
        stream.avail_in = unsigned(std::min<size_t>(length - consumed, UINT_MAX));
        stream.next_out = reinterpret_cast<char*>(image + produced);
        stream.avail_out = unsigned(std::min<size_t>(capacity - produced, UINT_MAX));
        const unsigned in_before = stream.avail_in, out_before = stream.avail_out;
        result = BZ2_bzDecompress(&stream);
        consumed += in_before - stream.avail_in;
        produced += out_before - stream.avail_out;
        // The stream needs bytes that the block does not have (it is cut short), or nothing moved.
        if (result == BZ_OK && stream.avail_out != 0 && (consumed == length || in_before == stream.avail_in)) break;
    }
    BZ2_bzDecompressEnd(&stream);
    uint8_t* texels = nullptr;
    if (image != nullptr && result == BZ_STREAM_END) texels = decode_fioq(image, produced, width, height);
    QX_FREE(image);
    return texels;
}

}  // namespace

bool Qoif_ReadSize(const void* block, size_t length, int32_t* width, int32_t* height)
{
    const auto* p = static_cast<const uint8_t*>(block);
    if (!p || length < 8) return false;
    const uint32_t magic = read_u32(p);
    if (magic != render::kMagicQoif && magic != render::kMagicQoifBzip2) return false;
    *width = read_u16(p + 4);
    *height = read_u16(p + 6);
    return true;
}

uint8_t* Qoif_Decode(const void* block, size_t length, int32_t* width, int32_t* height)
{
    const auto* p = static_cast<const uint8_t*>(block);
    if (!p || length < kHeaderSize) return nullptr;
    const uint32_t magic = read_u32(p);
    if (magic != render::kMagicQoif && magic != render::kMagicQoifBzip2) return nullptr;
    const int32_t w = read_u16(p + 4);
    const int32_t h = read_u16(p + 6);
    if (w == 0 || h == 0) return nullptr;

    uint8_t* texels = nullptr;
    if (magic == render::kMagicQoif) {
        texels = decode_fioq(p, length, w, h);
    } else {
        texels = decode_fioq_bzip2(p + 8, length - 8, w, h);
    }
    if (!texels) return nullptr;
    *width = w;
    *height = h;
    return texels;
}

void Qoif_FreePixels(uint8_t* texels) { QX_FREE(texels); }
