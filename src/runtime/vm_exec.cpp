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
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/native_stack.h"
#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "runtime/vm_debug.h"
#include "runtime/vm_internal.h"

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

uint8_t* run_instructions(VMExecFrame* frame, uint8_t* sp)
{
    while (frame->pc < frame->codeLength) {
        const int32_t offset = frame->pc;
        frame->currentOffset = offset;
        frame->spAt = frame->distance(sp);  // where an error unwinding this instruction starts
        if (offset < 0 || offset + 4 > frame->codeLength) vm::fault(frame, "VM_RunLoop", "instruction word past the end of the code");
        // A debugger may hold the game here (a step); the word is read after it.
        if (runtime::g_vm_instruction_hook != nullptr) runtime::g_vm_instruction_hook(frame);
        const int32_t number = frame->buffer->preparedIndex[offset / 4];
        const uint32_t word = vm::peek<uint32_t>(frame->codeWords + offset);
        VMHandler handler = number >= 0 ? frame->buffer->preparedHandlers[number] : vm::DoInvalid;
        // A break word written over a prepared instruction (a breakpoint) goes to the extended
        // handler, whatever the instruction was prepared as.
        if (word >= kBreakWords && handler != vm::DoInvalid) handler = vm::DoPopNull;
        frame->instructionNumber = number + 1;
        frame->pc = offset + vm::instruction_length(word);
        sp = handler(word, sp, frame->codeWords + offset + 4, frame);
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
    g_strings = {};
    g_installed = false;
    if (g_spareTags != nullptr) QX_FREE(g_spareTags);
    g_spareTags = nullptr;
    vm::reset_call_state();
    vm::reset_extended_state();
}

}  // namespace runtime
