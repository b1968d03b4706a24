// IBuffer: the runner's binary buffer. A block of bytes with a cursor, an element alignment and one
// of five behaviours at its end (fixed, grow, wrap, fast bytes, vertex data). Script code reaches
// buffers through the buffer table by id; the runner uses them for saved games, network packets,
// vertex data and buffer sounds.
//
// Byte order: every multi-byte value is little-endian. Offsets and sizes are in bytes.
// Ownership: a buffer frees its block on destruction when it owns it (always for blocks it
// allocated itself; for a caller's block only when asked). Blocks come from the memory manager.
// Blocks returned by Compress, Decompress and ExtractRange belong to the caller (QX_FREE).
// Thread: a buffer belongs to the thread that uses it; no operation here locks.
// Failure: operations return small negative codes (below) and print nothing except the zlib
// messages of Decompress. Values are converted to elements by the builtin argument conversions
// (Arg_AsInt32, Arg_AsUInt32, Arg_AsReal, Arg_AsFloat, Arg_AsBool, Arg_AsString, RValue_ToInt64),
// which raise their script errors for kinds they do not take. Values are never stored as raw addresses (a ptr value is
// written as 0).
// Out values: every `RValue* out` is overwritten without being released (pass an empty or
// released value); strings put there are new and owned by it. Operations that read nothing leave
// `out` as it is unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rvalue.h"

// Value of the kind field; the names are the script constants.
enum BufferKind : int32_t {
    buffer_fixed = 0,    // writes and reads stop at the end
    buffer_grow = 1,     // writes past the end enlarge the buffer; reads stop at the end
    buffer_wrap = 2,     // every position is taken modulo the size
    buffer_fast = 3,     // unsigned bytes only, no alignment, stops at the end (Buffer_Fast)
    buffer_vbuffer = 4,  // behaves as buffer_fixed (vertex data)
};

// Element types of typed reads and writes.
enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11,  // text and a zero terminator
    buffer_u64 = 12,
    buffer_text = 13,    // text without terminator
};

// Result codes of the buffer operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_BAD_TYPE = -1;       // bad type, or no text for a text type
constexpr int32_t BUFFER_NO_ROOM = -2;        // a fixed buffer is full
constexpr int32_t BUFFER_PAST_END = -3;       // read past the end (given as the read value)
constexpr int32_t BUFFER_TYPE_NOT_ALLOWED = -4;

// Size in bytes of one element of `type` (buffer_sizeof); 0 for strings, text and unknown codes.
int32_t IBuffer_TypeSize(int32_t type);

// f16 conversions. Half_FromReal: the real goes to single precision, then to binary16 (normal
// results round to nearest with ties away from zero, subnormal results truncate, overflow gives
// a signed infinity, NaN gives 0x7E00 with the sign). Half_ToFloat is exact.
uint16_t Half_FromReal(double value);
float Half_ToFloat(uint16_t half);

class IBuffer {
public:
    // A zero-filled buffer of `size` bytes. Alignment = the smallest power of two not below
    // (alignmentRequest AND 511), at least 1 (so 512 gives 1).
    IBuffer(int32_t size, int32_t kind, int32_t alignmentRequest);
    // A buffer over the caller's block (no copy, address not rounded); freed with the buffer
    // only when `owns` (the block must then come from the memory manager).
    static IBuffer* IBuffer_FromMemory(void* block, int32_t size, int32_t kind, int32_t alignmentRequest,
                                       bool owns);
    // Size 0, no block, alignment 1, kind buffer_grow (for loads of unknown size).
    static IBuffer* IBuffer_Empty();
    virtual ~IBuffer();

    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // ---- virtual operations ----

