// What compiled routines do around the call chain (runtime/script_call_frame.h): the routine entry
// frame that sets the current owner stamp and links the routine's ScriptCallFrame, and the builtin
// debug_get_callstack that reads the chain.
//
// Ownership: frames belong to the routines that placed them (stack memory); the chain only
// borrows them. Names are constant texts of the compiled game.
// Thread: main thread only (plain globals).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"
#include "runtime/script_call_frame.h"

class CInstance;

// The builtin "debug_get_callstack"([depth]): an array of min(frames, depth) texts, innermost
// first, each "name:line" (line + 1) or the name alone for a negative line, followed by the real
// 0. depth defaults to 100; a negative depth counts as 0.
void Fdebug_get_callstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

namespace runtime {

// Number of frames on the call chain.
int32_t call_chain_depth();

// What a compiled routine does on entry and on every way out (return or an exception unwinding
// through it): on construction the current owner stamp becomes `self` (sign-extended; it is not
// put back afterwards) and the frame, named `name` at line 0, becomes the head of the chain; on
// destruction the head it found is put back.
class RoutineFrame {
public:
    RoutineFrame(const char* name, CInstance* self) : link_((set_owner(self), name)) {}
    RoutineFrame(const RoutineFrame&) = delete;
    RoutineFrame& operator=(const RoutineFrame&) = delete;

    // The 0-based line of the statement about to run.
    void line(int32_t line) { link_.set_line(line); }
    ScriptCallFrame& frame() { return link_.frame(); }

private:
    static void set_owner(CInstance* self);
    ScriptCallFrameLink link_;
};

}  // namespace runtime
