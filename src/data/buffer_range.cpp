// IBuffer range operations: copies between buffers and blocks, fill, extraction, base64, CRC,
// zlib compression, loading file bytes, and the operations whose services live elsewhere
// (files, surfaces, MD5 and SHA-1).
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "data/buffer_encoding.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/digests.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// Copies `count` bytes from source (length L, at so) to destination (length D, at d), each side
// going round to 0 after its end. Returns the offset after the last byte written; *highest gets
// the end of the highest byte written.
int64_t copy_round(uint8_t* destination, int64_t D, int64_t d, const uint8_t* source, int64_t L, int64_t so,
                   int64_t count, int64_t* highest) {
    *highest = 0;
    while (count > 0) {
        if (d == D) d = 0;
        if (so == L) so = 0;
        int64_t n = count;
        if (n > D - d) n = D - d;
        if (n > L - so) n = L - so;
        std::memmove(destination + d, source + so, size_t(n));
        d += n;
        so += n;
        count -= n;
        if (d > *highest) *highest = d;
    }
    return d;
}

int64_t positive_mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Source side of a copy: a wrapping source reduces its offset; otherwise the offset is clamped
// into the source and the count to what follows it.
void clamp_source(int64_t L, int64_t* so, int64_t* count, bool wrapSource) {
    if (*count < 0) *count = L;
    if (wrapSource) {
        *so = positive_mod(*so, L);
        return;
    }
    if (*so < 0) *so = 0;
    if (*so > L - 1) *so = L - 1;
    if (*count > L - *so) *count = L - *so;
}

voidpf zlib_alloc(voidpf, uInt items, uInt size) { return QX_ALLOC(size_t(items) * size, true); }
void zlib_free(voidpf, voidpf block) { QX_FREE(block); }

}  // namespace

int32_t Buffer_CopyMemoryIn(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destinationOffset, bool grow, bool wrapDestination,
                            bool wrapSource) {
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    int64_t so = sourceOffset, c = count, d = destinationOffset;
    clamp_source(sourceLength, &so, &c, wrapSource);
    if (grow && buffer->kind == buffer_grow) {
        if (d < 0) d = 0;
        if (c + d > INT32_MAX) return -1;
        if (buffer->size < c + d) buffer->Resize(int32_t(c + d));
        if (buffer->size < c + d) return -1;
    } else {
        if (buffer->size < 1) return -1;
        if (wrapDestination) {
            d = positive_mod(d, buffer->size);
        } else {
            if (d < 0) d = 0;
            if (d >= buffer->size) return -1;
            if (c > buffer->size - d) c = buffer->size - d;
        }
    }
    if (c <= 0) return int32_t(d);
    int64_t highest = 0;
    const int64_t end = copy_round(buffer->data, buffer->size, d, source, sourceLength, so, c, &highest);
    if (highest > buffer->used_size) buffer->used_size = int32_t(highest < buffer->size ? highest : buffer->size);
    return int32_t(end);
}

int32_t Buffer_CopyMemoryWrapped(uint8_t* destination, int32_t destinationLength, const uint8_t* source,
                                 int32_t sourceLength, int32_t sourceOffset, int32_t count,
                                 int32_t destinationOffset, bool wrapDestination, bool wrapSource) {
    if (destination == nullptr || source == nullptr || sourceLength < 1 || destinationLength < 1) return -1;
    int64_t so = sourceOffset, c = count, d = destinationOffset;
    clamp_source(sourceLength, &so, &c, wrapSource);
    if (wrapDestination) {
        d = positive_mod(d, destinationLength);
    } else {
        if (d < 0) d = 0;
        if (d >= destinationLength) return -1;
        if (c > destinationLength - d) c = destinationLength - d;
    }
    if (c <= 0) return int32_t(d);
    int64_t highest = 0;
    return int32_t(copy_round(destination, destinationLength, d, source, sourceLength, so, c, &highest));
}

void IBuffer::CopyTo(int32_t srcOffset, int32_t count, IBuffer* destination, int32_t dstOffset) {
    if (destination == nullptr) return;
    Buffer_CopyMemoryIn(destination, data, size, srcOffset, count, dstOffset, destination->kind == buffer_grow,
                        destination->kind == buffer_wrap, kind == buffer_wrap);
}

