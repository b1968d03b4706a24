// Tables of script builtins and their registration in the builtin-function table, for the
// render builtins that register a fixed list at start-up. Tables are static data; registration
// runs on the main thread before any code runs, and a refused entry is reported by
// Builtin_Register and skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/builtin_table.h"

namespace render {

struct BuiltinRegistration {
    const char* name;
    BuiltinRoutine routine;
    int32_t arg_count;  // -1: any; the routine checks the count itself
};

// Registers every entry of `table`, in order (the order is the builtins' numbering).
template <std::size_t N>
void register_builtin_table(const BuiltinRegistration (&table)[N])
{
    for (const BuiltinRegistration& r : table) Builtin_Register(r.name, r.routine, r.arg_count, true);
}

}  // namespace render
