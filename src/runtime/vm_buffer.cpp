// VMBuffer, the prepared-code map and the checks of preparation.
#include "runtime/vm_buffer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "runtime/code_chunks.h"
#include "runtime/memory_manager.h"
#include "runtime/vm_internal.h"
#include "runtime/vm_region.h"

// One prepared pair and the buffers that use it; the first user is the one the map names.
struct VMPrepared {
    // Holds one entry more than there are instructions; build() sets that last one to DoInvalid
    // whether or not the code ends in a partial word.
    VMHandler* handlers = nullptr;
    int32_t* index = nullptr;
    VMFastOp* fast = nullptr;
    vm::RegionCache* regions = nullptr;
    std::vector<VMBuffer*> users;
};

namespace {

using BlockKey = std::pair<const uint8_t*, int32_t>;  // code block and its size
// The key is address and size, not content: bytes changed while a pair is alive are not checked
// again, and one address with two sizes gets two pairs.
std::map<BlockKey, VMPrepared*> g_prepared;

// The opcode bytes of the opcode table (index 0-31 in bits 28-24, with the operand, one-type and
// branch-form bits that each opcode uses).
bool known_opcode(uint8_t byte)
{
    switch (byte) {
    case 0xC0: case 0x80: case 0xC1: case 0xC2: case 0xC3: case 0x84: case 0x45: case 0x05: case 0x86:
    case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0xB6: case 0xB7: case 0xB8:
    case 0x99: case 0xD9: case 0xBA: case 0xBB: case 0x9C: case 0x9D: case 0x9E: case 0xFF:
        return true;
    default:
        return false;
    }
}

bool known_type(int32_t type) { return type <= 9 || type == 15; }

bool is_branch_form(uint8_t byte) { return byte == 0xB6 || byte == 0xB7 || byte == 0xB8 || byte == 0xBA || byte == 0xBB; }

uint32_t word_at(const VMBuffer* buffer, int32_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, buffer->code + offset, 4);
    return word;
}

// The fault of an instruction that needs nothing but its own bytes (branch targets aside).
const char* local_fault(const VMBuffer* buffer, int32_t offset)
{
    // Tested before word_at(), which reads four bytes without a bounds check of its own.
    if (offset < 0 || offset + 4 > buffer->size) return "instruction word past the end of the code";
    const uint32_t word = word_at(buffer, offset);
    const auto byte = uint8_t(word >> 24);
    if (!known_opcode(byte)) return "unknown opcode";
    // With a type 0 operand the length is 4 + 8 = 12, so such an instruction at offset 8 of 16
    // bytes of code would end at 20 and is refused.
    if (offset + vm::instruction_length(word) > buffer->size) return "operand past the end of the code";
    if (byte == 0xFF || is_branch_form(byte)) return nullptr;
    if (!known_type(vm::type1(word)) || !known_type(vm::type2(word))) return "unknown data type";
    const int32_t index = vm::opcode_index(word);
    const bool operand = (word & vm::kOperandBit) != 0;
    if (index == 0 && !operand && vm::type1(word) != vm::kTypeVariable && vm::type1(word) != vm::kTypeImmediate) {
        return "constant push without its operand";
    }
    // VM_CallStub reads the function number without testing the operand bit, so a call lacking it
    // has to be caught here.
    if (index == 25 && vm::type1(word) == vm::kTypeInt32 && !operand) return "call without its function";
    // The direct pushes read a 4-byte variable operand whatever their type says.
    if (index >= 1 && index <= 3 && (!operand || VM_DataTypeSize(vm::type1(word)) < 4)) return "direct push without its operand";
    return nullptr;
}

VMHandler prepared_handler(uint32_t word)
{
    const int32_t index = vm::opcode_index(word);
    if (index == 5 && vm::type1(word) == vm::kTypeVariable && vm::type2(word) == vm::kTypeVariable &&
        vm::field16(word) == -7 && (word & vm::kOperandBit) != 0) {
        return vm::VM_PopLocalStub;
    }
    if (index == 7 && ((word >> 16) & 0xFF) == 0x52 && ((word >> 8) & 0xF) == 0) return vm::VM_ConvIntToValueStub;
    if (index == 25 && vm::type1(word) == vm::kTypeInt32) return vm::VM_CallStub;
    return vm::kHandlers[index];
}

