// What the interpreter's files share: the handlers, the checked stack accessors and the call
// machinery. Not for use outside src/runtime/vm_*.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/rvalue.h"
#include "runtime/vm.h"
#include "runtime/vm_buffer.h"

struct StructLiteralShape;

class CScript;

namespace vm {

// ---- handlers ----
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
// Arithmetic, logic and conversion (vm_arith.cpp).
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* DoArithmetic(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
// Prepared forms.
uint8_t* VM_PopLocalStub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* VM_ConvIntToValueStub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);
uint8_t* VM_CallStub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);

// ---- the loop's fast forms (vm_exec.cpp) ----
// Operations the loop runs inline for instructions of common shapes (VMFastOp::kind). Each one
// checks what its handler would check and runs only on entries of the plain kinds (numbers, and
// strings where a reference count moves); everything else goes through the handler, so the
// results, errors and stack entries are the handler's.
enum FastKind : uint8_t {
    kFastNone = 0,
    kFastPushLocal,         // push.l of a local
    kFastPush8,             // push of a double or int64 constant
    kFastPush4,             // push of a float, int32 or bool constant
    kFastPushImmediate,     // push of the word's 16-bit field as an int32
    kFastPushLocalVariable, // push.v local.x, push.v local.x[] (index from the stack)
    kFastPopLocal,          // pop.v.v local.x, local.x[] (the prepared local-pop shape)
    kFastDup,               // dup of one entry
    kFastConvValueToInt,    // conv.v.i
    kFastConvIntToValue,    // conv.i.v
    kFastArithmetic,        // add, sub, mul, div in the typed mode
    kFastCompare,           // set with kinds 1-6
    kFastBranch,            // b
    kFastBranchTrue,        // bt
    kFastBranchFalse,       // bf
    kFastPushArgument,      // push.v arg.#n, whole
    kFastPushString,        // push.s of a string-table entry whose shared record is made
    kFastConvStringToValue, // conv.s.v
    kFastPushGlobal,        // push.v global.#n, whole
    kFastPopGlobal,         // pop.v.v global.#n, whole
    kFastPushMember,        // push.v stackvalue.x, whole: a member of the struct on top
};
// The fast form of an instruction whose word is `word` (an instruction that preparation found
// runnable), or kFastNone.
FastKind fast_kind(uint32_t word);

// The comparison kinds 1-6 of "set" (<, <=, ==, !=, >=, >): decided by an order (-1, 0, 1) or by
// a difference of doubles, within which they count as equal. Other kinds: false.
constexpr double kCompareEpsilon = 1e-05;
inline bool by_order(int32_t kind, int c)
{
    switch (kind) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
    }
}
inline bool by_difference(int32_t kind, double d)
{
    switch (kind) {
    case 1: return d < -kCompareEpsilon;
    case 2: return d <= kCompareEpsilon;
    case 3: return -kCompareEpsilon <= d && d <= kCompareEpsilon;
    case 4: return !(-kCompareEpsilon <= d && d <= kCompareEpsilon);
    case 5: return d >= -kCompareEpsilon;
    case 6: return d > kCompareEpsilon;
    default: return false;
    }
}

// std::fmod(a, b), bit for bit: two whole numbers below 2^53 (a loop counter modulo a size) are
// divided as integers, which is exact there and far cheaper; a zero result keeps the sign of `a`
// as fmod's does. Anything else goes to fmod.
inline double mod_of(double a, double b)
{
    constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double below is an int64
    if (std::fabs(a) < kExact && std::fabs(b) < kExact) {
        const auto ia = int64_t(a), ib = int64_t(b);
        if (double(ia) == a && double(ib) == b && ib != 0) {
            const int64_t r = ia % ib;
            return r == 0 ? std::copysign(0.0, a) : double(r);
        }
    }
    return std::fmod(a, b);
}

// Counts a taken branch; every 4096th drains the window messages (vm_calls.cpp) and returns true.
bool count_branch();
// The taken-branch counter itself (the register form of loops counts its back branches there).
uint32_t& branch_counter();

