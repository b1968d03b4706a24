// The game's code description. The game has no compiled routines yet: no code entries, no
// global variables and no names to bind, and the runner keeps its own call chain.
#include "runtime/compiled_code.h"

namespace {

VariableRef* g_variable_refs[] = {nullptr};
FunctionRef* g_function_refs[] = {nullptr};

}  // namespace

void CompiledCode_Describe(CompiledCodeInterface* descriptor)
{
    descriptor->embeddedData = nullptr;
    descriptor->embeddedSize = 0;
    descriptor->globalCount = 0;
    descriptor->instanceSlotCount = 0;
    descriptor->codeCount = 0;
    descriptor->variableRefs = g_variable_refs;
    descriptor->functionRefs = g_function_refs;
    descriptor->entries = nullptr;
    descriptor->callChainHead = nullptr;
}