void IBuffer::ExtractRange(uint8_t** outBlock, int32_t* outLength, int32_t offset, int32_t count) {
    *outBlock = nullptr;
    *outLength = 0;
    if (used_size <= 0 || data == nullptr) return;
    int64_t o = offset < 0 ? 0 : (offset > used_size - 1 ? used_size - 1 : offset);
    int64_t n = count < 0 ? used_size - o : count;
    if (n > used_size - o) n = used_size - o;
    if (n <= 0) return;
    auto* copy = static_cast<uint8_t*>(QX_ALLOC(size_t(n), false));
    if (copy == nullptr) return;
    std::memcpy(copy, data + o, size_t(n));
    *outBlock = copy;
    *outLength = int32_t(n);
}

// ---- fill ----

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps) {
    if (size == 0 || type < 1 || type > 13) return;
    data::BufferEncoded e;
    if (!data::encode_element(type, value, &e)) return;
    int64_t off = offset;
    int64_t n = count < 0 ? size : count;
    if (kind == buffer_wrap) {
        off = positive_mod(off, size);
    } else {
        if (off < 0 || off >= size) return;
        if (n > size - off) n = size - off;
    }
    int64_t length = e.length;
    if (stride > 0 && length > stride) length = stride;
    if (length <= 0) return;  // an empty text fills nothing

    // Range-relative positions r are turned into buffer positions, going round for wrap buffers.
    auto put = [&](int64_t r, const uint8_t* bytes, int64_t k) {
        for (int64_t i = 0; i < k; ++i) {
            const int64_t p = kind == buffer_wrap ? (off + r + i) % size : off + r + i;
            data[p] = bytes != nullptr ? bytes[i] : 0;
        }
        raise_used(kind == buffer_wrap && off + r + k > size ? size : off + r + k);
    };
    auto gap = [&](int64_t from, int64_t to) {
        if (zeroGaps && to > from) put(from, nullptr, to - from);
    };
    const int64_t a = alignment;
    int64_t r = 0;
    while (r < n) {
        // Without a stride each value starts at the next multiple of the alignment, counted from
        // the buffer start without the wrap offset.
        const int64_t start = stride > 0 ? r : ((off + r + a - 1) & ~(a - 1)) - off;
        if (start + length > n) {
            gap(r, n);
            break;
        }
        gap(r, start);
        put(start, e.bytes, length);
        r = start + length;
        if (stride > 0) {
            const int64_t next = start + stride < n ? start + stride : n;
            gap(r, next);
            r = start + stride;
        }
    }
}

// ---- base64 and digests ----

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count) {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    ExtractRange(&bytes, &length, offset, count);
    auto* text = static_cast<char*>(QX_ALLOC(size_t(length) * 4 / 3 + 4 + 1, false));
    Base64_Encode(bytes, length, text);
    RValue_InitString(out, text);
    QX_FREE(text);
    QX_FREE(bytes);
}

int32_t IBuffer::Base64Decode(const char* text, int32_t dstOffset, int32_t count) {
    if (text == nullptr) return 0;
    const int32_t length = Base64_DecodedLength(text);
    if (length < 1) return 0;
    auto* bytes = static_cast<uint8_t*>(QX_ALLOC(size_t(length), true));
    if (bytes == nullptr) return 0;
    Base64_Decode(text, length, bytes, false);
    Buffer_CopyMemoryIn(this, bytes, length, 0, count, dstOffset, kind == buffer_grow, kind == buffer_wrap, false);
    QX_FREE(bytes);
    return 1;
}

