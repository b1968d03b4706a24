// Bounds-checked reading of one chunk body of the loaded game data file, for the chunk readers of
// the options, language and tag tables and the scripts. Numbers are little-endian; offsets into the file
// are uint32 counted from the file's first byte, 0 meaning none; a text at an offset is
// zero-terminated UTF-8.
//
// Ownership: borrows the loaded file, which outlives every reader call (and every text pointer
// that a reader keeps).
// Thread: any; the file is read-only while loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace runtime {

struct ChunkData {
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    const uint8_t* file = nullptr;
    size_t file_size = 0;

    // True when `bytes` bytes from body offset `at` lie inside the body.
    bool has(uint64_t at, uint64_t bytes) const { return body != nullptr && at + bytes <= size; }
    uint32_t u32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, body + at, 4);
        return v;
    }
    int32_t i32(uint32_t at) const { return static_cast<int32_t>(u32(at)); }
    uint64_t u64(uint32_t at) const {
        uint64_t v;
        std::memcpy(&v, body + at, 8);
        return v;
    }
    // The text at a file offset; null for offset 0, an offset outside the file, or a text whose
    // terminator lies outside it.
    const char* text(uint32_t offset) const {
        if (offset == 0 || file == nullptr || offset >= file_size) return nullptr;
        const void* end = std::memchr(file + offset, 0, file_size - offset);
        return end != nullptr ? reinterpret_cast<const char*>(file + offset) : nullptr;
    }
};

}  // namespace runtime
