/*
 * Turns the raw bodies of the code-describing chunks into records, then writes resolved ids and
 * indices over the placeholder words in the loaded file's bytecode. The entry points at the bottom
 * each pair a parser with its follow-up step. Parsers fill a local record and move it into one of
 * the file-level globals only on success, and the linkers and the opcode rewrite read those
 * globals. So a chunk must be parsed before it is linked, and the code entries must be read before
 * their opcodes are renumbered. Because patching and renumbering change the file in place, neither
 * can be repeated on the same loaded data.
 */
#include "runtime/code_chunks.h"

#include <cstdlib>

#include "runtime/builtin_table.h"
#include "runtime/chunk_reader.h"
#include "runtime/error.h"
#include "runtime/file_view.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "runtime/variable_registry.h"

namespace runtime {

namespace {

FunctionChunk g_functions;
VariableChunk g_variables;
CodeChunk g_codes;
CodeList g_global_init;
CodeList g_game_end;

constexpr uint32_t kFunctionRecordSize = 12;
constexpr uint32_t kVariableRecordSize = 20;
constexpr uint32_t kOldVariableRecordSize = 12;
// In format 15 this is the three leading counts plus one record: 12 + 20 = 32 bytes.
constexpr uint32_t kShortestVariableChunk = 32;
// The variable counts size the tables of variable names and the global object; counts beyond
// this (far past any game's variables) come only from a damaged chunk.
constexpr uint32_t kMaxVariableCount = 1u << 20;

// Returns false so that a caller can report and fail in one return statement.
bool bad(const char* tag, const char* what)
{
    report_bad_chunk(tag, what);
    return false;
}

// Reads {name, occurrences, first site} at `at` of the body.
bool read_name_record(ChunkReader& b, uint64_t at, FunctionRecord* out)
{
    // This one check covers all three words read below; the text itself lies elsewhere and is
    // checked by the null test at the end.
    if (!b.has(at, 12)) return false;
    const uint32_t name = b.u32(at);
    out->occurrences = b.u32(at + 4);
    out->first_site = b.u32(at + 8);
    out->name = b.text(name);
    return out->name != nullptr;
}

// Reads the low `bits` bits as a two's-complement number. For 28 bits, 0x0FFFFFFC is flipped at
// the sign bit to 0x07FFFFFC, and subtracting 0x08000000 leaves -4. Higher bits are masked off
// first, so callers can pass the whole word.
int32_t sign_extend(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int32_t>((value ^ sign) - sign);
}

// A chain cannot hold more distinct word sites than the file has words.
bool plausible_chain(uint32_t occurrences) { return occurrences <= loaded_game_file().size / 4; }

}  // namespace

// These references stay valid, but a new parse or clear_code_records replaces what they refer to,
// so pointers to single elements must not be kept across either.
const FunctionChunk& function_chunk() { return g_functions; }
const VariableChunk& variable_chunk() { return g_variables; }
const CodeChunk& code_chunk() { return g_codes; }
const CodeList& global_init_codes() { return g_global_init; }
const CodeList& game_end_codes() { return g_game_end; }

// The global is emptied first and filled last, so any early return leaves it with present false
// and no functions. Formats before 15 have no stored count: the number of records follows from the
// size, and a remainder under 12 bytes is ignored (30 bytes give 2 records).
bool parse_function_chunk(uint8_t* body, uint32_t size, bool format15)
{
    g_functions = FunctionChunk{};
    ChunkReader b = loaded_chunk(body, size);
    uint64_t at = 0;
    uint64_t count = size / kFunctionRecordSize;
    if (format15) {
        const uint32_t stored = b.u32(0);
        // The product is taken in 64 bits. In 32 bits a count of 0x15555556 times 12 would wrap to
        // 8 and pass, and the reserve below would then ask for a huge table.
        if (!b.need(4, uint64_t(stored) * kFunctionRecordSize)) return bad("FUNC", "function count leaves the chunk");
        count = stored;
        at = 4;
    }
    FunctionChunk parsed;
    parsed.functions.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i, at += kFunctionRecordSize) {
        FunctionRecord r;
        if (!read_name_record(b, at, &r)) return bad("FUNC", "function name outside the file");
        // Old formats store the offset of the instruction, and the word to patch follows it: 100
        // becomes 104. patch_function_sites relies on this and adds nothing itself, unlike
        // patch_variable_sites.
        if (!format15) r.first_site += 4;
        parsed.functions.push_back(r);
    }
    if (format15) {
        // After the loop `at` stands just past the last record, so the rest of the body is the
        // tail. With 2 functions in a body of 60 bytes, `at` is 28 and the tail has 32 bytes.
        parsed.local_names = b.bytes(at, size - at);
        parsed.local_names_size = size - at;
    }
    parsed.present = true;
    g_functions = std::move(parsed);
    return true;
}

