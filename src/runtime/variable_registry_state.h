// Internal: the process-wide state of the variable registries, shared by variable_registry.cpp
// and variable_globals_save.cpp. Not for other components (use variable_registry.h).
#pragma once

#include <cstdint>

#include "runtime/hash_map.h"
#include "runtime/variable_registry.h"

namespace runtime {

struct RegistryState {
    BuiltinVariable builtins[kBuiltinVarMax] = {};
    int32_t builtinCount = 0;
    int32_t builtinSplit = 0;
    StringIdMap builtinMap;  // keys are the entries' own names

    StringIdMap nameMap;  // user-variable names to ids; owns copies of its keys
    cARRAY_CLASS instanceNames;
    cARRAY_CLASS globalNames;
    cARRAY_CLASS legacyNames;
    bool legacyFormat = false;

    uint8_t* globalFlags = nullptr;
    int32_t globalFlagCount = 0;

    LocalNames* localNames = nullptr;
    int32_t localNameCount = 0;

    GlobalSlotsProvider globalSlots = nullptr;

    // Raised by every change that can give an existing name another id (Variable_NameEpoch).
    uint32_t nameEpoch = 0;

    ~RegistryState();
};

extern RegistryState g_registry;

void free_map_keys(StringIdMap& map);
void free_names(cARRAY_CLASS& table);
void free_global_flags(RegistryState& state);

}  // namespace runtime
