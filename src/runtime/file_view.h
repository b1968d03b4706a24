// A bounds-checked view of a loaded data file (the game data file or its debug companion). The
// file is outside input: every offset, count and length read from it goes through these checks
// before anything is read or written at that place. Chunk loaders read through ChunkReader
// (runtime/chunk_reader.h), which is built on this view.
//
// Offsets are uint32 counted from the file's start; numbers are little-endian.
// Ownership: the view borrows the block; whoever loaded the file keeps it alive.
// Thread: as the block (the loaded files are read and patched on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace runtime {

struct FileView {
    uint8_t* base = nullptr;
    size_t size = 0;

    bool empty() const { return base == nullptr; }
    // True when [offset, offset + length) lies inside the file.
    bool contains(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // True when the pointer range lies inside the file.
    bool contains(const void* p, uint64_t length) const
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (base == nullptr || b < base || b > base + size) return false;
        return contains(uint64_t(b - base), length);
    }
    uint64_t offset_of(const void* p) const { return uint64_t(static_cast<const uint8_t*>(p) - base); }

    // Reads a uint32 at `offset`; false (and *out untouched) when it leaves the file.
    bool read_u32(uint64_t offset, uint32_t* out) const
    {
        if (!contains(offset, 4)) return false;
        *out = load_u32(base + offset);
        return true;
    }

    // The NUL-terminated text at `offset`; null when the offset is 0, leaves the file, or no NUL
    // follows before the file's end.
    const char* text_at(uint32_t offset) const
    {
        if (offset == 0 || offset >= size) return nullptr;
        if (std::memchr(base + offset, 0, size - offset) == nullptr) return nullptr;
        return reinterpret_cast<const char*>(base + offset);
    }

    static uint32_t load_u32(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void store_u32(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
};

}  // namespace runtime
