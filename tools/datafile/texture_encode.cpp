// Encoders of "fioq", "2zoq" and "RAW " texture blocks (see texture_encode.h).
//
// The encoder keeps the decoder's state exactly: the current texel starts opaque black, the
// colour index starts all zero, and only difference and colour ops store into the index. An index
// op is chosen only when the entry holds the texel, so what the decoder fetches is what was
// encoded.
#include "datafile/texture_encode.h"

#include <bzlib.h>

#include <cstring>

#include "datafile/writer.h"

namespace datafile {

namespace {

constexpr int kMaxSide = 65535;
constexpr uint32_t kLongestRun = 8224;

void put_u16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_magic(std::vector<uint8_t>& out, const char* magic)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(magic[i]));
}

struct Texel {
    uint8_t c[4];
    bool operator==(const Texel&) const = default;
    int hash() const { return (c[0] ^ c[1] ^ c[2] ^ c[3]) & 63; }
};

bool fits(int v, int lo, int hi) { return v >= lo && v <= hi; }

void put_run(std::vector<uint8_t>& out, uint32_t run)
{
    if (run == 0) return;
    if (run <= 32) {
        out.push_back(uint8_t(0x40 | (run - 1)));
    } else {
        const uint32_t v = run - 33;
        out.push_back(uint8_t(0x60 | (v >> 8)));
        out.push_back(uint8_t(v));
    }
}

// The op that turns `cur` into `px` (which differ), for the ops that store into the index.
void put_change(std::vector<uint8_t>& out, const Texel& cur, const Texel& px)
{
    int d[4];
    for (int i = 0; i < 4; ++i) d[i] = int8_t(uint8_t(px.c[i] - cur.c[i]));
    if (d[3] == 0 && fits(d[0], -2, 1) && fits(d[1], -2, 1) && fits(d[2], -2, 1)) {
        out.push_back(uint8_t(0x80 | (d[0] & 3) << 4 | (d[1] & 3) << 2 | (d[2] & 3)));
    } else if (d[3] == 0 && fits(d[0], -16, 15) && fits(d[1], -8, 7) && fits(d[2], -8, 7)) {
        out.push_back(uint8_t(0xC0 | (d[0] & 31)));
        out.push_back(uint8_t((d[1] & 15) << 4 | (d[2] & 15)));
    } else if (fits(d[0], -16, 15) && fits(d[1], -16, 15) && fits(d[2], -16, 15) && fits(d[3], -16, 15)) {
        const uint32_t v = uint32_t(d[0] & 31) << 15 | uint32_t(d[1] & 31) << 10 | uint32_t(d[2] & 31) << 5 |
                           uint32_t(d[3] & 31);
        out.push_back(uint8_t(0xE0 | v >> 16));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        uint8_t tag = 0xF0;
        for (int i = 0; i < 4; ++i)
            if (d[i] != 0) tag |= uint8_t(8 >> i);
        out.push_back(tag);
        for (int i = 0; i < 4; ++i)
            if (d[i] != 0) out.push_back(px.c[i]);
    }
}

}  // namespace

std::vector<uint8_t> encode_qoif(const uint8_t* rgba, int width, int height)
{
    std::vector<uint8_t> out;
    if (!rgba || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return out;
    put_magic(out, "fioq");
    put_u16(out, uint32_t(width));
    put_u16(out, uint32_t(height));
    append_word(out, 0);

    Texel cur{{0, 0, 0, 255}};
    Texel index[64] = {};
    uint32_t run = 0;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        Texel px;
        std::memcpy(px.c, rgba + i * 4, 4);
        if (px == cur) {
            if (++run == kLongestRun) {
                put_run(out, run);
                run = 0;
            }
            continue;
        }
        put_run(out, run);
        run = 0;
        if (index[px.hash()] == px) {
            out.push_back(uint8_t(px.hash()));
        } else {
            put_change(out, cur, px);
            index[px.hash()] = px;
        }
        cur = px;
    }
    put_run(out, run);
    return out;
}

std::vector<uint8_t> encode_qoif_bzip2(const uint8_t* rgba, int width, int height)
{
    std::vector<uint8_t> image = encode_qoif(rgba, width, height);
    std::vector<uint8_t> out;
    // The decoder decompresses into width x height x 4 + 16 bytes.
    if (image.empty() || image.size() > size_t(width) * size_t(height) * 4 + 16) return out;
    // bzip2's documented worst case: 1 % larger plus 600 bytes.
    unsigned int length = unsigned(image.size() + image.size() / 100 + 600);
    std::vector<char> stream(length);
    if (BZ2_bzBuffToBuffCompress(stream.data(), &length, reinterpret_cast<char*>(image.data()),
                                 unsigned(image.size()), 9, 0, 0) != BZ_OK)
        return out;
    put_magic(out, "2zoq");
    put_u16(out, uint32_t(width));
    put_u16(out, uint32_t(height));
    out.insert(out.end(), stream.begin(), stream.begin() + length);
    return out;
}

std::vector<uint8_t> encode_raw_texture(const uint8_t* texels, uint32_t width, uint32_t height,
                                        uint32_t texel_format)
{
    std::vector<uint8_t> out;
    if (!texels || width == 0 || height == 0) return out;
    const size_t bytes = size_t(width) * height * (texel_format == 1 ? 2 : 4);
    out.reserve(16 + bytes);
    put_magic(out, "RAW ");
    append_word(out, width);
    append_word(out, height);
    append_word(out, texel_format);
    out.insert(out.end(), texels, texels + bytes);
    return out;
}

}  // namespace datafile
