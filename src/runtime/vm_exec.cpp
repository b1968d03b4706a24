// The interpreter's entry (VM_ExecuteCode), its loop, the stack-block pool, runtime errors, the
// try records of interpreted code and the dispatch of a thrown value into them.
//
// Invariants of the loop: the program counter is the byte offset of the next instruction inside
// the running buffer; the stack pointer never rises above the innermost call record (pops are
// checked against it) and never sinks below the block. A nested bytecode call moves the frame to
// the callee and back without native recursion; a builtin that runs code again nests a new frame
// on the native stack, guarded by the native-stack check.
//
// Exceptions: a QXVNLException that leaves a handler is offered to the try records of the
// running frames (innermost first). When the innermost frame holds the handler, the loop resumes
// at its target with the stack cut back and the value pushed. When an outer frame holds it, the
// value is thrown on as a QXVNLException: each frame between unwinds (its nested calls are
// released, its locals freed, its block returned) and the holding frame's loop resumes.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/native_stack.h"
#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/console.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/variable_access.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "runtime/vm_debug.h"
#include "runtime/vm_internal.h"
#include "runtime/vm_region.h"

namespace {

VMExecFrame* g_current = nullptr;       // innermost running frame
bool g_exceptionPending = false;        // the interpreter's exception flag
runtime::InterpreterSettings g_settings;
bool g_installed = false;

struct StringTable {
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
};
StringTable g_strings;

// Records of the string table's texts, one per entry, made at the entry's first push and shared
// by every push after it. Nothing writes a string's text through its record, so a value holding
// the shared record reads exactly as one holding a private copy. Each record keeps one count of
// the table's own, given back when the table or the data file changes and at reset.
struct SharedStrings {
    std::vector<RefString*> records;
    const uint8_t* body = nullptr;  // the table and the file the records were read from
    const uint8_t* fileBase = nullptr;
    size_t fileSize = 0;
};
SharedStrings g_sharedStrings;

void drop_shared_strings()
{
    for (RefString* record : g_sharedStrings.records) RefString_Release(record);
    g_sharedStrings = {};
}

// The shared record of entry `index` once a push has made it, while the table and the data file
// are the ones it was read from; else null (the push's handler makes it or starts afresh).
inline RefString* shared_string(int32_t index)
{
    const SharedStrings& shared = g_sharedStrings;
    if (index < 0 || size_t(index) >= shared.records.size() || shared.body != g_strings.body) return nullptr;
    const auto& file = runtime::loaded_game_file();
    if (shared.fileBase != file.base || shared.fileSize != file.size) return nullptr;
    return shared.records[size_t(index)];
}

constexpr uint32_t kBreakWords = 0xFF000000u;  // extended instructions and breakpoints

// A native stack below this is taken as an overflow of nested runs.
constexpr size_t kNativeStackReserve = 256 * 1024;

// ---- the stack block ----

uint8_t* take_block(int32_t size, bool* fromPool)
{
    if (size == vm::kStackBlockSize) {
        if (void* block = runtime::stack_block_pool.AllocElement(false)) {
            *fromPool = true;
            return static_cast<uint8_t*>(block);
        }
    }
    *fromPool = false;
    return static_cast<uint8_t*>(QX_ALLOC(size_t(size), false));
}

void give_block(uint8_t* block, bool fromPool)
{
    if (block == nullptr) return;
    if (fromPool && runtime::stack_block_pool.FreeElement(block)) return;
    QX_FREE(block);
}

uint8_t* g_spareTags = nullptr;  // a tag array of the standard block's size, kept for the next run

void free_locals(QXObjectBase* locals)
{
    if (locals == nullptr) return;
    GC_ForgetObject(locals);
    GC_FreeObject(locals, false);
}

// ---- the stack overflow guard ----

void stack_overflow(CCode* code)
{
    const char* name = code != nullptr && code->name != nullptr ? code->name : "<unknown>";
    std::fputs("Stack Overflow detected!!! exiting...\n", stdout);
    std::fflush(stdout);
    std::fputs("Stack Overflow detected!!! exiting...\n", stderr);
    if (g_settings.headless) {
        VM_ThrowError("Stack overflow detected - %s", name);
        return;  // errors suppressed: the run is refused
    }
    runtime::show_message_box(name);  // the box's caption reads "Stack overflow..."
    std::fflush(nullptr);
    std::_Exit(1);
}

// ---- services of the error machinery ----

bool running_code(runtime::RunningCodeInfo* out)
{
    if (g_current == nullptr) return false;
    out->name = g_current->name;
    out->hasDebugInfo = false;
    out->line = 0;
    out->sourceLine = nullptr;
    // With a line table and source text from the debug file, the report quotes the line of the
    // instruction being executed and its text (one buffer, overwritten by each report).
    const runtime::CodeDebugSource& source = runtime::code_debug_source();
    const VMBuffer* table = g_current->debugBuffer;
    const char* text = g_current->sourceText;
    if (source.source_line != nullptr && table != nullptr && table->code != nullptr && text != nullptr && *text != 0) {
        static char line_text[256];
        out->line = source.source_line(table->code, uint32_t(table->size / 4), uint32_t(g_current->currentOffset), text,
                                       line_text, sizeof line_text);
        out->sourceLine = line_text;
        out->hasDebugInfo = true;
    }
    return true;
}

void push_try(int32_t catchTarget, int32_t finallyTarget)
{
    VMExecFrame* frame = g_current;
    if (frame == nullptr) return;
    VMCallRecord* record = frame->record();
    if (record->marker != vm::kCallRecordMarker) return;
    auto* tryRecord = static_cast<VMTryRecord*>(QX_ALLOC(sizeof(VMTryRecord), true));
    if (tryRecord == nullptr) return;
    tryRecord->previous = record->tryRecord;
    tryRecord->self = frame->self;
    tryRecord->other = frame->other;
    tryRecord->args = frame->args;
    tryRecord->catchTarget = catchTarget;
    tryRecord->finallyTarget = finallyTarget;
    tryRecord->envWord = frame->envWord;
    tryRecord->stackDepth = frame->builtinArgsEnd;
    record->tryRecord = tryRecord;
}

void pop_try()
{
    VMExecFrame* frame = g_current;
    if (frame == nullptr) return;
    VMCallRecord* record = frame->record();
    VMTryRecord* top = record->tryRecord;
    if (top == nullptr) return;
    frame->self = top->self;
    frame->other = top->other;
    record->tryRecord = top->previous;
    QX_FREE(top);
}

// True when a call of `frame` holds a try record with a target.
bool frame_has_try(const VMExecFrame* frame)
{
    for (int64_t at = frame->callRecord; at >= 0;) {
        const auto* record = reinterpret_cast<const VMCallRecord*>(frame->at(at));
        for (const VMTryRecord* t = record->tryRecord; t != nullptr; t = t->previous)
            if (t->catchTarget != -1 || t->finallyTarget != -1) return true;
        at = record->callRecord;
    }
    return false;
}

// Resumes `frame` in its innermost handler: releases the nested calls above the call that holds
// it, and sets the program counter, the stack position and the environment word.
void resume_in_handler(VMExecFrame* frame)
{
    for (;;) {
        VMCallRecord* record = frame->record();
        while (record->tryRecord != nullptr && record->tryRecord->catchTarget == -1 &&
               record->tryRecord->finallyTarget == -1) {
            VMTryRecord* dead = record->tryRecord;
            record->tryRecord = dead->previous;
            QX_FREE(dead);
        }
        VMTryRecord* t = record->tryRecord;
        if (t != nullptr) {
            frame->self = t->self;
            frame->other = t->other;
            frame->envWord = t->envWord;
            frame->catchStack = t->stackDepth;
            int32_t target = t->catchTarget;
            if (target != -1) {
                t->catchTarget = -1;  // a throw inside the catch block goes to the finally block
            } else {
                target = t->finallyTarget;
                record->tryRecord = t->previous;
                QX_FREE(t);
            }
            frame->catching = true;
            if (!vm::is_instruction_start(frame->buffer, target) || target >= frame->codeLength) {
                frame->catching = false;
                vm::fault(frame, "VM_DispatchThrow", "try target outside the code");
            }
            frame->pc = target;
            return;
        }
        // This call holds no handler: return from it (its value stack is dropped).
        vm::release_call(frame->at(frame->callRecord), frame);
    }
}

bool dispatch_throw()
{
    for (VMExecFrame* frame = g_current; frame != nullptr; frame = frame->outer) {
        if (!frame_has_try(frame)) continue;
        if (frame != g_current) {
            // An outer frame catches: the frames in between unwind on the way.
            throw QXVNLException(runtime::pending_exception());
        }
        g_exceptionPending = true;
        resume_in_handler(frame);
        return true;
    }
    g_exceptionPending = false;
    return false;
}

// The locals count of the VARI chunk, the size of every "Locals" struct.
int32_t locals_count() { return int32_t(runtime::variable_chunk().max_local_count); }

void execute_script(CScript* script, QXObjectBase* self, QXObjectBase* other, RValue* result, QXObjectBase* locals,
                    int32_t argc, RValue* args, QXObjectBase*)
{
    if (script == nullptr || script->code == nullptr) return;
    VM_ExecuteCode(script->code, runtime::as_instance(self), runtime::as_instance(other), result, locals, argc, args);
}

// ---- the loop ----

// ---- the loop's fast forms ----
//
// Each runs the instruction without its handler when the handler could neither raise nor do
// more than move plain bytes: the entries are of the declared types, the values of kinds that own
// nothing (or strings, whose count moves or goes up by one), the cells plain slots of the locals
// struct. It returns the new stack pointer and moves the program counter, or null when the
// instruction must go through its handler (nothing has changed then).

constexpr uint32_t kPlainKinds = (1u << KIND_REAL) | (1u << KIND_INT32) | (1u << KIND_INT64) | (1u << KIND_BOOL) |
                                 (1u << KIND_UNDEFINED);
constexpr uint32_t kCopyableKinds = kPlainKinds | (1u << KIND_STRING);

inline bool kind_in(uint32_t kind, uint32_t set) { return kind < 32 && ((set >> kind) & 1u) != 0; }

// Takes one more reference of a copied value (strings only among the copyable kinds).
inline void add_reference(const RValue& v)
{
    if (RValue_Kind(v) == KIND_STRING && v.str != nullptr) ++v.str->refCount;
}

// The cells of the running locals struct, resolved once. A locals struct keeps its members in a
// map of cells that never move nor go away while the struct lives; the struct itself changes
// (calls, returns) or goes away only inside a handler. So the entries are valid from their lookup
// until the next handler runs: the loop renews the epoch after every handler, which empties the
// cache at once.
struct LocalCells {
    static constexpr int32_t kSlots = 32;
    struct Entry {
        RValue* cell = nullptr;
        uint32_t epoch = 0;
    };
    uint32_t epoch = 1;
    Entry entries[kSlots];
    uintptr_t deadHead = 0;  // the fast form of the last loop head found without a register form

