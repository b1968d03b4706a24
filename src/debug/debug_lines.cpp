/*
 * Finds the source line behind a bytecode offset and prints single bytecode instructions as text.
 * For a line, Debug_FindLineEntry picks the table entry that covers the offset, and
 * Debug_ResolveSourceLine looks up that entry's position in a map of the source text. The map is
 * built on first use and cached until reset_line_maps. Positions count code points, not bytes, so
 * the code that walks a text steps with utf8_length. The disassembler is separate from this: it
 * decodes one instruction per call and returns the offset of the next.
 */
#include "debug/debug_lines.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/builtin_table.h"
#include "runtime/variable_registry.h"
#include "runtime/vm.h"

namespace debug {

namespace {

struct MapEntry {
    int32_t start;
    int32_t line;
    std::string file;  // empty: none
};

struct LineMap {
    int32_t line_count = 0;
    std::vector<MapEntry> entries;  // line_count + 1
};

// UTF-8 length of the code point that begins with `b` (a stray byte counts as one).
int32_t utf8_length(uint8_t b)
{
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

std::unique_ptr<LineMap> build(const char* text)
{
    auto map = std::make_unique<LineMap>();
    const size_t length = std::strlen(text);
    int32_t breaks = 0;
    for (size_t i = 0; i < length; ++i) breaks += text[i] == '\n' ? 1 : 0;
    map->entries.reserve(size_t(breaks) + 2);
    map->entries.push_back(MapEntry{0, 1, {}});
    int32_t line = 1;
    std::string file;
    int32_t index = 0;
    size_t at = 0;
    while (at < length) {
        const uint8_t b = uint8_t(text[at]);
        if (b == '\n') {
            // The line that follows is a directive when "#line " begins at its second character.
            const size_t next = at + 1;
            // The number applies to the directive's own line, because the entry pushed below
            // starts at the break before it: after "#line f 10" that line is 10 and the following
            // one 11. The file name stays in force until another directive replaces it.
            if (next + 1 + 6 <= length && std::strncmp(text + next + 1, "#line ", 6) == 0) {
                size_t p = next + 1 + 6;
                const size_t name_start = p;
                while (p < length && text[p] != ' ' && text[p] != '\t' && text[p] != '\n' && text[p] != '\r') ++p;
                file.assign(text + name_start, p - name_start);
                while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
                // Unsigned arithmetic: a number too long for 32 bits wraps instead of overflowing.
                uint32_t n = 0;
                while (p < length && text[p] >= '0' && text[p] <= '9') n = n * 10 + uint32_t(text[p++] - '0');
                line = int32_t(n);
            } else {
                line = int32_t(uint32_t(line) + 1);
            }
            map->entries.push_back(MapEntry{index, line, file});
        }
        at += size_t(utf8_length(b));
        ++index;
    }
    // End mark: it closes the last real interval, so the search can read the entry after any it
    // tests.
    map->entries.push_back(MapEntry{index, line, {}});
    // A lead byte takes the bytes after it whatever they are, line breaks included, so the walk
    // may find fewer breaks than the bytes hold: the search covers the entries it made.
    map->line_count = int32_t(map->entries.size()) - 1;
    return map;
}

// Keyed by the text's address, not its content, so a text must stay unchanged at its address until
// reset_line_maps is called.
std::unordered_map<const char*, std::unique_ptr<LineMap>>& cache()
{
    static std::unordered_map<const char*, std::unique_ptr<LineMap>> c;
    return c;
}

const char* mnemonic(uint32_t word)
{
    const uint8_t op = uint8_t(word >> 24);
    switch (op) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xD9: return "call";
    case 0xFF:
        // Here the low 16 bits, read as signed, choose the name: 0xFFFFFFFE is -2, "pushaf", while
        // the break word 0xFFFF0000 gives 0 and so "break".
        switch (int16_t(word & 0xFFFF)) {
        case -1: return "chkindex";
        case -2: return "pushaf";
        case -3: return "popaf";
        case -4: return "pushac";
        case -5: return "setowner";
        case -6: return "isstaticok";
        case -7: return "setstatic";
        case -8: return "savearef";
        case -9: return "restorearef";
        default: return "break";
        }
    default: return "unknown";
    }
}

int32_t operand_size(int32_t type)
{
    switch (type) {
    case 0: case 3: return 8;
    case 1: case 2: case 4: case 5: case 6: case 7: return 4;
    default: return 0;
    }
}

void append(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters; longer text, such as a long string operand, is cut there.
void append(std::string* s, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *s += text;
}

}  // namespace

// The table is pairs of 32-bit words in ascending offset order, and the last pair not beyond the
// offset wins: with offsets 0, 8 and 20, asking for 12 gives the pair at 8. The result points to
// the caller's out, or is null when there is no table or its first pair is already beyond.
const LineEntry* Debug_FindLineEntry(const uint8_t* table, uint32_t words, uint32_t offset, LineEntry* out)
{
    if (table == nullptr) return nullptr;
    bool found = false;
    for (uint32_t k = 0; k + 1 < words + 1 && 2 * k + 1 < words; ++k) {
        LineEntry e;
        std::memcpy(&e.offset, table + 8 * k, 4);
        std::memcpy(&e.position, table + 8 * k + 4, 4);
        if (e.offset > offset) break;
        *out = e;
        found = true;
    }
    return found ? out : nullptr;
}

int32_t Debug_ResolveSourceLine(const LineEntry* entry, const char* text, std::string* file)
{
    if (entry == nullptr || text == nullptr) return -1;
    auto& c = cache();
    auto it = c.find(text);
    if (it == c.end()) it = c.emplace(text, build(text)).first;
    const LineMap& map = *it->second;
    const int64_t pos = entry->position;
    int32_t low = 0, high = map.line_count - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        if (pos < map.entries[size_t(middle)].start) {
            high = middle - 1;
        } else if (pos >= map.entries[size_t(middle) + 1].start) {
            low = middle + 1;
        } else {
            const MapEntry& e = map.entries[size_t(middle)];
            // The caller's string is left as it was when no directive has named a file.
            if (file != nullptr && !e.file.empty()) *file = e.file;
            return e.line;
        }
    }
    return -1;
}

std::string Debug_GetSourceLineText(const LineEntry* entry, const char* text)
{
    if (entry == nullptr || text == nullptr) return "<unknown source line>";
    const size_t length = std::strlen(text);
    int32_t points = 0;
    for (size_t at = 0; at < length; at += size_t(utf8_length(uint8_t(text[at])))) ++points;
    // Positions of 2^31 and more are past every text, not negative.
    const int32_t walk = int64_t(entry->position) >= int64_t(points) ? points - 1 : int32_t(entry->position);
    size_t at = 0, line_start = 0;
    for (int32_t k = 0; k < walk && at < length; ++k) {
        if (text[at] == '\n') line_start = at + 1;
        at += size_t(utf8_length(uint8_t(text[at])));
    }
    std::string out;
    at = line_start;
    while (at < length && text[at] != '\n') {
        const size_t n = size_t(utf8_length(uint8_t(text[at])));
        // At most 255 bytes, and no code point is split: with 254 bytes collected, a two-byte one
        // ends the copy.
        if (out.size() + n > 255 || at + n > length) break;
        out.append(text + at, n);
        at += n;
    }
    return out;
}

int32_t Debug_ReportSourceLine(const uint8_t* table, uint32_t words, uint32_t offset, const char* text,
                               char* line_text, size_t size)
{
    LineEntry entry{};
    const LineEntry* found = Debug_FindLineEntry(table, words, offset, &entry);
    if (line_text != nullptr && size > 0) {
        const std::string quoted = Debug_GetSourceLineText(found, text);
        size_t n = std::min(quoted.size(), size - 1);
        // Cut before a code point that would not fit whole.
        while (n > 0 && n < quoted.size() && (uint8_t(quoted[n]) & 0xC0) == 0x80) --n;
        std::memcpy(line_text, quoted.data(), n);
        line_text[n] = 0;
    }
    return Debug_ResolveSourceLine(found, text, nullptr);
}

const char* VM_TypeSuffix(int32_t type)
{
    switch (type & 0xF) {
    case 0: return ".d";
    case 1: return ".f";
    case 2: return ".i";
    case 3: return ".l";
    case 4: return ".b";
    case 5: return ".v";
    case 6: return ".s";
    case 7: return ".ds";
    case 8: return ".~";
    case 9: return ".u";
    case 15: return ".e";
    default: return "";
    }
}

// An offset that leaves no room for a whole word returns size and leaves line untouched, so a
// caller that steps by the result comes to an end.
int32_t VM_DisassembleInstruction(uint64_t base, const uint8_t* code, int32_t size, int32_t offset, std::string* line)
{
    if (offset < 0 || offset + 4 > size) return size;
    uint32_t word = 0;
    std::memcpy(&word, code + offset, 4);
    const uint8_t op = uint8_t(word >> 24);
    const int32_t t1 = int32_t((word >> 16) & 0xF);
    const int32_t t2 = int32_t((word >> 20) & 0xF);
    // Opcode bit 0x40 marks an operand after the word, sized by the low type: 0xC0 with type 0
    // takes 4 + 8 = 12 bytes.
    int32_t next = offset + 4 + ((op & 0x40) != 0 ? operand_size(t1) : 0);
    if (next > size) next = size;  // an operand cut by the end is not read
    line->clear();
    append(line, "[%08x] %08x : ", uint32_t(base + uint64_t(offset)), uint32_t(offset));
    for (int32_t k = offset; k < next; ++k) append(line, "%02x", code[k]);
    // Padding this count to 36 leaves 17, 9 or 1 blanks after 4, 8 or 12 bytes of hex, so the
    // mnemonics line up.
    int32_t c = 11 + 2 * (next - offset);
    while (c < 36) {
        *line += ' ';
        ++c;
    }
    const char* m = mnemonic(word);
    *line += m;
    c += int32_t(std::strlen(m));
    // Bits 0x80 and 0x20 decide the suffixes: 0xC0 shows one type, 0x07 shows two, and branches
    // such as 0xB6 show none.
    if ((op & 0xA0) == 0x80) {
        *line += VM_TypeSuffix(t1);
        c += 2;
    } else if ((op & 0xA0) == 0) {
        *line += VM_TypeSuffix(t1);
        *line += VM_TypeSuffix(t2);
        c += 4;
    }
    while (c < 46) {
        *line += ' ';
        ++c;
    }
    const uint8_t* operand = code + offset + 4;
    const bool has_operand = (op & 0x40) != 0 && offset + 4 + operand_size(t1) <= size;
    // This opcode has no operand word; its value is the signed low half, so 0x840FFFFE prints -2.
    if (op == 0x84) {
        append(line, "%d", int32_t(int16_t(word & 0xFFFF)));
    } else if (has_operand) {
        int32_t i = 0;
        std::memcpy(&i, operand, 4);
        switch (t1) {
        case 0: {
            double d = 0;
            std::memcpy(&d, operand, 8);
            append(line, "%f", d);
            break;
        }
        case 1: {
            float f = 0;
            std::memcpy(&f, operand, 4);
            append(line, "%f", double(f));
            break;
        }
        case 2: {
            BuiltinFunction* entry = nullptr;
            BuiltinRoutine routine = nullptr;
            int32_t argc = 0;
            if (op == 0xD9 && i >= 0 && i < 100000) Builtin_GetEntry(i, &entry, &routine, &argc);
            if (entry != nullptr) append(line, "%s", entry->name);
            else append(line, "%d", i);
            break;
        }
        case 3: {
            long long l = 0;
            std::memcpy(&l, operand, 8);
            append(line, "%lld", l);
            break;
        }
        case 4: *line += i == 1 ? "true" : "false"; break;
        case 5:
            // The low 27 bits are the variable id, the same bits read_fragment fills in when it
            // applies a variable fix-up.
            if ((uint32_t(i) & 0x20000000u) != 0) append(line, "$%s$", Variable_GetName(int32_t(uint32_t(i) & 0x07FFFFFFu)));
            else *line += "$unknown$";
            break;
        case 6: {
            const char* s = runtime::bytecode_string(i);
            append(line, "\"%s\"", s != nullptr ? s : "");
            break;
        }
        case 7: *line += "\"\""; break;  // no debugger strings outside an evaluation
        case 15: append(line, "%d", int32_t(int16_t(word & 0xFFFF))); break;
        default: break;
        }
    } else if ((op & 0x20) != 0) {
        // The distance counts words from this instruction: at offset 0x20, a distance of -3 prints
        // 0x00000014.
        append(line, "0x%08x", uint32_t(offset + vm::branch_offset(word) * 4));
    }
    *line += "\n";
    return next;
}

// Needed before a source text's memory is freed or reused, or a new text at the same address would
// get the old text's lines.
void reset_line_maps() { cache().clear(); }

}  // namespace debug
