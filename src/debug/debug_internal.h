// Shared pieces of the debugger link's files (not for use outside src/debug).
#pragma once

#include <cstdint>
#include <string>

#include "debug/debug_wire.h"
#include "runtime/rvalue.h"

class CInstance;
class QXObjectBase;
struct VMExecFrame;

namespace debug {

// ---- values and dumps (debug_values.cpp) ----
void write_value(WireWriter& w, const RValue& value);
void write_instance(WireWriter& w, CInstance* instance);
void write_struct(WireWriter& w, QXObjectBase* object);
void write_member_list(WireWriter& w, QXObjectBase* object, bool flag);
void write_instance_reference(WireWriter& w, QXObjectBase* object);
void write_paused_state(WireWriter& w, int32_t flags);
void write_running_state(WireWriter& w, int32_t flags);
void reply_arrays(WireReader& r, WireWriter& w);
void write_ds_counts(WireWriter& w);
// The paused dump's graphics state (flag off: u32 0) and its lists of the textures in use and of
// the surfaces with their textures (flag off: u32 0, u32 0).
void write_graphics_state(WireWriter& w, bool flag);
void write_textures_and_surfaces(WireWriter& w, bool flag);
// The id of the first live, active instance of the room's active list whose mask holds the point
// (precise), or -1.
int32_t instance_at(float x, float y);

// ---- resources (debug_resources.cpp) ----
void reply_data_structures(WireReader& r, WireWriter& w);
void reply_set_element(WireReader& r, WireWriter& w);
void reply_buffers(WireReader& r, WireWriter& w);
void reply_textures(WireReader& r, WireWriter& w);
void write_catalogue(WireWriter& w);
// The element count a window of a structure of `size` sends from `start` (negative start
// becomes 0 and asks for the whole structure when it holds at most 50): never negative.
int32_t window_count(int32_t size, int32_t* start);

// ---- breakpoints, stepping and watches (debug_breakpoints.cpp) ----
// Command 9: reads the whole request first; nothing changes when it is refused.
bool read_breakpoints(WireReader& r);
void arm_all();
void restore_all();
void clear_breakpoints();
void set_breakpoints_lifted(bool lifted);
bool breakpoints_lifted();
int32_t breakpoint_count();
void reply_watches(WireReader& r, WireWriter& w);
void begin_step(int32_t kind);
void clear_step_start();
int32_t step_kind();
void set_step_kind(int32_t kind);
void reset_breakpoint_state();
void install_instruction_hook(bool on);

// ---- link state the other files read (debug_link.cpp) ----
// The captured output as one text, emptied ("" without capture).
std::string take_output();
// The pending error text, forgotten ("" without one).
std::string take_pending_error();
bool link_paused();
int64_t Debug_LastUpdate();

}  // namespace debug