// Works in passes that depend on each other: count the instructions to size the arrays, fill index
// and handlers, check branch targets against the finished index, then derive the fast forms and
// loop heads. An invalid instruction still advances by its own length, so the ones after it keep
// their numbers.
VMPrepared* build(VMBuffer* buffer)
{
    auto* prepared = new VMPrepared;
    int32_t count = 0;
    for (int32_t o = 0; o + 4 <= buffer->size; o += vm::instruction_length(word_at(buffer, o))) ++count;
    prepared->handlers = static_cast<VMHandler*>(QX_ALLOC(sizeof(VMHandler) * size_t(count + 1), true));
    const size_t indexEntries = size_t(buffer->size / 4 + 1);
    prepared->index = static_cast<int32_t*>(QX_ALLOC(sizeof(int32_t) * indexEntries, false));
    // Bytes of 0xFF make every entry -1, the mark of an offset where no instruction begins.
    std::memset(prepared->index, 0xFF, sizeof(int32_t) * indexEntries);

    int32_t n = 0;
    for (int32_t o = 0; o + 4 <= buffer->size; ++n) {
        const uint32_t word = word_at(buffer, o);
        // Example: a first instruction of 12 bytes gives index[0] = 0, leaves index[1] and
        // index[2] at -1, and the next one gets index[3] = 1.
        prepared->index[o / 4] = n;
        prepared->handlers[n] = local_fault(buffer, o) != nullptr ? vm::DoInvalid : prepared_handler(word);
        o += vm::instruction_length(word);
    }
    // A trailing partial word is an instruction of its own that cannot run.
    if (buffer->size % 4 != 0 && prepared->index[buffer->size / 4] < 0) {
        // Example: 10 bytes holding two 4-byte instructions have count 2, so index[2] becomes 2
        // and handlers[2] raises the error for the two bytes left over.
        prepared->index[buffer->size / 4] = count;
        prepared->handlers[count] = vm::DoInvalid;
    } else {
        prepared->handlers[count] = vm::DoInvalid;  // the spare entry
    }
    // Branch targets need the whole index.
    VMBuffer probe;
    // The buffer being prepared has no preparedIndex yet, so the probe lends the new one to
    // instruction_fault(). It only borrows its pointers: ownsCode stays false and prepared stays
    // null, so its destructor frees neither.
    probe.code = buffer->code;
    probe.size = buffer->size;
    probe.preparedIndex = prepared->index;
    for (int32_t o = 0; o + 4 <= buffer->size; o += vm::instruction_length(word_at(buffer, o))) {
        const int32_t number = prepared->index[o / 4];
        // A branch to an invalid instruction passes, because that instruction still has an index
        // entry; the error comes when the target is reached.
        if (prepared->handlers[number] != vm::DoInvalid && vm::instruction_fault(&probe, o) != nullptr) {
            prepared->handlers[number] = vm::DoInvalid;
        }
    }
    probe.code = nullptr;
    probe.preparedIndex = nullptr;
    // The loop's fast forms, of the instructions that can run.
    prepared->fast = static_cast<VMFastOp*>(QX_ALLOC(sizeof(VMFastOp) * size_t(count + 1), true));
    for (int32_t o = 0; o + 4 <= buffer->size; o += vm::instruction_length(word_at(buffer, o))) {
        const int32_t number = prepared->index[o / 4];
        const uint32_t word = word_at(buffer, o);
        prepared->fast[number].word = word;
        // Invalid instructions get no fast kind, so the loop cannot run them inline and bypass
        // DoInvalid.
        if (prepared->handlers[number] != vm::DoInvalid) prepared->fast[number].kind = uint8_t(vm::fast_kind(word));
    }
    // Loop heads: the targets of conditional branches back (the register form may run the loop).
    for (int32_t o = 0; o + 4 <= buffer->size; o += vm::instruction_length(word_at(buffer, o))) {
        const VMFastOp& op = prepared->fast[prepared->index[o / 4]];
        if (op.kind != vm::kFastBranchTrue && op.kind != vm::kFastBranchFalse) continue;
        const int64_t target = int64_t(o) + int64_t(vm::branch_offset(op.word)) * 4;
        // The index entry can be used unchecked, since only branches that passed the target check
        // have a fast kind. Example: a branch at offset 40 with branch offset -6 goes to 40 - 24 =
        // 16 and marks the instruction numbered index[4].
        if (target >= 0 && target < o) prepared->fast[prepared->index[target / 4]].head = 1;
    }
    return prepared;
}

