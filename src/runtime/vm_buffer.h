// VMBuffer: the interpreter's view of a code entry's bytecode, and its one-time preparation into
// an array of handlers (one per instruction) and an index (one entry per 4 bytes of code: the
// number of the instruction that begins there, -1 inside an operand).
//
// Several code entries may share one block of bytecode (each starts at its own offset). They
// share one prepared pair: the prepared-code map names, per block, the prepared pair and the
// buffers that use it. The pair is freed with its last user (a buffer deleted while others still
// use the block leaves them running), and the map then names a remaining user.
//
// Preparation also checks the code: an instruction that cannot run safely (an opcode byte outside
// the opcode table, an unknown data type, an operand or a word past the end, a branch outside the
// code or into the middle of an instruction, a push of a constant without its operand) gets the
// invalid-instruction handler, which raises a catchable error naming the code and the offset when
// it is reached. The rest of the code runs.
//
// Ownership: the code block lies inside the loaded data file (or belongs to the buffer when
// `ownsCode` is set); prepared pairs belong to the map and live while a buffer uses them.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm.h"

struct VMPrepared;

// The loop's fast form of an instruction (one per instruction, beside its handler): the word the
// instruction had when it was prepared and an operation (vm::FastKind) that the loop runs inline,
// without the handler, while the word at that address is still the same and the entries are of
// the plain kinds the operation knows; anything else goes through the handler. 0: the handler.
struct VMFastOp {
    uint32_t word = 0;
    uint8_t kind = 0;
    uint8_t head = 0;  // the first instruction of a loop (the target of a conditional branch back)
};

struct VMBuffer {
    VMBuffer() = default;
    // Gives up the prepared pair (freed with its last user), then frees the code block when the
    // buffer owns it.
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds (or borrows) the prepared pair once.
    void Prepare();
    // Gives up the prepared pair.
    void FreePrepared();

    int32_t size = 0;                 // bytes of code
    uint32_t localsCount = 0;
    uint32_t argumentWord = 0;
    const uint8_t* code = nullptr;    // the first instruction word
    VMHandler* preparedHandlers = nullptr;
    int32_t* preparedIndex = nullptr;  // size / 4 + 1 entries
    const VMFastOp* preparedFast = nullptr;  // one per instruction, as preparedHandlers
    bool ownsCode = false;            // the block was allocated for this buffer (QX_ALLOC)
    VMPrepared* prepared = nullptr;
};

namespace vm {

struct RegionCache;
// The translated loops of the buffer's prepared pair (vm_region.h), made on first use.
RegionCache*& region_cache(VMBuffer* buffer);

// The handler table (index 0-31); the invalid-instruction handler and the prepared stubs.
extern const VMHandler kHandlers[32];
uint8_t* DoInvalid(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame);

// Why the instruction at `offset` of `buffer` cannot run, or null when it can.
const char* instruction_fault(const VMBuffer* buffer, int32_t offset);
// Byte length of the instruction whose word is `word` (word and operand: the operand bytes of
// its first type as VM_DataTypeSize counts them, and 4 for a debugger string's index).
inline int32_t instruction_length(uint32_t word)
{
    static constexpr int8_t kOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return 4 + ((word & kOperandBit) != 0 ? kOperandSizes[type1(word)] : 0);
}
// True when `offset` begins an instruction of the prepared buffer, or is the end of the code.
bool is_instruction_start(const VMBuffer* buffer, int32_t offset);

// Entries of the prepared-code map and the users of the block at `code`.
int32_t prepared_map_count();
int32_t prepared_users(const uint8_t* code);
// The buffer the map names for the block at `code`, or null.
const VMBuffer* prepared_owner(const uint8_t* code);

}  // namespace vm
