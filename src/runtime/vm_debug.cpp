/*
 * Keeps the interpreter's instruction hook and a borrowed table of debugger strings, each in force
 * until it is set again.
 */
#include "runtime/vm_debug.h"

namespace runtime {

VMInstructionHook g_vm_instruction_hook = nullptr;

void set_vm_instruction_hook(VMInstructionHook hook) { g_vm_instruction_hook = hook; }

namespace {
const std::vector<std::string>* g_debugger_strings = nullptr;
}

void set_debugger_strings(const std::vector<std::string>* strings) { g_debugger_strings = strings; }

const char* debugger_string(int32_t index)
{
    if (g_debugger_strings == nullptr || index < 0 || size_t(index) >= g_debugger_strings->size()) return nullptr;
    // Points into the caller's vector, so it is valid only while that string lives unchanged.
    return (*g_debugger_strings)[size_t(index)].c_str();
}

}  // namespace runtime