void free_pair(VMPrepared* prepared)
{
    QX_FREE(prepared->handlers);
    QX_FREE(prepared->index);
    QX_FREE(prepared->fast);
    vm::free_region_cache(prepared->regions);
    delete prepared;
}

}  // namespace

VMBuffer::~VMBuffer()
{
    // Has to precede freeing the block: a map entry left behind could match a later block with the
    // same address and size and hand it the old handlers.
    FreePrepared();
    if (ownsCode) QX_FREE(const_cast<uint8_t*>(code));
    code = nullptr;
}

void VMBuffer::Prepare()
{
    // Repeated calls do nothing, and a buffer without code or with size 0 keeps null handlers.
    if (preparedHandlers != nullptr || code == nullptr || size <= 0) return;
    const BlockKey key{code, size};
    auto found = g_prepared.find(key);
    VMPrepared* pair = nullptr;
    if (found != g_prepared.end()) {
        pair = found->second;
    } else {
        pair = build(this);
        g_prepared.emplace(key, pair);
    }
    pair->users.push_back(this);
    prepared = pair;
    preparedHandlers = pair->handlers;
    preparedIndex = pair->index;
    preparedFast = pair->fast;
}

void VMBuffer::FreePrepared()
{
    if (prepared == nullptr) return;
    VMPrepared* pair = prepared;
    prepared = nullptr;
    preparedHandlers = nullptr;
    preparedIndex = nullptr;
    preparedFast = nullptr;
    // Erasing keeps the order of the others, so the longest-standing remaining user moves to the
    // front, where prepared_owner() looks.
    pair->users.erase(std::remove(pair->users.begin(), pair->users.end(), this), pair->users.end());
    if (!pair->users.empty()) return;  // the map now names the first remaining user
    // Searches by pair instead of by key, so the entry is found even if this buffer's code or size
    // changed after Prepare().
    for (auto it = g_prepared.begin(); it != g_prepared.end(); ++it) {
        if (it->second != pair) continue;
        g_prepared.erase(it);
        break;
    }
    free_pair(pair);
}

int32_t VM_DataTypeSize(int32_t type) { return runtime::data_type_size(type); }

namespace vm {

// Needs a buffer that is prepared, as `prepared` is dereferenced unchecked. The reference lets the
// caller store a cache that all buffers of the pair then share.
RegionCache*& region_cache(VMBuffer* buffer) { return buffer->prepared->regions; }

bool is_instruction_start(const VMBuffer* buffer, int32_t offset)
{
    // The end is accepted before the alignment and index tests, so a branch there is valid even
    // when the size is not a multiple of 4.
    if (offset == buffer->size) return true;
    if (offset < 0 || offset > buffer->size || offset % 4 != 0 || buffer->preparedIndex == nullptr) return false;
    return buffer->preparedIndex[offset / 4] >= 0;
}

const char* instruction_fault(const VMBuffer* buffer, int32_t offset)
{
    if (const char* fault = local_fault(buffer, offset)) return fault;
    const uint32_t word = word_at(buffer, offset);
    if (!is_branch_form(uint8_t(word >> 24))) return nullptr;
    // Computed in 64 bits so that a far branch cannot wrap back into range. Example: offset 16
    // with branch offset -5 gives -4, which is outside the code.
    const int64_t target = int64_t(offset) + int64_t(branch_offset(word)) * 4;
    if (target < 0 || target > buffer->size) return "branch outside the code";
    // Relies on preparedIndex: without it, any target other than the end is reported as the middle
    // of an instruction.
    if (!is_instruction_start(buffer, int32_t(target))) return "branch into the middle of an instruction";
    return nullptr;
}

int32_t prepared_map_count() { return int32_t(g_prepared.size()); }

int32_t prepared_users(const uint8_t* code)
{
    // Matches on the address alone; if the block is mapped with several sizes, the key order makes
    // the smallest size answer.
    for (const auto& [key, pair] : g_prepared)
        if (key.first == code) return int32_t(pair->users.size());
    return 0;
}

const VMBuffer* prepared_owner(const uint8_t* code)
{
    for (const auto& [key, pair] : g_prepared)
        if (key.first == code && !pair->users.empty()) return pair->users.front();
    return nullptr;
}

}  // namespace vm
