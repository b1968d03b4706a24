// The bytecode interpreter: code entries that hold bytecode (builds and programs whose
// compiled-code setting is off, runtime/compiled_code.h) run here. This header holds the
// instruction word, the data types, the interpreter frame (VMExecFrame) with its value stack, the
// call record that bytecode-to-bytecode calls leave on that stack, and the entry VM_ExecuteCode.
// The prepared form of a code block is runtime/vm_buffer.h; the instructions themselves live in
// vm_stack.cpp (push, pop, dup, with-blocks), vm_calls.cpp (comparison, branches, calls, returns)
// and vm_arith.cpp.
//
// Value stack: a byte stack in a 32 KB block from the interpreter's private pool, growing down
// from the block's top. Entries take 4 bytes (int32, bool, float), 8 (double, int64, and a string:
// an 8-byte pointer to a RefString), or 16 (a whole RValue). Positions that must survive a move of
// the block (call records, arguments, try records) are kept as distances from the block's top.
// Entries are read and written with memcpy: an entry may sit at any 4-byte boundary.
//
// Every entry carries its real type: a tag array beside the block holds one byte per 4-byte slot,
// the data type at the slot where an entry begins and an interior mark in its other slots (with-
// record words and slots of unknown content have marks of their own). An instruction checks the
// tag of each entry it takes against the type it declares, so bytecode whose declared types
// disagree with what it pushed raises "<handler> :: Execution Error - ..." instead of reading a
// number as a string record or a value. An int32 and a bool entry stand for each other (the same
// 4-byte integer).
//
// Damaged bytecode (data files are outside input) never crashes the interpreter: an unknown opcode
// or type, an operand past the end, a branch outside the code or into an instruction, an index past
// its table, a pop below the running call's stack or a push past the block raises a catchable
// script error that names the code and the offset.
//
// Ownership: a frame lives on the native stack for one VM_ExecuteCode; its stack block goes back
// to the pool at the end. Values on the stack belong to the run. Locals structs that a run makes
// belong to the collector and are freed when their call returns.
// Thread: main thread only.
// Failure: errors are script exceptions (runtime/error.h); interpreted try blocks catch them.
#pragma once

#include <cstdint>

#include "runtime/code.h"
#include "runtime/object_base.h"
#include "runtime/rvalue.h"

struct VMBuffer;
struct VMExecFrame;
struct VMTryRecord;

// ---- the instruction word ----
namespace vm {

constexpr uint32_t kOperandBit = 0x40000000u;    // an operand follows the word
constexpr uint32_t kOneTypeBit = 0x80000000u;
constexpr uint32_t kBranchFormBit = 0x20000000u;
constexpr int32_t kStackBlockSize = 32768;
constexpr uint32_t kCallRecordMarker = 0xAABBCCDDu;

// Data types (bits 19-16 and 23-20 of the word).
enum DataType : int32_t {
    kTypeDouble = 0,
    kTypeFloat = 1,
    kTypeInt32 = 2,
    kTypeInt64 = 3,
    kTypeBool = 4,
    kTypeVariable = 5,
    kTypeString = 6,
    kTypeDebugString = 7,
    kTypeTestMarker = 8,  // ".~" of pop
    kTypeUnsetMarker = 9, // ".u" of pop
    kTypeImmediate = 15,  // ".e"
};

inline int32_t opcode_index(uint32_t word) { return int32_t((word >> 24) & 0x1F); }
inline int32_t type1(uint32_t word) { return int32_t((word >> 16) & 0xF); }
inline int32_t type2(uint32_t word) { return int32_t((word >> 20) & 0xF); }
inline int32_t field16(uint32_t word) { return int32_t(int16_t(word & 0xFFFF)); }
// The signed word offset of a branch-form word (bits 22-0).
inline int32_t branch_offset(uint32_t word) { return int32_t(word << 9) >> 9; }

// Bytes a value of this type takes on the value stack (strings are 8-byte pointers); 0 for the
// marker types and the types without a value.
inline int32_t stack_size_of(int32_t type)
{
    static constexpr int8_t kSizes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return type >= 0 && type < 16 ? kSizes[type] : 0;
}

}  // namespace vm

