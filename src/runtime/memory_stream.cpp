// MemoryStream and the zlib inflation of memory_stream.h.
#include "runtime/memory_stream.h"

#include <zlib.h>

#include <cstring>

#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/string_parse.h"

using runtime::hex_digit_value;

namespace {

// Serves both as the most input handed to zlib per round and as the size of the output buffer that
// ZDecompress keeps on the stack.
constexpr int32_t kInflateWindow = 16384;
constexpr char kHexDigits[] = "0123456789ABCDEF";

voidpf zlib_alloc(voidpf, uInt items, uInt size) {
    // Widened before multiplying, because the product of two 32-bit counts could wrap and give
    // zlib a block smaller than it asked for.
    return QX_ALLOC(size_t(items) * size, true);
}

void zlib_free(voidpf, voidpf block) { QX_FREE(block); }

}  // namespace

MemoryStream::MemoryStream(int32_t initialCapacity) {
    capacity = initialCapacity;
    if (initialCapacity > 0) {
        data = static_cast<uint8_t*>(QX_ALLOC(size_t(initialCapacity), true));
    } else if (initialCapacity < 0) {
        capacity = 0;
    }
}

MemoryStream::~MemoryStream() { FreeBuffer(); }

// Releases only memory the stream owns. A borrowed block is left alone, with data and capacity
// still pointing at it, so callers that switch buffers must set those fields themselves
// afterwards.
void MemoryStream::FreeBuffer() {
    if (external) return;
    QX_FREE(data);
    data = nullptr;
    capacity = 0;
}

// Borrows the block without copying it, so it must outlive its use here. The owned buffer has to
// go first: once external is set, FreeBuffer no longer releases anything.
void MemoryStream::SetExternal(const void* block, int64_t size) {
    FreeBuffer();
    external = true;
    data = static_cast<uint8_t*>(const_cast<void*>(block));
    capacity = size;
    position = 0;
}

// The result is not clamped to the buffer. Origin 0 reads the offset as unsigned, so -1 becomes
// 4294967295, while origin 1 may leave the position negative; an unknown origin changes nothing.
int32_t MemoryStream::Seek(int32_t offset, int16_t origin) {
    switch (origin) {
        case 0: position = int64_t(uint32_t(offset)); break;
        case 1: position += offset; break;
        // The end is the capacity, not the last byte written: with capacity 100 and offset -4 the
        // position becomes 96.
        case 2: position = int32_t(uint32_t(capacity) + uint32_t(offset)); break;
        default: break;
    }
    return int32_t(position);
}

// Makes room for `needed` bytes at the position without moving it. On false the buffer and its
// contents are as before.
bool MemoryStream::reserve(int64_t needed) {
    // A position moved before the start by a seek has nowhere to write.
    if (position < 0) return false;
    if (capacity - position >= needed) return true;
    if (external) return false;
    int64_t grown = capacity * 2;
    // Doubling is not enough for an empty buffer or after a seek far ahead: capacity 8, position
    // 100 and 4 needed bytes give 104, not 16.
    if (grown < position + needed) grown = position + needed;
    auto* block = static_cast<uint8_t*>(QX_REALLOC(data, size_t(grown)));
    if (block == nullptr) return false;
    std::memset(block + capacity, 0, size_t(grown - capacity));
    data = block;
    capacity = grown;
    return true;
}

// The limit is the capacity, so zeroed space that was never written counts as readable. With
// capacity 10 and position 7, a width of 4 is refused.
bool MemoryStream::readable(int64_t width) const {
    return data != nullptr && position >= 0 && position < capacity && capacity - position >= width;
}

// All or nothing: returns `count`, or 0 with the position unmoved when the room cannot be had.
int32_t MemoryStream::WriteBytes(const void* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0 || !reserve(count)) return 0;
    std::memcpy(data + position, bytes, size_t(count));
    position += count;
    return count;
}

