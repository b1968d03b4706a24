// MemoryStream: a growable byte stream with one read/write position, little-endian. The data
// structures build their portable hexadecimal text form with it, and it wraps zlib inflation
// (ZDecompressStream) for compressed image planes.
//
// Ownership: a stream owns its block (memory manager) unless it is external; the destructor frees
// an owned block. Texts returned through out-parameters (ReadString, ToHex) are new memory-manager
// blocks owned by the caller (QX_FREE). Streams returned by ZDecompressStream belong to the caller.
// The capacity marks the end of the readable data; bytes between the written end and the capacity
// are zero.
// Thread: a stream is used by one thread at a time; nothing is locked.
// Failure: reads at or past the capacity return 0 (texts: null) and leave the position; a
// fixed-width read that does not fit before the capacity does the same. Allocation failure ends
// in the memory manager's fatal path.
#pragma once

#include <cstdint>

class MemoryStream {
public:
    // Capacity as given (a cleared block when not 0), position 0, owned.
    explicit MemoryStream(int32_t capacity = 0);
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Frees an owned block; data and capacity become 0, the position stays.
    void FreeBuffer();
    int32_t GetCapacity() const { return int32_t(capacity); }
    // origin 0: position = offset read as unsigned; 1: position + offset; 2: capacity + offset
    // (32-bit sum); other origins change nothing. Returns the position's low 32 bits.
    int32_t Seek(int32_t offset, int16_t origin);

    // Writes count bytes at the position (growing as needed); returns the count, 0 for a count
    // <= 0 or null bytes.
    int32_t WriteBytes(const void* bytes, int32_t count);
    void WriteUInt32(uint32_t value);
    void WriteUInt64(uint64_t value);
    void WriteDouble(double value);
    // uint32 byte count (0 for null), then the bytes without terminator.
    void WriteString(const char* text);

    // Copies min(count, capacity - position) bytes; returns the number copied.
    int32_t ReadBytes(void* destination, int32_t count);
    uint32_t ReadUInt32();
    uint64_t ReadUInt64();
    double ReadDouble();
    // Reads a counted string into a new cleared block of count + 1 bytes; a count of 0 gives null.
    void ReadString(char** outText);

    // Upper-case hex pairs of the bytes before the position; null for position 0.
    void ToHex(char** outText) const;
    // Replaces the content with the bytes of the leading hex pairs of the text; position 0.
    void LoadHex(const char* text);

    // Uses the caller's block without copying; FreeBuffer and the destructor leave it alone.
    void SetExternal(const void* block, int64_t size);

    bool external = false;    // the block belongs to someone else
    int64_t capacity = 0;     // bytes in the block; reads stop here
    int64_t position = 0;     // read/write position
    uint8_t* data = nullptr;  // the block, or null

private:
    // Makes room for `needed` bytes at the position; false when the position is unusable.
    bool reserve(int64_t needed);
    bool readable(int64_t width) const;
};

// Reads a uint32 length L at the source's position; inflates the L bytes after it (or, for L = 0,
// the whole source from its first byte) into a new stream positioned at 0. Null on any inflate
// error. The output's capacity may exceed the inflated size; the excess is zero.
MemoryStream* ZDecompressStream(MemoryStream* source);
// Inflates the input from its position to its capacity and appends the result to the output.
// 0 on success; -3 (data error, or input ended before the stream), -4 (memory) or -1 (output
// could not grow), or inflate's initialisation error.
int32_t ZDecompress(MemoryStream* input, MemoryStream* output);
