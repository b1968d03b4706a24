// The bytecode assembler: two passes over each entry's text (label positions, then words), and
// the chaining of FUNC and VARI sites across the entries of the CODE chunk.
#include "datafile/assembler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "datafile/code.h"
#include "datafile/func.h"
#include "datafile/vari.h"

namespace datafile {

namespace {

// Deliberately not derived from std::exception: number() and real() call fail() inside a try that
// catches std::logic_error, and the Failure passes through it to run(), which adds the entry name
// and line.
struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& text) { throw Failure{text}; }

// The codes fit in four bits, which is what types() keeps of them. An empty suffix, as in "conv.",
// is not in the table and fails.
int32_t type_of(const std::string& suffix)
{
    static const std::map<std::string, int32_t> types = {
        {"d", 0}, {"f", 1}, {"i", 2}, {"l", 3}, {"b", 4}, {"v", 5}, {"s", 6}, {"ds", 7}, {"~", 8}, {"u", 9}, {"e", 15},
    };
    auto found = types.find(suffix);
    if (found == types.end()) fail("unknown type '" + suffix + "'");
    return found->second;
}

// Gives at least one part, even for an empty string, so one() can read m[0] unchecked: "conv.i.v"
// becomes conv, i, v.
std::vector<std::string> split_dots(const std::string& s)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : s) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Base 0 lets stoll read the prefix: 0x10 is 16 and 010 is octal 8. Trailing characters fail, and
// so do values beyond 64 bits, since std::out_of_range is a logic_error. Narrowing to the
// operand's width is left to the callers, who cut high bits silently.
int64_t number(const std::string& text)
{
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used, 0);
        if (used != text.size()) fail("bad number '" + text + "'");
        return value;
    } catch (const std::logic_error&) {
        fail("bad number '" + text + "'");
    }
}

double real(const std::string& text)
{
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size()) fail("bad number '" + text + "'");
        return value;
    } catch (const std::logic_error&) {
        fail("bad number '" + text + "'");
    }
}

// Takes a name or a plain number; a word that is neither ends in number()'s failure.
int32_t compare_kind(const std::string& text)
{
    static const std::map<std::string, int32_t> kinds = {
        {"lt", 1}, {"le", 2}, {"eq", 3}, {"ne", 4}, {"ge", 5}, {"gt", 6},
    };
    auto found = kinds.find(text);
    return found != kinds.end() ? found->second : int32_t(number(text));
}

// The negative kinds end up in the low 16 bits of an instruction, so self (-1) is stored as 0xFFFF
// and local (-7) as 0xFFF9.
const std::map<std::string, int32_t>& instance_kinds()
{
    static const std::map<std::string, int32_t> kinds = {
        {"self", -1},     {"other", -2},     {"all", -3},     {"noone", -4},      {"global", -5}, {"builtin", -6},
        {"local", -7},    {"localself", -8}, {"stackvalue", -9}, {"valuekey", -10}, {"scope", -11}, {"chain", -12},
        {"arg", -13},     {"none", -14},     {"argvar", -15}, {"static", -16},
    };
    return kinds;
}

// Assembles one entry. Both passes go through the same one(), so an instruction must emit the same
// number of bytes in each, or the label positions of the first pass would not fit the words of the
// second. The writer and the entry are held by reference and must outlive the object.
class EntryAssembler {
public:
    EntryAssembler(DataFileWriter& writer, const AssemblyEntry& entry) : writer_(writer), entry_(entry) {}

