/*
 * Resets the debugger link first, then drops the line maps.
 */
#include "debug/debug_state.h"

#include "debug/debug_lines.h"
#include "debug/debug_link.h"

void debug::reset_state()
{
    reset_link_state();
    reset_line_maps();
}
