// FORM container, chunk bodies with deferred offsets, and the STRG string table.
#include "datafile/writer.h"

#include <cstring>
#include <stdexcept>

namespace datafile {

namespace {

// Builds the file in two phases. Callers first fill chunk bodies through ChunkBody, which appends
// little-endian bytes and notes the slots whose final offsets are still unknown. finish() then
// fixes the start of one chunk after another, fills the string table, inserts alignment padding
// and copies the bodies out, and only afterwards writes the noted offsets into the finished bytes.
// Offsets kept by callers and by the noted slots are body offsets from before padding; translate()
// converts them. Strings must be interned and bodies filled before finish() runs.
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

void append_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

// ---- ChunkBody ----

void ChunkBody::u8(uint8_t v) { data_.push_back(v); }

void ChunkBody::u16(uint16_t v) {
    data_.push_back(uint8_t(v));
    data_.push_back(uint8_t(v >> 8));
}

void ChunkBody::u32(uint32_t v) { append_word(data_, v); }

// The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
void ChunkBody::i32(int32_t v) { u32(uint32_t(v)); }

void ChunkBody::u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void ChunkBody::f32(float v) {
    uint32_t bits;
    // memcpy takes the float's bit pattern unchanged; a cast would convert the value instead.
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ChunkBody::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}

void ChunkBody::bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + n);
}

void ChunkBody::zeros(size_t n) { data_.insert(data_.end(), n, 0); }

void ChunkBody::align(uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) throw std::invalid_argument("alignment must be a power of two");
    // Bodies only grow, so requests are stored in ascending offset order, which the running total
    // in finish() depends on.
    aligns_.emplace_back(size(), alignment);
}

void ChunkBody::string(StringRef ref) {
    // The fixup has to be recorded before the placeholder is appended, while size() is still the
    // slot's own offset.
    fixups_.push_back({size(), FixupKind::String, ref.index, 0});
    u32(0);
}

void ChunkBody::offset_to(Location where) {
    fixups_.push_back({size(), FixupKind::Location, where.chunk, where.offset});
    u32(0);
}

void ChunkBody::offset_at(uint32_t at, Location where) {
    // Widening to size_t keeps an offset near the 32-bit limit from wrapping round and passing the
    // check.
    if (size_t(at) + 4 > data_.size()) throw std::invalid_argument("offset outside the chunk body");
    fixups_.push_back({at, FixupKind::Location, where.chunk, where.offset});
}

Location ChunkBody::here() const { return Location{index_, size()}; }

uint32_t ChunkBody::translate(uint32_t offset) const {
    uint32_t moved = offset;
    // Both numbers are offsets before padding. With 3 bytes inserted at offset 5, offset 4 stays 4
    // and offset 5 becomes 8.
    for (const auto& [at, pad] : shifts_)
        if (offset >= at) moved += pad;
    return moved;
}

// A value patched into a slot that also has a fixup is lost, since finish() writes the resolved
// offset over it.
void ChunkBody::patch_u32(uint32_t at, uint32_t v) {
    if (size_t(at) + 4 > data_.size()) throw std::invalid_argument("patch outside the chunk body");
    put_u32(data_, at, v);
}

// ---- DataFileWriter ----

StringRef DataFileWriter::intern(std::string_view text) {
    // emplace leaves an existing entry alone, so interning "a", "b", "a" gives the indices 0, 1,
    // 0.
    const auto [it, added] = string_index_.emplace(std::string(text), int32_t(strings_.size()));
    if (added) strings_.emplace_back(text);
    return StringRef{it->second};
}

ChunkBody& DataFileWriter::add_chunk(std::string_view tag) {
    if (tag.size() != 4) throw std::invalid_argument("a chunk tag has four characters");
    // A deque does not move its elements when it grows at the end, so bodies handed out earlier
    // keep their addresses.
    ChunkBody& body = chunks_.emplace_back();
    body.tag_ = std::string(tag);
    body.index_ = int32_t(chunks_.size() - 1);
    return body;
}

void DataFileWriter::add_string_table() {
    if (string_table_ >= 0) throw std::invalid_argument("the file has one string table");
    string_table_ = add_chunk("STRG").index();
}

