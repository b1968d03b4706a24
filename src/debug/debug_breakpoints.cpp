// Breakpoints, stepping and watches of the debugger link.
//
// The table: at most 256 entries {code word, condition}; the interpreter's own table
// (runtime/vm.h) keeps the saved words and runs the replaced instruction at a break word. Command
// 9 names code by the catalogue's handles (base + byte offset); an address that names no
// instruction word of loaded bytecode is refused and writes nothing. The whole request is read
// and checked before the table changes.
//
// Fragments (watches, conditions) are checked before they run: every fix-up offset lies inside
// the fragment's bytecode, and the interpreter's preparation turns any instruction that cannot run
// safely into one that raises a catchable error.
#include <cstring>
#include <vector>

#include "debug/debug_handles.h"
#include "debug/debug_internal.h"
#include "net/net_log.h"
#include "debug/debug_link.h"
#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/variable_registry.h"
#include "runtime/vm.h"
#include "runtime/vm_buffer.h"
#include "runtime/vm_debug.h"
#include "runtime/profiler.h"
#include "runtime/clock.h"
#include "debug/debug_lines.h"
#include "runtime/builtin_table.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace debug {

namespace {

constexpr int32_t kTableSize = 256;
constexpr uint32_t kBreakWord = 0xFFFF0000u;
constexpr uint32_t kPushDebugString = 0xC0070000u;  // push, data type 7

struct Entry {
    uint8_t* address = nullptr;
    std::vector<uint8_t> condition;
};

struct BreakState {
    std::vector<Entry> table;
    bool lifted = false;
    int32_t step_kind = -1;
    int32_t step_line = -1;
    const char* step_source = nullptr;
    int32_t step_depth = 0;
};

BreakState& bs()
{
    static BreakState s;
    return s;
}

Entry* find(uint8_t* address)
{
    for (Entry& e : bs().table)
        if (e.address == address) return &e;
    return nullptr;
}

void add(uint8_t* address, std::vector<uint8_t> condition)
{
    BreakState& s = bs();
    if (find(address) != nullptr || int32_t(s.table.size()) >= kTableSize) return;
    if (!Breakpoint_Add(address)) return;
    // The interpreter's table writes the break word at once; it stays out until the next arming.
    Breakpoint_RestoreAll();
    s.table.push_back(Entry{address, std::move(condition)});
}

void remove(uint8_t* address)
{
    BreakState& s = bs();
    for (size_t i = 0; i < s.table.size(); ++i) {
        if (s.table[i].address != address) continue;
        Breakpoint_RestoreAll();
        Breakpoint_Remove(address);
        s.table.erase(s.table.begin() + long(i));
        return;
    }
}

// A fragment read from the wire, checked.
struct Fragment {
    std::string name;
    std::vector<uint8_t> code;
    std::vector<std::string> strings;  // the debugger strings of this fragment (pushes of type 7)
    bool ok = false;
};

bool inside(const std::vector<uint8_t>& code, int64_t at, int64_t bytes)
{
    return at >= 0 && at + bytes <= int64_t(code.size());
}

void put_u32(std::vector<uint8_t>& code, size_t at, uint32_t v) { std::memcpy(code.data() + at, &v, 4); }
uint32_t get_u32(const std::vector<uint8_t>& code, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, code.data() + at, 4);
    return v;
}

// Reads one fragment and applies its fix-ups; `ok` false when a fix-up lies outside the code or
// the code is not whole words.
Fragment read_fragment(WireReader& r)
{
    Fragment f;
    f.name = r.text();
    const uint32_t size = r.u32();
    const uint8_t* bytes = r.bytes(size);
    if (bytes == nullptr) return f;
    f.code.assign(bytes, bytes + size);
    bool ok = size > 0 && size % 4 == 0;
    const uint32_t var_groups = r.count(8);
    for (uint32_t g = 0; g < var_groups && !r.failed(); ++g) {
        const std::string name = r.text();
        const uint32_t n = r.count(8);
        for (uint32_t i = 0; i < n && !r.failed(); ++i) {
            const int32_t kind = r.s32();
            const uint32_t offset = r.u32();
            if (!inside(f.code, int64_t(offset) + 4, 4)) {
                ok = false;
                continue;
            }
            const int32_t id = Variable_FindIdForDebugger(name.c_str(), kind);
            const uint32_t old = get_u32(f.code, offset + 4);
            put_u32(f.code, offset + 4, (old & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu));
        }
    }
    const uint32_t fn_groups = r.count(8);
    for (uint32_t g = 0; g < fn_groups && !r.failed(); ++g) {
        const std::string name = r.text();
        const uint32_t n = r.count(4);
        for (uint32_t i = 0; i < n && !r.failed(); ++i) {
            const uint32_t offset = r.u32();
            if (!inside(f.code, offset, 4)) {
                ok = false;
                continue;
            }
            int32_t index = -1;
            Function_LookupByName(name.c_str(), &index);
            put_u32(f.code, offset, uint32_t(index));
        }
    }
    const uint32_t strings = r.count(4);
    for (uint32_t i = 0; i < strings && !r.failed(); ++i) f.strings.push_back(r.text());
    // A string fix-up makes the instruction word before its operand a push of a debugger string;
    // the word and its operand both lie inside the fragment, on a word boundary. The operand's
    // index is checked when the push runs (outside the table it raises).
    const uint32_t fixups = r.count(4);
    for (uint32_t i = 0; i < fixups && !r.failed(); ++i) {
        const uint32_t offset = r.u32();
        if (offset % 4 != 0 || !inside(f.code, int64_t(offset) - 4, 8)) {
            ok = false;
            continue;
        }
        put_u32(f.code, offset - 4, kPushDebugString);
    }
    f.ok = ok && !r.failed();
    return f;
}

