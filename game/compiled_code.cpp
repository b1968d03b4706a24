// The game's code description: its 95 code entries in code-table order, the 242 variable names
// and the 60 builtin names its routines use, and the head of the call chain its routines keep.
// The names come from game_tables.h, the same tables the data file is generated from.
//
// Routines not written yet are bound under their names to an empty routine of their shape, so
// that every event and script of the data file has its entry and runs without effect.
#include <array>
#include <cstring>

#include "game_tables.h"
#include "runtime/compiled_code.h"
#include "runtime/rvalue.h"

namespace {

void empty_event(CInstance*, CInstance*) {}

void empty_script(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    if (result != nullptr) RValue_ReleaseToUndefined(result);
}

bool is_script_name(const char* name)
{
    return std::strncmp(name, "vnl_Script_", 11) == 0 || std::strncmp(name, "vnl_GlobalScript_", 17) == 0;
}

// The tables the runner patches in place at load (ids and indices).
struct CodeTables {
    std::array<VariableRef, game::kVariableCount> variables{};
    std::array<VariableRef*, game::kVariableCount + 1> variable_list{};
    std::array<FunctionRef, game::kBuiltinCount> builtins{};
    std::array<FunctionRef*, game::kBuiltinCount + 1> builtin_list{};
    std::array<FunctionRef, game::kCodeCount> own_refs{};
    std::array<CompiledCodeEntry, game::kCodeCount> entries{};
    ScriptCallFrame* call_chain = nullptr;

    // Every id and index back to its unresolved value, as the compiled game hands them over.
    void fill()
    {
        for (int32_t i = 0; i < game::kVariableCount; ++i) {
            variables[size_t(i)] = VariableRef{game::kVariableNames[i], -1};
            variable_list[size_t(i)] = &variables[size_t(i)];
        }
        variable_list[game::kVariableCount] = nullptr;
        for (int32_t i = 0; i < game::kBuiltinCount; ++i) {
            builtins[size_t(i)] = FunctionRef{game::kBuiltinNames[i], 0};
            builtin_list[size_t(i)] = &builtins[size_t(i)];
        }
        builtin_list[game::kBuiltinCount] = nullptr;
        for (int32_t i = 0; i < game::kCodeCount; ++i) {
            const char* name = game::kCodeNames[i];
            own_refs[size_t(i)] = FunctionRef{name, 100000 + i};
            const CompiledRoutine routine = is_script_name(name) ? compiled_routine(empty_script) : compiled_routine(empty_event);
            entries[size_t(i)] = CompiledCodeEntry{name, routine, &own_refs[size_t(i)]};
        }
        call_chain = nullptr;
    }
};

CodeTables g_tables;

}  // namespace

void CompiledCode_Describe(CompiledCodeInterface* descriptor)
{
    // A restart describes the game again: the tables start unresolved each time.
    g_tables.fill();
    descriptor->embeddedData = nullptr;
    descriptor->embeddedSize = 0;
    descriptor->globalCount = game::kGameVariableCount;
    descriptor->instanceSlotCount = game::kGameVariableCount;
    descriptor->codeCount = game::kCodeCount;
    descriptor->variableRefs = g_tables.variable_list.data();
    descriptor->functionRefs = g_tables.builtin_list.data();
    descriptor->entries = g_tables.entries.data();
    descriptor->callChainHead = &g_tables.call_chain;
}
