// The call chain of running compiled routines: every compiled event or script routine keeps one
// ScriptCallFrame in its own stack frame and links it in front of the chain while it runs, so the
// chain always lists the running routines, innermost first. Runtime error reports, "stacktrace"
// arrays and the builtin debug_get_callstack read it.
//
// Head: the compiled game may keep the head in a global of its own and hand its address over in
// its code descriptor (runtime/compiled_code.h); the runner then reads the chain through that
// address. Until then (and in tests) the head is g_ScriptCallChain.
//
// Ownership: frames belong to the routines that placed them (stack memory); the chain only
// borrows them. Names are constant texts of the compiled game.
// Lifetime: a frame is on the chain exactly while its routine runs; the chain is empty between
// frames of the main loop.
// Thread: main thread only (plain globals).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

struct ScriptCallFrame {
    ScriptCallFrame* next;  // the enclosing routine's frame, or null
    const char* name;       // the routine's code-entry name, e.g. "vnl_Object_o_dicegame_Step_0"
    int32_t line;           // 0-based line of the running statement (shown as line + 1); < 0: none
};

// The runner's own chain head.
extern ScriptCallFrame* g_ScriptCallChain;

// The place that holds the head: the one installed with CallChain_SetHead, else
// &g_ScriptCallChain. Never null.
ScriptCallFrame** CallChain_Head();
// Reads the chain through `head` from now on (null: the runner's own head again).
void CallChain_SetHead(ScriptCallFrame** head);
// The innermost running routine's frame, or null when no compiled routine runs.
ScriptCallFrame* CallChain_Top();
// Number of frames on the chain.
int32_t CallChain_Depth();

// The builtin "debug_get_callstack"([depth]): an array of min(frames, depth) texts, innermost
// first, each "name:line" (line + 1) or the name alone for a negative line, followed by the real
// 0. depth defaults to 100; a negative depth counts as 0.
void Fdebug_get_callstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

namespace runtime {

// What a compiled routine does on entry and on every way out (return or an exception unwinding
// through it): on construction the current owner stamp becomes `self` (sign-extended; it is not
// put back afterwards) and the frame, named `name` at line 0, becomes the head of the chain; on
// destruction the head it found is put back.
class RoutineFrame {
public:
    RoutineFrame(const char* name, CInstance* self);
    ~RoutineFrame() { *head_ = saved_; }
    RoutineFrame(const RoutineFrame&) = delete;
    RoutineFrame& operator=(const RoutineFrame&) = delete;

    // The 0-based line of the statement about to run.
    void line(int32_t line) { frame_.line = line; }
    const ScriptCallFrame& frame() const { return frame_; }

private:
    ScriptCallFrame frame_;
    ScriptCallFrame** head_;
    ScriptCallFrame* saved_;
};

}  // namespace runtime