// Runs a checked fragment with self, other and locals of the current frame; false when it
// raised an error (or could not run).
bool evaluate(const Fragment& f, RValue* result)
{
    *result = RValue_MakeUnset();
    if (!f.ok) return false;
    const bool saved_suppress = g_VMErrorSuppress;
    g_VMErrorSuppress = true;
    g_VMErrorSeen = false;
    g_CodePendingError = false;
    const int32_t saved_step = bs().step_kind;
    bs().step_kind = -1;
    VMExecFrame* frame = VM_CurrentFrame();
    CCode code(-1, 0);
    auto* buffer = new VMBuffer();
    auto* block = static_cast<uint8_t*>(QX_ALLOC(f.code.size(), false));
    std::memcpy(block, f.code.data(), f.code.size());
    buffer->code = block;
    buffer->size = int32_t(f.code.size());
    buffer->ownsCode = true;
    code.codeBuffer = buffer;
    code.name = "watch";
    bool raised = false;
    // The fragment's strings exist only during this evaluation.
    runtime::set_debugger_strings(&f.strings);
    try {
        VM_ExecuteCode(&code, frame != nullptr ? frame->self : nullptr, frame != nullptr ? frame->other : nullptr,
                       result, frame != nullptr ? frame->locals : nullptr, 0, nullptr);
    } catch (...) {
        raised = true;
    }
    runtime::set_debugger_strings(nullptr);
    raised = raised || g_VMErrorSeen || g_CodePendingError;
    g_VMErrorSeen = false;
    g_CodePendingError = false;
    g_VMErrorSuppress = saved_suppress;
    bs().step_kind = saved_step;
    return !raised;
}

}  // namespace

bool read_breakpoints(WireReader& r)
{
    struct Request {
        uint64_t address;
        bool enabled;
        std::vector<uint8_t> condition;
    };
    std::vector<Request> requests;
    const uint32_t n = r.count(12);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        Request q;
        q.address = r.u64();
        q.enabled = (r.u32() & 0xFF) != 0;
        if (Debug_NewerFormat()) {
            const uint32_t size = r.u32();
            const uint8_t* bytes = r.bytes(size);
            if (bytes != nullptr) q.condition.assign(bytes, bytes + size);
        }
        requests.push_back(std::move(q));
    }
    if (r.failed()) return false;
    for (Request& q : requests) {
        CCode* code = nullptr;
        int32_t offset = 0;
        if (!code_address(q.address, &code, &offset)) {
            net::log("Debug: breakpoint address 0x%016llx names no instruction of loaded code, ignored\n",
                     static_cast<unsigned long long>(q.address));
            continue;
        }
        uint8_t* word = code_word(code, offset);
        if (q.enabled) add(word, std::move(q.condition));
        else remove(word);
    }
    return true;
}

void arm_all()
{
    if (bs().lifted) return;
    for (const Entry& e : bs().table) std::memcpy(e.address, &kBreakWord, 4);
}

void restore_all() { Breakpoint_RestoreAll(); }

void clear_breakpoints()
{
    Breakpoint_RestoreAll();
    for (const Entry& e : bs().table) Breakpoint_Remove(e.address);
    bs().table.clear();
}

void set_breakpoints_lifted(bool lifted) { bs().lifted = lifted; }
bool breakpoints_lifted() { return bs().lifted; }
int32_t breakpoint_count() { return int32_t(bs().table.size()); }
int32_t Debug_BreakpointCount() { return breakpoint_count(); }

