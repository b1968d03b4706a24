// An assembler of the interpreter's bytecode: code entries written as text, one instruction a
// line, become the CODE chunk, with the FUNC and VARI chunks that name the functions and variables
// they use (their call and reference sites chained as the loader expects) and the strings they
// push in the writer's string table. Tests use it to write programs into data files.
//
// Text: one instruction per line; "name:" defines a label; ';' starts a comment. Operands:
//   push.i N            0x84, the 16-bit immediate          push.e N     push of type e (0x80)
//                       (N may be @LABEL: the label's byte offset, as try targets need)
//   push.d X  push.f X  push.int N  push.long N  push.bool N   constants (0xC0, operand)
//   push.s "text"       a string of the string table        push.v REF   a variable
//   push.l LOCAL  push.g GLOBAL  push.b BUILTIN                 the direct pushes
//   pop.T1.T2 REF       0x45 (T1 v: reference on top; T1 i: value on top); T2 ~ and u are the
//                       test and unset forms
//   pop.e.T2 L S        the move form (L and S in 4-byte units)
//   popz.T  dup.T N  dup.T swap D E  conv.T1.T2  ADD.T1.T2 (mul div rem mod add sub and or xor
//   neg not shl shr; an optional number is the 16-bit field: the mode in bits 11-8, 0x8000 the
//   unsigned shr)  set.T1.T2 CMP (lt le eq ne ge gt, or a number; T1 is the right operand)
//   b L  bt L  bf L  pushenv L  pushenv.s L (a struct)  popenv L  popenv.break
//   call NAME ARGC      a builtin or script by name (a FUNC site), or #F for a literal id
//   callv ARGC  ret.T  exit.T  word 0xHHHHHHHH (a raw word)
// Types: d f i l b v s ds ~ u e (0 1 2 3 4 5 6 7 8 9 15).
// A reference REF is KIND.VAR with an optional suffix: [] takes an array index from the stack,
// [&] asks for a reference to the element cell, [&+] with growth. KIND is self, other, all,
// noone, global, builtin, local, localself, stackvalue, valuekey, scope, chain, arg, none, argvar,
// static (-1 .. -16), a number (an object index or instance id), or stack (the kind is an int32
// on the stack). VAR is a name (a VARI site, resolved at load; for local: a name of the entry's
// locals, giving its slot) or #N (the id itself).
//
// Ownership and failure: a build tool; text that does not assemble throws std::invalid_argument
// naming the entry and the line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct AssemblyEntry {
    AssemblyEntry() = default;
    AssemblyEntry(std::string name, std::string text, std::vector<std::string> locals = {}, uint16_t arguments = 0,
                  uint16_t flags = 0)
        : name(std::move(name)), text(std::move(text)), locals(std::move(locals)), arguments(arguments), flags(flags)
    {
    }
    // An entry that runs the block of entry `shares` from the label `start_label`.
    static AssemblyEntry sharing(std::string name, int32_t shares, std::string start_label)
    {
        AssemblyEntry entry(std::move(name), "");
        entry.shares = shares;
        entry.start_label = std::move(start_label);
        return entry;
    }

    std::string name;
    std::string text;                 // ignored when the entry shares another's block
    std::vector<std::string> locals;  // local slot names (local.NAME), also the FUNC local table
    uint16_t arguments = 0;           // argument count (13 bits)
    uint16_t flags = 0;               // code flags (3 bits)
    int32_t shares = -1;              // entry whose bytecode block this one shares, or -1
    std::string start_label;          // with `shares`: the label of the shared block to start at
};

struct AssemblyOptions {
    uint32_t global_count = 0;
    uint32_t instance_count = 0;
    uint32_t max_local_count = 8;     // slots of every "Locals" struct
};

// One entry's bytecode with its sites (offsets inside the block).
struct AssembledBlock {
    std::vector<uint8_t> bytecode;
    struct Site {
        std::string name;
        uint32_t offset;   // FUNC: the operand word; VARI: the instruction word
        int32_t kind;      // VARI: the reference's instance kind
    };
    std::vector<Site> functions;
    std::vector<Site> variables;
    std::vector<std::pair<std::string, uint32_t>> labels;
};

// Assembles one entry's text (strings interned in `writer`).
AssembledBlock assemble(DataFileWriter& writer, const AssemblyEntry& entry);

// Writes CODE, FUNC and VARI for the entries, in that order (code index = position).
void write_program(DataFileWriter& writer, const std::vector<AssemblyEntry>& entries,
                   const AssemblyOptions& options = {});

}  // namespace datafile