    AssembledBlock run()
    {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(entry_.text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(tokens(line));
        // Pass 1: positions of the labels; pass 2: the words.
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass starts again at offset 0 with an empty block; only labels_ carries
            // over from the first.
            block_ = AssembledBlock{};
            for (size_t n = 0; n < lines.size(); ++n) {
                // Counted from 1 with blank and comment lines included, so the number matches the
                // entry's text.
                line_ = int32_t(n + 1);
                try {
                    one(lines[n], pass == 1);
                } catch (const Failure& f) {
                    throw std::invalid_argument(entry_.name + " line " + std::to_string(line_) + ": " + f.text);
                }
            }
            if (pass == 0) {
                // A label defined twice keeps its last position here, while block_.labels lists
                // both.
                for (const auto& [name, offset] : block_.labels) labels_[name] = offset;
            }
        }
        return block_;
    }

private:
    // Tokens separated by blanks and commas; a quoted text is one token (quotes kept).
    static std::vector<std::string> tokens(const std::string& line)
    {
        std::vector<std::string> out;
        std::string token;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                // A backslash is dropped and the next character taken literally, so \" does not
                // end the text and \n gives a plain n.
                if (c == '\\' && i + 1 < line.size()) {
                    token += line[++i];
                    continue;
                }
                token += c;
                if (c == '"') quoted = false;
                continue;
            }
            // A semicolon outside quotes starts a comment that runs to the end of the line.
            if (c == ';') break;
            if (c == '"') {
                quoted = true;
                token += c;
                continue;
            }
            if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
                if (!token.empty()) out.push_back(token);
                token.clear();
                continue;
            }
            token += c;
        }
        // Thrown directly rather than through fail(), because run() splits the lines before it
        // enters the try that catches Failure; the message quotes the line instead of the entry
        // name.
        if (quoted) throw std::invalid_argument("unterminated text: " + line);
        if (!token.empty()) out.push_back(token);
        return out;
    }

    // Byte position in this entry's block, not in the CODE chunk; write_program adds the entry's
    // own offset later.
    uint32_t here() const { return uint32_t(block_.bytecode.size()); }

    void word(uint32_t w) { append_word(block_.bytecode, w); }
    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        block_.bytecode.insert(block_.bytecode.end(), p, p + n);
    }

    // The first type goes to bits 16-19 and the second to bits 20-23: conv.i.v has types 2 and 5,
    // which gives 0x520000 and the whole word 0x07520000.
    static uint32_t types(int32_t t1, int32_t t2) { return uint32_t(t1 & 0xF) << 16 | uint32_t(t2 & 0xF) << 20; }

    // In the first pass labels_ is still empty, so a lookup gives the placeholder 0; the words
    // made from it are thrown away with that pass. In the final pass a missing name is an error.
    int32_t label(const std::string& name, bool final) const
    {
        auto found = labels_.find(name);
        if (found == labels_.end()) {
            if (final) fail("unknown label '" + name + "'");
            return 0;
        }
        return int32_t(found->second);
    }

    uint32_t branch(uint8_t opcode, const std::string& target, bool final)
    {
        // The distance counts words from the branch itself, so this must run before the word is
        // appended. A b at byte 8 to a label at 20 gives 3, the word 0xB6000003; from 20 back to 8
        // it gives -3, the word 0xB67FFFFD. Bit 23 stays clear, which pushenv.s relies on.
        const int32_t offset = (label(target, final) - int32_t(here())) / 4;
        return uint32_t(opcode) << 24 | (uint32_t(offset) & 0x7FFFFF);
    }

    // The count n includes the mnemonic itself, so need(t, 2) asks for one operand.
    void need(const std::vector<std::string>& t, size_t n) const
    {
        if (t.size() < n) fail("missing operand of '" + t[0] + "'");
    }

    // A reference operand word and the site it makes.
    uint32_t reference(const std::string& text, int32_t* kindOut, std::string* siteName)
    {
        std::string body = text;
        uint32_t flags = 0x80000000u;  // no index
        auto suffix = [&](const char* s) {
            const size_t n = std::strlen(s);
            if (body.size() > n && body.compare(body.size() - n, n, s) == 0) {
                body.resize(body.size() - n);
                return true;
            }
            return false;
        };
        if (suffix("[&+]")) {
            flags = 0x90000000u;
        } else if (suffix("[&]")) {
            flags = 0x10000000u;
        } else if (suffix("[]")) {
            flags = 0;
        }
        // The first dot separates the two parts, so a name may contain further dots.
        const size_t dot = body.find('.');
        if (dot == std::string::npos) fail("reference without a kind: '" + text + "'");
        const std::string kindText = body.substr(0, dot);
        const std::string var = body.substr(dot + 1);
        int32_t kind = 0;
        if (kindText == "stack") {
            kind = 0;
        } else {
            auto found = instance_kinds().find(kindText);
            kind = found != instance_kinds().end() ? found->second : int32_t(number(kindText));
            // Set for each kind except stack: stack.x[] has no flag bits at all, while self.x[]
            // has 0x20000000.
            flags |= 0x20000000u;
        }
        *kindOut = kind;
        uint32_t id = 0;
        if (!var.empty() && var[0] == '#') {
            // A number after # is used as the id directly and makes no site, so write_program
            // leaves that operand alone.
            id = uint32_t(number(var.substr(1)));
        } else if (kind == -7) {
            // The id of a local is its position in this entry's own list, so the order of
            // entry_.locals matters.
            auto found = std::find(entry_.locals.begin(), entry_.locals.end(), var);
            if (found == entry_.locals.end()) fail("unknown local '" + var + "'");
            id = uint32_t(found - entry_.locals.begin());
        } else {
            *siteName = var;
        }
        return flags | (id & 0x7FFFFFF);
    }

    // Only the low 16 bits of the field are kept: -1 becomes 0xFFFF and 70000 becomes 4464.
    void field_word(uint8_t opcode, int32_t t1, int32_t t2, int32_t field)
    {
        word(uint32_t(opcode) << 24 | types(t1, t2) | (uint32_t(field) & 0xFFFF));
    }

    // An instruction with a reference operand (push.v, pop, push.l/.g/.b).
    void with_reference(uint8_t opcode, int32_t t1, int32_t t2, const std::string& text, bool final)
    {
        int32_t kind = 0;
        std::string site;
        const uint32_t operand = reference(text, &kind, &site);
        // Taken before anything is appended, so the site points at the instruction and its operand
        // lies 4 bytes further on. A pop.v.i self.x starts with the word 0x4525FFFF.
        const uint32_t at = here();
        word(uint32_t(opcode) << 24 | types(t1, t2) | (uint32_t(kind) & 0xFFFF));
        append_word(block_.bytecode, operand);
        if (!site.empty() && final) block_.variables.push_back({site, at, kind});
    }

    // A direct push: the operand is the id (a site for names).
    void direct(uint8_t opcode, const std::string& text, bool final, int32_t kind)
    {
        uint32_t id = 0;
        std::string site;
        if (!text.empty() && text[0] == '#') {
            id = uint32_t(number(text.substr(1)));
        } else if (kind == -7) {
            auto found = std::find(entry_.locals.begin(), entry_.locals.end(), text);
            if (found == entry_.locals.end()) fail("unknown local '" + text + "'");
            id = uint32_t(found - entry_.locals.begin());
        } else {
            site = text;
        }
        const uint32_t at = here();
        word(uint32_t(opcode) << 24 | types(5, 0) | (uint32_t(kind) & 0xFFFF));
        append_word(block_.bytecode, id & 0x7FFFFFF);
        if (!site.empty() && final) block_.variables.push_back({site, at, kind});
    }

    // Turns one line into a label or an instruction. A label must stand alone on its line; with
    // more tokens after it, it would be looked up as an instruction.
    void one(const std::vector<std::string>& t, bool final)
    {
        if (t.empty()) return;
        if (t.size() == 1 && t[0].size() > 1 && t[0].back() == ':') {
            block_.labels.emplace_back(t[0].substr(0, t[0].size() - 1), here());
            return;
        }
        const std::vector<std::string> m = split_dots(t[0]);
        const std::string& op = m[0];
        // Evaluated only by the branches that want types, since suffixes such as int, long or
        // break are not in the type table and would fail there. A type left out counts as 0.
        auto t1 = [&]() { return m.size() > 1 ? type_of(m[1]) : 0; };
        auto t2 = [&]() { return m.size() > 2 ? type_of(m[2]) : 0; };
        if (op == "word") {
            need(t, 2);
            word(uint32_t(number(t[1])));
        } else if (op == "push") {
            need(t, 2);
            const std::string suffix = m.size() > 1 ? m[1] : "";
            // "@label" stands for the label's byte offset (try targets).
            const int64_t value = t[1][0] == '@' ? label(t[1].substr(1), final)
                                  : (suffix == "i" || suffix == "int" || suffix == "bool" || suffix == "e") ? number(t[1]) : 0;
            if (suffix == "i") {
                // The value sits inside the instruction itself: push.i -1 is the single word
                // 0x8400FFFF, whereas push.int takes a second word for all 32 bits.
                field_word(0x84, 0, 0, int32_t(value));
            } else if (suffix == "l" || suffix == "g" || suffix == "b") {
                direct(suffix == "l" ? 0xC1 : suffix == "g" ? 0xC2 : 0xC3, t[1], final,
                       suffix == "l" ? -7 : suffix == "g" ? -5 : -6);
            } else if (suffix == "d") {
                word(0xC0u << 24 | types(0, 0));
                const double d = real(t[1]);
                // The eight bytes are copied as the host holds them, and the instruction takes 12
                // bytes in total.
                bytes(&d, 8);
            } else if (suffix == "f") {
                word(0xC0u << 24 | types(1, 0));
                const auto f = float(real(t[1]));
                bytes(&f, 4);
            } else if (suffix == "int" || suffix == "bool") {
                word(0xC0u << 24 | types(suffix == "int" ? 2 : 4, 0));
                append_word(block_.bytecode, uint32_t(value));
            } else if (suffix == "long") {
                word(0xC0u << 24 | types(3, 0));
                const int64_t v = number(t[1]);
                bytes(&v, 8);
            } else if (suffix == "e") {
                field_word(0x80, 15, 0, int32_t(value));
            } else if (suffix == "s") {
                // The tokenizer keeps the quotes, which tells a text from a bare name here. They
                // are cut off before interning, and the operand is the index the writer returns.
                const std::string& q = t[1];
                if (q.size() < 2 || q.front() != '"' || q.back() != '"') fail("push.s needs a quoted text");
                word(0xC0u << 24 | types(6, 0));
                append_word(block_.bytecode, uint32_t(writer_.intern(q.substr(1, q.size() - 2)).index));
            } else if (suffix == "v") {
                with_reference(0xC0, 5, 0, t[1], final);
            } else {
                fail("unknown push '" + t[0] + "'");
            }
        } else if (op == "pop") {
            if (m.size() < 3) fail("pop needs two types");
            // With the first type e, pop takes two numbers instead of a reference and is one word
            // long: pop.e.v 2 5 puts 2 in the low byte and 5 in the next, giving 0x055F0502.
            if (t1() == 15) {
                need(t, 3);
                const int32_t L = int32_t(number(t[1])), S = int32_t(number(t[2]));
                field_word(0x05, 15, t2(), (S & 0xFF) << 8 | (L & 0xFF));
                return;
            }
            need(t, 2);
            with_reference(0x45, t1(), t2(), t[1], final);
        } else if (op == "popz") {
            field_word(0x9E, t1(), 0, 0);
        } else if (op == "dup") {
            need(t, 2);
            if (t[1] == "swap") {
                need(t, 4);
                // Bit 15 marks the swap form, the second number fills bits 11-14 and the first
                // bits 0-10: dup.v swap 1 2 gives 0x86059001.
                field_word(0x86, t1(), 0, 0x8000 | (int32_t(number(t[3])) & 0xF) << 11 | (int32_t(number(t[2])) & 0x7FF));
            } else {
                field_word(0x86, t1(), 0, int32_t(number(t[1])));
            }
        } else if (op == "conv") {
            field_word(0x07, t1(), t2(), 0);
        } else if (op == "set") {
            need(t, 2);
            // The comparison goes to the second byte, so set.i.i lt is 0x15220100.
            field_word(0x15, t1(), t2(), compare_kind(t[1]) << 8);
        } else if (op == "b" || op == "bt" || op == "bf") {
            need(t, 2);
            word(branch(op == "b" ? 0xB6 : op == "bt" ? 0xB7 : 0xB8, t[1], final));
        } else if (op == "pushenv") {
            need(t, 2);
            uint32_t w = branch(0xBA, t[1], final);
            if (m.size() > 1 && m[1] == "s") w |= 0x800000u;
            word(w);
        } else if (op == "popenv") {
            if (m.size() > 1 && m[1] == "break") {
                // This form has no target, so it is a fixed word and must not go through branch().
                word(0xBBF00000u);
                return;
            }
            need(t, 2);
            word(branch(0xBB, t[1], final));
        } else if (op == "call") {
            need(t, 3);
            const uint32_t at = here();
            // The operand count is written by hand in the text and is not checked: call visit 0
            // gives 0xD9020000 followed by the operand word.
            word(0xD9u << 24 | types(2, 0) | (uint32_t(number(t[2])) & 0xFFFF));
            if (t[1][0] == '#') {
                append_word(block_.bytecode, uint32_t(number(t[1].substr(1))));
            } else {
                append_word(block_.bytecode, 0);
                // Function sites point at the operand word, unlike variable sites, which point at
                // the instruction; write_program patches the two accordingly.
                if (final) block_.functions.push_back({t[1], at + 4, 0});
            }
        } else if (op == "callv") {
            need(t, 2);
            field_word(0x99, 5, 0, int32_t(number(t[1])));
        } else if (op == "ret" || op == "exit") {
            field_word(op == "ret" ? 0x9C : 0x9D, t1(), 0, 0);
        } else {
            static const std::map<std::string, uint8_t> arithmetic = {
                {"mul", 0x08}, {"div", 0x09}, {"rem", 0x0A}, {"mod", 0x0B}, {"add", 0x0C}, {"sub", 0x0D}, {"and", 0x0E},
                {"or", 0x0F},  {"xor", 0x10}, {"neg", 0x11}, {"not", 0x12}, {"shl", 0x13}, {"shr", 0x14},
            };
            // Whatever no branch above has taken ends here, so an unknown mnemonic is reported at
            // this point.
            auto found = arithmetic.find(op);
            if (found == arithmetic.end()) fail("unknown instruction '" + t[0] + "'");
            // An optional field: the mode in bits 11-8, bit 15 the unsigned shift.
            field_word(found->second, t1(), t2(), t.size() > 1 ? int32_t(number(t[1])) : 0);
        }
    }

    DataFileWriter& writer_;
    const AssemblyEntry& entry_;
    AssembledBlock block_;
    // Filled after the first pass and read during the second.
    std::map<std::string, uint32_t> labels_;
    int32_t line_ = 0;
};

}  // namespace

