// The interpreter's look-out for a debugger: a routine called before each bytecode instruction
// while one is installed (the debugger link installs it while its server exists, for stepping and
// to keep the debugger served during long scripts). None installed: the loop pays one test.
//
// Thread: main thread (installed and called there; the string table is set around one evaluation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VMExecFrame;

namespace runtime {

using VMInstructionHook = void (*)(VMExecFrame* frame);
void set_vm_instruction_hook(VMInstructionHook hook);
extern VMInstructionHook g_vm_instruction_hook;

// The debugger's temporary string table: the texts of the code fragment being evaluated, read by
// pushes of data type 7 (their operand is the index). Null: no table (such pushes raise).
void set_debugger_strings(const std::vector<std::string>* strings);
// Text `index` of the table, or null without a table or outside it.
const char* debugger_string(int32_t index);

}  // namespace runtime