// The two layouts differ in more than record size: format 15 starts with three counts and gives
// each variable a kind and an id, while older records have only name, occurrences and first site,
// so kind and id stay 0.
bool parse_variable_chunk(uint8_t* body, uint32_t size, bool format15)
{
    g_variables = VariableChunk{};
    VariableChunk parsed;
    parsed.present = true;
    parsed.size_in_words = size / 4;
    if (size < kShortestVariableChunk) {
        parsed.too_short = true;
        // The record is kept here although the result is false, so too_short and size_in_words can
        // still be read. VARI_Load then skips linking, and no bad chunk is reported.
        g_variables = std::move(parsed);
        return false;
    }
    ChunkReader b = loaded_chunk(body, size);
    if (format15) {
        parsed.global_count = b.u32(0);
        parsed.instance_count = b.u32(4);
        parsed.max_local_count = b.u32(8);
        if (parsed.instance_count == 0) parsed.instance_count = 2;
        if (parsed.global_count > kMaxVariableCount || parsed.instance_count > kMaxVariableCount)
            return bad("VARI", "variable count beyond the variable limit");
        // Records start after the 12 bytes of counts. The list has no count of its own: it ends at
        // a zero name or when fewer than 20 bytes remain.
        for (uint64_t at = 12; b.has(at, kVariableRecordSize); at += kVariableRecordSize) {
            const uint32_t name = b.u32(at);
            if (name == 0) break;  // the end of the list
            VariableRecord r;
            r.kind = b.i32(at + 4);
            r.id = b.i32(at + 8);
            r.occurrences = b.u32(at + 12);
            r.first_site = b.u32(at + 16);
            r.name = b.text(name);
            if (r.name == nullptr) return bad("VARI", "variable name outside the file");
            parsed.variables.push_back(r);
        }
    } else {
        for (uint64_t at = 0; b.has(at, kOldVariableRecordSize); at += kOldVariableRecordSize) {
            FunctionRecord n;
            if (!read_name_record(b, at, &n)) return bad("VARI", "variable name outside the file");
            VariableRecord r;
            r.name = n.name;
            r.occurrences = n.occurrences;
            r.first_site = n.first_site;
            parsed.variables.push_back(r);
        }
    }
    g_variables = std::move(parsed);
    return true;
}

// The chunk body holds only a count and the file offsets of the entries. Each entry is therefore
// read through a reader over the whole file, not over the chunk.
bool parse_code_chunk(uint8_t* body, uint32_t size, bool format15)
{
    g_codes = CodeChunk{};
    ChunkReader b = loaded_chunk(body, size);
    ChunkReader file = b.whole_file();
    const uint32_t count = b.list(0);
    if (!b.ok()) return bad("CODE", "code count leaves the chunk");
    CodeChunk parsed;
    parsed.codes.reserve(count);
    // Bytes of an entry's fixed part, checked once so that the field reads below stay inside the
    // file: name and length, and for format 15 also locals, argument word, bytecode distance and
    // start offset.
    const uint32_t fixed = format15 ? 20 : 8;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = b.item(0, i);
        if (!file.has(entry, fixed)) return bad("CODE", "code entry outside the file");
        CodeRecord r;
        const uint32_t name = file.u32(entry);
        // A zero name is allowed and gives a null pointer, so users of the record must expect one;
        // a nonzero name that cannot be read fails the chunk.
        r.name = name != 0 ? file.text(name) : nullptr;
        if (name != 0 && r.name == nullptr) return bad("CODE", "code name outside the file");
        r.length = file.u32(uint64_t(entry) + 4);
        int64_t bytecode = int64_t(entry) + 8;
        if (format15) {
            r.locals = file.u16(uint64_t(entry) + 8);
            r.argument_word = file.u16(uint64_t(entry) + 10);
            // The stored distance is signed and counts from its own field, 12 bytes into the
            // entry. An entry at 1000 with distance -200 has its bytecode at 812. Older formats
            // place the bytecode directly after the 8-byte header. The sum is kept in 64 signed
            // bits so that a result before the file's start shows up as negative.
            bytecode = int64_t(entry) + 12 + file.i32(uint64_t(entry) + 12);
            r.start_offset = file.u32(uint64_t(entry) + 16);
        }
        if (bytecode < 0 || !file.has(uint64_t(bytecode), r.length)) return bad("CODE", "bytecode outside the file");
        r.bytecode = file.bytes(uint64_t(bytecode), r.length);
        parsed.codes.push_back(r);
    }
    parsed.present = true;
    g_codes = std::move(parsed);
    return true;
}