void MemoryStream::WriteUInt32(uint32_t value) {
    uint8_t b[4];
    // Shifting fixes the order as low byte first on any host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(value >> (8 * i));
    WriteBytes(b, 4);
}

void MemoryStream::WriteUInt64(uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (8 * i));
    WriteBytes(b, 8);
}

void MemoryStream::WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    WriteUInt64(bits);
}

// Stores a 32-bit byte count and then the text without its terminator. Null and empty text both
// become a zero count, which ReadString gives back as null.
void MemoryStream::WriteString(const char* text) {
    const uint32_t length = text != nullptr ? uint32_t(std::strlen(text)) : 0;
    WriteUInt32(length);
    if (length > 0) WriteBytes(text, int32_t(length));
}

// Unlike the fixed-width reads, this one may come up short: it copies what is left and returns
// that number.
int32_t MemoryStream::ReadBytes(void* destination, int32_t count) {
    if (destination == nullptr || count <= 0 || !readable(1)) return 0;
    const int64_t n = count < capacity - position ? count : capacity - position;
    std::memcpy(destination, data + position, size_t(n));
    position += n;
    return int32_t(n);
}

uint32_t MemoryStream::ReadUInt32() {
    // Too few bytes give 0 and leave the position where it was, so a caller cannot tell this from
    // a stored zero by the value alone.
    if (!readable(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(data[position + i]) << (8 * i);
    position += 4;
    return v;
}

uint64_t MemoryStream::ReadUInt64() {
    if (!readable(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(data[position + i]) << (8 * i);
    position += 8;
    return v;
}

double MemoryStream::ReadDouble() {
    const uint64_t bits = ReadUInt64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void MemoryStream::ReadString(char** outText) {
    *outText = nullptr;
    if (!readable(1)) return;
    // A count cut by the end keeps the bytes that remain as its low bytes.
    uint32_t count = 0;
    const int64_t countBytes = capacity - position < 4 ? capacity - position : 4;
    for (int64_t i = 0; i < countBytes; ++i) count |= uint32_t(data[position + i]) << (8 * i);
    position += countBytes;
    if (count == 0) return;
    // The count comes from the stream: the block holds what remains, never what the count claims.
    const int64_t remaining = position < capacity ? capacity - position : 0;
    const int64_t n = int64_t(count) < remaining ? int64_t(count) : remaining;
    // The extra cleared byte is the terminator. A count of 10 with 3 bytes left gives a
    // 3-character string, which the caller releases through the memory manager.
    auto* text = static_cast<char*>(QX_ALLOC(size_t(n) + 1, true));
    if (text == nullptr) return;
    if (n > 0) std::memcpy(text, data + position, size_t(n));
    position += n;
    *outText = text;
}

// Covers the bytes from the start up to the position, not the whole capacity, and leaves the
// position alone. The caller owns the returned text.
void MemoryStream::ToHex(char** outText) const {
    *outText = nullptr;
    if (position <= 0) return;
    // Need not be cleared: the loop writes both digits of every byte and the terminator follows.
    auto* text = static_cast<char*>(QX_ALLOC(size_t(position) * 2 + 1, false));
    if (text == nullptr) return;
    // Bytes past the capacity (a seek beyond the end) are the zero bytes growth would give.
    for (int64_t i = 0; i < position; ++i) {
        const uint8_t b = (data != nullptr && i < capacity) ? data[i] : 0;
        text[2 * i] = kHexDigits[b >> 4];
        text[2 * i + 1] = kHexDigits[b & 15];
    }
    text[2 * position] = 0;
    *outText = text;
}

// Replaces the contents with the leading run of complete hex pairs, so "ABC" loads the single byte
// AB. Null or empty text leaves the stream untouched, but text without a valid first pair empties
// it.
void MemoryStream::LoadHex(const char* text) {
    if (text == nullptr || text[0] == 0) return;
    size_t pairs = 0;
    while (text[2 * pairs] != 0 && hex_digit_value(text[2 * pairs]) >= 0 && hex_digit_value(text[2 * pairs + 1]) >= 0) ++pairs;
    FreeBuffer();
    // Must follow FreeBuffer, which would otherwise free a borrowed block.
    external = false;
    data = pairs > 0 ? static_cast<uint8_t*>(QX_ALLOC(pairs, true)) : nullptr;
    capacity = data != nullptr ? int64_t(pairs) : 0;
    position = 0;
    for (int64_t i = 0; i < capacity; ++i)
        data[i] = uint8_t(hex_digit_value(text[2 * i]) << 4 | hex_digit_value(text[2 * i + 1]));
}

// Inflates from the input's position and writes at the output's position. Returns 0 once the
// stream end is reached, else a nonzero code; output written before a failure stays there.
int32_t ZDecompress(MemoryStream* input, MemoryStream* output) {
    z_stream zs{};
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    int rc = inflateInit(&zs);
    if (rc != Z_OK) return rc;
    uint8_t window[kInflateWindow];
    int32_t result = Z_DATA_ERROR;  // the input running out before the stream end is a data error
    for (;;) {
        const int64_t remaining = input->position >= 0 ? input->capacity - input->position : 0;
        if (remaining <= 0 || input->data == nullptr) break;
        const int32_t take = remaining < kInflateWindow ? int32_t(remaining) : kInflateWindow;
        zs.next_in = input->data + input->position;
        zs.avail_in = uInt(take);
        // The whole chunk counts as consumed, even if the compressed data ends inside it: 100
        // compressed bytes followed by 50 others leave the position at 150.
        input->position += take;
        bool ended = false;
        do {
            zs.next_out = window;
            zs.avail_out = kInflateWindow;
            rc = inflate(&zs, Z_NO_FLUSH);
            // No dictionary is ever supplied, so a stream that asks for one cannot continue.
            if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
            if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
                inflateEnd(&zs);
                return rc;
            }
            const int32_t produced = kInflateWindow - int32_t(zs.avail_out);
            // A short write means the output could not grow, as with a borrowed block that is
            // full.
            if (produced > 0 && output->WriteBytes(window, produced) != produced) {
                inflateEnd(&zs);
                return -1;
            }
            if (rc == Z_STREAM_END) ended = true;
        } while (!ended && zs.avail_out == 0);
        if (ended) {
            result = 0;
            break;
        }
    }
    inflateEnd(&zs);
    return result;
}

// Reads a 32-bit length and inflates the data after it into a new stream, which the caller must
// delete. Null means that inflation failed.
MemoryStream* ZDecompressStream(MemoryStream* source) {
    const uint32_t length = source->ReadUInt32();
    MemoryStream compressed;
    if (length != 0) {
        // Used in place; a length running past the end is cut to what the source holds.
        int64_t available = source->capacity - source->position;
        if (available < 0) available = 0;
        const int64_t n = int64_t(length) < available ? int64_t(length) : available;
        compressed.SetExternal(n > 0 ? source->data + source->position : nullptr, n);
        // Advances by the stated length even when the data was cut, so the position can end up
        // beyond the capacity.
        source->position += length;
    } else {
        compressed.WriteBytes(source->data, int32_t(source->capacity));
        compressed.position = 0;
        source->position = source->capacity;
    }
    DebugConsole_Printf("ZDecompressStream %d\n", int32_t(length));
    auto* output = new MemoryStream(0);
    if (ZDecompress(&compressed, output) != 0) {
        delete output;
        return nullptr;
    }
    DebugConsole_Printf("Done ZDecompressStream\n");
    // Rewound for reading, which discards the inflated size. Capacity may exceed it: 20000 bytes
    // arrive as 16384 and 3616, growing the buffer to 32768 with zeros at the end.
    output->position = 0;
    return output;
}
