// Writer of the game data file: the "FORM" container, chunk framing, the string table "STRG" and
// the offsets that chunks use to point at strings and at each other. Each chunk's content comes
// from a small writer function in its own file (gen8.h for the header chunk); adding a chunk is
// one definition struct and one function that fills a ChunkBody.
//
// Layout: "FORM", uint32 size of the rest of the file, then chunks back to back, each a four-
// character tag, a uint32 body size and the body. All numbers little-endian. Every offset in the
// file is a uint32 counted from the start of the file; 0 means none.
// Strings: STRG holds a uint32 count, count uint32 file offsets of the entries, then the entries,
// each a uint32 byte length, the UTF-8 bytes and a zero byte. Other chunks refer to a string by
// the file offset of its text (the entry + 4).
//
// Ownership: the writer owns the chunk bodies; references returned by add_chunk stay valid for
// the writer's lifetime. Not thread-safe. Misuse (a tag that is not four characters, a second
// string table, an unknown reference) throws std::invalid_argument; this is a build tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace datafile {

// Appends a 32-bit little-endian word to a block of bytes (bytecode, texture blocks, the file).
void append_word(std::vector<uint8_t>& out, uint32_t word);

// A string interned in the writer's string table; index -1 is "no string" (written as offset 0).
struct StringRef {
    int32_t index = -1;
    bool valid() const { return index >= 0; }
};

// A position inside a chunk body, resolved to a file offset when the file is laid out.
struct Location {
    int32_t chunk = -1;
    uint32_t offset = 0;
};

class ChunkBody {
public:
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v);
    void u64(uint64_t v);
    void f32(float v);
    void f64(double v);
    void bytes(const void* data, size_t n);
    void zeros(size_t n);
    // Zero bytes up to the next multiple of `alignment` counted from the start of the file.
    // The chunk's own start is only known at layout, so this records a request resolved then.
    void align(uint32_t alignment);
    // A uint32 slot that becomes the file offset of the string's text (0 for no string).
    void string(StringRef ref);
    // A uint32 slot that becomes the file offset of a location (in this or another chunk).
    void offset_to(Location where);
    // The location of the next byte written to this body.
    Location here() const;
    // Makes the uint32 already written at body offset `at` the file offset of a location.
    void offset_at(uint32_t at, Location where);
    // Overwrites a uint32 already written at body offset `at` (before finish()).
    void patch_u32(uint32_t at, uint32_t v);

    uint32_t size() const { return uint32_t(data_.size()); }
    const std::string& tag() const { return tag_; }
    int32_t index() const { return index_; }

private:
    friend class DataFileWriter;
    enum class FixupKind { String, Location };
    struct Fixup {
        uint32_t at;
        FixupKind kind;
        int32_t target;   // string index or chunk index
        uint32_t offset;  // body offset for a location
    };
    std::string tag_;
    int32_t index_ = -1;
    std::vector<uint8_t> data_;
    std::vector<Fixup> fixups_;
    std::vector<std::pair<uint32_t, uint32_t>> aligns_;  // (body offset, alignment) in order
    std::vector<std::pair<uint32_t, uint32_t>> shifts_;  // (body offset, padding) after layout
    // A body offset recorded before layout, moved past the padding inserted at or before it.
    uint32_t translate(uint32_t offset) const;
};

class DataFileWriter {
public:
    // The same text always gives the same entry; entries keep the order of first interning.
    StringRef intern(std::string_view text);
    // A new chunk at the end of the file order.
    ChunkBody& add_chunk(std::string_view tag);
    // Places the string table here in the file order; when never called, finish() puts it last.
    void add_string_table();
    // Lays out the file, builds STRG from every interned string and resolves the offsets.
    std::vector<uint8_t> finish();

    // Valid after finish(): file offset of a string's text (0 for no string), of a location, and
    // of the body of the first chunk with a tag.
    uint32_t string_offset(StringRef ref) const;
    uint32_t resolve(Location where) const;
    uint32_t chunk_body_offset(std::string_view tag) const;
    size_t string_count() const { return strings_.size(); }

private:
    std::deque<ChunkBody> chunks_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, int32_t> string_index_;
    std::vector<uint32_t> string_offsets_;
    std::vector<uint32_t> body_offsets_;
    int32_t string_table_ = -1;
    bool finished_ = false;
};

}  // namespace datafile
