// Extended instructions (words of 0xFF000000 and above, chosen by the signed 16-bit field): array
// index checks, element reads and writes through nested arrays, the owner stamp, static
// initialisation, the nullish test, and breakpoints with their 256-entry table.
//
// Breakpoints: the table is filled by a debugger link. A break word whose position has no entry
// would run itself again, so it raises a catchable error instead. For a second-generation game an
// entry's condition decides whether the break is a hit: the debugger link's evaluation
// (runtime::BreakpointServices) runs the condition's bytecode with errors suppressed; an error or
// a value above 0.5 is a hit. A hit pauses the profiler through the same services.
#include <cstring>
#include <vector>

#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_generation.h"
#include "runtime/script.h"
#include "runtime/variable_access.h"
#include "runtime/vm_internal.h"

namespace vm {

namespace {

constexpr int32_t kArrayIndexLimit = 32000;
constexpr int32_t kStaticsInitialised = 99999;  // member of a static struct set once statics ran
constexpr uint32_t kBreakWord = 0xFFFF0000u;

struct Breakpoint {
    uint32_t savedWord = 0;
    uint8_t* address = nullptr;       // null: a free entry
    std::vector<uint8_t> condition;   // the condition's bytecode (a copy), empty: none
};
Breakpoint g_breakpoints[256];
runtime::BreakpointServices g_services;

RefDynamicArrayOfRValue* g_remembered = nullptr;  // the outer array of the last "pushac"
RefDynamicArrayOfRValue* g_saved = nullptr;       // "savearef"

// The element cell the last "pushac" handed out, with its array and index. The reference stays on
// the stack while the next index is computed, and that code may grow the array (moving its block),
// so the cell is found again through the array when the reference is used.
struct HandedOutElement {
    RefDynamicArrayOfRValue* array = nullptr;
    int32_t index = 0;
    RValue* cell = nullptr;
};
HandedOutElement g_handedOut;
HandedOutElement g_savedHandedOut;  // "savearef"

// Element `index` of `outer` made a nested array for "pushac": the array grows to hold it, and an
// element that is not an array becomes a new empty one.
RValue* container_element(RefDynamicArrayOfRValue* outer, int32_t index)
{
    if (index >= Array_GetLength(outer)) runtime::grow_array(outer, index + 1);
    RValue* element = Array_GetElement(outer, index);
    if (RValue_Kind(*element) != KIND_ARRAY) runtime::store_new_array(element, outer);
    return element;
}

// The cell a pointer-kind reference points at; the one "pushac" handed out is looked up again in
// its array.
RValue* referenced_cell(void* pointer)
{
    auto* cell = static_cast<RValue*>(pointer);
    const HandedOutElement& handed = g_handedOut;
    if (cell == nullptr || cell != handed.cell || handed.array == nullptr) return cell;
    RValue* now = handed.index < Array_GetLength(handed.array) ? Array_GetElement(handed.array, handed.index)
                                                                : container_element(handed.array, handed.index);
    g_handedOut.cell = now;
    return now;
}

// The array cell a 16-byte slot names: the slot itself when it holds an array, the cell a
// pointer-kind reference points at, or null.
RValue* array_cell(RValue* slot)
{
    if (RValue_Kind(*slot) == KIND_PTR) return referenced_cell(slot->ptr);
    return slot;
}

uint8_t* push_array_element(uint8_t* sp, VMExecFrame* frame)
{
    need(frame, sp, 20, "DoBreak");
    expect(frame, sp, kTypeInt32, "DoBreak");
    expect(frame, sp + 4, kTypeVariable, "DoBreak");
    const int32_t index = peek<int32_t>(sp);
    RValue slot = peek_value(sp + 4);
    RValue* cell = array_cell(&slot);
    RValue out = RValue_MakeUnset();
    runtime::g_VariableIndexError = {};
    if (cell != nullptr) RValue_GetIndexed(&out, cell, runtime::as_object(frame->self), index, false, false);
    if (runtime::g_VariableIndexError.set) {
        VM_ThrowError("Variable Index [%d] out of range [%d]", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length);
    }
    RValue_ReleaseToUndefined(&slot);
    poke(sp + 4, out);
    mark16(frame, sp + 4);
    return sp + 4;
}

uint8_t* pop_array_element(uint8_t* sp, VMExecFrame* frame)
{
    need(frame, sp, 36, "DoBreak");
    expect(frame, sp, kTypeInt32, "DoBreak");
    expect(frame, sp + 4, kTypeVariable, "DoBreak");
    expect(frame, sp + 20, kTypeVariable, "DoBreak");
    const int32_t index = peek<int32_t>(sp);
    RValue reference = peek_value(sp + 4);
    RValue value = take_value(sp + 20);
    struct Release {
        RValue* value;
        ~Release() { RValue_ReleaseToUndefined(value); }
    } release{&value};
    if (RValue_Kind(reference) != KIND_PTR || reference.ptr == nullptr) {
        VM_ThrowError("Array setup incorrect");
        return sp + 36;
    }
    runtime::g_VariableIndexError = {};
    {
        runtime::ContainerScope scope(g_remembered);
        RValue_SetIndexed(referenced_cell(reference.ptr), &value, runtime::as_object(frame->self), index);
    }
    g_handedOut = HandedOutElement{};  // the store ends the chain of "pushac"
    if (runtime::g_VariableIndexError.set) {
        VM_ThrowError("Variable Index [%d] out of range [%d]", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length);
    }
    return sp + 36;
}

uint8_t* push_array_container(uint8_t* sp, VMExecFrame* frame)
{
    need(frame, sp, 20, "DoBreak");
    expect(frame, sp, kTypeInt32, "DoBreak");
    expect(frame, sp + 4, kTypeVariable, "DoBreak");
    const int32_t index = peek<int32_t>(sp);
    RValue slot = peek_value(sp + 4);
    RValue* cell = array_cell(&slot);
    if (cell == nullptr || RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) {
        VM_ThrowError(cell != nullptr && RValue_Kind(*cell) != KIND_ARRAY ? "variable is not an array"
                                                                           : "Variable Index [%d] out of range [%d]",
                      index, 0);
        return sp + 4;
    }
    if (index < 0 || index > runtime::kMaxArrayIndex) {
        VM_ThrowError("Variable Index [%d] out of range [%d]", index, Array_GetLength(cell->arr));
        return sp + 4;
    }
    RefDynamicArrayOfRValue* outer = cell->arr;
    Array_StampOwner(outer);
    RValue* element = container_element(outer, index);
    g_remembered = outer;
    g_handedOut = HandedOutElement{outer, index, element};
    RValue_ReleaseToUndefined(&slot);
    poke(sp + 4, RValue_MakePtr(element));
    mark16(frame, sp + 4);
    return sp + 4;
}

// Whether the break at `entry` is a hit: always for a first-generation game and without a
// condition (or without an evaluation to run it); else when the condition raised an error or gave
// a value above 0.5. The error flags are left as they were before the evaluation.
bool breakpoint_hit(const Breakpoint& entry)
{
    if (!runtime::second_generation() || entry.condition.empty() || g_services.evaluate_buffer_code == nullptr) return true;
    const bool pending = g_CodePendingError, seen = g_VMErrorSeen;
    g_CodePendingError = false;
    g_VMErrorSeen = false;
    RValue value = RValue_MakeUndefined();
    {
        VMErrorSuppressGuard suppress;
        value = g_services.evaluate_buffer_code(entry.condition.data(), int32_t(entry.condition.size()));
    }
    const bool failed = g_CodePendingError || g_VMErrorSeen;
    g_CodePendingError = pending;
    g_VMErrorSeen = seen;
    const bool hit = failed || RValue_ToReal(&value) > 0.5;
    RValue_ReleaseToUndefined(&value);
    return hit;
}

void write_all_breaks()
{
    for (Breakpoint& b : g_breakpoints)
        if (b.address != nullptr) poke(b.address, kBreakWord);
}

uint8_t* breakpoint(uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    auto* at = const_cast<uint8_t*>(frame->codeWords) + frame->currentOffset;
    const Breakpoint* entry = nullptr;
    for (const Breakpoint& b : g_breakpoints)
        if (entry == nullptr && b.address == at) entry = &b;
    if (entry == nullptr) fault(frame, "DoBreak", "break word without a breakpoint");
    if (breakpoint_hit(*entry) && g_services.pause_profiler != nullptr) g_services.pause_profiler(true);
    // The replaced instruction runs in place, with every saved word back in the code meanwhile.
    Breakpoint_RestoreAll();
    frame->pc = frame->currentOffset;
    const uint32_t word = peek<uint32_t>(at);
    frame->pc += instruction_length(word);
    struct Rearm {
        ~Rearm() { write_all_breaks(); }
    } rearm;
    runtime::vm_make_current(frame);
    (void)operand;
    return kHandlers[opcode_index(word)](word, sp, at + 4, frame);
}

}  // namespace

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const int32_t code = field16(word);
    switch (code) {
    case 0:
        return breakpoint(sp, operand, frame);
    case -1: {
        take(frame, sp, kTypeInt32, 4, "DoBreak");
        const int32_t index = peek<int32_t>(sp);
        if (index < 0) VM_Error(frame, "Array index must be positive");
        else if (index >= kArrayIndexLimit) VM_Error(frame, "Array index must be < %d", kArrayIndexLimit);
        return sp;
    }
    case -2:
        return push_array_element(sp, frame);
    case -3:
        return pop_array_element(sp, frame);
    case -4:
        return push_array_container(sp, frame);
    case -5:
        take(frame, sp, kTypeInt32, 4, "DoBreak");
        g_CurrentOwner = int64_t(peek<int32_t>(sp));
        return sp + 4;
    case -6: {
        QXObjectBase* statics = static_struct_of(frame);
        const RValue* marker = statics != nullptr ? statics->FindMemberCell(kStaticsInitialised) : nullptr;
        return push_int32(frame, sp, marker != nullptr && RValue_Kind(*marker) != KIND_UNSET ? 1 : 0, "DoBreak");
    }
    case -7:
        if (QXObjectBase* statics = static_struct_of(frame)) *statics->GetMemberCell(kStaticsInitialised) = RValue_MakeReal(1);
        return sp;
    case -8:
        g_saved = g_remembered;
        g_savedHandedOut = g_handedOut;
        return sp;
    case -9:
        g_remembered = g_saved;
        g_saved = nullptr;
        g_handedOut = g_savedHandedOut;
        g_savedHandedOut = HandedOutElement{};
        return sp;
    case -10: {
        take(frame, sp, kTypeVariable, 16, "DoBreak");
        const RValue top = peek_value(sp);
        const bool nullish = RValue_Kind(top) == KIND_UNDEFINED || (RValue_Kind(top) == KIND_PTR && top.ptr == nullptr);
        return push_int32(frame, sp, nullish ? 1 : 0, "DoBreak");
    }
    default:
        VM_Error(frame, "Unhandled break instruction %08x", uint32_t(word & 0xFFFF));
        return sp;
    }
}