    void renew()
    {
        if (++epoch != 0) return;
        for (Entry& e : entries) e = {};
        epoch = 1;
    }
};

// Where a stretch of fast forms stands: the program counter and the number of its instruction
// (-1 after a branch: looked up in the index).
struct Cursor {
    int32_t pc;
    int32_t number;
    LocalCells* cells = nullptr;
    const uint8_t* code = nullptr;  // the running buffer's words, length and fast forms
    int32_t length = 0;
    const VMFastOp* fast = nullptr;
    // The value stack as it stands for the whole stretch (only handlers move it): its block, its
    // tags and the running call's record, the bound of what may be taken.
    uint8_t* block = nullptr;
    uint8_t* tags = nullptr;
    const uint8_t* limit = nullptr;
    VMExecFrame* frame = nullptr;

    Cursor(VMExecFrame* frame_, int32_t pc_, int32_t number_, LocalCells* cells_)
        : pc(pc_), number(number_), cells(cells_), code(frame_->codeWords), length(frame_->codeLength),
          fast(frame_->buffer->preparedFast), block(frame_->stackBlock), tags(frame_->tags),
          limit(frame_->at(frame_->callRecord)), frame(frame_)
    {
    }
};

inline uint8_t* tag_of(const Cursor& at, const uint8_t* p) { return at.tags + ((p - at.block) >> 2); }
inline void put4(const Cursor& at, const uint8_t* p, int32_t type) { *tag_of(at, p) = uint8_t(type); }
inline void put8(const Cursor& at, const uint8_t* p, int32_t type)
{
    const uint8_t pair[2] = {uint8_t(type), vm::kTagInterior};
    std::memcpy(tag_of(at, p), pair, 2);
}
inline void put16(const Cursor& at, const uint8_t* p)
{
    const uint8_t quad[4] = {uint8_t(vm::kTypeVariable), vm::kTagInterior, vm::kTagInterior, vm::kTagInterior};
    std::memcpy(tag_of(at, p), quad, 4);
}



// The cell of local slot `slot`, found as the handlers find it (made when the struct lacks it), or
// null when the handler must take the read (no locals struct, a slot past it).
[[gnu::noinline]] RValue* resolve_local(VMExecFrame* frame, LocalCells& cache, int32_t slot)
{
    QXObjectBase* locals = frame->locals;
    if (locals == nullptr || slot >= locals->slotCount) return nullptr;
    RValue* cell = nullptr;
    if (locals->slots != nullptr) {
        cell = slot < locals->slotCapacity ? &locals->slots[slot] : nullptr;
    } else {
        cell = locals->GetMemberCell(slot);
    }
    if (cell != nullptr && slot < LocalCells::kSlots) cache.entries[slot] = {cell, cache.epoch};
    return cell;
}

inline RValue* local_cell(VMExecFrame* frame, LocalCells& cache, int32_t slot)
{
    if (slot < LocalCells::kSlots) {
        const LocalCells::Entry& entry = cache.entries[slot];
        if (entry.epoch == cache.epoch) return entry.cell;
    }
    return resolve_local(frame, cache, slot);
}

inline bool can_take(const Cursor& at, const uint8_t* sp, int64_t bytes, uint8_t type)
{
    return sp + bytes <= at.limit && *tag_of(at, sp) == type;
}
inline bool has_room(const Cursor& at, const uint8_t* sp, int64_t bytes) { return sp - bytes >= at.block; }

// push.v of a whole variable cell holding a plain value: a copy on the stack, the read flags
// reset as the handler resets them. Null when the handler must push it.
inline uint8_t* push_whole(const Cursor& at, uint8_t* sp, const RValue* cell)
{
    if (!kind_in(RValue_Kind(*cell), kCopyableKinds) || !has_room(at, sp, 16)) return nullptr;
    runtime::g_VariableIndexError = {};
    runtime::g_InstanceNotFound = false;
    add_reference(*cell);
    sp -= 16;
    std::memcpy(sp, cell, 16);
    put16(at, sp);
    return sp;
}

// The cell of global slot `bits & 0x7FFFFFF`, or null: a slot past the global object (the
// handler's fault) or no global object.
inline RValue* global_slot_cell(uint32_t bits)
{
    QXObjectBase* global = runtime::g_GlobalObject;
    const int32_t slot = int32_t(bits & 0x7FFFFFF);
    if (global == nullptr || global->slots == nullptr || slot >= global->slotCount) return nullptr;
    return &global->slots[slot];
}

// The cell of a whole global slot that a push.v or pop.v.v operand names (bits 31-28 1010: no
// index, the kind from the word), or null (an element among them).
inline RValue* whole_global_cell(uint32_t bits) { return (bits >> 28) == 0xA ? global_slot_cell(bits) : nullptr; }

// The array of global slot `bits & 0x7FFFFFF` when a pop.v.v operand names an element of it
// (bits 31-28 0010: an index on the stack, the kind from the word), or null.
inline RefDynamicArrayOfRValue* global_array(uint32_t bits)
{
    const RValue* cell = (bits >> 28) == 0x2 ? global_slot_cell(bits) : nullptr;
    return cell != nullptr && RValue_Kind(*cell) == KIND_ARRAY ? cell->arr : nullptr;
}

// An old value a fast store may overwrite in place: a plain value, or an object that is not a
// "Property" (whose setter the handler runs).
inline bool overwritable(const RValue& old)
{
    const uint32_t k = RValue_Kind(old);
    return kind_in(k, kCopyableKinds) || (k == KIND_OBJECT && Property_FromValue(&old) == nullptr);
}

// The flags a store gives a global cell that was unset (the cells that were set keep theirs).
constexpr uint32_t kNewGlobalCellFlags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

// The int32 (or bool) entry on top, as the handlers take an index or a truth value.
inline bool take_int(const Cursor& at, const uint8_t* sp, int32_t* out)
{
    if (sp + 4 > at.limit) return false;
    const uint8_t tag = *tag_of(at, sp);
    if (tag != vm::kTypeInt32 && tag != vm::kTypeBool) return false;
    *out = vm::peek<int32_t>(sp);
    return true;
}

// A number operand of the typed arithmetic and the comparison: a double or an int32 entry, or a
// value holding a real, a bool or an int32.
struct FastNumber {
    bool integer = false;
    int32_t i = 0;
    double d = 0;
};

inline bool fast_number(int32_t type, const uint8_t* p, FastNumber* out)
{
    switch (type) {
    case vm::kTypeDouble: out->d = vm::peek<double>(p); return true;
    case vm::kTypeInt32: out->integer = true; out->i = vm::peek<int32_t>(p); return true;
    case vm::kTypeVariable: {
        const RValue v = vm::peek_value(p);
        const uint32_t kind = RValue_Kind(v);
        if (kind == KIND_REAL || kind == KIND_BOOL) {
            out->d = v.real;
            return true;
        }
        if (kind == KIND_INT32) {
            out->integer = true;
            out->i = v.i32;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

inline double as_double(const FastNumber& n) { return n.integer ? double(n.i) : n.d; }

inline bool compare_numbers(int32_t kind, const FastNumber& l, const FastNumber& r, bool* result);

// The comparison of two value or number entries; false when the handler must decide.
inline bool fast_compare(int32_t kind, int32_t lt, const uint8_t* left, int32_t rt, const uint8_t* right, bool* result)
{
    FastNumber l, r;
    if (fast_number(lt, left, &l) && fast_number(rt, right, &r)) return compare_numbers(kind, l, r, result);
    if (lt != vm::kTypeVariable || rt != vm::kTypeVariable) return false;
    const RValue lv = vm::peek_value(left), rv = vm::peek_value(right);
    if (RValue_Kind(lv) != KIND_STRING || RValue_Kind(rv) != KIND_STRING) return false;
    const char* lText = RValue_StringText(&lv);
    const char* rText = RValue_StringText(&rv);
    const char* a = lText != nullptr ? lText : "";
    const char* b = rText != nullptr ? rText : "";
    int c = std::strcmp(a, b);
    if (lText == nullptr && rText != nullptr && *b != 0) c = -1;
    if (rText == nullptr && lText != nullptr && *a != 0) c = 1;
    *result = vm::by_order(kind, c);
    return true;
}

// add, sub, mul, div, mod (opcodes 12, 13, 8, 9, 11) of two numbers as the typed mode does them;
// false for an integer quotient and for a divisor the handler raises on.
[[gnu::always_inline]] inline bool arithmetic(int32_t op, const FastNumber& l, const FastNumber& r, FastNumber* out)
{
    if (l.integer && r.integer) {
        const auto a = uint32_t(l.i), b = uint32_t(r.i);
        out->integer = true;
        switch (op) {
        case 12: out->i = int32_t(a + b); return true;
        case 13: out->i = int32_t(a - b); return true;
        case 8: out->i = int32_t(a * b); return true;
        case 11:
            if (b == 0) return false;
            out->i = r.i == -1 ? 0 : l.i % r.i;
            return true;
        default: return false;
        }
    }
    const double a = as_double(l), b = as_double(r);
    out->integer = false;
    switch (op) {
    case 12: out->d = a + b; return true;
    case 13: out->d = a - b; return true;
    case 8: out->d = a * b; return true;
    case 11:
        if (std::fabs(b) < 1e-10) return false;
        out->d = vm::mod_of(a, b);
        return true;
    default: out->d = a / b; return true;
    }
}

// Writes the result entry of a typed arithmetic with declared types `lt` and `rt` so that it ends
// at `end`: a value when either is one, else an int32 or a double. Returns the new stack pointer.
inline uint8_t* write_number(const Cursor& at, uint8_t* end, int32_t lt, int32_t rt, const FastNumber& v)
{
    if (lt == vm::kTypeVariable || rt == vm::kTypeVariable) {
        uint8_t* entry = end - 16;
        vm::poke(entry, v.integer ? RValue_MakeInt32(v.i) : RValue_MakeReal(v.d));
        put16(at, entry);
        return entry;
    }
    if (v.integer) {
        uint8_t* entry = end - 4;
        vm::poke(entry, v.i);
        put4(at, entry, vm::kTypeInt32);
        return entry;
    }
    uint8_t* entry = end - 8;
    vm::poke(entry, v.d);
    put8(at, entry, vm::kTypeDouble);
    return entry;
}

// Two numbers compared by kind 1-6; false where the handler's rules for NaN and infinities apply.
inline bool compare_numbers(int32_t kind, const FastNumber& l, const FastNumber& r, bool* result)
{
    if (l.integer && r.integer) {
        *result = vm::by_order(kind, l.i < r.i ? -1 : l.i > r.i ? 1 : 0);
        return true;
    }
    const double d = as_double(l) - as_double(r);
    if (d != d) return false;
    *result = vm::by_difference(kind, d);
    return true;
}

[[gnu::always_inline]] inline void take_branch(Cursor& at, uint32_t word, int32_t offset, uint8_t* sp)
{
    // Every 4096th branch drains the window messages, which may run code: the cells are found again.
    // What runs there may also throw out of the stretch, whose stack pointer only it knows: the
    // frame learns it first, so that unwinding releases every entry on the stack.
    if ((vm::branch_counter() & 0xFFF) == 0xFFF) at.frame->spAt = at.frame->distance(sp);
    if (vm::count_branch()) at.cells->renew();
    at.pc = offset + vm::branch_offset(word) * 4;
    at.number = -1;
}


// ---- fused sequences ----
//
// A push of a number followed by an arithmetic or comparison instruction (or two such pushes
// and then the operation), a comparison followed by bt or bf, and a dup followed by a store into
// a local run as one step: the pushed numbers go straight into the operation, the truth straight
// into the branch, the duplicate straight into the cell. Every instruction of a sequence must
// still have its prepared word (so a breakpoint stops it before the patched one) and every check
// of the single steps holds; otherwise the first instruction runs alone. Bytes and tags that the
// single steps would leave below the stack pointer are not written.

struct Step {
    int32_t number = 0;
    int32_t pc = 0;
    uint32_t word = 0;
    uint8_t kind = vm::kFastNone;
};

// The instruction after `step` when it can take part in a sequence (it has its prepared word and
// a fast form).
inline bool next_step(const Cursor& at, const Step& step, Step* out)
{
    const int32_t pc = step.pc + vm::instruction_length(step.word);
    if (pc + 4 > at.length) return false;
    const VMFastOp& op = at.fast[step.number + 1];
    const uint32_t word = vm::peek<uint32_t>(at.code + pc);
    if (op.kind == vm::kFastNone || op.word != word) return false;
    *out = {step.number + 1, pc, word, op.kind};
    return true;
}

// The number that a push step would push and the type of its entry; false for anything else.
inline bool pushed_number(VMExecFrame* frame, LocalCells& cells, const Step& step, FastNumber* out, int32_t* type)
{
    using namespace vm;
    const uint8_t* operand = frame->codeWords + step.pc + 4;
    switch (step.kind) {
    case kFastPushLocal: {
        const RValue* cell = local_cell(frame, cells, int32_t(peek<uint32_t>(operand) & 0x7FFFFFF));
        *type = kTypeVariable;
        return cell != nullptr && fast_number(kTypeVariable, reinterpret_cast<const uint8_t*>(cell), out);
    }
    case kFastPush8:
        *type = kTypeDouble;
        return type1(step.word) == kTypeDouble && fast_number(kTypeDouble, operand, out);
    case kFastPush4:
        *type = kTypeInt32;
        return type1(step.word) == kTypeInt32 && fast_number(kTypeInt32, operand, out);
    case kFastPushImmediate:
        *type = kTypeInt32;
        out->integer = true;
        out->i = field16(step.word);
        return true;
    default:
        return false;
    }
}

inline bool is_push(uint8_t kind)
{
    return kind == vm::kFastPushLocal || kind == vm::kFastPush8 || kind == vm::kFastPush4 || kind == vm::kFastPushImmediate;
}

// After a comparison step whose truth is `result` and whose operands ended at `end`: a following
// bt or bf takes the truth at once; else the bool entry is pushed. Returns the stack pointer and
// moves the program counter.
[[gnu::always_inline]] inline uint8_t* finish_compare(VMExecFrame* frame, const VMFastOp* fast, Cursor& at, const Step& compare, bool result,
                               uint8_t* end)
{
    Step branch;
    if (next_step(at, compare, &branch) &&
        (branch.kind == vm::kFastBranchTrue || branch.kind == vm::kFastBranchFalse)) {
        at.number = branch.number + 1;
        at.pc = branch.pc + 4;
        if (result == (branch.kind == vm::kFastBranchTrue)) take_branch(at, branch.word, branch.pc, end);
        return end;
    }
    at.number = compare.number + 1;
    at.pc = compare.pc + vm::instruction_length(compare.word);
    uint8_t* entry = end - 4;
    vm::poke<int32_t>(entry, result ? 1 : 0);
    put4(at, entry, vm::kTypeBool);
    return entry;
}

// push.l of two locals followed by a comparison of two values that the number sequence below did
// not take (strings): the cells are compared where they are. The pushes' added references are the
// ones the comparison releases, so the counts are left as they are.
uint8_t* run_local_compare(VMExecFrame* frame, const VMFastOp* fast, LocalCells& cells, Cursor& at, const Step& first,
                           uint8_t* sp)
{
    using namespace vm;
    Step second, operation;
    if (!next_step(at, first, &second) || second.kind != kFastPushLocal || !next_step(at, second, &operation) ||
        operation.kind != kFastCompare ||
        type1(operation.word) != kTypeVariable || type2(operation.word) != kTypeVariable || !has_room(at, sp, 32)) {
        return nullptr;
    }
    const RValue* left = local_cell(frame, cells, int32_t(peek<uint32_t>(frame->codeWords + first.pc + 4) & 0x7FFFFFF));
    const RValue* right = local_cell(frame, cells, int32_t(peek<uint32_t>(frame->codeWords + second.pc + 4) & 0x7FFFFFF));
    if (left == nullptr || right == nullptr || !kind_in(RValue_Kind(*left), kCopyableKinds) ||
        !kind_in(RValue_Kind(*right), kCopyableKinds)) {
        return nullptr;
    }
    bool result = false;
    if (!fast_compare(int32_t((operation.word >> 8) & 0xF), kTypeVariable, reinterpret_cast<const uint8_t*>(left),
                      kTypeVariable, reinterpret_cast<const uint8_t*>(right), &result)) {
        return nullptr;
    }
    return finish_compare(frame, fast, at, operation, result, sp);
}

// A sequence that begins with the push `first`; null when the push must run alone.
[[gnu::always_inline]] inline uint8_t* run_push_sequence(VMExecFrame* frame, const VMFastOp* fast, LocalCells& cells, Cursor& at,
                                  const Step& first, uint8_t* sp)
{
    using namespace vm;
    Step second;
    if (!next_step(at, first, &second)) return nullptr;
    Step operation = second;
    if (is_push(second.kind) && !next_step(at, second, &operation)) return nullptr;
    // The shape first: no operand is looked up for a push that runs alone.
    if (operation.kind != kFastArithmetic && operation.kind != kFastCompare) return nullptr;
    FastNumber a;
    int32_t aType = 0;
    if (!pushed_number(frame, cells, first, &a, &aType)) return nullptr;
    FastNumber l, r;
    int32_t lType = 0, rType = aType;
    int64_t pushed = stack_size_of(aType);
    uint8_t* end = sp;
    if (is_push(second.kind)) {
        // Two pushes: the first is the left operand, the second the right one.
        if (!pushed_number(frame, cells, second, &r, &rType)) return nullptr;
        l = a;
        lType = aType;
        pushed += stack_size_of(rType);
    } else {
        // One push: the right operand; the left one is the entry on top of the stack.
        r = a;
        lType = type2(operation.word);
        const int32_t lsize = stack_size_of(lType);
        if (!can_take(at, sp, lsize, uint8_t(lType)) || !fast_number(lType, sp, &l)) return nullptr;
        end = sp + lsize;
    }
    if (type1(operation.word) != rType || type2(operation.word) != lType || !has_room(at, sp, pushed)) return nullptr;
    if (operation.kind == kFastArithmetic) {
        FastNumber v;
        if (!arithmetic(opcode_index(operation.word), l, r, &v)) return nullptr;
        at.number = operation.number + 1;
        at.pc = operation.pc + instruction_length(operation.word);
        return write_number(at, end, lType, rType, v);
    }
    if (operation.kind != kFastCompare) return nullptr;
    bool result = false;
    if (!compare_numbers(int32_t((operation.word >> 8) & 0xF), l, r, &result)) return nullptr;
    return finish_compare(frame, fast, at, operation, result, end);
}

// dup.v followed by a store of the whole local: the cell takes a copy of the top value.
[[gnu::always_inline]] inline uint8_t* run_dup_store(VMExecFrame* frame, const VMFastOp* fast, LocalCells& cells, Cursor& at, const Step& dup,
                              uint8_t* sp)
{
    using namespace vm;
    Step store;
    if (((dup.word >> 16) & 0xFF) != kTypeVariable || !next_step(at, dup, &store) || store.kind != kFastPopLocal) {
        return nullptr;
    }
    const uint32_t bits = peek<uint32_t>(frame->codeWords + store.pc + 4);
    if ((bits & 0xA0000000u) != 0xA0000000u) return nullptr;
    if (!can_take(at, sp, 16, kTypeVariable) || !has_room(at, sp, 16)) return nullptr;
    const RValue value = peek_value(sp);
    if (!kind_in(RValue_Kind(value), kCopyableKinds)) return nullptr;
    RValue* cell = local_cell(frame, cells, int32_t(bits & 0x7FFFFFF));
    if (cell == nullptr) return nullptr;
    RValue old = *cell;
    if (!kind_in(RValue_Kind(old), kCopyableKinds) && RValue_Kind(old) != KIND_UNSET) return nullptr;
    runtime::g_VariableIndexError = {};
    add_reference(value);
    std::memcpy(static_cast<void*>(cell), &value, 16);
    if (RValue_Kind(old) == KIND_STRING) RValue_Release(&old);
    at.number = store.number + 1;
    at.pc = store.pc + instruction_length(store.word);
    return sp;
}

[[gnu::always_inline]] inline uint8_t* run_fast(uint8_t kind, uint32_t word, uint8_t* sp, const uint8_t* operand,
                                               VMExecFrame* frame, int32_t offset, LocalCells& cells,
                                               const VMFastOp* fast, int32_t number, bool sequences, Cursor& at)
{
    using namespace vm;
    const int32_t next = offset + instruction_length(word);
    if (sequences && (is_push(kind) || kind == kFastDup)) {
        const Step first{number, offset, word, kind};
        if (uint8_t* done = kind == kFastDup ? run_dup_store(frame, fast, cells, at, first, sp)
                                              : run_push_sequence(frame, fast, cells, at, first, sp)) {
            return done;
        }
        if (kind == kFastPushLocal) {
            if (uint8_t* done = run_local_compare(frame, fast, cells, at, first, sp)) return done;
        }
    }
    switch (kind) {
    case kFastPushLocal: {
        const RValue* cell = local_cell(frame, cells, int32_t(peek<uint32_t>(operand) & 0x7FFFFFF));
        if (cell == nullptr || !has_room(at, sp, 16)) return nullptr;
        const uint32_t k = RValue_Kind(*cell);
        if (k == KIND_OBJECT) {
            // A struct or other object: the copy's write barrier, as the handler's copy has it.
            GC_WriteBarrier(GC_TopContainer(), cell->obj);
        } else if (kind_in(k, kCopyableKinds)) {
            add_reference(*cell);
        } else {
            return nullptr;
        }
        sp -= 16;
        std::memcpy(sp, cell, 16);
        put16(at, sp);
        break;
    }
    case kFastPush8:
        if (!has_room(at, sp, 8)) return nullptr;
        sp -= 8;
        std::memcpy(sp, operand, 8);
        put8(at, sp, type1(word));
        break;
    case kFastPush4:
        if (!has_room(at, sp, 4)) return nullptr;
        sp -= 4;
        std::memcpy(sp, operand, 4);
        put4(at, sp, type1(word));
        break;
    case kFastPushImmediate:
        if (!has_room(at, sp, 4)) return nullptr;
        sp -= 4;
        poke<int32_t>(sp, field16(word));
        put4(at, sp, kTypeInt32);
        break;
    case kFastPushLocalVariable: {
        // Bits 31-28 of the operand: 1010 a whole local, 0010 an element (the index on the stack).
        const uint32_t bits = peek<uint32_t>(operand);
        if ((bits >> 28) == 0xA) {
            const RValue* cell = local_cell(frame, cells, int32_t(bits & 0x7FFFFFF));
            uint8_t* to = cell != nullptr ? push_whole(at, sp, cell) : nullptr;
            if (to == nullptr) return nullptr;
            sp = to;
            break;
        }
        int32_t index = 0;
        if ((bits >> 28) != 0x2 || !take_int(at, sp, &index) || index == runtime::kNoArrayIndex || index < 0) {
            return nullptr;
        }
        const RValue* cell = local_cell(frame, cells, int32_t(bits & 0x7FFFFFF));
        if (cell == nullptr || RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) return nullptr;
        const RefDynamicArrayOfRValue* array = cell->arr;
        if (index >= array->length) return nullptr;
        const RValue* element = &array->elements[index];
        if (!kind_in(RValue_Kind(*element), kCopyableKinds) || !has_room(at, sp + 4, 16)) return nullptr;
        runtime::g_VariableIndexError = {};
        runtime::g_InstanceNotFound = false;
        add_reference(*element);
        sp = sp + 4 - 16;
        std::memcpy(sp, element, 16);
        put16(at, sp);
        break;
    }
    case kFastPushArgument: {
        // A whole argument of the running call (operand bits 31-28 1010); one past the call's
        // count, or of an enclosing scope, is the handler's.
        const uint32_t bits = peek<uint32_t>(operand);
        const int32_t n = int32_t(bits & 0x7FFFFFF);
        if ((bits >> 28) != 0xA || n >= frame->argc) return nullptr;
        uint8_t* to = push_whole(at, sp, frame->arguments() + n);
        if (to == nullptr) return nullptr;
        sp = to;
        break;
    }
    case kFastPushGlobal: {
        // A whole global slot holding a plain value; an unset slot (its error and the function
        // of its name) is the handler's.
        const RValue* cell = whole_global_cell(peek<uint32_t>(operand));
        uint8_t* to = cell != nullptr ? push_whole(at, sp, cell) : nullptr;
        if (to == nullptr) return nullptr;
        sp = to;
        break;
    }
    case kFastPushMember: {
        // A whole member (operand bits 31-28 1010) of the plain struct on top of the stack whose
        // own cell holds a plain value: the struct's entry is replaced by a copy of the member.
        // Instances, inherited and unset members, statics and the other targets are the
        // handler's.
        const uint32_t bits = peek<uint32_t>(operand);
        if ((bits >> 28) != 0xA || !can_take(at, sp, 16, kTypeVariable)) return nullptr;
        const RValue target = peek_value(sp);
        if (RValue_Kind(target) != KIND_OBJECT || target.obj == nullptr) return nullptr;
        QXObjectBase* object = target.obj;
        if (object->objectKind != OBJECT_KIND_STRUCT) return nullptr;
        const int32_t id = int32_t(bits & 0x7FFFFFF);
        const RValue* cell = nullptr;
        if (object->slots != nullptr && id < object->slotCount) {
            cell = &object->slots[id];
        } else if (object->members != nullptr) {
            const MemberMap::Entry* entry = object->members->Find(id);
            cell = entry != nullptr ? entry->value : nullptr;
        }
        if (cell == nullptr || !kind_in(RValue_Kind(*cell), kCopyableKinds)) return nullptr;
        runtime::g_VariableIndexError = {};
        runtime::g_InstanceNotFound = false;
        add_reference(*cell);
        std::memcpy(sp, cell, 16);
        put16(at, sp);
        break;
    }
    case kFastPopGlobal: {
        const uint32_t bits = peek<uint32_t>(operand);
        if ((bits >> 28) == 0x2) {
            // An element of the array in a global slot (the index on top, the value below it): a
            // plain value or an object into an element holding one. The slot keeps its flags;
            // copy-on-write, growth, immutable arrays and "Property" elements are the handler's.
            int32_t index = 0;
            RefDynamicArrayOfRValue* array = global_array(bits);
            if (array == nullptr || !take_int(at, sp, &index) || index == runtime::kNoArrayIndex || index < 0) {
                return nullptr;
            }
            uint8_t* value = sp + 4;
            if (!can_take(at, value, 16, kTypeVariable)) return nullptr;
            const uint32_t k = RValue_Kind(peek_value(value));
            if (!kind_in(k, kCopyableKinds) && k != KIND_OBJECT) return nullptr;
            if (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner && array->refCount != 1) return nullptr;
            if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 || index >= array->length) return nullptr;
            RValue* element = &array->elements[index];
            RValue old = *element;
            const uint32_t oldKind = RValue_Kind(old);
            if (!overwritable(old)) return nullptr;
            runtime::g_VariableIndexError = {};
            Array_StampOwner(array);
            std::memcpy(static_cast<void*>(element), value, 16);
            if (k == KIND_OBJECT) {
                // The copy's write barrier, with the array as its container.
                runtime::ContainerScope scope(array);
                GC_WriteBarrier(GC_TopContainer(), element->obj);
            }
            poke(value, RValue_MakeUndefined());
            sp = value + 16;
            if (oldKind == KIND_STRING) RValue_Release(&old);
            break;
        }
        // A plain value into a whole global slot that holds one (or is unset): the value's
        // reference moves into the cell, which keeps its flags; the old string is released.
        RValue* cell = whole_global_cell(bits);
        if (cell == nullptr || !can_take(at, sp, 16, kTypeVariable) ||
            !kind_in(RValue_Kind(peek_value(sp)), kCopyableKinds)) {
            return nullptr;
        }
        RValue old = *cell;
        if (!kind_in(RValue_Kind(old), kCopyableKinds) && RValue_Kind(old) != KIND_UNSET) return nullptr;
        runtime::g_VariableIndexError = {};
        std::memcpy(static_cast<void*>(cell), sp, 16);
        cell->flags = RValue_Kind(old) == KIND_UNSET ? kNewGlobalCellFlags : old.flags;
        poke(sp, RValue_MakeUndefined());
        sp += 16;
        if (RValue_Kind(old) == KIND_STRING) RValue_Release(&old);
        break;
    }
    case kFastPopLocal: {
        // The stub's shape: bit 29 of the operand (the kind from the word) set; bit 31 whole.
        const uint32_t bits = peek<uint32_t>(operand);
        if ((bits & 0x20000000u) == 0) return nullptr;
        if ((bits & 0x80000000u) == 0) goto pop_element;
        if (!can_take(at, sp, 16, kTypeVariable)) return nullptr;
        RValue* cell = local_cell(frame, cells, int32_t(bits & 0x7FFFFFF));
        if (cell == nullptr) return nullptr;
        const uint32_t k = RValue_Kind(peek_value(sp));
        if (!kind_in(k, kCopyableKinds) && k != KIND_OBJECT) return nullptr;
        RValue old = *cell;
        // An old object is replaced like a number unless it is a "Property" (its setter runs).
        const uint32_t oldKind = RValue_Kind(old);
        if (oldKind != KIND_UNSET && !overwritable(old)) return nullptr;
        // The value's reference moves into the cell; the cell's old string is released. An
        // object stored into the locals takes the write barrier with the locals as container.
        runtime::g_VariableIndexError = {};
        std::memcpy(static_cast<void*>(cell), sp, 16);
        if (k == KIND_OBJECT) {
            runtime::ContainerScope scope(frame->locals);
            GC_WriteBarrier(GC_TopContainer(), cell->obj);
        }
        poke(sp, RValue_MakeUndefined());
        sp += 16;
        if (oldKind == KIND_STRING) RValue_Release(&old);
        break;
    }
    pop_element: {
        int32_t index = 0;
        if (!take_int(at, sp, &index) || index == runtime::kNoArrayIndex || index < 0) return nullptr;
        uint8_t* value = sp + 4;
        if (!can_take(at, value, 16, kTypeVariable) || !kind_in(RValue_Kind(peek_value(value)), kCopyableKinds)) {
            return nullptr;
        }
        RValue* cell = local_cell(frame, cells, int32_t(peek<uint32_t>(operand) & 0x7FFFFFF));
        if (cell == nullptr || RValue_Kind(*cell) != KIND_ARRAY || cell->arr == nullptr) return nullptr;
        RefDynamicArrayOfRValue* array = cell->arr;
        // Copy-on-write, growth and immutable arrays: the handler's.
        if (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner && array->refCount != 1) return nullptr;
        if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 || index >= array->length) return nullptr;
        RValue* element = &array->elements[index];
        RValue old = *element;
        if (!kind_in(RValue_Kind(old), kCopyableKinds)) return nullptr;
        runtime::g_VariableIndexError = {};
        Array_StampOwner(array);
        std::memcpy(static_cast<void*>(element), value, 16);
        poke(value, RValue_MakeUndefined());
        sp = value + 16;
        if (RValue_Kind(old) == KIND_STRING) RValue_Release(&old);
        break;
    }
    case kFastDup: {
        const int32_t t = int32_t((word >> 16) & 0xFF);
        const int32_t unit = stack_size_of(t);
        if (t == kTypeString || !can_take(at, sp, unit, uint8_t(t)) || !has_room(at, sp, unit)) return nullptr;
        if (t == kTypeVariable && !kind_in(RValue_Kind(peek_value(sp)), kCopyableKinds)) return nullptr;
        uint8_t* to = sp - unit;
        std::memcpy(to, sp, size_t(unit));
        std::memmove(tag_of(at, to), tag_of(at, sp), size_t(unit) >> 2);
        if (t == kTypeVariable) add_reference(peek_value(to));
        sp = to;
        break;
    }
    case kFastConvValueToInt: {
        if (!can_take(at, sp, 16, kTypeVariable)) return nullptr;
        const RValue v = peek_value(sp);
        int32_t n = 0;
        if (RValue_Kind(v) == KIND_INT32) {
            n = v.i32;
        } else if (RValue_Kind(v) == KIND_REAL || RValue_Kind(v) == KIND_BOOL) {
            const double d = v.real;
            n = d != d ? 0 : !(d > -2147483649.0 && d < 2147483648.0) ? INT32_MIN : int32_t(d);
        } else {
            return nullptr;
        }
        sp += 12;
        poke(sp, n);
        put4(at, sp, kTypeInt32);
        break;
    }
    case kFastPushString: {
        // The handler's push of a table entry: one more count of its shared record.
        RefString* record = shared_string(peek<int32_t>(operand));
        if (record == nullptr || !has_room(at, sp, 8)) return nullptr;
        ++record->refCount;
        sp -= 8;
        poke<RefString*>(sp, record);
        put8(at, sp, kTypeString);
        break;
    }
    case kFastConvStringToValue: {
        // The string entry's record (and its count) moves into a value.
        if (!can_take(at, sp, 8, kTypeString) || !has_room(at, sp, 8)) return nullptr;
        RValue value = RValue_MakeUndefined();
        value.kind = KIND_STRING;
        value.str = peek<RefString*>(sp);
        sp -= 8;
        poke(sp, value);
        put16(at, sp);
        break;
    }
    case kFastConvIntToValue: {
        int32_t n = 0;
        if (!take_int(at, sp, &n) || *tag_of(at, sp) != kTypeInt32 || !has_room(at, sp, 12)) return nullptr;
        sp -= 12;
        poke(sp, RValue_MakeReal(double(n)));
        put16(at, sp);
        break;
    }
    case kFastArithmetic: {
        const int32_t rt = type1(word), lt = type2(word);
        const int32_t rsize = stack_size_of(rt), lsize = stack_size_of(lt);
        uint8_t* right = sp;
        uint8_t* left = sp + rsize;
        if (!can_take(at, sp, int64_t(rsize) + lsize, uint8_t(rt)) || *tag_of(at, left) != uint8_t(lt)) return nullptr;
        FastNumber l, r, v;
        if (!fast_number(rt, right, &r) || !fast_number(lt, left, &l) || !arithmetic(opcode_index(word), l, r, &v)) {
            return nullptr;
        }
        if (rt == kTypeVariable) poke(right, RValue_MakeUndefined());
        if (lt == kTypeVariable) poke(left, RValue_MakeUndefined());
        sp = write_number(at, left + lsize, lt, rt, v);
        break;
    }
    case kFastCompare: {
        const int32_t rt = type1(word), lt = type2(word);
        const int32_t rsize = stack_size_of(rt), lsize = stack_size_of(lt);
        uint8_t* right = sp;
        uint8_t* left = sp + rsize;
        if (!can_take(at, sp, int64_t(rsize) + lsize, uint8_t(rt)) || *tag_of(at, left) != uint8_t(lt)) return nullptr;
        bool result = false;
        if (!fast_compare(int32_t((word >> 8) & 0xF), lt, left, rt, right, &result)) return nullptr;
        release_entry(lt, left);
        release_entry(rt, right);
        if (sequences) return finish_compare(frame, fast, at, {number, offset, word, kind}, result, left + lsize);
        sp = left + lsize - 4;
        poke<int32_t>(sp, result ? 1 : 0);
        put4(at, sp, kTypeBool);
        break;
    }
    case kFastBranch:
        take_branch(at, word, offset, sp);
        return sp;
    case kFastBranchTrue:
    case kFastBranchFalse: {
        int32_t truth = 0;
        if (!take_int(at, sp, &truth)) return nullptr;
        at.pc = next;
        at.number = number + 1;
        if ((truth != 0) == (kind == kFastBranchTrue)) take_branch(at, word, offset, sp + 4);
        return sp + 4;
    }
    default:
        return nullptr;
    }
    at.pc = next;
    at.number = number + 1;
    return sp;
}


// After a handler: when a catch is due in this frame, cut the stack back, push the value and
// restore the call's arguments.
uint8_t* take_catch(VMExecFrame* frame, uint8_t* sp)
{
    if (!frame->catching) return sp;
    frame->catching = false;
    g_exceptionPending = false;
    // The entries between the failing instruction's stack and the catch's are released; bytes
    // below the stack pointer hold nothing.
    uint8_t* start = frame->at(frame->spAt);
    uint8_t* cut = frame->at(frame->catchStack);
    if (cut > start) vm::release_range(frame, start, cut);
    if (cut < start) vm::mark_none(frame, cut, start);
    (void)sp;
    sp = cut;
    RValue value = RValue_MakeUndefined();
    RValue_Copy(&value, &runtime::pending_exception());
    sp = vm::push_value(frame, sp, value, "VM_DispatchThrow");
    runtime::g_CurrentArguments = {frame->arguments(), frame->argc};
    return sp;
}

// Runs the loop whose head is instruction `number` (at `pc`) in its register form; null when it
// did not run. The cells of its locals are resolved as the instructions would find them.
uint8_t* run_region(VMExecFrame* frame, uint8_t* sp, LocalCells& cells, int32_t number, int32_t pc, int32_t* next)
{
    // A head whose loop has no register form is not asked again (a loop holding a call arrives
    // at its head once a round); skipping a head never changes what the instructions do.
    const auto head = reinterpret_cast<uintptr_t>(frame->buffer->preparedFast + number);
    if (head == cells.deadHead) return nullptr;
    vm::RegionLocals locals;
    if (!vm::region_locals(frame->buffer, number, pc, &locals)) {
        cells.deadHead = head;
        return nullptr;
    }
    // The cells are only looked up, not made: a local the body has not reached yet keeps no cell
    // (without one the local is not set, so the region could not run anyway).
    QXObjectBase* struct_ = frame->locals;
    if (struct_ == nullptr) return nullptr;
    RValue* found[vm::kRegionMaxLocals];
    for (int32_t i = 0; i < locals.count; ++i) {
        const int32_t slot = locals.slots[i];
        if (slot < LocalCells::kSlots && cells.entries[slot].epoch == cells.epoch) {
            found[i] = cells.entries[slot].cell;
        } else if (slot >= struct_->slotCount) {
            found[i] = nullptr;
        } else if (struct_->slots != nullptr) {
            found[i] = slot < struct_->slotCapacity ? &struct_->slots[slot] : nullptr;
        } else {
            found[i] = struct_->members != nullptr ? struct_->FindMemberCell(slot) : nullptr;
        }
        if (found[i] == nullptr) return nullptr;
    }
    frame->pc = pc;
    return vm::run_region(frame->buffer, number, frame, sp, found, next);
}

// Runs fast forms from the program counter on while they apply; returns the stack pointer, the
// program counter at the first instruction that needs its handler (or the end). The stretch keeps
// no per-instruction record (offset, stack position, number): nothing in it can raise, and the
// handler step that follows writes them.
uint8_t* run_stretch(VMExecFrame* frame, uint8_t* sp, LocalCells& cells)
{
    const VMFastOp* fast = frame->buffer->preparedFast;
    const int32_t* index = frame->buffer->preparedIndex;
    const uint8_t* code = frame->codeWords;
    const int32_t length = frame->codeLength;
    if (fast == nullptr) return sp;
    Cursor at(frame, frame->pc, -1, &cells);
    for (;;) {
        const int32_t pc = at.pc;
        if (pc < 0 || pc + 4 > length) break;
        const int32_t number = at.number >= 0 ? at.number : index[pc / 4];
        if (number < 0) break;
        const VMFastOp op = fast[number];
        const uint32_t word = vm::peek<uint32_t>(code + pc);
        if (op.kind == vm::kFastNone || op.word != word) break;
        if (op.head != 0) {
            // The first instruction of a loop: its register form runs it when it can.
            int32_t next = 0;
            if (uint8_t* done = run_region(frame, sp, cells, number, pc, &next)) {
                sp = done;
                at.pc = next;
                at.number = -1;
                continue;
            }
        }
        uint8_t* done = run_fast(op.kind, word, sp, code + pc + 4, frame, pc, cells, fast, number, true, at);
        if (done == nullptr) break;
        sp = done;
    }
    frame->pc = at.pc;
    return sp;
}

uint8_t* run_instructions(VMExecFrame* frame, uint8_t* sp)
{
    LocalCells cells;
    while (frame->pc < frame->codeLength) {
        const bool watched = runtime::g_vm_instruction_hook != nullptr;
        if (!watched) {
            sp = run_stretch(frame, sp, cells);
            if (frame->pc >= frame->codeLength) break;
        }
        const int32_t offset = frame->pc;
        frame->currentOffset = offset;
        frame->spAt = frame->distance(sp);  // where an error unwinding this instruction starts
        if (offset < 0 || offset + 4 > frame->codeLength) vm::fault(frame, "VM_RunLoop", "instruction word past the end of the code");
        // A debugger may hold the game here (a step); the word is read after it.
        if (watched) {
            runtime::g_vm_instruction_hook(frame);
            cells.renew();
        }
        const int32_t number = frame->buffer->preparedIndex[offset / 4];
        const uint32_t word = vm::peek<uint32_t>(frame->codeWords + offset);
        frame->instructionNumber = number + 1;
        // Watched, each instruction still runs in its fast form (one at a time) while the word is
        // the one prepared (a break word written over it, or any other change, goes through the
        // handlers). Unwatched, the stretch above has just found that the handler must run.
        if (watched && number >= 0 && frame->buffer->preparedFast != nullptr) {
            const VMFastOp op = frame->buffer->preparedFast[number];
            if (op.kind != vm::kFastNone && op.word == word) {
                Cursor at(frame, offset, number, &cells);
                if (uint8_t* done = run_fast(op.kind, word, sp, frame->codeWords + offset + 4, frame, offset, cells,
                                             frame->buffer->preparedFast, number, false, at)) {
                    frame->pc = at.pc;
                    sp = done;
                    continue;
                }
            }
        }
        VMHandler handler = number >= 0 ? frame->buffer->preparedHandlers[number] : vm::DoInvalid;
        // A break word written over a prepared instruction (a breakpoint) goes to the extended
        // handler, whatever the instruction was prepared as.
        if (word >= kBreakWords && handler != vm::DoInvalid) handler = vm::DoPopNull;
        frame->pc = offset + vm::instruction_length(word);
        sp = handler(word, sp, frame->codeWords + offset + 4, frame);
        cells.renew();  // the handler may have changed or freed the locals struct
        if (g_exceptionPending) sp = take_catch(frame, sp);
    }
    return sp;
}

void run_loop(VMExecFrame* frame)
{
    uint8_t* sp = frame->at(frame->callRecord);
    g_current = frame;
    for (;;) {
        try {
            sp = run_instructions(frame, sp);
            frame->spAt = frame->distance(sp);
        } catch (const vm::Abandon&) {
            break;
        } catch (const QXVNLException& e) {
            if (!VM_HasActiveTry()) throw;
            VM_RethrowValue(&e.GetValue());  // resumes in this frame, or throws on to the one that catches
            g_current = frame;
            sp = take_catch(frame, sp);
            continue;
        }
        if (frame->callDepth <= 0 || frame->ended) break;
        // The code of a nested call ran off its end: it returns the real 0.
        sp = vm::release_call(sp, frame);
        sp = vm::push_value(frame, sp, RValue_MakeReal(0.0), "VM_RunLoop");
    }
}

// Everything a run must undo, also while an exception leaves it.
struct RunGuard {
    VMExecFrame* frame;
    RValue* callerArgs;
    int32_t callerArgc;
    runtime::CurrentArguments savedArguments;

    ~RunGuard()
    {
        // Nested calls still open (an exception, or errors that ended the code) are released, then
        // every entry left on the stack.
        while (frame->callDepth > 0) vm::release_call(frame->at(frame->callRecord), frame);
        uint8_t* left = frame->at(frame->spAt);
        auto* outermost = reinterpret_cast<uint8_t*>(frame->record());
        if (left < outermost) vm::release_range(frame, left, outermost);
        g_current = frame->outer;
        if (frame->outer != nullptr) frame->outer->inner = nullptr;
        // The argument values go back to the caller as they now stand (a value the run stored
        // into an argument replaced, and released, the one the caller gave).
        if (callerArgs != nullptr && callerArgc > 0) {
            std::memcpy(static_cast<void*>(callerArgs), frame->at(frame->args), sizeof(RValue) * size_t(callerArgc));
        }
        VMCallRecord* record = frame->record();
        while (record->tryRecord != nullptr) {
            VMTryRecord* t = record->tryRecord;
            record->tryRecord = t->previous;
            QX_FREE(t);
        }
        runtime::g_CurrentArguments = savedArguments;
        Arg_ResetScratchText();
        if (frame->localsOwnedByCaller == 0) free_locals(frame->locals);
        frame->locals = nullptr;
        vm::drop_spare_locals(frame);
        give_block(frame->stackBlock, frame->blockFromPool);
        frame->stackBlock = nullptr;
        vm::give_tags(frame->tags, frame->stackSize);
        frame->tags = nullptr;
        if (g_current == nullptr) g_exceptionPending = false;
    }
};

}  // namespace

// ---- the entry ----

void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, QXObjectBase* locals,
                    int32_t argc, RValue* args, int32_t)
{
    runtime::install_interpreter();
    if (code == nullptr || code->codeBuffer == nullptr || code->codeBuffer->size <= 0) return;
    if (platform::native_stack_remaining() < kNativeStackReserve) {
        stack_overflow(code);
        return;
    }
    VMBuffer* buffer = code->codeBuffer;
    if (g_settings.trace) Host_Printf("script = %s\n", code->name != nullptr ? code->name : "");
    if (argc < 0 || args == nullptr) argc = 0;

    VMExecFrame frame;
    const int32_t n = std::max(argc, code->argumentCount);
    const int64_t fixed = int64_t(n) * 16 + int64_t(sizeof(VMCallRecord)) + 1024;
    frame.stackSize = fixed > vm::kStackBlockSize ? int32_t((fixed + 16383) & ~int64_t(16383)) : vm::kStackBlockSize;
    frame.stackBlock = take_block(frame.stackSize, &frame.blockFromPool);
    if (frame.stackBlock == nullptr) return;  // reported by the memory manager
    frame.tags = vm::take_tags(frame.stackSize);
    if (frame.tags == nullptr) {
        give_block(frame.stackBlock, frame.blockFromPool);
        return;
    }

    // The argument area at the top, the outermost call record right below it.
    uint8_t* area = frame.top() - int64_t(n) * 16;
    if (argc > 0) std::memcpy(area, static_cast<const void*>(args), sizeof(RValue) * size_t(argc));
    for (int32_t i = argc; i < n; ++i) vm::poke(area + int64_t(i) * 16, RValue_MakeUndefined());
    for (int32_t i = 0; i < n; ++i) vm::mark16(&frame, area + int64_t(i) * 16);
    auto* record = reinterpret_cast<VMCallRecord*>(area - sizeof(VMCallRecord));
    std::memset(static_cast<void*>(record), 0, sizeof(VMCallRecord));
    vm::mark_none(&frame, reinterpret_cast<uint8_t*>(record), area);
    record->marker = vm::kCallRecordMarker;
    record->callRecord = -1;
    record->argc = n;
    record->args = frame.distance(area);

    RunGuard guard{&frame, args, argc, runtime::g_CurrentArguments};
    runtime::g_CurrentArguments = {reinterpret_cast<RValue*>(area), n};
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));

    frame.self = self;
    frame.other = other;
    frame.code = code;
    frame.buffer = buffer;
    frame.debugBuffer = code->debugBuffer;
    frame.sourceText = code->sourceText;
    frame.name = code->name;
    frame.codeLength = buffer->size;
    frame.codeWords = buffer->code;
    frame.args = frame.distance(area);
    frame.argc = n;
    frame.callRecord = frame.distance(reinterpret_cast<uint8_t*>(record));
    frame.pc = code->startOffset;
    frame.callDepth = 0;
    frame.outer = g_current;
    if (g_current != nullptr) g_current->inner = &frame;
    g_current = &frame;
    buffer->Prepare();
    if (locals != nullptr) {
        frame.locals = locals;
        frame.localsOwnedByCaller = 1;
    } else {
        frame.locals = VM_NewLocals(locals_count());
        frame.localsOwnedByCaller = 0;
    }
    try {
        if (!vm::is_instruction_start(buffer, frame.pc) || frame.pc >= frame.codeLength) {
            vm::fault(&frame, "VM_ExecuteCode", "start offset outside the code's instructions");
        }
        run_loop(&frame);
    } catch (const vm::Abandon&) {
        return;
    }

    // The returned value (a "ret" at the top level) becomes the result.
    if (frame.resultType >= 0) {
        uint8_t* slot = frame.at(frame.resultAt);
        RValue value = RValue_MakeUndefined();
        if (frame.resultType == vm::kTypeString) {
            value.kind = KIND_STRING;
            value.str = vm::peek<RefString*>(slot);
        } else {
            RValue_FromTypedSlot(&value, frame.resultType, slot);
        }
        vm::clear_entry(frame.resultType, slot);  // the reference moved out of the stack
        if (result != nullptr) {
            if (RValue_OwnsRef(*result)) RValue_Release(result);
            *result = value;  // the stack's reference moves into the result
        } else {
            RValue_ReleaseToUndefined(&value);
        }
    }
}

