#include "runtime/vm_debug.h"

namespace runtime {

VMInstructionHook g_vm_instruction_hook = nullptr;

void set_vm_instruction_hook(VMInstructionHook hook) { g_vm_instruction_hook = hook; }

}  // namespace runtime