// Operand bytes of a data type as the code loader counts them: 8 for types 0 and 3, 4 for 1, 2,
// 4, 5 and 6, 0 for every other type.
int32_t VM_DataTypeSize(int32_t type);

// A handler: (instruction word, stack pointer, operand, frame) -> the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);

// The record that a bytecode call leaves on the value stack right below its arguments: the
// caller's state. Pointers keep their full width; positions are distances from the block's top.
struct VMCallRecord {
    uint32_t marker;             // kCallRecordMarker
    int32_t pc;                  // caller's program counter
    int32_t envWord;             // caller's environment word
    int32_t argc;                // caller's argument count
    int64_t callRecord;          // caller's call record (distance), -1 when none
    int32_t localsOwned;         // caller's locals-owned flag
    int32_t pad;                 // bytes inserted above the arguments to keep them 8-aligned
    int64_t args;                // caller's arguments (distance)
    CInstance* self;
    CInstance* other;
    CCode* code;
    VMBuffer* buffer;            // null in the outermost record
    VMBuffer* debugBuffer;
    const char* sourceText;
    const char* name;
    VMTryRecord* tryRecord;      // this call's innermost try record, or null
    QXObjectBase* locals;        // caller's locals
    QXObjectBase* prototype;     // self's prototype at the call (restored after a constructor)
    int64_t spare;
};
static_assert(sizeof(VMCallRecord) % 16 == 0, "call records keep the arguments above them aligned");

// A try record of interpreted code (made by "@@try_hook@@").
struct VMTryRecord {
    VMTryRecord* previous;
    CInstance* self;
    CInstance* other;
    int64_t args;                // the call's arguments (distance)
    int32_t catchTarget;         // byte offset, -1 none
    int32_t finallyTarget;       // byte offset, -1 none
    int32_t envWord;
    int64_t stackDepth;          // stack position to resume at (distance)
};

// The interpreter's state of one VM_ExecuteCode.
struct VMExecFrame {
    VMExecFrame* inner = nullptr;
    VMExecFrame* outer = nullptr;
    uint8_t* stackBlock = nullptr;     // lowest address of the block
    uint8_t* tags = nullptr;           // one tag per 4-byte slot of the block (vm_internal.h)
    int32_t localsOwnedByCaller = 1;
    QXObjectBase* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CCode* code = nullptr;
    int64_t args = 0;                  // distance of the arguments from the top
    int32_t argc = 0;
    const uint8_t* codeWords = nullptr;
    int64_t callRecord = 0;            // distance of the innermost call record from the top
    VMBuffer* buffer = nullptr;
    int32_t envWord = 0;
    const char* name = nullptr;
    VMBuffer* debugBuffer = nullptr;
    const char* sourceText = nullptr;
    int32_t stackSize = 0;
    int32_t pc = 0;
    int32_t instructionNumber = 0;
    int32_t callDepth = 0;
    int32_t codeLength = 0;
    int32_t currentOffset = 0;
    // Where a catch resumes (distance) and whether one is due after the running handler.
    int64_t catchStack = 0;
    bool catching = false;
    bool blockFromPool = false;
    bool ended = false;                // errors were suppressed: the run ends here
    int64_t builtinArgsEnd = 0;        // stack position above the running builtin's arguments
    int64_t spAt = 0;                  // stack position (distance) when the running instruction began
    int32_t resultType = -1;           // data type of a value returned at the top level, -1 none
    int64_t resultAt = 0;              // where that value lies (distance)
    QXObjectBase* spareLocals = nullptr; // a returned call's "Locals" struct, untouched, for the next call

    uint8_t* top() const { return stackBlock + stackSize; }
    uint8_t* at(int64_t distance) const { return top() - distance; }
    int64_t distance(const uint8_t* p) const { return int64_t(top() - p); }
    VMCallRecord* record() const { return reinterpret_cast<VMCallRecord*>(at(callRecord)); }
    RValue* arguments() const { return reinterpret_cast<RValue*>(at(args)); }
};

