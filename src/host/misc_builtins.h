// The "Misc.." builtin family (events on demand, alarms, variables by name, the collector, the
// game speed, debug messages and debug commands) with its registration in the family's order, and
// the two direct entry points that compiled game code calls.
//
// Thread: main thread only. Failure: "illegal to use internal names (names that start with @@)"
// and "game_set_speed() - game time can't run backwards" (VM_ThrowError); event nesting errors
// come from PerformEvent; missing targets and unknown names give quiet results.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/rvalue.h"

class CInstance;

// event_inherited for compiled code: runs the current event of the running object's parent, when
// the object and its parent exist.
void Event_PerformInherited(CInstance* self, CInstance* other);
// show_debug_message for compiled code: the value's text on the output console with a line end
// (a string's own text, else its text form; texts past 1024 bytes in pieces of 1023 bytes).
void Debug_ShowMessage(const RValue& value);

namespace host {

// Registers the family: events, external calls (unless the header's flag bit 0x1000 is set),
// window handle and device, debug, GIF (major version 2 and up), alarms, variables, collector
// (major version 2 and up), clipboard, dates, game speed, extension strings. Rows whose
// subsystem is not built register nothing.
void register_misc_family();
// The text of the global variable `name`, read as variable_global_get reads it: true when it
// exists and holds a text. The effect descriptions read "<effect>_info" texts through it.
bool global_variable_text(const char* name, std::string* text);
// The variable builtins (host/variable_builtins.cpp) as rows, in the family's order.
#define QX_MISC_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_MISC_BUILTIN(variable_global_exists);
QX_MISC_BUILTIN(variable_global_get);
QX_MISC_BUILTIN(variable_global_set);
QX_MISC_BUILTIN(variable_instance_exists);
QX_MISC_BUILTIN(variable_instance_get);
QX_MISC_BUILTIN(variable_instance_set);
QX_MISC_BUILTIN(variable_instance_get_names);
QX_MISC_BUILTIN(variable_instance_names_count);
QX_MISC_BUILTIN(variable_struct_set_pre);
QX_MISC_BUILTIN(variable_struct_set_post);
QX_MISC_BUILTIN(variable_struct_remove);
#undef QX_MISC_BUILTIN

}  // namespace host