void VM_Error(VMExecFrame* frame, const char* format, ...)
{
    g_CodePendingError = true;
    if (g_VMErrorSuppress) {
        g_VMErrorSeen = true;
        if (frame != nullptr) {
            frame->pc = frame->codeLength;
            frame->ended = true;
        }
        return;
    }
    char text[VM_ERROR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_Raise(text, true, false);
    std::fflush(nullptr);
    std::_Exit(-1);
}

bool VM_HasActiveTry()
{
    for (VMExecFrame* frame = g_current; frame != nullptr; frame = frame->outer)
        if (frame_has_try(frame)) return true;
    return false;
}

VMExecFrame* VM_CurrentFrame() { return g_current; }

bool Bytecode_LoadStrings(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::set_bytecode_strings(body, size);
    return true;
}

namespace vm {

const VMHandler kHandlers[32] = {
    DoPush,       DoPushLocal,  DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop,        DoDup,
    DoConv,       DoArithmetic, DoArithmetic, DoArithmetic,  DoArithmetic,    DoArithmetic, DoArithmetic,
    DoArithmetic, DoArithmetic, DoArithmetic, DoArithmetic,  DoArithmetic,    DoArithmetic, DoArithmetic,
    DoSet,        DoBranch,     DoBranchTrue, DoBranchFalse, DoCall,          DoPushEnv,    DoPopEnv,
    DoRet,        DoExit,       DoPopNull,    DoPopNull,
};

RefString* shared_string_record(int32_t index) { return shared_string(index); }

FastKind fast_kind(uint32_t word)
{
    if (word >= kBreakWords) return kFastNone;
    const int32_t t1 = type1(word), t2 = type2(word);
    const bool operand = (word & kOperandBit) != 0;
    const int32_t mode = int32_t((word >> 8) & 0xF);
    switch (opcode_index(word)) {
    case 0:  // push
        if (t1 == kTypeImmediate) return kFastPushImmediate;
        if (!operand) return kFastNone;
        if (t1 == kTypeDouble || t1 == kTypeInt64) return kFastPush8;
        if (t1 == kTypeFloat || t1 == kTypeInt32 || t1 == kTypeBool) return kFastPush4;
        // A local read through a reference operand (whole or an element); other variables are
        // read by the handler.
        if (t1 == kTypeVariable && field16(word) == -7) return kFastPushLocalVariable;
        if (t1 == kTypeVariable && field16(word) == -13) return kFastPushArgument;
        if (t1 == kTypeVariable && field16(word) == -5) return kFastPushGlobal;
        if (t1 == kTypeVariable && field16(word) == -9) return kFastPushMember;
        if (t1 == kTypeString) return kFastPushString;
        return kFastNone;
    case 1:
        return kFastPushLocal;
    case 4:
        return kFastPushImmediate;
    case 5:
        // The prepared local-pop shape: pop.v.v of a local (kind from the word), whole or indexed.
        if (t1 == kTypeVariable && t2 == kTypeVariable && field16(word) == -7 && operand) return kFastPopLocal;
        if (t1 == kTypeVariable && t2 == kTypeVariable && field16(word) == -5 && operand) return kFastPopGlobal;
        return kFastNone;
    case 6:
        return (word & 0xFFFF) == 0 && ((word >> 16) & 0xFF) <= kTypeString ? kFastDup : kFastNone;
    case 7:
        if (mode != 0) return kFastNone;
        if (((word >> 16) & 0xFF) == 0x25) return kFastConvValueToInt;
        if (((word >> 16) & 0xFF) == 0x52) return kFastConvIntToValue;
        if (((word >> 16) & 0xFF) == 0x56) return kFastConvStringToValue;
        return kFastNone;
    case 8:   // mul
    case 9:   // div
    case 11:  // mod
    case 12:  // add
    case 13:  // sub
        return mode != 1 && mode != 2 && t1 <= kTypeString && t2 <= kTypeString ? kFastArithmetic : kFastNone;
    case 21:
        return mode >= 1 && mode <= 6 && t1 <= kTypeString && t2 <= kTypeString ? kFastCompare : kFastNone;
    case 22: return kFastBranch;
    case 23: return kFastBranchTrue;
    case 24: return kFastBranchFalse;
    default: return kFastNone;
    }
}

void fault(VMExecFrame* frame, const char* handler, const char* what)
{
    const char* name = frame != nullptr && frame->name != nullptr ? frame->name : "<unknown>";
    const int32_t offset = frame != nullptr ? frame->currentOffset : 0;
    VM_Error(frame, "%s :: %s in %s at offset %d", handler, what, name, offset);
    // Errors are suppressed: the code was ended; nothing of this instruction may run.
    throw Abandon{};
}

uint8_t* DoInvalid(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    const char* why = instruction_fault(frame->buffer, frame->currentOffset);
    fault(frame, "VM_RunLoop", why != nullptr ? why : "invalid instruction");
}

uint8_t* push_value(VMExecFrame* frame, uint8_t* sp, const RValue& value, const char* handler)
{
    room(frame, sp, 16, handler);
    sp -= 16;
    poke(sp, value);
    mark16(frame, sp);
    return sp;
}

uint8_t* push_int32(VMExecFrame* frame, uint8_t* sp, int32_t value, const char* handler)
{
    room(frame, sp, 4, handler);
    sp -= 4;
    poke(sp, value);
    mark4(frame, sp, kTypeInt32);
    return sp;
}

uint8_t* take_tags(int32_t size)
{
    if (size == kStackBlockSize && g_spareTags != nullptr) {
        uint8_t* tags = g_spareTags;
        g_spareTags = nullptr;
        return tags;
    }
    return static_cast<uint8_t*>(QX_ALLOC(size_t(size / 4), false));
}

void give_tags(uint8_t* tags, int32_t size)
{
    if (tags == nullptr) return;
    if (size == kStackBlockSize && g_spareTags == nullptr) {
        g_spareTags = tags;
        return;
    }
    QX_FREE(tags);
}

void release_range(const VMExecFrame* frame, uint8_t* from, uint8_t* to)
{
    for (uint8_t* p = from; p < to; p += 4) {
        const uint8_t tag = *tag_at(frame, p);
        if (tag == kTypeString || tag == kTypeVariable) {
            release_entry(tag, p);
        } else if (tag == kTagRecord && p + 24 <= to && peek<int64_t>(p) == -1 && *tag_at(frame, p + 16) == kTagRecord) {
            // The head of a with-record that iterates a list (-1, cursor, list): the list is freed.
            QX_FREE(peek<void*>(p + 16));
            poke<int64_t>(p, 0);
            poke<void*>(p + 16, nullptr);
        }
    }
}

void mark_none(const VMExecFrame* frame, const uint8_t* from, const uint8_t* to)
{
    if (to > from) std::memset(tag_at(frame, from), kTagNone, size_t((to - from) >> 2));
}

namespace {

const char* tag_name(uint8_t tag)
{
    switch (tag) {
    case kTypeDouble: return "a double";
    case kTypeFloat: return "a float";
    case kTypeInt32: return "an int32";
    case kTypeInt64: return "an int64";
    case kTypeBool: return "a bool";
    case kTypeVariable: return "a value";
    case kTypeString: return "a string";
    case kTagInterior: return "the inside of an entry";
    case kTagRecord: return "a with-record";
    default: return "nothing";
    }
}

}  // namespace

void wrong_entry(VMExecFrame* frame, const uint8_t* p, int32_t type, const char* handler)
{
    char what[160];
    std::snprintf(what, sizeof what, "Execution Error - the instruction takes %s where the stack holds %s",
                  tag_name(uint8_t(type)), tag_name(*tag_at(frame, p)));
    fault(frame, handler, what);
}

void expect_boundary(VMExecFrame* frame, const uint8_t* p, const char* handler)
{
    if (p < frame->at(frame->callRecord) && *tag_at(frame, p) == kTagInterior) {
        fault(frame, handler, "Execution Error - the instruction splits a stack entry");
    }
}

void release_entry(int32_t type, uint8_t* p)
{
    if (type == kTypeString) {
        RefString_Release(peek<RefString*>(p));
        poke<RefString*>(p, nullptr);
    } else if (type == kTypeVariable) {
        RValue value = peek_value(p);
        RValue_ReleaseToUndefined(&value);
        poke(p, value);
    }
}

void jump(VMExecFrame* frame, int32_t pc) { frame->pc = pc; }

const char* local_name(const VMExecFrame* frame, int32_t slot)
{
    const char* codeName = frame->name;
    for (int32_t i = 0; codeName != nullptr && i < runtime::local_names_count(); ++i) {
        const runtime::LocalNames* names = runtime::local_names(i);
        if (names == nullptr || names->codeName == nullptr || std::strcmp(names->codeName, codeName) != 0) continue;
        if (slot >= 0 && slot < names->count && names->names[slot] != nullptr) return names->names[slot];
        break;
    }
    return "<unknown>";
}

uint8_t* align_arguments(VMExecFrame* frame, uint8_t* sp, int32_t argc, const char* handler)
{
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) return sp;
    room(frame, sp, 4, handler);
    std::memmove(sp - 4, sp, size_t(argc) * 16);
    move_tags(frame, sp - 4, sp, int64_t(argc) * 16);
    return sp - 4;
}

}  // namespace vm

