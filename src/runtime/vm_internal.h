// What the interpreter's files share: the handlers, the checked stack accessors and the call
// machinery. Not for use outside src/runtime/vm_*.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/rvalue.h"
#include "runtime/vm.h"
#include "runtime/vm_buffer.h"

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

// ---- the value stack ----
// Raises (catchable) unless `bytes` can be taken from the running call's part of the stack.
void need(VMExecFrame* frame, const uint8_t* sp, int64_t bytes, const char* handler);
// Raises unless `bytes` more fit into the block.
void room(VMExecFrame* frame, const uint8_t* sp, int64_t bytes, const char* handler);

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

// Pushes a whole value (moved: no reference taken) and returns the new stack pointer.
uint8_t* push_value(VMExecFrame* frame, uint8_t* sp, const RValue& value, const char* handler);
uint8_t* push_int32(VMExecFrame* frame, uint8_t* sp, int32_t value, const char* handler);

// Releases a stack entry of data type `type` at `p` (strings and values).
void release_entry(int32_t type, uint8_t* p);

// ---- errors ----
// Thrown by `fault` when errors are suppressed: the run ends at once (no script exception).
struct Abandon {};
// VM_Error with " in <code> at offset <n>" appended: the form of the safe-form errors.
[[noreturn]] void fault(VMExecFrame* frame, const char* handler, const char* what);

// ---- calls ----
// Forgets the branch counter and the bad-reference switch.
void reset_call_state();
// Empties the breakpoint table and forgets the remembered arrays.
void reset_extended_state();
// Enters a bytecode script in the same frame; returns the new stack pointer (the callee's record).
// `self` is the callee's self; `locals` (null: a new struct) is freed on return when `freeLocals`.
uint8_t* call_script(CScript* script, int32_t argc, uint8_t* sp, VMExecFrame* frame, CInstance* self,
                     QXObjectBase* locals, bool freeLocals);
// Returns from the innermost nested call; the new stack pointer is just above its arguments.
uint8_t* release_call(uint8_t* sp, VMExecFrame* frame);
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