// Throws std::invalid_argument on bad text. Named references stay unresolved in the result, which
// lists them as sites for write_program; texts are already interned in the writer.
AssembledBlock assemble(DataFileWriter& writer, const AssemblyEntry& entry)
{
    return EntryAssembler(writer, entry).run();
}

// Assembles the entries and writes CODE first, because the sites can only be chained once
// write_code has reported where each entry lies in the chunk. The FUNC and VARI records then point
// at the first site of each name.
void write_program(DataFileWriter& writer, const std::vector<AssemblyEntry>& entries, const AssemblyOptions& options)
{
    std::vector<AssembledBlock> blocks;
    CodeDefinition code;
    for (size_t i = 0; i < entries.size(); ++i) {
        const AssemblyEntry& e = entries[i];
        CodeEntryDefinition def;
        def.name = e.name;
        def.locals = uint16_t(e.locals.size());
        // Arguments take the low 13 bits and flags the top 3: 2 arguments with flags 1 give
        // 0x2002.
        def.argument_word = uint16_t((e.arguments & 0x1FFF) | (e.flags & 7) << 13);
        if (e.shares >= 0) {
            // The shared entry must come earlier because its block, with the labels searched
            // below, has to exist already.
            if (size_t(e.shares) >= i) throw std::invalid_argument(e.name + ": shares a later entry");
            def.shares = e.shares;
            // An empty block keeps blocks in step with entries and at. It has no labels, so a
            // start label can be found only when the shared entry has its own text.
            blocks.emplace_back();
            if (!e.start_label.empty()) {
                bool found = false;
                // Runs on after a match, so of two equal labels the last one counts, as it does
                // for branches.
                for (const auto& [name, offset] : blocks[size_t(e.shares)].labels) {
                    if (name != e.start_label) continue;
                    def.start_offset = offset;
                    found = true;
                }
                if (!found) throw std::invalid_argument(e.name + ": unknown start label " + e.start_label);
            }
        } else {
            blocks.push_back(assemble(writer, e));
            def.bytecode = blocks.back().bytecode;
        }
        code.entries.push_back(def);
    }
    std::vector<Location> at;
    // The body is patched again after write_func, so this reference has to stay valid while the
    // FUNC chunk is added.
    ChunkBody& body = write_code(writer, code, &at);

    // Sites by name, in file order, each holding the distance to the next.
    struct Site {
        uint32_t offset;  // body offset in CODE
        int32_t kind;
    };
    // The maps put the records in name order. Variables are grouped by name alone, so self.x and
    // global.x share one chain.
    std::map<std::string, std::vector<Site>> functions, variables;
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (const auto& s : blocks[i].functions) functions[s.name].push_back({at[i].offset + s.offset, 0});
        for (const auto& s : blocks[i].variables) variables[s.name].push_back({at[i].offset + s.offset, s.kind});
    }
    FuncDefinition func;
    for (auto& [name, sites] : functions) {
        for (size_t k = 0; k < sites.size(); ++k) {
            // Function sites at 4, 20 and 32 get 16, 12 and 0. The sites must be in ascending
            // order, as the subtraction is unsigned; the last one holds 0.
            const uint32_t distance = k + 1 < sites.size() ? sites[k + 1].offset - sites[k].offset : 0;
            body.patch_u32(sites[k].offset, distance);
        }
        func.functions.push_back({name, uint32_t(sites.size()), Location{body.index(), sites[0].offset}});
    }
    for (const AssemblyEntry& e : entries)
        if (!e.locals.empty()) func.local_names.push_back({e.name, e.locals});
    write_func(writer, func);

    VariDefinition vari;
    // The counts are passed on as the caller gives them, not derived from the entries.
    vari.global_count = options.global_count;
    vari.instance_count = options.instance_count;
    vari.max_local_count = options.max_local_count;
    for (auto& [name, sites] : variables) {
        for (size_t k = 0; k < sites.size(); ++k) {
            // Measured from instruction to instruction, although the value is stored in the
            // operand 4 bytes after each.
            const uint32_t distance = k + 1 < sites.size() ? sites[k + 1].offset - sites[k].offset : 0;
            // The operand keeps its flag bits (31-28); the distance fills bits 27-0.
            const uint32_t index = sites[k].offset + 4;
            uint32_t operand = 0;
            for (size_t i = 0; i < blocks.size(); ++i) {
                // Finds the block that holds this operand, to read back its flag bits before the
                // whole word is replaced. An operand of 0xA0000000 with the next site 24 bytes on
                // becomes 0xA0000018.
                if (index < at[i].offset || index + 4 > at[i].offset + blocks[i].bytecode.size()) continue;
                std::memcpy(&operand, blocks[i].bytecode.data() + (index - at[i].offset), 4);
            }
            body.patch_u32(index, (operand & 0xF0000000u) | (distance & 0x0FFFFFFFu));
        }
        // The record takes its kind from the first site, whatever kinds the later ones have.
        vari.variables.push_back({name, sites[0].kind, -1, uint32_t(sites.size()), Location{body.index(), sites[0].offset}});
    }
    // A VARI body under 32 bytes reads as "no variables": keep one record.
    if (vari.variables.empty()) vari.variables.push_back({"@@unused@@", -1, -1, 0, Location{}});
    write_vari(writer, vari);
}

}  // namespace datafile
