// The compiled-code description of the small test games that stand in for TAMBORELL's code in the
// end-to-end tests (tests/dispose_game, tests/collision_game): their code entries and the function
// names they call, no embedded data, no globals, the runner's own call chain.
#pragma once

#include <cstdint>

#include "runtime/compiled_code.h"

namespace test_game {

// Fills `d` for `count` entries; `functions` is a null-terminated list of the names called.
inline void describe(CompiledCodeInterface* d, CompiledCodeEntry* entries, int32_t count, FunctionRef** functions)
{
    static VariableRef* no_variables[] = {nullptr};
    d->embeddedData = nullptr;
    d->embeddedSize = 0;
    d->globalCount = 0;
    d->instanceSlotCount = 0;
    d->codeCount = count;
    d->variableRefs = no_variables;
    d->functionRefs = functions;
    d->entries = entries;
    d->callChainHead = nullptr;
}

}  // namespace test_game
