// The high-score table of high_scores.h.
#include "data/high_scores.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "data/save_area.h"
#include "runtime/memory_manager.h"

namespace data {

namespace {

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultName = "<nobody>";
// Written low byte first, so the file starts with the letters in reading order.
constexpr uint32_t kMagic = 0x43534948;  // "HISC"
// Shared by writer and reader: the writer cuts names to this many bytes, and the reader stops at a
// longer length.
constexpr uint32_t kLongestName = 256;

struct Entry {
    // False for an entry read with length 0; HighScore_Name then gives the empty text.
    bool named = true;
    std::string name = kDefaultName;
    int32_t score = 0;
};

std::array<Entry, kHighScoreCount> g_entries;
bool g_changed = false;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads a little-endian u32 at `at`; false when fewer than four bytes remain.
bool get_u32(const uint8_t* bytes, size_t size, size_t at, uint32_t* v)
{
    // The first test keeps size - at from wrapping around when `at` is already past the end.
    if (at > size || size - at < 4) return false;
    *v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
    return true;
}

void read_entries(const uint8_t* bytes, size_t size)
{
    // Entries start after the magic and the total size.
    size_t at = 8;
    for (Entry& entry : g_entries) {
        uint32_t length = 0;
        if (!get_u32(bytes, size, at, &length) || length > kLongestName) return;
        // Names are padded to a multiple of four: length 5 takes 8 bytes, so the entry spans 4 + 8
        // + 4 = 16. The score lies behind the name, so reading it successfully also proves the
        // name bytes are there.
        const size_t padded = (length + 3u) & ~3u;
        uint32_t score = 0;
        // A file that ends inside an entry keeps this entry and the following as they were.
        if (!get_u32(bytes, size, at + 4 + padded, &score)) return;
        entry.named = length != 0;
        entry.name.assign(reinterpret_cast<const char*>(bytes + at + 4), length);
        entry.score = static_cast<int32_t>(score);
        at += 8 + padded;
    }
}

}  // namespace

void HighScore_Init()
{
    g_entries = {};
    g_changed = false;
}

void HighScore_Clear()
{
    for (Entry& entry : g_entries) entry = Entry{};
}

void HighScore_Add(const char* name, int32_t score)
{
    // Finds the first lower score, so a tie lands below the older entry: 50 added to 90, 50, 20
    // goes third. A score no higher than the last entry's is dropped, which includes 0 on a fresh
    // table.
    int32_t i = 0;
    while (i < kHighScoreCount && g_entries[size_t(i)].score >= score) ++i;
    if (i == kHighScoreCount) return;
    // Runs from the end upwards so that each entry moves down before its place is overwritten; the
    // last one falls out.
    for (int32_t j = kHighScoreCount - 1; j > i; --j) g_entries[size_t(j)] = std::move(g_entries[size_t(j - 1)]);
    g_entries[size_t(i)] = Entry{true, name != nullptr ? name : "", score};
    g_changed = true;
}

const char* HighScore_Name(int32_t position)
{
    if (position < 1 || position > kHighScoreCount) return "";
    const Entry& entry = g_entries[size_t(position - 1)];
    return entry.named ? entry.name.c_str() : "";
}

int32_t HighScore_Value(int32_t position)
{
    if (position < 1 || position > kHighScoreCount) return 0;
    return g_entries[size_t(position - 1)].score;
}

void HighScore_Load()
{
    int32_t size = 0;
    char* block = File_ReadAllFromSaveArea(kFileName, &size);
    if (block != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        uint32_t magic = 0;
        uint32_t declared = 0;
        // A declared total larger than the file marks a cut-off file, and the table then stays as
        // it was. Extra bytes at the end are accepted.
        if (get_u32(bytes, size_t(size), 0, &magic) && magic == kMagic && get_u32(bytes, size_t(size), 4, &declared) &&
            declared <= uint32_t(size)) {
            read_entries(bytes, size_t(size));
        }
        QX_FREE(block);
    }
    g_changed = false;
}

std::vector<uint8_t> HighScore_FileBytes()
{
    std::vector<uint8_t> out;
    put_u32(out, kMagic);
    // Holds the place of the total size, which is known only after the entries are written.
    put_u32(out, 0);
    for (const Entry& entry : g_entries) {
        uint32_t length = entry.named ? uint32_t(std::min<size_t>(entry.name.size(), kLongestName)) : 0;
        // A longer name is cut to what the reader takes, before the character the cut would split:
        // an entry the reader refuses would end the reading and lose the rest of the table.
        if (length < entry.name.size())
            while (length > 0 && (uint8_t(entry.name[length]) & 0xC0u) == 0x80u) --length;
        put_u32(out, length);
        out.insert(out.end(), entry.name.begin(), entry.name.begin() + length);
        // Pads to a multiple of four: length 5 gets 3 bytes, length 8 none. The reader skips them
        // without looking at their value.
        out.insert(out.end(), (4 - length % 4) % 4, uint8_t(0xF0));
        put_u32(out, static_cast<uint32_t>(entry.score));
    }
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = static_cast<uint8_t>(total >> (8 * i));
    return out;
}

void HighScore_Save()
{
    // Only HighScore_Add sets the flag, so a session without a new entry leaves the file
    // untouched.
    if (!g_changed) return;
    const std::vector<uint8_t> bytes = HighScore_FileBytes();
    File_WriteAllToSaveArea(kFileName, bytes.data(), int32_t(bytes.size()));
    g_changed = false;
}

}  // namespace data