// ---- the value stack ----
// VM_Error with " in <code> at offset <n>" appended; throws Abandon when errors are suppressed.
[[noreturn]] void fault(VMExecFrame* frame, const char* handler, const char* what);
// Raises (catchable) unless `bytes` can be taken from the running call's part of the stack.
inline void need(VMExecFrame* frame, const uint8_t* sp, int64_t bytes, const char* handler)
{
    if (bytes < 0 || sp + bytes > frame->at(frame->callRecord)) [[unlikely]] fault(frame, handler, "stack underflow");
}
// Raises unless `bytes` more fit into the block.
inline void room(VMExecFrame* frame, const uint8_t* sp, int64_t bytes, const char* handler)
{
    if (bytes < 0 || sp - bytes < frame->stackBlock) [[unlikely]] fault(frame, handler, "stack overflow");
}

template <class T>
inline T peek(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <class T>
inline void poke(uint8_t* p, const T& value)
{
    std::memcpy(p, &value, sizeof value);
}
inline RValue peek_value(const uint8_t* p) { return peek<RValue>(p); }

// ---- entry tags ----
// The tag of a slot: a data type (0-6) where an entry begins, else one of these.
constexpr uint8_t kTagInterior = 0x80;  // a later slot of an entry
constexpr uint8_t kTagRecord = 0x81;    // a word of a with-record
constexpr uint8_t kTagNone = 0xFF;      // nothing pushed there

inline uint8_t* tag_at(const VMExecFrame* frame, const uint8_t* p)
{
    return frame->tags + ((p - frame->stackBlock) >> 2);
}
// Tags the entry of `type` (`size` bytes) that begins at `p`.
inline void mark(const VMExecFrame* frame, const uint8_t* p, int32_t type, int32_t size)
{
    uint8_t* t = tag_at(frame, p);
    t[0] = uint8_t(type);
    for (int32_t i = 1; i < size / 4; ++i) t[i] = kTagInterior;
}
inline void mark4(const VMExecFrame* frame, const uint8_t* p, int32_t type) { *tag_at(frame, p) = uint8_t(type); }
inline void mark8(const VMExecFrame* frame, const uint8_t* p, int32_t type)
{
    const uint8_t pair[2] = {uint8_t(type), kTagInterior};
    std::memcpy(tag_at(frame, p), pair, 2);
}
inline void mark16(const VMExecFrame* frame, const uint8_t* p)
{
    const uint8_t quad[4] = {uint8_t(kTypeVariable), kTagInterior, kTagInterior, kTagInterior};
    std::memcpy(tag_at(frame, p), quad, 4);
}
// The tag array of a block of `size` bytes (null when memory runs out), and giving it back.
uint8_t* take_tags(int32_t size);
void give_tags(uint8_t* tags, int32_t size);
// Marks the slots of [from, to) as holding nothing (bytes the stack pointer passed without a push).
void mark_none(const VMExecFrame* frame, const uint8_t* from, const uint8_t* to);
// Moves the tags of `bytes` bytes at `from` to `to` (as memmove moves the entries).
inline void move_tags(const VMExecFrame* frame, uint8_t* to, const uint8_t* from, int64_t bytes)
{
    std::memmove(tag_at(frame, to), tag_at(frame, from), size_t(bytes >> 2));
}

// Raises "<handler> :: Execution Error - ..." unless the entry at `p` (inside the running call's
// part of the stack) is of `type`; an int32 and a bool entry pass for each other.
[[noreturn]] void wrong_entry(VMExecFrame* frame, const uint8_t* p, int32_t type, const char* handler);
inline void expect(VMExecFrame* frame, const uint8_t* p, int32_t type, const char* handler)
{
    const uint8_t tag = *tag_at(frame, p);
    if (tag != uint8_t(type)) [[unlikely]] {
        if ((tag == kTypeInt32 || tag == kTypeBool) && (type == kTypeInt32 || type == kTypeBool)) return;
        wrong_entry(frame, p, type, handler);
    }
}
// Raises unless an entry boundary lies at `p` (not inside an entry): the end of a range of
// entries that an instruction moves as a whole.
void expect_boundary(VMExecFrame* frame, const uint8_t* p, const char* handler);

// Raises unless an entry of `type` (`bytes` long) can be taken at `sp`: need and expect in one.
inline void take(VMExecFrame* frame, const uint8_t* sp, int32_t type, int64_t bytes, const char* handler)
{
    need(frame, sp, bytes, handler);
    expect(frame, sp, type, handler);
}

// Pushes a whole value (moved: no reference taken) and returns the new stack pointer.
uint8_t* push_value(VMExecFrame* frame, uint8_t* sp, const RValue& value, const char* handler);
uint8_t* push_int32(VMExecFrame* frame, uint8_t* sp, int32_t value, const char* handler);

// Releases a stack entry of data type `type` at `p` (strings and values) and clears it.
void release_entry(int32_t type, uint8_t* p);
// Takes the value (string record) out of the entry at `p`: the entry is cleared, so that an error
// unwinding the stack afterwards does not release it a second time.
inline RValue take_value(uint8_t* p)
{
    RValue value = peek_value(p);
    poke(p, RValue_MakeUndefined());
    return value;
}
inline void clear_entry(int32_t type, uint8_t* p)
{
    if (type == kTypeVariable) poke(p, RValue_MakeUndefined());
    else if (type == kTypeString) poke<RefString*>(p, nullptr);
}
// Releases every string and value entry in [from, to) by their tags (the entries left on the stack
// when a call returns, a catch cuts the stack back or a run ends).
void release_range(const VMExecFrame* frame, uint8_t* from, uint8_t* to);

// ---- errors ----
// Thrown by `fault` (declared with the value stack: VM_Error with " in <code> at offset <n>"
// appended, the form of the safe-form errors) when errors are suppressed: the run ends at once.
struct Abandon {};

// ---- calls ----
// Forgets the branch counter and the bad-reference switch.
void reset_call_state();
// Empties the breakpoint table and forgets the remembered arrays.
void reset_extended_state();
// Enters a bytecode script in the same frame; returns the new stack pointer (the callee's record).
// `self` is the callee's self; `locals` (null: a new struct) is freed on return when `freeLocals`.
uint8_t* call_script(CScript* script, int32_t argc, uint8_t* sp, VMExecFrame* frame, CInstance* self,
                     QXObjectBase* locals, bool freeLocals);
// A struct literal's call of builtin `f` ("@@NewObject@@") made without its argument entries:
// the struct of `count` members with these ids and number values, built inside the scopes the
// call takes, with the frame's builtin argument end at `argsEnd`, as the call would leave them;
// `shape` (may be null) is the ids' member layout (Struct_MakeLiteralShape).
RValue build_struct_literal(VMExecFrame* frame, int32_t f, uint8_t* argsEnd, int32_t count, const int32_t* ids,
                            const RValue* values, const StructLiteralShape* shape);
// The shared record of string-table entry `index` once a push has made it, else null.
RefString* shared_string_record(int32_t index);
// Returns from the innermost nested call, releasing the entries it left in [sp, its record); the
// new stack pointer is just above its arguments.
uint8_t* release_call(uint8_t* sp, VMExecFrame* frame);
// Frees the "Locals" struct a returned call left for the next one (at the end of a run).
void drop_spare_locals(VMExecFrame* frame);
// Moves the frame to the instruction at byte offset `pc` of its buffer.
void jump(VMExecFrame* frame, int32_t pc);

// The running code's static struct (its script's, else the code entry's; made on first use),
// or without code self's prototype.
QXObjectBase* static_struct_of(VMExecFrame* frame);

// The local-name of slot `slot` of the running code ("<unknown>" without a name table entry).
const char* local_name(const VMExecFrame* frame, int32_t slot);

// Builtin arguments must be 8-aligned: returns the aligned start of `argc` values at `sp` (the
// values are moved 4 bytes down when they are not).
uint8_t* align_arguments(VMExecFrame* frame, uint8_t* sp, int32_t argc, const char* handler);

}  // namespace vm

namespace runtime {
// The frame becomes the innermost running one again (after a builtin ran code of its own).
void vm_make_current(VMExecFrame* frame);
// True while a thrown value waits to be taken by a catch of the current frame.
bool vm_exception_pending();
}  // namespace runtime
