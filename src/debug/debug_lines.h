// Source lines of bytecode and the bytecode lister.
//
// A code entry's line table (its record in the debug file's DBGI chunk) pairs bytecode offsets
// with positions (code-point indices) in the code's source text; " #line NAME N" directives in
// that text (a line whose second character begins "#line ") restart the numbering at N in file
// NAME. Line maps are built once per source text (keyed by the text's identity) and kept.
//
// Thread: main thread (or the link's keep-alive thread while the main thread waits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace debug {

// One pair of a line table.
struct LineEntry {
    uint32_t offset;
    uint32_t position;
};

// The last pair at or before `offset` of a table of `words` u32 words (words / 2 pairs); null
// when there is no table or the first pair lies above the offset.
const LineEntry* Debug_FindLineEntry(const uint8_t* table, uint32_t words, uint32_t offset, LineEntry* out);
// The source line of the entry's position in `text`; -1 for no entry or a position past the text.
// `file` (when given) receives the directive's file name, or stays as it is without one.
int32_t Debug_ResolveSourceLine(const LineEntry* entry, const char* text, std::string* file);
// The text of the entry's line (at most 255 bytes, never cutting a code point);
// "<unknown source line>" without an entry.
std::string Debug_GetSourceLineText(const LineEntry* entry, const char* text);
// What an error report quotes of a bytecode offset: its line (as Debug_ResolveSourceLine, -1
// when the table has no pair at or before it) and the line's text into `line_text` (at most
// `size` - 1 bytes, never cutting a code point, and a NUL).
int32_t Debug_ReportSourceLine(const uint8_t* table, uint32_t words, uint32_t offset, const char* text,
                               char* line_text, size_t size);

// One instruction of `code` (`size` bytes) at `offset` as a line of text ending in "\n"; the
// instruction's address is printed as `base` + offset (a code handle, never a memory address).
// Returns the next instruction's offset.
int32_t VM_DisassembleInstruction(uint64_t base, const uint8_t* code, int32_t size, int32_t offset, std::string* line);
const char* VM_TypeSuffix(int32_t type);

void reset_line_maps();

}  // namespace debug