void reply_watches(WireReader& r, WireWriter& w)
{
    const uint32_t n = r.count(20);
    w.u32(n);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const uint32_t id = r.u32();
        const Fragment f = read_fragment(r);
        if (r.failed()) return;
        RValue result;
        const bool ok = evaluate(f, &result);
        w.u32(id);
        if (!ok) {
            RValue_Release(&result);
            RValue_InitString(&result, "Unable to evaluate");
        }
        write_value(w, result);
        RValue_Release(&result);
    }
}

double Debug_EvaluateBufferCode(const uint8_t* bytes, int32_t count, bool* raised)
{
    WireReader r(bytes, count);
    const Fragment f = read_fragment(r);
    RValue result;
    const bool ok = !r.failed() && evaluate(f, &result);
    *raised = !ok;
    double v = 0.0;
    if (ok) {
        const uint32_t kind = RValue_Kind(result);
        if (kind == KIND_REAL || kind == KIND_BOOL) v = result.real;
        else if (kind == KIND_INT32) v = result.i32;
        else if (kind == KIND_INT64) v = double(result.i64);
    }
    RValue_Release(&result);
    return v;
}

bool Debug_BreakStands(const uint8_t* address)
{
    if (!Debug_NewerFormat()) return true;
    for (const Entry& e : bs().table) {
        if (e.address != address) continue;
        if (e.condition.empty()) return true;
        bool raised = false;
        const double v = Debug_EvaluateBufferCode(e.condition.data(), int32_t(e.condition.size()), &raised);
        return raised || v > 0.5;
    }
    return true;
}

namespace {

// The source line of the instruction a frame is executing, -1 without a line table.
int32_t line_of(const VMExecFrame* frame)
{
    if (frame->debugBuffer == nullptr || frame->sourceText == nullptr) return -1;
    LineEntry entry{};
    const LineEntry* found = Debug_FindLineEntry(frame->debugBuffer->code, uint32_t(frame->debugBuffer->size / 4),
                                                 uint32_t(frame->currentOffset), &entry);
    return Debug_ResolveSourceLine(found, frame->sourceText, nullptr);
}

int32_t depth_of(const VMExecFrame* frame)
{
    int32_t depth = 0;
    for (const VMExecFrame* f = frame; f != nullptr; f = f->outer) depth += f->callDepth + 1;
    return depth;
}

int32_t g_poll_count = 0;

// Before each instruction while the debug server exists: keeps the debugger served in long
// scripts, and stops a step where it is due.
void instruction_hook(VMExecFrame* frame)
{
    if (++g_poll_count > 20000) {
        g_poll_count = 0;
        if (Clock_GetMicroseconds() - Debug_LastUpdate() > 500000) Debug_FrameUpdate();
    }
    BreakState& s = bs();
    // A break word of the table: the debugger holds the game here when the break stands. The
    // interpreter then runs the replaced instruction in place and arms the table again.
    const uint8_t* at = frame->codeWords + frame->currentOffset;
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    if (word == kBreakWord && find(const_cast<uint8_t*>(at)) != nullptr) {
        if (!Debug_BreakStands(at)) return;
        s.step_kind = -1;
        Profiler::SetPaused(true);
        Breakpoint_RestoreAll();
        Debug_RunPausedLoop();
        arm_all();
        return;
    }
    if (s.step_kind < 0 || frame->sourceText == nullptr || frame->sourceText[0] == 0) return;
    const int32_t line = line_of(frame);
    const int32_t depth = depth_of(frame);
    const bool moved = frame->sourceText != s.step_source || line != s.step_line;
    const bool due = moved && (s.step_kind == 0 || (depth <= s.step_depth && s.step_kind == 1) ||
                               (depth <= s.step_depth && s.step_kind == 2 && frame->sourceText != s.step_source));
    if (!due) return;
    s.step_kind = -1;
    Profiler::SetPaused(true);
    // The break words are out of the code while the debugger looks at it.
    Breakpoint_RestoreAll();
    Debug_RunPausedLoop();
    arm_all();
}

}  // namespace

void install_instruction_hook(bool on) { runtime::set_vm_instruction_hook(on ? instruction_hook : nullptr); }

void begin_step(int32_t kind)
{
    BreakState& s = bs();
    VMExecFrame* frame = VM_CurrentFrame();
    s.step_line = frame != nullptr ? line_of(frame) : -1;
    s.step_source = frame != nullptr ? frame->sourceText : nullptr;
    s.step_depth = frame != nullptr ? depth_of(frame) : 0;
    s.step_kind = kind;
}

void clear_step_start()
{
    bs().step_line = -1;
    bs().step_source = nullptr;
}

int32_t step_kind() { return bs().step_kind; }
void set_step_kind(int32_t kind) { bs().step_kind = kind; }

void reset_breakpoint_state()
{
    install_instruction_hook(false);
    g_poll_count = 0;
    clear_breakpoints();
    bs() = BreakState{};
}

}  // namespace debug
