// The neighbour services of the renderer's device layer and their behaviour when absent.
#include "render/render_hooks.h"

#include "host/console.h"

RenderHooks g_RenderHooks;

namespace render {

void batch_flush() {
    if (g_RenderHooks.batch_flush) g_RenderHooks.batch_flush();
}

void batch_forget_texture(GPUTexture* texture) {
    if (g_RenderHooks.batch_forget_texture) g_RenderHooks.batch_forget_texture(texture);
}

int32_t stage_mip_mode(int32_t stage) {
    return g_RenderHooks.stage_mip_mode ? g_RenderHooks.stage_mip_mode(stage) : 2;
}

void show_message_box(const char* text) {
    if (g_RenderHooks.message_box) {
        g_RenderHooks.message_box(text);
    } else {
        DebugConsole_Printf("%s", text);
    }
}

bool in_game_data(const void* pointer) {
    const char* p = static_cast<const char*>(pointer);
    return p && p >= static_cast<const char*>(g_RenderHooks.game_data_begin) &&
           p < static_cast<const char*>(g_RenderHooks.game_data_end);
}

}  // namespace render
