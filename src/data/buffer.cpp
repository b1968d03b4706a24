// IBuffer core: construction, the element encoding, typed Write/Read, Peek/Poke, Seek, Resize,
// raw block transfers and Buffer_Fast. Range operations (copies, fill, base64, digests, zlib,
// files) are in buffer_range.cpp.
//
// Positions: a typed read or write first moves the cursor to the next position whose distance
// from the start, counted over every lap of a wrap buffer, is a multiple of the alignment; the
// wrap offset ((laps x size) mod alignment) is what makes that count possible without keeping
// the lap number. Arithmetic on positions is done in 64 bits so that no sum overflows.
#include "data/buffer.h"

#include "data/buffer_encoding.h"

#include <cstring>

#include "runtime/conversions.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// The doubling stops at the first power of two that reaches the masked request: 5 gives 8, 300
// gives 512, and -1 masks to 511 and also gives 512. The masks in align_pointer and
// aligned_position work only because the result is a power of two.
int32_t alignment_from_request(int32_t request) {
    const uint32_t wanted = uint32_t(request) & 511u;
    uint32_t a = 1;
    while (a < wanted) a <<= 1;
    return int32_t(a);
}

// The block-size field: size + alignment, which can pass the int32 range for the largest sizes
// (the block itself is allocated with the exact size_t sum).
int32_t block_size_for(int32_t size, int32_t alignment) {
    // Adding in 64 bits keeps a size near INT32_MAX from overflowing before the cap is applied.
    const int64_t n = int64_t(size) + alignment;
    return int32_t(n < INT32_MAX ? n : INT32_MAX);
}

// Moves forward by at most alignment - 1 bytes, so a block of size + alignment bytes still has
// size usable bytes after the move. With alignment 8, a block at 0x1003 moves 5 bytes to 0x1008.
uint8_t* align_pointer(uint8_t* block, int32_t alignment) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t mask = uintptr_t(alignment) - 1;
    return block + (((address + mask) & ~mask) - address);
}

// The element conversions are the argument conversions of the builtins: a value of a kind that a
// conversion does not take raises that conversion's script error.
int32_t value_to_int32(const RValue* v) { return Arg_AsInt32(v, 0); }

// u64 takes the 64-bit conversion, except that a ptr is written as 0: an address never goes
// into a buffer.
int64_t value_to_int64(const RValue* v) { return RValue_Kind(*v) == KIND_PTR ? 0 : RValue_ToInt64(v); }