// Does not report a failure itself, because it serves two chunks and does not know the tag; the
// two callers do that. A count of 0 succeeds with present set and an empty list.
bool parse_code_list(uint8_t* body, uint32_t size, CodeList* out)
{
    *out = CodeList{};
    ChunkReader b = loaded_chunk(body, size);
    const uint32_t count = b.list(0);
    if (!b.ok()) return false;
    out->code_indices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out->code_indices.push_back(int32_t(b.item(0, i)));
    out->present = true;
    return true;
}

// The sites form a linked list inside the bytecode: each unpatched word holds the signed byte
// distance to the next site. The number of steps comes from the record, not from an end mark, so
// plausible_chain also bounds the walk when distances lead in a circle.
bool patch_function_sites(const FunctionRecord& record, int32_t function_index)
{
    const FileView& file = loaded_game_file();
    if (!plausible_chain(record.occurrences)) return false;
    int64_t site = record.first_site;
    for (uint32_t i = 0; i < record.occurrences; ++i) {
        if (site < 0 || !file.contains(uint64_t(site), 4)) return false;
        uint8_t* word = file.base + site;
        // Must be read before the store, which overwrites the only link to the next site.
        const int32_t distance = static_cast<int32_t>(FileView::load_u32(word));
        FileView::store_u32(word, static_cast<uint32_t>(function_index));
        site += distance;
    }
    return true;
}

bool patch_variable_sites(const VariableRecord& record, int32_t variable_id, bool format15)
{
    const FileView& file = loaded_game_file();
    if (!plausible_chain(record.occurrences)) return false;
    int64_t site = record.first_site;
    for (uint32_t i = 0; i < record.occurrences; ++i) {
        if (site < 0 || !file.contains(uint64_t(site) + 4, 4)) return false;
        uint8_t* word = file.base + site + 4;
        const uint32_t old = FileView::load_u32(word);
        // The distance reaches into bit 27 (and bit 28 before format 15), which the store below
        // keeps, so only the low 27 bits change. An id of -6 is stored as 0x07FFFFFA.
        const int32_t distance = format15 ? sign_extend(old, 28) : sign_extend(old, 29);
        FileView::store_u32(word, (old & 0xF8000000u) | (static_cast<uint32_t>(variable_id) & 0x07FFFFFFu));
        site += distance;
    }
    return true;
}

int32_t data_type_size(int32_t type)
{
    switch (type) {
    case 0:
    case 3:
        return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
        return 4;
    default:
        return 0;
    }
}

// Old numbering -> new: 0 -> 0, 1..16 -> 5..20, 17..22 (the six comparisons) -> 21 with the kind
// 1..6 in bits 8 to 15, 23..30 -> 22..29, 31 -> 31. Bits 5 to 7 of the opcode byte stay.
uint32_t rewrite_old_instruction(uint32_t word)
{
    // For example 0x11550000 has old opcode 17, the first comparison, and becomes 0x15550100:
    // opcode 21 with kind 1. Opcode 21 arises only from the comparisons, so the test on `now`
    // below never overwrites bits 8 to 15 of another instruction.
    const uint32_t top = word >> 24;
    const uint32_t old = top & 0x1F;
    uint32_t now = old;
    if (old >= 1 && old <= 16) now = old + 4;
    else if (old >= 17 && old <= 22) now = 21;
    else if (old >= 23 && old <= 30) now = old - 1;
    word = (word & 0x00FFFFFFu) | (((top & 0xE0u) | now) << 24);
    if (now == 21) word = (word & ~0x0000FF00u) | ((old - 16) << 8);
    return word;
}

// Walks the records in g_codes, so the code chunk must have been parsed from the same file. A
// second run would renumber again, turning 1 into 5 and then 9.
bool rewrite_old_opcodes(bool format15)
{
    if (format15) return true;
    for (const CodeRecord& code : g_codes.codes) {
        // The operand size comes from the first data type (bits 16 to 19), as the interpreter
        // and the disassembler step over operands; two-type instructions carry a second type in
        // bits 20 to 23 that says nothing about the operand.
        for (uint64_t at = 0; at + 4 <= code.length;) {
            uint8_t* p = code.bytecode + at;
            const uint32_t word = FileView::load_u32(p);
            // Bit 6 of the opcode byte tells whether an operand follows. With type 0 the step is 4
            // + 8 = 12 bytes; with a type that data_type_size does not list it is 4. A wrong step
            // would rewrite operand bytes as if they were instructions.
            const uint64_t operand = (word >> 24) & 0x40 ? uint64_t(data_type_size(int32_t((word >> 16) & 0xF))) : 0;
            if (at + 4 + operand > code.length) return bad("CODE", "instruction runs past its code");
            FileView::store_u32(p, rewrite_old_instruction(word));
            at += 4 + operand;
        }
    }
    return true;
}

