// Per-process state of the debugger link: reset_state ends the debug server and forgets the link's
// state, the breakpoint table (saved words restored first), the handles and the line maps.
#pragma once

namespace debug {

void reset_state();

}  // namespace debug
