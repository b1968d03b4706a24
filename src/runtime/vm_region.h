// The register form of loops: a loop whose body is one straight run of instructions ending in a
// conditional branch back to its first instruction (the head) is translated, once per combination
// of its locals' number kinds, into an array of decoded register operations over a frame array of
// unboxed slots (locals as doubles or int32s, constants, one temporary per stack depth). The loop
// runs there while every instruction keeps the word it was prepared with and no debugger hook is
// installed; anything the translation does not cover leaves it with the interpreter's exact state.
// A call of a script whose code is one straight run of argument pushes, constants, conversions and
// arithmetic ending in ret.v runs inline (its body's operations on the temporaries above the
// caller's), while the script, its code entry and its instruction words stay those translated and
// calls are not traced. A struct literal ("@@NewObject@@" with constant member names and number
// values) whose result the next instruction stores into a local is built directly, inside the
// scopes the builtin's call takes, with the member ids its name cache gives; whole globals holding
// numbers are read and written, the number members of a struct local read, and the struct stored
// into an element of a global array, each with the write barriers of its instruction.
//
// Exits write the locals back into their cells (the values they would hold had the instructions
// run one by one), rebuild the value stack entries the instructions would have left (types, tags
// and bytes), and give the program counter of the instruction to run next. An exit is taken:
// - after the branch instruction when the loop ends;
// - at the branch instruction (its truth on the stack) when the branch counter is due to drain
//   the messages, or when an iteration changed the kind of a local (the next entry at the head
//   uses the translation for the new kinds);
// - at a comparison whose operands are not ordered (NaN): its handler decides;
// - at a mod whose divisor its handler raises on (int32 0, a real below 1e-10 in size); inside an
//   inlined callee, at the call instruction (the call then runs, and its mod raises);
// - at a global, member or element read that finds another kind than expected, a member the
//   struct does not hold itself, or a store its handler must do (a global holding a string or an
//   object, a global array's copy-on-write, growth past its end, a "Property" element);
// - at an element access its handler must do: an index out of range (a store one past the end
//   grows the array inside the region while its block has room), copy-on-write, an immutable
//   array, an element owning a reference, a read that finds another kind than expected.
// Nothing inside a translated loop can raise: whatever could is left to its handler at its own
// program counter, so errors name the instruction that raised them.
//
// Not for use outside src/runtime/vm_*.cpp. Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"
#include "runtime/vm.h"

struct VMBuffer;

namespace vm {

struct RegionCache;  // the translations of one prepared buffer (per head)

// The most locals a translated loop may use.
constexpr int32_t kRegionMaxLocals = 16;

// What the loop gives a region at its head: the local slots it needs (`count` of them, the cells
// are resolved by the caller in this order), or null when the loop at `number` has no translation.
struct RegionLocals {
    int32_t count = 0;
    const int32_t* slots = nullptr;
};
bool region_locals(VMBuffer* buffer, int32_t number, int32_t pc, RegionLocals* out);

// Runs the loop whose head is instruction `number` at `pc`, with the stack pointer `sp` and the
// cells of the region's locals. Returns the new stack pointer and sets `*next` to the program
// counter to go on with, or returns null when the region did not run (nothing changed then).
uint8_t* run_region(VMBuffer* buffer, int32_t number, VMExecFrame* frame, uint8_t* sp, RValue* const* cells,
                    int32_t* next);

// Frees the translations of a prepared buffer (with its prepared pair).
void free_region_cache(RegionCache* cache);

// The translated-loop counters of this process, for tests: loops entered, translations made.
struct RegionCounts {
    int64_t entered = 0;
    int64_t translated = 0;
};
RegionCounts region_counts();

}  // namespace vm