void reset_extended_state()
{
    for (Breakpoint& b : g_breakpoints) b = Breakpoint{};
    g_services = {};
    g_remembered = nullptr;
    g_saved = nullptr;
    g_handedOut = HandedOutElement{};
    g_savedHandedOut = HandedOutElement{};
}

}  // namespace vm

bool Breakpoint_Add(uint8_t* address, const uint8_t* condition, int32_t conditionSize)
{
    for (vm::Breakpoint& b : vm::g_breakpoints) {
        if (b.address != nullptr) continue;
        b.address = address;
        b.savedWord = vm::peek<uint32_t>(address);
        if (condition != nullptr && conditionSize > 0) b.condition.assign(condition, condition + conditionSize);
        vm::poke(address, vm::kBreakWord);
        return true;
    }
    return false;
}

void Breakpoint_Remove(uint8_t* address)
{
    for (vm::Breakpoint& b : vm::g_breakpoints)
        if (b.address == address) b = vm::Breakpoint{};
}

void Breakpoint_RestoreAll()
{
    for (int32_t i = 255; i >= 0; --i) {
        const vm::Breakpoint& b = vm::g_breakpoints[i];
        if (b.address != nullptr) vm::poke(b.address, b.savedWord);
    }
}

namespace runtime {

void set_breakpoint_services(const BreakpointServices& services) { vm::g_services = services; }

}  // namespace runtime
