// Shared by the files that register the global builtin variables: one registration entry and the
// registrars of the segments that live outside builtin_vars_global.cpp, in their places in the
// fixed order. Not for use outside the builtin-variable files.
#pragma once

#include <cstddef>

#include "runtime/variable_registry.h"

namespace world {

struct GlobalVariableEntry {
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;  // null: read-only
};

void register_global_entries(const GlobalVariableEntry* entries, size_t count);

// score .. program_directory (after transition_steps).
void register_game_state_variables();
// mouse_x .. font_texture_page_size (after view_camera).
void register_host_variables();
// os_type, os_device, os_version, os_browser, browser_width, browser_height (last).
void register_os_variables();

}  // namespace world