// Runs `code` with self, other, the locals struct (null: a new "Locals" struct for the run) and
// the arguments; the value left on the stack (or the returned one) goes to `result` when given.
// The argument values are moved into the run and back without reference counting.
void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, QXObjectBase* locals,
                    int32_t argc, RValue* args, int32_t flag = 0);

// Raises a runtime error of the running code: sets the pending-error flag; while errors are
// suppressed only ends the running code; else formats the text (at most 1023 bytes) and raises it.
void VM_Error(VMExecFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The string conversions of the comparison and the conversion instruction: strtod-like (leading
// blanks, sign, digits, fraction, exponent; trailing text ignored), base-10 int64, and a number
// above 0.5 or "true"/"false" in any case for bool. `failed` tells whether the text held none;
// with `report` the failure raises "unable to convert string \"%s\" to float" (int64, bool) and
// 0 (false) comes back while errors are suppressed. A null text counts as the empty text.
double VM_StringToReal(const char* text, bool report, bool* failed);
int64_t VM_StringToInt64(const char* text, bool report, bool* failed);
bool VM_StringToBool(const char* text, bool report, bool* failed);

// True when a call of a running frame (innermost first, every outer frame too) holds a try
// record with a catch or finally target.
bool VM_HasActiveTry();

// Breakpoints (a table of 256): Add stores the instruction word at `address` and writes the break
// word 0xFFFF0000 there (false when the table is full), with an optional condition (bytecode,
// copied); Remove frees the entry of an address (the code is not restored); RestoreAll writes every
// saved word back, last entry first. A break word runs the replaced instruction in place and arms
// the table again; whether it is a hit follows from the condition (runtime::BreakpointServices).
bool Breakpoint_Add(uint8_t* address, const uint8_t* condition = nullptr, int32_t conditionSize = 0);
void Breakpoint_Remove(uint8_t* address);
void Breakpoint_RestoreAll();

// The innermost running frame, or null.
VMExecFrame* VM_CurrentFrame();

namespace runtime {

// What the debugger link supplies for breakpoints (none installed: every break is a hit and
// nothing is paused).
struct BreakpointServices {
    // Debug_EvaluateBufferCode: evaluates a condition fragment (its bytecode) and returns its value;
    // errors (run suppressed) set the pending-error or error-seen flag.
    RValue (*evaluate_buffer_code)(const uint8_t* code, int32_t size) = nullptr;
    // Profiler::SetPaused, called with true on a hit.
    void (*pause_profiler)(bool paused) = nullptr;
};
void set_breakpoint_services(const BreakpointServices& services);

// Settings of the interpreter that the host supplies at start-up.
struct InterpreterSettings {
    bool trace = false;      // "-trace": print each code and script call
    bool headless = false;   // "-headless": a stack overflow raises instead of showing a box
};
void set_interpreter_settings(const InterpreterSettings& settings);
const InterpreterSettings& interpreter_settings();

// The string table of the data file (STRG body: count, then offsets of {u32 length, text}),
// which "push.s" reads; the host hands it over when it reads the chunk. Null: no table.
void set_bytecode_strings(const uint8_t* body, uint32_t size);
// Text `index` of the table, or null outside it.
const char* bytecode_string(int32_t index);
// The record of text `index` for a new string value: one record per entry of the table, shared
// by every push of it (`*record` takes one more count; the caller's value owns it). False
// outside the table; a record that could not be made gives true and null (the empty text).
bool bytecode_string_record(int32_t index, RefString** record);

// The bad-reference switch (debug_event "VMBadRefsIgnore" on, "VMBadRefsCrash" off).
void set_vm_bad_refs_ignored(bool ignored);
bool vm_bad_refs_ignored();

// Branches taken so far (every 4096th drains the window messages).
uint32_t vm_branch_count();

// Installs the interpreter's services with the error machinery and the method values; running
// a bytecode code entry does it on first use too.
void install_interpreter();

// Forgets everything the interpreter keeps between runs (the stack pool's blocks stay).
void reset_interpreter_state();

}  // namespace runtime

// The STRG reader of runtime-level loads: keeps the string table for "push.s".
bool Bytecode_LoadStrings(uint8_t* body, uint32_t size, uint8_t* file_base);
