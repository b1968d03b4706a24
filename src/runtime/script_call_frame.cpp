/*
 * Holds the pointer to the call chain's head pointer, which starts at a head of its own.
 */
#include "runtime/script_call_frame.h"

namespace runtime {

namespace {
ScriptCallFrame* g_runner_chain = nullptr;
ScriptCallFrame** g_head = &g_runner_chain;
}  // namespace

void set_call_chain_head(ScriptCallFrame** head) { g_head = head != nullptr ? head : &g_runner_chain; }

ScriptCallFrame** call_chain_head() { return g_head; }

}  // namespace runtime