// Frees the vectors' own storage only; the names and bytecode they point to belong to the loaded
// file.
void clear_code_records()
{
    g_functions = FunctionChunk{};
    g_variables = VariableChunk{};
    g_codes = CodeChunk{};
    g_global_init = CodeList{};
    g_game_end = CodeList{};
}

namespace {

// A name that the runner does not know stops the load: the error is raised as a script
// exception, which ends the start-up; should the raise return, the process ends here.
[[noreturn]] void stop_load(const char* format, const char* name)
{
    VM_ThrowError(format, name);
    std::exit(1);
}

}  // namespace

bool link_variables(uint32_t body_size, bool format15)
{
    // The tables must be sized before names are resolved into them. The second count is worked out
    // from the body: 2 records make 12 + 40 = 52 bytes, and (52 + 7) / 20 = 2.
    if (format15)
        Variable_InitTables(int32_t(g_variables.global_count), int32_t((uint64_t(body_size) + 7) / 20),
                            int32_t(g_variables.max_local_count));
    // Every name is resolved before any site is patched: a patch writes into the file and, in a
    // damaged file, can land on the text of a name still to be read.
    std::vector<int32_t> ids;
    ids.reserve(g_variables.variables.size());
    for (const VariableRecord& r : g_variables.variables) {
        const int32_t id = format15 ? Variable_ResolveLoadedName(r.name, r.id == -6 ? -6 : r.kind, r.id)
                                    : Variable_FindOrAddLegacyId(r.name);
        if (id < 0) stop_load("Error on load\nUnable to find variable %s\n", r.name);
        ids.push_back(id);
    }
    for (size_t i = 0; i < ids.size(); ++i)
        if (!patch_variable_sites(g_variables.variables[i], ids[i], format15)) return bad("VARI", "variable site outside the file");
    return true;
}

bool link_functions()
{
    // As for variables: every name is looked up before any site is patched.
    std::vector<int32_t> indices;
    indices.reserve(g_functions.functions.size());
    for (const FunctionRecord& r : g_functions.functions) {
        int32_t index = -1;
        if (!Function_LookupByName(r.name, &index)) stop_load("Error on load\nUnable to find function %s\n", r.name);
        indices.push_back(index);
    }
    for (size_t i = 0; i < indices.size(); ++i)
        if (!patch_function_sites(g_functions.functions[i], indices[i])) return bad("FUNC", "function site outside the file");
    // Only format 15 sets the tail; for older formats the linking ends here.
    if (g_functions.local_names == nullptr) return true;
    if (!Code_LoadLocalNames(ChunkReader(loaded_game_file(), g_functions.local_names, g_functions.local_names_size)))
        return bad("FUNC", "local-name table outside the file");
    return true;
}

}  // namespace runtime

bool VARI_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    const bool format15 = runtime::format15_or_later();
    // The && matters: linking runs only on a record that was parsed completely.
    return runtime::parse_variable_chunk(body, size, format15) && runtime::link_variables(size, format15);
}

bool GameData_LinkFunctions(uint8_t* body, uint32_t size, uint8_t*)
{
    return runtime::parse_function_chunk(body, size, runtime::format15_or_later()) && runtime::link_functions();
}

bool GlobalInit_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    if (runtime::parse_code_list(body, size, &runtime::g_global_init)) return true;
    runtime::report_bad_chunk("GLOB", "code count leaves the chunk");
    return false;
}

bool GameEnd_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    if (runtime::parse_code_list(body, size, &runtime::g_game_end)) return true;
    runtime::report_bad_chunk("VNEN", "code count leaves the chunk");
    return false;
}

bool Code_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    return runtime::parse_code_chunk(body, size, runtime::format15_or_later());
}

bool Bytecode_LoadChunk(uint8_t*, uint32_t, uint8_t*)
{
    // Ignores its arguments and works through the code records already held.
    return runtime::rewrite_old_opcodes(runtime::format15_or_later());
}