// Shifting fixes the byte order whatever the host's own order is. Only the low bytes are kept, so
// -2 stored in two bytes becomes FE FF.
void store_le(uint8_t* out, uint64_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

// The result is zero-extended; decode_element casts it to a narrower signed type where a sign is
// wanted.
uint64_t load_le(const uint8_t* in, int32_t bytes) {
    uint64_t v = 0;
    for (int32_t i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

}  // namespace

// ---- element encoding ----

namespace data {

// For numbers the encoded bytes lie inside `out` itself. For texts `out` only points at characters
// held elsewhere, so the result has to be used while the value and the scratch text are still
// there. Both Write and Poke copy the bytes straight after the call.
bool encode_element(int32_t type, const RValue* value, BufferEncoded* out) {
    out->bytes = out->inline_bytes;
    out->length = IBuffer_TypeSize(type);
    uint8_t* b = out->inline_bytes;
    switch (type) {
        case buffer_u8:
        // Signed and unsigned bytes share one encoding, the low eight bits: 300 is stored as 44,
        // and -1 as 255. The type matters again only when the byte is read.
        case buffer_s8: b[0] = uint8_t(value_to_int32(value)); return true;
        case buffer_u16: store_le(b, Arg_AsUInt32(value, 0), 2); return true;
        case buffer_s16: store_le(b, uint32_t(value_to_int32(value)), 2); return true;
        case buffer_u32: store_le(b, Arg_AsUInt32(value, 0), 4); return true;
        case buffer_s32: store_le(b, uint32_t(value_to_int32(value)), 4); return true;
        case buffer_f16: store_le(b, Half_FromReal(Arg_AsReal(value, 0)), 2); return true;
        case buffer_f32: {
            const float f = Arg_AsFloat(value, 0);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            store_le(b, bits, 4);
            return true;
        }
        case buffer_f64: {
            const double d = Arg_AsReal(value, 0);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            store_le(b, bits, 8);
            return true;
        }
        case buffer_bool: b[0] = Arg_AsBool(value, 0) ? 1 : 0; return true;
        case buffer_u64: store_le(b, uint64_t(value_to_int64(value)), 8); return true;
        case buffer_string:
        case buffer_text: {
            const char* text = nullptr;
            if (RValue_Kind(*value) == KIND_STRING) {
                text = RValue_StringText(value);
                // Write turns this into BUFFER_BAD_TYPE, while Poke leaves the buffer untouched.
                if (text == nullptr) return false;  // a string value without text
            } else {
                text = Arg_AsString(value, 0);  // the text form, in the scratch text pool
            }
            out->bytes = reinterpret_cast<const uint8_t*>(text);
            // The extra byte for buffer_string is the text's own terminating zero, so nothing has
            // to be appended: "abc" takes 4 bytes as buffer_string and 3 as buffer_text.
            const size_t n = std::strlen(text) + (type == buffer_string ? 1 : 0);
            if (n > size_t(INT32_MAX)) return false;
            out->length = int32_t(n);
            return true;
        }
        default: return false;
    }
}

}  // namespace data

using data::BufferEncoded;

// ---- types and f16 ----

int32_t IBuffer_TypeSize(int32_t type) {
    // Indexed by the type code. The zeros for buffer_string and buffer_text mark a length that
    // depends on the content, and the readers branch to their text path before they treat 0 as a
    // bad type.
    static constexpr int32_t kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return (type >= 1 && type <= 13) ? kSizes[type] : 0;
}

// Works on the bits of the single-precision form: the sign is split off first, then the magnitude
// is compared as an integer, which orders finite floats correctly. For example 1.0 is 0x3F800000,
// its exponent 127 becomes 15, and the result is 0x3C00.
uint16_t Half_FromReal(double value) {
    const float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return sign | 0x7E00u;  // NaN
    if (magnitude >= 0x477FF000u) return sign | 0x7C00u;  // 65520 and up round beyond 65504
    if (magnitude < 0x38800000u) {
        // Below 2^-14: subnormal half, truncated toward zero.
        float a;
        // The magnitude is read back as a positive float and counted in units of 2^-24, the
        // smallest half: 2^-15 gives 512, so 0x0200. Anything below one unit becomes a zero that
        // keeps its sign.
        std::memcpy(&a, &magnitude, 4);
        return sign | uint16_t(double(a) * 16777216.0);
    }
    // Changes the exponent bias from 127 to 15. The range checks above leave float exponents 113
    // to 142, so the result lies between 1 and 30 and the unsigned subtraction cannot go below
    // zero.
    uint32_t exponent = (magnitude >> 23) - 127 + 15;
    uint32_t mantissa = (magnitude >> 13) & 0x3FFu;
    // The low 13 bits are dropped, and 0x1000 is exactly half of the last bit that is kept.
    if ((magnitude & 0x1FFFu) >= 0x1000u) ++mantissa;  // nearest, ties away from zero
    // Rounding up a full mantissa carries into the exponent: a value just below 2 becomes 0x4000,
    // which is 2.0. The carry cannot reach the infinity exponent 31, because magnitudes from 65520
    // up have already returned.
    if (mantissa == 0x400u) {
        mantissa = 0;
        ++exponent;
    }
    return uint16_t(sign | (exponent << 10) | mantissa);
}

float Half_ToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        // A zero mantissa gives infinity. A nonzero one stays nonzero after the shift, so a NaN
        // stays a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    } else {
        const float m = float(mantissa) * (1.0f / 16777216.0f);  // exact: mantissa x 2^-24
        // Negating also covers a mantissa of 0, so 0x8000 comes back as negative zero.
        return sign != 0 ? -m : m;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- construction ----

IBuffer::IBuffer() : kind(buffer_grow) { scratch = RValue_MakeReal(0); }

// A request of size 0 or less still allocates the alignment bytes, so `data` is set even though no
// byte is usable.
IBuffer::IBuffer(int32_t initialSize, int32_t bufferKind, int32_t alignmentRequest) {
    scratch = RValue_MakeReal(0);
    kind = bufferKind;
    alignment = alignment_from_request(alignmentRequest);
    size = initialSize > 0 ? initialSize : 0;
    block_size = block_size_for(size, alignment);
    block = static_cast<uint8_t*>(QX_ALLOC(size_t(size) + size_t(alignment), true));
    data = block != nullptr ? align_pointer(block, alignment) : nullptr;
    // With size 0 the bounds checks of the reads and writes keep them off the null data pointer.
    if (block == nullptr) size = 0;
}

IBuffer* IBuffer_Create(int32_t size, int32_t kind, int32_t alignmentRequest) {
    if (kind == buffer_fast) return new Buffer_Fast(size, alignmentRequest);
    return new Buffer_Standard(size, kind, alignmentRequest);
}

// Alignment here applies to positions counted from the start of the block, not to memory
// addresses. The used size starts at 0 even though the caller's block may already hold content.
IBuffer* IBuffer::IBuffer_FromMemory(void* memory, int32_t memorySize, int32_t bufferKind, int32_t alignmentRequest,
                                     bool owns) {
    IBuffer* b = bufferKind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast()) : new Buffer_Standard();
    // The default constructors leave the kind as buffer_grow, so it has to be set here for both
    // classes.
    b->kind = bufferKind;
    b->alignment = alignment_from_request(alignmentRequest);
    b->block = static_cast<uint8_t*>(memory);
    b->data = b->block;
    b->size = memory != nullptr && memorySize > 0 ? memorySize : 0;
    b->block_size = b->size;
    b->owns_memory = owns;
    return b;
}

IBuffer* IBuffer::IBuffer_Empty() { return new Buffer_Standard(); }

IBuffer::~IBuffer() {
    if (owns_memory) QX_FREE(block);
    // The scratch value may hold a string of its own, separate from the block.
    RValue_Release(&scratch);
}

// ---- positions ----

int64_t IBuffer::aligned_position() const {
    // Rounds up the distance over all laps, then takes the wrap offset away again to get a
    // position in the current lap. With size 10, alignment 4 and one lap done, the offset is 2;
    // cursor 0 gives ((0 + 2 + 3) & ~3) - 2 = 2, which is byte 12 overall. With alignment 1 the
    // cursor comes back unchanged.
    const int64_t a = alignment;
    const int64_t from = cursor > 0 ? cursor : 0;
    return ((from + wrap_offset + a - 1) & ~(a - 1)) - wrap_offset;
}

void IBuffer::set_cursor(int64_t pos) { cursor = int32_t(pos < 0 ? 0 : (pos < INT32_MAX ? pos : INT32_MAX)); }

// A position equal to the size counts as the start of the next lap. With size 10, position 23
// becomes 3 and 20 is added to the offset before it is reduced. Callers must rule out size 0
// first, since this divides by it.
int64_t IBuffer::wrap_forward(int64_t pos) {
    if (pos < size) return pos;
    const int64_t laps = pos / size;
    wrap_offset = int32_t((int64_t(wrap_offset) + laps * size) % alignment);
    return pos - laps * size;
}

int64_t IBuffer::wrap_backward(int64_t pos) {
    if (pos >= 0) return pos;
    // Rounds the lap count up so that the result is not negative: with size 10, both -3 and -10
    // need one lap, giving 7 and 0.
    const int64_t laps = (-pos + size - 1) / size;
    const int64_t back = (laps * size) % alignment;
    // The alignment is added before subtracting because both terms are below it and the difference
    // could be negative, which % would keep negative.
    wrap_offset = int32_t((int64_t(alignment) + wrap_offset - back) % alignment);
    return pos + laps * size;
}

void IBuffer::raise_used(int64_t end) {
    if (end > used_size) used_size = int32_t(end < size ? end : size);
}

// Doubling keeps repeated small writes from reallocating each time: size 10 with end 35 goes
// through 20 to 40. The counter is 64-bit, so the last doubling can pass INT32_MAX before it is
// capped.
int32_t IBuffer::grow_to_fit(int64_t end) {
    if (end <= size) return BUFFER_OK;
    if (end > INT32_MAX) return BUFFER_NO_ROOM;
    int64_t n = size > 0 ? size : 4;
    while (n < end) n *= 2;
    if (n > INT32_MAX) n = INT32_MAX;
    Resize(int32_t(n));
    // Resize returns the used size and not a status, so a failed allocation shows only in the size
    // not having changed.
    return size >= end ? BUFFER_OK : BUFFER_NO_ROOM;
}

// Stores bytes at pos (already reduced below size for a wrap buffer), going round at the end of
// a wrap buffer. Returns the position after the last byte.
int64_t IBuffer::store(int64_t pos, const uint8_t* bytes, int32_t length) {
    // A transfer that ends exactly at the end of a wrap buffer takes this path and returns the
    // size itself; the position goes back to 0 only when the next operation reduces it.
    if (kind != buffer_wrap || pos + length <= size) {
        std::memcpy(data + pos, bytes, size_t(length));
        raise_used(pos + length);
        return pos + length;
    }
    // With size 8, four bytes at position 6 land at 6, 7, 0 and 1, and 2 is returned. Data longer
    // than the buffer overwrites its own earlier bytes.
    for (int32_t i = 0; i < length; ++i) {
        data[pos++] = bytes[i];
        if (pos == size) {
            // The used size is raised before the position drops back to 0, otherwise the bytes up
            // to the end would not be counted.
            raise_used(size);
            pos = wrap_forward(pos);
        }
    }
    raise_used(pos);
    return pos;
}

// Mirrors store, so an element split over the end of a wrap buffer is put together again. Reading
// more than one lap repeats the content. The used size plays no part in what may be read.
int64_t IBuffer::load(int64_t pos, uint8_t* bytes, int32_t length) {
    if (kind != buffer_wrap || pos + length <= size) {
        std::memcpy(bytes, data + pos, size_t(length));
        return pos + length;
    }
    for (int32_t i = 0; i < length; ++i) {
        bytes[i] = data[pos++];
        if (pos == size) pos = wrap_forward(pos);
    }
    return pos;
}

// ---- typed write and read ----

int32_t IBuffer::Write(int32_t type, const RValue* value) {
    if (kind == buffer_wrap && size == 0) return BUFFER_NO_ROOM;  // no position to wrap to
    int64_t pos = aligned_position();
    if (pos >= size) {
        // The position stays aligned after the reduction because the wrap offset changes with it:
        // with size 10 and alignment 4, position 12 becomes 2 with offset 2, and their sum is
        // still a multiple of 4.
        if (kind == buffer_wrap) pos = wrap_forward(pos);
        else if (kind != buffer_grow) return BUFFER_NO_ROOM;
    }
    // The room check comes first, so a full fixed buffer reports BUFFER_NO_ROOM even for a bad
    // type.
    if (type < 1 || type > 13) return BUFFER_BAD_TYPE;
    BufferEncoded e;
    if (!data::encode_element(type, value, &e)) return BUFFER_BAD_TYPE;
    if (pos + e.length > size) {
        if (kind == buffer_grow) {
            // Growing replaces the block and may reset the cursor, so the position is kept in a
            // local and store takes the data pointer afresh afterwards.
            if (grow_to_fit(pos + e.length) != BUFFER_OK) return BUFFER_NO_ROOM;
        } else if (kind != buffer_wrap) {
            return BUFFER_NO_ROOM;
        }
    }
    set_cursor(store(pos, e.bytes, e.length));
    return BUFFER_OK;
}

int32_t IBuffer::Write(int32_t type, double value) {
    const RValue v = RValue_MakeReal(value);
    return Write(type, &v);
}

// An int64 value keeps whole numbers above 2^53 that a real would round, such as 9007199254740993.
int32_t IBuffer::WriteInt64(int32_t type, int64_t value) {
    const RValue v = RValue_MakeInt64(value);
    return Write(type, &v);
}

int32_t IBuffer::WriteString(const char* text) {
    // A null text is written as the one-character text of code 4.
    RValue_AssignString(&scratch, text != nullptr ? text : "\x04");
    // This goes through the virtual Write, so a Buffer_Fast answers BUFFER_TYPE_NOT_ALLOWED. The
    // text is released only afterwards, because the encoded bytes may point into it.
    const int32_t result = Write(buffer_string, &scratch);
    RValue_Release(&scratch);
    scratch = RValue_MakeReal(0);
    return result;
}

namespace {

// Converts the bytes of one element into its read-back value.
void decode_element(int32_t type, const uint8_t* b, RValue* out) {
    switch (type) {
        case buffer_u8: *out = RValue_MakeInt32(b[0]); break;
        // The cast to a signed type restores the sign: byte FE reads as -2 here and as 254 for
        // buffer_u8.
        case buffer_s8: *out = RValue_MakeInt32(int8_t(b[0])); break;
        case buffer_u16: *out = RValue_MakeInt32(int32_t(load_le(b, 2))); break;
        case buffer_s16: *out = RValue_MakeInt32(int16_t(load_le(b, 2))); break;
        // An int64 is used because values above 2^31 - 1 do not fit an int32.
        case buffer_u32: *out = RValue_MakeInt64(int64_t(load_le(b, 4))); break;
        case buffer_s32: *out = RValue_MakeInt32(int32_t(uint32_t(load_le(b, 4)))); break;
        case buffer_f16: *out = RValue_MakeReal(Half_ToFloat(uint16_t(load_le(b, 2)))); break;
        case buffer_f32: {
            const uint32_t bits = uint32_t(load_le(b, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            *out = RValue_MakeReal(f);
            break;
        }
        case buffer_f64: {
            const uint64_t bits = load_le(b, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            *out = RValue_MakeReal(d);
            break;
        }
        case buffer_bool: *out = RValue_MakeInt32(b[0] != 0 ? 1 : 0); break;
        // Values from 2^63 up come back negative, since the same 64 bits are read as signed.
        case buffer_u64: *out = RValue_MakeInt64(int64_t(load_le(b, 8))); break;
        default: *out = RValue_MakeReal(0); break;
    }
}

// Makes `out` a string of the bytes from pos up to the first zero or `end`; returns its length.
int64_t read_text(const uint8_t* data, int64_t pos, int64_t end, RValue* out) {
    // The search is limited to the bytes before `end`, so text without a zero stops there instead
    // of running out of the block.
    const size_t n = String_BoundedLength(reinterpret_cast<const char*>(data + pos), size_t(end - pos));
    // The bytes in the buffer need not be terminated, so they go through a temporary copy with a
    // zero added.
    char* text = static_cast<char*>(QX_ALLOC(n + 1, false));
    std::memcpy(text, data + pos, n);
    text[n] = 0;
    RValue_InitString(out, text);
    QX_FREE(text);
    return int64_t(n);
}

}  // namespace

int32_t IBuffer::Read(int32_t type, RValue* out) {
    *out = RValue_MakeReal(0);
    if (kind == buffer_wrap && size == 0) {
        *out = RValue_MakeReal(BUFFER_PAST_END);
        return BUFFER_BAD_TYPE;
    }
    int64_t pos = aligned_position();
    // The reduction also updates the wrap offset, so the cursor has to be stored with it to keep
    // the pair in step.
    if (pos >= size && kind == buffer_wrap) pos = wrap_forward(pos);
    set_cursor(pos);  // the aligned position is kept even when the read fails
    if (pos >= size) {
        *out = RValue_MakeReal(BUFFER_PAST_END);
        return BUFFER_BAD_TYPE;
    }
    // Three characters and their zero at position 0 leave the cursor at 4.
    if (type == buffer_string || type == buffer_text) {
        // The terminator is skipped even for text written without one.
        set_cursor(pos + read_text(data, pos, size, out) + 1);
        return BUFFER_OK;
    }
    const int32_t n = IBuffer_TypeSize(type);
    // An unknown type leaves `out` at the real 0 set on entry, which tells it apart from the
    // BUFFER_PAST_END value of a read beyond the end.
    if (n == 0) return BUFFER_BAD_TYPE;
    if (pos + n > size && kind != buffer_wrap) {
        *out = RValue_MakeReal(BUFFER_PAST_END);
        return BUFFER_BAD_TYPE;
    }
    // Eight bytes hold the largest fixed-size element, buffer_f64 or buffer_u64.
    uint8_t bytes[8];
    set_cursor(load(pos, bytes, n));
    decode_element(type, bytes, out);
    return BUFFER_OK;
}

char* IBuffer::ReadStringDup() {
    // Read overwrites its target without releasing it, so the scratch value must be emptied
    // beforehand.
    RValue_Release(&scratch);
    scratch = RValue_MakeReal(0);
    if (Read(buffer_string, &scratch) != BUFFER_OK || RValue_Kind(scratch) != KIND_STRING) return nullptr;
    char* copy = String_Duplicate(RValue_StringTextOrEmpty(&scratch));
    RValue_Release(&scratch);
    scratch = RValue_MakeReal(0);
    return copy;
}

// ---- peek and poke ----

void IBuffer::Peek(int32_t position, int32_t type, RValue* out) {
    // A position outside the buffer leaves `out` as the caller set it, whereas an unknown type
    // further down sets it to 0.
    if (position < 0 || size == 0) return;
    int64_t pos = position;
    if (kind == buffer_wrap) pos %= size;
    if (type == buffer_string || type == buffer_text) {
        if (pos < size) read_text(data, pos, size, out);
        return;
    }
    const int32_t n = IBuffer_TypeSize(type);
    if (n == 0) {
        *out = RValue_MakeReal(0);
        return;
    }
    uint8_t bytes[8];
    if (kind == buffer_wrap) {
        // Each byte's position is reduced on its own, so an element may straddle the end. The wrap
        // offset is left alone, because no alignment is applied here.
        for (int32_t i = 0; i < n; ++i) bytes[i] = data[(pos + i) % size];
    } else {
        if (pos + n > size) return;
        std::memcpy(bytes, data + pos, size_t(n));
    }
    decode_element(type, bytes, out);
}

void IBuffer::Poke(int32_t position, int32_t type, const RValue* value) {
    if (position < 0 || type < 1 || type > 13 || size == 0) return;
    BufferEncoded e;
    if (!data::encode_element(type, value, &e)) return;
    int64_t pos = position;
    if (kind == buffer_wrap) {
        pos %= size;
        // A text longer than the buffer goes round more than once, and its later bytes replace the
        // earlier ones.
        for (int32_t i = 0; i < e.length; ++i) data[(pos + i) % size] = e.bytes[i];
        // Reaching or passing the end means the last byte was written, so the whole buffer counts
        // as used: with size 8, four bytes at position 6 give 8 and not 2.
        raise_used(e.length >= size - pos ? size : pos + e.length);
        return;
    }
    // An element that does not fit is dropped whole; no part of it is written.
    if (pos + e.length > size) return;
    std::memcpy(data + pos, e.bytes, size_t(e.length));
    raise_used(pos + e.length);
}

// ---- seek, resize, raw transfers ----

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
    switch (base) {
        case 0:
            // The cursor may be set beyond the end. A fixed buffer then refuses reads and writes
            // there, and a grow buffer enlarges at the next write.
            cursor = offset > 0 ? offset : 0;
            // An absolute seek starts the lap count again, so alignment is measured from the start
            // of the buffer.
            wrap_offset = 0;
            break;
        case 1: {
            int64_t pos = int64_t(cursor) + offset;
            if (kind == buffer_wrap) {
                if (size == 0) break;
                // With size 10 and cursor 4, an offset of -7 gives -3 and wraps to 7, taking one
                // lap off the wrap offset.
                pos = pos < 0 ? wrap_backward(pos) : wrap_forward(pos);
            } else if (pos < 0) {
                pos = 0;
            }
            set_cursor(pos);
            break;
        }
        case 2: {
            // The offset counts backwards from the end: with size 10, an offset of 3 puts the
            // cursor at 7, and a negative offset puts it at the end.
            const int32_t back = offset < 0 ? 0 : (offset > size ? size : offset);
            cursor = size - back;
            wrap_offset = 0;
            break;
        }
        default: break;
    }
    return cursor;
}

int32_t IBuffer::Resize(int32_t newSize) {
    if (newSize < 0) newSize = 0;
    auto* newBlock = static_cast<uint8_t*>(QX_ALLOC(size_t(newSize) + size_t(alignment), true));
    // On failure the old block, size and cursor are all kept, so the buffer stays usable; callers
    // have to compare the size to notice.
    if (newBlock == nullptr) return used_size;
    uint8_t* newData = align_pointer(newBlock, alignment);
    const int32_t keep = size < newSize ? size : newSize;
    // Copies up to the old size and not just the used bytes, and must run before the old block is
    // freed.
    if (keep > 0) std::memcpy(newData, data, size_t(keep));
    // A caller's block that is not owned is left for the caller to free. From here on the buffer
    // works on its own new block, so ownership becomes true.
    if (owns_memory) QX_FREE(block);
    block = newBlock;
    block_size = block_size_for(newSize, alignment);
    data = newData;
    size = newSize;
    owns_memory = true;
    // A cursor at or past the new end returns to the start, not to the end.
    if (cursor >= newSize) {
        cursor = 0;
        wrap_offset = 0;
    }
    // Bytes skipped by moving the cursor ahead count as used here: with 3 used, cursor 6 and a new
    // size of 8, the used size becomes 6.
    int32_t used = used_size > cursor ? used_size : cursor;
    used_size = used < newSize ? used : newSize;
    return used_size;
}

int32_t IBuffer::WriteBytes(int32_t type, const void* bytes, int32_t count) {
    if (type != buffer_u8) return BUFFER_TYPE_NOT_ALLOWED;
    if (count <= 0 || bytes == nullptr) return BUFFER_OK;
    int64_t pos = cursor > 0 ? cursor : 0;
    if (kind == buffer_wrap) {
        if (size == 0) return BUFFER_NO_ROOM;
        pos = wrap_forward(pos);
    } else if (pos + count > size) {
        // All or nothing: if the bytes do not fit, none are written. WriteBlock clips instead.
        if (kind != buffer_grow || grow_to_fit(pos + count) != BUFFER_OK) return BUFFER_NO_ROOM;
    }
    set_cursor(store(pos, static_cast<const uint8_t*>(bytes), count));
    return BUFFER_OK;
}

int32_t IBuffer::WriteBlock(const void* source, int32_t elementSize, int32_t count) {
    // The product of two int32 values fits in 64 bits, so the limit check below sees the true
    // total.
    const int64_t total = int64_t(elementSize) * count;
    if (source == nullptr || elementSize <= 0 || count <= 0 || total > INT32_MAX) return 0;
    int64_t pos = cursor > 0 ? cursor : 0;
    int64_t n = total;
    if (kind == buffer_grow) {
        if (pos + n > size) {
            if (pos + n > INT32_MAX) return 0;
            // Grows to exactly the size needed, without the doubling of grow_to_fit.
            Resize(int32_t(pos + n));
            if (size < pos + n) return 0;
        }
    } else if (kind == buffer_wrap) {
        if (size == 0) return 0;
        pos = wrap_forward(pos);
    } else {
        if (pos >= size) return 0;
        // The clip counts bytes, so it can cut through an element: with size 10 and position 8, a
        // request for 5 bytes moves 2.
        if (pos + n > size) n = size - pos;
    }
    set_cursor(store(pos, static_cast<const uint8_t*>(source), int32_t(n)));
    return int32_t(n);
}

int32_t IBuffer::ReadBlock(void* destination, int32_t elementSize, int32_t count) {
    const int64_t total = int64_t(elementSize) * count;
    if (destination == nullptr || elementSize <= 0 || count <= 0 || total > INT32_MAX) return 0;
    int64_t pos = cursor > 0 ? cursor : 0;
    int64_t n = total;
    if (kind == buffer_wrap) {
        if (size == 0) return 0;
        pos = wrap_forward(pos);
    } else {
        // Grow buffers take this path too, since reading does not enlarge them.
        if (pos >= size) return 0;
        if (pos + n > size) n = size - pos;
    }
    set_cursor(load(pos, static_cast<uint8_t*>(destination), int32_t(n)));
    return int32_t(n);
}

// ---- Buffer_Fast ----

int32_t Buffer_Fast::Write(int32_t type, const RValue* value) {
    if (type != buffer_u8) return BUFFER_TYPE_NOT_ALLOWED;
    // The cursor is used as it stands, without alignment, and a full buffer is refused before the
    // value is converted.
    if (cursor < 0 || cursor >= size) return BUFFER_NO_ROOM;
    data[cursor] = uint8_t(value_to_int32(value));
    ++cursor;
    // After the increment the cursor is one past the last byte written, which is what the used
    // size measures.
    raise_used(cursor);
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* out) {
    if (type != buffer_u8) return BUFFER_TYPE_NOT_ALLOWED;
    // Past the end the value is 0 with BUFFER_NO_ROOM, unlike the base Read, which gives
    // BUFFER_PAST_END as the value. A wrong type leaves `out` untouched.
    if (cursor < 0 || cursor >= size) {
        *out = RValue_MakeReal(0);
        return BUFFER_NO_ROOM;
    }
    *out = RValue_MakeReal(data[cursor++]);
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t position, int32_t type, RValue* out) {
    // Only a wrong type leaves `out` alone; a position outside the buffer sets it to 0, where the
    // base Peek would not touch it.
    if (type != buffer_u8) return;
    *out = RValue_MakeReal(position >= 0 && position < size ? data[position] : 0);
}

void Buffer_Fast::Poke(int32_t position, int32_t type, const RValue* value) {
    if (type != buffer_u8 || position < 0 || position >= size) return;
    data[position] = uint8_t(value_to_int32(value));
    // The used size becomes one past the byte written, and the cursor does not move.
    raise_used(int64_t(position) + 1);
}
