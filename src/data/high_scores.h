// The table of the ten best scores with a player name each, position 1 the highest. It is read
// from "hiscore.dat" in the save area when the builtins are registered and written back at
// shut-down when an entry was added since the last load or save.
//
// "hiscore.dat" (little-endian): the magic "HISC", a u32 total size, then ten entries, each a
// u32 name length n, the n name bytes, padding bytes 0xF0 up to a multiple of four, and an s32
// score. A file that is missing, does not begin with the magic, or whose size field is greater
// than the file is ignored; a name length above 256 ends the reading at that entry, so a longer
// name is written cut to its first 256 bytes (less a character the cut would split).
//
// Thread: main thread. Failure: none reported (an unreadable or unwritable file is skipped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace data {

constexpr int32_t kHighScoreCount = 10;

// Every entry "<nobody>" with score 0; the changed flag is left as it is.
void HighScore_Clear();
// Inserts below every entry whose score is not lower; nothing when all ten are at least as high.
void HighScore_Add(const char* name, int32_t score);
// The entry at position 1 to 10: its name ("" for an entry without one) and its score. Other
// positions give "" and 0.
const char* HighScore_Name(int32_t position);
int32_t HighScore_Value(int32_t position);

void HighScore_Load();
void HighScore_Save();
// The file's bytes for the table as it stands.
std::vector<uint8_t> HighScore_FileBytes();

// Start state: every entry "<nobody>" and 0, not changed.
void HighScore_Init();

}  // namespace data
