// The services that the device, state-manager and texture code need from neighbours built
// elsewhere in the renderer and the host: the vertex batch, the render-state cache, the draw
// counters, the texture debug log, the message box and the game data header. The neighbour that
// provides a service sets its entry at start-up; an entry left null means the service is not
// there, and each user says what it then does (documented below).
//
// Ownership: one static record; the function pointers are borrowed.
// Thread: main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

struct RenderHooks {
    // Draws the pending batch and applies dirty states (VertexBuilder_Flush). Null: nothing.
    void (*batch_flush)() = nullptr;
    // The batch stops using the texture (clears its current texture when it is this one).
    // Null: nothing.
    void (*batch_forget_texture)(GPUTexture* texture) = nullptr;
    // The value last applied of sampler state 9 (the mip mode) of a stage
    // (GPUState_GetAppliedSamplerState). Null: 2, the state's default.
    int32_t (*stage_mip_mode)(int32_t stage) = nullptr;
    // One texture bind for the frame's draw counters. Null: nothing.
    void (*count_texture_bind)() = nullptr;
    // The texture debug log (TextureDebug_ReportUnpacked / _ReportFlushed); called only while
    // `texture_debug_on` says the level is not 0. Null: nothing.
    bool (*texture_debug_on)() = nullptr;
    void (*texture_debug_unpacked)(GPUTexture* texture) = nullptr;
    void (*texture_debug_flushed)(GPUTexture* texture) = nullptr;
    // A modal message box with the text (Runner_MessageBox). Null: the text goes to the debug
    // console, which is also what headless runs want.
    void (*message_box)(const char* text) = nullptr;
    // Pumps the window's events while the window is first shown (Runner_ProcessMessages). Null:
    // nothing.
    void (*process_messages)() = nullptr;
    // The game speed in frames per second, for frame pacing. Null: 60.
    double (*game_speed)() = nullptr;

    // Device life cycle of the neighbours (each null: nothing). After the device is made or
    // re-made: the built-in shaders and layouts and the native shaders
    // (VertexBuilder_CreateBuiltinShaders, NativeShaders_RecreateAll). Before it goes: their
    // release (VertexBuilder_ReleaseAll, NativeShaders_ReleaseAll).
    void (*device_objects_create)() = nullptr;
    void (*device_objects_release)() = nullptr;
    // Frees every surface (Surface_FreeAll), before a device rebuild and at release.
    void (*surfaces_free_all)() = nullptr;
    // Display_SetRenderSize and Graphics_Clear(0, 1.0, 0, 7) after a display change.
    void (*set_render_size)(int32_t width, int32_t height) = nullptr;
    void (*graphics_clear)() = nullptr;
    // The debug overlay's display set-up (markers cleared) and its release.
    void (*debug_overlay_init)() = nullptr;
    void (*debug_overlay_release)() = nullptr;

    // The game data header's major version is below 2 (set by the header reader).
    bool legacy_game_data = false;
    // The loaded game data file image: texture sources inside it are never freed.
    const void* game_data_begin = nullptr;
    const void* game_data_end = nullptr;
};

extern RenderHooks g_RenderHooks;

namespace render {

// The hook calls with their null behaviour.
void batch_flush();
void batch_forget_texture(GPUTexture* texture);
int32_t stage_mip_mode(int32_t stage);
void show_message_box(const char* text);
bool in_game_data(const void* pointer);

}  // namespace render