    // Writes `value` converted to `type` at the aligned cursor and advances it (grow buffers grow,
    // wrap buffers wrap). 0, BUFFER_BAD_TYPE, or BUFFER_NO_ROOM when a fixed buffer is full.
    virtual int32_t Write(int32_t type, const RValue* value);
    // Raw bytes at the cursor without alignment; `type` must be buffer_u8 (else -4). 0 or -2.
    virtual int32_t WriteBytes(int32_t type, const void* bytes, int32_t count);
    // Reads one item at the aligned cursor into `out` and
    // advances. 0, or -1 with out = real -3 when the item lies past the end. Strings come back as
    // new string values owned by `out`. u32 and u64 give int64, f16/f32/f64 a real, others int32.
    virtual int32_t Read(int32_t type, RValue* out);
    // base 0: cursor = max(offset, 0); 1: relative (wraps in a wrap buffer, else not below 0);
    // 2: size - clamp(offset, 0, size). Returns the cursor.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Read and write at a position without alignment; the cursor is unchanged.
    virtual void Peek(int32_t position, int32_t type, RValue* out);
    virtual void Poke(int32_t position, int32_t type, const RValue* value);
    // Whole-file transfers through the save area; see buffer.cpp for what is available.
    virtual bool SaveToFile(const char* name, int32_t offset, int32_t size);
    virtual int32_t LoadFromFile(const char* name, int32_t srcOffset, int32_t size, int32_t dstOffset);
    // `out` becomes the base64 string of the range.
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    // 1 when something was decoded into the buffer at dstOffset, 0 otherwise.
    virtual int32_t Base64Decode(const char* text, int32_t dstOffset, int32_t count);
    virtual void GetMD5(RValue* out, int32_t offset, int32_t size);
    virtual void GetSHA1(RValue* out, int32_t offset, int32_t size);
    // `out` becomes a real between 0 and 4294967295 (CRC-32 without the final inversion).
    virtual void GetCRC32(RValue* out, int32_t offset, int32_t size);
    // New size n >= 0; content kept up to min(old, n), rest zero. Returns the new used size.
    virtual int32_t Resize(int32_t newSize);
    virtual void CopyTo(int32_t srcOffset, int32_t size, IBuffer* destination, int32_t dstOffset);
    virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride,
                      bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // zlib deflate of a range of the used bytes; a new block (caller frees with QX_FREE) or null.
    virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outLength);
    // zlib inflate of the used bytes from the start; a new block or null (outLength 0).
    virtual uint8_t* Decompress(int32_t* outLength);

    // ---- helpers ----

    // Convenience forms of Write for runner code: a real, or an int64 (buffer_u64).
    int32_t Write(int32_t type, double value);
    int32_t WriteInt64(int32_t type, int64_t value);
    // Writes the text as a buffer_string (null text: the single character of code 4).
    int32_t WriteString(const char* text);
    // Reads a buffer_string; a new memory-manager copy of its text (QX_FREE), null when the item
    // is not a string (read past the end).
    char* ReadStringDup();
    // Raw transfers of elementSize x count bytes at the cursor without alignment; return the
    // bytes moved. Grow buffers enlarge, wrap buffers wrap, other kinds clip at the end.
    int32_t WriteBlock(const void* data, int32_t elementSize, int32_t count);
    int32_t ReadBlock(void* destination, int32_t elementSize, int32_t count);
    // A new memory-manager copy of a range of the used bytes (offset clamped to 0..used-1,
    // size < 0 means up to the used size). Empty range: *outBlock null, *outLength 0.
    void ExtractRange(uint8_t** outBlock, int32_t* outLength, int32_t offset, int32_t size);
    // The copy step of LoadFromFile, over bytes already read (file length `length`). Returns 1.
    int32_t LoadFromBytes(const uint8_t* bytes, int32_t length, int32_t srcOffset, int32_t size,
                          int32_t dstOffset);

    // ---- fields ----
    uint8_t* block = nullptr;     // allocated block (or the caller's block)
    int32_t block_size = 0;       // size + alignment for blocks allocated here
    uint8_t* data = nullptr;      // first byte: block rounded up to the alignment
    int32_t size = 0;             // usable bytes
    int32_t alignment = 1;        // a power of two, 1 to 512
    int32_t kind = buffer_fixed;  // BufferKind
    int32_t cursor = 0;           // position of the next sequential read or write, 0 to 2^31 - 1
    int32_t used_size = 0;        // high-water mark of written bytes, never above size
    int32_t wrap_offset = 0;      // (laps x size) mod alignment of a wrap buffer
    RValue scratch;               // temporary of the typed helpers (real 0 when idle)
    bool owns_memory = true;      // the block is freed with the buffer
    int32_t ref_count = 0;        // users needing the memory to stay; >0 forbids deletion

protected:
    IBuffer();  // size 0, no block, alignment 1, kind buffer_grow

    // The cursor moved forward to the alignment, counted over all laps of a wrap buffer (a
    // negative cursor counts as 0). May lie past 2^31 - 1; set_cursor keeps the field in range.
    int64_t aligned_position() const;
    // The cursor never goes below 0 or past 2^31 - 1: a position beyond is kept as 2^31 - 1,
    // where every later read and write fails instead of wrapping round to a negative position.
    void set_cursor(int64_t pos);
    // Reduce a position past the end (forward) or before the start (backward) of a wrap buffer
    // of size > 0, keeping the wrap offset in step.
    int64_t wrap_forward(int64_t pos);
    int64_t wrap_backward(int64_t pos);
    // Raises the used size to `end`, capped at the size.
    void raise_used(int64_t end);
    // Grow buffers: doubles the size (from 4 when 0) until `end` fits. 0 or BUFFER_NO_ROOM.
    int32_t grow_to_fit(int64_t end);
    // Byte transfers at pos < size, going round at the end of a wrap buffer (other kinds must
    // have room). Return the position after the last byte.
    int64_t store(int64_t pos, const uint8_t* bytes, int32_t length);
    int64_t load(int64_t pos, uint8_t* bytes, int32_t length);
};

// Kinds 0, 1, 2 and 4.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    Buffer_Standard() = default;
};

// Kind 3: only buffer_u8 is allowed (others: -4 from Write and Read, nothing from Peek and Poke);
// no alignment, growth or wrapping; Read and Peek give the byte as a real.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int32_t size, int32_t alignmentRequest) : IBuffer(size, buffer_fast, alignmentRequest) {}
    Buffer_Fast() = default;
    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int32_t position, int32_t type, RValue* out) override;
    void Poke(int32_t position, int32_t type, const RValue* value) override;
    using IBuffer::Write;
};

// Makes a buffer of the class that fits the kind (Buffer_Fast for buffer_fast).
IBuffer* IBuffer_Create(int32_t size, int32_t kind, int32_t alignmentRequest);

// Copies source bytes into a buffer; returns the offset after the last byte copied, or -1 (null
// buffer or source, sourceLength < 1, destination past the end of a buffer that neither grows nor
// wraps). count < 0 means the whole source.
int32_t Buffer_CopyMemoryIn(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destinationOffset, bool grow, bool wrapDestination,
                            bool wrapSource);
// The same between two plain blocks; returns the end offset or -1.
int32_t Buffer_CopyMemoryWrapped(uint8_t* destination, int32_t destinationLength, const uint8_t* source,
                                 int32_t sourceLength, int32_t sourceOffset, int32_t count,
                                 int32_t destinationOffset, bool wrapDestination, bool wrapSource);
