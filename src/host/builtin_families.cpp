// The builtin families in table order.
#include "host/builtin_families.h"

#include "audio/audio_builtins.h"
#include "builtins/math_family.h"
#include "data/buffer_table.h"
#include "data/ds_builtins.h"
#include "data/high_scores.h"
#include "host/asset_builtins.h"
#include "host/file_family.h"
#include "host/gamepad.h"
#include "host/gestures.h"
#include "host/graphics_family.h"
#include "host/http_builtins.h"
#include "host/keyboard_mouse.h"
#include "host/platform_stubs.h"
#include "host/misc_builtins.h"
#include "host/window.h"
#include "host/window_builtins.h"
#include "net/network_builtins.h"
#include "particles/particle_builtins.h"
#include "physics/physics_services.h"
#include "render/gpu_state_builtins.h"
#include "render/light_builtins.h"
#include "render/draw_state.h"
#include "render/matrix_builtins.h"
#include "render/matrix_stack.h"
#include "render/render_hooks.h"
#include "render/shaders.h"
#include "render/vertex_buffers.h"
#include "render/vertex_format_builtins.h"
#include "runtime/builtin_table.h"
#include "runtime/call_frame.h"
#include "runtime/console.h"
#include "runtime/object_builtins.h"
#include "world/instance_builtins.h"
#include "world/layer_builtins.h"

namespace {

// Families whose subsystems are not built yet register nothing.
void register_nothing() {}

// "Math..": math and random, conversions and text, arrays, types, methods and weak references.
void register_math_family() { builtins::register_math_family(); }

// "3D..": the matrix builtins and the flushes; game data of major version 2 or later also starts
// drawing in opaque white and gets the matrix stack (its base entry the identity), the GPU-state
// builtins and the lights.
void register_3d_family()
{
    render::register_matrix_builtins();
    render::register_flush_builtins();
    if (g_RenderHooks.legacy_game_data) return;
    Draw_SetColour(0xFFFFFFFFu);
    render::register_matrix_stack_builtins();
    render::register_gpu_state_builtins();
    render::register_light_builtins();
    render::matrix_stack().reset_base();
}

// "Misc..": events, alarms, variables, the collector, the game speed and debugging, with the
// window handle and the clipboard. The window's procedure is put in place with them, for the
// window that "Create Window" makes.
void register_misc_family()
{
    host::register_misc_family();
    host::install_window_procedure();
}

// "Shaders..": the shaders, the vertex formats, the push notifications' stubs.
void register_shaders_family()
{
    Shader_RegisterBuiltins();
    render::register_vertex_format_builtins();
    host::InitPushFunctions();
}

// "Interaction..": the dialog, keyboard, mouse and high-score builtins (no file dialogs yet),
// then, for second-generation game data, the gesture builtins.
void register_interaction_family()
{
    IO_RegisterInteractionBuiltins();
    if (!g_RenderHooks.legacy_game_data) Gesture_RegisterBuiltins();
}

// "Quillon..": the family's members with the other platforms' stubs among them, then the
// runner-internal builtins, then the win8 and uwp stubs.
void register_quillon_family()
{
    IO_RegisterDeviceMouseBuiltins();
    Code_RegisterInternalFunctions();
    host::InitWin8Functions();
}

// "File..": the file, JSON, INI and file-system builtins, then the HTTP builtins.
void register_file_family()
{
    host::register_file_family();
    HTTP_RegisterBuiltins();
}

// "Buffers..": the buffer builtins, then the vertex buffers. The asynchronous
// saves and loads queue their requests in the host's asynchronous queue.
void register_buffers_family()
{
    host::install_async_save_load();
    Buffer_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
}

struct BuiltinFamily {
    const char* word;      // progress word; null: none
    void (*registrar)();
};

const BuiltinFamily kFamilies[] = {
    {"HighScore..", data::HighScore_Load},  // the high-score table is read
    {"Game..", Game_RegisterBuiltins},      // the world's instance, collision and geometry builtins
    {"Math..", register_math_family},
    {"Graphic..", host::register_graphics_family},
    {"Action..", register_nothing},         // empty by design
    {"File..", register_file_family},  // files, JSON, INI, file system, HTTP
    {"Resource..", host::register_resource_family},
    {"Interaction..", register_interaction_family},
    {"3D..", register_3d_family},
    {"Particle..", Particle_RegisterBuiltins},
    {"Misc..", register_misc_family},
    {"DS..", DS_RegisterBuiltins},          // data structures
    {"Sound..", Sound_RegisterBuiltins},
    {"Physics..", Physics_RegisterBuiltins},
    {"Gamepad..", Gamepad_RegisterBuiltins},
    {"Buffers..", register_buffers_family},
    {"Networking..", Network_RegisterBuiltins},
    {"Shaders..", register_shaders_family},
    {"Quillon..", register_quillon_family},
    {nullptr, Layers_RegisterBuiltins},     // layers, layer elements and tilemaps
};

constexpr int32_t kFamilyCount = int32_t(sizeof kFamilies / sizeof kFamilies[0]);

}  // namespace

void InitVNLFunctions()
{
    for (const BuiltinFamily& family : kFamilies) {
        if (family.word != nullptr) StartupConsole->Output("%s", family.word);
        family.registrar();
    }
    StartupConsole->Output("Fini\n");
}

namespace host {

int32_t builtin_family_count() { return kFamilyCount; }

const char* builtin_family_word(int32_t index)
{
    return index >= 0 && index < kFamilyCount ? kFamilies[index].word : nullptr;
}

}  // namespace host
