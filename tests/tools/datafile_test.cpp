/*
 * Builds data files in memory with DataFileWriter and reads the bytes back with helpers that share
 * no code with it. Each layout test fills a writer, through write_gen8 or chunk by chunk, calls
 * finish for the bytes, and lets walk split them into chunks whose body offsets anchor the field
 * checks. Offsets stored in the file count from its start, so a value that was read can index the
 * file directly. After finish the writer is still asked where strings, locations and chunks ended
 * up, and its answers must agree with the bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/gen8.h"
#include "datafile/writer.h"

namespace {

using datafile::DataFileWriter;
using datafile::Gen8Definition;

// Puts the number together from little-endian bytes, so neither the host's byte order nor
// alignment matters: 0D F0 FE CA reads as 0xCAFEF00D. The caller must keep all four bytes inside
// the file, as the index is unchecked.
uint32_t u32_at(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

std::string tag_at(const std::vector<uint8_t>& f, size_t at) { return std::string(f.begin() + long(at), f.begin() + long(at) + 4); }

// Reads up to the first zero byte, so it relies on the terminator the writer puts after each text.
std::string text_at(const std::vector<uint8_t>& f, size_t at) { return std::string(reinterpret_cast<const char*>(&f[at])); }

// The body is an offset from the start of the file, and the size leaves out the chunk's own 8
// bytes of tag and size.
struct Chunk {
    std::string tag;
    size_t body;
    uint32_t size;
};

// Walks the container as the runner does: from offset 8, tag, size, body.
std::vector<Chunk> walk(const std::vector<uint8_t>& f) {
    std::vector<Chunk> chunks;
    // The first 8 bytes are FORM and its size. Each step adds 8 to the stored size, so an empty
    // chunk still moves the walk on; a wrong size would send it to a false tag or past the end.
    for (size_t at = 8; at < f.size();) {
        const uint32_t size = u32_at(f, at + 4);
        chunks.push_back({tag_at(f, at), at + 8, size});
        at += 8 + size;
    }
    return chunks;
}

TEST(DataFileWriter, FormWithHeaderAndStringTable) {
    DataFileWriter w;
    Gen8Definition def;
    def.debug = 1;
    def.game_id = 0x12345678;
    def.game_name = "tamborell";
    def.display_name = "Tamborell Dice";
    def.window_width = 800;
    def.window_height = 600;
    def.option_flags = 0x400;
    def.room_order = {2, 0, 1};
    def.game_speed = 30.0f;
    datafile::write_gen8(w, def);
    const std::vector<uint8_t> f = w.finish();

    ASSERT_EQ(tag_at(f, 0), "FORM");
    EXPECT_EQ(u32_at(f, 4), f.size() - 8);
    const std::vector<Chunk> chunks = walk(f);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].tag, "GEN8");
    // The test never asks for a string table, yet the strings the header uses bring one out,
    // placed last.
    EXPECT_EQ(chunks[1].tag, "STRG");
    EXPECT_EQ(chunks[1].body + chunks[1].size, f.size());  // the walk ends exactly at the end

    // Header fields at their body offsets (format 15, second generation).
    const size_t h = chunks[0].body;
    // 128 bytes up to the room count, 4 for the count, 4 for each of three rooms, then 40 and a
    // last 4 for the speed: 188 in all.
    EXPECT_EQ(chunks[0].size, 128u + 4 + 4 * 3 + 40 + 4);
    EXPECT_EQ(f[h + 0], 1);
    EXPECT_EQ(f[h + 1], 15);
    EXPECT_EQ(text_at(f, u32_at(f, h + 8)), "Default");
    EXPECT_EQ(u32_at(f, h + 12), 100000u);
    EXPECT_EQ(u32_at(f, h + 16), 10000000u);
    EXPECT_EQ(u32_at(f, h + 20), 0x12345678u);
    EXPECT_EQ(text_at(f, u32_at(f, h + 40)), "tamborell");
    EXPECT_EQ(u32_at(f, h + 44), 2u);
    EXPECT_EQ(u32_at(f, h + 60), 800u);
    EXPECT_EQ(u32_at(f, h + 64), 600u);
    EXPECT_EQ(u32_at(f, h + 68), 0x400u);
    EXPECT_EQ(text_at(f, u32_at(f, h + 100)), "Tamborell Dice");
    EXPECT_EQ(u32_at(f, h + 112), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(f, h + 116), 0xFFFFFFFFu);
    // The count comes first, then the room numbers in the order given, not sorted.
    EXPECT_EQ(u32_at(f, h + 128), 3u);
    EXPECT_EQ(u32_at(f, h + 132), 2u);
    EXPECT_EQ(u32_at(f, h + 136), 0u);
    EXPECT_EQ(u32_at(f, h + 140), 1u);
    float speed;
    // The fields after the room list move by 4 bytes a room: 172 is 128 + 4 + 40, and three rooms
    // put the speed at 184.
    std::memcpy(&speed, &f[h + 172 + 4 * 3], 4);
    EXPECT_EQ(speed, 30.0f);

    // STRG: count, entry offsets, then {length, text, 0}; references point at the text.
    const size_t s = chunks[1].body;
    ASSERT_EQ(u32_at(f, s), 3u);
    const char* expected[] = {"Default", "tamborell", "Tamborell Dice"};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t entry = u32_at(f, s + 4 + 4 * i);
        EXPECT_EQ(u32_at(f, entry), std::strlen(expected[i])) << i;
        EXPECT_EQ(text_at(f, entry + 4), expected[i]) << i;
        EXPECT_EQ(w.string_offset(datafile::StringRef{int32_t(i)}), entry + 4) << i;
    }
    // Interning a text again must find the existing entry; a second copy would have another
    // offset.
    EXPECT_EQ(u32_at(f, h + 40), w.string_offset(w.intern("tamborell")));
}

TEST(DataFileWriter, RoomOrderMovesWithTheFormatVersion) {
    // Here countAt is the room count's offset in the body, and size is the whole body with one
    // room.
    struct Case { uint8_t version; int32_t generation; uint32_t countAt; uint32_t size; };
    // Up to version 13 the list ends the body, so size is countAt + 8, as in 104 + 8 = 112.
    // Version 14 adds 40 bytes after it, 128 + 8 + 40 = 176, and generation 2 another 4.
    for (const Case& c : {Case{8, 1, 100, 108}, Case{9, 1, 100, 108}, Case{10, 1, 104, 112}, Case{11, 1, 112, 120},
                          Case{12, 1, 120, 128}, Case{13, 1, 124, 132}, Case{14, 1, 128, 176}, Case{14, 2, 128, 180}}) {
        DataFileWriter w;
        Gen8Definition def;
        def.format_version = c.version;
        def.generation = c.generation;
        // A room number other than 1 keeps the entry from being mistaken for the count.
        def.room_order = {7};
        datafile::write_gen8(w, def);
        const std::vector<uint8_t> f = w.finish();
        // Copied, because the vector walk returns is gone after this statement.
        const Chunk header = walk(f)[0];
        EXPECT_EQ(header.size, c.size) << int(c.version);
        EXPECT_EQ(u32_at(f, header.body + c.countAt), 1u) << int(c.version);
        EXPECT_EQ(u32_at(f, header.body + c.countAt + 4), 7u) << int(c.version);
    }
    DataFileWriter w;
    Gen8Definition old;
    old.format_version = 7;
    EXPECT_THROW(datafile::write_gen8(w, old), std::invalid_argument);
}

TEST(DataFileWriter, OffsetsAlignmentAndPlacement) {
    DataFileWriter w;
    w.add_string_table();  // placed first this time
    // Both references are used after further add_chunk calls, so the writer must not move existing
    // bodies when it adds one.
    datafile::ChunkBody& a = w.add_chunk("AAAA");
    datafile::ChunkBody& b = w.add_chunk("BBBB");
    a.u8(0xAB);
    a.align(16);
    // Taken after the padding, so it marks the number and not the gap. It cannot be a plain offset
    // yet: the string table lies ahead of this chunk and still grows when "x" is interned below.
    const datafile::Location aligned = a.here();
    a.u32(0xCAFEF00D);
    a.string(datafile::StringRef{});  // no string: offset 0
    b.offset_to(aligned);             // points back into another chunk, past its padding
    // The location is taken before the field is written, so the field holds its own position, 4
    // bytes into the body.
    b.offset_to(b.here());            // points at itself
    b.string(w.intern("x"));
    w.add_chunk("EMPT");              // an empty chunk is framed with size 0
    const std::vector<uint8_t> f = w.finish();

    const std::vector<Chunk> chunks = walk(f);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].tag, "STRG");
    EXPECT_EQ(chunks[3].size, 0u);
    const uint32_t target = u32_at(f, chunks[2].body);
    // The alignment holds for the position in the finished file, not just within the chunk.
    EXPECT_EQ(target % 16, 0u);
    EXPECT_EQ(u32_at(f, target), 0xCAFEF00Du);
    EXPECT_EQ(target, w.resolve(aligned));
    EXPECT_EQ(u32_at(f, target + 4), 0u);
    EXPECT_EQ(u32_at(f, chunks[2].body + 4), chunks[2].body + 4);
    EXPECT_EQ(text_at(f, u32_at(f, chunks[2].body + 8)), "x");
    EXPECT_EQ(w.chunk_body_offset("BBBB"), chunks[2].body);
    EXPECT_THROW(w.add_chunk("TOOLONG"), std::invalid_argument);
    EXPECT_THROW(w.add_string_table(), std::invalid_argument);
}

}  // namespace