// Walks the bytes of a digest range piece by piece: a wrap buffer reduces the offset and goes
// round at the end until `count` bytes are taken (a range may exceed the size); other kinds
// clamp into the buffer. False when there is no position to start from (a wrap buffer of size 0).
template <typename Piece>
static bool for_each_digest_piece(const IBuffer* b, int32_t offset, int32_t count, Piece piece) {
    int64_t n = count < 0 ? b->size : count;
    if (b->kind == buffer_wrap) {
        if (b->size == 0) return false;
        int64_t o = positive_mod(offset, b->size);
        while (n > 0) {
            const int64_t k = n < b->size - o ? n : b->size - o;
            piece(b->data + o, int32_t(k));
            n -= k;
            o = 0;
        }
        return true;
    }
    if (b->size == 0) return true;
    const int64_t o = offset < 0 ? 0 : (offset > b->size - 1 ? b->size - 1 : offset);
    if (n > b->size - o) n = b->size - o;
    if (n > 0) piece(b->data + o, int32_t(n));
    return true;
}

void IBuffer::GetCRC32(RValue* out, int32_t offset, int32_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    if (!for_each_digest_piece(this, offset, count,
                               [&](const uint8_t* bytes, int32_t n) { crc = Crc32_Update(crc, bytes, n); }))
        return;
    *out = RValue_MakeReal(double(crc));
}

// A buffer of size 0 has nothing to digest for MD5: `out` stays as it is.
void IBuffer::GetMD5(RValue* out, int32_t offset, int32_t count) {
    if (size == 0) return;
    Md5Context md5;
    Md5_Begin(&md5);
    if (!for_each_digest_piece(this, offset, count,
                               [&](const uint8_t* bytes, int32_t n) { Md5_AddBytes(&md5, bytes, n); }))
        return;
    uint8_t digest[16];
    Md5_Finish(&md5, digest);
    char text[33];
    Md5_Text(digest, text);
    RValue_InitString(out, text);
}

void IBuffer::GetSHA1(RValue* out, int32_t offset, int32_t count) {
    Sha1Context sha1;
    Sha1_Begin(&sha1);
    if (!for_each_digest_piece(this, offset, count,
                               [&](const uint8_t* bytes, int32_t n) { Sha1_AddBytes(&sha1, bytes, n); }))
        return;
    uint32_t digest[5];
    Sha1_Finish(&sha1, digest);
    char text[41];
    Sha1_Text(digest, text);
    RValue_InitString(out, text);
}

// ---- zlib ----

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength) {
    *outLength = 0;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    ExtractRange(&bytes, &length, offset, count);
    if (bytes == nullptr) return nullptr;
    // n + n/100 + 12 covers deflate's output except for tiny incompressible inputs, where zlib's
    // own bound is larger; the larger of the two is taken so one finishing call always fits.
    uLong capacity = uLong(length) + uLong(length) / 100 + 12;
    if (compressBound(uLong(length)) > capacity) capacity = compressBound(uLong(length));
    auto* output = static_cast<uint8_t*>(QX_ALLOC(capacity, false));
    z_stream zs{};
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    if (rc == Z_OK) {
        zs.next_in = bytes;
        zs.avail_in = uInt(length);
        zs.next_out = output;
        zs.avail_out = uInt(capacity);
        rc = deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
    }
    QX_FREE(bytes);
    if (rc != Z_STREAM_END) {
        QX_FREE(output);
        return nullptr;
    }
    auto* shrunk = static_cast<uint8_t*>(QX_REALLOC(output, zs.total_out));
    if (shrunk != nullptr) output = shrunk;
    *outLength = int32_t(zs.total_out);
    return output;
}

uint8_t* IBuffer::Decompress(int32_t* outLength) {
    *outLength = 0;
    z_stream zs{};
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    int rc = inflateInit(&zs);
    if (rc != Z_OK) {
        DebugConsole_Printf("inflateInit failed with error:%d\n", rc);
        return nullptr;
    }
    const int64_t step = int64_t(used_size) * 2 > 8192 ? int64_t(used_size) * 2 : 8192;
    int64_t capacity = step;
    auto* output = static_cast<uint8_t*>(QX_ALLOC(size_t(capacity), false));
    zs.next_in = data;
    zs.avail_in = uInt(used_size);
    for (;;) {
        if (int64_t(zs.total_out) == capacity) {
            if (capacity + step > INT32_MAX) {
                rc = Z_MEM_ERROR;
                break;
            }
            auto* grown = static_cast<uint8_t*>(QX_REALLOC(output, size_t(capacity + step)));
            if (grown == nullptr) {
                rc = Z_MEM_ERROR;
                break;
            }
            output = grown;
            capacity += step;
        }
        zs.next_out = output + zs.total_out;
        zs.avail_out = uInt(capacity - int64_t(zs.total_out));
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            inflateEnd(&zs);
            *outLength = int32_t(zs.total_out);
            return output;
        }
        // A stream that stops making progress (truncated input) reports Z_BUF_ERROR: an error.
        if (rc != Z_OK) break;
    }
    DebugConsole_Printf("inflate failed with error:%d %s\n", rc, zs.msg != nullptr ? zs.msg : "");
    inflateEnd(&zs);
    QX_FREE(output);
    return nullptr;
}

