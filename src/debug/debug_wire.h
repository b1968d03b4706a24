// The debugger link's encodings: little-endian u8/u16/u32/s32/u64/f32/f64, texts as u32 n (the
// byte count with the closing NUL) and n bytes, handles as u64.
//
// Requests are read through WireReader, which never reads past the packet: a field or a count that
// reaches past the end marks the reader failed, and every later read gives 0. A count is checked
// against the bytes left before any item is read (`count`), so a huge count cannot make the link
// allocate or loop. A text read always ends in a NUL, whatever the peer sent.
//
// Replies are built in a WireWriter (a growing byte array); counts written before their items are
// patched afterwards (`patch_u32`).
// Thread: whichever thread serves the link. Failure: the reader's `failed` flag.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace debug {

class WireReader {
public:
    WireReader(const uint8_t* bytes, int32_t count) : bytes_(bytes), size_(count < 0 ? 0 : count) {}

    bool failed() const { return failed_; }
    int32_t position() const { return pos_; }
    int32_t remaining() const { return failed_ ? 0 : size_ - pos_; }
    void fail() { failed_ = true; }

    uint8_t u8() { return read<uint8_t>(); }
    uint16_t u16() { return read<uint16_t>(); }
    uint32_t u32() { return read<uint32_t>(); }
    int32_t s32() { return read<int32_t>(); }
    uint64_t u64() { return read<uint64_t>(); }
    double f64() { return read<double>(); }
    // n raw bytes; null (and failed) when they are not all there.
    const uint8_t* bytes(uint32_t n)
    {
        if (failed_ || n > uint32_t(size_ - pos_)) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* at = bytes_ + pos_;
        pos_ += int32_t(n);
        return at;
    }
    // A text: ends at its first NUL or after its n bytes.
    std::string text()
    {
        const uint32_t n = u32();
        const uint8_t* at = bytes(n);
        if (at == nullptr) return {};
        size_t len = 0;
        while (len < n && at[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(at), len);
    }
    // A count of items of at least `min_item` bytes each: refused (failed, 0) when the items
    // cannot fit in what is left of the packet, or when it is negative as an s32.
    uint32_t count(uint32_t min_item)
    {
        const uint32_t n = u32();
        if (failed_) return 0;
        if (int32_t(n) < 0 || (min_item > 0 && uint64_t(n) * min_item > uint64_t(size_ - pos_))) {
            failed_ = true;
            return 0;
        }
        return n;
    }

private:
    template <typename T>
    T read()
    {
        T v{};
        if (failed_ || int32_t(sizeof(T)) > size_ - pos_) {
            failed_ = true;
            return v;
        }
        std::memcpy(&v, bytes_ + pos_, sizeof(T));
        pos_ += int32_t(sizeof(T));
        return v;
    }

    const uint8_t* bytes_;
    int32_t size_;
    int32_t pos_ = 0;
    bool failed_ = false;
};

class WireWriter {
public:
    std::vector<uint8_t> out;

    int32_t size() const { return int32_t(out.size()); }
    void u8(uint8_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void u32(uint32_t v) { put(v); }
    void s32(int32_t v) { put(v); }
    void u64(uint64_t v) { put(v); }
    void f32(float v) { put(v); }
    void f64(double v) { put(v); }
    void raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // A text with its NUL; "<null>" for a null text.
    void text(const char* s)
    {
        if (s == nullptr) s = "<null>";
        const size_t n = std::strlen(s) + 1;
        u32(uint32_t(n));
        raw(s, n);
    }
    void patch_u32(int32_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

private:
    template <typename T>
    void put(T v)
    {
        raw(&v, sizeof v);
    }
};

}  // namespace debug
