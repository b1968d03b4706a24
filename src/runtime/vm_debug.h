// The interpreter's look-out for a debugger: a routine called before each bytecode instruction
// while one is installed (the debugger link installs it while its server exists, for stepping and
// to keep the debugger served during long scripts). None installed: the loop pays one test.
//
// Thread: main thread (installed and called there).
#pragma once

struct VMExecFrame;

namespace runtime {

using VMInstructionHook = void (*)(VMExecFrame* frame);
void set_vm_instruction_hook(VMInstructionHook hook);
extern VMInstructionHook g_vm_instruction_hook;

}  // namespace runtime
