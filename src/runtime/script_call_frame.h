// The call chain of compiled routines: every running compiled routine (and every builtin that the
// interpreter calls) keeps one ScriptCallFrame in its own stack frame, linked in front of the
// chain on entry and unlinked on every way out, exceptions included. The chain therefore lists
// the running routines innermost first. Error reports (runtime/error.h) and debug_get_callstack
// read it.
//
// The head lives wherever the compiled game's descriptor says (a pointer to the game's own head
// pointer); until one is installed, and in tests, the runner's own head is used.
//
// Ownership: frames are borrowed; each belongs to the stack frame of its routine and must be
// unlinked before that returns (ScriptCallFrameLink does it). Names are borrowed constant texts.
// Thread: main thread only; the chain is a plain global.
#pragma once

#include <cstdint>

struct ScriptCallFrame {
    ScriptCallFrame* next;  // the enclosing frame, or null
    const char* name;       // the routine's name
    int32_t line;           // current source line, 0-based (shown as line + 1); negative: none
};

namespace runtime {

// Makes `head` the chain's head pointer (the compiled game's); null goes back to the runner's own.
// The chain must be empty when the head changes.
void set_call_chain_head(ScriptCallFrame** head);
// The address of the head pointer in use (never null).
ScriptCallFrame** call_chain_head();
// The innermost running frame, or null when nothing runs.
inline ScriptCallFrame* call_chain() { return *call_chain_head(); }

}  // namespace runtime

// Links a frame in front of the chain for the lifetime of the object and puts the previous head
// back when it ends, also while an exception unwinds through it.
class ScriptCallFrameLink {
public:
    explicit ScriptCallFrameLink(const char* name, int32_t line = 0)
        : head_(runtime::call_chain_head()), frame_{*head_, name, line}
    {
        *head_ = &frame_;
    }
    ~ScriptCallFrameLink() { *head_ = frame_.next; }
    ScriptCallFrameLink(const ScriptCallFrameLink&) = delete;
    ScriptCallFrameLink& operator=(const ScriptCallFrameLink&) = delete;

    // Sets the current line before each statement.
    void set_line(int32_t line) { frame_.line = line; }
    ScriptCallFrame& frame() { return frame_; }

private:
    ScriptCallFrame** head_;
    ScriptCallFrame frame_;
};
