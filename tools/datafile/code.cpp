// The code chunk "CODE".
#include "datafile/code.h"

namespace datafile {

namespace {

// Must equal the bytes the entry loop of write_code writes: name, length, two 16-bit fields,
// relative position and start offset.
constexpr uint32_t kEntrySize = 20;     // format 15 on
constexpr uint32_t kOldEntryHead = 8;   // older formats, before the bytecode

}  // namespace

ChunkBody& write_code(DataFileWriter& writer, const CodeDefinition& def, std::vector<Location>* bytecode)
{
    ChunkBody& b = writer.add_chunk("CODE");
    const bool format15 = def.format_version >= 15;
    const uint32_t count = uint32_t(def.entries.size());

    // Body offsets of the entries and of the bytecode blocks, known before anything is written.
    std::vector<uint32_t> entry_at(count), code_at(count);
    // The entries begin after the count and the offset table. With two entries in format 15 they
    // lie at 12 and 32, and the first block at 52.
    uint32_t at = 4 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        entry_at[i] = at;
        at += format15 ? kEntrySize : kOldEntryHead + uint32_t(def.entries[i].bytecode.size());
        if (!format15) code_at[i] = entry_at[i] + kOldEntryHead;
    }
    // Gives each block its position behind the last entry. A shared index counts only if it is
    // lower than i, because code_at is filled in ascending order; otherwise the entry gets a block
    // of its own.
    for (uint32_t i = 0; format15 && i < count; ++i) {
        const int32_t shared = def.entries[i].shares;
        if (shared >= 0 && uint32_t(shared) < i) {
            code_at[i] = code_at[uint32_t(shared)];
            continue;
        }
        code_at[i] = at;
        at += uint32_t(def.entries[i].bytecode.size());
    }
    // An entry that shares a block has the block's length.
    auto length_of = [&](uint32_t i) {
        const int32_t shared = def.entries[i].shares;
        return uint32_t(def.entries[shared >= 0 && uint32_t(shared) < i ? uint32_t(shared) : i].bytecode.size());
    };

    b.u32(count);
    for (uint32_t i = 0; i < count; ++i) b.offset_to(Location{b.index(), entry_at[i]});
    for (uint32_t i = 0; i < count; ++i) {
        const CodeEntryDefinition& e = def.entries[i];
        b.string(writer.intern(e.name));
        b.u32(format15 ? length_of(i) : uint32_t(e.bytecode.size()));
        if (format15) {
            b.u16(e.locals);
            b.u16(e.argument_word);
            // The position is relative to this field itself, 12 bytes into the entry: an entry at
            // 12 with its block at 52 stores 28. It is negative if the block lies before the
            // field.
            b.i32(int32_t(code_at[i]) - int32_t(entry_at[i] + 12));
            b.u32(e.start_offset);
        } else {
            b.bytes(e.bytecode.data(), e.bytecode.size());
        }
    }
    // Has to skip the same entries, in the same order, as the loop that assigned code_at, or the
    // stored positions would miss their blocks.
    for (uint32_t i = 0; format15 && i < count; ++i) {
        const int32_t shared = def.entries[i].shares;
        if (shared >= 0 && uint32_t(shared) < i) continue;
        b.bytes(def.entries[i].bytecode.data(), def.entries[i].bytecode.size());
    }

    // An entry that shares a block reports the same location as the entry it shares with.
    if (bytecode != nullptr) {
        bytecode->clear();
        for (uint32_t i = 0; i < count; ++i) bytecode->push_back(Location{b.index(), code_at[i]});
    }
    return b;
}

}  // namespace datafile