std::vector<uint8_t> DataFileWriter::finish() {
    if (finished_) throw std::invalid_argument("finish() runs once");
    // Layout changes the bodies themselves, adding the string table's content and the padding, so
    // a second run would add them again. The flag is set first, so a run that throws cannot be
    // repeated either.
    finished_ = true;
    if (string_table_ < 0) add_string_table();

    // Alignment requests add zeros inside their body once the body's start is known, so chunks
    // are laid out one after another, each fixing its padding before the next one starts.
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    body_offsets_.assign(chunks_.size(), 0);
    string_offsets_.assign(strings_.size(), 0);
    for (ChunkBody& chunk : chunks_) {
        // The 8 bytes are this chunk's own tag and size word; the first body therefore starts at
        // 16.
        const uint32_t start = uint32_t(file.size()) + 8;
        body_offsets_[size_t(chunk.index_)] = start;
        if (chunk.index_ == string_table_) {
            // count, entry offsets, then {length, bytes, 0} per string.
            ChunkBody& t = chunk;
            t.u32(uint32_t(strings_.size()));
            // The first entry follows the count and the offset table. For "ab" and "c" with start
            // 16, the entries are at 28 and 35 and their texts at 32 and 39.
            uint32_t entry = start + 4 + 4 * uint32_t(strings_.size());
            for (size_t i = 0; i < strings_.size(); ++i) {
                t.u32(entry);
                string_offsets_[i] = entry + 4;
                entry += 4 + uint32_t(strings_[i].size()) + 1;
            }
            for (const std::string& s : strings_) {
                t.u32(uint32_t(s.size()));
                t.bytes(s.data(), s.size());
                t.u8(0);
            }
        }
        // Padding goes in before the byte an alignment request stood at; offsets recorded earlier
        // are original body offsets and are moved by translate().
        uint32_t inserted = 0;
        for (const auto& [at, alignment] : chunk.aligns_) {
            const uint32_t position = start + at + inserted;
            // The outer remainder turns a full step into 0 when the position is already aligned.
            // For alignment 16, position 29 needs 3 bytes and position 32 none.
            const uint32_t pad = (alignment - position % alignment) % alignment;
            chunk.data_.insert(chunk.data_.begin() + (at + inserted), pad, 0);
            chunk.shifts_.emplace_back(at, pad);
            inserted += pad;
        }
        file.insert(file.end(), chunk.tag_.begin(), chunk.tag_.end());
        // The size is taken after padding, so it includes the inserted zeros.
        append_word(file, chunk.size());
        file.insert(file.end(), chunk.data_.begin(), chunk.data_.end());
    }
    // The container size leaves out the 8 bytes of "FORM" and the size word itself.
    put_u32(file, 4, uint32_t(file.size() - 8));
    // Offsets are resolved last: a location may point into any chunk, earlier or later.
    for (const ChunkBody& chunk : chunks_) {
        const size_t start = body_offsets_[size_t(chunk.index_)];
        for (const auto& f : chunk.fixups_) {
            const uint32_t value = f.kind == ChunkBody::FixupKind::String ? string_offset(StringRef{f.target})
                                                                          : resolve(Location{f.target, f.offset});
            // The slot may have moved as well as its target, so its own offset goes through
            // translate() too.
            put_u32(file, start + chunk.translate(f.at), value);
        }
    }
    return file;
}

uint32_t DataFileWriter::string_offset(StringRef ref) const {
    if (!ref.valid()) return 0;
    // A string interned after finish() has no offset and ends up here.
    if (size_t(ref.index) >= string_offsets_.size()) throw std::invalid_argument("unknown string");
    return string_offsets_[size_t(ref.index)];
}

uint32_t DataFileWriter::resolve(Location where) const {
    if (where.chunk < 0 || size_t(where.chunk) >= body_offsets_.size()) throw std::invalid_argument("unknown chunk");
    return body_offsets_[size_t(where.chunk)] + chunks_[size_t(where.chunk)].translate(where.offset);
}

uint32_t DataFileWriter::chunk_body_offset(std::string_view tag) const {
    for (const ChunkBody& chunk : chunks_)
        if (chunk.tag_ == tag) return body_offsets_[size_t(chunk.index_)];
    throw std::invalid_argument("no chunk with that tag");
}

}  // namespace datafile
