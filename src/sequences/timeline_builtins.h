// The timeline builtins of the "Resource.." family (its table in host/asset_builtins.cpp lists
// them in its order): timelines made, named, deleted and cleared, and their moments added,
// replaced and removed by game code.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: timeline_delete of a missing timeline raises "Trying to delete non-existing timeline."
// (VM_ThrowError); the other builtins ignore a missing timeline (0, -1 for the size and the last
// moment, "<undefined>" or nothing).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace sequences {

#define QX_TIMELINE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_TIMELINE_BUILTIN(timeline_exists);
QX_TIMELINE_BUILTIN(timeline_get_name);
QX_TIMELINE_BUILTIN(timeline_add);
QX_TIMELINE_BUILTIN(timeline_delete);
QX_TIMELINE_BUILTIN(timeline_moment_clear);
QX_TIMELINE_BUILTIN(timeline_clear);
QX_TIMELINE_BUILTIN(timeline_moment_add);
QX_TIMELINE_BUILTIN(timeline_moment_add_script);
QX_TIMELINE_BUILTIN(timeline_size);
QX_TIMELINE_BUILTIN(timeline_max_moment);
#undef QX_TIMELINE_BUILTIN

}  // namespace sequences