// ---- files and surfaces ----

int32_t IBuffer::LoadFromBytes(const uint8_t* bytes, int32_t length, int32_t srcOffset, int32_t count,
                               int32_t dstOffset) {
    if (bytes == nullptr || length <= 0) return 1;
    int64_t so = srcOffset < 0 ? 0 : (srcOffset > length - 1 ? length - 1 : srcOffset);
    int64_t n = count < 0 ? length : count;
    if (n > length - so) n = length - so;
    int64_t d = dstOffset < 0 ? 0 : dstOffset;
    if (n <= 0) return 1;
    if (kind == buffer_grow) {
        if (d + n > INT32_MAX) return 1;
        if (size < d + n) Resize(int32_t(d + n));
        if (size < d + n) return 1;
    } else if (size == 0) {
        return 1;
    } else if (kind == buffer_wrap) {
        d %= size;
        int64_t highest = 0;
        copy_round(data, size, d, bytes + so, n, 0, n, &highest);
        raise_used(highest);
        return 1;
    } else {
        if (d >= size) return 1;
        if (n > size - d) n = size - d;
    }
    std::memcpy(data + d, bytes + so, size_t(n));
    raise_used(d + n);
    return 1;
}

// The whole file comes from the save area when it is there, else from the bundle; names of web
// addresses are refused. The file's bytes are freed after the copy.
int32_t IBuffer::LoadFromFile(const char* name, int32_t srcOffset, int32_t count, int32_t dstOffset) {
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return 0;
    int32_t length = 0;
    char* bytes = nullptr;
    if (File_ExistsInSaveArea(name)) bytes = File_ReadAllFromSaveArea(name, &length);
    else if (File_ExistsInBundle(name)) bytes = File_ReadAllFromBundle(name, &length);
    if (bytes == nullptr) return 0;
    LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes), length, srcOffset, count, dstOffset);
    QX_FREE(bytes);
    return 1;
}

// The range of the used bytes goes to the save area; an empty range writes an empty file.
bool IBuffer::SaveToFile(const char* name, int32_t offset, int32_t count) {
    if (name == nullptr) return false;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    ExtractRange(&bytes, &length, offset, count);
    const bool written = File_WriteAllToSaveArea(name, bytes, length);
    QX_FREE(bytes);
    return written;
}

// Surface pixels come through the renderer's services; without them no surface exists.
void IBuffer::GetSurface(int32_t surface) {
    const data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    int32_t width = 0, height = 0;
    if (graphics.surface_size == nullptr || graphics.read_surface == nullptr ||
        !graphics.surface_size(surface, &width, &height) || width <= 0 || height <= 0)
        return;
    if (int64_t(width) * height * 4 > INT32_MAX) return;
    uint8_t* pixels = graphics.read_surface(surface, width, height);
    if (pixels == nullptr) return;
    const int32_t row = width * 4;
    for (int32_t y = 0; y < height; ++y) WriteBytes(buffer_u8, pixels + size_t(y) * size_t(row), row);
    QX_FREE(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
    const data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    int32_t width = 0, height = 0;
    if (graphics.surface_size == nullptr || graphics.write_surface == nullptr ||
        !graphics.surface_size(surface, &width, &height) || width <= 0 || height <= 0)
        return;
    // The whole image must lie in the buffer from the offset.
    if (offset < 0 || int64_t(offset) + int64_t(width) * height * 4 > size) return;
    graphics.write_surface(surface, data + offset, width, height);
}