namespace runtime {

void vm_make_current(VMExecFrame* frame) { g_current = frame; }
bool vm_exception_pending() { return g_exceptionPending; }

void set_interpreter_settings(const InterpreterSettings& settings) { g_settings = settings; }
const InterpreterSettings& interpreter_settings() { return g_settings; }

void set_bytecode_strings(const uint8_t* body, uint32_t size)
{
    drop_shared_strings();
    g_strings = {};
    if (body == nullptr || size < 4) return;
    uint32_t count = 0;
    std::memcpy(&count, body, 4);
    if (uint64_t(count) * 4 + 4 > size) return;
    g_strings = {body, size, count};
}

const char* bytecode_string(int32_t index)
{
    if (g_strings.body == nullptr || index < 0 || uint32_t(index) >= g_strings.count) return nullptr;
    uint32_t offset = 0;
    std::memcpy(&offset, g_strings.body + 4 + size_t(index) * 4, 4);
    // The offset counts from the start of the data file; the text follows its 4-byte length.
    const FileView file = loaded_game_file();
    if (file.base == nullptr || uint64_t(offset) + 5 > file.size) return nullptr;
    const char* text = reinterpret_cast<const char*>(file.base + offset + 4);
    if (std::memchr(text, 0, file.size - offset - 4) == nullptr) return nullptr;
    return text;
}

bool bytecode_string_record(int32_t index, RefString** record)
{
    const FileView& file = loaded_game_file();
    SharedStrings& shared = g_sharedStrings;
    if (shared.body != g_strings.body || shared.fileBase != file.base || shared.fileSize != file.size) {
        drop_shared_strings();
        shared.body = g_strings.body;
        shared.fileBase = file.base;
        shared.fileSize = file.size;
    }
    if (index >= 0 && size_t(index) < shared.records.size() && shared.records[size_t(index)] != nullptr) {
        *record = shared.records[size_t(index)];
        ++(*record)->refCount;
        return true;
    }
    const char* text = bytecode_string(index);
    if (text == nullptr) return false;
    RValue value = RValue_MakeUndefined();
    RValue_InitString(&value, text);
    *record = value.str;
    if (value.str == nullptr) return true;  // no record could be made: the string reads as empty
    if (shared.records.size() < g_strings.count) shared.records.resize(g_strings.count, nullptr);
    shared.records[size_t(index)] = value.str;
    ++value.str->refCount;  // the table's own count
    return true;
}

void install_interpreter()
{
    if (g_installed) return;
    g_installed = true;
    InterpreterErrorServices services;
    services.running_code = running_code;
    services.push_try = push_try;
    services.pop_try = pop_try;
    services.dispatch_throw = dispatch_throw;
    set_interpreter_error_services(services);
    ScriptServices scripts = script_services();
    scripts.locals_count = locals_count;
    scripts.execute = execute_script;
    set_script_services(scripts);
}

void reset_interpreter_state()
{
    g_current = nullptr;
    g_exceptionPending = false;
    g_settings = {};
    drop_shared_strings();
    g_strings = {};
    g_installed = false;
    if (g_spareTags != nullptr) QX_FREE(g_spareTags);
    g_spareTags = nullptr;
    vm::reset_call_state();
    vm::reset_extended_state();
}

}  // namespace runtime
