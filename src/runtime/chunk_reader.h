// The one way a loader reads a loaded data file: a bounds-checked window of the file (a chunk's
// body, a record and what follows it, or the whole file) with reads at positions counted from the
// window's start, texts at file offsets, u32-counted offset tables and readers of records at file
// offsets.
//
// The file is outside input, so every read is checked. A number read that leaves the window gives
// 0 and marks the reader failed; a failed reader gives 0, null and "no" from then on, so a loader
// may read a whole record and look at ok() once. has() asks without failing the reader; need()
// fails it when the bytes are not there. A text is looked up without failing the reader: the
// loader decides whether a missing text is an error. Numbers are little-endian; positions are
// uint64 so that position + length never wraps.
//
// Ownership: borrows the file (see FileView); the pointers it hands out point into the file.
// Thread: as the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/file_view.h"

namespace runtime {

class ChunkReader {
public:
    ChunkReader() = default;
    // The window [window, window + size) of `file`; an empty, failed reader when the window does
    // not lie inside the file.
    ChunkReader(const FileView& file, const uint8_t* window, uint64_t size) : file_(file)
    {
        if (window == nullptr || !file.contains(window, size)) {
            ok_ = false;
            return;
        }
        data_ = file.base + file.offset_of(window);
        size_ = size;
    }
    // The whole file: positions are file offsets.
    explicit ChunkReader(const FileView& file) : ChunkReader(file, file.base, file.size) {}

    const FileView& file() const { return file_; }
    uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    // True when [at, at + length) lies in the window (false once the reader failed).
    bool has(uint64_t at, uint64_t length) const { return ok_ && at <= size_ && length <= size_ - at; }
    // As has(), failing the reader when the bytes are not there.
    bool need(uint64_t at, uint64_t length)
    {
        if (!has(at, length)) ok_ = false;
        return ok_;
    }

    uint8_t u8(uint64_t at) { return need(at, 1) ? data_[at] : 0; }
    uint16_t u16(uint64_t at) { return need(at, 2) ? uint16_t(data_[at] | data_[at + 1] << 8) : 0; }
    uint32_t u32(uint64_t at) { return need(at, 4) ? FileView::load_u32(data_ + at) : 0; }
    int32_t i32(uint64_t at) { return int32_t(u32(at)); }
    uint64_t u64(uint64_t at)
    {
        if (!need(at, 8)) return 0;
        return uint64_t(FileView::load_u32(data_ + at)) | uint64_t(FileView::load_u32(data_ + at + 4)) << 32;
    }
    float f32(uint64_t at)
    {
        const uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The bytes [at, at + length) of the window, in place (records kept or patched in the file);
    // null, failing the reader, when they leave it.
    uint8_t* bytes(uint64_t at, uint64_t length) { return need(at, length) ? data_ + at : nullptr; }

    // The zero-terminated text at a file offset (whatever the window); null for offset 0, for an
    // offset outside the file, a text whose terminator lies outside it, or a failed reader.
    const char* text(uint32_t file_offset) const { return ok_ ? file_.text_at(file_offset) : nullptr; }

    // The count of the u32-counted table at `at`, when `count` u32 words follow it in the window;
    // 0, failing the reader, otherwise.
    uint32_t list(uint64_t at)
    {
        const uint32_t count = u32(at);
        return need(at + 4, uint64_t(count) * 4) ? count : 0;
    }
    // Word `i` of the table at `list_at`.
    uint32_t item(uint64_t list_at, uint64_t i) { return u32(list_at + 4 + i * 4); }

    // The whole file, with positions that are file offsets.
    ChunkReader whole_file() const { return ChunkReader(file_); }
    // The record at a file offset: a window from there to the file's end (a failed reader when the
    // offset lies past the end).
    ChunkReader record(uint64_t file_offset) const
    {
        if (file_.base == nullptr || file_offset > file_.size) return ChunkReader(file_, nullptr, 0);
        return ChunkReader(file_, file_.base + file_offset, file_.size - file_offset);
    }

private:
    FileView file_;
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    bool ok_ = true;
};

}  // namespace runtime
