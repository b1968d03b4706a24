// The services that the device, state-manager and texture code need from neighbours built
// elsewhere in the renderer and the host: the native shaders, surfaces, the texture table, the draw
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
    // One texture bind for the frame's draw counters. Null: nothing.
    void (*count_texture_bind)() = nullptr;
    // The texture debug log (TextureDebug_ReportUnpacked / _ReportFlushed); called only while
    // `texture_debug_on` says the level is not 0. Null: nothing.
    bool (*texture_debug_on)() = nullptr;
    void (*texture_debug_unpacked)(GPUTexture* texture) = nullptr;
    void (*texture_debug_flushed)(GPUTexture* texture) = nullptr;
    // Pumps the window's events while the window is first shown (Runner_ProcessMessages). Null:
    // nothing.
    void (*process_messages)() = nullptr;
    // The game speed in frames per second, for frame pacing. Null: 60.
    double (*game_speed)() = nullptr;

    // Device life cycle of the native shaders (each null: nothing): made again after the device
    // is made or re-made (NativeShaders_RecreateAll), released before it goes
    // (NativeShaders_ReleaseAll).
    void (*device_objects_create)() = nullptr;
    void (*device_objects_release)() = nullptr;
    // Frees every surface (Surface_FreeAll), before a device rebuild and at release.
    void (*surfaces_free_all)() = nullptr;
    // The texture table: gives a GPU texture an id (Texture_RegisterGPUTexture), frees an id and
    // its texture, and empties the table at graphics start-up. Null: the white texture has no id
    // (-1) and is freed directly; nothing is emptied.
    int32_t (*texture_register)(GPUTexture* texture) = nullptr;
    void (*texture_unregister)(int32_t id) = nullptr;
    void (*textures_clear)() = nullptr;
    // The debug overlay's display set-up (markers cleared) and its release; its frame timing,
    // started at each frame start, and its drawing, at each frame end before the last flush.
    void (*debug_overlay_init)() = nullptr;
    void (*debug_overlay_release)() = nullptr;
    void (*debug_overlay_frame_start)() = nullptr;
    void (*debug_overlay_draw)() = nullptr;

    // The debugger's event log (category 4: surfaces and textures). The host's entry decides
    // whether the loaded game lets events reach it. Null: nothing.
    void (*debugger_event)(int32_t category, const char* text) = nullptr;

    // The game data header's major version is below 2 (set by the header reader).
    bool legacy_game_data = false;
    // The loaded game data file image: texture sources inside it are never freed.
    const void* game_data_begin = nullptr;
    const void* game_data_end = nullptr;
};

extern RenderHooks g_RenderHooks;

namespace render {

// The batch flush (VertexBuilder_Flush), the batch dropping a texture (VertexBuilder_ForgetTexture)
// and the mip mode last applied at a stage (GPUState_GetAppliedSamplerState(stage, 9)), for the
// texture code; and the hook calls with their null behaviour.
void batch_flush();
void batch_forget_texture(GPUTexture* texture);
int32_t stage_mip_mode(int32_t stage);
bool in_game_data(const void* pointer);
// Formats an entry (at most 511 bytes) for the debugger's event log hook.
void log_debugger_event(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace render
