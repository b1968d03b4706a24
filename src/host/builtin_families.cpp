// The builtin families in table order.
#include "host/builtin_families.h"

#include "builtins/type_builtins.h"
#include "render/light_builtins.h"
#include "render/matrix_builtins.h"
#include "render/render_hooks.h"
#include "render/vertex_format_builtins.h"
#include "runtime/builtin_table.h"
#include "runtime/call_frame.h"
#include "runtime/object_builtins.h"

namespace {

// "Math..": the type queries.
void register_math_family() { builtins::register_type_builtins(); }

// "3D..": the matrix builtins; game data of major version 2 or later also gets the matrix stack
// and the lights.
void register_3d_family()
{
    render::register_matrix_builtins();
    if (g_RenderHooks.legacy_game_data) return;
    render::register_matrix_stack_builtins();
    render::register_light_builtins();
}

// "Misc..": the call stack of the running compiled routines.
void register_misc_family() { Builtin_Register("debug_get_callstack", Fdebug_get_callstack, 0, true); }

// "Shaders..": the vertex formats.
void register_shaders_family() { render::register_vertex_format_builtins(); }

// "Quillon..": the runner-internal builtins come last in this step.
void register_quillon_family() { Code_RegisterInternalFunctions(); }

}  // namespace

void Builtins_RegisterAll()
{
    register_math_family();
    register_3d_family();
    register_misc_family();
    register_shaders_family();
    register_quillon_family();
}
